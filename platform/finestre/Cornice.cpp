// A form's window and its placement on the screen: what the window system
// reports of it each time is handed to the placement (Collocazione.h), and
// the answer is applied until the window is framed and in place.
#include "platform/finestre/FormsInterni.h"

#include "platform/finestre/Collocazione.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

#include <algorithm>

void Cornice::closeEvent(QCloseEvent* evento) {
    if (PuoChiudere && !PuoChiudere()) return evento->ignore();
    QWidget::closeEvent(evento);
    Disposta = QRect();  // later showings keep whatever size the user gave it
    if (AllaChiusura) AllaChiusura();
}

// The window is sized and kept on the screen frameless at once, and again
// when the frame shows.
void Cornice::showEvent(QShowEvent* evento) {
    QWidget::showEvent(evento);
    Chieste = {size()};
    Posizione = geometry().topLeft();
    if (Sistema()) {
        Chieste.clear();
        return;
    }
    auto* attesa = new QTimer(this);
    attesa->setInterval(10);
    QObject::connect(attesa, &QTimer::timeout, this, [this, attesa, volte = 0]() mutable {
        if (!isVisible() || Sistema() || ++volte == 500) {
            Chieste.clear();
            attesa->deleteLater();
        }
    });
    attesa->start();
}

// While the window is being placed, a size the placement never asked for,
// or a move the program made, is the user's or the program's own: it ends
// the laid-out size and place. The window system's own moves do not, and
// are believed only as far as a frame shifts a window.
void Cornice::resizeEvent(QResizeEvent* evento) {
    QWidget::resizeEvent(evento);
    if (Sorvegliata() && std::find(Chieste.begin(), Chieste.end(), evento->size()) == Chieste.end())
        Disposta = QRect();
}

void Cornice::moveEvent(QMoveEvent* evento) {
    QWidget::moveEvent(evento);
    if (!Sorvegliata()) return;
    const QPoint posto = geometry().topLeft();
    if (!evento->spontaneous()) Disposta = QRect();
    if (!evento->spontaneous() || SpostamentoCredibile(Posizione, posto)) Posizione = posto;
}

// Takes the outer size and place laid out, when there is one, and keeps the
// window on the screen; true once the window has its frame and is where it
// should be. The frame is asked of the window system each time: the
// widget's own idea of it may date from before the frame came. So is
// whether the window is in place: the widget may keep a size the window
// system has not given it (an earlier request's answer came after a later
// request).
bool Cornice::Sistema() {
    QWindow* finestra = windowHandle();
    if (!finestra) return false;
    const QMargins margini = CorniceCredibile(finestra->frameMargins());
    const Desiderio desiderio{QRect(Posizione, size()), Disposta, minimumSize() != maximumSize(), minimumSize()};
    QScreen* schermo = QGuiApplication::screenAt(Esterno(desiderio, margini).topLeft());
    if (!schermo) schermo = screen();
    const QRect cliente = Collocazione(desiderio, margini, schermo->availableGeometry());
    if (cliente == finestra->geometry()) return !margini.isNull();
    // Place and size at once, by the client area: a resize alone would put
    // back the place the widget last knew. The window system answers in
    // its own time, perhaps with an earlier request's size: all of them are
    // the placement's.
    Chieste.push_back(cliente.size());
    Sistemando = true;
    setGeometry(cliente);
    // A widget that takes itself to be there already asks for nothing.
    if (finestra->geometry() != cliente) finestra->setGeometry(cliente);
    Sistemando = false;
    Posizione = cliente.topLeft();
    Chieste.push_back(size());  // as the size limits let it be
    return false;  // until the window system has done it
}
