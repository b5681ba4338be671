// The analyzer: the memory file held and grown, and the answers, read from
// the whole file in blocks on every core or taken from the index.
#include "core/Class_analizza.h"

#include "core/CercaParola.h"
#include "core/Classifica.h"
#include "core/IndiceRisposte.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>
#include <vector>

RecordMemoria BufferRecord{};

C_analizza::C_analizza() : C_analizza(NomeFileMemoria) {}

C_analizza::C_analizza(const std::string& NomeFile, Accesso Modo)
    : Nome(NomeFile),
      ModoApertura(Modo == Accesso::SolaLettura ? fmOpenRead | fmShareDenyNone : fmOpenReadWrite | fmShareExclusive) {
    if (Modo == Accesso::SolaLettura) {
        Memoria = std::make_unique<TFileStream>(NomeFile, ModoApertura);
        return;
    }
    try {
        Memoria = std::make_unique<TFileStream>(NomeFile, ModoApertura);
    } catch (const EFOpenError& errore) {
        if (!errore.NotFound()) throw;  // an existing file is never replaced
        BufferRecord = RecordIniziale;
        {
            TFileStream nuovo(NomeFile, fmCreate);
            try {
                nuovo.WriteBuffer(&BufferRecord, DimRecord);
                nuovo.FlushBuffers();
            } catch (const EWriteError&) {
                // A memory without its default pair would never answer: the
                // half-made file goes, so the next start makes it anew.
                std::error_code ignorato;
                std::filesystem::remove(NomeFile, ignorato);
                throw;
            }
        }
        Memoria = std::make_unique<TFileStream>(NomeFile, ModoApertura);
    }
}

// The index of the memory, made on a thread of its own, which gives way to
// the questions: it is held up while a question is read on every core. (A
// lower priority for the system would do less: on a busy machine the other
// programs would starve it.) It reads the file through a reader of the
// analyzer's stream, so it is stopped and joined before that stream goes.
class C_analizza::CostruzioneIndice {
public:
    // Raises std::system_error when no thread can be had.
    CostruzioneIndice(const LettoreRecord& lettore, std::size_t limite)
        : Filo([this, lettore, limite] { Lavora(lettore, limite); }) {}
    // Asks the making to stop, and waits for it: a few milliseconds at most.
    ~CostruzioneIndice() {
        {
            const std::lock_guard stato(Mutex);
            Ferma = true;
        }
        Cambiato.notify_all();
        Filo.join();
    }

    bool Finita() const { return Fatta.load(std::memory_order_acquire); }
    void Aspetta() {
        std::unique_lock stato(Mutex);
        Cambiato.wait(stato, [this] { return Finita(); });
    }
    // Holds the making up, or lets it go on.
    void Sospendi(bool sospesa) {
        {
            const std::lock_guard stato(Mutex);
            Sospesa = sospesa;
        }
        if (!sospesa) Cambiato.notify_all();
    }
    // Once it is finished: the index, or null when it would have been too
    // large or the file could not be read.
    std::unique_ptr<IndiceRisposte> Prendi() { return std::move(Indice); }

private:
    void Lavora(const LettoreRecord& lettore, std::size_t limite) noexcept {
        const auto continua = [this] {
            std::unique_lock stato(Mutex);
            Cambiato.wait(stato, [this] { return !Sospesa || Ferma; });
            return !Ferma;
        };
        try {
            Indice = IndiceRisposte::Costruisci(lettore, limite, continua);
        } catch (...) {
            Indice.reset();  // answers go on by reading
        }
        {
            const std::lock_guard stato(Mutex);
            Fatta.store(true, std::memory_order_release);
        }
        Cambiato.notify_all();
    }

    std::mutex Mutex;
    std::condition_variable Cambiato;
    bool Ferma = false, Sospesa = false;  // under Mutex
    std::atomic<bool> Fatta = false;
    std::unique_ptr<IndiceRisposte> Indice;
    std::thread Filo;  // last, so that it starts once the rest is made
};

