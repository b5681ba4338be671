// One question's reading of the whole memory, shared among threads a block at a time.
#include "core/LetturaMemoria.h"

#include "core/AreaGrande.h"
#include "core/Fili.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <numeric>
#include <vector>

namespace {

constexpr std::int64_t RecordPerAiuto = 1 << 15;  // about 4 MB: less is not worth a thread
constexpr unsigned MassimoLettori = 8;
constexpr std::size_t RecordPerBlocco = LettoreRecord::RecordPerBlocco;

// One question's reading of the memory, shared by the threads that take
// part: each claims the next block in file order until none is left.
class Lettura {
public:
    Lettura(const LettoreRecord& lettore, const DomandaPronta& domanda, std::int64_t record)
        : Lettore(lettore), Domanda(domanda), Record(record), PrimaEsatta(record) {}

    // What one thread found, and the first block it could not read.
    struct Parte {
        explicit Parte(std::size_t migliori) : Trovato(migliori) {}
        Esito Trovato;
        std::exception_ptr Errore;
        std::int64_t DoveErrore = 0;  // first record of the block that could not be read
    };

    void Leggi(Parte& parte, RecordMemoria* blocco, std::uint32_t* candidati) noexcept {
        for (;;) {
            const std::int64_t primo = Prossimo.fetch_add(RecordPerBlocco);
            // Blocks are claimed in file order, so every block before an
            // exact match is read whole by someone; later ones can go.
            if (primo >= Record || primo > PrimaEsatta.load()) return;
            const std::size_t chiesti = static_cast<std::size_t>(std::min<std::int64_t>(Record - primo, RecordPerBlocco));
            std::size_t letti;
            try {
                letti = Lettore.Leggi(primo, blocco, chiesti);
            } catch (...) {
                parte.Errore = std::current_exception();
                parte.DoveErrore = primo;
                return;
            }
            if (CercaEsatta(blocco, letti, primo, parte.Trovato)) return;
            Punteggia(blocco, letti, primo, candidati, parte.Trovato.Migliori);
        }
    }

private:
    // An exact match in the block wins over every score: the search stops.
    bool CercaEsatta(const RecordMemoria* blocco, std::size_t letti, std::int64_t primo, Esito& esito) {
        for (std::size_t k = 0; k < letti; ++k) {
            if (!Domanda.Uguale(blocco[k])) continue;
            const std::int64_t qui = primo + static_cast<std::int64_t>(k);
            esito.Esatta = qui;
            esito.LettaEsatta = blocco[k];
            std::int64_t prima = PrimaEsatta.load();
            while (qui < prima && !PrimaEsatta.compare_exchange_weak(prima, qui)) {
            }
            return true;
        }
        return false;
    }

    // A record scores above 0 only if its words hold the question's longest
    // one, so only the records whose question holds it whole are split. A
    // question with no word at all gets no such shortcut.
    void Punteggia(const RecordMemoria* blocco, std::size_t letti, std::int64_t primo, std::uint32_t* candidati,
                   Classifica<Punteggiato>& migliori) {
        // Once every place is held at the highest reachable score, no later
        // record can enter: later blocks are read for an exact match only.
        if (migliori.Soglia() >= Domanda.Massimo) return;
        const std::string_view piu = Domanda.Parole[0];
        std::size_t quanti = letti;
        if (piu.empty())
            std::iota(candidati, candidati + letti, 0u);
        else
            quanti = Domanda.Cerca(blocco, letti, piu, candidati);
        ListaVista parole;
        for (std::size_t c = 0; c < quanti && migliori.Soglia() < Domanda.Massimo; ++c) {
            const RecordMemoria& record = blocco[candidati[c]];
            if (!Domanda.PuoSuperare(record.TestoDomanda(), migliori.Soglia())) continue;
            Dividi(record.TestoDomanda(), parole);
            const int punti = Punti(Domanda.Parole, parole);
            if (punti > migliori.Soglia()) migliori.Proponi({primo + candidati[c], punti, record});
        }
    }

    const LettoreRecord Lettore;
    const DomandaPronta& Domanda;
    const std::int64_t Record;
    std::atomic<std::int64_t> Prossimo = 0;
    std::atomic<std::int64_t> PrimaEsatta;  // lowest record known to match exactly
};

}  // namespace

Esito LeggiMemoria(const LettoreRecord& lettore, const DomandaPronta& domanda, std::int64_t record,
                   std::size_t migliori, unsigned lasciati) {
    Lettura lettura(lettore, domanda, record);

    // Helper threads on the other cores for a large memory; this thread
    // reads too, and alone when no thread can be had.
    const unsigned tutti = CpuUsabili();
    const unsigned core = std::max(1u, std::min(tutti > lasciati ? tutti - lasciati : 1u, MassimoLettori));
    const auto aiuti = static_cast<std::size_t>(std::min<std::int64_t>(core - 1, record / RecordPerAiuto));
    // Each part made in place, its room for the best records with it.
    std::vector<Lettura::Parte> parti;
    parti.reserve(aiuti + 1);
    for (std::size_t i = 0; i <= aiuti; ++i) parti.emplace_back(migliori);
    // Each thread's block and candidates, all in one room of whole huge
    // pages: a new process then meets a few page faults in its first
    // reading, not one for every page of every block.
    // Each starts on a cache line of its own.
    const std::size_t capienza = static_cast<std::size_t>(std::min<std::int64_t>(record, RecordPerBlocco));
    const std::size_t perFilo = (capienza * (sizeof(std::uint32_t) + sizeof(RecordMemoria)) + 63) & ~std::size_t{63};
    const AreaGrande area(PagineGrandiIntere(perFilo * (aiuti + 1)));
    const auto candidati = [&](std::size_t i) { return reinterpret_cast<std::uint32_t*>(area.Come<char>() + i * perFilo); };
    const auto blocco = [&](std::size_t i) { return reinterpret_cast<RecordMemoria*>(candidati(i) + capienza); };
    // Records are handed out one block at a time: the threads there are
    // read them all.
    Fili lettori;
    lettori.Avvia(aiuti, [&](std::size_t i) { lettura.Leggi(parti[i + 1], blocco(i + 1), candidati(i + 1)); });
    lettura.Leggi(parti[0], blocco(0), candidati(0));
    lettori.Aspetta();

    Esito esito(migliori);
    const Lettura::Parte* errore = nullptr;
    for (const Lettura::Parte& parte : parti) {
        if (parte.Errore && (!errore || parte.DoveErrore < errore->DoveErrore)) errore = &parte;
        if (parte.Trovato.Esatta >= 0 && (esito.Esatta < 0 || parte.Trovato.Esatta < esito.Esatta)) {
            esito.Esatta = parte.Trovato.Esatta;
            esito.LettaEsatta = parte.Trovato.LettaEsatta;
        }
        esito.Migliori.Unisci(parte.Trovato.Migliori);
    }
    if (errore && (esito.Esatta < 0 || errore->DoveErrore < esito.Esatta)) std::rethrow_exception(errore->Errore);
    return esito;
}

