#include "core/Class_analizza.h"

#include "core/CercaParola.h"
#include "core/IndiceRisposte.h"
#include "core/Parole.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <filesystem>
#include <numeric>
#include <system_error>
#include <thread>
#include <vector>

RecordMemoria FaiRecord(std::string_view Domanda, std::string_view Risposta) {
    RecordMemoria record{};
    Domanda = Domanda.substr(0, MaxTesto);
    Risposta = Risposta.substr(0, MaxTesto);
    record.LunDomanda = static_cast<std::uint8_t>(Domanda.size());
    std::memcpy(record.Domanda, Domanda.data(), Domanda.size());
    record.LunRisposta = static_cast<std::uint8_t>(Risposta.size());
    std::memcpy(record.Risposta, Risposta.data(), Risposta.size());
    return record;
}

const RecordMemoria RecordIniziale = FaiRecord("CIAO", "CIAO, COME STAI?");
RecordMemoria BufferRecord{};

std::string_view RecordMemoria::TestoDomanda() const {
    return {Domanda, std::min<std::size_t>(LunDomanda, MaxTesto)};
}

std::string_view RecordMemoria::TestoRisposta() const {
    return {Risposta, std::min<std::size_t>(LunRisposta, MaxTesto)};
}

C_analizza::C_analizza() : C_analizza(NomeFileMemoria) {}

C_analizza::C_analizza(const std::string& NomeFile, Accesso Modo) {
    if (Modo == Accesso::SolaLettura) {
        Memoria = std::make_unique<TFileStream>(NomeFile, fmOpenRead | fmShareDenyWrite);
        return;
    }
    try {
        Memoria = std::make_unique<TFileStream>(NomeFile, fmOpenReadWrite | fmShareExclusive);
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
        Memoria = std::make_unique<TFileStream>(NomeFile, fmOpenReadWrite | fmShareExclusive);
    }
}

C_analizza::~C_analizza() = default;

void C_analizza::Impara(const std::string& Domanda, const std::string& Risposta) {
    DimenticaIndice();  // the file is read anew
    BufferRecord = FaiRecord(Domanda, Risposta);

    // A stray tail (a torn earlier write, a careless join) is replaced, so
    // the lesson starts on a record boundary.
    const std::int64_t dimensione = Memoria->Size();
    ScriviRecord(dimensione - dimensione % DimRecord);
}

