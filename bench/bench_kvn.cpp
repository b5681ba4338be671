// kvn over a million records, next to cat over the same files: joining
// (without repeats too), checking and replacing an answer (a rewrite of
// one memory of them all) should stay within twice the time of a durable
// copy (cat, then sync of the copy); counting the memory of them all, on
// every core, within a few reads of it (cat to nothing). And the formatting
// of elenca and esporta alone, in-process.
#include "core/Class_analizza.h"
#include "tools/ScritturaTabella.h"

#include "MemorieFinte.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int Ingressi = 4;
constexpr int RecordPerIngresso = 250'000;

// Four memories of 250,000 records each, made once: lessons of varying
// length, one in ten a repeat of an earlier one; and all four in one.
class Raccolta {
public:
    Raccolta() {
        std::string modello = (std::filesystem::temp_directory_path() / "tivarda-kvn-bench-XXXXXX").string();
        if (!::mkdtemp(modello.data())) std::abort();
        Cartella = modello;
        Tutte = (Cartella / "tutte.kvn").string();
        std::ofstream tutte(Tutte, std::ios::binary);
        for (int i = 0; i < Ingressi; ++i) {
            const std::string nome = (Cartella / ("m" + std::to_string(i) + ".kvn")).string();
            std::ofstream file(nome, std::ios::binary);
            for (int r = 0; r < RecordPerIngresso; ++r) {
                const int n = r % 10 == 0 ? r / 10 : i * RecordPerIngresso + r;
                const RecordMemoria record = FaiRecord("COME SI DICE " + std::to_string(n) + " IN ITALIANO?",
                                                       "SI DICE " + std::to_string(n * 7) + ", CREDO");
                file.write(reinterpret_cast<const char*>(&record), DimRecord);
                tutte.write(reinterpret_cast<const char*>(&record), DimRecord);
            }
            File.push_back(nome);
        }
    }
    ~Raccolta() { std::filesystem::remove_all(Cartella); }

    std::filesystem::path Cartella;
    std::vector<std::string> File;
    std::string Tutte;  // the four memories one after the other
};

const Raccolta& Dati() {
    static const Raccolta dati;
    return dati;
}

// Runs PROGRAMMA with ARGOMENTI and the inputs after them (unless told
// not to), its output to USCITA.
void Esegui(const char* programma, std::vector<std::string> argomenti, const std::string& uscita,
            benchmark::State& stato, bool ingressi = true) {
    if (ingressi)
        for (const std::string& file : Dati().File) argomenti.push_back(file);
    std::vector<char*> argv{const_cast<char*>(programma)};
    for (std::string& argomento : argomenti) argv.push_back(argomento.data());
    argv.push_back(nullptr);
    for (auto _ : stato) {
        const pid_t figlio = fork();
        if (figlio == 0) {
            dup2(open(uscita.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            execvp(programma, argv.data());
            _exit(127);
        }
        int esito = 0;
        waitpid(figlio, &esito, 0);
        if (!WIFEXITED(esito) || (WEXITSTATUS(esito) != 0)) stato.SkipWithError("the command failed");
    }
    stato.SetBytesProcessed(static_cast<std::int64_t>(stato.iterations()) * Ingressi * RecordPerIngresso * DimRecord);
}

std::string Uscita(const char* nome) { return (Dati().Cartella / nome).string(); }

void CatInUnFile(benchmark::State& stato) { Esegui("cat", {}, Uscita("cat.kvn"), stato); }
// A durable copy, as unisci makes one: the copy is on the disk when it ends.
void CatESync(benchmark::State& stato) {
    Esegui("sh", {"-c", "cat \"$@\" >\"$0\" && sync \"$0\"", Uscita("cat.kvn")}, "/dev/null", stato);
}
void CatANessuno(benchmark::State& stato) { Esegui("cat", {}, "/dev/null", stato); }

void Unisci(benchmark::State& stato) {
    Esegui(KVN, {"unisci", "--forza", "-o", Uscita("unita.kvn")}, "/dev/null", stato);
}

void UnisciSenzaDoppioni(benchmark::State& stato) {
    Esegui(KVN, {"unisci", "--senza-doppioni", "--forza", "-o", Uscita("unita.kvn")}, "/dev/null", stato);
}

void Controlla(benchmark::State& stato) { Esegui(KVN, {"controlla"}, "/dev/null", stato); }

void Statistiche(benchmark::State& stato) { Esegui(KVN, {"statistiche", Dati().Tutte}, "/dev/null", stato, false); }

// The million records' memory rewritten without the records of one
// question (five at the first run, then the one it left), the new answer
// at the end.
void InsegnaSostituisci(benchmark::State& stato) {
    Esegui(KVN, {"insegna", "--sostituisci", "-m", Dati().Tutte, "COME SI DICE 5 IN ITALIANO?", "CINQUE"},
           "/dev/null", stato, false);
}

// elenca's and esporta's formatting alone, in-process: a memory of the
// benchmarks' Italian-like records (in the page cache) into each format,
// the lines thrown away. Beside the whole-process figures, how much of
// them is the formatting's own work and how much the system's reading,
// writing and syncing.
void FormattaTabella(benchmark::State& stato, Formato formato) {
    static const std::string nome = [] {
        const std::string file = (Dati().Cartella / "italiano.kvn").string();
        finte::ScriviMemoria(file, 1'000'000);
        return file;
    }();
    const TFileStream memoria(nome, fmOpenRead | fmShareDenyNone);
    const LettoreRecord lettore(memoria);
    std::int64_t byte = 0;
    for (auto _ : stato) {
        Avanzamento avanzamento("bench", 0);
        ScriviTabella(lettore, formato, false, [&](std::string_view testo) { byte += static_cast<std::int64_t>(testo.size()); },
                      nullptr, avanzamento);
    }
    stato.SetItemsProcessed(static_cast<std::int64_t>(stato.iterations()) * lettore.NumeroRecord());
    stato.SetBytesProcessed(byte);
}

}  // namespace

BENCHMARK_CAPTURE(FormattaTabella, tsv, Formato::Tsv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(FormattaTabella, csv, Formato::Csv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(FormattaTabella, json, Formato::Json)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(FormattaTabella, jsonl, Formato::Jsonl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CatInUnFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CatESync)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Unisci)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(UnisciSenzaDoppioni)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CatANessuno)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Controlla)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Statistiche)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(InsegnaSostituisci)->Unit(benchmark::kMillisecond)->UseRealTime();
