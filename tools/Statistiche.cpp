// statistiche: a memory's records, distinct questions, repeats, empty
// answers and most common words, counted on every core.
#include "tools/Statistiche.h"

#include "core/Fili.h"
#include "core/Parole.h"
#include "core/TabellaAperta.h"
#include "tools/Avanzamento.h"
#include "tools/Comandi.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

namespace {

// How often each word comes, every word's bytes kept once.
class ContaParole {
public:
    void Conta(std::string_view parola, std::int64_t volte = 1) { Conta(parola, volte, ChiaveDi(parola)); }
    // The same with the word's key, from PerOgni.
    void Conta(std::string_view parola, std::int64_t volte, std::uint64_t chiave) {
        const std::size_t dove = Posti.Cerca(Mescola(chiave), [&](std::uint32_t n) {
            return Chiavi[n - 1] == chiave && (parola.size() <= MaxChiave || Parola(n) == parola);
        });
        if (const std::uint32_t n = Posti[dove]) {
            Volte[n - 1] += volte;
            return;
        }
        if (Volte.size() >= UINT32_MAX - 1) throw std::bad_alloc();
        Testi.append(parola);
        Fini.push_back(Testi.size());
        Chiavi.push_back(chiave);
        Volte.push_back(volte);
        Posti.Occupa(dove, static_cast<std::uint32_t>(Volte.size()),
                     [this](std::uint32_t n) { return Mescola(Chiavi[n - 1]); });
    }

    // Fai(word, how often, its key) for every word.
    template <class F>
    void PerOgni(F&& fai) const {
        for (std::uint32_t n = 1; n <= Volte.size(); ++n) fai(Parola(n), Volte[n - 1], Chiavi[n - 1]);
    }
    std::size_t Quante() const { return Volte.size(); }

private:
    // A word of up to seven bytes is its own key, as the word rule packs
    // it; a longer one's is its hash with the top byte all ones, which no
    // short word's key has. Most words are short: compared as one number.
    static std::uint64_t ChiaveDi(std::string_view parola) {
        return parola.size() <= MaxChiave ? Chiave(parola) : HashTesto(parola, 0) | 0xFF00000000000000u;
    }
    // Word N, from 1.
    std::string_view Parola(std::uint32_t n) const { return {Testi.data() + Fini[n - 1], Fini[n] - Fini[n - 1]}; }

    TabellaAperta<std::uint32_t> Posti{64};  // the words' numbers, from 1
    std::string Testi;                        // every word's bytes, back to back
    std::vector<std::size_t> Fini{0};         // word n is Testi[Fini[n - 1], Fini[n])
    std::vector<std::uint64_t> Chiavi;        // each word's key
    std::vector<std::int64_t> Volte;
};

constexpr std::int64_t RecordPerAiuto = 1 << 15;  // about 4 MB: less is not worth a thread
constexpr unsigned MassimoContatori = 8;
constexpr std::size_t RecordPerBlocco = LettoreRecord::RecordPerBlocco;

// statistiche's counting, shared by threads that each claim the next block
// of records until none is left. Each question and each pair met is known
// by one entry of one table, for the first of its records that got there:
// a record whose question is new brings a new pair too, so a pair needs an
// entry of its own only when its question came before with another answer.
// One entry at most for each record, whatever the order the threads go in.
class Conteggio {
public:
    Conteggio(const LettoreRecord& memoria, std::int64_t record, FunzioneHash hash)
        : Memoria(memoria), Record(record), Hash(hash),
          Visti(static_cast<std::uint64_t>(record), static_cast<std::uint64_t>(record)), Riletti(RilettiPer(record)) {}

    // What one thread counted, and what stopped it; on cache lines of its
    // own, which no other thread's counting touches.
    struct alignas(64) Parte {
        Statistica Conti;
        ContaParole Parole;
        std::exception_ptr Errore;
    };

    // Counts blocks until none is left; the thread that shows the progress
    // passes Avanzamento.
    void Conta(Parte& parte, Avanzamento* avanzamento) noexcept {
        try {
            Blocco blocco(Memoria, Riletti, static_cast<std::size_t>(std::min<std::int64_t>(Record, RecordPerBlocco)));
            for (;;) {
                const std::int64_t primo = Prossimo.fetch_add(RecordPerBlocco);
                if (primo >= Record) return;
                const auto chiesti = static_cast<std::size_t>(std::min<std::int64_t>(Record - primo, RecordPerBlocco));
                blocco.Leggi(primo, chiesti);
                ContaBlocco(blocco, parte);
                const std::int64_t fatti = Fatti.fetch_add(static_cast<std::int64_t>(chiesti)) + static_cast<std::int64_t>(chiesti);
                if (avanzamento) avanzamento->Fatti(fatti);
            }
        } catch (...) {
            parte.Errore = std::current_exception();
        }
    }

private:
    // A thread's block of records.
    class Blocco {
    public:
        Blocco(const LettoreRecord& memoria, RecordRiletti& riletti, std::size_t capienza)
            : Hash(capienza), Memoria(memoria), Riletti(riletti), Record(capienza) {}

