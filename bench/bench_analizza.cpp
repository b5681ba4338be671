// Rispondi on memories of 1,000 to 3,000,000 records (10,000,000 when
// asked for), beside one sequential read of the file and the plain
// record-by-record reading: the first question of an analyzer (it reads the
// file whole), a question while the index is made on its own threads (after
// a pause, and right after the first), questions once it is made and the
// room it takes, a lesson and a question after it, the making itself (also
// on 1 to 8 threads), and 400 questions at once. Also the opening of the memory, the only part of
// the program's start that depends on its size. The memories are made by
// MemorieFinte.h, of Italian-like questions and answers.
#include "core/Class_analizza.h"

#include "MemorieFinte.h"
#include "RispostaRiferimento.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using finte::DomandaEsatta;
using finte::DomandaIgnota;
using finte::DomandaSimile;

// The memories, made once each and removed at exit.
class Memorie {
public:
    ~Memorie() {
        std::error_code ignorato;
        if (!Cartella.empty()) std::filesystem::remove_all(Cartella, ignorato);
    }

    const std::string& Di(int record) {
        std::string& nome = Nomi[record];
        if (!nome.empty()) return nome;
        if (Cartella.empty()) {
            std::string modello = (std::filesystem::temp_directory_path() / "tivarda-bench-XXXXXX").string();
            if (!::mkdtemp(modello.data())) throw std::runtime_error("cannot make a directory for the memories");
            Cartella = modello;
        }
        nome = (Cartella / ("memoria-" + std::to_string(record) + ".kvn")).string();
        finte::ScriviMemoria(nome, record);
        return nome;
    }

private:
    std::filesystem::path Cartella;
    std::map<int, std::string> Nomi;
};

Memorie memorie;

struct Domanda {
    const char* Nome;
    const char* Testo;
    TipoRisposta Atteso;
};
const Domanda Domande[] = {
    {"Esatta", DomandaEsatta, RispostaEsatta},
    {"Simile", DomandaSimile, RispostaSimile},
    {"NonCapito", DomandaIgnota, NonCapito},
};

// The process's resident size now, in KB.
double Residente() {
    std::ifstream statm("/proc/self/statm");
    long pagine = 0, residenti = 0;
    statm >> pagine >> residenti;
    return static_cast<double>(residenti) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1024;
}

int Record(const benchmark::State& stato) { return static_cast<int>(stato.range(0)); }

// The three kinds of question in turn, one an iteration: a figure is the
// mean over the mix, and the median of repetitions over that.
const Domanda& DelGiro(std::int64_t i) { return Domande[static_cast<std::size_t>(i % 3)]; }

void Chiedi(C_analizza& analizzatore, const Domanda& domanda, benchmark::State& stato) {
    TipoRisposta tipo{};
    std::string risposta;
    analizzatore.Rispondi(domanda.Testo, tipo, risposta);
    benchmark::DoNotOptimize(risposta);
    if (tipo != domanda.Atteso) stato.SkipWithError("not the kind of answer the question was chosen for");
}

// Questions once the index is made; the resident size it added, beside the file's.
void DopoIndice(benchmark::State& stato) {
    const double prima = Residente();
    C_analizza analizzatore(memorie.Di(Record(stato)), C_analizza::Accesso::SolaLettura);
    Chiedi(analizzatore, Domande[0], stato);
    analizzatore.AspettaIndice();
    Chiedi(analizzatore, Domande[0], stato);
    if (!analizzatore.DallIndice()) stato.SkipWithError("no index was made");
    std::int64_t i = 0;
    for (auto _ : stato) Chiedi(analizzatore, DelGiro(i++), stato);
    stato.counters["Residente_MB"] = (Residente() - prima) / 1024;
    // The most the process has held so far, the making of the index included.
    rusage uso{};
    ::getrusage(RUSAGE_SELF, &uso);
    stato.counters["Picco_MB"] = static_cast<double>(uso.ru_maxrss) / 1024;
    stato.counters["File_MB"] = static_cast<double>(analizzatore.DimensioneMemoria()) / 1e6;
}

// The first question of a fresh analyzer: it reads the whole file.
void PrimaDomanda(benchmark::State& stato) {
    const std::string& nome = memorie.Di(Record(stato));
    std::int64_t i = 0;
    for (auto _ : stato) {
        stato.PauseTiming();
        auto analizzatore = std::make_unique<C_analizza>(nome, C_analizza::Accesso::SolaLettura);
        stato.ResumeTiming();
        Chiedi(*analizzatore, DelGiro(i++), stato);
        stato.PauseTiming();
        analizzatore.reset();  // stops the index it began
        stato.ResumeTiming();
    }
}

