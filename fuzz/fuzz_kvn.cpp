// Any bytes through every reader of kvn, in-process: as a memory for each
// command that reads one, as a table for importa, with a question of the
// fuzzer's own. A command may refuse the file (an exit status, an
// exception with a message, as kvn reports it); nothing may crash. The
// files are in memory and their syncs go nowhere (SistemaFuzz.cpp): each
// command's own work is what an input costs.
//   input: a byte N, N bytes of question, then the file
#include "Fuzz.h"
#include "tools/Comandi.h"

#include <QCoreApplication>

#include <initializer_list>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct Prova {
    const char* Nome;
    int (*Esegui)(const Riga&);
    bool ConGrezzo;  // takes --grezzo
    QStringList Argomenti;
};

void Esegui(const Prova& prova, bool grezzo) {
    Riga riga{{QString("kvn ") + prova.Nome}, grezzo && prova.ConGrezzo};
    // Before the arguments: after a "--" it would be one more question.
    if (riga.Grezzo) riga.Argomenti << "--grezzo";
    riga.Argomenti << prova.Argomenti;
    try {
        prova.Esegui(riga);
    } catch (const Exception&) {
        // A refusal with its message: what kvn prints and exits 1 or 2 for.
    }
}

}  // namespace

// AddressSanitizer keeps 256 MB of freed memory from being used again, to
// catch a use after free. An input allocates and frees about 256 KB, so
// every allocation then lands on memory long gone from the caches, and
// the inputs run at two thirds of the speed. 16 MB still holds what
// dozens of inputs free: a use after free within an input, or across the
// next ones, is caught as before. ASAN_OPTIONS still has the last word.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication applicazione(*argc, *argv);
    // The commands' reports go nowhere; the fuzzer's own go to its error output.
    const int nulla = ::open("/dev/null", O_WRONLY);
    if (nulla < 0 || ::dup2(nulla, STDOUT_FILENO) < 0) std::abort();
    ::close(nulla);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::DueParti parti(data, size);
    const bool grezzo = size % 2 == 1;
    const QString domanda = grezzo ? QString::fromLatin1(parti.Prima.data(), qsizetype(parti.Prima.size()))
                                   : QString::fromUtf8(parti.Prima.data(), qsizetype(parti.Prima.size()));
    // The same names at every input: made once.
    const auto nome = [](const char* file) { return QString::fromStdString((fuzz::Cartella() / file).string()); };
    static const QString memoria = nome("memoria.kvn"), tsv = nome("tabella.tsv"), csv = nome("tabella.csv"),
                         jsonl = nome("tabella.jsonl"), json = nome("tabella.json"), uscita = nome("uscita.kvn"),
                         uscitaCsv = nome("uscita.csv");
    for (const char* file : {"memoria.kvn", "tabella.tsv", "tabella.csv", "tabella.jsonl", "tabella.json"})
        fuzz::File(file, parti.Resto);

    const Prova prove[] = {
        {"chiedi", Chiedi, true, {"-m", memoria, "--", domanda}},
        {"spiega", Spiega, true, {"-m", memoria, "--", domanda}},
        {"controlla", Controlla, false, {memoria}},
        {"controlla", Controlla, false, {"--json", memoria}},
        {"statistiche", Statistiche, true, {memoria}},
        {"elenca", Elenca, true, {"--formato", "tsv", memoria}},
        {"elenca", Elenca, true, {"--formato", "csv", memoria}},
        {"elenca", Elenca, true, {"--formato", "json", memoria}},
        {"elenca", Elenca, false, {"--formato", "jsonl", memoria}},
        {"esporta", Esporta, true, {"--forza", "-o", uscitaCsv, memoria}},
        {"unisci", Unisci, false, {"--senza-doppioni", "--forza", "-o", uscita, memoria, memoria}},
        {"importa", Importa, true, {"--forza", "-o", uscita, tsv}},
        {"importa", Importa, true, {"--forza", "-o", uscita, csv}},
        {"importa", Importa, true, {"--forza", "--codifica", "utf-8", "-o", uscita, csv}},
        {"importa", Importa, false, {"--forza", "-o", uscita, jsonl}},
        {"importa", Importa, false, {"--forza", "-o", uscita, json}},
        {"importa", Importa, false, {"--forza", "--codifica", "utf-8", "-o", uscita, json}},
        // The writers last, as they change the memory.
        {"insegna", Insegna, true, {"-m", memoria, "--", domanda, domanda}},
        {"insegna", Insegna, true, {"--sostituisci", "-m", memoria, "--", domanda, domanda}},
        {"dimentica", Dimentica, true, {"--si", "-m", memoria, "1", "2"}},
        {"cancella", Cancella, true, {"--si", "-m", memoria}},
    };
    for (const Prova& prova : prove) Esegui(prova, grezzo);
    return 0;
}