void C_analizza::CancellaMemoria() {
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

std::int64_t C_analizza::NumeroRecord() const { return Memoria->Size() / DimRecord; }

const RecordMemoria& C_analizza::LeggiRecord(std::int64_t Indice) {
    Memoria->Seek(Indice * DimRecord, TSeekOrigin::soBeginning);
    Memoria->ReadBuffer(&BufferRecord, DimRecord);
    return BufferRecord;
}

std::size_t C_analizza::LeggiRecord(std::int64_t Primo, RecordMemoria* Dove, std::size_t Quanti) const {
    // A file that shrank since the size was taken just yields fewer records.
    return Memoria->ReadAt(Primo * DimRecord, Dove, Quanti * DimRecord) / DimRecord;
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

constexpr std::size_t RecordPerBlocco = 1024;    // about 122 KB a read
constexpr std::int64_t RecordPerAiuto = 1 << 15;  // about 4 MB: less is not worth a thread
constexpr unsigned MassimoLettori = 8;

// One question's reading of the memory, shared by the threads that take
// part: each claims the next block in file order until none is left.
class Lettura {
public:
    Lettura(const C_analizza& memoria, const DomandaPronta& domanda, std::int64_t record)
        : Memoria(memoria), Domanda(domanda), Record(record), PrimaEsatta(record) {}

    // What one thread found: its first exact match, else its first best
    // score, each with the record's place and answer.
    struct Esito {
        std::int64_t Esatta = -1;
        int Migliore = 0;
        std::int64_t Dove = 0;
        std::string Risposta;
        std::exception_ptr Errore;
        std::int64_t DoveErrore = 0;  // first record of the block that could not be read
    };

    void Leggi(Esito& esito) noexcept {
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
                    esito.Risposta.reserve(MaxTesto);  // so that keeping an answer never allocates
                }
                // A file that shrank under the reading just has fewer records.
                letti = Memoria.LeggiRecord(primo, blocco.get(), chiesti);
            } catch (...) {
                esito.Errore = std::current_exception();
                esito.DoveErrore = primo;
                return;
            }
            if (CercaEsatta(blocco.get(), letti, primo, esito)) return;
            Punteggia(blocco.get(), letti, primo, candidati.get(), esito);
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
            esito.Risposta = blocco[k].TestoRisposta();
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
                   Esito& esito) {
        // At the highest reachable score no later record can win: later
        // blocks are read for an exact match only.
        if (esito.Migliore >= Domanda.Massimo) return;
        const std::string_view piu = Domanda.Parole[0];
        std::size_t quanti = letti;
        if (piu.empty())
            std::iota(candidati, candidati + letti, 0u);
        else
            quanti = Domanda.Cerca(blocco, letti, piu, candidati);
        ListaVista parole;
        for (std::size_t c = 0; c < quanti && esito.Migliore < Domanda.Massimo; ++c) {
            const RecordMemoria& record = blocco[candidati[c]];
            if (!Domanda.PuoSuperare(record.TestoDomanda(), esito.Migliore)) continue;
            Dividi(record.TestoDomanda(), parole);
            const int punti = Punti(Domanda.Parole, parole);
            if (punti > esito.Migliore) {
                esito.Migliore = punti;
                esito.Dove = primo + candidati[c];
                esito.Risposta = record.TestoRisposta();
            }
        }
    }

    const C_analizza& Memoria;
    const DomandaPronta& Domanda;
    const std::int64_t Record;
    std::atomic<std::int64_t> Prossimo = 0;
    std::atomic<std::int64_t> PrimaEsatta;  // lowest record known to match exactly
};

// The best-scoring record's answer, or the admission of defeat when none
// scores or that answer is empty.
void RispostaSimileO(std::string_view migliore, TipoRisposta& Tipo, std::string& Risposta) {
    if (migliore.empty()) {
        Tipo = NonCapito;
        Risposta = RispostaNonCapito;
    } else {
        Tipo = RispostaSimile;
        Risposta = migliore;
    }
}

// Answers by reading the whole file, in blocks, on every core.
void RispondiLeggendo(const C_analizza& memoria, const DomandaPronta& domanda, TipoRisposta& Tipo,
                      std::string& Risposta) {
    const std::int64_t record = memoria.NumeroRecord();
    Lettura lettura(memoria, domanda, record);

    // Helper threads on the other cores for a large memory; this thread
    // reads too, and alone when no thread can be had.
    const unsigned core = std::max(1u, std::min(std::thread::hardware_concurrency(), MassimoLettori));
    const auto aiuti = static_cast<std::size_t>(std::min<std::int64_t>(core - 1, record / RecordPerAiuto));
    std::vector<Lettura::Esito> esiti(aiuti + 1);
    std::vector<std::thread> lettori;
    lettori.reserve(aiuti);  // no reallocation can fail once a thread runs
    for (std::size_t i = 1; i <= aiuti; ++i) {
        try {
            lettori.emplace_back(&Lettura::Leggi, &lettura, std::ref(esiti[i]));
        } catch (const std::system_error&) {
            break;
        }
    }
    lettura.Leggi(esiti[0]);
    for (std::thread& lettore : lettori) lettore.join();

    // The earliest exact match; else the highest score, the earliest record
    // among equals. A block that could not be read matters unless an exact
    // match comes before it.
    const Lettura::Esito* esatta = nullptr;
    const Lettura::Esito* migliore = nullptr;
    const Lettura::Esito* errore = nullptr;
    for (const Lettura::Esito& esito : esiti) {
        if (esito.Errore && (!errore || esito.DoveErrore < errore->DoveErrore)) errore = &esito;
        if (esito.Esatta >= 0 && (!esatta || esito.Esatta < esatta->Esatta)) esatta = &esito;
        if (esito.Migliore > 0 && (!migliore || esito.Migliore > migliore->Migliore ||
                                   (esito.Migliore == migliore->Migliore && esito.Dove < migliore->Dove)))
            migliore = &esito;
    }
    if (errore && (!esatta || errore->DoveErrore < esatta->Esatta)) std::rethrow_exception(errore->Errore);
    if (esatta) {
        Tipo = RispostaEsatta;
        Risposta = esatta->Risposta;
    } else {
        RispostaSimileO(migliore ? std::string_view(migliore->Risposta) : std::string_view(), Tipo, Risposta);
    }
}

