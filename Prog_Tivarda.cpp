// Tivarda: the command line is read first, then the application comes up
// (ending the program when there is no screen to show it on), then the
// memory and the windows; at the end the windows go first, then the memory
// closes its file. A memory held by another Tivarda is that one's: it is
// asked to show its window, and this start ends.
#include "platform/finestre/Forms.h"
#include "platform/sistema/FileNuovo.h"
#include "platform/sistema/StandardAperti.h"
#include "ui/Consigli.h"
#include "ui/Perche.h"
#include "ui/Tivarda.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace {

constexpr const char* Aiuto =
    "Utilizzo: tivarda [--parla | --help | --version]\n"
    "\n"
    "Apre la finestra di conversazione con Tivarda: scrivete una domanda e\n"
    "rilasciate Invio; quando la risposta non va, insegnatele quella giusta.\n"
    "\n"
    "La memoria di Tivarda è il file memoria.kvn nella cartella in cui si\n"
    "parte; se manca, viene creato alla partenza della finestra. Se Tivarda\n"
    "è già aperta su quella memoria, ne porta davanti la finestra ed esce.\n"
    "\n"
    "  --parla     parte con la voce accesa: Tivarda legge ad alta voce le\n"
    "              sue risposte (come la voce «Tivarda parla» del menu del\n"
    "              ritratto; servono speech-dispatcher e una voce italiana)\n"
    "  --help      mostra questo aiuto ed esce\n"
    "  --version   mostra la versione ed esce\n"
    "\n"
    "La memoria si tratta anche dalla riga di comando con kvn (man kvn).\n"
    "Il manuale: man tivarda.\n";

// Prints a text on the standard output: 0, or 1 with one line saying why
// it could not be written (a full disk, a closed pipe).
int Stampa(const char* testo) {
    if (std::fputs(testo, stdout) >= 0 && std::fflush(stdout) == 0) return 0;
    const int motivo = errno;
    std::fprintf(stderr, "tivarda: l'uscita non si può scrivere: %s\n", std::strerror(motivo));
    return 1;
}

// The arguments' answer: the exit status, or -1 to go on to the window,
// with Parla set for --parla. Nothing here touches the memory.
int RigaDiComando(int argc, char* argv[], bool& Parla) {
    if (argc < 2) return -1;
    const std::string_view argomento = argv[1];
    if (argc == 2 && argomento == "--help") return Stampa(Aiuto);
    if (argc == 2 && argomento == "--version") return Stampa("tivarda " TIVARDA_VERSIONE "\n");
    if (argc == 2 && argomento == "--parla") {
        Parla = true;
        return -1;
    }
    const bool primoNoto = argomento == "--help" || argomento == "--version" || argomento == "--parla";
    std::fprintf(stderr, "tivarda: argomento non previsto '%s' (tivarda --help per l'aiuto)\n",
                 argc == 2 || !primoNoto ? argv[1] : argv[2]);
    return 2;
}

// Whether the memory could not be opened because a Tivarda holds it: that
// one answered the call, and brings its window to the front.
bool TenutaDaTivarda(const std::exception& errore) {
    const auto* eccezione = dynamic_cast<const Exception*>(&errore);
    return eccezione && eccezione->Error == EWOULDBLOCK && ChiamaChiTiene(NomeFileMemoria);
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before any file is opened: the memory must never become the standard
    // error, where Qt's warnings go, of a window started with it closed.
    if (!Sistema::ApriStandardChiusi()) return 1;
    // Past a file-size limit a write must fail as on a full disk, so that
    // the lesson is undone, rather than kill the program halfway.
    std::signal(SIGXFSZ, SIG_IGN);
    // A memory being rewritten (a lesson put in place of an answer) goes
    // with its half-written new file when a signal ends the program.
    FileNuovo::ButtaAlSegnale();
    bool parla = false;
    if (const int esito = RigaDiComando(argc, argv, parla); esito >= 0) return esito;

    TApplication applicazione(argc, argv);
    try {
        const ModuloTivarda tivarda;
        Application->CreateForm(Form1);  // the first made is the main window
        if (parla) Form1->Parla();
        Application->RispondiPer(NomeFileMemoria);  // a later start on this memory shows this window
        Application->CreateForm(FormConsigli);
        Application->CreateForm(FormPerche);
        Application->Run();
        Application->DestroyForms();  // before the memory closes
    } catch (const std::exception& errore) {
        if (TenutaDaTivarda(errore)) {
            MostraNotaAvvio(argc, argv,
                            "Tivarda è già aperta su questa memoria (" +
                                std::filesystem::absolute(NomeFileMemoria).string() +
                                "): la sua finestra viene portata davanti");
            return 0;
        }
        MostraErroreAvvio(argc, argv, MessaggioConMotivo(errore));
        return 1;
    }
    return 0;
}
