// The index of a memory: made from one reading of its records, shared among
// threads, then asked for the first record of a question and for the record
// that wins by score.
//
// The making goes in three steps, each shared among the threads a part at a
// time, in the order the parts come in the file:
//   1. the reading: a part's fingerprints and word lists, its words numbered
//      by a dictionary of the thread's own; then, one part after another in
//      file order, the words new in it get the index's numbers (the numbers
//      a single reading would give) and its lists their place;
//   2. the stored questions in buckets by fingerprint, in file order;
//   3. the records of each word, in file order.
#include "core/IndiceRisposte.h"

#include "core/Classifica.h"
#include "core/Fili.h"
#include "core/Mutex.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>

namespace {

constexpr std::uint32_t Assente = std::numeric_limits<std::uint32_t>::max();

// Both halves of the product of X and a fixed odd number, folded together:
// every bit of X reaches every bit of the result.
std::uint64_t Mescola(std::uint64_t x) {
    __extension__ using Doppio = unsigned __int128;
    const Doppio prodotto = static_cast<Doppio>(x) * 0x9E3779B97F4A7C15u;
    return static_cast<std::uint64_t>(prodotto >> 64) ^ static_cast<std::uint64_t>(prodotto);
}

// A text's fingerprint, eight bytes at a time: words and questions are
// short, and a general string hash costs several times more on them.
std::uint64_t Impronta(std::string_view testo) {
    std::uint64_t impronta = 0x243F6A8885A308D3u ^ testo.size();
    std::size_t i = 0;
    for (; i + 8 <= testo.size(); i += 8) {
        std::uint64_t otto;
        std::memcpy(&otto, testo.data() + i, 8);
        impronta = Mescola(impronta ^ otto);
    }
    if (i < testo.size()) {
        std::uint64_t resto = 0;
        std::memcpy(&resto, testo.data() + i, testo.size() - i);
        impronta = Mescola(impronta ^ resto);
    }
    return Mescola(impronta ^ 0x13198A2E03707344u);
}

template <class V>
std::size_t ByteDi(const V& v) {
    return v.size() * sizeof(*v.data());
}

// Counts turned in place into the starts they give, one more at the end.
template <class V>
void InInizi(V& conti) {
    std::uint32_t inizio = 0;
    for (std::uint32_t& conto : conti) inizio += std::exchange(conto, inizio);
}

constexpr unsigned MassimoFili = 8;
constexpr std::int64_t RecordPerFilo = 1 << 15;  // less is not worth a thread
// About three milliseconds of reading for one thread: a stop or a hold is
// met that soon.
constexpr std::size_t RecordPerParteScelto = 4 * LettoreRecord::RecordPerBlocco;
// A thread's own dictionary starts again past this many words, so that a
// memory of very many words is not held once a thread.
constexpr std::size_t MassimoParoleDelFilo = 1 << 16;

// The words a thread met, numbered from 0 in the order met, with their
// fingerprints, for the index's dictionary to number them again. A word of
// up to eight bytes is found by its bytes as one number, a longer one by
// its fingerprint and its text: finding a word is most of a part's work.
class ParoleDelFilo {
public:
    // Parola's number. Parola lies in a record's question, so that eight
    // bytes can be read from its start.
    std::uint32_t Numero(std::string_view parola) {
        static_assert(OffsetDomanda + MaxTesto + 8 <= DimRecord);
        const auto lunghezza = static_cast<std::uint8_t>(parola.size());
        std::uint64_t chiave;
        if (lunghezza <= 8) {
            std::memcpy(&chiave, parola.data(), 8);
            if (lunghezza < 8) chiave &= (std::uint64_t{1} << (8 * lunghezza)) - 1;
        } else {
            chiave = Impronta(parola);
        }
        std::size_t i = Mescola(chiave ^ lunghezza) & Maschera;
        for (; Posti[i].Numero != 0; i = (i + 1) & Maschera) {
            const Posto& posto = Posti[i];
            if (posto.Chiave == chiave && posto.Lunghezza == lunghezza &&
                (lunghezza <= 8 || Parola(posto.Numero - 1) == parola))
                return posto.Numero - 1;
        }
        const auto numero = static_cast<std::uint32_t>(Impronte.size());
        Impronte.push_back(lunghezza <= 8 ? Impronta(parola) : chiave);
        Testi.insert(Testi.end(), parola.begin(), parola.end());
        Fini.push_back(static_cast<std::uint32_t>(Testi.size()));
        Posti[i] = {chiave, numero + 1, lunghezza};
        if (2 * Impronte.size() > Maschera + 1) Cresci();
        return numero;
    }