// Answers from the index as the file is now; false when the record it
// points to holds another question (a shared fingerprint, or a file
// changed meanwhile), so that the answer must come otherwise.
bool RispondiDallIndice(const C_analizza& memoria, const IndiceRisposte& indice, const DomandaPronta& domanda,
                        TipoRisposta& Tipo, std::string& Risposta) {
    RecordMemoria record;
    if (domanda.Testo.size() <= static_cast<std::size_t>(MaxTesto)) {
        if (const std::int64_t uguale = indice.Uguale(domanda.Testo); uguale >= 0) {
            if (memoria.LeggiRecord(uguale, &record, 1) != 1 || !domanda.Uguale(record)) return false;
            Tipo = RispostaEsatta;
            Risposta = record.TestoRisposta();
            return true;
        }
    }
    const IndiceRisposte::Migliore migliore = indice.Punteggia(domanda.Parole);
    if (migliore.Record >= 0 && memoria.LeggiRecord(migliore.Record, &record, 1) != 1) return false;
    RispostaSimileO(migliore.Record >= 0 ? record.TestoRisposta() : std::string_view(), Tipo, Risposta);
    return true;
}

// The room an index may take: no more than the file itself.
std::size_t LimiteIndice(std::int64_t dimensione) {
    constexpr std::int64_t minimo = 64 * 1024;
    return static_cast<std::size_t>(std::max(dimensione, minimo));
}

}  // namespace

void C_analizza::DimenticaIndice() {
    IndiceMemoria.reset();
    IndiceTroppoGrande = false;
    FileFermo = false;
}

void C_analizza::Rispondi(const std::string& Domanda, TipoRisposta& Tipo, std::string& Risposta) {
    const DomandaPronta domanda(Domanda);
    if (Memoria->WatchChanges()) {
        // The index holds only while the file is known not to have changed
        // since it was made: that is asked before the answer and after it.
        if (Memoria->MayHaveChanged()) DimenticaIndice();
        // It is made once the file has stayed as it is since the last
        // question: a memory that changes between questions (a lesson after
        // each answer, say) is read whole, which costs less than an index.
        if (!IndiceMemoria && FileFermo && !IndiceTroppoGrande) {
            const std::int64_t dimensione = Memoria->Size();
            IndiceMemoria = IndiceRisposte::Costruisci(*this, dimensione / DimRecord, LimiteIndice(dimensione));
            IndiceTroppoGrande = !IndiceMemoria;
        }
        if (IndiceMemoria) {
            TipoRisposta tipo{};
            std::string risposta;
            const bool risposto = RispondiDallIndice(*this, *IndiceMemoria, domanda, tipo, risposta);
            if (Memoria->MayHaveChanged()) {
                DimenticaIndice();
            } else if (risposto) {
                Tipo = tipo;
                Risposta = std::move(risposta);
                return;
            }
        }
        FileFermo = true;  // as the reading below sees it
    }
    RispondiLeggendo(*this, domanda, Tipo, Risposta);
}
