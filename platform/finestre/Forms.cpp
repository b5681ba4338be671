// The window library on Qt Widgets: the controls, the forms built from the
// description of their layout (platform/Disposizione.h) and scaled to the
// screen, the message boxes and the application.
#include "platform/finestre/Forms.h"

#include "platform/finestre/AnsiText.h"
#include "platform/finestre/Disposizione.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QIconEngine>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <QTextBlock>
#include <QTimer>
#include <QTranslator>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>
#include <QWindow>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

namespace {

// a * b / c, rounded to the nearest.
int MulDiv(int a, int b, int c) {
    return static_cast<int>(std::lround(static_cast<double>(a) * b / c));
}

// Runs a handler; whatever it raises goes to the application's handler.
template <class F> void Esegui(TObject* mittente, F&& gestore) {
    try {
        gestore();
    } catch (const std::exception& errore) {
        Application->HandleException(mittente, errore);
    }
}

// Qt's own texts (the message boxes' stock buttons) in the user's language,
// as the rest of the desktop shows them; the program's own texts stay as
// they are. Without a translation for that language they stay English.
void TraduciQt(QApplication& app) {
    auto* traduzioni = new QTranslator(&app);
    if (traduzioni->load(QLocale(), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(traduzioni);
    else
        delete traduzioni;
}

// --- Colours and fonts ---------------------------------------------------

QColor Colore(TColor colore) {
    if (colore & 0x80000000u) {
        const QPalette tavolozza = QApplication::palette();
        switch (colore) {
        case clWindow: return tavolozza.color(QPalette::Base);
        case clWindowText: return tavolozza.color(QPalette::Text);
        case clHighlightText: return tavolozza.color(QPalette::HighlightedText);
        default: return tavolozza.color(QPalette::Button);  // clBtnFace
        }
    }
    return QColor(colore & 0xFF, (colore >> 8) & 0xFF, (colore >> 16) & 0xFF);
}

QFont Font(const DescrizioneCarattere& carattere) {
    QFont font(QString::fromStdString(carattere.Nome));
    font.setPixelSize(carattere.Altezza);
    font.setBold(carattere.Grassetto);
    return font;
}

// The height of a line of text in the font, as the scaling rule measures it.
int AltezzaTesto(const DescrizioneCarattere& carattere) { return QFontMetrics(Font(carattere)).height(); }

void ApplicaColoreTesto(QWidget* widget, TColor colore) {
    QPalette tavolozza = widget->palette();
    const QColor c = Colore(colore);
    tavolozza.setColor(QPalette::WindowText, c);
    tavolozza.setColor(QPalette::Text, c);
    tavolozza.setColor(QPalette::ButtonText, c);
    widget->setPalette(tavolozza);
}

// --- Key codes -----------------------------------------------------------

unsigned short CodiceTasto(int tasto) {
    switch (tasto) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Space: return VK_SPACE;
    default: break;
    }
    if ((tasto >= Qt::Key_0 && tasto <= Qt::Key_9) || (tasto >= Qt::Key_A && tasto <= Qt::Key_Z))
        return static_cast<unsigned short>(tasto);  // Qt's codes are the ASCII ones
    return 0;
}

TShiftState StatoMaiuscole(Qt::KeyboardModifiers modificatori) {
    TShiftState stato = 0;
    if (modificatori & Qt::ShiftModifier) stato |= ssShift;
    if (modificatori & Qt::AltModifier) stato |= ssAlt;
    if (modificatori & Qt::ControlModifier) stato |= ssCtrl;
    return stato;
}

// --- The widgets behind the controls ---------------------------------------

// Keeps a box's text to what code page 1252 holds, in capitals if asked.
class TestoAnsi : public QValidator {
public:
    TestoAnsi(bool maiuscole, QObject* padre) : QValidator(padre), InMaiuscolo(maiuscole) {}

    State validate(QString& testo, int&) const override {
        if (InMaiuscolo) testo = Maiuscole(testo);
        const QString ammesso = AnsiToUnicode(UnicodeToAnsi(testo));
        if (ammesso != testo) testo = ammesso;
        return Acceptable;
    }

private:
    bool InMaiuscolo;
};

// Selects the whole text with the caret at its start, so that a text
// longer than the box shows from its first character.
void SelezionaTutto(QLineEdit* casella) { casella->setSelection(casella->text().size(), -casella->text().size()); }

class CasellaTesto : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    std::function<void(unsigned short, TShiftState)> Rilasciato;
    QMenu* AltreVoci = nullptr;  // entries the context menu shows after the box's own

protected:
    // The box's own menu, then the other entries: by the mouse, the menu
    // key or Shift+F10.
    void contextMenuEvent(QContextMenuEvent* evento) override {
        QMenu* menu = createStandardContextMenu();
        if (AltreVoci && !AltreVoci->actions().isEmpty()) {
            menu->addSeparator();
            menu->addActions(AltreVoci->actions());
        }
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(evento->globalPos());
    }
    // A release acts only where its key went down: one whose press went to
    // another window (a box that closed on the press), or came before the
    // box had the focus, is dropped. Held keys count once, on release.
    void keyPressEvent(QKeyEvent* evento) override {
        if (!evento->isAutoRepeat()) Premuti.insert(evento->key());
        // Shift+F10 opens the menu as the menu key does (which X turns into
        // the menu's own event), at the caret.
        if (evento->key() == Qt::Key_F10 && evento->modifiers() == Qt::ShiftModifier) {
            const QPoint punto = cursorRect().center();
            QContextMenuEvent menu(QContextMenuEvent::Keyboard, punto, mapToGlobal(punto), evento->modifiers());
            contextMenuEvent(&menu);
            return;
        }
        QLineEdit::keyPressEvent(evento);
    }
    void keyReleaseEvent(QKeyEvent* evento) override {
        QLineEdit::keyReleaseEvent(evento);
        if (evento->isAutoRepeat() || !Premuti.remove(evento->key()) || !Rilasciato) return;
        Rilasciato(CodiceTasto(evento->key()), StatoMaiuscole(evento->modifiers()));
    }
    void focusInEvent(QFocusEvent* evento) override {
        QLineEdit::focusInEvent(evento);
        if (evento->reason() != Qt::MouseFocusReason) SelezionaTutto(this);
    }
    void focusOutEvent(QFocusEvent* evento) override {
        Premuti.clear();  // what was pressed here is released elsewhere
        QLineEdit::focusOutEvent(evento);
    }

private:
    QSet<int> Premuti;  // keys that went down here and are not up yet
};

class Chiudi : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* evento) override {
        if (evento->key() == Qt::Key_Return || evento->key() == Qt::Key_Enter) {
            if (!evento->isAutoRepeat()) click();
            return;
        }
        QPushButton::keyPressEvent(evento);
    }
};

