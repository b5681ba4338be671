// The living index alone, with a making and a watch made up for the test:
// its states, its stop, its lessons, and the file's changes.
#include "core/IndiceVivo.h"

#include "Prove.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using Stato = IndiceVivo::Stato;

namespace {

// A memory of three records, for a making that gives a real index.
class Memoria {
public:
    IndiceVivo::Costruttore Fai() const {
        return [this](const IndiceRisposte::Permesso& continua) {
            return IndiceRisposte::Costruisci(LettoreRecord(File), 1 << 20, continua);
        };
    }
    prove::Cartella Dir;
    std::string Nome = Dir / "memoria.kvn";
    TFileStream File{Scritta(Nome), fmOpenRead | fmShareDenyNone};

private:
    static const std::string& Scritta(const std::string& nome) {
        prove::ScriviFile(nome, prove::Record("CIAO", "SI") + prove::Record("CANE", "SI") + prove::Record("GATTO", "SI"));
        return nome;
    }
};

}  // namespace

TEST(IndiceVivo, AMakingEndsReadyOrGivenUpAndAStopForgetsIt) {
    const struct Caso {
        const char* Nome;
        std::function<std::unique_ptr<IndiceRisposte>()> Da;
        Stato Dopo;
    } casi[] = {
        {"too large", [] { return nullptr; }, Stato::Abbandonato},
        {"unreadable", []() -> std::unique_ptr<IndiceRisposte> { throw EReadError(5); }, Stato::Abbandonato},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        IndiceVivo indice([] { return false; });
        EXPECT_EQ(indice.Attuale(), Stato::Nessuno);
        indice.Avvia([&](const IndiceRisposte::Permesso&) { return caso.Da(); });
        EXPECT_EQ(indice.Attuale(), Stato::InCostruzione);
        EXPECT_TRUE(indice.Attivo());
        indice.Aspetta();
        EXPECT_TRUE(indice.Finita());
        indice.Prendi();
        EXPECT_EQ(indice.Attuale(), caso.Dopo);
        EXPECT_EQ(indice.Indice(), nullptr);
        indice.Avvia([&](const IndiceRisposte::Permesso&) { return caso.Da(); });  // given up: not made again
        EXPECT_EQ(indice.Attuale(), caso.Dopo);
        indice.Ferma();
        EXPECT_EQ(indice.Attuale(), Stato::Nessuno);
    }

    Memoria memoria;
    IndiceVivo indice([] { return false; });
    indice.Avvia(memoria.Fai());
    indice.Aspetta();
    indice.Prendi();
    ASSERT_EQ(indice.Attuale(), Stato::Pronto);
    EXPECT_EQ(indice.Indice()->Record(), 3);
    EXPECT_EQ(indice.Indice()->Uguale("CANE"), 1);
}

// A stop waits for the making's threads, which are told to stop at their
// next part; a making held up waits until it is let go, wholly or for the
// threads below the number given.
TEST(IndiceVivo, AStopWaitsForTheThreadsAndAHoldHoldsThemUp) {
    constexpr unsigned Fili = 3;
    std::atomic<int> parti[Fili] = {};
    std::atomic<bool> fermata = false;
    // Three threads, as a making has, each counting its parts until told to stop.
    const auto senzaFine = [&](const IndiceRisposte::Permesso& continua) -> std::unique_ptr<IndiceRisposte> {
        const auto lavora = [&](unsigned filo) {
            while (continua(filo)) {
                ++parti[filo];
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        std::thread altri[] = {std::thread(lavora, 1), std::thread(lavora, 2)};
        lavora(0);
        for (std::thread& filo : altri) filo.join();
        fermata = true;
        return nullptr;
    };
    // Whether each thread goes on over 50 ms: at most one part more for one held up.
    const auto vanno = [&] {
        int prima[Fili];
        for (unsigned f = 0; f < Fili; ++f) prima[f] = parti[f];
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<bool> andati;
        for (unsigned f = 0; f < Fili; ++f) andati.push_back(parti[f] - prima[f] > 1);
        return andati;
    };
    IndiceVivo indice([] { return false; });
    indice.Avvia(senzaFine);
    while (parti[0] == 0 || parti[1] == 0 || parti[2] == 0) std::this_thread::yield();
    indice.Limita(0);
    EXPECT_EQ(vanno(), (std::vector<bool>{false, false, false})) << "a making held up went on";
    indice.Limita(1);
    EXPECT_EQ(vanno(), (std::vector<bool>{true, false, false}));
    indice.Limita(2);
    EXPECT_EQ(vanno(), (std::vector<bool>{true, true, false}));
    indice.Limita(IndiceVivo::Tutti);
    EXPECT_EQ(vanno(), (std::vector<bool>{true, true, true}));
    indice.Ferma();
    EXPECT_TRUE(fermata) << "the stop returned before the threads ended";
    EXPECT_EQ(indice.Attuale(), Stato::Nessuno);

    // A stop also reaches a making that is held up, wholly or in part.
    for (const unsigned fili : {0u, 1u}) {
        indice.Avvia(senzaFine);
        indice.Limita(fili);
        fermata = false;
        indice.Ferma();
        EXPECT_TRUE(fermata);
    }
}

// Lessons written while it is made are taken in when it is taken up, if
// they follow the records it read; a lesson out of place, or news of a
// change from the watch, forgets it.
TEST(IndiceVivo, LessonsExtendItAndAnyOtherChangeForgetsIt) {
    Memoria memoria;
    const RecordMemoria topo = FaiRecord("TOPO", "SQUIT");

    bool cambiato = false;
    IndiceVivo indice([&] { return cambiato; });
    indice.Avvia(memoria.Fai());
    indice.Lezione(3, topo);
    indice.Aspetta();
    indice.Prendi();
    ASSERT_EQ(indice.Attuale(), Stato::Pronto);
    EXPECT_EQ(indice.Indice()->Record(), 4);
    EXPECT_EQ(indice.Indice()->Uguale("TOPO"), 3);

    indice.Lezione(4, topo);  // right after: taken in
    EXPECT_EQ(indice.Indice()->Record(), 5);
    EXPECT_FALSE(indice.Cambiato());
    EXPECT_EQ(indice.Attuale(), Stato::Pronto);
    indice.Lezione(9, topo);  // not where the index ends
    EXPECT_EQ(indice.Attuale(), Stato::Nessuno);

    indice.Avvia(memoria.Fai());
    indice.Lezione(7, topo);  // during the making, out of place
    indice.Aspetta();
    indice.Prendi();
    EXPECT_EQ(indice.Attuale(), Stato::Nessuno);

    indice.Avvia(memoria.Fai());
    indice.Aspetta();
    indice.Prendi();
    ASSERT_EQ(indice.Attuale(), Stato::Pronto);
    cambiato = true;
    EXPECT_TRUE(indice.Cambiato());
    EXPECT_EQ(indice.Attuale(), Stato::Nessuno);
}
