// Our small window library: an application object, forms laid out from a
// layout file, and the few controls our windows use. Texts cross this
// interface as code page 1252 bytes, the program's own encoding; the
// conversion to the screen's Unicode happens inside the library alone.
//
// Layouts are in pixels at 120 pixels per inch. A form is rescaled to the
// screen when it is created: the window font's height by
// Screen->PixelsPerInch / 120; then, when that font's text height differs
// from its text height as laid out, every control's position and size,
// every control font and the client area by new height / old height. A
// window laid out with an outer size (frame included) keeps that size at
// every resolution; its fonts scale all the same.
//
// Where it is: Controlli.cpp (the controls), Costruttore.cpp (a form built
// from its layout), Form.cpp (the form at work), Cornice.cpp and
// Collocazione.h (a form's window and its place on the screen), Figure.cpp
// (the pictures), Accessibile.cpp (what screen readers are told of them),
// Applicazione.cpp (the application, the message boxes and the wait for
// long work), Richiamo.cpp (a second start that calls the first), Voce.cpp
// (her voice, on Qt's speech synthesis);
// FormsInterni.h is what they share.
#pragma once

#include "platform/finestre/Colori.h"
#include "platform/sistema/Exception.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QObject;
class QApplication;
class QString;
class QWidget;

// The shift keys held when a key event came; ours come with none.
using TShiftState = unsigned;

// Key codes as key events carry them: Enter's, and letters and digits as
// their capital ASCII codes; other keys are 0.
constexpr unsigned short VK_RETURN = 13;

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
// Asked before a form closes; setting CanClose to false keeps it open.
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;
// Shift is there for the class library's look alone: no handler reads it.
using TKeyEvent = std::function<void(TObject* Sender, unsigned short Key, TShiftState Shift)>;

class TControl : public TObject {
public:
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    const std::string& Name() const { return Nome; }
    bool Visible() const;
    void SetVisible(bool Value);
    bool Enabled() const;
    void SetEnabled(bool Value);
    void SetColor(TColor Value);
    std::string Hint() const;
    // Gives the control a new hint, shown as the layout's are: the tooltip
    // when its form shows hints, and what a screen reader describes it by;
    // both name the control's key, as the layout's hint does.
    void SetHint(const std::string& Value);

    // The screen object behind the control, for the library and for tests.
    QWidget* Widget() const { return W; }

    // Made by the form that owns Widget.
    TControl(QWidget* Widget, std::string Name) : W(Widget), Nome(std::move(Name)) {}

private:
    friend class TForm;  // its builder says how the control's hint shows

    // The hint as text on the screen, shown and read as the layout says.
    void Suggerisci(const QString& Testo);

    QWidget* W;  // owned by the form's window
    std::string Nome;
    // How the layout shows the control's hint: the key it names (as the
    // desktop writes keys, UTF-8), whether as a tooltip, and whether it is
    // also the name a screen reader gives the control.
    std::string TastoSuggerito;
    bool SuggerimentoVisibile = false;
    bool NomeDalSuggerimento = false;
};

class TLabel : public TControl {
public:
    using TControl::TControl;
    std::string Caption() const;
    // The label sizes itself to it, growing to the right. The caption as laid
    // out keeps to the laid-out width: where the face draws it wider, a
    // narrower cut of the face is taken, or failing that a smaller size.
    void SetCaption(const std::string& Value);
};

// A single-line edit box. One that forces capitals turns every letter
// typed or pasted into a capital; every box holds only characters that
// code page 1252 has (others become "?"), so its text is what the memory
// stores. A focus that does not come from a mouse click selects its text.
// A text set or selected by the program shows from its first character.
// Its context menu (right click, the menu key, Shift+F10) may end with the
// entries of another control's pop-up menu.
class TEdit : public TControl {
public:
    using TControl::TControl;
    std::string Text() const;
    void SetText(const std::string& Value);
    bool ReadOnly() const;
    void SetReadOnly(bool Value);
    void SelectAll();
    void SetFocus();
    // Whether the user has typed, pasted or deleted in the box since the
    // program last set its text.
    bool Modified() const;
    // Shows Testo in a note just under the box, which goes at the next key
    // or after a while, and tells it to a screen reader (as the form's
    // Annuncia does); an empty Testo takes a note away.
    void Avvisa(const std::string& Testo);
    // Whether, since the program last set the text, something typed or
    // pasted held a character code page 1252 lacks, which became "?", and
    // the text still holds a "?".
    bool Sostituiti() const;

