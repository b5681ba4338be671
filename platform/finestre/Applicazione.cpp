// The application (TApplication, with Qt's own texts in the user's
// language and a screen that cannot be had told in one line), the message
// boxes, and the errors that end the program before its windows are up.
#include "platform/finestre/Forms.h"

#include "platform/finestre/AnsiText.h"
#include "platform/finestre/FormsInterni.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QTranslator>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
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

int MessageDlg(const std::string& Msg, TMsgDlgButtons Buttons) {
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

void MostraErroreAvvio(int argc, char** argv, const std::string& Message) {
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
    QMessageBox scatola(QMessageBox::Critical, titolo,
                        QString::fromLocal8Bit(TestoErrore(Message)), QMessageBox::Ok);
    scatola.exec();
}
