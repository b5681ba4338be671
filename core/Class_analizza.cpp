#include "core/Class_analizza.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

RecordMemoria FaiRecord(std::string_view domanda, std::string_view risposta) {
    RecordMemoria record{};
    domanda = domanda.substr(0, MaxTesto);
    risposta = risposta.substr(0, MaxTesto);
    record.LunDomanda = static_cast<std::uint8_t>(domanda.size());
    std::memcpy(record.Domanda, domanda.data(), domanda.size());
    record.LunRisposta = static_cast<std::uint8_t>(risposta.size());
    std::memcpy(record.Risposta, risposta.data(), risposta.size());
    return record;
}

bool ParolaEsclusa(std::string_view pezzo) {
    return std::find(ParoleEscluse.begin(), ParoleEscluse.end(), pezzo) != ParoleEscluse.end();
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
        if (!fine && Separatori.find(testo[i]) == std::string_view::npos) continue;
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
    }

    bool Uguale(const RecordMemoria& record) const { return record.TestoDomanda() == Testo; }

    // A record scores above 0 only if its words hold the question's longest
    // one, so a question text without it is passed over unsplit. A question
    // with no word at all gets no such shortcut.
    bool PuoPunteggiare(const RecordMemoria& record) const {
        const std::string_view piu = Parole[0];
        if (piu.empty()) return true;
        const std::string_view testo = record.TestoDomanda();
        if (testo.size() < piu.size()) return false;
#if defined(__SSE2__)
        // Sixteen starts at a time: the first and the last byte of the word
        // must both be in place before the rest is compared. No load reaches
        // past the record's 122 bytes: the last one ends by byte 75.
        const std::size_t ultimoInizio = testo.size() - piu.size();
        const __m128i primo = _mm_set1_epi8(piu.front());
        const __m128i ultimo = _mm_set1_epi8(piu.back());
        for (std::size_t gruppo = 0; gruppo <= ultimoInizio; gruppo += 16) {
            const char* qui = record.Domanda + gruppo;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(qui));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(qui + piu.size() - 1));
            unsigned inizi = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, primo), _mm_cmpeq_epi8(b, ultimo))));
            if (ultimoInizio - gruppo < 15) inizi &= (2u << (ultimoInizio - gruppo)) - 1;
            for (; inizi != 0; inizi &= inizi - 1) {
                const int k = __builtin_ctz(inizi);
                if (piu.size() <= 2 || std::memcmp(qui + k + 1, piu.data() + 1, piu.size() - 2) == 0) return true;
            }
        }
        return false;
#else
        return testo.find(piu) != std::string_view::npos;
#endif
    }

    std::string_view Testo;
    ListaVista Parole;
    int Massimo;  // the highest score any record can reach
};

// What one stretch of the memory gives.
struct Esito {
    bool Esatta = false;
    int Migliore = 0;    // best score, with the answer of its first record
    std::string Risposta;
};

constexpr std::size_t RecordPerBlocco = 1024;         // about 122 KB a read
constexpr std::int64_t RecordPerParte = 1 << 15;      // about 4 MB: less is not worth a thread
constexpr unsigned MassimoParti = 8;

// Reads records [primo, fine) block by block. Stops at the first exact
// match, and as soon as an earlier stretch has one (primaEsatta holds the
// lowest record known to match exactly).
Esito Esamina(const C_analizza& memoria, const DomandaPronta& domanda, std::int64_t primo, std::int64_t fine,
              std::atomic<std::int64_t>& primaEsatta) {
    Esito esito;
    const bool puoEssereUguale = domanda.Testo.size() <= static_cast<std::size_t>(MaxTesto);
    const auto blocco = std::make_unique_for_overwrite<RecordMemoria[]>(
        static_cast<std::size_t>(std::min<std::int64_t>(fine - primo, RecordPerBlocco)));
    ListaVista parole;
    for (std::int64_t i = primo; i < fine && i < primaEsatta.load(std::memory_order_relaxed);) {
        const std::size_t chiesti = static_cast<std::size_t>(std::min<std::int64_t>(fine - i, RecordPerBlocco));
        const std::size_t letti = memoria.LeggiRecord(i, blocco.get(), chiesti);
        for (std::size_t k = 0; k < letti; ++k) {
            const RecordMemoria& record = blocco[k];
            if (puoEssereUguale && domanda.Uguale(record)) {
                esito.Esatta = true;
                esito.Risposta = record.TestoRisposta();
                std::int64_t prima = primaEsatta.load();
                const std::int64_t questo = i + static_cast<std::int64_t>(k);
                while (questo < prima && !primaEsatta.compare_exchange_weak(prima, questo)) {
                }
                return esito;
            }
            // Past the highest reachable score nothing can win any more; only
            // an exact match still can.
            if (esito.Migliore < domanda.Massimo && domanda.PuoPunteggiare(record)) {
                Dividi(record.TestoDomanda(), parole);
                const int punti = Punti(domanda.Parole, parole);
                if (punti > esito.Migliore) {
                    esito.Migliore = punti;
                    esito.Risposta = record.TestoRisposta();
                }
            }
        }
        if (letti < chiesti) break;  // the file shrank under us
        i += static_cast<std::int64_t>(letti);
    }
    return esito;
}

}  // namespace

void C_analizza::Rispondi(const std::string& Domanda, TipoRisposta& Tipo, std::string& Risposta) {
    const DomandaPronta domanda(Domanda);
    const std::int64_t record = NumeroRecord();

    // The memory is cut into consecutive stretches, one per core; stretch 0
    // runs here. Stretches keep file order, so the earliest exact match and
    // the first of the best scores win as in a single reading.
    const unsigned core = std::max(1u, std::min(std::thread::hardware_concurrency(), MassimoParti));
    const auto parti = static_cast<std::size_t>(std::clamp<std::int64_t>(record / RecordPerParte, 1, core));
    std::vector<Esito> esiti(parti);
    std::vector<std::exception_ptr> errori(parti);
    std::atomic<std::int64_t> primaEsatta = record;
    const auto esamina = [&](std::size_t parte) {
        try {
            esiti[parte] = Esamina(*this, domanda, record * static_cast<std::int64_t>(parte) / static_cast<std::int64_t>(parti),
                                   record * static_cast<std::int64_t>(parte + 1) / static_cast<std::int64_t>(parti), primaEsatta);
        } catch (...) {
            errori[parte] = std::current_exception();
        }
    };
    std::vector<std::thread> aiuti;
    for (std::size_t parte = 1; parte < parti; ++parte) {
        try {
            aiuti.emplace_back(esamina, parte);
        } catch (const std::system_error&) {
            esamina(parte);  // no thread to be had: this one reads the stretch too
        }
    }
    esamina(0);
    for (std::thread& aiuto : aiuti) aiuto.join();

    // In file order: a stretch that could not be read matters only when no
    // earlier stretch holds an exact match.
    int migliore = 0;
    std::string rispostaMigliore;
    for (std::size_t parte = 0; parte < parti; ++parte) {
        if (errori[parte]) std::rethrow_exception(errori[parte]);
        Esito& esito = esiti[parte];
        if (esito.Esatta) {
            Tipo = RispostaEsatta;
            Risposta = std::move(esito.Risposta);
            return;
        }
        if (esito.Migliore > migliore) {
            migliore = esito.Migliore;
            rispostaMigliore = std::move(esito.Risposta);
        }
    }
    if (rispostaMigliore.empty()) {
        Tipo = NonCapito;
        Risposta = RispostaNonCapito;
    } else {
        Tipo = RispostaSimile;
        Risposta = std::move(rispostaMigliore);
    }
}