    // On release, when the key went down in this box while it had the
    // focus; auto-repeat releases do not count.
    TKeyEvent OnKeyUp;
};

// The lines of a multi-line box.
class TStrings {
public:
    explicit TStrings(QWidget* Casella) : Box(Casella) {}
    int Count() const;
    std::string operator[](int Index) const;
    // Adds a line after the last one, whatever the user typed, and scrolls
    // it into view.
    void Add(const std::string& Line);
    // Puts the text in place of all the lines ("\n" between two), shown
    // from its start.
    void SetText(const std::string& Value);

private:
    QWidget* Box;
};

class TMemo : public TControl {
public:
    TMemo(QWidget* Widget, std::string Name) : TControl(Widget, std::move(Name)), Lines(Widget) {}

    TStrings Lines;
};

// A picture, drawn from its drawing (an .svg, or the .svg of a bitmap's
// name) at the screen's own resolution; the bitmap shows where the drawing
// cannot be drawn. Its pop-up menu opens on a right click and on its key,
// which its hint names.
class TImage : public TControl {
public:
    using TControl::TControl;
};

// An entry of a picture's pop-up menu, which a box that lends that menu
// shows too. The layout names it when the window needs to reach it.
class TMenuItem : public TObject {
public:
    TMenuItem(QAction* Azione, std::string Name) : A(Azione), Nome(std::move(Name)) {}
    TMenuItem(const TMenuItem&) = delete;
    TMenuItem& operator=(const TMenuItem&) = delete;

    const std::string& Name() const { return Nome; }
    bool Enabled() const;
    void SetEnabled(bool Value);
    // A checkable entry (the layout's Checkable) shows whether it is on;
    // a click turns it over before its handler is called.
    bool Checked() const;
    void SetChecked(bool Value);
    std::string Hint() const;
    // The entry's tooltip, shown by its menus, disabled or not.
    void SetHint(const std::string& Value);
    QAction* Action() const { return A; }

private:
    QAction* A;  // owned by its menu
    std::string Nome;
};

// A glyph button: never takes the focus, acts on a click or on its key,
// which its hint names. The key clicks it as it goes down, before the next
// key is handled, so what is typed after it goes where the click put the
// focus; while the button is disabled its key does nothing at all. Its
// glyph is drawn as a picture is.
class TSpeedButton : public TControl {
public:
    using TControl::TControl;
    TNotifyEvent OnClick;
};

// A push button of the close kind: "&Close" with the close glyph; a click,
// Alt+C, or Enter or Space while it has the focus close its form. While it
// has the focus a thick frame in the desktop's highlight colour says so.
class TBitBtn : public TControl {
public:
    using TControl::TControl;
    TNotifyEvent OnClick;
};

// A window built from its layout file. A window class binds its controls
// and handlers by name in its constructor, then calls Collega().
class TForm : public TObject {
public:
    // Builds the window from the layout ":/layout/<Layout>.json", scaled to
    // the screen. Raises Exception when the layout is missing or broken.
    explicit TForm(const std::string& Layout);
    ~TForm() override;
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    std::string Caption() const;
    int ClientWidth() const;
    int ClientHeight() const;
    bool Visible() const;
    void Show();
    void Close();
    // Shows the window modally, on top of the others, until it is closed;
    // the window that was active then gets the input back.
    void ShowModal();
    // The control with the focus while the window is active.
    TControl* ActiveControl() const;
    // Tells a screen reader Testo at once, without moving the focus: what
    // the window shows of its own accord, where the user is not. What is
    // told while one event is handled is told together, in order, once the
    // handler is done.
    void Annuncia(const std::string& Testo);