C_analizza::~C_analizza() { Costruzione.reset(); }

void C_analizza::SeguiNome() {
    if (Memoria->NameStillHeld()) return;
    // A lesson in a file nobody can name any more would be lost at exit.
    // The new file is held before the old one is let go, so that a file
    // that cannot be held leaves everything as it was.
    auto nuova = std::make_unique<TFileStream>(Nome, ModoApertura);
    DimenticaIndice();  // the index being made reads the old file
    Memoria = std::move(nuova);
}

void C_analizza::Impara(const std::string& Domanda, const std::string& Risposta) {
    SeguiNome();
    // The index takes in this lesson, and no other change.
    if ((IndiceMemoria || Costruzione) && Memoria->MayHaveChanged()) DimenticaIndice();
    BufferRecord = FaiRecord(Domanda, Risposta);

    // A stray tail (a torn earlier write, a careless join) is replaced, so
    // the lesson starts on a record boundary.
    const std::int64_t dimensione = Memoria->Size();
    const std::int64_t dove = dimensione - dimensione % DimRecord;
    ScriviRecord(dove);
    if (!(IndiceMemoria || Costruzione)) return;
    Memoria->MayHaveChanged();  // the lesson's own change, let pass
    if (Costruzione) {
        LezioniDurante.push_back({dove / DimRecord, BufferRecord});
    } else if (dove / DimRecord != IndiceMemoria->Record() || !IndiceMemoria->Aggiungi(BufferRecord)) {
        DimenticaIndice();  // made again after the next question
    }
}

void C_analizza::CancellaMemoria() {
    SeguiNome();
    DimenticaIndice();  // the file is read anew
    const std::int64_t dimensione = Memoria->Size();
    if (dimensione < DimRecord) {
        // No whole record to keep: start over from the default memory
        // rather than growing stray bytes into a record. The size comes
        // first, so that a refused growth leaves the file untouched.
        BufferRecord = RecordIniziale;
        Memoria->SetSize(DimRecord);
        ScriviRecord(0, dimensione);
    } else {
        Memoria->SetSize(DimRecord);
    }
    Memoria->FlushBuffers();
}

void C_analizza::ScriviRecord(std::int64_t Dove, std::int64_t Prima) {
    // What the file held from Dove on, kept aside to be put back.
    const std::int64_t dimensione = Prima >= 0 ? Prima : Memoria->Size();
    std::vector<char> vecchi(static_cast<std::size_t>(std::max<std::int64_t>(dimensione - Dove, 0)));
    Memoria->Seek(Dove, TSeekOrigin::soBeginning);
    Memoria->ReadBuffer(vecchi.data(), vecchi.size());

    try {
        Memoria->Seek(Dove, TSeekOrigin::soBeginning);
        Memoria->WriteBuffer(&BufferRecord, DimRecord);
        Memoria->FlushBuffers();
    } catch (const EWriteError& errore) {
        // No half record stays behind: the file goes back as it was.
        try {
            Memoria->SetSize(Dove);
            Memoria->Seek(Dove, TSeekOrigin::soBeginning);
            Memoria->WriteBuffer(vecchi.data(), vecchi.size());
            Memoria->FlushBuffers();
        } catch (const Exception&) {
            // The user must know that the memory may now end in a half record.
            throw EWriteError(errore.Message + "; the file could not be restored and may hold a half record",
                              errore.Error);
        }
        throw;
    }
}

std::int64_t C_analizza::DimensioneMemoria() const { return Memoria->Size(); }

std::int64_t C_analizza::NumeroRecord() const { return Lettore().NumeroRecord(); }

const RecordMemoria& C_analizza::LeggiRecord(std::int64_t Indice) {
    Memoria->Seek(Indice * DimRecord, TSeekOrigin::soBeginning);
    Memoria->ReadBuffer(&BufferRecord, DimRecord);
    return BufferRecord;
}

void C_analizza::DividiParole(std::string_view Testo, ListaParole& Lista) { Dividi(Testo, Lista); }

