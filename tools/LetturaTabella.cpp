// One reading of a table for importa. The rows are taken a batch at a time
// by the threads that make the records, each in its turn under one lock
// (the table's reader and its checks go in order); each thread then makes
// its batch's records outside the lock, beside the others, and the caller
// writes the batches in their order as they come.
#include "tools/LetturaTabella.h"

#include "core/Mutex.h"
#include "tools/CampoTabella.h"
#include "tools/InOrdine.h"
#include "tools/Passata.h"

#include <condition_variable>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// The rows of a batch: a few hundred kilobytes of the table, so that the
// batches in hand hold little.
constexpr std::size_t RigheLotto = 4096;
constexpr std::int64_t ByteLotto = 256 << 10;

// A batch of rows and what is made of them. The rows' two texts lie one
// after another in one string, which keeps its room from batch to batch.
struct Lotto {
    struct Riga {
        std::int64_t Linea;
        std::size_t Da, Domanda, Risposta;  // in Testi: where the question starts, the two lengths
        bool SenzaDomanda;                  // skipped, and told
    };
    std::string Testi;
    std::vector<Riga> Righe;       // the rows that make records, and those skipped with no question
    std::int64_t Fatti = 0;        // bytes of the table gone through once it was taken
    bool Ultimo = false;           // the rows ended with it
    std::vector<RecordMemoria> Record;
    std::string Avvisi;
    std::int64_t InMaiuscolo = 0;
};

// The rows of one reading, taken a batch at a time, in turn.
class Prese {
public:
    // Raises EReadError.
    Prese(const FileTabella& file, const ModoLettura& modo, Riserva& dire, const std::string& nome);

    // Takes batch I into Lotto once batch I - 1 is taken; an empty last
    // one past the end. Raises EReadError.
    void Prendi(Lotto& lotto, std::int64_t i) EXCLUDES(Blocco);
    // Takes no more: the batches not yet taken come empty and last.
    void Ferma() EXCLUDES(Blocco);
    // What was found, once the rows have ended.
    Letta Trovato() EXCLUDES(Blocco);

private:
    void Riempi(Lotto& lotto) REQUIRES(Blocco);
    void Finisci() REQUIRES(Blocco);

    const ModoLettura Modo;
    const std::string Nome;
    Mutex Blocco;
    std::condition_variable_any Cambiato;
    std::int64_t Turno GUARDED_BY(Blocco) = 0;   // the batch to take next
    bool Finite GUARDED_BY(Blocco) = false;      // the rows have ended, or are taken no more
    std::int64_t Fatti GUARDED_BY(Blocco) = 0;   // bytes gone through
    std::optional<std::int64_t> Lunga GUARDED_BY(Blocco);  // the first row with a field past the limit
    Letta Esito GUARDED_BY(Blocco);
    RigaLetta Riga GUARDED_BY(Blocco);  // the row being taken
    std::unique_ptr<Passata> P GUARDED_BY(Blocco);
    std::unique_ptr<LettoreRighe> Lettore GUARDED_BY(Blocco);
};

Prese::Prese(const FileTabella& file, const ModoLettura& modo, Riserva& dire, const std::string& nome)
    : Modo(modo), Nome(nome) {
    const Tenuto tenuto(Blocco);
    P = std::make_unique<Passata>(file, modo.Controllo, &Esito.Esame, &dire);
    // The separator from the first line, which the first block most often holds.
    Esito.Separatore = modo.Separatore        ? modo.Separatore
                       : modo.Tipo == Formato::Csv ? SeparatoreDi(file, P->Davanti())
                                                   : ',';
    // Read as UTF-8, a second byte order mark (after the one the table's
    // file drops) goes, as Qt's UTF-8 reader drops one that opens a text.
    if (modo.Lettura == Codifica::Utf8 && P->Davanti().substr(0, 3) == Bom) P->Prendi(3);
    if (modo.Tipo == Formato::Tsv || modo.Tipo == Formato::Csv) Esito.Righe.emplace(modo.Lettura);
    // Each field kept up to a row's limit: one past it is refused at the end.
    Lettore = LettoreDi(modo.Tipo, *P, Esito.Separatore, LimiteRiga, nome);
}

void Prese::Prendi(Lotto& lotto, std::int64_t i) {
    lotto.Testi.clear();
    lotto.Righe.clear();
    lotto.Record.clear();
    lotto.Avvisi.clear();
    lotto.InMaiuscolo = 0;
    const Tenuto tenuto(Blocco);
    while (Turno != i && !Finite) Blocco.Aspetta(Cambiato);
    try {
        if (!Finite) Riempi(lotto);
    } catch (...) {
        Finite = true;
        Turno = i + 1;
        Cambiato.notify_all();
        throw;
    }
    lotto.Ultimo = Finite;
    lotto.Fatti = Fatti;
    Turno = std::max(Turno, i + 1);
    Cambiato.notify_all();
}