    // Asked each time the window is to close (its close button, Alt+F4,
    // the window manager's close, Close()), before it closes.
    TCloseQueryEvent OnCloseQuery;

    QWidget* Widget() const { return Finestra; }
    TControl* FindComponent(const std::string& Name) const;
    TMenuItem* FindMenuItem(const std::string& Name) const;

protected:
    // Binds a control member to the control of that name, of that kind.
    template <class T> void Lega(T*& Campo, const std::string& Nome) {
        Campo = dynamic_cast<T*>(FindComponent(Nome));
        if (!Campo) throw Exception("Layout: no control " + Nome + " of the expected kind");
    }
    void Lega(TMenuItem*& Campo, const std::string& Nome) {
        Campo = FindMenuItem(Nome);
        if (!Campo) throw Exception("Layout: no menu entry " + Nome);
    }
    // Names a handler for the layout's events.
    template <class F> void Gestore(const std::string& Nome, void (F::*Metodo)(TObject*)) {
        GestoriClick[Nome] = [this, Metodo](TObject* s) { (static_cast<F*>(this)->*Metodo)(s); };
    }
    template <class F> void Gestore(const std::string& Nome, void (F::*Metodo)(TObject*, unsigned short, TShiftState)) {
        GestoriTasti[Nome] = [this, Metodo](TObject* s, unsigned short k, TShiftState st) {
            (static_cast<F*>(this)->*Metodo)(s, k, st);
        };
    }
    // Connects every event the layout names to its handler. Raises
    // Exception when a named handler was not given.
    void Collega();

private:
    // Builds the window and its controls from the layout's description;
    // the form takes them over once all are made.
    class Costruttore;

    // An event of a control that the layout gives to a handler by name;
    // Collega installs the handler. One of the two is set.
    struct Evento {
        std::string Gestore;
        std::function<void(const TNotifyEvent&)> CollegaClick;
        std::function<void(const TKeyEvent&)> CollegaTasto;
    };

    QWidget* Finestra = nullptr;  // owns the controls' widgets
    std::vector<std::unique_ptr<TControl>> Controlli;
    std::vector<std::unique_ptr<TMenuItem>> Voci;
    std::vector<Evento> Eventi;
    std::map<std::string, TNotifyEvent> GestoriClick;
    std::map<std::string, TKeyEvent> GestoriTasti;
};

// The screen the forms are scaled to.
struct TScreen {
    int PixelsPerInch = 120;
};
extern TScreen* Screen;

using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons mbYes = 1, mbNo = 2;
constexpr int mrYes = 6, mrNo = 7;

// Her voice: a text read aloud in Italian by the desktop's speech
// synthesis (Qt's, through speech-dispatcher). The engine is made on a
// thread of its own, from the voice's making on, so nothing waits for it:
// meanwhile the voice is InPreparazione and keeps the last text asked, to
// be spoken once it is ready. Before it is ready it says one silent
// sentence: an engine that cannot reach its sound output (no audio server)
// never ends one. Without an engine, without an Italian voice, with a
// sentence that does not end, or an engine's error, the voice is Assente
// for the rest of the run, with its reason; it is then never called again.
class TVoce : public TObject {
public:
    enum class Disponibile { InPreparazione, Pronta, Assente };

    TVoce();
    // Waits for the voice's thread a short while at most: an engine stuck
    // on its server is left behind.
    ~TVoce() override;
    TVoce(const TVoce&) = delete;
    TVoce& operator=(const TVoce&) = delete;

    Disponibile Stato() const { return StatoVoce; }
    // Why the voice is Assente, in Italian; empty otherwise.
    const std::string& Motivo() const { return MotivoAssenza; }
    // Reads Testo aloud as it is written, cutting short what it was saying.
    void Parla(const std::string& Testo);
    // Stops what it is saying, and forgets a text kept meanwhile.
    void Taci();

