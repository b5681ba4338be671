// The rows of a table, as its format's reader gives them one at a time:
// tsv and csv (tools/TabellaCsv.cpp), jsonl (tools/TabellaJsonl.cpp) and a
// json list (tools/TabellaJson.cpp), each over one Passata.
#pragma once

#include "tools/Passata.h"
#include "tools/ScritturaTabella.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The most a field of a tsv or csv, or an object of jsonl or json, may
// hold: a text of the memory has at most 60 characters, a record of jsonl
// a few hundred bytes.
constexpr std::size_t LimiteRiga = 1 << 20;

// How a table's bytes are read as text.
enum class Codifica { Utf8, Cp1252, Byte };

// One row of a table. For tsv and csv its fields, the first three kept
// (at most the reader's Limite bytes of each), for jsonl and json the
// object's domanda and risposta in UTF-8.
struct RigaLetta {
    std::int64_t Linea = 0;  // the line where it starts
    std::array<std::string, 3> Campi;
    std::int64_t NumeroCampi = 0;
    bool Vuota = true;   // every field empty
    bool Oltre = false;  // one of the three longer than LimiteRiga
    bool UltimoVuoto = false;  // a tsv's or csv's last field is empty

    std::size_t Tenuti() const { return static_cast<std::size_t>(std::min<std::int64_t>(NumeroCampi, 3)); }
};

class LettoreRighe {
public:
    virtual ~LettoreRighe() = default;
    // The next row into Riga; false at the end. Raises Exception for a
    // table that cannot be read, with its line ("t.csv, riga 3: ...").
    virtual bool Prossima(RigaLetta& Riga) = 0;
};

// The rows of the table Passata reads from its start, in Formato; a csv's
// fields split at Separatore (SeparatoreDi). Limite: the bytes of a field
// kept. File names the table in messages.
std::unique_ptr<LettoreRighe> LettoreDi(Formato Formato, Passata& Passata, char Separatore, std::size_t Limite,
                                        const std::string& File);

// The separator a spreadsheet used: of tab, semicolon (Italian
// spreadsheets, where the comma is the decimal mark) and comma, the one the
// first line holds most of outside quotes; the comma when it holds none.
// Inizio: File's first bytes, when at hand; File is read only for a first
// line that goes on past them. Raises EReadError.
char SeparatoreDi(const FileTabella& File, std::string_view Inizio = {});

// Raised for a table that cannot be read; nothing is written then.
[[noreturn]] void TabellaRotta(const std::string& File, std::int64_t Linea, const std::string& Motivo);
// The same at a byte of the line, from 1 ("t.jsonl, riga 3, byte 14: ...").
[[noreturn]] void TabellaRotta(const std::string& File, std::int64_t Linea, std::int64_t Byte, const std::string& Motivo);

// Each format's reader, as LettoreDi makes it.
std::unique_ptr<LettoreRighe> LettoreTsv(Passata& Passata, std::size_t Limite);
std::unique_ptr<LettoreRighe> LettoreCsv(Passata& Passata, std::size_t Limite, char Separatore, const std::string& File);
std::unique_ptr<LettoreRighe> LettoreJsonl(Passata& Passata, const std::string& File);
std::unique_ptr<LettoreRighe> LettoreJson(Passata& Passata, const std::string& File);