    std::size_t Quante() const { return Impronte.size(); }
    std::string_view Parola(std::uint32_t numero) const {
        const std::uint32_t inizio = numero == 0 ? 0 : Fini[numero - 1];
        return {Testi.data() + inizio, Fini[numero] - inizio};
    }
    std::uint64_t ImprontaDi(std::uint32_t numero) const { return Impronte[numero]; }

    void Svuota() {
        Posti.assign(Iniziali, Posto{});
        Maschera = Iniziali - 1;
        Impronte.clear();
        Testi.clear();
        Fini.clear();
    }

private:
    struct Posto {
        std::uint64_t Chiave = 0;  // the bytes of a short word, the fingerprint of a long one
        std::uint32_t Numero = 0;  // the word's number + 1; 0 while free
        std::uint8_t Lunghezza = 0;
    };
    static constexpr std::size_t Iniziali = 256;

    void Cresci() {
        std::vector<Posto> vecchi(2 * Posti.size());
        vecchi.swap(Posti);
        Maschera = Posti.size() - 1;
        for (const Posto& posto : vecchi) {
            if (posto.Numero == 0) continue;
            std::size_t i = Mescola(posto.Chiave ^ posto.Lunghezza) & Maschera;
            while (Posti[i].Numero != 0) i = (i + 1) & Maschera;
            Posti[i] = posto;
        }
    }

    std::vector<Posto> Posti = std::vector<Posto>(Iniziali);  // never more than half taken
    std::size_t Maschera = Iniziali - 1;
    std::vector<std::uint64_t> Impronte;
    std::vector<char> Testi;
    std::vector<std::uint32_t> Fini;  // word n ends at Testi[Fini[n]]
};

// The threads of one making: each step shares its parts among them, the
// next part to the next thread free, after a look at Continua. A stop, a
// failure or a false from a part stops the step everywhere.
class Squadra {
public:
    Squadra(unsigned fili, const IndiceRisposte::Permesso& continua) : Fili(fili), Continua(continua) {}

    // Fai(part, thread) for each part below Parti, on as many threads as
    // there are parts, up to all of them. False once stopped; raises what a
    // Fai raised, once every thread has ended.
    template <class F>
    bool PerOgni(std::size_t parti, F&& fai) {
        std::atomic<std::size_t> prossima = 0;
        const auto lavora = [&](unsigned filo) noexcept {
            while (!Arresto.load(std::memory_order_relaxed)) {
                try {
                    if (Continua && !Continua(filo)) return Ferma();
                    const std::size_t parte = prossima.fetch_add(1, std::memory_order_relaxed);
                    if (parte >= parti) return;
                    if (!fai(parte, filo)) return Ferma();
                } catch (...) {
                    {
                        const Tenuto tenuto(Blocco);
                        if (!Errore) Errore = std::current_exception();
                    }
                    return Ferma();
                }
            }
        };
        // The parts go to whichever thread is free: those there are do them all.
        const std::size_t quanti = std::min<std::size_t>(Fili, parti);
        ::Fili aiuti;
        aiuti.Avvia(quanti > 0 ? quanti - 1 : 0, [&](std::size_t k) { lavora(static_cast<unsigned>(k + 1)); });
        lavora(0);
        aiuti.Aspetta();
        const Tenuto tenuto(Blocco);
        if (Errore) std::rethrow_exception(Errore);
        return !Arresto.load();
    }

    void Ferma() EXCLUDES(Blocco) {
        {
            const Tenuto tenuto(Blocco);
            Arresto.store(true);
        }
        Cambio.notify_all();
    }

