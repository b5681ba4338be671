// The fields of a table that importa reads: their bytes as text in the
// table's encoding, as a record number, as a header, and as the memory
// takes them (code page 1252, capitals, the cut to 60, with what each text
// lost told in words).
#pragma once

#include "core/RecordMemoria.h"
#include "tools/LettoreRighe.h"

#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A field's bytes as text, read as Codifica.
QString InUnicode(std::string_view Byte, Codifica Codifica);

// A table's first field as a number, as QString::trimmed().toLongLong()
// reads it: spaces around, a sign, digits.
std::optional<qlonglong> NumeroDi(std::string_view Campo, Codifica Codifica);

// Whether a table's first field is a record number, or empty (as a new row
// of a spreadsheet may have it).
bool NumeroO(std::string_view Campo, Codifica Codifica);

// Whether a text of the table goes into the memory empty, or of blanks
// alone (spaces and tabs, which the window takes for no text): in a tsv or
// csv (Foglio) once the apostrophe a spreadsheet's value got is gone.
bool TestoVuoto(std::string_view Campo, bool Foglio);

// Whether a row names the columns: domanda and risposta, or question and
// answer, with or without the number in front (named or not).
bool Intestazione(const RigaLetta& Riga, Codifica Codifica);

// The record of a row's two texts, as the window takes a text typed
// (core/TestoMemoria.h), without the export's guard: in code page 1252, in
// capitals, cut to 60 characters, and in a tsv or csv (Foglio) without the
// apostrophe a spreadsheet's value got. Each character that became "?" and
// each cut is told in Avvisi with the row's Linea, for the standard error
// ("kvn: riga 3, domanda: ..."); InMaiuscolo counts the texts a letter of
// which went in as its capital.
RecordMemoria RecordDi(std::string_view Domanda, std::string_view Risposta, std::int64_t Linea, Codifica Codifica,
                       bool Foglio, std::string& Avvisi, std::int64_t& InMaiuscolo);