void Prese::Riempi(Lotto& lotto) {
    const bool esamina = Modo.Controllo == Utf8::Esamina;
    const std::int64_t inizio = P->Fatti();
    try {
        RigaLetta& letta = Riga;
        while (lotto.Righe.size() < RigheLotto && P->Fatti() - inizio < ByteLotto) {
            if (!Lettore->Prossima(letta)) return Finisci();
            // A table guessed to be UTF-8 that is not goes no further: it is
            // read otherwise, or refused, once its UTF-8 is known.
            if (esamina && P->Sbagliati() > 0) {
                Esito.Fermata = true;
                return Finisci();
            }
            if (letta.Oltre && !Lunga) Lunga = letta.Linea;
            using Cosa = ControlloRighe::Cosa;
            Cosa vista = Cosa::Record;
            if (Esito.Righe) {
                vista = Esito.Righe->Guarda(letta);
                if (Esito.Righe->Rottura) continue;
            } else if (!TestoVuoto(letta.Campi[0], false)) {
                ++Esito.Record;
            } else if (!TestoVuoto(letta.Campi[1], false)) {
                vista = Cosa::SenzaDomanda;
                ++Esito.SenzaDomanda;
            } else {
                vista = Cosa::Niente;
                ++Esito.Vuote;
            }
            if (vista == Cosa::Niente || !Modo.ConRecord || Lunga) continue;
            if (vista == Cosa::SenzaDomanda) {
                lotto.Righe.push_back({letta.Linea, 0, 0, 0, true});
                continue;
            }
            // The number in front drops.
            const std::string& domanda = letta.Campi[letta.NumeroCampi == 3 ? 1 : 0];
            const std::string& risposta = letta.Campi[letta.NumeroCampi == 3 ? 2 : 1];
            lotto.Righe.push_back({letta.Linea, lotto.Testi.size(), domanda.size(), risposta.size(), false});
            lotto.Testi += domanda;
            lotto.Testi += risposta;
        }
        Fatti = P->Fatti();
    } catch (const Exception&) {
        Esito.Errore = std::current_exception();
        Finisci();
    }
}

void Prese::Finisci() {
    Finite = true;
    if (Lunga && !Esito.Errore && !Esito.Fermata) {
        try {
            TabellaRotta(Nome, *Lunga, "un campo di oltre 1 MB: un testo della memoria ha al più 60 caratteri");
        } catch (const Exception&) {
            Esito.Errore = std::current_exception();
        }
    }
    Lettore.reset();
    // The UTF-8 is looked at to the end whatever the rows met.
    P->FinoInFondo();
    Fatti = P->Fatti();
    P.reset();  // its thread gone, what it found is whole
    if (Esito.Righe) {
        Esito.Record = Esito.Righe->Record;
        Esito.Vuote = Esito.Righe->Vuote;
        Esito.SenzaDomanda = Esito.Righe->SenzaDomanda;
    }
}

void Prese::Ferma() {
    const Tenuto tenuto(Blocco);
    Finite = true;
    Cambiato.notify_all();
}

Letta Prese::Trovato() {
    const Tenuto tenuto(Blocco);
    return std::move(Esito);
}

}  // namespace

Letta LeggiTabella(const FileTabella& file, const ModoLettura& modo,
                   const std::function<void(std::span<const RecordMemoria>)>& scrivi, Riserva& avvisi, Riserva& dire,
                   Avanzamento& avanzamento, const std::string& nome) {
    Prese prese(file, modo, dire, nome);
    const bool foglio = modo.Tipo == Formato::Tsv || modo.Tipo == Formato::Csv;
    const auto fai = [&](Lotto& lotto, std::int64_t i) {
        prese.Prendi(lotto, i);
        const std::string_view testi = lotto.Testi;
        for (const Lotto::Riga& riga : lotto.Righe) {
            if (riga.SenzaDomanda) {
                lotto.Avvisi += "kvn: riga " + std::to_string(riga.Linea) +
                                ", domanda: vuota, e senza domanda non c'è lezione: la riga viene saltata\n";
                continue;
            }
            lotto.Record.push_back(RecordDi(testi.substr(riga.Da, riga.Domanda),
                                            testi.substr(riga.Da + riga.Domanda, riga.Risposta), riga.Linea,
                                            modo.Lettura, foglio, lotto.Avvisi, lotto.InMaiuscolo));
        }
    };
    std::int64_t fatti = 0, inMaiuscolo = 0;
    bool finite = false;
    {
        // At most a batch for each ByteLotto bytes and for each RigheLotto
        // rows (of a byte at least), and the last: the batches run out at
        // the one that says it is the last. A small table is one batch,
        // made by this thread alone.
        const std::int64_t byte = file.Dimensione();
        InOrdine<Lotto> lotti(byte / ByteLotto + byte / static_cast<std::int64_t>(RigheLotto) + 1, fai);
        try {
            lotti.PerOgni([&](const Lotto& lotto) {
                if (!lotto.Record.empty()) scrivi(lotto.Record);
                if (!lotto.Avvisi.empty()) avvisi.Aggiungi(lotto.Avvisi);
                fatti += static_cast<std::int64_t>(lotto.Record.size());
                inMaiuscolo += lotto.InMaiuscolo;
                avanzamento.Fatti(lotto.Fatti);
                finite = lotto.Ultimo;
                return !finite;
            });
        } catch (...) {
            prese.Ferma();  // a thread waiting for its turn goes
            throw;
        }
        prese.Ferma();
    }
    if (!finite) throw std::logic_error("LeggiTabella: more batches than counted");
    Letta letta = prese.Trovato();
    letta.Fatti = fatti;
    letta.InMaiuscolo = inMaiuscolo;
    return letta;
}
