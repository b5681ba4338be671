// The analyzer's policy: lessons and clearings through the memory file,
// answers from the living index when it holds, else from a reading of the
// whole file; and the explanation of an answer.
#include "core/Class_analizza.h"

#include "core/LetturaMemoria.h"
#include "core/TestoMemoria.h"

#include <algorithm>
#include <span>

RecordMemoria BufferRecord{};

namespace {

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

// What the index says of the first record whose question equals the
// question, read into Record: its place, Nessuna when surely none, or
// Incerta when the record it points to holds another question (a shared
// fingerprint, or a file changed meanwhile), so that it must be found
// otherwise.
constexpr std::int64_t Nessuna = -1, Incerta = -2;
std::int64_t UgualeDallIndice(const LettoreRecord& lettore, const IndiceRisposte& indice, const DomandaPronta& domanda,
                              RecordMemoria& record) {
    const std::int64_t uguale = indice.Uguale(domanda.Esatta);
    if (uguale < 0) return Nessuna;
    if (lettore.Leggi(uguale, &record, 1) != 1 || !domanda.Uguale(record)) return Incerta;
    return uguale;
}

// Answers from the index as the file is now; false when the answer must
// come otherwise.
bool RispondiDallIndice(const LettoreRecord& lettore, const IndiceRisposte& indice, const DomandaPronta& domanda,
                        TipoRisposta& Tipo, std::string& Risposta) {
    RecordMemoria record;
    if (const std::int64_t uguale = UgualeDallIndice(lettore, indice, domanda, record); uguale != Nessuna) {
        if (uguale == Incerta) return false;
        DaiRisposta(true, &record, Tipo, Risposta);
        return true;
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

// A question read holds the index's making up meanwhile, but for the
// threads on the cores the reading leaves.
class Sospensione {
public:
    Sospensione(IndiceVivo& indice, unsigned lasciati) : Indice(indice) { Indice.Limita(lasciati); }
    ~Sospensione() { Indice.Limita(IndiceVivo::Tutti); }
    Sospensione(const Sospensione&) = delete;
    Sospensione& operator=(const Sospensione&) = delete;

private:
    IndiceVivo& Indice;
};

}  // namespace

bool RispostaDiRipiego(std::string_view Risposta) {
    const std::size_t inizio = Risposta.find_first_not_of(" \t");
    if (inizio == std::string_view::npos) return false;
    const std::string_view testo = Risposta.substr(inizio, Risposta.find_last_not_of(" \t") + 1 - inizio);
    return TestoDaAnsi(testo).Ansi == RispostaNonCapito;
}

C_analizza::C_analizza() : C_analizza(NomeFileMemoria) {}

C_analizza::C_analizza(const std::string& NomeFile, Accesso Modo)
    : Memoria(NomeFile, Modo), Indice([this] { return Memoria.File().MayHaveChanged(); }) {}

C_analizza::~C_analizza() = default;

void C_analizza::SeguiNome() {
    // The index being made reads the old file: it stops before that goes.
    if (const std::unique_ptr<TFileStream> lasciata = Memoria.SeguiNome()) Indice.Ferma();
}

void C_analizza::Impara(const std::string& Domanda, const std::string& Risposta) {
    SeguiNome();
    Aggiungi(FaiRecord(Domanda, Risposta));
}

void C_analizza::Aggiungi(const RecordMemoria& Lezione) {
    // The index takes in this lesson, and no other change.
    if (Indice.Attivo()) Indice.Cambiato();
    BufferRecord = Lezione;
    const std::int64_t dove = Memoria.Aggiungi(BufferRecord);
    if (!Indice.Attivo()) return;
    Indice.CambiamentoMio();
    Indice.Lezione(dove, BufferRecord);
}

std::optional<std::string> C_analizza::RispostaImparata(const std::string& Domanda) {
    SeguiNome();
    const RecordMemoria lezione = FaiRecord(Domanda, {});
    const DomandaPronta domanda(lezione.TestoDomanda());
    RecordMemoria letto;
    if (PrimaUguale(domanda, letto) < 0) return std::nullopt;
    return std::string(letto.TestoRisposta());
}

void C_analizza::Sostituisci(const std::string& Domanda, const std::string& Risposta) {
    SeguiNome();
    const RecordMemoria lezione = FaiRecord(Domanda, Risposta);
    const DomandaPronta domanda(lezione.TestoDomanda());
    RecordMemoria letto;
    if (PrimaUguale(domanda, letto) < 0) {
        Aggiungi(lezione);  // nothing to take out
        return;
    }
    // Written whole beside the old memory, which stays held until the new
    // one is. The records move: the index goes, its making first, as it
    // reads the old file.
    FileMemoria::Riscrittura scrittura = Memoria.Riscrivi();
    Indice.Ferma();
    Lettore().PerOgniBlocco([&](std::span<RecordMemoria> blocco, std::int64_t) {
        const auto tenuti = std::remove_if(blocco.begin(), blocco.end(),
                                           [&](const RecordMemoria& record) { return domanda.Uguale(record); });
        scrittura.Scrivi(std::span<const RecordMemoria>(blocco.begin(), tenuti));
    });
    BufferRecord = lezione;
    scrittura.Scrivi(std::span<const RecordMemoria>(&BufferRecord, 1));
    try {
        scrittura.Conferma();
    } catch (const EWriteError&) {
        // When only the directory's sync failed, the name has the new
        // memory, held by nobody now: it is held at once.
        try {
            SeguiNome();
        } catch (const EFOpenError&) {
        }
        throw;
    }
}

void C_analizza::CancellaMemoria() {
    SeguiNome();
    Indice.Ferma();  // the file is read anew
    Memoria.TagliaAlPrimo();
}

std::int64_t C_analizza::DimensioneMemoria() const { return Memoria.Dimensione(); }

std::int64_t C_analizza::NumeroRecord() const { return Lettore().NumeroRecord(); }

const RecordMemoria& C_analizza::LeggiRecord(std::int64_t Numero) {
    if (Lettore().Leggi(Numero, &BufferRecord, 1) != 1) throw EReadError();
    return BufferRecord;
}

void C_analizza::DividiParole(std::string_view Testo, ListaParole& Lista) { Dividi(Testo, Lista); }

int C_analizza::Punteggio(const ListaParole& ParoleDomanda, const ListaParole& ParoleMemoria) {
    return Punti(ParoleDomanda, ParoleMemoria);
}

void C_analizza::AspettaIndice() { Indice.Aspetta(); }

void C_analizza::AvviaIndice() {
    if (Indice.Attuale() != IndiceVivo::Stato::Nessuno) return;
    Indice.Avvia([lettore = Lettore(), limite = LimiteIndice(Memoria.Dimensione())](
                     const IndiceRisposte::Permesso& continua) { return IndiceRisposte::Costruisci(lettore, limite, continua); });
}

const IndiceRisposte* C_analizza::IndiceValido() {
    Indice.Cambiato();
    if (Indice.Attuale() == IndiceVivo::Stato::InCostruzione && Indice.Finita()) Indice.Prendi();
    return Indice.Indice();
}

std::int64_t C_analizza::PrimaUguale(const DomandaPronta& domanda, RecordMemoria& Letto) {
    // As for an answer: the index holds only while the file is known not to
    // have changed, before the look and after it.
    if (Memoria.File().WatchChanges()) {
        if (const IndiceRisposte* indice = IndiceValido()) {
            const std::int64_t uguale = UgualeDallIndice(Lettore(), *indice, domanda, Letto);
            if (!Indice.Cambiato() && uguale != Incerta) return uguale;
        }
    }
    const Sospensione sospensione(Indice, 0);
    const Esito esito = LeggiMemoria(Lettore(), domanda, NumeroRecord(), 1);
    Letto = esito.LettaEsatta;
    return esito.Esatta;
}

bool C_analizza::RispondiDaIndice(const DomandaPronta& domanda, TipoRisposta& Tipo, std::string& Risposta) {
    // The index holds only while the file is known not to have changed
    // since it was begun: that is asked before the answer and after it.
    const IndiceRisposte* indice = IndiceValido();
    if (!indice) return false;
    TipoRisposta tipo{};
    std::string risposta;
    const bool risposto = RispondiDallIndice(Lettore(), *indice, domanda, tipo, risposta);
    if (Indice.Cambiato() || !risposto) return false;
    Tipo = tipo;
    Risposta = std::move(risposta);
    return true;
}

void C_analizza::Rispondi(const std::string& Domanda, TipoRisposta& Tipo, std::string& Risposta, Seguito Poi) {
    const DomandaPronta domanda(Domanda);
    const auto inizio = std::chrono::steady_clock::now();
    UltimaDallIndice = false;
    // After the last question nothing would use an index: a making under
    // way stops, unless it is done, and the reading has every core.
    if (Poi == Seguito::Ultima && Indice.Attuale() == IndiceVivo::Stato::InCostruzione && !Indice.Finita())
        Indice.Ferma();
    // A question that comes right after another while the index is made is
    // read on all cores but one, which the making keeps, so that it goes
    // on. In a run of them (a third in a row, and on) each first waits for
    // the index as long as three readings like the last, the making having
    // every core meanwhile: a run is answered sooner once the index is ready.
    const bool inFila = Indice.Attuale() == IndiceVivo::Stato::InCostruzione && inizio - FineUltima < DurataLettura;
    DomandeInFila = inFila ? DomandeInFila + 1 : 0;
    const bool sorvegliato = Memoria.File().WatchChanges();
    if (DomandeInFila >= 2 && sorvegliato) Indice.Aspetta(3 * DurataLettura);
    if (sorvegliato && RispondiDaIndice(domanda, Tipo, Risposta)) {
        UltimaDallIndice = true;
        FineUltima = std::chrono::steady_clock::now();
        return;
    }
    const auto lettura = std::chrono::steady_clock::now();
    {
        const unsigned lasciati = inFila ? 1 : 0;
        const Sospensione sospensione(Indice, lasciati);
        DaiRisposta(LeggiMemoria(Lettore(), domanda, NumeroRecord(), 1, lasciati), Tipo, Risposta);
    }
    FineUltima = std::chrono::steady_clock::now();
    DurataLettura = FineUltima - lettura;
    // Changes made during the reading are still to be seen by the next
    // question, which then drops what is being made.
    if (sorvegliato && Poi == Seguito::AltreDomande) AvviaIndice();
}

C_analizza::Spiegazione C_analizza::Spiega(const std::string& Domanda, std::size_t Quanti) const {
    const DomandaPronta domanda(Domanda);
    Spiegazione spiegazione;
    spiegazione.Record = NumeroRecord();
    const Esito esito = LeggiMemoria(Lettore(), domanda, spiegazione.Record, Quanti);
    DaiRisposta(esito, spiegazione.Tipo, spiegazione.Risposta);
    DividiParole(Domanda, spiegazione.ParoleDomanda);
    spiegazione.Esatta = esito.Esatta >= 0;
    spiegazione.Tagliata = spiegazione.Esatta && domanda.Tagliata();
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