    unsigned Quanti() const { return Fili; }
    bool Fermata() const { return Arresto.load(); }

    // For a step's own waits: its state under Blocco, Cambio notified at a
    // change of it and at a stop.
    Mutex Blocco;
    std::condition_variable_any Cambio;

private:
    const unsigned Fili;
    const IndiceRisposte::Permesso& Continua;
    std::atomic<bool> Arresto = false;  // changed under Blocco, so that a wait meets it
    std::exception_ptr Errore GUARDED_BY(Blocco);
};

// The words of a record, each once, as Fai(word).
template <class F>
void ParoleDistinte(ParoleNumerate lista, F&& fai) {
    for (int p = 0; p < lista.Quante; ++p)
        if (std::find(lista.Parole, lista.Parole + p, lista.Parole[p]) == lista.Parole + p) fai(lista.Parole[p]);
}

}  // namespace

std::string_view IndiceRisposte::Dizionario::Parola(std::uint32_t numero) const {
    return {Testi.data() + Inizi[numero], Inizi[numero + 1] - Inizi[numero]};
}

std::size_t IndiceRisposte::Dizionario::Cerca(std::string_view parola, std::size_t impronta) const {
    return Posti.Cerca(impronta, [&](std::uint32_t numero) { return Parola(numero) == parola; });
}

std::uint32_t IndiceRisposte::Dizionario::Numero(std::string_view parola) const {
    if (parola.empty()) return 0;
    const std::uint32_t numero = Posti[Cerca(parola, Impronta(parola))];
    return numero != 0 ? numero : Assente;
}

std::uint32_t IndiceRisposte::Dizionario::Aggiungi(std::string_view parola) {
    return Aggiungi(parola, Impronta(parola));
}

std::uint32_t IndiceRisposte::Dizionario::Aggiungi(std::string_view parola, std::uint64_t impronta) {
    if (parola.empty()) return 0;
    const std::size_t posto = Cerca(parola, impronta);
    if (Posti[posto] != 0) return Posti[posto];

    const auto numero = static_cast<std::uint32_t>(Parole() + 1);  // numbers from 1
    Testi.insert(Testi.end(), parola.begin(), parola.end());
    Inizi.push_back(static_cast<std::uint32_t>(Testi.size()));
    Posti.Occupa(posto, numero, [this](std::uint32_t n) { return Impronta(Parola(n)); });
    return numero;
}

std::size_t IndiceRisposte::Dizionario::Byte() const { return ByteDi(Testi) + ByteDi(Inizi) + Posti.Byte(); }

std::size_t IndiceRisposte::Byte() const {
    return Parole.Byte() + ByteDi(InizioSecchio) + ByteDi(Voci) + ByteDi(InizioLista) + ByteDi(ParoleRecord) +
           ByteDi(InizioElenco) + ByteDi(Elenchi) + ByteDi(Aggiunti);
}

// One making of the index: its three steps, on the threads of a Squadra.
class IndiceRisposte::Costruzione {
public:
    Costruzione(const LettoreRecord& memoria, std::size_t limite, const Permesso& continua, Divisione come)
        : Memoria(memoria), Limite(limite), Record(static_cast<std::size_t>(memoria.NumeroRecord())),
          PerParte(come.RecordPerParte > 0 ? come.RecordPerParte : RecordPerParteScelto),
          Lavoro(FiliPer(come.Fili, Record), continua), Indice(new IndiceRisposte) {}

    // The index, or null when stopped or too large.
    std::unique_ptr<IndiceRisposte> Fai() {
        // Every count and offset below fits 32 bits, with room for a part
        // read between two looks at the size.
        Limite = std::min<std::size_t>(Limite, std::numeric_limits<std::uint32_t>::max() / 2);
        if (Record > Limite / sizeof(std::uint32_t)) return nullptr;
        if (!Leggi() || !Secchi() || !Elenchi()) return nullptr;
        return std::move(Indice);
    }

private:
    static unsigned FiliPer(unsigned chiesti, std::size_t record) {
        if (chiesti > 0) return chiesti;
        const unsigned core = std::min(CpuUsabili(), MassimoFili);
        return static_cast<unsigned>(std::clamp<std::size_t>(record / RecordPerFilo, 1, core));
    }

