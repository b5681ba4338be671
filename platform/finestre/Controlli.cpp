// The controls: TControl and its kinds (TLabel, TEdit, TStrings of a TMemo),
// and the widgets behind the edit box, the glyph buttons and the close
// button, with the colours and key codes they go by.
#include "platform/finestre/FormsInterni.h"

#include "platform/finestre/AnsiText.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QShortcut>
#include <QStyleOption>
#include <QTextBlock>
#include <QToolTip>

#include <algorithm>

// --- Colours and key codes ---------------------------------------------------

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

namespace {

unsigned short CodiceTasto(int tasto) {
    if (tasto == Qt::Key_Return || tasto == Qt::Key_Enter) return VK_RETURN;
    if ((tasto >= Qt::Key_0 && tasto <= Qt::Key_9) || (tasto >= Qt::Key_A && tasto <= Qt::Key_Z))
        return static_cast<unsigned short>(tasto);  // Qt's codes are the ASCII ones
    return 0;
}

// Selects the whole text with the caret at its start, so that a text
// longer than the box shows from its first character.
void SelezionaTutto(QLineEdit* casella) { casella->setSelection(casella->text().size(), -casella->text().size()); }

}  // namespace

// --- The widgets behind the controls -------------------------------------------

QString TestoAnsi::Adatta(const QString& testo) const {
    const QString scritto = InMaiuscolo ? Maiuscole(testo) : testo;
    const QString ammesso = AnsiToUnicode(UnicodeToAnsi(scritto));
    if (ammesso != scritto) Tolti = true;
    return ammesso;
}

QValidator::State TestoAnsi::validate(QString& testo, int&) const {
    const bool prima = Tolti;
    Tolti = false;
    testo = Adatta(testo);
    if (!Tolti) Tolti = prima && testo.contains('?');  // whatever took a "?" may be gone
    return Acceptable;
}

// The box's own menu, then the other entries: by the mouse, the menu key or
// Shift+F10.
void CasellaTesto::contextMenuEvent(QContextMenuEvent* evento) {
    QMenu* menu = createStandardContextMenu();
    if (AltreVoci && !AltreVoci->actions().isEmpty()) {
        menu->addSeparator();
        menu->addActions(AltreVoci->actions());
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTipsVisible(true);  // a lent entry's hint says why it is disabled
    MenuAccessibile(menu);
    ApriMenu(menu, evento->globalPos(), evento->reason() == QContextMenuEvent::Keyboard);
}

// A release acts only where its key went down: one whose press went to
// another window (a box that closed on the press), or came before the box
// had the focus, is dropped. Held keys count once, on release.
void CasellaTesto::keyPressEvent(QKeyEvent* evento) {
    if (!evento->isAutoRepeat()) Premuti.insert(evento->key());
    // Shift+F10 opens the menu as the menu key does (which X turns into the
    // menu's own event), at the caret.
    if (evento->key() == Qt::Key_F10 && evento->modifiers() == Qt::ShiftModifier) {
        const QPoint punto = cursorRect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, punto, mapToGlobal(punto), evento->modifiers());
        contextMenuEvent(&menu);
        return;
    }
    // A letter typed goes in as the box keeps it, a capital: the filter
    // would put the capital in place of the whole text, which a screen
    // reader takes for a new text and reads again.
    const auto* filtro = dynamic_cast<const TestoAnsi*>(validator());
    if (filtro && !evento->text().isEmpty() && evento->text().at(0).isPrint()) {
        const QString adattato = filtro->Adatta(evento->text());
        if (adattato != evento->text()) {
            QKeyEvent scritto(evento->type(), evento->key(), evento->modifiers(), evento->nativeScanCode(),
                              evento->nativeVirtualKey(), evento->nativeModifiers(), adattato,
                              evento->isAutoRepeat(), evento->count());
            QLineEdit::keyPressEvent(&scritto);
            evento->setAccepted(scritto.isAccepted());
            return;
        }
    }
    QLineEdit::keyPressEvent(evento);
}

void CasellaTesto::keyReleaseEvent(QKeyEvent* evento) {
    QLineEdit::keyReleaseEvent(evento);
    if (evento->isAutoRepeat() || !Premuti.remove(evento->key()) || !Rilasciato) return;
    Rilasciato(CodiceTasto(evento->key()));
}

void CasellaTesto::focusInEvent(QFocusEvent* evento) {
    QLineEdit::focusInEvent(evento);
    // An empty box has nothing to select; selecting it all the same moves
    // the caret, which Qt tells before the focus, and a screen reader that
    // hears of the caret first goes there in silence and never says where
    // the keyboard is.
    if (evento->reason() != Qt::MouseFocusReason && !text().isEmpty()) SelezionaTutto(this);
}

void CasellaTesto::focusOutEvent(QFocusEvent* evento) {
    Premuti.clear();  // what was pressed here is released elsewhere
    QLineEdit::focusOutEvent(evento);
}

void Chiudi::keyPressEvent(QKeyEvent* evento) {
    if (evento->key() == Qt::Key_Return || evento->key() == Qt::Key_Enter) {
        if (!evento->isAutoRepeat()) click();
        return;
    }
    QPushButton::keyPressEvent(evento);
}

