// Taking lessons back: forgetting chosen records, or all but the first.
#include "tools/Comandi.h"

#include <cerrno>
#include <filesystem>
#include <set>

namespace {

// The memory to change, held exclusively. A missing one is an open error:
// these commands never create a memory.
void DeveEsistere(const std::string& nome) {
    // The error_code overload does not throw, so a path whose status cannot be read counts as
    // missing. Either way the error is ENOENT, raised before FileMemoria is opened, so no memory
    // is created here.
    std::error_code errore;
    if (!std::filesystem::exists(nome, errore)) throw EFOpenError(nome, ENOENT);
}

// The memory shown and confirmed must be the one changed: when another file
// has taken its name meanwhile (a copy moved over it that holds new
// lessons, say), or the name is gone, nothing is written.
void AncoraLaStessa(const FileMemoria& memoria) {
    // This check runs once after confirmation and again just before the new memory replaces the
    // old, because the user may take any amount of time to answer.
    if (!memoria.File().NameStillHeld())
        throw Exception(memoria.Nome() + " non è più la memoria mostrata (un altro file ha preso il suo nome, o è "
                                         "stata tolta): non viene toccata. Ridai il comando per vedere quella di ora.");
}

}  // namespace

// Removes the chosen records after showing them and asking for confirmation. The remaining records
// are rewritten in order into a new memory, which replaces the old one only on Conferma.
int Dimentica(const Riga& riga) {
    Analisi analisi(
        "Toglie dalla memoria i record N, numerati come li mostra kvn elenca,\n"
        "dopo averli mostrati e aver chiesto conferma (s o si per confermare).\n"
        "Gli altri record restano nel loro ordine, riscritti come li scrive\n"
        "Tivarda; una coda spaiata dopo l'ultimo record va via. La nuova memoria\n"
        "prende il posto della vecchia solo quando è completa. Se intanto un altro\n"
        "file ha preso il nome della memoria, o è stata tolta, non tocca niente.",
        Analisi::ConMemoria | Analisi::ConGrezzo | Analisi::ConConferma);
    analisi.Parser.addPositionalArgument("N", "Il numero di un record da togliere.", "N...");
    // "-1" would be read as an option: it is a wrong number all the same.
    for (const QString& argomento : riga.Argomenti.mid(1)) {
        if (argomento == "--") break;
        bool numero = false;
        // The comma expression runs toLongLong for its flag, and the test then uses that flag.
        if (argomento.startsWith('-') && (argomento.mid(1).toLongLong(&numero), numero))
            throw ErroreUso("«" + argomento.toStdString() + "» non è il numero di un record (si conta da 1).");
    }
    if (const auto esito = analisi.Leggi(riga)) return *esito;

    // The set drops repeats and keeps the numbers sorted: "dimentica 3 1 3" removes two records,
    // and rbegin gives the largest number, 3.
    std::set<std::int64_t> numeri;
    for (const QString& testo : analisi.Parser.positionalArguments()) {
        bool valido = false;
        const qlonglong numero = testo.toLongLong(&valido);
        // Zero and negative numbers are refused, because records count from 1.
        if (!valido || numero < 1)
            throw ErroreUso("«" + testo.toStdString() + "» non è il numero di un record (si conta da 1).");
        numeri.insert(numero);
    }
    if (numeri.empty()) throw ErroreUso("dimentica vuole almeno un numero di record N.");

    const std::string nome = analisi.FileMemoria(riga);
    DeveEsistere(nome);
    FileMemoria memoria(nome, FileMemoria::Accesso::LetturaScrittura);
    const LettoreRecord lettore = memoria.Lettore();
    // A file that cannot be a memory is refused before anything is shown.
    if (!lettore.PuoEssereMemoria()) throw ErroreNonMemoria(nome);
    const std::int64_t totale = lettore.NumeroRecord();
    // Since the set is sorted, only its largest number needs checking against the record count.
    if (*numeri.rbegin() > totale)
        throw ErroreUso(nome + " ha " + std::to_string(totale) + " record: il record " +
                        std::to_string(*numeri.rbegin()) + " non c'è.");

    Scrivi(stdout, "Da togliere da " + NomeVisibile(nome) + ":\n");
    // posto counts from 0, so record posto + 1 carries the number the user gave.
    lettore.PerOgniRecord([&](const RecordMemoria& record, std::int64_t posto) {
        if (const std::int64_t numero = posto + 1; numeri.count(numero)) Scrivi(stdout, "  " + std::to_string(numero) + ": " + Coppia(riga, record) + "\n");
    });
    if (const std::int64_t coda = lettore.CodaSpaiata())
        Scrivi(stdout, "Va via anche la coda spaiata di " + std::to_string(coda) + " byte dopo l'ultimo record.\n");
    if (static_cast<std::int64_t>(numeri.size()) == totale)
        Scrivi(stdout, "La memoria resterà senza record: Tivarda non saprà più rispondere.\n");
    // A refusal ends with EsitoErrore and writes nothing.
    if (!analisi.Confermato(numeri.size() == 1 ? std::string("Togliere questo record?")
                                               : "Togliere questi " + std::to_string(numeri.size()) + " record?"))
        return EsitoErrore;
    AncoraLaStessa(memoria);

    // Written whole beside the old one, which stays held until the new one is.
    FileMemoria::Riscrittura scrittura = memoria.Riscrivi();
    // Each block is compacted in place: kept records slide toward the front, removed ones are
    // skipped, and only the first tenuti are written. With posto 0, four records and numeri {2},
    // records 1, 3 and 4 end up in slots 0 to 2, and tenuti is 3.
    lettore.PerOgniBlocco([&](std::span<RecordMemoria> blocco, std::int64_t posto) {
        std::int64_t numero = posto + 1;
        std::size_t tenuti = 0;
        for (const RecordMemoria& record : blocco)
            if (!numeri.count(numero++)) blocco[tenuti++] = RecordPulito(record);
        scrittura.Scrivi(blocco.first(tenuti));
    });
    // The name is checked again after the long write, just before the new file takes the old one's
    // place.
    AncoraLaStessa(memoria);
    scrittura.Conferma();
    // Every number in the set was checked to be an existing record, so this cannot fall below 0.
    const auto restano = totale - static_cast<std::int64_t>(numeri.size());
    Scrivi(stdout, NomeVisibile(nome) + ": " + (numeri.size() == 1 ? "tolto " : "tolti ") + std::to_string(numeri.size()) +
                       " record, ne " + (restano == 1 ? "resta " : "restano ") + std::to_string(restano) + "\n");
    return 0;
}