        void Leggi(std::int64_t primo, std::size_t chiesti) {
            Primo = static_cast<std::uint64_t>(primo);
            Letti = Memoria.Leggi(primo, Record.data(), chiesti);
        }
        std::span<const RecordMemoria> Letto() const { return {Record.data(), Letti}; }
        std::uint64_t Primo = 0;
        std::vector<std::uint64_t> Hash;  // each record's question's

        // The record at Posto: from the block when it is there. Read
        // already by a thread, it is gone only if the file was cut since.
        const RecordMemoria& Riletto(std::uint64_t posto) {
            if (posto - Primo < Letti) return Record[posto - Primo];
            if (const RecordMemoria* inSerie = Serie.Record(posto)) return *inSerie;
            return Riletti.Record(posto, Riserva, [this](std::uint64_t p, RecordMemoria& letto) {
                letto = Serie.Rileggi(p, [this](std::uint64_t da, RecordMemoria* dove, std::size_t quanti) {
                    return Memoria.Leggi(static_cast<std::int64_t>(da), dove, quanti);
                });
            });
        }

    private:
        const LettoreRecord& Memoria;
        RecordRiletti& Riletti;
        std::vector<RecordMemoria> Record;
        std::size_t Letti = 0;
        RecordMemoria Riserva{};
        SerieRiletta Serie;
    };

    void ContaBlocco(Blocco& blocco, Parte& parte) {
        const std::span<const RecordMemoria> letto = blocco.Letto();
        for (std::size_t k = 0; k < letto.size(); ++k) blocco.Hash[k] = Hash(letto[k].TestoDomanda(), 0);
        for (std::size_t k = 0; k < std::min(Anticipo, letto.size()); ++k) Visti.Anticipa(blocco.Hash[k]);
        Statistica conti;  // the block's, added to the part's at the end
        ListaVista parole;
        for (std::size_t k = 0; k < letto.size(); ++k) {
            if (k + Anticipo < letto.size()) Visti.Anticipa(blocco.Hash[k + Anticipo]);
            const std::string_view domanda = letto[k].TestoDomanda(), risposta = letto[k].TestoRisposta();
            const std::uint64_t posto = blocco.Primo + k;
            ++conti.Letti;
            if (risposta.empty()) ++conti.RisposteVuote;
            Dividi(domanda, parole);
            for (const std::string_view parola : parole)
                if (!parola.empty() && !ParolaEsclusa(parola)) parte.Parole.Conta(parola);

            const RecordMemoria* trovato = nullptr;  // the record met before with this question
            const auto stessaDomanda = [&](std::uint64_t visto) {
                trovato = &blocco.Riletto(visto);
                return trovato->TestoDomanda() == domanda;
            };
            if (Visti.Trova<true>(blocco.Hash[k], posto, stessaDomanda) < 0) {
                ++conti.DomandeDiverse;
                continue;
            }
            if (trovato->TestoRisposta() == risposta) {
                ++conti.Doppi;
                continue;
            }
            const auto stessaCoppia = [&](std::uint64_t visto) {
                const RecordMemoria& altro = blocco.Riletto(visto);
                return altro.TestoDomanda() == domanda && altro.TestoRisposta() == risposta;
            };
            if (Visti.Trova<true>(Hash(risposta, blocco.Hash[k]), posto, stessaCoppia) >= 0) ++conti.Doppi;
        }
        parte.Conti.Letti += conti.Letti;
        parte.Conti.DomandeDiverse += conti.DomandeDiverse;
        parte.Conti.Doppi += conti.Doppi;
        parte.Conti.RisposteVuote += conti.RisposteVuote;
    }

    static constexpr std::size_t Anticipo = 16;
    const LettoreRecord& Memoria;
    const std::int64_t Record;
    const FunzioneHash Hash;
    TabellaVisti Visti;
    RecordRiletti Riletti;
    std::atomic<std::int64_t> Prossimo = 0;  // the first record of the next block to claim
    std::atomic<std::int64_t> Fatti = 0;     // records counted
};

}  // namespace