class Cornice : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> AllaChiusura;
    // An outer size and place, frame included, to take at the first
    // showing; empty when the window is sized by its client area, and from
    // the moment it is given a size or place the placement did not ask for.
    QSize Esterno;
    QPoint Posto;

protected:
    void closeEvent(QCloseEvent* evento) override {
        QWidget::closeEvent(evento);
        Esterno = QSize();  // later showings keep whatever size the user gave it
        if (AllaChiusura) AllaChiusura();
    }
    // A window manager may frame a window a little after it is shown (on a
    // busy machine, seconds after): then the window is sized and kept on
    // the screen frameless at once, and again when the frame shows.
    void showEvent(QShowEvent* evento) override {
        QWidget::showEvent(evento);
        Chieste = {size()};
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
    // While the window is being placed, a size the placement never asked
    // for, or a move the program made, is the user's or the program's own:
    // it ends the laid-out size and place. The window system's own moves
    // do not: while it frames a window it may report it at the screen's
    // corner for a moment.
    void resizeEvent(QResizeEvent* evento) override {
        QWidget::resizeEvent(evento);
        if (Sorvegliata() && std::find(Chieste.begin(), Chieste.end(), evento->size()) == Chieste.end())
            Esterno = QSize();
    }
    void moveEvent(QMoveEvent* evento) override {
        QWidget::moveEvent(evento);
        if (Sorvegliata() && !evento->spontaneous()) Esterno = QSize();
    }

private:
    // Takes the outer size and place laid out, when there is one, and keeps
    // the window on the screen; true once the window has its frame and is
    // where it should be. The frame is asked of the window system each
    // time: the widget's own idea of it may date from before the frame came.
    bool Sistema() {
        QWindow* finestra = windowHandle();
        if (!finestra) return false;
        QMargins margini = finestra->frameMargins();
        // Until a window manager frames it, and while a change of size is on
        // its way, X reads the difference in size as a frame at the right
        // and bottom: a frame has a side at the left or top, and no side is
        // thicker than a title bar.
        const auto lato = [](int spessore) { return spessore >= 0 && spessore <= 64; };
        const bool incorniciata = (margini.left() > 0 || margini.top() > 0) && lato(margini.left()) &&
                                  lato(margini.top()) && lato(margini.right()) && lato(margini.bottom());
        if (!incorniciata) margini = {};
        const QSize cornice(margini.left() + margini.right(), margini.top() + margini.bottom());
        QRect fuori(geometry().topLeft() - QPoint(margini.left(), margini.top()), size() + cornice);
        if (!Esterno.isEmpty()) fuori = QRect(Posto, Esterno);
        fuori = DentroLoSchermo(fuori, cornice);
        // Place and size at once, by the client area: a resize alone would
        // put back the place the widget last knew.
        const QRect cliente(fuori.topLeft() + QPoint(margini.left(), margini.top()), fuori.size() - cornice);
        if (cliente == geometry()) return incorniciata;
        // The window system answers in its own time, perhaps with an
        // earlier request's size: all of them are the placement's.
        Chieste.push_back(cliente.size());
        Sistemando = true;
        setGeometry(cliente);
        Sistemando = false;
        Chieste.push_back(size());  // as the size limits let it be
        return false;  // until the window system has done it
    }

    // Where a window whose frame would be there goes: where it is, when it
    // lies wholly within the available area of the screen it appears on;
    // else moved in, no further than it must, a sizeable one first shrunk
    // to the area.
    QRect DentroLoSchermo(QRect fuori, const QSize& cornice) const {
        QScreen* schermo = QGuiApplication::screenAt(fuori.topLeft());
        if (!schermo) schermo = screen();
        const QRect area = schermo->availableGeometry();
        if (area.contains(fuori)) return fuori;
        if (minimumSize() != maximumSize())
            fuori.setSize(fuori.size().boundedTo(area.size()).expandedTo(minimumSize() + cornice));
        const auto dentro = [](int inizio, int lunghezza, int primo, int oltre) {
            return std::max(primo, std::min(inizio, oltre - lunghezza));
        };
        fuori.moveTo(dentro(fuori.left(), fuori.width(), area.left(), area.right() + 1),
                     dentro(fuori.top(), fuori.height(), area.top(), area.bottom() + 1));
        return fuori;
    }

    // The client sizes asked for since the window was shown, and the one
    // it had then; none once it is placed.
    std::vector<QSize> Chieste;
    bool Sistemando = false;  // inside the placement's own change
    bool Sorvegliata() const { return !Chieste.empty() && !Sistemando; }
};