    static std::size_t Parti(std::size_t record, std::size_t perParte) { return (record + perParte - 1) / perParte; }

    // What a thread keeps from one part to the next.
    struct DelFilo {
        std::unique_ptr<RecordMemoria[]> Blocco;
        ParoleDelFilo Parole;
        std::vector<std::uint32_t> Traduzione;  // the index's number of each of Parole's words met so far
        std::vector<std::uint32_t> Numeri;      // the part's words by Parole's numbers, record after record
        std::vector<std::uint8_t> Quante;       // how many words each record of the part has
    };

    // Step 1: every record's fingerprint and word list. False when stopped
    // or too large.
    bool Leggi() {
        Impronte = FilaGrande<std::uint64_t>(Record);
        Indice->InizioLista = FilaGrande<std::uint32_t>(Record + 1);
        // Room for the most words the records can have, or the index may:
        // room never written costs nothing.
        Indice->ParoleRecord = FilaGrande<std::uint32_t>(std::min(Record * NumParole, Limite / sizeof(std::uint32_t)));
        std::vector<DelFilo> fili(Lavoro.Quanti());
        {
            const Tenuto tenuto(Lavoro.Blocco);
            Fine = Parti(Record, PerParte);
        }
        const bool letta = Lavoro.PerOgni(Parti(Record, PerParte), [&](std::size_t parte, unsigned filo) {
            return LeggiParte(parte, fili[filo]);
        });
        if (!letta) return false;
        const Tenuto tenuto(Lavoro.Blocco);
        Indice->Letti = Letti;
        Indice->InizioLista.Accorcia(Letti + 1);
        Indice->ParoleRecord.Accorcia(Usati);
        return true;
    }

    bool LeggiParte(std::size_t parte, DelFilo& filo) {
        const std::size_t primo = parte * PerParte, chiesti = std::min(Record - primo, PerParte);
        if (!filo.Blocco)
            filo.Blocco = std::make_unique_for_overwrite<RecordMemoria[]>(std::min(PerParte, LettoreRecord::RecordPerBlocco));
        if (filo.Parole.Quante() > MassimoParoleDelFilo) {
            filo.Parole.Svuota();
            filo.Traduzione.clear();
        }
        filo.Numeri.clear();
        filo.Quante.clear();
        std::int64_t senzaParole = -1;
        std::size_t letti = 0;
        ListaVista parole;
        while (letti < chiesti) {
            const std::size_t voluti = std::min(chiesti - letti, LettoreRecord::RecordPerBlocco);
            const std::size_t avuti = Memoria.Leggi(static_cast<std::int64_t>(primo + letti), filo.Blocco.get(), voluti);
            for (std::size_t k = 0; k < avuti; ++k) {
                const std::string_view domanda = filo.Blocco[k].TestoDomanda();
                Impronte[primo + letti + k] = Impronta(domanda);
                Dividi(domanda, parole);
                std::uint8_t quante = 0;
                for (; quante < NumParole && !parole[quante].empty(); ++quante)
                    filo.Numeri.push_back(filo.Parole.Numero(parole[quante]));
                if (quante == 0 && senzaParole < 0) senzaParole = static_cast<std::int64_t>(primo + letti + k);
                filo.Quante.push_back(quante);
            }
            letti += avuti;
            if (avuti < voluti) break;  // the file shrank under the reading
        }

        // In file order: the words new in the part are numbered, and its
        // lists take their place after those of the parts before it.
        std::size_t base;
        bool troppo;
        {
            const Tenuto tenuto(Lavoro.Blocco);
            while (Messe != parte && parte < Fine && !Lavoro.Fermata()) Lavoro.Blocco.Aspetta(Lavoro.Cambio);
            if (parte >= Fine || Lavoro.Fermata()) return true;  // past the file's end, or stopped: nothing to add
            for (auto numero = static_cast<std::uint32_t>(filo.Traduzione.size()); numero < filo.Parole.Quante(); ++numero)
                filo.Traduzione.push_back(Indice->Parole.Aggiungi(filo.Parole.Parola(numero), filo.Parole.ImprontaDi(numero)));
            base = Usati;
            Usati += filo.Numeri.size();
            Letti += letti;
            if (Indice->PrimaSenzaParole < 0) Indice->PrimaSenzaParole = senzaParole;
            if (letti < chiesti) Fine = parte + 1;  // no later part counts
            troppo = Indice->Parole.Byte() + Usati * sizeof(std::uint32_t) + (Letti + 1) * sizeof(std::uint32_t) +
                         Letti * sizeof(std::uint64_t) > Limite;
            ++Messe;
        }
        Lavoro.Cambio.notify_all();
        if (troppo) return false;
        std::size_t qui = base, j = 0;
        for (std::size_t k = 0; k < letti; ++k) {
            for (std::uint8_t p = 0; p < filo.Quante[k]; ++p) Indice->ParoleRecord[qui++] = filo.Traduzione[filo.Numeri[j++]];
            Indice->InizioLista[primo + k + 1] = static_cast<std::uint32_t>(qui);
        }
        return true;
    }