    // Called when the voice becomes Pronta or Assente.
    TNotifyEvent OnChange;

private:
    class Filo;
    std::unique_ptr<Filo> F;
    QObject* Ricevente;  // the window thread's end of the voice's reports
    Disponibile StatoVoce = Disponibile::InPreparazione;
    std::string MotivoAssenza;
};

// A modal warning box with the application's title, Msg and the buttons
// asked for; returns the button pressed, mrNo when it is closed otherwise.
// No, when offered, is the default button: Enter, Esc and closing the box
// all answer No. Only a deliberate act answers: a click, Alt with a
// button's letter, or Tab to a button and Enter or Space. A letter alone
// answers nothing, and keys typed before the box could be seen are not
// its answer: every key is dropped until the keyboard has been still for
// half a second since the box came up or was last activated.
int MessageDlg(const std::string& Msg, TMsgDlgButtons Buttons);

// A modal box with the application's title, an information icon, Msg and OK.
void ShowMessage(const std::string& Msg);

// Runs Lavoro on a thread of its own while the windows go on drawing, under
// the busy cursor; meanwhile no user input is taken: keys, clicks and
// closings are dropped, never applied afterwards. Returns when Lavoro has
// ended, with the windows as they were; raises what Lavoro raised. Where no
// thread can be started, Lavoro runs on the calling thread. Lavoro must not
// touch the windows.
void InAttesa(const std::function<void()>& Lavoro);

class TApplication : public TObject {
public:
    // Sets up the screen and the global Application and Screen, and Qt's own
    // texts in the user's language. Without a screen to show windows on,
    // says so in one line on standard error and ends the program with status 1.
    TApplication(int& argc, char** argv);
    // Destroys the forms, the last created first.
    ~TApplication() override;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Creates a form; the first one created becomes the main form, whose
    // closing ends Run.
    template <class T> void CreateForm(T*& Riferimento) {
        auto form = std::make_unique<T>();
        Riferimento = form.get();
        AggiungiForm(std::move(form));
    }
    // Shows the main form and runs the event loop until it is closed.
    void Run();
    // Destroys the forms, the last created first, as the destructor does.
    void DestroyForms();
    TForm* MainForm() const { return Forms.empty() ? nullptr : Forms.front().get(); }

    // The program's name: the file name it was started by, without its
    // directory.
    std::string Title() const;

    // From now on a later start of the program on File (the same file,
    // whatever the name it is reached by), which finds it held, calls this
    // one (ChiamaChiTiene): the main form is shown, raised and activated
    // where the desktop allows it. File must be held by this program. Does
    // nothing when the call cannot be offered (no runtime directory).
    void RispondiPer(const std::string& File);

    // An exception that leaves an event handler comes here: to OnException
    // when set, else to the error box. The program goes on.
    void HandleException(TObject* Sender, const std::exception& E);
    // The error box: stop icon, OK, the title, the message and its reason
    // (MessaggioConMotivo) with a full stop.
    void ShowException(const std::exception& E);
    std::function<void(TObject* Sender, const std::exception& E)> OnException;

private:
    void AggiungiForm(std::unique_ptr<TForm> Form);

    std::string Titolo;
    std::unique_ptr<QApplication> App;
    TScreen Schermo;
    std::vector<std::unique_ptr<TForm>> Forms;
    QObject* Richiamo = nullptr;  // owned by App
};
extern TApplication* Application;

// Calls the program that offered to answer for File (RispondiPer), which
// then brings its main form to the front; true when it answered. Needs the
// application. False at once when nobody listens for File.
bool ChiamaChiTiene(const std::string& File);

// The text the error box shows for Message: a full stop is added unless
// it ends with one.
std::string TestoErrore(const std::string& Message);

// Reports an error that ends the program before its windows are up:
// "<title>: <message>" on standard error and, when there is a display, the
// error box (on the program's application when it exists already).
void MostraErroreAvvio(int argc, char** argv, const std::string& Message);
// The same for a start that ends without an error: "<title>: <message>" on
// standard error and, where there is a display, a box with an information
// icon.
void MostraNotaAvvio(int argc, char** argv, const std::string& Message);