// --- Pictures --------------------------------------------------------------

QByteArray LeggiRisorsa(const QString& nome) {
    QFile file(nome);
    if (!file.open(QIODevice::ReadOnly)) throw Exception("Missing resource " + nome.toStdString());
    return file.readAll();
}

// A drawing's size in inches, from its width and height in inches.
QSizeF PolliciDisegno(const QByteArray& svg) {
    QXmlStreamReader lettore(svg);
    while (lettore.readNextStartElement()) {
        if (lettore.name() != QLatin1String("svg")) break;
        const auto pollici = [&](const char* nome) {
            QString valore = lettore.attributes().value(nome).toString();
            if (!valore.endsWith("in")) return -1.0;
            valore.chop(2);
            return valore.toDouble();
        };
        const QSizeF dimensione(pollici("width"), pollici("height"));
        if (dimensione.width() > 0 && dimensione.height() > 0) return dimensione;
        break;
    }
    throw Exception("A drawing needs its width and height in inches");
}

// The drawing a picture is drawn from: the picture itself when it is an
// SVG, else the resource of the same name with ".svg". None when there is
// no such resource or it cannot be drawn: then the bitmap is shown.
std::shared_ptr<QSvgRenderer> DisegnoDi(const QString& figura) {
    const int punto = figura.lastIndexOf('.');
    QFile file(punto < 0 ? figura : figura.left(punto) + ".svg");
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    auto disegno = std::make_shared<QSvgRenderer>(file.readAll());
    if (!disegno->isValid() || disegno->defaultSize().isEmpty()) return nullptr;
    return disegno;
}

// Makes the colour of the bottom-left pixel clear, as a glyph wants.
void SfondoTrasparente(QImage& immagine) {
    immagine = immagine.convertToFormat(QImage::Format_ARGB32);
    const QRgb trasparente = immagine.pixel(0, immagine.height() - 1);
    for (int y = 0; y < immagine.height(); ++y)
        for (int x = 0; x < immagine.width(); ++x)
            if (immagine.pixel(x, y) == trasparente) immagine.setPixel(x, y, qRgba(0, 0, 0, 0));
}

// A glyph: Numero images side by side, the bottom-left pixel's colour clear.
std::vector<QPixmap> Glifi(const QString& nome, int numero) {
    QImage immagine;
    if (!immagine.loadFromData(LeggiRisorsa(nome))) throw Exception("Unreadable picture " + nome.toStdString());
    SfondoTrasparente(immagine);
    std::vector<QPixmap> glifi;
    const int larghezza = immagine.width() / numero;
    for (int i = 0; i < numero; ++i)
        glifi.push_back(QPixmap::fromImage(immagine.copy(i * larghezza, 0, larghezza, immagine.height())));
    return glifi;
}

// A glyph drawn from its drawing at the size asked for, which is the
// screen's own pixels: as sharp as the text at any scale. The drawing
// holds Numero images side by side; the second, when there is one, shows
// while the button is disabled, and the colour of the bottom-left pixel
// is clear. The drawings are pixel grids: drawn at a whole multiple of
// their size, where every edge falls between pixels, then brought to the
// size asked pixel by pixel, so that no edge blends into the clear colour.
class GlifoDisegnato : public QIconEngine {
public:
    GlifoDisegnato(std::shared_ptr<QSvgRenderer> disegno, int numero) : Disegno(std::move(disegno)), Numero(numero) {}

