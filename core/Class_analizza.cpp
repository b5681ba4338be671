#include "core/Class_analizza.h"

#include "core/CercaParola.h"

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

namespace {

// A piece of at most seven bytes packed into one number, its length in the
// top byte, so that the stop words are found by one look into a table.
constexpr std::size_t MaxChiave = 7;
constexpr std::uint64_t Chiave(std::string_view pezzo) {
    std::uint64_t chiave = std::uint64_t{pezzo.size()} << 56;
    for (std::size_t i = 0; i < pezzo.size(); ++i)
        chiave |= std::uint64_t{static_cast<unsigned char>(pezzo[i])} << (8 * i);
    return chiave;
}

// The stop words' keys spread over 128 places with no two in one; a free
// place holds a value no key takes (a length byte of 255).
struct TabellaEscluse {
    std::uint64_t Moltiplicatore = 0;
    std::array<std::uint64_t, 128> Posti{};

    constexpr std::size_t Posto(std::uint64_t chiave) const { return (chiave * Moltiplicatore) >> 57; }
};

constexpr TabellaEscluse Escluse = [] {
    for (std::uint64_t moltiplicatore = 0x9E3779B97F4A7C15u;; moltiplicatore += 2) {
        TabellaEscluse tabella;
        tabella.Moltiplicatore = moltiplicatore;
        tabella.Posti.fill(~std::uint64_t{0});
        bool libere = true;
        for (const std::string_view parola : ParoleEscluse) {
            if (parola.size() > MaxChiave) throw "a stop word too long to pack";
            std::uint64_t& posto = tabella.Posti[tabella.Posto(Chiave(parola))];
            libere = libere && posto == ~std::uint64_t{0};
            posto = Chiave(parola);
        }
        if (libere) return tabella;
    }
}();

bool ParolaEsclusa(std::string_view pezzo) {
    if (pezzo.size() > MaxChiave) return false;
    const std::uint64_t chiave = Chiave(pezzo);
    return Escluse.Posti[Escluse.Posto(chiave)] == chiave;
}

// A word list whose places point into the text it was split from.
using ListaVista = std::array<std::string_view, NumParole>;

// The splitting and the score, for lists of strings and of views alike.
template <class Lista>
void Dividi(std::string_view testo, Lista& lista) {
    lista.fill({});
    int voci = 0;
    std::size_t inizio = 0;  // start of the current piece
    for (std::size_t i = 0; i <= testo.size() && voci < NumParole; ++i) {
        const bool fine = i == testo.size();
        if (!fine && !Separatore(testo[i])) continue;
        const std::string_view pezzo = testo.substr(inizio, i - inizio);
        // The last piece is stored whatever it is, even a stop word or empty.
        if (fine || !ParolaEsclusa(pezzo)) lista[voci++] = pezzo;
        inizio = i + 1;
    }
    // Longest first; words of equal length keep their order in the text.
    for (int i = 1; i < voci; ++i)
        for (int j = i; j > 0 && lista[j - 1].size() < lista[j].size(); --j) std::swap(lista[j - 1], lista[j]);
}

template <class ListaD, class ListaM>
int Punti(const ListaD& paroleDomanda, const ListaM& paroleMemoria) {
    // A stored place past the tenth reads as an empty place.
    const auto memoria = [&](int s) -> std::string_view {
        return s < NumParole ? std::string_view(paroleMemoria[s]) : std::string_view();
    };

    int n = 0;  // the question's words, at most nine
    while (n < NumParole - 1 && !paroleDomanda[n].empty()) ++n;

    int q = 0, s = 0, punti = 0;
    do {
        if (std::string_view(paroleDomanda[q]) == memoria(s)) {
            ++punti;
            ++q;
            ++s;
        } else if (memoria(++s).empty()) {
            break;
        }
    } while (q <= n);
    return punti;
}

}  // namespace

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
    BufferRecord = FaiRecord(Domanda, Risposta);

    // A stray tail (a torn earlier write, a careless join) is replaced, so
    // the lesson starts on a record boundary. It is kept aside to be put
    // back if the write fails.
    const std::int64_t dimensione = Memoria->Size();
    const std::int64_t confine = dimensione - dimensione % DimRecord;
    std::vector<char> coda(static_cast<std::size_t>(dimensione - confine));
    Memoria->Seek(confine, TSeekOrigin::soBeginning);
    Memoria->ReadBuffer(coda.data(), coda.size());

    try {
        Memoria->Seek(confine, TSeekOrigin::soBeginning);
        Memoria->WriteBuffer(&BufferRecord, DimRecord);
        Memoria->FlushBuffers();
    } catch (const EWriteError&) {
        // No half record stays behind: the file goes back as it was.
        try {
            Memoria->SetSize(confine);
            Memoria->Seek(confine, TSeekOrigin::soBeginning);
            Memoria->WriteBuffer(coda.data(), coda.size());
            Memoria->FlushBuffers();
        } catch (const Exception&) {
        }
        throw;
    }
}

void C_analizza::CancellaMemoria() {
    if (Memoria->Size() < DimRecord) {
        // No whole record to keep: start over from the default memory
        // rather than growing stray bytes into a record.
        BufferRecord = RecordIniziale;
        Memoria->Seek(0, TSeekOrigin::soBeginning);
        Memoria->WriteBuffer(&BufferRecord, DimRecord);
    }
    Memoria->SetSize(DimRecord);
    Memoria->FlushBuffers();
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
        int n = 0;
        while (n < NumParole - 1 && !Parole[n].empty()) ++n;
        Massimo = n + 1;  // every word found, and the empty place after them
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
        const std::string_view piu = Domanda.Parole[0];
        std::size_t quanti = letti;
        if (piu.empty())
            std::iota(candidati, candidati + letti, 0u);
        else
            quanti = Domanda.Cerca(blocco, letti, piu, candidati);
        ListaVista parole;
        // At the highest reachable score no later record can win.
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

}  // namespace

void C_analizza::Rispondi(const std::string& Domanda, TipoRisposta& Tipo, std::string& Risposta) {
    const DomandaPronta domanda(Domanda);
    const std::int64_t record = NumeroRecord();
    Lettura lettura(*this, domanda, record);

    // Helper threads on the other cores for a large memory; this thread
    // reads too, and alone when no thread can be had.
    const unsigned core = std::max(1u, std::min(std::thread::hardware_concurrency(), MassimoLettori));
    const auto aiuti = static_cast<std::size_t>(std::min<std::int64_t>(core - 1, record / RecordPerAiuto));
    std::vector<Lettura::Esito> esiti(aiuti + 1);
    std::vector<std::thread> lettori;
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
    } else if (migliore && !migliore->Risposta.empty()) {
        Tipo = RispostaSimile;
        Risposta = migliore->Risposta;
    } else {
        Tipo = NonCapito;
        Risposta = RispostaNonCapito;
    }
}