namespace {

using Classifica = std::vector<std::pair<std::string, std::int64_t>>;

// The Quante words of Parole that come most often, the most first and equals
// by their bytes, as statistiche shows them.
template <class Coppie>
void Ordina(Coppie& parole, std::size_t quante) {
    const auto prima = [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    };
    const auto fine = parole.begin() + static_cast<std::ptrdiff_t>(std::min(quante, parole.size()));
    std::partial_sort(parole.begin(), fine, parole.end(), prima);
    parole.erase(fine, parole.end());
}

// The Quante words the parts counted most often. A word may be in every
// part: each of Fili threads adds up the parts' counts of its share of the
// words (by their keys) and ranks them, then the shares' best are ranked.
Classifica PiuComuni(const std::vector<Conteggio::Parte>& parti, std::size_t quante) {
    const std::size_t fili = parti.size();
    std::vector<Classifica> migliori(fili);
    std::vector<std::exception_ptr> errori(fili);
    const auto somma = [&](std::size_t mia) noexcept {
        try {
            ContaParole parole;
            const ContaParole* sola = fili == 1 ? &parti[0].Parole : nullptr;  // nothing to add up
            if (!sola)
                for (const Conteggio::Parte& parte : parti)
                    parte.Parole.PerOgni([&](std::string_view parola, std::int64_t volte, std::uint64_t chiave) {
                        if ((Mescola(chiave) >> 32) % fili == mia) parole.Conta(parola, volte, chiave);
                    });
            std::vector<std::pair<std::string_view, std::int64_t>> tutte;
            tutte.reserve((sola ? sola : &parole)->Quante());
            (sola ? sola : &parole)->PerOgni([&](std::string_view parola, std::int64_t volte, std::uint64_t) {
                tutte.emplace_back(parola, volte);
            });
            Ordina(tutte, quante);
            migliori[mia].assign(tutte.begin(), tutte.end());
        } catch (...) {
            errori[mia] = std::current_exception();
        }
    };
    Fili aiuti;
    const std::size_t partiti = aiuti.Avvia(fili - 1, [&](std::size_t k) { somma(k + 1); });
    // The shares of the threads not had are added up here.
    for (std::size_t i = partiti + 1; i < fili; ++i) somma(i);
    somma(0);
    aiuti.Aspetta();
    Classifica tutte;
    for (std::size_t i = 0; i < fili; ++i) {
        if (errori[i]) std::rethrow_exception(errori[i]);
        std::move(migliori[i].begin(), migliori[i].end(), std::back_inserter(tutte));
    }
    Ordina(tutte, quante);
    return tutte;
}

}  // namespace

Statistica ContaMemoria(const LettoreRecord& memoria, Avanzamento* avanzamento, FunzioneHash hash,
                        std::size_t parole) {
    const std::int64_t record = memoria.NumeroRecord();
    Conteggio conteggio(memoria, record, hash);

    // Helper threads on the other cores for a large memory; this thread
    // counts too, alone when no thread can be had, and shows the progress.
    const unsigned core = std::min(CpuUsabili(), MassimoContatori);
    const auto aiuti = static_cast<std::size_t>(std::min<std::int64_t>(core - 1, record / RecordPerAiuto));
    std::vector<Conteggio::Parte> parti(aiuti + 1);
    Fili contatori;
    const std::size_t partiti =
        contatori.Avvia(aiuti, [&](std::size_t k) { conteggio.Conta(parti[k + 1], nullptr); });
    conteggio.Conta(parti[0], avanzamento);
    contatori.Aspetta();
    parti.resize(partiti + 1);  // those that never ran counted nothing

    Statistica statistica;
    for (const Conteggio::Parte& parte : parti) {
        if (parte.Errore) std::rethrow_exception(parte.Errore);
        statistica.Letti += parte.Conti.Letti;
        statistica.DomandeDiverse += parte.Conti.DomandeDiverse;
        statistica.Doppi += parte.Conti.Doppi;
        statistica.RisposteVuote += parte.Conti.RisposteVuote;
    }
    statistica.Parole = PiuComuni(parti, parole);
    return statistica;
}

int Statistiche(const Riga& riga) {
    Analisi analisi(
        "Conta nella memoria FILE (senza FILE, memoria.kvn) i record, le domande\n"
        "diverse, i record doppi (domanda e risposta uguali a un record precedente),\n"
        "le risposte vuote, e mostra le parole più comuni delle domande, come le\n"
        "vede Tivarda (senza articoli, preposizioni e congiunzioni).",
        Analisi::ConMemoria | Analisi::ConGrezzo | Analisi::SoloLettura);
    analisi.Parser.addPositionalArgument("FILE", "La memoria.", "[FILE]");
    if (const auto esito = analisi.Leggi(riga)) return *esito;

    C_analizza memoria(analisi.FileFacoltativo(riga), C_analizza::Accesso::SolaLettura);
    Avanzamento avanzamento("statistiche", memoria.NumeroRecord());
    constexpr std::size_t ParoleMostrate = 10;
    const Statistica conti = ContaMemoria(memoria.Lettore(), &avanzamento, HashTesto, ParoleMostrate);
    avanzamento.Chiudi();

    Scrivi(stdout, "record: " + std::to_string(memoria.NumeroRecord()) + "\n");
    Scrivi(stdout, "domande diverse: " + std::to_string(conti.DomandeDiverse) + "\n");
    Scrivi(stdout, "record doppi: " + std::to_string(conti.Doppi) + "\n");
    Scrivi(stdout, "risposte vuote: " + std::to_string(conti.RisposteVuote) + "\n");
    if (const std::int64_t coda = memoria.Lettore().CodaSpaiata())
        Scrivi(stdout, "coda spaiata: " + std::to_string(coda) + " byte\n");

    if (conti.Parole.empty()) return 0;
    Scrivi(stdout, "parole più comuni delle domande:\n");
    for (const auto& [parola, volte] : conti.Parole)
        Scrivi(stdout, "  " + riga.Testo(parola) + "\t" + std::to_string(volte) + "\n");
    return 0;
}