    QPixmap pixmap(const QSize& dimensione, QIcon::Mode modo, QIcon::State) override {
        if (dimensione.isEmpty()) return QPixmap();
        const QSize propria = Dimensione();
        const int volte = std::max(1, static_cast<int>(std::ceil(std::max(
                                          static_cast<double>(dimensione.width()) / propria.width(),
                                          static_cast<double>(dimensione.height()) / propria.height()))));
        const bool spento = modo == QIcon::Disabled;
        const int quale = spento && Numero > 1 ? 1 : 0;
        QImage striscia(propria.width() * Numero * volte, propria.height() * volte, QImage::Format_ARGB32);
        striscia.fill(Qt::transparent);
        {
            QPainter pittore(&striscia);
            Disegno->render(&pittore);
        }
        SfondoTrasparente(striscia);
        const QImage immagine = striscia.copy(quale * propria.width() * volte, 0, propria.width() * volte,
                                              propria.height() * volte);
        QPixmap glifo =
            QPixmap::fromImage(immagine.scaled(dimensione, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        if (spento && Numero == 1) {  // greyed as the style greys any icon
            QStyleOption opzione;
            glifo = QApplication::style()->generatedIconPixmap(QIcon::Disabled, glifo, &opzione);
        }
        return glifo;
    }
    void paint(QPainter* pittore, const QRect& posto, QIcon::Mode modo, QIcon::State stato) override {
        const qreal rapporto = pittore->device()->devicePixelRatio();
        QPixmap glifo = pixmap(posto.size() * rapporto, modo, stato);
        glifo.setDevicePixelRatio(rapporto);
        pittore->drawPixmap(posto, glifo);
    }
    QIconEngine* clone() const override { return new GlifoDisegnato(*this); }

    // One image's size as laid out.
    QSize Dimensione() const { return QSize(Disegno->defaultSize().width() / Numero, Disegno->defaultSize().height()); }

private:
    std::shared_ptr<QSvgRenderer> Disegno;
    int Numero;
};

// A picture control. A drawing is drawn each time at the screen's own
// resolution, so that it is as sharp as the text at any scale; the label's
// bitmap (shown as it is, or stretched) is what shows without one.
class Figura : public QLabel {
public:
    using QLabel::QLabel;
    std::shared_ptr<QSvgRenderer> Disegno;

protected:
    void paintEvent(QPaintEvent* evento) override {
        if (!Disegno) return QLabel::paintEvent(evento);
        QRect posto = contentsRect();
        if (!hasScaledContents())  // where the label would put its bitmap
            posto = QStyle::alignedRect(layoutDirection(), alignment(), pixmap().deviceIndependentSize().toSize(), posto);
        QPainter pittore(this);
        Disegno->render(&pittore, QRectF(posto));
    }
};

// A drawing's natural size on this screen, from its size in inches.
QSize DimensioneNaturale(const QString& nome) {
    const QSizeF pollici = PolliciDisegno(LeggiRisorsa(nome));
    return QSize(static_cast<int>(std::lround(pollici.width() * Screen->PixelsPerInch)),
                 static_cast<int>(std::lround(pollici.height() * Screen->PixelsPerInch)));
}

}  // namespace

// --- Controls --------------------------------------------------------------

bool TControl::Visible() const { return W->isVisibleTo(W->window()); }
void TControl::SetVisible(bool Value) { W->setVisible(Value); }
bool TControl::Enabled() const { return W->isEnabled(); }
void TControl::SetEnabled(bool Value) { W->setEnabled(Value); }
std::string TControl::Hint() const { return UnicodeToAnsi(W->toolTip()); }

void TControl::SetColor(TColor Value) {
    QPalette tavolozza = W->palette();
    tavolozza.setColor(qobject_cast<QLineEdit*>(W) || qobject_cast<QPlainTextEdit*>(W) ? QPalette::Base
                                                                                        : QPalette::Window,
                       Colore(Value));
    W->setPalette(tavolozza);
}

std::string TLabel::Caption() const { return UnicodeToAnsi(static_cast<QLabel*>(Widget())->text()); }

void TLabel::SetCaption(const std::string& Value) {
    auto* etichetta = static_cast<QLabel*>(Widget());
    etichetta->setText(AnsiToUnicode(Value));
    etichetta->adjustSize();  // grows to the right from its left edge
}

std::string TEdit::Text() const { return UnicodeToAnsi(static_cast<QLineEdit*>(Widget())->text()); }

void TEdit::SetText(const std::string& Value) {
    // Text put in by the program is shown as it is; only typing is changed.
    auto* casella = static_cast<QLineEdit*>(Widget());
    const QValidator* filtro = casella->validator();
    casella->setValidator(nullptr);
    casella->setText(AnsiToUnicode(Value));
    casella->setValidator(filtro);
    casella->setCursorPosition(0);  // shown from its first character, however long
}

bool TEdit::ReadOnly() const { return static_cast<QLineEdit*>(Widget())->isReadOnly(); }
void TEdit::SetReadOnly(bool Value) { static_cast<QLineEdit*>(Widget())->setReadOnly(Value); }
void TEdit::SelectAll() { SelezionaTutto(static_cast<QLineEdit*>(Widget())); }
void TEdit::SetFocus() { Widget()->setFocus(Qt::OtherFocusReason); }

int TStrings::Count() const {
    const QTextDocument* testo = static_cast<QPlainTextEdit*>(Box)->document();
    return testo->isEmpty() ? 0 : testo->blockCount();
}

std::string TStrings::operator[](int Index) const {
    return UnicodeToAnsi(static_cast<QPlainTextEdit*>(Box)->document()->findBlockByNumber(Index).text());
}

void TStrings::Add(const std::string& Line) {
    auto* casella = static_cast<QPlainTextEdit*>(Box);
    casella->appendPlainText(AnsiToUnicode(Line));
    casella->verticalScrollBar()->setValue(casella->verticalScrollBar()->maximum());
}

// --- Forms -------------------------------------------------------------------

// Builds a form's window and controls from its layout's description, scaled
// to the screen. Until the form takes them over, the window it made (and
// with it every control's widget) is deleted with it.
class TForm::Costruttore {
public:
    Costruttore(TForm& form, const Disposizione& disposizione) : Form(form), D(disposizione) {
        // The scaling rule: the window font follows the screen's resolution;
        // the rest follows that font's text height. The text height as laid
        // out is measured with the face in use, so a stand-in face at the
        // layout's resolution leaves the window exactly as laid out.
        CarattereFinestra = D.Font;
        Prima = AltezzaTesto(CarattereFinestra);
        CarattereFinestra.Altezza = MulDiv(CarattereFinestra.Altezza, Screen->PixelsPerInch, D.PixelsPerInch);
        Dopo = AltezzaTesto(CarattereFinestra);
    }

