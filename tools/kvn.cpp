// kvn: Tivarda's memory from the command line.
//
// Texts on the command line, standard input and standard output are UTF-8,
// turned into the memory's code page 1252 and back; --grezzo passes the
// bytes through unchanged both ways.

#include "core/Class_analizza.h"
#include "platform/AnsiText.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr int EsitoErrore = 1;  // the memory could not be read or written
constexpr int EsitoUso = 2;     // the command line is wrong

void Scrivi(std::FILE* flusso, const std::string& testo) {
    std::fwrite(testo.data(), 1, testo.size(), flusso);
}

// What every command gets: its own arguments and the encoding they use.
struct Riga {
    QStringList Argomenti;  // "kvn COMANDO" first, then the command's own
    bool Grezzo;            // decoded as Latin-1, so toLatin1() gives the bytes back

    std::string Byte(const QString& testo) const {
        return Grezzo ? testo.toLatin1().toStdString() : UnicodeToAnsi(testo);
    }
    std::string NomeFile(const QString& nome) const {
        return Grezzo ? nome.toLatin1().toStdString() : nome.toLocal8Bit().toStdString();
    }
    std::string Testo(std::string_view ansi) const {
        return Grezzo ? std::string(ansi) : AnsiToUnicode(ansi).toUtf8().toStdString();
    }
    std::string DaIngresso(const std::string& riga) const {
        return Grezzo ? riga : UnicodeToAnsi(QString::fromUtf8(riga.data(), qsizetype(riga.size())));
    }
};

// A parser that knows the options every command shares.
struct Analisi {
    QCommandLineParser Parser;
    QCommandLineOption Aiuto{{"h", "help"}, "Mostra questo aiuto."};
    QCommandLineOption Memoria{{"m", "memoria"}, "Il file di memoria; senza questa opzione, memoria.kvn nella cartella attuale.", "FILE", NomeFileMemoria};
    QCommandLineOption Grezzo{"grezzo", "Testi come byte del file, senza conversione da e verso UTF-8."};

    explicit Analisi(const QString& descrizione) {
        Parser.setApplicationDescription(descrizione);
        Parser.addOption(Aiuto);
        Parser.addOption(Memoria);
        Parser.addOption(Grezzo);
    }

    // Parses the command's arguments. Returns an exit status when the
    // command is done already (help shown, or misuse reported).
    std::optional<int> Leggi(const Riga& riga) {
        if (!Parser.parse(riga.Argomenti)) {
            Scrivi(stderr, "kvn: " + Parser.errorText().toStdString() + "\n");
            Scrivi(stderr, "Prova: " + riga.Argomenti.front().toStdString() + " --help\n");
            return EsitoUso;
        }
        if (Parser.isSet(Aiuto)) {
            // Qt names the executable's path; the help names the command.
            QString aiuto = Parser.helpText();
            aiuto.replace(QCoreApplication::arguments().constFirst(), riga.Argomenti.front());
            Scrivi(stdout, aiuto.toStdString());
            return 0;
        }
        return std::nullopt;
    }
};

int Chiedi(const Riga& riga) {
    Analisi analisi(
        "Risponde a ogni DOMANDA come Tivarda o, se non ne vengono date, a ogni\n"
        "riga dello standard input. Per ciascuna scrive una riga: il tipo di\n"
        "risposta (1 esatta, 2 simile, 3 non capito), una tabulazione e la risposta.\n"
        "La memoria viene solo letta: non viene mai creata né cambiata.");
    analisi.Parser.addPositionalArgument("DOMANDA", "Una domanda per Tivarda.", "[DOMANDA...]");
    if (const auto esito = analisi.Leggi(riga)) return *esito;

    C_analizza analizzatore(riga.NomeFile(analisi.Parser.value(analisi.Memoria)),
                            C_analizza::Accesso::SolaLettura);
    const auto rispondi = [&](const std::string& domanda) {
        TipoRisposta tipo;
        std::string risposta;
        analizzatore.Rispondi(domanda, tipo, risposta);
        Scrivi(stdout, std::to_string(tipo) + "\t" + riga.Testo(risposta) + "\n");
        std::fflush(stdout);
    };

    const QStringList domande = analisi.Parser.positionalArguments();
    if (!domande.isEmpty()) {
        for (const QString& domanda : domande) rispondi(riga.Byte(domanda));
        return 0;
    }
    std::string linea;
    while (std::getline(std::cin, linea)) {
        // The line's end, "\n" or "\r\n", is not part of the question.
        if (!std::cin.eof() && !linea.empty() && linea.back() == '\r') linea.pop_back();
        rispondi(riga.DaIngresso(linea));
    }
    return 0;
}

