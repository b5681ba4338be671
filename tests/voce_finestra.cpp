// The conversation window as tivarda makes it, on the display given, driven
// by its arguments, one step each, for what the screen does not show: her
// voice's state and its entry in the menu.
//   voce_finestra [--parla] STEP...
//     aspetta       waits (up to 60 s) until the voice is ready or gone,
//                   then prints "VOCE <pronta|assente>" and the entry:
//                   "VOCE abilitata=0|1 accesa=0|1 suggerimento=TEXT"
//     persa         waits (up to 90 s) until the voice is gone, then prints
//                   as aspetta does
//     attendi FILE  lets the window work until FILE is there (up to 60 s)
//     accendi       clicks the entry (its action, as the menu does)
//     chiedi TEXT   asks as the user asks, and prints "RISPOSTA <answer>"
//     pausa MS      lets the window work for MS milliseconds
//     ora           prints "ORA <milliseconds since the epoch>", to tell when
//                   what follows began
//     chiudi        closes the window as its close button does, then
//                   prints "CHIUSA <milliseconds it took>"
// Works on memoria.kvn in the working directory; texts are UTF-8.
#include "core/TestoMemoria.h"
#include "platform/finestre/Forms.h"
#include "ui/Consigli.h"
#include "ui/Perche.h"
#include "ui/Tivarda.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <unistd.h>

namespace {

void Lavora(int millisecondi) {
    QElapsedTimer orologio;
    orologio.start();
    while (orologio.elapsed() < millisecondi) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool Esiste(const char* file) { return access(file, F_OK) == 0; }

void Voce() {
    const TMenuItem* voce = Form1->MIParla;
    std::printf("VOCE abilitata=%d accesa=%d suggerimento=%s\n", voce->Enabled(), voce->Checked(),
                Utf8DiAnsi(voce->Hint()).c_str());
}

}  // namespace

int main(int argc, char* argv[]) {
    int primo = 1;
    const bool parla = argc > 1 && std::strcmp(argv[1], "--parla") == 0;
    if (parla) ++primo;
    TApplication applicazione(argc, argv);
    try {
        const ModuloTivarda tivarda;
        Application->CreateForm(Form1);
        if (parla) Form1->Parla();
        Application->CreateForm(FormConsigli);
        Application->CreateForm(FormPerche);
        Form1->Show();
        for (int i = primo; i < argc; ++i) {
            const std::string passo = argv[i];
            if (passo == "aspetta" || passo == "persa") {
                QElapsedTimer orologio;
                orologio.start();
                const auto attesa = passo == "aspetta" ? TVoce::Disponibile::InPreparazione : TVoce::Disponibile::Pronta;
                while (Form1->StatoVoce() == attesa && orologio.elapsed() < 90000) Lavora(20);
                std::printf("VOCE %s\n", Form1->StatoVoce() == TVoce::Disponibile::Pronta    ? "pronta"
                                         : Form1->StatoVoce() == TVoce::Disponibile::Assente ? "assente"
                                                                                              : "in preparazione");
                Voce();
            } else if (passo == "accendi") {
                Form1->MIParla->Action()->trigger();
                Voce();
            } else if (passo == "chiedi" && i + 1 < argc) {
                Form1->EditDomanda->SetText(AnsiDiUtf8(argv[++i]));
                Form1->EditDomandaKeyUp(Form1->EditDomanda, VK_RETURN, {});
                std::printf("RISPOSTA %s\n", Utf8DiAnsi(Form1->EditRisposta->Text()).c_str());
            } else if (passo == "attendi" && i + 1 < argc) {
                const char* file = argv[++i];
                QElapsedTimer orologio;
                orologio.start();
                while (!Esiste(file) && orologio.elapsed() < 60000) Lavora(20);
            } else if (passo == "ora") {
                std::printf("ORA %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
            } else if (passo == "pausa" && i + 1 < argc) {
                Lavora(std::atoi(argv[++i]));
            } else if (passo == "chiudi") {
                QElapsedTimer orologio;
                orologio.start();
                Form1->Close();
                Application->DestroyForms();
                std::printf("CHIUSA %lld\n", static_cast<long long>(orologio.elapsed()));
            } else {
                std::fprintf(stderr, "voce_finestra: passo sconosciuto '%s'\n", passo.c_str());
                return 2;
            }
            std::fflush(stdout);
        }
    } catch (const std::exception& errore) {
        std::fprintf(stderr, "voce_finestra: %s\n", errore.what());
        return 1;
    }
    return 0;
}