    void Costruisci() {
        Finestra = std::make_unique<Cornice>();
        Finestra->setObjectName(QString::fromStdString(D.Nome));
        Finestra->setWindowTitle(QString::fromStdString(D.Caption));
        Finestra->setFont(Font(CarattereFinestra));
        Finestra->setAutoFillBackground(true);
        QPalette tavolozza = Finestra->palette();
        tavolozza.setColor(QPalette::Window, Colore(D.Color));
        Finestra->setPalette(tavolozza);
        ApplicaColoreTesto(Finestra.get(), CarattereFinestra.Colore);

        for (const DescrizioneControllo& c : D.Controlli) Controllo(c);
        for (const DescrizioneControllo& c : D.Controlli) Etichetta(c);
        for (const DescrizioneControllo& c : D.Controlli) AltreVoci(c);
        if (Riempie) {
            auto* disposizione = new QVBoxLayout(Finestra.get());
            disposizione->setContentsMargins(0, 0, 0, 0);
            disposizione->addWidget(Riempie);
        }
        OrdineTab();
        Bordo();
    }

    // What the form takes over.
    std::unique_ptr<Cornice> Finestra;
    std::vector<std::unique_ptr<TControl>> Controlli;
    std::vector<Evento> Eventi;

private:
    int Scala(int valore) const { return MulDiv(valore, Dopo, Prima); }

    void Controllo(const DescrizioneControllo& c) {
        std::unique_ptr<TControl> controllo;
        Naturale = false;
        switch (c.Tipo) {
        case TipoControllo::TLabel:
            controllo = std::make_unique<TLabel>(new QLabel(QString::fromStdString(c.Caption), Finestra.get()), c.Nome);
            break;
        case TipoControllo::TEdit: controllo = Casella(c); break;
        case TipoControllo::TMemo: controllo = Righe(c); break;
        case TipoControllo::TImage: controllo = Immagine(c); break;
        case TipoControllo::TSpeedButton: controllo = BottoneVeloce(c); break;
        case TipoControllo::TBitBtn: controllo = BottoneChiudi(c); break;
        }

        QWidget* widget = controllo->Widget();
        widget->setObjectName(QString::fromStdString(c.Nome));
        DescrizioneCarattere carattere = CarattereFinestra;
        if (c.Font) {
            carattere = *c.Font;
            carattere.Altezza = Scala(carattere.Altezza);
            ApplicaColoreTesto(widget, carattere.Colore);
        }
        widget->setFont(Font(carattere));
        const QRect posto(Scala(c.Left), Scala(c.Top), Scala(c.Width), Scala(c.Height));
        if (Naturale) widget->move(posto.topLeft());  // a drawing keeps its natural size
        else widget->setGeometry(posto);
        if (c.Tipo == TipoControllo::TLabel && c.AutoSize) Adatta(widget, posto.width());
        if (c.RiempieCliente) Riempie = widget;  // fills the client area as it resizes

        const bool casella = c.Tipo == TipoControllo::TEdit || c.Tipo == TipoControllo::TMemo;
        controllo->SetColor(c.Color ? *c.Color : casella ? clWindow : clBtnFace);
        if (!casella && c.Color) widget->setAutoFillBackground(true);
        QString suggerimento = QString::fromStdString(c.Hint);
        if (!c.ShortCut.empty())  // the hint names the key that does the same
            suggerimento += " (" + QKeySequence(QString::fromStdString(c.ShortCut)).toString(QKeySequence::NativeText) + ")";
        if (D.ShowHint && !c.Hint.empty()) widget->setToolTip(suggerimento);
        Nomi(c, widget, suggerimento);
        widget->setEnabled(c.Enabled);
        widget->setVisible(c.Visible);
        if (c.TabOrder) Tab.emplace_back(*c.TabOrder, widget);
        Controlli.push_back(std::move(controllo));
    }

    // A label sized to its caption keeps to the width laid out for it: where
    // the face in use draws the caption wider, a narrower cut of the face
    // does, and only when the narrowest is still too wide, a smaller size.
    static void Adatta(QWidget* etichetta, int larghezza) {
        QFont font = etichetta->font();
        const auto prova = [&] {
            etichetta->setFont(font);
            etichetta->adjustSize();
            return etichetta->width() <= larghezza;
        };
        if (prova()) return;
        for (const int stretto : {QFont::SemiCondensed, QFont::Condensed}) {
            font.setStretch(stretto);
            if (prova()) return;
        }
        while (font.pixelSize() > 1) {
            font.setPixelSize(font.pixelSize() - 1);
            if (prova()) return;
        }
    }

    // What a screen reader says of a control: its description is its hint;
    // its name is its own text (labels, the close button), else the label
    // that names it, else its hint, and a control that is the whole window
    // takes the window's caption.
    void Nomi(const DescrizioneControllo& c, QWidget* widget, const QString& suggerimento) {
        if (!c.Hint.empty()) widget->setAccessibleDescription(suggerimento);
        const bool testoProprio = c.Tipo == TipoControllo::TLabel || c.Tipo == TipoControllo::TBitBtn;
        const bool nominato = std::any_of(D.Controlli.begin(), D.Controlli.end(),
                                          [&](const DescrizioneControllo& e) { return e.FocusControl == c.Nome; });
        if (testoProprio || nominato) return;
        if (!c.Hint.empty()) widget->setAccessibleName(QString::fromStdString(c.Hint).trimmed());
        else if (c.RiempieCliente) widget->setAccessibleName(QString::fromStdString(D.Caption));
    }

    // A label that names a control lends it its caption, as it reads then.
    void Etichetta(const DescrizioneControllo& c) {
        if (c.FocusControl.empty()) return;
        auto* etichetta = Finestra->findChild<QLabel*>(QString::fromStdString(c.Nome), Qt::FindDirectChildrenOnly);
        QWidget* nominato = Finestra->findChild<QWidget*>(QString::fromStdString(c.FocusControl), Qt::FindDirectChildrenOnly);
        if (!etichetta || !nominato) throw Exception("Layout: no control " + c.FocusControl + " for label " + c.Nome);
        etichetta->setBuddy(nominato);
    }

