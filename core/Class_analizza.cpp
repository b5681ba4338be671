#include "core/Class_analizza.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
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

bool ParolaEsclusa(std::string_view pezzo) {
    return std::find(ParoleEscluse.begin(), ParoleEscluse.end(), pezzo) != ParoleEscluse.end();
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

std::size_t C_analizza::LeggiRecord(std::int64_t Primo, RecordMemoria* Dove, std::size_t Quanti) {
    Memoria->Seek(Primo * DimRecord, TSeekOrigin::soBeginning);
    // A file that shrank since the size was taken just yields fewer records.
    return Memoria->Read(Dove, Quanti * DimRecord) / DimRecord;
}

void C_analizza::DividiParole(std::string_view Testo, ListaParole& Lista) {
    Lista.fill({});
    int voci = 0;
    std::size_t inizio = 0;  // start of the current piece
    for (std::size_t i = 0; i <= Testo.size() && voci < NumParole; ++i) {
        const bool fine = i == Testo.size();
        if (!fine && Separatori.find(Testo[i]) == std::string_view::npos) continue;
        const std::string_view pezzo = Testo.substr(inizio, i - inizio);
        // The last piece is stored whatever it is, even a stop word or empty.
        if (fine || !ParolaEsclusa(pezzo)) Lista[voci++] = pezzo;
        inizio = i + 1;
    }
    // Longest first; words of equal length keep their order in the text.
    std::stable_sort(Lista.begin(), Lista.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

int C_analizza::Punteggio(const ListaParole& ParoleDomanda, const ListaParole& ParoleMemoria) {
    // A stored place past the tenth reads as an empty place.
    static const std::string vuota;
    const auto memoria = [&](int s) -> const std::string& {
        return s < NumParole ? ParoleMemoria[s] : vuota;
    };

    int n = 0;  // the question's words, at most nine
    while (n < NumParole - 1 && !ParoleDomanda[n].empty()) ++n;

    int q = 0, s = 0, punti = 0;
    do {
        if (ParoleDomanda[q] == memoria(s)) {
            ++punti;
            ++q;
            ++s;
        } else if (memoria(++s).empty()) {
            break;
        }
    } while (q <= n);
    return punti;
}

void C_analizza::Rispondi(const std::string& Domanda, TipoRisposta& Tipo, std::string& Risposta) {
    const std::int64_t record = NumeroRecord();
    for (std::int64_t i = 0; i < record; ++i) {
        if (LeggiRecord(i).TestoDomanda() == Domanda) {
            Tipo = RispostaEsatta;
            Risposta = BufferRecord.TestoRisposta();
            return;
        }
    }

    DividiParole(Domanda, ParoleDomanda);
    int migliore = 0;
    std::string rispostaMigliore;
    const std::int64_t daPunteggiare = NumeroRecord();
    for (std::int64_t i = 0; i < daPunteggiare; ++i) {
        DividiParole(LeggiRecord(i).TestoDomanda(), ParoleMemoria);
        const int punti = Punteggio(ParoleDomanda, ParoleMemoria);
        if (punti > migliore) {
            migliore = punti;
            rispostaMigliore = BufferRecord.TestoRisposta();
        }
    }

    if (rispostaMigliore.empty()) {
        Tipo = NonCapito;
        Risposta = RispostaNonCapito;
    } else {
        Tipo = RispostaSimile;
        Risposta = rispostaMigliore;
    }
}