int Insegna(const Riga& riga) {
    Analisi analisi(
        "Insegna a Tivarda che alla DOMANDA si risponde con la RISPOSTA, come\n"
        "quando le si corregge una risposta nella finestra: la coppia viene aggiunta\n"
        "in fondo alla memoria, con ciascun testo tagliato a 60 caratteri. Se la\n"
        "memoria manca, viene creata con la coppia iniziale. Scrive la nuova\n"
        "dimensione della memoria in byte.");
    analisi.Parser.addPositionalArgument("DOMANDA", "La domanda.");
    analisi.Parser.addPositionalArgument("RISPOSTA", "La risposta che Tivarda deve dare.");
    if (const auto esito = analisi.Leggi(riga)) return *esito;

    const QStringList testi = analisi.Parser.positionalArguments();
    if (testi.size() != 2) {
        Scrivi(stderr, "kvn: insegna vuole esattamente una DOMANDA e una RISPOSTA.\n");
        return EsitoUso;
    }
    C_analizza analizzatore(riga.NomeFile(analisi.Parser.value(analisi.Memoria)));
    analizzatore.Impara(riga.Byte(testi[0]), riga.Byte(testi[1]));
    Scrivi(stdout, std::to_string(analizzatore.DimensioneMemoria()) + "\n");
    return 0;
}

struct Comando {
    const char* Nome;
    const char* Descrizione;
    int (*Esegui)(const Riga&);
};

const std::vector<Comando> Comandi = {
    {"chiedi", "risponde alle domande come Tivarda, senza toccare la memoria", Chiedi},
    {"insegna", "insegna a Tivarda una coppia domanda e risposta", Insegna},
};

std::string AiutoGenerale() {
    std::string testo =
        "Utilizzo: kvn COMANDO [opzioni] [argomenti]\n"
        "\n"
        "kvn lavora sulla memoria di Tivarda, il file memoria.kvn.\n"
        "\n"
        "Comandi:\n";
    for (const Comando& comando : Comandi)
        testo += "  " + std::string(comando.Nome) + std::string(10 - std::strlen(comando.Nome), ' ') +
                 comando.Descrizione + "\n";
    testo +=
        "\n"
        "kvn COMANDO --help mostra l'aiuto di un comando.\n";
    return testo;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication applicazione(argc, argv);
    QTranslator traduzione;  // Qt's own parser messages, in Italian where installed
    if (traduzione.load(QLocale(QLocale::Italian), "qtbase", "_",
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&traduzione);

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
    const auto comando = std::find_if(Comandi.begin(), Comandi.end(),
                                      [&](const Comando& c) { return nome == c.Nome; });
    if (comando == Comandi.end()) {
        Scrivi(stderr, "kvn: comando sconosciuto '" + std::string(nome) + "'.\n" + AiutoGenerale());
        return EsitoUso;
    }

    riga.Argomenti << QString("kvn ") + comando->Nome;
    for (std::size_t i = 2; i < parole.size(); ++i)
        riga.Argomenti << (riga.Grezzo ? QString::fromLatin1(parole[i]) : QString::fromLocal8Bit(parole[i]));

    try {
        return comando->Esegui(riga);
    } catch (const Exception& errore) {
        Scrivi(stderr, "kvn: " + errore.Message + "\n");
        return EsitoErrore;
    }
}