    // A box whose context menu shows another control's entries too.
    void AltreVoci(const DescrizioneControllo& c) {
        if (c.MenuDi.empty()) return;
        auto* casella = Finestra->findChild<CasellaTesto*>(QString::fromStdString(c.Nome), Qt::FindDirectChildrenOnly);
        QWidget* altro = Finestra->findChild<QWidget*>(QString::fromStdString(c.MenuDi), Qt::FindDirectChildrenOnly);
        QMenu* voci = altro ? altro->findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
        if (!casella || !voci) throw Exception("Layout: no pop-up menu of " + c.MenuDi + " for " + c.Nome);
        casella->AltreVoci = voci;
    }

    // The layout names the handler of a control's click; Collega sets it.
    void Click(const std::optional<std::string>& gestore, TNotifyEvent& campo) {
        if (gestore) Eventi.push_back({*gestore, [&campo](const TNotifyEvent& g) { campo = g; }, {}});
    }

    std::unique_ptr<TControl> Casella(const DescrizioneControllo& c) {
        auto* casella = new CasellaTesto(QString::fromStdString(c.Text), Finestra.get());
        casella->setValidator(new TestoAnsi(c.Maiuscole, casella));
        casella->setReadOnly(c.ReadOnly);
        auto edit = std::make_unique<TEdit>(casella, c.Nome);
        if (c.OnKeyUp)
            Eventi.push_back({*c.OnKeyUp, {}, [e = edit.get()](const TKeyEvent& gestore) { e->OnKeyUp = gestore; }});
        casella->Rilasciato = [e = edit.get()](unsigned short tasto, TShiftState stato) {
            if (e->OnKeyUp) Esegui(e, [&] { e->OnKeyUp(e, tasto, stato); });
        };
        return edit;
    }

