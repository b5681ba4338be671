// kvn: Tivarda's memory from the command line.
//
// Texts on the command line, standard input and standard output are UTF-8,
// turned into the memory's code page 1252 and back; --grezzo passes the
// bytes through unchanged both ways.

#include "platform/sistema/StandardAperti.h"
#include "tools/Comandi.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace {

struct Comando {
    const char* Nome;
    const char* Descrizione;
    int (*Esegui)(const Riga&);
};

const std::vector<Comando> Comandi = {
    {"chiedi", "risponde alle domande come Tivarda, senza toccare la memoria", Chiedi},
    {"insegna", "insegna a Tivarda una coppia domanda e risposta", Insegna},
    {"spiega", "mostra come Tivarda risponde a una domanda, e perché", Spiega},
    {"controlla", "cerca i danni nelle memorie: code spaiate, lunghezze, byte strani", Controlla},
    {"unisci", "unisce più memorie in una nuova, senza portarsi dietro i danni", Unisci},
    {"statistiche", "conta record, domande diverse, doppioni e parole più comuni", Statistiche},
    {"elenca", "elenca i record: numero, domanda e risposta (tsv, csv, json o jsonl)", Elenca},
    {"esporta", "come elenca, ma in un file", Esporta},
    {"importa", "costruisce una memoria da un file tsv, csv, json o jsonl", Importa},
    {"dimentica", "toglie dalla memoria i record indicati, dopo una conferma", Dimentica},
    {"cancella", "riporta la memoria al suo primo record, dopo una conferma", Cancella},
};

std::string AiutoGenerale() {
    std::string testo =
        "Utilizzo: kvn COMANDO [opzioni] [argomenti]\n"
        "\n"
        "kvn lavora sulla memoria di Tivarda, il file memoria.kvn.\n"
        "\n"
        "Comandi:\n";
    for (const Comando& comando : Comandi)
        testo += "  " + std::string(comando.Nome) + std::string(13 - std::strlen(comando.Nome), ' ') +
                 comando.Descrizione + "\n";
    testo +=
        "\n"
        "Le opzioni vanno dopo il comando (kvn elenca -m FILE). Dove si legge\n"
        "una memoria o un file, - è lo standard input; dove si scrive, lo\n"
        "standard output.\n"
        "kvn COMANDO --help mostra l'aiuto di un comando.\n";
    return testo;
}

// Runs the command that the command line names; returns its exit status.
int Avvia(int argc, char* argv[]) {
    const std::span<char*> parole(argv, static_cast<std::size_t>(argc));
    Riga riga{{}, false};
    for (std::size_t i = 2; i < parole.size() && std::string_view(parole[i]) != "--"; ++i)
        riga.Grezzo = riga.Grezzo || std::string_view(parole[i]) == "--grezzo";

    if (argc < 2) {
        Scrivi(stderr, AiutoGenerale());
        return EsitoUso;
    }
    const std::string_view nome = parole[1];
    if (nome == "-h" || nome == "--help" || nome == "aiuto") {
        Scrivi(stdout, AiutoGenerale());
        return 0;
    }
    if (nome == "--version" || nome == "-V") {
        if (argc > 2) {
            Scrivi(stderr, "kvn: " + std::string(nome) + " non vuole altro: '" + parole[2] + "' è di troppo.\n");
            return EsitoUso;
        }
        Scrivi(stdout, "kvn " TIVARDA_VERSIONE "\n");
        return 0;
    }
    const auto cerca = [&](std::string_view parola) {
        return std::find_if(Comandi.begin(), Comandi.end(), [&](const Comando& c) { return parola == c.Nome; });
    };
    const auto comando = cerca(nome);
    if (comando == Comandi.end() && nome.starts_with('-')) {
        // Options belong to a command: name the one that came after them.
        const auto dopo = std::find_if(parole.begin() + 2, parole.end(), [&](const char* p) { return cerca(p) != Comandi.end(); });
        Scrivi(stderr, "kvn: le opzioni vanno dopo il comando: kvn " +
                           (dopo == parole.end() ? "COMANDO " + std::string(nome) + " ... Prova: kvn --help"
                                                 : std::string(*dopo) + " " + std::string(nome) + " ...") +
                           "\n");
        return EsitoUso;
    }
    if (comando == Comandi.end()) {
        Scrivi(stderr, "kvn: comando sconosciuto '" + std::string(nome) + "'. Prova: kvn --help\n");
        return EsitoUso;
    }

    riga.Argomenti << QString("kvn ") + comando->Nome;
    for (std::size_t i = 2; i < parole.size(); ++i)
        riga.Argomenti << (riga.Grezzo ? QString::fromLatin1(parole[i]) : ArgomentoDaByte(parole[i]));
    return comando->Esegui(riga);
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before any file is opened: a memory must never become the standard
    // output of a kvn started with it closed.
    if (!Sistema::ApriStandardChiusi()) return EsitoErrore;
    // Past a file-size limit a write must fail as on a full disk, so that
    // the file is put back, rather than kill kvn halfway.
    std::signal(SIGXFSZ, SIG_IGN);
    // Ctrl-C leaves no half-written file behind; one that comes once the
    // change is being made lets the command finish and say it is done.
    FileNuovo::ButtaAlSegnale(FileNuovo::DopoUnCambiamento::Finisce);
    QCoreApplication applicazione(argc, argv);
    QTranslator traduzione;  // Qt's own parser messages, in Italian where installed
    if (traduzione.load(QLocale(QLocale::Italian), "qtbase", "_",
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&traduzione);
    // The system's reasons in the user's language, where the system has it
    // (QCoreApplication has set the locale from the environment).
    Exception::LinguaDeiMotivi(::newlocale(LC_ALL_MASK, "", locale_t{}));

    try {
        const int esito = Avvia(argc, argv);
        // What was said must have reached its reader: a full disk or a
        // closed output is a failure, whatever the command did.
        ChiudiUscita();
        return esito;
    } catch (const ErroreUscita& errore) {
        // A reader that closed the pipe wanted no more: nothing to say.
        if (!errore.PipaChiusa()) Scrivi(stderr, "kvn: " + MessaggioConMotivo(errore) + "\n");
        return EsitoErrore;
    } catch (const ErroreUso& errore) {
        Scrivi(stderr, "kvn: " + errore.Message + "\n");
        return EsitoUso;
    } catch (const Exception& errore) {
        Scrivi(stderr, "kvn: " + MessaggioConMotivo(errore) + "\n");
        return EsitoErrore;
    } catch (const std::system_error& errore) {
        // A thread the system refused where the work has no way without it:
        // a failure like any other, its files put back on the way out.
        const Exception rifiuto("il sistema non concede le risorse che servono", errore.code().value());
        Scrivi(stderr, "kvn: " + MessaggioConMotivo(rifiuto) + "\n");
        return EsitoErrore;
    }
}