// A question while the index is being made, asked as a person asks: after
// a pause longer than a reading of the file.
void DuranteIndice(benchmark::State& stato) {
    const std::string& nome = memorie.Di(Record(stato));
    std::int64_t i = 0;
    for (auto _ : stato) {
        stato.PauseTiming();
        auto analizzatore = std::make_unique<C_analizza>(nome, C_analizza::Accesso::SolaLettura);
        const auto inizio = std::chrono::steady_clock::now();
        Chiedi(*analizzatore, Domande[1], stato);
        std::this_thread::sleep_for(2 * (std::chrono::steady_clock::now() - inizio));
        stato.ResumeTiming();
        Chiedi(*analizzatore, DelGiro(i++), stato);
        stato.PauseTiming();
        if (analizzatore->DallIndice()) stato.SkipWithError("the index was ready before the question");
        analizzatore.reset();
        stato.ResumeTiming();
    }
}

// The second of two questions asked one right after the other, as kvn
// chiedi asks those of its input: the index is being made beside it.
void SecondaInFila(benchmark::State& stato) {
    const std::string& nome = memorie.Di(Record(stato));
    std::int64_t i = 0;
    for (auto _ : stato) {
        stato.PauseTiming();
        auto analizzatore = std::make_unique<C_analizza>(nome, C_analizza::Accesso::SolaLettura);
        Chiedi(*analizzatore, Domande[1], stato);
        stato.ResumeTiming();
        Chiedi(*analizzatore, DelGiro(i++), stato);
        stato.PauseTiming();
        analizzatore.reset();
        stato.ResumeTiming();
    }
}

// The making alone, on a given number of threads, the reading of the file
// included.
void CostruzioneSuFili(benchmark::State& stato) {
    TFileStream file(memorie.Di(Record(stato)), fmOpenRead | fmShareDenyNone);
    const LettoreRecord lettore(file);
    const IndiceRisposte::Divisione divisione{static_cast<unsigned>(stato.range(1)), 0};
    for (auto _ : stato) {
        const std::unique_ptr<IndiceRisposte> indice =
            IndiceRisposte::Costruisci(lettore, static_cast<std::size_t>(file.Size() / 2), {}, divisione);
        if (!indice) stato.SkipWithError("no index was made");
        benchmark::DoNotOptimize(indice.get());
    }
}

// The making of the index on its own thread, from the end of the first
// question to the index ready.
void Costruzione(benchmark::State& stato) {
    const std::string& nome = memorie.Di(Record(stato));
    for (auto _ : stato) {
        stato.PauseTiming();
        auto analizzatore = std::make_unique<C_analizza>(nome, C_analizza::Accesso::SolaLettura);
        Chiedi(*analizzatore, Domande[1], stato);
        stato.ResumeTiming();
        analizzatore->AspettaIndice();
        stato.PauseTiming();
        analizzatore.reset();
        stato.ResumeTiming();
    }
}

// A lesson, then a question, as in the window once the index is made: the
// lesson extends the index, so the question is answered from it. On a copy
// of the memory, which the lessons grow.
void LezioneEDomanda(benchmark::State& stato) {
    const std::string& nome = memorie.Di(Record(stato));
    const std::string copia = nome + ".lezioni";
    std::filesystem::copy_file(nome, copia, std::filesystem::copy_options::overwrite_existing);
    ::sync();  // the copy on the disk first, so that the first lesson's sync does not write it
    {
        C_analizza analizzatore(copia);
        Chiedi(analizzatore, Domande[0], stato);
        analizzatore.AspettaIndice();
        std::int64_t i = 0;
        for (auto _ : stato) {
            analizzatore.Impara(DomandaEsatta, "UN ALTRO POETA");  // the first answer still wins
            Chiedi(analizzatore, DelGiro(i++), stato);
            if (!analizzatore.DallIndice()) stato.SkipWithError("the lesson dropped the index");
        }
    }
    std::filesystem::remove(copia);
}