int C_analizza::Punteggio(const ListaParole& ParoleDomanda, const ListaParole& ParoleMemoria) {
    return Punti(ParoleDomanda, ParoleMemoria);
}

namespace {

// The user's question, made ready to be held against many records.
class DomandaPronta {
public:
    explicit DomandaPronta(std::string_view testo) : Testo(testo) {
        Dividi(Testo, Parole);
        Massimo = ParoleContate(Parole) + 1;  // every word found, and the empty place after them
        Cerca = CercaMigliore();
    }

    bool Uguale(const RecordMemoria& record) const { return record.TestoDomanda() == Testo; }

    // A score above Punti means the question's words 0 to Punti were all
    // found, so the stored question must hold each of them whole; the
    // empty place after the last word has no such test.
    bool PuoSuperare(std::string_view testo, int punti) const {
        for (int i = 1; i <= punti && i < NumParole && !Parole[i].empty(); ++i)
            if (!ContieneParola(testo, Parole[i])) return false;
        return true;
    }

    std::string_view Testo;
    ListaVista Parole;
    FunzioneCerca Cerca;
    int Massimo;  // the highest score any record can reach
};

constexpr std::int64_t RecordPerAiuto = 1 << 15;  // about 4 MB: less is not worth a thread
constexpr unsigned MassimoLettori = 8;
constexpr std::size_t RecordPerBlocco = LettoreRecord::RecordPerBlocco;

// A scored record, kept whole so that its answer can be given.
struct Punteggiato {
    std::int64_t Record;
    int Punti;
    RecordMemoria Letto;
};

// What a reading of the memory found: its first exact match, else its best
// few scores.
struct Esito {
    explicit Esito(std::size_t migliori) : Migliori(migliori) {}

    std::int64_t Esatta = -1;
    RecordMemoria LettaEsatta{};
    Classifica<Punteggiato> Migliori;
};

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

