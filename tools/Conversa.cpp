// Talking with Tivarda: asking, teaching, and why she answers as she does.
#include "tools/Comandi.h"

#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Answers each question from the arguments or, when none are given, each line of the standard
// input. Each answer gets one output line: the answer type, a tab, and the answer escaped by
// CampoTsv, so that a multi-line answer still takes a single line.
int Chiedi(const Riga& riga) {
    Analisi analisi(
        "Risponde a ogni DOMANDA come Tivarda o, se non ne vengono date, a ogni\n"
        "riga dello standard input. Per ciascuna scrive una riga: il tipo di\n"
        "risposta (1 esatta, 2 simile, 3 non capito), una tabulazione e la risposta.\n"
        "Nella risposta una tabulazione, un a capo o una barra rovescia diventano\n"
        "\\t, \\n (\\r) e \\\\, come in kvn elenca: una riga per domanda.\n"
        "La memoria viene solo letta: non viene mai creata né cambiata; con\n"
        "--memoria - viene dallo standard input, e le domande dagli argomenti;\n"
        "una FIFO o una pipe data per nome viene letta tutta come lo standard input.",
        Analisi::ConMemoria | Analisi::ConGrezzo | Analisi::SoloLettura);
    analisi.Parser.addPositionalArgument("DOMANDA", "Una domanda per Tivarda.", "[DOMANDA...]");
    // When reading the command line already settles the outcome, that exit code is returned before
    // any memory is opened.
    if (const auto esito = analisi.Leggi(riga)) return *esito;
    const QStringList domande = analisi.Parser.positionalArguments();
    // With --memoria - the standard input carries the memory, so it cannot also carry questions.
    // "chiedi -m -" with no DOMANDA is therefore refused here, instead of the memory's bytes being
    // read as questions.
    if (domande.isEmpty() && analisi.Parser.value(analisi.Memoria) == "-")
        throw ErroreUso("chiedi -m - legge la memoria dallo standard input: le domande vanno date come argomenti.");

    // The memory is opened read only, so answering never creates or changes it.
    C_analizza analizzatore(analisi.FileMemoria(riga), C_analizza::Accesso::SolaLettura);
    // The last question makes nothing ready for a next one.
    const auto rispondi = [&](const std::string& domanda, bool ultima) {
        TipoRisposta tipo;
        std::string risposta;
        // Only the question marked as last is answered with Seguito::Ultima; every earlier one
        // announces that more will follow.
        analizzatore.Rispondi(domanda, tipo, risposta,
                              ultima ? C_analizza::Seguito::Ultima : C_analizza::Seguito::AltreDomande);
        // riga.Testo turns the answer's stored bytes into output text, and CampoTsv then escapes
        // tabs, newlines and backslashes.
        Scrivi(stdout, std::to_string(tipo) + "\t" + CampoTsv(riga.Testo(risposta)) + "\n");
        // The output is flushed after every answer, so a program that feeds questions through a
        // pipe gets each answer before it sends the next question.
        SvuotaUscita();
    };

    if (!domande.isEmpty()) {
        // Only the final argument is marked as last: with three questions, i is 2 on the third
        // one, and 2 + 1 == 3.
        for (qsizetype i = 0; i < domande.size(); ++i) rispondi(riga.Byte(domande[i]), i + 1 == domande.size());
        return 0;
    }
    // Input from a file can be looked at for its end without waiting; a
    // pipe or a terminal is not waited on to know whether a line was the last.
    struct stat ingresso {};
    // Only a regular file counts here, because peeking at a pipe or a terminal could block until
    // more input arrives.
    const bool daFile = ::fstat(STDIN_FILENO, &ingresso) == 0 && S_ISREG(ingresso.st_mode);
    std::string linea;
    while (std::getline(std::cin, linea)) {
        // The line's end, "\n" or "\r\n", is not part of the question.
        if (!std::cin.eof() && !linea.empty() && linea.back() == '\r') linea.pop_back();
        // A line is last when getline reached the end without a "\n", or, for a regular file, when
        // nothing follows it. On a pipe, a last line that ends in "\n" is answered as if more
        // could follow.
        const bool ultima = std::cin.eof() || (daFile && std::cin.peek() == std::char_traits<char>::eof());
        // The question comes from riga.DaIngresso's conversion of the raw line, where arguments go
        // through riga.Byte instead.
        rispondi(riga.DaIngresso(linea), ultima);
    }
    return 0;
}

