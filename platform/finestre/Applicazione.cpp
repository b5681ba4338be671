// The application (TApplication, with Qt's own texts in the user's
// language and a screen that cannot be had told in one line), the message
// boxes, the wait for long work with the windows drawn and their input
// dropped, and the errors that end the program before its windows are up.
#include "platform/finestre/Forms.h"

#include "platform/finestre/AnsiText.h"
#include "platform/finestre/FormsInterni.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QTranslator>
#include <QWindow>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

namespace {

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

// The program's name: the file it was started by, as argv[0] names it,
// without its directory; empty when there is no argv[0].
QString NomeProgramma(int argc, char** argv) {
    if (argc < 1 || !argv[0]) return QString();
    return QFileInfo(QString::fromLocal8Bit(argv[0])).completeBaseName();
}

// In a Wayland session that also runs an X server for older programs
// (XWayland: DISPLAY is set beside WAYLAND_DISPLAY), the windows open there.
// As X windows they get the desktop's own frame, which honours what the
// layout allows (close only, no resizing), their laid-out place, and the
// focus; as Wayland clients under GNOME they would get a frame Qt draws
// with buttons that do nothing, wherever the compositor puts them. Without
// XWayland they open as Wayland clients. A QT_QPA_PLATFORM of the user's own
// is left alone. The choice is Qt's to read once: programs started later
// (the mail program) see the environment as it was.
class SceltaPiattaforma {
public:
    SceltaPiattaforma() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY") &&
            !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            qputenv("QT_QPA_PLATFORM", "xcb;wayland");  // Wayland if the X server cannot be reached
            Impostata = true;
        }
    }
    ~SceltaPiattaforma() {
        if (Impostata) qunsetenv("QT_QPA_PLATFORM");
    }
    SceltaPiattaforma(const SceltaPiattaforma&) = delete;
    SceltaPiattaforma& operator=(const SceltaPiattaforma&) = delete;

private:
    bool Impostata = false;
};

}  // namespace

namespace {

// How long the keyboard must be still, since a confirmation came up or was
// last activated, before a key there counts: keys typed on from before
// the box was there keep coming in that time, and are not its answer.
constexpr std::chrono::milliseconds QuieteDellaTastiera{500};

// A Yes/No box answered only on purpose. Qt's box takes a letter alone as
// a button's mnemonic ("s" for "&Sì"): here a letter needs Alt. Every key
// that comes while the keyboard has not yet been still since the box came
// up is dropped, and makes the wait start again.
class ScatolaSiNo : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

    int Chiedi() {
        qApp->installEventFilter(this);
        const int esito = exec();
        qApp->removeEventFilter(this);
        return esito;
    }

protected:
    void keyPressEvent(QKeyEvent* evento) override {
        const bool lettera = !evento->text().isEmpty() && evento->text().at(0).isLetterOrNumber();
        if (lettera && !(evento->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)))
            return evento->accept();  // taken, and nothing done
        QMessageBox::keyPressEvent(evento);
    }
    void showEvent(QShowEvent* evento) override {
        QMessageBox::showEvent(evento);
        Quiete.start();
    }
    bool event(QEvent* evento) override {
        if (evento->type() == QEvent::WindowActivate) Quiete.start();
        return QMessageBox::event(evento);
    }
    bool eventFilter(QObject* oggetto, QEvent* evento) override {
        const QEvent::Type tipo = evento->type();
        if (tipo != QEvent::KeyPress && tipo != QEvent::KeyRelease && tipo != QEvent::ShortcutOverride)
            return false;
        // A menu that opened the box goes on getting keys once hidden, and
        // Enter there would open its entry again.
        if (!Mia(oggetto)) return Nascosta(oggetto);
        if (Quiete.isValid() && Quiete.elapsed() >= QuieteDellaTastiera.count()) return false;
        Quiete.start();
        // An override taken keeps the key from reaching a button's shortcut.
        evento->accept();
        return true;
    }

private:
    // Whether the object is, or is in, a window not shown.
    static bool Nascosta(QObject* oggetto) {
        if (auto* widget = qobject_cast<QWidget*>(oggetto)) return !widget->window()->isVisible();
        if (auto* finestra = qobject_cast<QWindow*>(oggetto)) return !finestra->isVisible();
        return false;
    }
    // Whether a key event for this object reaches the box.
    bool Mia(QObject* oggetto) const {
        if (auto* widget = qobject_cast<QWidget*>(oggetto)) return widget->window() == this;
        return oggetto == static_cast<QObject*>(windowHandle());
    }

    QElapsedTimer Quiete;  // since the box came up, was activated, or last dropped a key
};

}  // namespace

int MessageDlg(const std::string& Msg, TMsgDlgButtons Buttons) {
    QMessageBox::StandardButtons bottoni;
    if (Buttons & mbYes) bottoni |= QMessageBox::Yes;
    if (Buttons & mbNo) bottoni |= QMessageBox::No;
    ScatolaSiNo scatola(QMessageBox::Warning, AnsiToUnicode(Application->Title()), AnsiToUnicode(Msg), bottoni);
    // Enter alone must not do what cannot be undone: No is the default, and
    // Esc or closing the box answer No as well.
    if (Buttons & mbNo) scatola.setDefaultButton(QMessageBox::No);
    scatola.setEscapeButton(QMessageBox::No);
    // A button reached with Tab shows it plainly.
    for (QAbstractButton* bottone : scatola.buttons()) SegnaFuoco(bottone);
    return scatola.Chiedi() == QMessageBox::Yes ? mrYes : mrNo;
}