namespace {

// The application's style, but a push button with the focus wears a thick
// frame in the highlight colour.
class StileFuoco : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawControl(ControlElement elemento, const QStyleOption* opzione, QPainter* pittore,
                     const QWidget* widget) const override {
        QProxyStyle::drawControl(elemento, opzione, pittore, widget);
        if (elemento != CE_PushButton || !(opzione->state & State_HasFocus)) return;
        const int spessore = std::max(2, opzione->rect.height() / 14);
        pittore->save();
        pittore->setRenderHint(QPainter::Antialiasing, false);
        pittore->setPen(Qt::NoPen);
        pittore->setBrush(opzione->palette.color(QPalette::Active, QPalette::Highlight));
        // Four bars just inside the edge, where the style draws its own.
        const QRect r = opzione->rect.adjusted(1, 1, -1, -1);
        pittore->drawRect(r.x(), r.y(), r.width(), spessore);
        pittore->drawRect(r.x(), r.bottom() - spessore + 1, r.width(), spessore);
        pittore->drawRect(r.x(), r.y(), spessore, r.height());
        pittore->drawRect(r.right() - spessore + 1, r.y(), spessore, r.height());
        pittore->restore();
    }
};

}  // namespace

void SegnaFuoco(QWidget* bottone) {
    static QPointer<StileFuoco> stile;
    if (!stile) {
        stile = new StileFuoco(QApplication::style()->name());
        stile->setParent(qApp);  // goes with the application
    }
    bottone->setStyle(stile);
}

// The button's own key, for the screen reader's sake too, which names it;
// the silent one is on only while the button is disabled, so the two are
// never both in force.
Glifo::Glifo(const QKeySequence& tasto, QWidget* finestra) : QToolButton(finestra) {
    if (tasto.isEmpty()) return;
    setShortcut(tasto);
    Muto = new QShortcut(tasto, finestra);
    Muto->setEnabled(!isEnabled());
}

bool Glifo::event(QEvent* evento) {
    if (evento->type() == QEvent::Shortcut) {
        click();
        return true;
    }
    return QToolButton::event(evento);
}

void Glifo::changeEvent(QEvent* evento) {
    if (evento->type() == QEvent::EnabledChange && Muto) Muto->setEnabled(!isEnabled());
    QToolButton::changeEvent(evento);
}

// --- Controls --------------------------------------------------------------

bool TControl::Visible() const { return W->isVisibleTo(W->window()); }
void TControl::SetVisible(bool Value) { W->setVisible(Value); }
bool TControl::Enabled() const { return W->isEnabled(); }
void TControl::SetEnabled(bool Value) { W->setEnabled(Value); }
std::string TControl::Hint() const { return UnicodeToAnsi(W->toolTip()); }
void TControl::SetHint(const std::string& Value) { Suggerisci(AnsiToUnicode(Value)); }

void TControl::Suggerisci(const QString& testo) {
    QString suggerimento = testo;
    if (!TastoSuggerito.empty()) suggerimento += " (" + QString::fromStdString(TastoSuggerito) + ")";
    const bool vuoto = testo.isEmpty();
    W->setToolTip(SuggerimentoVisibile && !vuoto ? suggerimento : QString());
    W->setAccessibleDescription(vuoto ? QString() : suggerimento);
    if (NomeDalSuggerimento && !vuoto) W->setAccessibleName(testo.trimmed());
}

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
    if (const auto* ansi = dynamic_cast<const TestoAnsi*>(filtro)) ansi->Azzera();
    casella->setCursorPosition(0);  // shown from its first character, however long
    static_cast<CasellaTesto*>(casella)->Scritto = false;
}

bool TEdit::ReadOnly() const { return static_cast<QLineEdit*>(Widget())->isReadOnly(); }
void TEdit::SetReadOnly(bool Value) { static_cast<QLineEdit*>(Widget())->setReadOnly(Value); }
void TEdit::SelectAll() { SelezionaTutto(static_cast<QLineEdit*>(Widget())); }
void TEdit::SetFocus() { Widget()->setFocus(Qt::OtherFocusReason); }
// QLineEdit's own flag is cleared whenever the validator changes the text
// (a letter made a capital), so the box keeps its own.
bool TEdit::Modified() const { return static_cast<CasellaTesto*>(Widget())->Scritto; }

void TEdit::Avvisa(const std::string& Testo) {
    if (Testo.empty()) return QToolTip::hideText();
    QWidget* casella = Widget();
    QToolTip::showText(casella->mapToGlobal(QPoint(0, casella->height())), AnsiToUnicode(Testo), casella, QRect(),
                       10000);
    Annuncia(casella->window(), AnsiToUnicode(Testo));
}

bool TEdit::Sostituiti() const {
    const auto* ansi = dynamic_cast<const TestoAnsi*>(static_cast<QLineEdit*>(Widget())->validator());
    return ansi && ansi->Sostituiti();
}

bool TMenuItem::Enabled() const { return A->isEnabled(); }
void TMenuItem::SetEnabled(bool Value) { A->setEnabled(Value); }
bool TMenuItem::Checked() const { return A->isChecked(); }
void TMenuItem::SetChecked(bool Value) { A->setChecked(Value); }
std::string TMenuItem::Hint() const { return UnicodeToAnsi(A->toolTip()); }
void TMenuItem::SetHint(const std::string& Value) { A->setToolTip(AnsiToUnicode(Value)); }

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

void TStrings::SetText(const std::string& Value) {
    auto* casella = static_cast<QPlainTextEdit*>(Box);
    casella->setPlainText(AnsiToUnicode(Value));
    casella->moveCursor(QTextCursor::Start);
}