    void Leggi(Parte& parte) noexcept {
        const std::size_t capienza = static_cast<std::size_t>(std::min<std::int64_t>(Record, RecordPerBlocco));
        std::unique_ptr<RecordMemoria[]> blocco;
        std::unique_ptr<std::uint32_t[]> candidati;
        for (;;) {
            const std::int64_t primo = Prossimo.fetch_add(RecordPerBlocco);
            // Blocks are claimed in file order, so every block before an
            // exact match is read whole by someone; later ones can go.
            if (primo >= Record || primo > PrimaEsatta.load()) return;
            const std::size_t chiesti = static_cast<std::size_t>(std::min<std::int64_t>(Record - primo, RecordPerBlocco));
            std::size_t letti;
            try {
                if (!blocco) {
                    blocco = std::make_unique_for_overwrite<RecordMemoria[]>(capienza);
                    candidati = std::make_unique_for_overwrite<std::uint32_t[]>(capienza);
                }
                letti = Lettore.Leggi(primo, blocco.get(), chiesti);
            } catch (...) {
                parte.Errore = std::current_exception();
                parte.DoveErrore = primo;
                return;
            }
            if (CercaEsatta(blocco.get(), letti, primo, parte.Trovato)) return;
            Punteggia(blocco.get(), letti, primo, candidati.get(), parte.Trovato.Migliori);
        }
    }

private:
    // An exact match in the block wins over every score: the search stops.
    bool CercaEsatta(const RecordMemoria* blocco, std::size_t letti, std::int64_t primo, Esito& esito) {
        if (Domanda.Testo.size() > static_cast<std::size_t>(MaxTesto)) return false;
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

// Reads the whole file once, in blocks, on every core but Lasciati: the
// first exact match, else the best Migliori scores. Raises what a read
// raised, unless an exact match comes before the block that could not be
// read.
Esito Leggi(const LettoreRecord& lettore, const DomandaPronta& domanda, std::int64_t record, std::size_t migliori,
            unsigned lasciati = 0) {
    Lettura lettura(lettore, domanda, record);

    // Helper threads on the other cores for a large memory; this thread
    // reads too, and alone when no thread can be had.
    const unsigned tutti = std::thread::hardware_concurrency();
    const unsigned core = std::max(1u, std::min(tutti > lasciati ? tutti - lasciati : 1u, MassimoLettori));
    const auto aiuti = static_cast<std::size_t>(std::min<std::int64_t>(core - 1, record / RecordPerAiuto));
    // Each part made in place, its room for the best records with it.
    std::vector<Lettura::Parte> parti;
    parti.reserve(aiuti + 1);
    for (std::size_t i = 0; i <= aiuti; ++i) parti.emplace_back(migliori);
    std::vector<std::thread> lettori;
    lettori.reserve(aiuti);  // no reallocation can fail once a thread runs
    for (std::size_t i = 1; i <= aiuti; ++i) {
        try {
            lettori.emplace_back(&Lettura::Leggi, &lettura, std::ref(parti[i]));
        } catch (const std::system_error&) {
            break;
        }
    }
    lettura.Leggi(parti[0]);
    for (std::thread& aiuto : lettori) aiuto.join();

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

// The answer a reading gives: the exact record's; else the winner's, unless
// no record scored or the winner's answer is empty.
void DaiRisposta(bool esatta, const RecordMemoria* vincitore, TipoRisposta& Tipo, std::string& Risposta) {
    if (esatta) {
        Tipo = RispostaEsatta;
        Risposta = vincitore->TestoRisposta();
    } else if (vincitore && !vincitore->TestoRisposta().empty()) {
        Tipo = RispostaSimile;
        Risposta = vincitore->TestoRisposta();
    } else {
        Tipo = NonCapito;
        Risposta = RispostaNonCapito;
    }
}

void DaiRisposta(const Esito& esito, TipoRisposta& Tipo, std::string& Risposta) {
    const Punteggiato* vincitore = esito.Migliori.Vincitore();
    DaiRisposta(esito.Esatta >= 0, esito.Esatta >= 0 ? &esito.LettaEsatta : vincitore ? &vincitore->Letto : nullptr,
                Tipo, Risposta);
}

// Answers from the index as the file is now; false when the record it
// points to holds another question (a shared fingerprint, or a file
// changed meanwhile), so that the answer must come otherwise.
bool RispondiDallIndice(const LettoreRecord& lettore, const IndiceRisposte& indice, const DomandaPronta& domanda,
                        TipoRisposta& Tipo, std::string& Risposta) {
    RecordMemoria record;
    if (domanda.Testo.size() <= static_cast<std::size_t>(MaxTesto)) {
        if (const std::int64_t uguale = indice.Uguale(domanda.Testo); uguale >= 0) {
            if (lettore.Leggi(uguale, &record, 1) != 1 || !domanda.Uguale(record)) return false;
            DaiRisposta(true, &record, Tipo, Risposta);
            return true;
        }
    }
    const IndiceRisposte::Migliore migliore = indice.Punteggia(domanda.Parole);
    if (migliore.Record >= 0 && lettore.Leggi(migliore.Record, &record, 1) != 1) return false;
    DaiRisposta(false, migliore.Record >= 0 ? &record : nullptr, Tipo, Risposta);
    return true;
}

// The room an index may take: no more than half the file.
std::size_t LimiteIndice(std::int64_t dimensione) {
    constexpr std::int64_t minimo = 64 * 1024;
    return static_cast<std::size_t>(std::max(dimensione / 2, minimo));
}

}  // namespace

void C_analizza::DimenticaIndice() {
    Costruzione.reset();
    IndiceMemoria.reset();
    LezioniDurante.clear();
    SenzaIndice = false;
}

void C_analizza::AvviaIndice() {
    if (IndiceMemoria || Costruzione || SenzaIndice) return;
    try {
        Costruzione = std::make_unique<CostruzioneIndice>(Lettore(), LimiteIndice(Memoria->Size()));
    } catch (const std::system_error&) {
        // No thread to be had: the file is read at each question.
    }
}

void C_analizza::PrendiIndice() {
    std::unique_ptr<IndiceRisposte> indice = Costruzione->Prendi();
    Costruzione.reset();
    std::vector<Lezione> lezioni = std::move(LezioniDurante);
    LezioniDurante.clear();
    if (!indice) {
        SenzaIndice = true;
        return;
    }
    // The lessons follow the records the making read. A lesson it may have
    // read half written, or one it did not meet in its place, leaves it
    // to be made again.
    for (const Lezione& lezione : lezioni)
        if (lezione.Dove != indice->Record() || !indice->Aggiungi(lezione.Record)) return;
    IndiceMemoria = std::move(indice);
}

void C_analizza::AspettaIndice() {
    if (Costruzione) Costruzione->Aspetta();
}

void C_analizza::Rispondi(const std::string& Domanda, TipoRisposta& Tipo, std::string& Risposta) {
    const DomandaPronta domanda(Domanda);
    const auto inizio = std::chrono::steady_clock::now();
    UltimaDallIndice = false;
    // Questions that come one right after another, faster than the index
    // is made, leave it a core, so that its making goes on.
    const bool inFila = Costruzione && inizio - FineUltima < DurataLettura;
    const bool sorvegliato = Memoria->WatchChanges();
    if (sorvegliato) {
        // The index holds only while the file is known not to have changed
        // since it was begun: that is asked before the answer and after it.
        if (Memoria->MayHaveChanged()) DimenticaIndice();
        if (Costruzione && Costruzione->Finita()) PrendiIndice();
        if (IndiceMemoria) {
            TipoRisposta tipo{};
            std::string risposta;
            const bool risposto = RispondiDallIndice(Lettore(), *IndiceMemoria, domanda, tipo, risposta);
            if (Memoria->MayHaveChanged()) {
                DimenticaIndice();
            } else if (risposto) {
                Tipo = tipo;
                Risposta = std::move(risposta);
                UltimaDallIndice = true;
                FineUltima = std::chrono::steady_clock::now();
                return;
            }
        }
    }
    {
        // A question read on every core holds the making up meanwhile.
        struct Sospensione {
            CostruzioneIndice* Costruzione;
            ~Sospensione() {
                if (Costruzione) Costruzione->Sospendi(false);
            }
        } sospensione{inFila ? nullptr : Costruzione.get()};
        if (sospensione.Costruzione) sospensione.Costruzione->Sospendi(true);
        DaiRisposta(Leggi(Lettore(), domanda, NumeroRecord(), 1, inFila ? 1 : 0), Tipo, Risposta);
    }
    FineUltima = std::chrono::steady_clock::now();
    DurataLettura = FineUltima - inizio;
    // Changes made during the reading are still to be seen by the next
    // question, which then drops what is being made.
    if (sorvegliato) AvviaIndice();
}

C_analizza::Spiegazione C_analizza::Spiega(const std::string& Domanda, std::size_t Quanti) const {
    const DomandaPronta domanda(Domanda);
    Spiegazione spiegazione;
    spiegazione.Record = NumeroRecord();
    const Esito esito = Leggi(Lettore(), domanda, spiegazione.Record, Quanti);
    DaiRisposta(esito, spiegazione.Tipo, spiegazione.Risposta);
    DividiParole(Domanda, spiegazione.ParoleDomanda);
    spiegazione.Esatta = esito.Esatta >= 0;
    if (spiegazione.Esatta) {
        spiegazione.Migliori.push_back({esito.Esatta, 0, esito.LettaEsatta, {}});
        DividiParole(esito.LettaEsatta.TestoDomanda(), spiegazione.Migliori.back().Parole);
        return spiegazione;
    }
    for (const Punteggiato& voce : esito.Migliori.Migliori()) {
        spiegazione.Migliori.push_back({voce.Record, voce.Punti, voce.Letto, {}});
        DividiParole(voce.Letto.TestoDomanda(), spiegazione.Migliori.back().Parole);
    }
    return spiegazione;
}
