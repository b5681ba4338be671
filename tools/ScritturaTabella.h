// A memory as a table, as elenca and esporta write it.
//
// tsv: number, question, answer, tab-separated; a tab, a line end or a
//      backslash inside a text is written \t, \n, \r, \\.
// csv: a header line, then the same three fields, quoted when a text holds a
//      comma, a quote or a line end, quotes doubled.
// json: an array of objects, one a line: {"domanda":...,"numero":...,"risposta":...}.
// jsonl: the same objects, one a line, without the array.
// In tsv and csv a text a spreadsheet would read as a formula or a value
// gets an apostrophe in front (FoglioDiCalcolo.h). Texts are UTF-8, or with
// Grezzo (tsv and csv only) the memory's bytes.
#pragma once

#include "core/LettoreRecord.h"
#include "tools/Avanzamento.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

enum class Formato { Tsv, Csv, Json, Jsonl };

// Writes Memoria's records in Formato to Esci, a block of records at a
// time (made on threads of their own while the blocks before are written),
// and tells Avanzamento how many are done. With Avvisi, each text of a tsv
// or csv with a control character that a spreadsheet may lose is told
// there, with its record. Raises what Esci raises, and EReadError.
void ScriviTabella(const LettoreRecord& Memoria, Formato Formato, bool Grezzo,
                   const std::function<void(std::string_view)>& Esci, std::FILE* Avvisi, Avanzamento& Avanzamento);

// The lines ScriviTabella writes: what comes before the first record, one
// record (Numero from 1), and what comes after the last.
std::string InizioTabella(Formato Formato);
void AggiungiRecord(std::string& Testo, Formato Formato, bool Grezzo, std::int64_t Numero, const RecordMemoria& Record);
std::string FineTabella(Formato Formato);