// Adds one question/answer pair to the memory, or with --sostituisci replaces that question's
// records, and then prints the memory's new size in bytes.
int Insegna(const Riga& riga) {
    Analisi analisi(
        "Insegna a Tivarda che alla DOMANDA si risponde con la RISPOSTA, come\n"
        "quando le si corregge una risposta nella finestra: la coppia viene aggiunta\n"
        "in fondo alla memoria, con ciascun testo tagliato a 60 caratteri (un testo\n"
        "tagliato, o un carattere che la code page 1252 non ha, viene detto). Se la\n"
        "memoria manca, viene creata con la coppia iniziale. Scrive la nuova\n"
        "dimensione della memoria in byte.\n"
        "Una domanda che ha già una risposta esatta non viene insegnata di nuovo:\n"
        "vince sempre il primo record, e la nuova risposta non verrebbe mai data;\n"
        "con --sostituisci la nuova prende il posto di tutte le sue risposte.\n"
        "Un file che non è una memoria di Tivarda non viene toccato.\n"
        "Un Ctrl-C che arriva mentre la lezione viene scritta aspetta che sia in\n"
        "memoria: allora il comando scrive la dimensione ed esce con 0 (un secondo\n"
        "Ctrl-C lo ferma subito).",
        Analisi::ConMemoria | Analisi::ConGrezzo);
    QCommandLineOption forza("forza", "Aggiunge la coppia anche se la domanda ha già una risposta esatta.");
    QCommandLineOption sostituisci(
        "sostituisci", "Toglie ogni record con la stessa domanda e aggiunge la coppia in fondo, riscrivendo la "
                       "memoria; gli altri record restano come sono, nel loro ordine. Senza una risposta esatta, "
                       "aggiunge soltanto la coppia.");
    analisi.Parser.addOptions({forza, sostituisci});
    analisi.Parser.addPositionalArgument("DOMANDA", "La domanda.");
    analisi.Parser.addPositionalArgument("RISPOSTA", "La risposta che Tivarda deve dare.");
    if (const auto esito = analisi.Leggi(riga)) return *esito;

    const QStringList testi = analisi.Parser.positionalArguments();
    // Exactly two positional texts are required: DOMANDA, then RISPOSTA.
    if (testi.size() != 2) throw ErroreUso("insegna vuole esattamente una DOMANDA e una RISPOSTA.");
    if (testi[0].isEmpty() || testi[1].isEmpty())
        throw ErroreUso("insegna vuole una DOMANDA e una RISPOSTA non vuote.");
    // The two options exclude each other: --forza appends the pair beside an existing exact
    // answer, while --sostituisci removes the old one.
    if (analisi.Parser.isSet(forza) && analisi.Parser.isSet(sostituisci))
        throw ErroreUso("insegna vuole --forza o --sostituisci, non tutti e due.");
    // Each text is converted for the memory; whatever is cut or changed on the way is told on
    // stderr under the given prefix.
    const std::string domanda = riga.PerMemoria(testi[0], "kvn: la domanda", stderr);
    const std::string risposta = riga.PerMemoria(testi[1], "kvn: la risposta", stderr);

    const std::string nome = analisi.FileMemoria(riga);
    C_analizza analizzatore(nome);
    // A torn tail would be replaced by the lesson: in a file that is no
    // memory, that would overwrite the file's own last bytes.
    if (!analizzatore.Lettore().PuoEssereMemoria()) throw ErroreNonMemoria(nome);
    // With neither option, a question that already has an exact answer is refused, because the
    // first exact record always wins.
    if (!analisi.Parser.isSet(forza) && !analisi.Parser.isSet(sostituisci)) {
        const C_analizza::Spiegazione spiegazione = analizzatore.Spiega(domanda, 1);
        if (spiegazione.Esatta) {
            // Record counts from 0, while the message numbers records from 1, the same numbering
            // kvn dimentica takes.
            const std::string numero = std::to_string(spiegazione.Migliori.front().Record + 1);
            throw Exception("«" + riga.Testo(domanda) + "» ha già la risposta esatta «" +
                            riga.Testo(spiegazione.Risposta) + "» (record " + numero +
                            "), che vince sempre: la nuova non verrebbe mai data. kvn dimentica " + numero +
                            " la toglie; --sostituisci mette la nuova al suo posto; --forza aggiunge la nuova "
                            "lo stesso.");
        }
    }
    // Sostituisci rewrites the memory without the question's records, whereas Impara only appends
    // the pair at the end.
    if (analisi.Parser.isSet(sostituisci))
        analizzatore.Sostituisci(domanda, risposta);
    else
        analizzatore.Impara(domanda, risposta);
    // Told apart from a lesson that failed: a retry would be refused as a repeat.
    try {
        Scrivi(stdout, std::to_string(analizzatore.DimensioneMemoria()) + "\n");
        SvuotaUscita();
    } catch (const ErroreUscita& errore) {
        // The same error code is kept, with a message saying that the lesson itself was stored.
        throw ErroreUscita(errore.Error, "la lezione è in memoria, ma l'uscita non si può scrivere");
    }
    return 0;
}


namespace {

// Joins the non-empty words, each inside «», one space apart; when no word is left the result is
// "(nessuna)". For {"CANE", "", "GATTO"} it gives «CANE» «GATTO».
std::string Parole(const Riga& riga, const ListaParole& lista) {
    std::string testo;
    for (const std::string& parola : lista)
        if (!parola.empty()) testo += (testo.empty() ? "«" : " «") + riga.Testo(parola) + "»";
    return testo.empty() ? "(nessuna)" : testo;
}

}  // namespace