    // Step 2: the stored questions in buckets of about two each, their
    // entries in file order. Each bucket's size is counted, then each entry
    // put in its bucket, several threads counting and putting at once; then
    // each bucket's entries are put back in file order.
    bool Secchi() {
        const std::size_t letti = Indice->Letti;
        std::size_t secchi = 1;
        while (2 * secchi < letti) secchi *= 2;
        Indice->MascheraSecchi = secchi - 1;
        Indice->InizioSecchio = FilaGrande<std::uint32_t>(secchi + 1);
        Indice->Voci = FilaGrande<Voce>(letti);
        FilaGrande<std::uint32_t>& inizi = Indice->InizioSecchio;
        const std::uint64_t maschera = Indice->MascheraSecchi;
        const std::size_t fette = Parti(letti, PerParte);
        const auto perFetta = [&](auto&& fai) {
            return [&, fai](std::size_t fetta, unsigned) {
                for (std::size_t r = fetta * PerParte, fine = std::min(letti, r + PerParte); r < fine; ++r) fai(r);
                return true;
            };
        };
        if (!Lavoro.PerOgni(fette, perFetta([&](std::size_t r) {
                std::atomic_ref<std::uint32_t>(inizi[Impronte[r] & maschera]).fetch_add(1, std::memory_order_relaxed);
            })))
            return false;
        InInizi(inizi);
        // Each entry at its bucket's next free place: each bucket's start
        // becomes the next one's.
        if (!Lavoro.PerOgni(fette, perFetta([&](std::size_t r) {
                const std::uint32_t dove = std::atomic_ref<std::uint32_t>(inizi[Impronte[r] & maschera])
                                               .fetch_add(1, std::memory_order_relaxed);
                Indice->Voci[dove] = {static_cast<std::uint32_t>(Impronte[r] >> 32), static_cast<std::uint32_t>(r)};
            })))
            return false;
        std::memmove(inizi.data() + 1, inizi.data(), (secchi - 1) * sizeof(std::uint32_t));
        inizi[0] = 0;
        Impronte = {};
        constexpr std::size_t SecchiPerParte = 1 << 16;
        return Lavoro.PerOgni(Parti(secchi, SecchiPerParte), [&](std::size_t gruppo, unsigned) {
            const std::size_t fine = std::min(secchi, (gruppo + 1) * SecchiPerParte);
            for (std::size_t b = gruppo * SecchiPerParte; b < fine; ++b) {
                Voce* const inizio = Indice->Voci.data() + inizi[b];
                Voce* const termine = Indice->Voci.data() + inizi[b + 1];
                if (termine - inizio > 1)
                    std::sort(inizio, termine, [](const Voce& a, const Voce& v) { return a.Record < v.Record; });
            }
            return true;
        });
    }

