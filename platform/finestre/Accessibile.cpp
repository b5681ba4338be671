// What screen readers are told of our windows beyond what Qt tells by
// itself: a form's window is a frame (a plain widget would be a filler),
// and an edit box is editable only while it can be written (Qt calls a
// read-only line edit editable and read-only at once). Qt's own line edit
// interface is not public, so the box's is made here over the line edit's
// public interface: its text, caret and selection, and edits that go in as
// typing does, through the box's filter. Beyond Qt too: a notification
// that tells what the window says on its own (an answer, a note), and a
// picture's pop-up menu that is found under its picture while it is open.
#include "platform/finestre/FormsInterni.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QVariant>
#include <QWindow>

namespace {

// An edit box as a screen reader reads it and, while it can be written,
// writes it.
class CasellaAccessibile : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit CasellaAccessibile(CasellaTesto* casella) : QAccessibleWidget(casella, QAccessible::EditableText) {
        addControllingSignal(QStringLiteral("textChanged(QString)"));
        addControllingSignal(QStringLiteral("returnPressed()"));
    }

    void* interface_cast(QAccessible::InterfaceType tipo) override {
        if (tipo == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (tipo == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(tipo);
    }

    QAccessible::State state() const override {
        QAccessible::State stato = QAccessibleWidget::state();
        stato.readOnly = Casella()->isReadOnly();
        stato.editable = !stato.readOnly;
        stato.selectableText = true;
        return stato;
    }

    QString text(QAccessible::Text tipo) const override {
        if (tipo == QAccessible::Value) return Casella()->text();
        return QAccessibleWidget::text(tipo);
    }

    void setText(QAccessible::Text tipo, const QString& testo) override {
        if (tipo == QAccessible::Value) Sostituisci(0, Casella()->text().size(), testo);
        else QAccessibleWidget::setText(tipo, testo);
    }

    // --- The text ---

    QString text(int inizio, int fine) const override {
        if (inizio > fine) return QString();
        return Casella()->text().mid(inizio, fine - inizio);
    }
    int characterCount() const override { return Casella()->text().size(); }
    int cursorPosition() const override { return Casella()->cursorPosition(); }
    void setCursorPosition(int posizione) override { Casella()->setCursorPosition(posizione); }

    // -2 is AT-SPI's "at the caret".
    QString textBeforeOffset(int punto, QAccessible::TextBoundaryType confine, int* inizio, int* fine) const override {
        return QAccessibleTextInterface::textBeforeOffset(AlCursore(punto), confine, inizio, fine);
    }
    QString textAfterOffset(int punto, QAccessible::TextBoundaryType confine, int* inizio, int* fine) const override {
        return QAccessibleTextInterface::textAfterOffset(AlCursore(punto), confine, inizio, fine);
    }
    QString textAtOffset(int punto, QAccessible::TextBoundaryType confine, int* inizio, int* fine) const override {
        return QAccessibleTextInterface::textAtOffset(AlCursore(punto), confine, inizio, fine);
    }

    // The box's text has no attributes of its own.
    QString attributes(int punto, int* inizio, int* fine) const override {
        *inizio = *fine = punto;
        return QString();
    }

    // --- The selection: one at most ---

    int selectionCount() const override { return Casella()->hasSelectedText() ? 1 : 0; }
    void selection(int indice, int* inizio, int* fine) const override {
        *inizio = *fine = 0;
        if (indice != 0 || !Casella()->hasSelectedText()) return;
        *inizio = Casella()->selectionStart();
        *fine = *inizio + Casella()->selectedText().size();
    }
    void addSelection(int inizio, int fine) override { setSelection(0, inizio, fine); }
    void removeSelection(int indice) override {
        if (indice == 0) Casella()->deselect();
    }
    void setSelection(int indice, int inizio, int fine) override {
        if (indice == 0) Casella()->setSelection(inizio, fine - inizio);
    }

    // --- Where the characters are on the screen ---

    // From where the caret is drawn, by the widths of the characters
    // between it and the one asked for: the box draws its text in one font,
    // one line, left to right.
    QRect characterRect(int punto) const override {
        const QString carattere = text(punto, punto + 1);
        if (carattere.isEmpty()) return QRect();
        const QString testo = Casella()->text();
        const QFontMetrics metrica(Casella()->font());
        const QRect cursore = Casella()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const int x = cursore.center().x() + metrica.horizontalAdvance(testo.left(punto)) -
                      metrica.horizontalAdvance(testo.left(Casella()->cursorPosition()));
        const QRect rettangolo(x, cursore.center().y() - metrica.height() / 2, metrica.horizontalAdvance(carattere),
                               metrica.height());
        return QRect(Casella()->mapToGlobal(rettangolo.topLeft()), rettangolo.size());
    }
    int offsetAtPoint(const QPoint& punto) const override {
        return Casella()->cursorPositionAt(Casella()->mapFromGlobal(punto));
    }
    void scrollToSubstring(int inizio, int fine) override {
        Casella()->setCursorPosition(fine);
        Casella()->setCursorPosition(inizio);
    }

    // --- Edits: as if typed, so capitals and the code page hold; none while
    // the box is read-only ---

    void deleteText(int inizio, int fine) override { Sostituisci(inizio, fine, QString()); }
    void insertText(int punto, const QString& testo) override { Sostituisci(punto, punto, testo); }
    void replaceText(int inizio, int fine, const QString& testo) override { Sostituisci(inizio, fine, testo); }

private:
    CasellaTesto* Casella() const { return static_cast<CasellaTesto*>(widget()); }
    int AlCursore(int punto) const { return punto == -2 ? Casella()->cursorPosition() : punto; }

    void Sostituisci(int inizio, int fine, const QString& testo) {
        QLineEdit* casella = Casella();
        const int lunghezza = casella->text().size();
        if (casella->isReadOnly() || inizio < 0 || inizio > fine || fine > lunghezza) return;
        casella->setSelection(inizio, fine - inizio);
        casella->insert(testo);
    }
};

// What the window tells on its own. It takes no room, no click and no
// focus; a screen reader speaks a notification as it is shown, so each
// announcement shows it again with its text.
class Annuncio : public QWidget {
public:
    explicit Annuncio(QWidget* finestra) : QWidget(finestra) {
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(0, 0, 1, 1);
        lower();
    }
    QString Testo;   // the last told, which stays in the tree for a look back
    QString Attesa;  // told once the event being handled is over

    void Aggiungi(const QString& testo) {
        if (testo.isEmpty()) return;
        if (Attesa.isEmpty()) QTimer::singleShot(0, this, [this] { Mostra(); });
        Attesa += (Attesa.isEmpty() ? QString() : QStringLiteral(" ")) + testo;
    }

private:
    void Mostra() {
        Testo = Attesa;
        Attesa.clear();
        hide();
        show();
    }
};

class AnnuncioAccessibile : public QAccessibleWidget {
public:
    explicit AnnuncioAccessibile(Annuncio* annuncio) : QAccessibleWidget(annuncio, QAccessible::Notification) {}
    QString text(QAccessible::Text tipo) const override {
        if (tipo == QAccessible::Name) return static_cast<Annuncio*>(widget())->Testo;
        return QAccessibleWidget::text(tipo);
    }
};

// A control's pop-up menu, ours (MenuAccessibile): while it is open, it is
// the control's last child; a window of its own, left out by Qt of the
// application's windows, it would be found nowhere.
QMenu* MenuDi(const QObject* controllo, bool soloAperto) {
    for (QObject* figlio : controllo->children()) {
        auto* menu = qobject_cast<QMenu*>(figlio);
        if (menu && menu->property("Accessibile").toBool() && (!soloAperto || menu->isVisible())) return menu;
    }
    return nullptr;
}
QMenu* MenuAperto(const QWidget* controllo) { return MenuDi(controllo, true); }

template <class Base> class ConMenu : public Base {
public:
    using Base::Base;
    int childCount() const override { return Base::childCount() + (MenuAperto(this->widget()) ? 1 : 0); }
    QAccessibleInterface* child(int indice) const override {
        QMenu* menu = MenuAperto(this->widget());
        if (menu && indice == Base::childCount()) return QAccessible::queryAccessibleInterface(menu);
        return Base::child(indice);
    }
    int indexOfChild(const QAccessibleInterface* figlio) const override {
        QMenu* menu = MenuAperto(this->widget());
        if (menu && figlio && figlio->object() == menu) return Base::childCount();
        return Base::indexOfChild(figlio);
    }
};

QAccessibleInterface* Accessibile(const QString&, QObject* oggetto) {
    if (auto* casella = dynamic_cast<CasellaTesto*>(oggetto)) return new ConMenu<CasellaAccessibile>(casella);
    if (auto* finestra = dynamic_cast<Cornice*>(oggetto)) return new QAccessibleWidget(finestra, QAccessible::Window);
    if (auto* annuncio = dynamic_cast<Annuncio*>(oggetto)) return new AnnuncioAccessibile(annuncio);
    // A picture with a pop-up menu.
    if (auto* figura = qobject_cast<QLabel*>(oggetto); figura && MenuDi(figura, false))
        return new ConMenu<QAccessibleWidget>(figura, QAccessible::Graphic);
    return nullptr;
}

// What our menus do with keys besides Qt's own:
// - A screen reader holds each key until it has heard it, then hands it
//   back, and the Alt of the menu's own key (Alt+T) comes back once the
//   menu is open, where Qt closes a menu on Alt. In our menus Alt does
//   nothing, as in the menus of most desktops; Esc closes them.
// - While a menu is open it holds the keyboard, and X tells Qt that the
//   menu has the focus. Handled late, that news makes the menu the focus
//   window once closed, until X tells its end: the keys typed meanwhile,
//   right after the Enter that chose an entry, come to the closed menu,
//   whose next Enter would choose the entry again. They go to the window
//   active now, or else the one the menu belongs to.
class TastiDelMenu : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* oggetto, QEvent* evento) override {
        const QEvent::Type tipo = evento->type();
        if (tipo != QEvent::KeyPress && tipo != QEvent::KeyRelease) return false;
        auto* menu = static_cast<QWidget*>(oggetto);
        if (menu->isVisible()) {
            const int tasto = static_cast<QKeyEvent*>(evento)->key();
            return tipo == QEvent::KeyPress && (tasto == Qt::Key_Alt || tasto == Qt::Key_AltGr);
        }
        QWidget* ora = QApplication::activeWindow();
        if ((!ora || ora == menu) && menu->parentWidget()) ora = menu->parentWidget()->window();
        // Sent to the window, the key goes where the system's would: to an
        // open box, to a menu open again, to the focus. A new event, not the
        // system's own, so that a screen reader is not told of it again.
        if (ora && ora != menu && ora->windowHandle()) {
            const auto* k = static_cast<const QKeyEvent*>(evento);
            QKeyEvent copia(tipo, k->key(), k->modifiers(), k->nativeScanCode(), k->nativeVirtualKey(),
                            k->nativeModifiers(), k->text(), k->isAutoRepeat(), k->count());
            QCoreApplication::sendEvent(ora->windowHandle(), &copia);
        }
        return true;
    }
};

}  // namespace