    std::unique_ptr<TControl> Righe(const DescrizioneControllo& c) {
        auto* casella = new QPlainTextEdit(Finestra.get());
        QStringList righe;
        for (const std::string& riga : c.Lines) righe << QString::fromStdString(riga);
        casella->setPlainText(righe.join('\n'));
        casella->setLineWrapMode(c.WordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        casella->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        casella->setVerticalScrollBarPolicy(c.BarraVerticale ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        casella->setTabChangesFocus(true);  // Tab moves on; Enter makes a new line
        return std::make_unique<TMemo>(casella, c.Nome);
    }

    std::unique_ptr<TControl> Immagine(const DescrizioneControllo& c) {
        auto* immagine = new Figura(Finestra.get());
        const QString figura = QString::fromStdString(c.Picture);
        immagine->Disegno = DisegnoDi(figura);
        if (figura.endsWith(".svg")) {
            // A drawing is shown at its natural size, whatever the layout says.
            if (!immagine->Disegno) throw Exception("Unreadable drawing " + c.Picture);
            const QSize naturale = DimensioneNaturale(figura);
            QPixmap bitmap(naturale);  // what the label holds, for those who ask it
            bitmap.fill(Qt::transparent);
            {
                QPainter pittore(&bitmap);
                immagine->Disegno->render(&pittore, QRectF(bitmap.rect()));
            }
            immagine->setPixmap(bitmap);
            immagine->setScaledContents(true);
            immagine->resize(naturale);
            Naturale = true;
        } else {
            QPixmap bitmap;
            if (!bitmap.loadFromData(LeggiRisorsa(figura))) throw Exception("Unreadable picture " + c.Picture);
            immagine->setPixmap(bitmap);
            immagine->setScaledContents(c.Stretch);
        }
        auto controllo = std::make_unique<TImage>(immagine, c.Nome);
        if (!c.PopupMenu.empty()) {
            auto* tendina = new QMenu(immagine);
            for (const VoceMenu& voce : c.PopupMenu) {
                QAction* azione = tendina->addAction(QString::fromStdString(voce.Caption));
                Eventi.push_back({voce.OnClick,
                                  [azione, mittente = controllo.get()](const TNotifyEvent& gestore) {
                                      QObject::connect(azione, &QAction::triggered, azione, [gestore, mittente] {
                                          Esegui(mittente, [&] { gestore(mittente); });
                                      });
                                  },
                                  {}});
            }
            immagine->setContextMenuPolicy(Qt::CustomContextMenu);
            QObject::connect(immagine, &QWidget::customContextMenuRequested, tendina,
                             [immagine, tendina](const QPoint& punto) { tendina->popup(immagine->mapToGlobal(punto)); });
            // The key opens it over the picture while the window is active,
            // wherever its focus is.
            if (!c.ShortCut.empty()) {
                auto* tasto = new QShortcut(QKeySequence(QString::fromStdString(c.ShortCut)), Finestra.get());
                QObject::connect(tasto, &QShortcut::activated, tendina, [immagine, tendina] {
                    tendina->popup(immagine->mapToGlobal(immagine->rect().center()));
                });
            }
        }
        return controllo;
    }

    std::unique_ptr<TControl> BottoneVeloce(const DescrizioneControllo& c) {
        auto* bottone = new QToolButton(Finestra.get());
        bottone->setFocusPolicy(Qt::NoFocus);
        const QString glifo = QString::fromStdString(c.Glyph);
        if (auto disegno = DisegnoDi(glifo)) {
            auto* disegnato = new GlifoDisegnato(std::move(disegno), c.NumGlyphs);
            bottone->setIconSize(disegnato->Dimensione());
            bottone->setIcon(QIcon(disegnato));
        } else {
            const std::vector<QPixmap> glifi = Glifi(glifo, c.NumGlyphs);
            QIcon icona(glifi[0]);
            if (glifi.size() > 1) icona.addPixmap(glifi[1], QIcon::Disabled);
            bottone->setIcon(icona);
            bottone->setIconSize(glifi[0].size());
        }
        // The key works while the window is active, wherever its focus is.
        if (!c.ShortCut.empty()) bottone->setShortcut(QKeySequence(QString::fromStdString(c.ShortCut)));
        auto veloce = std::make_unique<TSpeedButton>(bottone, c.Nome);
        Click(c.OnClick, veloce->OnClick);
        QObject::connect(bottone, &QToolButton::clicked, bottone, [v = veloce.get()] {
            if (v->OnClick) Esegui(v, [&] { v->OnClick(v); });
        });
        return veloce;
    }

    // The layout's close buttons; no other kind of button gets this far.
    std::unique_ptr<TControl> BottoneChiudi(const DescrizioneControllo& c) {
        auto* bottone = new Chiudi(QStringLiteral("&Close"), Finestra.get());
        bottone->setIcon(bottone->style()->standardIcon(QStyle::SP_DialogCloseButton));
        bottone->setAutoDefault(false);  // Enter and Esc elsewhere leave it alone
        auto chiudi = std::make_unique<TBitBtn>(bottone, c.Nome);
        Click(c.OnClick, chiudi->OnClick);
        QObject::connect(bottone, &QPushButton::clicked, bottone, [this_form = &Form, b = chiudi.get()] {
            Esegui(b, [&] {
                if (b->OnClick) b->OnClick(b);
                this_form->Close();
            });
        });
        return chiudi;
    }

    void OrdineTab() {
        std::stable_sort(Tab.begin(), Tab.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 1; i < Tab.size(); ++i) QWidget::setTabOrder(Tab[i - 1].second, Tab[i].second);
        if (!Tab.empty()) Tab.front().second->setFocus(Qt::OtherFocusReason);
    }

    // Title-bar buttons, border and size; the screen position as laid out.
    void Bordo() {
        Qt::WindowFlags bandiere = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (D.MenuSistema) bandiere |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (D.Riduci) bandiere |= Qt::WindowMinimizeButtonHint;
        if (D.Ingrandisci) bandiere |= Qt::WindowMaximizeButtonHint;
        Finestra->setWindowFlags(bandiere);
        const QSize cliente(Scala(D.ClientWidth), Scala(D.ClientHeight));
        if (D.Esterno) {
            // An outer size as laid out, at any resolution. Until the window
            // is framed on screen, its frame is taken to be the layout's.
            Finestra->Esterno = QSize(D.Esterno->Width, D.Esterno->Height);
            Finestra->Posto = QPoint(D.Left, D.Top);
            Finestra->resize(QSize(D.ClientWidth, D.ClientHeight));
        } else if (D.BordoFisso) {
            Finestra->setFixedSize(cliente);
        } else {
            Finestra->resize(cliente);
        }
        Finestra->move(D.Left, D.Top);
        Finestra->AllaChiusura = [form = &Form] {
            if (Application && Application->MainForm() == form) QCoreApplication::quit();
        };
    }

    TForm& Form;
    const Disposizione& D;
    DescrizioneCarattere CarattereFinestra;  // scaled to the screen
    int Prima = 0, Dopo = 0;  // the window font's text height as laid out and now
    bool Naturale = false;  // the control being built has its own size
    QWidget* Riempie = nullptr;  // the control that fills the client area
    std::vector<std::pair<int, QWidget*>> Tab;
};

TForm::TForm(const std::string& Layout) {
    const Disposizione disposizione = LeggiDisposizione(Layout);
    Costruttore costruttore(*this, disposizione);
    costruttore.Costruisci();
    Controlli = std::move(costruttore.Controlli);
    Eventi = std::move(costruttore.Eventi);
    Finestra = costruttore.Finestra.release();
}

TForm::~TForm() { delete Finestra; }

void TForm::Collega() {
    for (const Evento& evento : Eventi) {
        if (evento.CollegaClick) {
            const auto gestore = GestoriClick.find(evento.Gestore);
            if (gestore == GestoriClick.end()) throw Exception("Layout: no handler " + evento.Gestore);
            evento.CollegaClick(gestore->second);
        } else {
            const auto gestore = GestoriTasti.find(evento.Gestore);
            if (gestore == GestoriTasti.end()) throw Exception("Layout: no handler " + evento.Gestore);
            evento.CollegaTasto(gestore->second);
        }
    }
}

std::string TForm::Caption() const { return UnicodeToAnsi(Finestra->windowTitle()); }
int TForm::ClientWidth() const { return Finestra->width(); }
int TForm::ClientHeight() const { return Finestra->height(); }
bool TForm::Visible() const { return Finestra->isVisible(); }

void TForm::Show() {
    Finestra->show();
    Finestra->activateWindow();
}

void TForm::Close() { Finestra->close(); }

int TForm::ShowModal() {
    QWidget* prima = QApplication::activeWindow();  // gets the input back at the end
    QEventLoop ciclo;
    auto* finestra = static_cast<Cornice*>(Finestra);
    const auto primaChiusura = finestra->AllaChiusura;
    finestra->AllaChiusura = [&] {
        if (primaChiusura) primaChiusura();
        ciclo.quit();
    };
    finestra->setWindowModality(Qt::ApplicationModal);
    Show();
    ciclo.exec();
    finestra->AllaChiusura = primaChiusura;
    if (prima && prima->isVisible()) prima->activateWindow();
    return mrCancel;
}

TControl* TForm::ActiveControl() const {
    const QWidget* fuoco = Finestra->focusWidget();
    for (const auto& controllo : Controlli)
        if (controllo->Widget() == fuoco) return controllo.get();
    return nullptr;
}

TControl* TForm::FindComponent(const std::string& Name) const {
    for (const auto& controllo : Controlli)
        if (controllo->Name() == Name) return controllo.get();
    return nullptr;
}

// --- Dialogs and the application ---------------------------------------------

int MessageDlg(const std::string& Msg, TMsgDlgType, TMsgDlgButtons Buttons) {
    QMessageBox::StandardButtons bottoni;
    if (Buttons & mbYes) bottoni |= QMessageBox::Yes;
    if (Buttons & mbNo) bottoni |= QMessageBox::No;
    QMessageBox scatola(QMessageBox::Warning, AnsiToUnicode(Application->Title()), AnsiToUnicode(Msg), bottoni);
    // Enter alone must not do what cannot be undone: No is the default, and
    // Esc or closing the box answer No as well.
    if (Buttons & mbNo) scatola.setDefaultButton(QMessageBox::No);
    scatola.setEscapeButton(QMessageBox::No);
    return scatola.exec() == QMessageBox::Yes ? mrYes : mrNo;
}

void ShowMessage(const std::string& Msg) {
    QMessageBox scatola(QMessageBox::Information, AnsiToUnicode(Application->Title()), AnsiToUnicode(Msg),
                        QMessageBox::Ok);
    scatola.exec();
}

std::string TestoErrore(const std::string& Message) {
    return !Message.empty() && Message.back() == '.' ? Message : Message + ".";
}

namespace {

// While the application comes up, Qt's messages wait here: a screen that
// cannot be had is then told in one line and the program ends with 1,
// where Qt would print a page and abort.
QtMessageHandler GestorePrecedente = nullptr;
std::vector<std::pair<QtMsgType, QString>> MessaggiInAttesa;
std::string NomeProgramma;

void MessaggioAllAvvio(QtMsgType tipo, const QMessageLogContext&, const QString& testo) {
    if (tipo == QtFatalMsg) {
        std::fprintf(stderr, "%s: nessuno schermo su cui aprire la finestra (la variabile DISPLAY manca o non porta a "
                             "uno schermo)\n", NomeProgramma.c_str());
        std::_Exit(1);
    }
    MessaggiInAttesa.emplace_back(tipo, testo);
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) {
    // The layouts name the classic face; a free one stands in where it is missing.
    QFont::insertSubstitutions("MS Sans Serif", {"DejaVu Sans", "Liberation Sans"});
    NomeProgramma = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).completeBaseName().toStdString() : "";
    GestorePrecedente = qInstallMessageHandler(MessaggioAllAvvio);
    App = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(GestorePrecedente);
    for (const auto& [tipo, testo] : MessaggiInAttesa) {
        if (GestorePrecedente) GestorePrecedente(tipo, QMessageLogContext(), testo);
        else std::fprintf(stderr, "%s\n", qPrintable(testo));
    }
    MessaggiInAttesa.clear();
    TraduciQt(*App);
    App->setQuitOnLastWindowClosed(false);  // the main form's closing ends the loop
    App->setWindowIcon(QIcon(":/MAINICON"));
    Schermo.PixelsPerInch = static_cast<int>(std::lround(App->primaryScreen()->logicalDotsPerInchY()));
    Screen = &Schermo;
    Application = this;
}

TApplication::~TApplication() {
    DestroyForms();
    Application = nullptr;
    Screen = nullptr;
}

void TApplication::DestroyForms() {
    while (!Forms.empty()) Forms.pop_back();
}

void TApplication::AggiungiForm(std::unique_ptr<TForm> Form) { Forms.push_back(std::move(Form)); }

void TApplication::Run() {
    if (MainForm()) MainForm()->Show();
    App->exec();
}

std::string TApplication::Title() const {
    return UnicodeToAnsi(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
}

void TApplication::HandleException(TObject* Sender, const std::exception& E) {
    if (OnException) OnException(Sender, E);
    else ShowException(E);
}

void TApplication::ShowException(const std::exception& E) {
    const QString testo = QString::fromLocal8Bit(TestoErrore(MessaggioConMotivo(E)));
    QMessageBox scatola(QMessageBox::Critical, AnsiToUnicode(Title()), testo, QMessageBox::Ok);
    scatola.exec();
}

void MostraErroreAvvio(int argc, char** argv, const std::string& Message) {
    const std::string titolo = QFileInfo(QString::fromLocal8Bit(argv[0])).completeBaseName().toStdString();
    std::fprintf(stderr, "%s: %s\n", titolo.c_str(), Message.c_str());
    // A box only where somebody can see it and close it.
    const QString piattaforma = qEnvironmentVariable("QT_QPA_PLATFORM");
    const bool schermo = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!schermo || piattaforma.startsWith("offscreen") || piattaforma.startsWith("minimal")) return;
    std::optional<QApplication> app;  // the program's own, when it is up already
    if (!QApplication::instance()) {
        app.emplace(argc, argv);
        TraduciQt(*app);
    }
    QMessageBox scatola(QMessageBox::Critical, QString::fromStdString(titolo),
                        QString::fromLocal8Bit(TestoErrore(Message)), QMessageBox::Ok);
    scatola.exec();
}
