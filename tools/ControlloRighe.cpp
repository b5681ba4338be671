// The checks on a tsv's or csv's rows: the header, the numbers, the fields.
#include "tools/ControlloRighe.h"

#include "tools/CampoTabella.h"

ControlloRighe::Cosa ControlloRighe::Guarda(const RigaLetta& letta) {
    if (letta.Vuota) {
        ++Vuote;
        return Cosa::Niente;
    }
    const std::string_view primo = letta.Campi[0];
    if (!Vista) {
        // A header names the columns, and goes; without one, the first row tells.
        Vista = true;
        Intestazione = ::Intestazione(letta, Lettura);
        Numerate = letta.NumeroCampi == 3 && (Intestazione || NumeroO(primo, Lettura));
        if (Intestazione) return Cosa::Niente;
    }
    // Rows sorted by another column go in as they come, not as numbered:
    // said once, at the first number not above the one before.
    if (Numerate && !Ordine) {
        const std::optional<qlonglong> n = NumeroDi(primo, Lettura);
        if (n && Precedente && *n <= *Precedente) Ordine = FuoriOrdine{letta.Linea, *n, *Precedente};
        if (n) Precedente = n;
    }
    if (!Rottura) {
        std::string motivo;
        // A row that ends with its separator has one more field, empty: a
        // spreadsheet's column left over at the end, which is told as such.
        if (letta.NumeroCampi == 3 && !NumeroO(primo, Lettura) && letta.UltimoVuoto)
            motivo = "il primo di tre campi non è un numero e il terzo è vuoto: la riga finisce con il separatore, "
                     "come con una colonna vuota in fondo; servono numero, domanda e risposta, o domanda e risposta";
        else if (letta.NumeroCampi == 3 && !NumeroO(primo, Lettura))
            motivo = "il primo di tre campi non è un numero: servono numero, domanda e risposta, o domanda e risposta";
        else if (letta.NumeroCampi > 3 && letta.UltimoVuoto)
            motivo = "ci sono " + std::to_string(letta.NumeroCampi) +
                     " campi e l'ultimo è vuoto: la riga finisce con il separatore, come con una colonna vuota in "
                     "fondo; servono domanda e risposta, con o senza il numero davanti";
        else if (letta.NumeroCampi == 2 && Numerate)
            motivo = "ci sono 2 campi, ma in questo file ogni riga comincia con il suo numero: servono numero, "
                     "domanda e risposta";
        else if (letta.NumeroCampi != 2 && letta.NumeroCampi != 3)
            motivo = "ci sono " + std::to_string(letta.NumeroCampi) +
                     " campi: servono domanda e risposta, con o senza il numero davanti";
        if (!motivo.empty()) {
            Rottura = Rotta{Record, letta.Linea, motivo};
            ++Record;
            return Cosa::Record;
        }
    }
    // A row whose texts were emptied (a number left alone, "1,,") is no
    // record, nor is one whose question was: the memory takes no lesson
    // without a question. Rows of any shape past Rotta count as records.
    if (letta.NumeroCampi == 2 || letta.NumeroCampi == 3) {
        const std::size_t domanda = letta.NumeroCampi == 3 ? 1 : 0;
        if (TestoVuoto(letta.Campi[domanda], true)) {
            if (TestoVuoto(letta.Campi[domanda + 1], true)) {
                ++Vuote;
                return Cosa::Niente;
            }
            ++SenzaDomanda;
            return Cosa::SenzaDomanda;
        }
    }
    ++Record;
    return Cosa::Record;
}