    // Step 3: the records of each word, a record once even when it holds
    // the word twice. The records are cut in a few stretches, and each
    // word's count is kept for each stretch, so that each stretch's records
    // go to their own places, in file order, several stretches at once.
    bool Elenchi() {
        const std::size_t letti = Indice->Letti;
        const std::size_t parole = Indice->Parole.Parole() + 2;
        // The counts take at most about half the room of the word lists.
        const std::size_t tratti = std::max<std::size_t>(
            1, std::min({Parti(letti, PerParte), std::size_t{4} * Lavoro.Quanti(), Indice->ParoleRecord.size() / (2 * parole)}));
        const std::size_t lunghezza = Parti(letti, tratti);  // records a stretch
        FilaGrande<std::uint32_t> conti(tratti * parole);
        // Fai(the stretch's counts, word, record) for each record's words.
        const auto perTratto = [&](auto&& fai) {
            return [&, fai](std::size_t tratto, unsigned) {
                std::uint32_t* const suoi = conti.data() + tratto * parole;
                for (std::size_t r = tratto * lunghezza, fine = std::min(letti, r + lunghezza); r < fine; ++r)
                    ParoleDistinte(Indice->ParoleDi(static_cast<std::uint32_t>(r)),
                                   [&](std::uint32_t parola) { fai(suoi, parola, static_cast<std::uint32_t>(r)); });
                return true;
            };
        };
        if (!Lavoro.PerOgni(tratti, perTratto([](std::uint32_t* suoi, std::uint32_t parola, std::uint32_t) {
                ++suoi[parola];
            })))
            return false;

        // Each stretch's count of a word becomes where its records of the
        // word begin within the word's list.
        Indice->InizioElenco = FilaGrande<std::uint32_t>(parole);
        for (std::size_t parola = 0; parola < parole; ++parola) {
            std::uint32_t prima = 0;
            for (std::size_t tratto = 0; tratto < tratti; ++tratto)
                prima += std::exchange(conti[tratto * parole + parola], prima);
            Indice->InizioElenco[parola] = prima;
        }
        InInizi(Indice->InizioElenco);
        if (Lavoro.Fermata()) return false;
        const std::size_t tutti = Indice->InizioElenco[parole - 1];
        if (Indice->Byte() + tutti * sizeof(std::uint32_t) > Limite) return false;
        Indice->Elenchi = FilaGrande<std::uint32_t>(tutti);
        const FilaGrande<std::uint32_t>& inizi = Indice->InizioElenco;
        std::uint32_t* const elenchi = Indice->Elenchi.data();
        return Lavoro.PerOgni(tratti, perTratto([&](std::uint32_t* suoi, std::uint32_t parola, std::uint32_t r) {
            elenchi[inizi[parola] + suoi[parola]++] = r;
        }));
    }

    const LettoreRecord& Memoria;
    std::size_t Limite;
    const std::size_t Record;    // the records counted at the start
    const std::size_t PerParte;  // records a part of the work
    Squadra Lavoro;
    std::unique_ptr<IndiceRisposte> Indice;
    FilaGrande<std::uint64_t> Impronte;  // each record's question's, until its bucket is found

    // The reading's parts put in the index so far, in file order, and what they gave.
    std::size_t Messe GUARDED_BY(Lavoro.Blocco) = 0;
    std::size_t Fine GUARDED_BY(Lavoro.Blocco) = 0;  // the parts that count: those up to one the file ended in
    std::size_t Letti GUARDED_BY(Lavoro.Blocco) = 0;
    std::size_t Usati GUARDED_BY(Lavoro.Blocco) = 0;  // places of ParoleRecord taken
};

std::unique_ptr<IndiceRisposte> IndiceRisposte::Costruisci(const LettoreRecord& Memoria, std::size_t Limite,
                                                           const Permesso& Continua, Divisione Come) {
    return Costruzione(Memoria, Limite, Continua, Come).Fai();
}

ParoleNumerate IndiceRisposte::ParoleDi(std::uint32_t record) const {
    const std::uint32_t inizio = InizioLista[record];
    return {ParoleRecord.data() + inizio, static_cast<int>(InizioLista[record + 1] - inizio)};
}

