// One reading of a table for importa, from its start to its end: its rows
// taken in order, their checks made as they come, and the records made of
// them on several threads at once and handed over in their order. The
// reading says what it found; the command decides and tells.
#pragma once

#include "core/RecordMemoria.h"
#include "tools/Avanzamento.h"
#include "tools/ControlloRighe.h"
#include "tools/ControlloUtf8.h"
#include "tools/LettoreRighe.h"
#include "tools/Riserva.h"
#include "tools/ScritturaTabella.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>

// How a reading goes.
struct ModoLettura {
    Formato Tipo = Formato::Tsv;
    Codifica Lettura = Codifica::Utf8;  // its texts' encoding: read as UTF-8, a second byte order mark goes
    Utf8 Controllo = Utf8::Ignora;      // what is done with its UTF-8; with Esamina, the rows stop at a byte that is no UTF-8
    char Separatore = 0;                // a csv's; 0: from its first line
    bool ConRecord = true;              // records are made, else the rows are only looked at
};

// What a reading found.
struct Letta {
    EsameUtf8 Esame;                      // with Utf8::Esamina and Ripara
    char Separatore = ',';                // a csv's
    std::exception_ptr Errore;            // the refusal a row met (quotes, JSON, a field of over 1 MB)
    std::optional<ControlloRighe> Righe;  // a tsv's or csv's rows
    std::int64_t Record = 0;              // rows that make records
    std::int64_t Vuote = 0;               // rows with no text, skipped
    std::int64_t SenzaDomanda = 0;        // rows with an answer and no question, skipped
    std::int64_t Fatti = 0;               // records made
    std::int64_t InMaiuscolo = 0;         // texts a letter of which went in as its capital
    bool Fermata = false;                 // with Esamina, the rows stopped at a byte that is no UTF-8
};

// Reads File once as Modo says. The records go to Scrivi as they are made,
// in order; what each text lost, and each row skipped for want of a
// question, into Avvisi, and what the UTF-8 check has
// to tell into Dire, both in the rows' order. Nome names the table in
// messages; Avanzamento is told the bytes gone through. A row that makes
// no record (Letta::Righe's Rottura) ends the records, not the reading; a
// refusal (Letta::Errore) ends both, but for the UTF-8, looked at to the
// end. Raises EReadError when the table cannot be read, and what Scrivi,
// Avvisi and Dire raise.
Letta LeggiTabella(const FileTabella& File, const ModoLettura& Modo,
                   const std::function<void(std::span<const RecordMemoria>)>& Scrivi, Riserva& Avvisi, Riserva& Dire,
                   Avanzamento& Avanzamento, const std::string& Nome);
