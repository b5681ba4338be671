// kvn's threads as the system gives them: a memory large enough for
// threads, each command run with every thread, then with the system
// refusing threads from the first one on, the second, the third...; and
// the threads started on fewer CPUs.
#include "core/Fili.h"

#include "ProveKvn.h"

#include <sched.h>

#include <memory>

using prove::Esito;
using prove::LeggiFile;
using prove::Record;
using prove::ScriviFile;

namespace {

// Enough records for every command to want all its threads.
constexpr int RecordGrandi = 300000;

// A command's run: its arguments, where its output goes (its standard
// output when File is empty), and the threads it starts on one CPU: none.
// Not counted: importa's reading ahead, which is for the disk, and the
// index's own thread that a second question starts (beside which a
// sanitizer may start one of its own).
struct Comando {
    const char* Nome;
    std::vector<std::string> Argomenti;
    std::string File;
    bool Contati = true;  // its threads on one CPU
};

class KvnFili : public prove::Kvn {
protected:
    static void SetUpTestSuite() {
        Comune = std::make_unique<prove::Cartella>();
        std::string memoria;
        memoria.reserve(std::size_t{RecordGrandi} * 122);
        const char* temi[] = {"IL MARE", "LA NEVE", "UN TRENO", "LA LUNA", "IL PANE", "UNA CASA", "IL VENTO"};
        for (int i = 0; i < RecordGrandi; ++i)
            memoria += Record("QUANTO FA " + std::to_string(i % 100000) + " CON " + temi[i % 7] + "?",
                              "FA " + std::to_string(3 * i) + ", COME " + temi[(i / 7) % 7]);
        ScriviFile(*Comune / "m.kvn", memoria);
        // Half of it again, for unisci to find repeats.
        ScriviFile(*Comune / "meta.kvn", memoria.substr(0, memoria.size() / 2));
    }
    static void TearDownTestSuite() { Comune.reset(); }

    static std::string Di(const char* nome) { return *Comune / nome; }

    static std::vector<Comando> Comandi() {
        return {
            {"importa", {"importa", Di("m.tsv"), "-o", "i.kvn"}, "i.kvn", false},
            {"esporta", {"esporta", Di("m.kvn"), "-o", "e.tsv"}, "e.tsv"},
            {"elenca", {"elenca", Di("m.kvn"), "--formato", "json"}, ""},
            {"statistiche", {"statistiche", Di("m.kvn")}, ""},
            {"unisci", {"unisci", "--senza-doppioni", Di("m.kvn"), Di("meta.kvn"), "-o", "u.kvn"}, "u.kvn"},
            {"chiedi", {"chiedi", "-m", Di("m.kvn"), "QUANTO FA 7 CON LA LUNA"}, ""},
            {"chiedi, con l'indice", {"chiedi", "-m", Di("m.kvn"), "QUANTO FA 4 CON IL MARE?", "QUANTO FA 7 CON LA LUNA"}, "", false},
        };
    }

    // What Comando gives: its status, and its output.
    std::pair<Esito, std::string> Esegui(const Comando& comando) {
        Esito esito = Kvn::Esegui(comando.Argomenti);
        std::string uscita = esito.Uscita;
        if (!comando.File.empty()) {
            uscita = std::filesystem::exists(Dir / comando.File) ? LeggiFile(Dir / comando.File) : "(nessun file)";
            std::filesystem::remove(Dir / comando.File);
        }
        return {esito, uscita};
    }

    // Runs Comando with the shim preloaded and Variabile set to Valore.
    std::pair<Esito, std::string> ConFiliScelti(const Comando& comando, const std::string& variabile,
                                                const std::string& valore) {
        // The sanitizers' runtime would otherwise want to come first among the libraries.
        const char* asan = std::getenv("ASAN_OPTIONS");
        Ambiente = {{"LD_PRELOAD", FILI_NEGATI},
                    {variabile, valore},
                    {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}};
        auto esito = Esegui(comando);
        Ambiente.clear();
        return esito;
    }