void InstallaAccessibilita() { QAccessible::installFactory(Accessibile); }

void Annuncia(QWidget* finestra, const QString& testo) {
    Annuncio* annuncio = nullptr;
    for (QObject* figlio : finestra->children())
        if ((annuncio = dynamic_cast<Annuncio*>(figlio))) break;
    if (!annuncio) annuncio = new Annuncio(finestra);
    annuncio->Aggiungi(testo);
}

void MenuAccessibile(QMenu* menu) {
    menu->setProperty("Accessibile", true);
    menu->installEventFilter(new TastiDelMenu(menu));
}

void ApriMenu(QMenu* menu, const QPoint& dove, bool daTastiera) {
    menu->popup(dove);
    if (!daTastiera) return;
    // The arrows pass over a disabled entry, so its hint, which says why
    // it is off, is told here or never.
    int voci = 0;
    QString spente;
    for (const QAction* voce : menu->actions()) {
        if (voce->isSeparator() || !voce->isVisible()) continue;
        if (voce->isEnabled()) {
            ++voci;
            continue;
        }
        // Without a hint of its own, an entry's tooltip is its text, without
        // its "&" and dots.
        const QString nome = QString(voce->text()).remove('&');
        if (voce->toolTip() != QString(nome).remove(QStringLiteral("...")).trimmed())
            spente += QStringLiteral(" «%1» non si può scegliere: %2.").arg(nome, voce->toolTip());
    }
    const QString quante = voci == 1 ? QStringLiteral("1 voce") : QStringLiteral("%1 voci").arg(voci);
    Annuncia(menu->parentWidget()->window(),
             QStringLiteral("Menu aperto, %1 da scegliere: le frecce le leggono, Invio ne sceglie una, Esc lo chiude.")
                     .arg(quante) +
                 spente);
}
