// What the window library's files share and the ui/ never sees: the widgets
// behind the controls (Controlli.cpp), the window of a form and its placement
// (Cornice.cpp), the pictures (Figure.cpp), and what screen readers are told
// of them (Accessibile.cpp), for the building of a form from its layout
// (Costruttore.cpp).
#pragma once

#include "platform/finestre/Forms.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSize>
#include <QToolButton>
#include <QValidator>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QShortcut;

// --- Controlli.cpp -------------------------------------------------------

// The screen colour of a colour of the layout (the system's colours from
// the desktop's palette).
QColor Colore(TColor Colore);

// Keeps a box's text to what code page 1252 holds, in capitals if asked.
class TestoAnsi : public QValidator {
public:
    TestoAnsi(bool Maiuscole, QObject* Padre) : QValidator(Padre), InMaiuscolo(Maiuscole) {}
    State validate(QString& Testo, int&) const override;
    // Testo as the box takes it: in capitals if asked, "?" for what code
    // page 1252 lacks, which Sostituiti then tells.
    QString Adatta(const QString& Testo) const;
    // Whether a character became "?" since the last Azzera, and a "?" is
    // still in the text.
    bool Sostituiti() const { return Tolti; }
    void Azzera() const { Tolti = false; }

private:
    bool InMaiuscolo;
    mutable bool Tolti = false;
};

// The widget behind a TEdit.
class CasellaTesto : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    // A key let go that went down here, with its code.
    std::function<void(unsigned short Tasto)> Rilasciato;
    QMenu* AltreVoci = nullptr;  // entries the context menu shows after the box's own
    bool Scritto = false;  // edited by the user since the program set the text

protected:
    void contextMenuEvent(QContextMenuEvent* Evento) override;
    void keyPressEvent(QKeyEvent* Evento) override;
    void keyReleaseEvent(QKeyEvent* Evento) override;
    void focusInEvent(QFocusEvent* Evento) override;
    void focusOutEvent(QFocusEvent* Evento) override;

private:
    QSet<int> Premuti;  // keys that went down here and are not up yet
};

// The widget behind a TBitBtn: Enter clicks it as Space does.
class Chiudi : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* Evento) override;
};

// Gives a push button the application's style with one change: with the
// focus it wears a thick frame in the highlight colour, where the style
// draws a faint outline that is easily missed.
void SegnaFuoco(QWidget* Bottone);

// The widget behind a TSpeedButton. Its key clicks it on the press itself
// (Qt's own key animates a click that lands a tenth of a second later,
// after the keys typed meanwhile); while it is disabled, its key is taken
// all the same and does nothing, where Qt would pass it to the focused box.
class Glifo : public QToolButton {
public:
    // Tasto may be empty: no key.
    Glifo(const QKeySequence& Tasto, QWidget* Finestra);

protected:
    bool event(QEvent* Evento) override;
    void changeEvent(QEvent* Evento) override;

private:
    QShortcut* Muto = nullptr;  // takes the key while the button is disabled
};

// --- Cornice.cpp ---------------------------------------------------------

// A form's window. Each time it is shown it is placed on the screen: at the
// outer size and place laid out, when there is one, and always within the
// screen's free area, by the frame the window system reports each time. A
// window manager may frame a window a little after it is shown (on a busy
// machine, seconds after), so the placement looks again every 10 ms until
// the window has its frame and is in place, for up to 5 s.
class Cornice : public QWidget {
public:
    using QWidget::QWidget;
    // Asked before the window closes: false keeps it open.
    std::function<bool()> PuoChiudere;
    std::function<void()> AllaChiusura;
    // The outer size and place, frame included, to take at the first
    // showing; empty when the window is sized by its client area, and from
    // the moment it is given a size or place the placement did not ask for.
    QRect Disposta;

protected:
    void closeEvent(QCloseEvent* Evento) override;
    void showEvent(QShowEvent* Evento) override;
    void resizeEvent(QResizeEvent* Evento) override;
    void moveEvent(QMoveEvent* Evento) override;

private:
    bool Sistema();
    bool Sorvegliata() const { return !Chieste.empty() && !Sistemando; }

    // The client sizes asked for since the window was shown, and the one it
    // had then; none once it is placed.
    std::vector<QSize> Chieste;
    // Where the client area is, as far as the window system's reports can
    // be believed while it frames the window.
    QPoint Posizione;
    bool Sistemando = false;  // inside the placement's own change
};

// --- Accessibile.cpp ---------------------------------------------------

// What a screen reader is told of a form's window (a frame) and of an edit
// box (editable only while it can be written, and read-only otherwise).
// Installed once, with the application, before any window is made.
void InstallaAccessibilita();

// Tells a screen reader Testo at once, wherever the focus is, without
// moving it: a notification of the window's own, shown with the text. What
// is told while one event is handled is told together, once it is handled,
// so that the last word is not cut short by what follows it.
void Annuncia(QWidget* Finestra, const QString& Testo);

// A control's pop-up menu as a screen reader meets it: the control's last
// child while it is open, and Alt (which a screen reader hands back late,
// once a menu opened by Alt+T is open) does not close it.
void MenuAccessibile(QMenu* Menu);
// Opens the menu at Dove. Opened from the keyboard, a screen reader is
// told so, how many entries can be chosen, and why an entry whose hint
// says so cannot.
void ApriMenu(QMenu* Menu, const QPoint& Dove, bool DaTastiera);

// --- Figure.cpp ----------------------------------------------------------

// A picture control for the layout's Picture. A drawing (.svg) is shown at
// its natural size on this screen, whatever the layout says, and Naturale
// is set; a bitmap is shown as it is, or stretched to the control. Raises
// Exception when the picture cannot be read.
QLabel* NuovaFigura(const std::string& Picture, bool Stretch, QWidget* Padre, bool& Naturale);

// Gives a glyph button its glyph: NumGlyphs images side by side in Glyph,
// drawn from its drawing where there is one, else the bitmap. The second
// image, when there is one, shows while the button is disabled.
void MettiGlifo(QToolButton* Bottone, const std::string& Glyph, int NumGlyphs);