// Many questions at once, as kvn chiedi takes them from its input: 400 of
// them one right after another, from a fresh analyzer.
void Fila(benchmark::State& stato) {
    const std::string& nome = memorie.Di(Record(stato));
    for (auto _ : stato) {
        stato.PauseTiming();
        auto analizzatore = std::make_unique<C_analizza>(nome, C_analizza::Accesso::SolaLettura);
        stato.ResumeTiming();
        for (int i = 0; i < 400; ++i) Chiedi(*analizzatore, DelGiro(i), stato);
        stato.PauseTiming();
        analizzatore.reset();
        stato.ResumeTiming();
    }
}

// Opening the memory, as the program does before its window.
void Apertura(benchmark::State& stato) {
    const std::string& nome = memorie.Di(Record(stato));
    for (auto _ : stato) {
        C_analizza analizzatore(nome, C_analizza::Accesso::SolaLettura);
        benchmark::DoNotOptimize(analizzatore);
    }
}

void Riferimento(benchmark::State& stato, const Domanda& domanda) {
    C_analizza analizzatore(memorie.Di(Record(stato)), C_analizza::Accesso::SolaLettura);
    TipoRisposta tipo{}, tipoVeloce{};
    std::string risposta, rispostaVeloce;
    for (auto _ : stato) {
        RispostaRiferimento(analizzatore, domanda.Testo, tipo, risposta);
        benchmark::DoNotOptimize(risposta);
    }
    analizzatore.Rispondi(domanda.Testo, tipoVeloce, rispostaVeloce);
    if (tipo != tipoVeloce || risposta != rispostaVeloce) stato.SkipWithError("Rispondi answers otherwise");
}

// The whole file, in reads of 128 KB, as a file copy does it.
void LetturaSequenziale(benchmark::State& stato) {
    TFileStream file(memorie.Di(Record(stato)), fmOpenRead | fmShareDenyWrite);
    std::vector<char> blocco(128 * 1024);
    for (auto _ : stato) {
        file.Seek(0, TSeekOrigin::soBeginning);
        std::size_t letti = 0;
        while (const std::size_t n = file.Read(blocco.data(), blocco.size())) letti += n;
        benchmark::DoNotOptimize(letti);
    }
}

// 1,000 to 3,000,000 records; 10,000,000 too (1.2 GB of disk, a minute to
// make) when TIVARDA_BENCH_10M is set.
void Registra() {
    std::vector<std::int64_t> dimensioni = {1000, 100000, 1000000, 3000000};
    if (const char* grande = std::getenv("TIVARDA_BENCH_10M"); grande && *grande && std::string(grande) != "0")
        dimensioni.push_back(10000000);
    for (const std::int64_t record : {std::int64_t{1}, std::int64_t{1000000}})
        benchmark::RegisterBenchmark("Apertura", Apertura)->Arg(record)->Unit(benchmark::kMicrosecond)->UseRealTime();
    for (const std::int64_t record : dimensioni) {
        const bool grande = record >= 1000000;
        benchmark::RegisterBenchmark("LetturaSequenziale", LetturaSequenziale)
            ->Arg(record)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark("PrimaDomanda", PrimaDomanda)
            ->Arg(record)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(grande ? 6 : 60);
        if (record >= 100000)
            benchmark::RegisterBenchmark("DuranteIndice", DuranteIndice)
                ->Arg(record)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(grande ? 6 : 30);
        benchmark::RegisterBenchmark("DopoIndice", DopoIndice)->Arg(record)->Unit(benchmark::kMicrosecond)->UseRealTime();
        if (record >= 100000)
            benchmark::RegisterBenchmark("SecondaInFila", SecondaInFila)
                ->Arg(record)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(grande ? 6 : 30);
        benchmark::RegisterBenchmark("Costruzione", Costruzione)
            ->Arg(record)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(grande ? 2 : 10);
        if (record == 1000000)
            for (const std::int64_t fili : {1, 2, 4, 8})
                benchmark::RegisterBenchmark("CostruzioneSuFili", CostruzioneSuFili)
                    ->Args({record, fili})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
        benchmark::RegisterBenchmark("LezioneEDomanda", LezioneEDomanda)
            ->Arg(record)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);
        if (grande)
            benchmark::RegisterBenchmark("Fila400", Fila)->Arg(record)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
        if (record <= 1000000)
            for (const Domanda& domanda : Domande) {
                auto* b = benchmark::RegisterBenchmark((std::string("Riferimento/") + domanda.Nome).c_str(), Riferimento, domanda)
                              ->Arg(record)->Unit(benchmark::kMillisecond)->UseRealTime();
                if (grande) b->Iterations(2);  // seconds a question
            }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Registra();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