std::pair<const std::uint32_t*, const std::uint32_t*> IndiceRisposte::RecordCon(std::uint32_t parola) const {
    if (parola + std::size_t{1} >= InizioElenco.size()) return {nullptr, nullptr};  // a word only added records hold
    return {Elenchi.data() + InizioElenco[parola], Elenchi.data() + InizioElenco[parola + 1]};
}

std::int64_t IndiceRisposte::Uguale(std::string_view Testo) const {
    const std::uint64_t impronta = Impronta(Testo);
    const std::uint64_t secchio = impronta & MascheraSecchi;
    const auto alta = static_cast<std::uint32_t>(impronta >> 32);
    for (std::uint32_t v = InizioSecchio[secchio]; v < InizioSecchio[secchio + 1]; ++v)
        if (Voci[v].Impronta == alta) return Voci[v].Record;
    for (std::size_t a = 0; a < Aggiunti.size(); ++a)
        if (Aggiunti[a].Impronta == impronta) return static_cast<std::int64_t>(Letti + a);
    return -1;
}

bool IndiceRisposte::Aggiungi(const RecordMemoria& Nuovo) {
    // Each added record is scored at every question: past a few, an index
    // made anew answers faster.
    constexpr std::size_t MassimoAggiunti = 128;
    if (Aggiunti.size() >= MassimoAggiunti) return false;
    const std::string_view domanda = Nuovo.TestoDomanda();
    Aggiunto aggiunto{Impronta(domanda), {}};
    ListaVista parole;
    Dividi(domanda, parole);
    for (int p = 0; p < NumParole && !parole[p].empty(); ++p) aggiunto.Parole[p] = Parole.Aggiungi(parole[p]);
    Aggiunti.push_back(aggiunto);
    return true;
}

IndiceRisposte::Migliore IndiceRisposte::Punteggia(const ListaVista& Domanda) const {
    ListaNumeri domanda;
    for (int i = 0; i < NumParole; ++i) domanda[i] = Parole.Numero(Domanda[i]);
    Migliore migliore = PunteggiaLetti(domanda);
    // An added record comes after every record read, and after the ones
    // added before it: it wins only by a higher score.
    for (std::size_t a = 0; a < Aggiunti.size(); ++a)
        if (const int punti = Punti(domanda, Aggiunti[a].Parole); punti > migliore.Punti)
            migliore = {static_cast<std::int64_t>(Letti + a), punti};
    return migliore;
}

IndiceRisposte::Migliore IndiceRisposte::PunteggiaLetti(const ListaNumeri& domanda) const {
    const int massimo = ParoleContate(domanda) + 1;  // every word found, and the empty place after them

    Classifica<Migliore> migliori;
    const auto vincitore = [&] { return migliori.Vincitore() ? *migliori.Vincitore() : Migliore{}; };
    // A question with no word scores 1 against a stored one with none, and
    // 0 against any other.
    if (domanda[0] == 0) {
        if (PrimaSenzaParole >= 0) migliori.Proponi({PrimaSenzaParole, 1});
        return vincitore();
    }
    // Only the records holding the longest word score, met in file order.
    // To beat a score of P, a record must hold every word of places 1 to P
    // as well, so the walk goes on along the shortest list of the words
    // needed so far.
    if (domanda[0] == Assente) return vincitore();
    auto [qui, fine] = RecordCon(domanda[0]);
    while (qui < fine) {
        const std::uint32_t record = *qui++;
        const int punti = Punti(domanda, ParoleDi(record));
        if (punti <= migliori.Soglia()) continue;
        migliori.Proponi({record, punti});
        if (punti >= massimo) break;
        for (int i = 1; i <= punti && i < NumParole && domanda[i] != 0; ++i) {
            if (domanda[i] == Assente) return vincitore();
            const auto [inizio, termine] = RecordCon(domanda[i]);
            const std::uint32_t* dopo = std::upper_bound(inizio, termine, record);
            if (termine - dopo < fine - qui) {
                qui = dopo;
                fine = termine;
            }
        }
    }
    return vincitore();
}