void ShowMessage(const std::string& Msg) {
    QMessageBox scatola(QMessageBox::Information, AnsiToUnicode(Application->Title()), AnsiToUnicode(Msg),
                        QMessageBox::Ok);
    scatola.exec();
}

namespace {

// Drops the user's input to every window while it is installed: keys,
// clicks, the wheel, touches, menus asked for and closings asked by the
// window manager. Moves of the mouse and everything else go on.
class SenzaInput : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* evento) override {
        switch (evento->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::Close:
            evento->ignore();  // a closing ignored keeps the window
            return true;
        default:
            return false;
        }
    }
};

}  // namespace

void InAttesa(const std::function<void()>& Lavoro) {
    SenzaInput filtro;
    qApp->installEventFilter(&filtro);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::exception_ptr errore;
    QEventLoop ciclo;
    std::optional<std::thread> filo;
    try {
        filo.emplace([&] {
            try {
                Lavoro();
            } catch (...) {
                errore = std::current_exception();
            }
            QMetaObject::invokeMethod(&ciclo, &QEventLoop::quit, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the work as it would run anyway.
        try {
            Lavoro();
        } catch (...) {
            errore = std::current_exception();
        }
    }
    if (filo) {
        ciclo.exec();
        filo->join();
    }
    // What came in up to the end is dropped too, not left for after.
    QCoreApplication::processEvents();
    QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(&filtro);
    if (errore) std::rethrow_exception(errore);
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
std::string NomeAllAvvio;

void MessaggioAllAvvio(QtMsgType tipo, const QMessageLogContext&, const QString& testo) {
    if (tipo == QtFatalMsg) {
        std::fprintf(stderr, "%s: nessuno schermo su cui aprire la finestra (la variabile DISPLAY manca o non porta a "
                             "uno schermo)\n", NomeAllAvvio.c_str());
        std::_Exit(1);
    }
    MessaggiInAttesa.emplace_back(tipo, testo);
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : Titolo(UnicodeToAnsi(NomeProgramma(argc, argv))) {
    // The layouts name the classic face; a free one stands in where it is missing.
    QFont::insertSubstitutions("MS Sans Serif", {"DejaVu Sans", "Liberation Sans"});
    NomeAllAvvio = NomeProgramma(argc, argv).toStdString();
    GestorePrecedente = qInstallMessageHandler(MessaggioAllAvvio);
    {
        const SceltaPiattaforma scelta;
        App = std::make_unique<QApplication>(argc, argv);
    }
    qInstallMessageHandler(GestorePrecedente);
    for (const auto& [tipo, testo] : MessaggiInAttesa) {
        if (GestorePrecedente) GestorePrecedente(tipo, QMessageLogContext(), testo);
        else std::fprintf(stderr, "%s\n", qPrintable(testo));
    }
    MessaggiInAttesa.clear();
    TraduciQt(*App);
    InstallaAccessibilita();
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

std::string TApplication::Title() const { return Titolo; }

void TApplication::HandleException(TObject* Sender, const std::exception& E) {
    if (OnException) OnException(Sender, E);
    else ShowException(E);
}

void TApplication::ShowException(const std::exception& E) {
    const QString testo = QString::fromLocal8Bit(TestoErrore(MessaggioConMotivo(E)));
    QMessageBox scatola(QMessageBox::Critical, AnsiToUnicode(Title()), testo, QMessageBox::Ok);
    scatola.exec();
}

namespace {

void MostraAvvio(int argc, char** argv, const std::string& Message, QMessageBox::Icon Icona) {
    const QString titolo = NomeProgramma(argc, argv);
    std::fprintf(stderr, "%s: %s\n", titolo.toStdString().c_str(), Message.c_str());
    // A box only where somebody can see it and close it.
    const QString piattaforma = qEnvironmentVariable("QT_QPA_PLATFORM");
    const bool schermo = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!schermo || piattaforma.startsWith("offscreen") || piattaforma.startsWith("minimal")) return;
    std::optional<QApplication> app;  // the program's own, when it is up already
    if (!QApplication::instance()) {
        const SceltaPiattaforma scelta;
        app.emplace(argc, argv);
        TraduciQt(*app);
    }
    QMessageBox scatola(Icona, titolo, QString::fromLocal8Bit(TestoErrore(Message)), QMessageBox::Ok);
    scatola.exec();
}

}  // namespace

void MostraErroreAvvio(int argc, char** argv, const std::string& Message) {
    MostraAvvio(argc, argv, Message, QMessageBox::Critical);
}

void MostraNotaAvvio(int argc, char** argv, const std::string& Message) {
    MostraAvvio(argc, argv, Message, QMessageBox::Information);
}