// Cuts the memory back to its first record after confirmation; a file with no whole record becomes
// the initial memory instead.
int Cancella(const Riga& riga) {
    Analisi analisi(
        "Riporta la memoria al suo primo record (di solito la coppia iniziale\n"
        "«CIAO» / «CIAO, COME STAI?»): tutti gli altri vanno via. Chiede conferma\n"
        "(s o si per confermare). Una memoria senza nessun record intero torna\n"
        "la memoria iniziale. Se intanto un altro file ha preso il nome della\n"
        "memoria, o è stata tolta, non tocca niente. Un Ctrl-C che arriva mentre\n"
        "la memoria viene tagliata aspetta che il taglio sia fatto: allora il\n"
        "comando lo dice ed esce con 0 (un secondo Ctrl-C lo ferma subito).",
        Analisi::ConMemoria | Analisi::ConGrezzo | Analisi::ConConferma);
    if (const auto esito = analisi.Leggi(riga)) return *esito;
    if (!analisi.Parser.positionalArguments().isEmpty())
        throw ErroreUso("cancella non vuole argomenti: la memoria si sceglie con --memoria.");

    const std::string nome = analisi.FileMemoria(riga);
    DeveEsistere(nome);
    FileMemoria memoria(nome, FileMemoria::Accesso::LetturaScrittura);
    const LettoreRecord lettore = memoria.Lettore();
    const std::int64_t totale = lettore.NumeroRecord();
    // With no whole record, the PuoEssereMemoria check is skipped, and such a file is rewritten as
    // the initial memory.
    if (totale > 0 && !lettore.PuoEssereMemoria()) throw ErroreNonMemoria(nome);
    // One record and no torn tail is already the target state, so nothing is asked and nothing is
    // written.
    if (totale == 1 && lettore.CodaSpaiata() == 0) {
        Scrivi(stdout, NomeVisibile(nome) + " ha già solo il primo record: non c'è niente da cancellare.\n");
        return 0;
    }
    if (totale == 0) {
        Scrivi(stdout, NomeVisibile(nome) + " non ha nessun record intero: diventerà la memoria iniziale " +
                           Coppia(riga, RecordIniziale) + ".\n");
    } else {
        RecordMemoria primo;
        // Leggi returns how many records it read; anything other than 1 for the first record is a
        // read error.
        if (lettore.Leggi(0, &primo, 1) != 1) throw EReadError();
        Scrivi(stdout, NomeVisibile(nome) + " ha " + std::to_string(totale) + " record; resterà solo il primo, " +
                           Coppia(riga, primo) + ".\n");
    }
    const std::string domanda =
        totale == 0 ? "Riscriverla?" : "Cancellare tutto ciò che viene dopo il primo record?";
    if (!analisi.Confermato(domanda)) return EsitoErrore;
    // The name is checked after the answer, because the file may have been replaced while the
    // prompt was waiting.
    AncoraLaStessa(memoria);

    memoria.TagliaAlPrimo();
    Scrivi(stdout, NomeVisibile(nome) + ": resta il primo record (" + std::to_string(memoria.Dimensione()) + " byte)\n");
    return 0;
}
