// What screen readers are told of our windows beyond what Qt tells by
// itself: a form's window is a frame (a plain widget would be a filler),
// and an edit box is editable only while it can be written (Qt calls a
// read-only line edit editable and read-only at once). Qt's own line edit
// interface is not public, so the box's is made here over the line edit's
// public interface: its text, caret and selection, and edits that go in as
// typing does, through the box's filter.
#include "platform/finestre/FormsInterni.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QVariant>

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

QAccessibleInterface* Accessibile(const QString&, QObject* oggetto) {
    if (auto* casella = dynamic_cast<CasellaTesto*>(oggetto)) return new CasellaAccessibile(casella);
    if (auto* finestra = dynamic_cast<Cornice*>(oggetto)) return new QAccessibleWidget(finestra, QAccessible::Window);
    return nullptr;
}

}  // namespace

void InstallaAccessibilita() { QAccessible::installFactory(Accessibile); }