    // kvn runs on the CPUs of Maschera while it lives, as under taskset.
    class SoloSu {
    public:
        explicit SoloSu(const cpu_set_t& maschera) {
            sched_getaffinity(0, sizeof Prima, &Prima);
            if (sched_setaffinity(0, sizeof maschera, &maschera) != 0) throw std::runtime_error("sched_setaffinity");
        }
        ~SoloSu() { sched_setaffinity(0, sizeof Prima, &Prima); }

    private:
        cpu_set_t Prima{};
    };

    static std::unique_ptr<prove::Cartella> Comune;
};

std::unique_ptr<prove::Cartella> KvnFili::Comune;

TEST_F(KvnFili, EachCommandGivesTheSameOutputWithWhateverThreadsTheSystemGives) {
    ASSERT_EQ(Kvn::Esegui({"esporta", Di("m.kvn"), "-o", Di("m.tsv"), "--forza"}).Stato, 0);
    for (const Comando& comando : Comandi()) {
        SCOPED_TRACE(comando.Nome);
        const auto [atteso, uscitaAttesa] = Esegui(comando);
        ASSERT_EQ(atteso.Stato, 0) << atteso.Errori;
        for (int negato = 1; negato <= 5; ++negato) {
            SCOPED_TRACE("pthread_create fails from call " + std::to_string(negato) + " on");
            const auto [esito, uscita] = ConFiliScelti(comando, "TIVARDA_FILO_NEGATO", std::to_string(negato));
            ASSERT_EQ(esito.Segnale, 0) << esito.Errori;
            // importa's reading ahead of the table has no way without its
            // thread: it may fail, in one line, writing nothing.
            if (esito.Stato == 1 && std::string_view(comando.Nome) == "importa") {
                EXPECT_EQ(esito.Errori.rfind("kvn: ", 0), 0u) << esito.Errori;
                EXPECT_EQ(std::count(esito.Errori.begin(), esito.Errori.end(), '\n'), 1) << esito.Errori;
                EXPECT_EQ(uscita, "(nessun file)");
                EXPECT_EQ(FileNellaCartella(), std::vector<std::string>{});
                continue;
            }
            EXPECT_EQ(esito.Stato, 0) << esito.Errori;
            EXPECT_EQ(esito.Errori, atteso.Errori);
            EXPECT_EQ(esito.Uscita, atteso.Uscita);
            EXPECT_TRUE(uscita == uscitaAttesa) << "the output differs from the one made with every thread";
        }
    }
}

TEST_F(KvnFili, OnOneCpuTheCommandsStartNoThreadOfTheirOwn) {
    ASSERT_EQ(Kvn::Esegui({"esporta", Di("m.kvn"), "-o", Di("m.tsv"), "--forza"}).Stato, 0);
    const std::string contati = Dir / ".fili";
    const auto fili = [&](const Comando& comando) {
        std::filesystem::remove(contati);
        const auto [esito, uscita] = ConFiliScelti(comando, "TIVARDA_FILI_CONTATI", contati);
        EXPECT_EQ(esito.Stato, 0) << esito.Errori;
        return std::filesystem::exists(contati) ? std::filesystem::file_size(contati) : 0;
    };
    cpu_set_t una;
    CPU_ZERO(&una);
    cpu_set_t mia;
    ASSERT_EQ(sched_getaffinity(0, sizeof mia, &mia), 0);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &mia)) {
            CPU_SET(cpu, &una);
            break;
        }
    const bool piuCpu = CPU_COUNT(&mia) > 1 && CpuUsabili() > 1;
    for (const Comando& comando : Comandi()) {
        if (!comando.Contati) continue;
        SCOPED_TRACE(comando.Nome);
        // unisci works on one thread wherever it runs.
        if (piuCpu && std::string_view(comando.Nome) != "unisci") {
            EXPECT_GT(fili(comando), 0u);
        }
        const SoloSu solo(una);
        EXPECT_EQ(fili(comando), 0u);
    }
}

}  // namespace