// Prints how the memory answers DOMANDA: the exact record if there is one, otherwise the best
// scored records with their words, and then the answer type and the answer.
int Spiega(const Riga& riga) {
    Analisi analisi(
        "Spiega come Tivarda risponde alla DOMANDA, seguendo la sua stessa regola.\n"
        "Se un record ha esattamente quella domanda, vince il primo di essi; un\n"
        "record ne tiene 60 caratteri, e una domanda più lunga è quella dei suoi\n"
        "primi 60, come una lezione la impara.\n"
        "Altrimenti la domanda viene divisa in parole (senza articoli, preposizioni\n"
        "e congiunzioni, dalla più lunga) e ogni domanda della memoria prende un\n"
        "punteggio: quante di quelle parole contiene, nello stesso ordine. Mostra i\n"
        "cinque record migliori con le loro parole e il punteggio; a pari punteggio\n"
        "vince il record più vicino all'inizio. La memoria viene solo letta.",
        Analisi::ConMemoria | Analisi::ConGrezzo | Analisi::SoloLettura);
    analisi.Parser.addPositionalArgument("DOMANDA", "La domanda, tra virgolette se ha spazi.");
    if (const auto esito = analisi.Leggi(riga)) return *esito;
    const QStringList argomenti = analisi.Parser.positionalArguments();
    if (argomenti.size() != 1)
        throw ErroreUso("spiega vuole una sola DOMANDA (tra virgolette se ha spazi).");
    // A question with spaces must arrive as a single argument; the text is taken as bytes without
    // the memory's 60-character cut.
    const std::string domanda = riga.Byte(argomenti.front());

    const C_analizza memoria(analisi.FileMemoria(riga), C_analizza::Accesso::SolaLettura);
    const C_analizza::Spiegazione spiegazione = memoria.Spiega(domanda);
    const auto numero = [](const C_analizza::Candidato& c) { return std::to_string(c.Record + 1); };

    Scrivi(stdout, "Domanda: «" + riga.Testo(domanda) + "»\n");
    // On an exact match, the first entry of Migliori is that record.
    if (spiegazione.Esatta) {
        const C_analizza::Candidato& esatto = spiegazione.Migliori.front();
        // Tagliata marks a question longer than 60 characters that matched only on its first 60.
        Scrivi(stdout, "Il record " + numero(esatto) +
                           (spiegazione.Tagliata ? " ha esattamente i primi 60 caratteri di questa domanda, quanti un "
                                                   "record ne tiene: "
                                                 : " ha esattamente questa domanda: ") +
                           Coppia(riga, esatto.Letto) + "\n");
        Scrivi(stdout, "Vince il record " + numero(esatto) + ".\n");
    } else {
        // spiegazione.Record is the number of records that were compared.
        Scrivi(stdout, "Nessun record (su " + std::to_string(spiegazione.Record) +
                           ") ha esattamente questa domanda.\n");
        Scrivi(stdout, "Parole della domanda: " + Parole(riga, spiegazione.ParoleDomanda) + "\n");
        if (spiegazione.Migliori.empty()) {
            Scrivi(stdout, "Nessun record prende un punteggio sopra 0.\n");
        } else {
            Scrivi(stdout, "I record con il punteggio più alto (* vince):\n");
            for (const C_analizza::Candidato& candidato : spiegazione.Migliori) {
                // The winner is found by comparing addresses with Migliori.front(), so only the
                // first entry gets "*", even when another entry has the same score.
                Scrivi(stdout, std::string(&candidato == &spiegazione.Migliori.front() ? "  * " : "    ") +
                                   "record " + numero(candidato) + ", punteggio " + std::to_string(candidato.Punti) +
                                   ": " + Coppia(riga, candidato.Letto) + "\n");
                Scrivi(stdout, "      parole: " + Parole(riga, candidato.Parole) + "\n");
            }
            const C_analizza::Candidato& vincitore = spiegazione.Migliori.front();
            Scrivi(stdout, "Vince il record " + numero(vincitore) + ".\n");
            // A winning record with an empty answer is pointed out, because the answer line
            // printed below would otherwise show nothing.
            if (vincitore.Letto.TestoRisposta().empty())
                Scrivi(stdout, "La sua risposta è vuota: Tivarda non sa che dire.\n");
        }
    }
    // Index 0 is an empty placeholder: Tipo runs from 1 (esatta) to 3 (non capito), the same
    // numbers chiedi prints.
    static const char* const nomi[] = {"", "esatta", "simile", "non capito"};
    Scrivi(stdout, "Tipo di risposta: " + std::to_string(spiegazione.Tipo) + " (" + nomi[spiegazione.Tipo] + ")\n");
    Scrivi(stdout, "Risposta: " + riga.Testo(spiegazione.Risposta) + "\n");
    return 0;
}
