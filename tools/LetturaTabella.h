// A table file read as importa reads it, a block at a time and from the
// start as often as needed, so that what is held never grows with the table.
//
// Its divisions, in order:
//   FileTabella   the file, or a copy of the standard input or a pipe
//   EsameUtf8     what its bytes are as UTF-8, told as they are read
//   Passata       one reading from the start: blocks, their UTF-8 looked at
//                 and, when asked, each byte that is not UTF-8 made "?"
//   LettoreRighe  the rows of a tsv, a csv, a jsonl or a json list, from
//                 the start or from a place between rows (Ripresa)
#pragma once

#include "tools/ScritturaTabella.h"

#include <algorithm>
#include <array>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/stat.h>

// The most a field of a tsv or csv, or an object of jsonl or json, may
// hold: a text of the memory has at most 60 characters, a record of jsonl
// a few hundred bytes.
constexpr std::size_t LimiteRiga = 1 << 20;

// A table's bytes, after a byte order mark at the start (unless asked to
// keep it): the file itself, or for "-" and for anything that is not a
// plain file (a pipe) a copy in a temporary file of its own, which goes
// with the object.
class FileTabella {
public:
    // Raises EFOpenError when Nome cannot be opened, EReadError or
    // EWriteError when the copy of a pipe fails.
    FileTabella(const std::string& Nome, bool SaltaBom);
    ~FileTabella();
    FileTabella(const FileTabella&) = delete;
    FileTabella& operator=(const FileTabella&) = delete;

    std::int64_t Dimensione() const { return Fine - Inizio; }
    // Up to Quanti bytes from Posto (0 is the first after the mark); fewer
    // only at the end. Raises EReadError.
    std::size_t Leggi(std::int64_t Posto, char* Dove, std::size_t Quanti) const;
    // Whether the file has changed (its size or its time) since it was opened.
    bool Cambiato() const;

private:
    int Fd = -1;
    bool Copia = false;  // Fd is kvn's own copy
    std::int64_t Inizio = 0, Fine = 0;
    struct stat Stato {};
};

// What a table's bytes are as UTF-8: the bytes that start no whole
// character (no longer form than needed, no surrogate, nothing past
// U+10FFFF), the lines they are on, and the whole characters beyond ASCII.
struct EsameUtf8 {
    std::int64_t Sbagliati = 0;
    std::int64_t RigheSbagliate = 0;
    std::int64_t PrimaRiga = 0;        // the first wrong byte's line, from 1
    unsigned char PrimoSbagliato = 0;  // and the byte
    std::int64_t Oltre = 0;
    std::string Primo;  // the first whole character beyond ASCII, its bytes
};

// What a reading does with the bytes' UTF-8 besides handing them out.
enum class Utf8 {
    Ignora,     // nothing: the table is read as code page 1252 or as bytes
    Esamina,    // fill an EsameUtf8
    Ripara,     // the same, and each wrong byte becomes "?", told with its line on the standard error
    Aggiusta,   // each wrong byte becomes "?", and nothing else
    DiciInteri  // tell on the standard error each whole character beyond ASCII with its line, as code page 1252 and as UTF-8
};

// One reading of a table from Inizio (its start, or the start of a row):
// blocks of about a megabyte, each cut after a whole UTF-8 character when
// the UTF-8 is looked at, with room after its end for simdjson's reads.
// Avanti: the next block is read, and its UTF-8 looked at, on a thread of
// its own while the caller goes through the one before (when there is more
// than one block).
class Passata {
public:
    Passata(const FileTabella& File, Utf8 Modo, EsameUtf8* Esame = nullptr, std::int64_t Inizio = 0, bool Avanti = true);
    // Waits for the block being read; what the reading raised then goes.
    ~Passata();
    Passata(const Passata&) = delete;
    Passata& operator=(const Passata&) = delete;

    // The bytes not yet taken (at least one, unless the table is over).
    // The view holds until the next call. Raises EReadError.
    std::string_view Davanti() {
        if (Da == A) Carica();
        return {Blocco.get() + Da, A - Da};
    }
    void Prendi(std::size_t Quanti) { Da += Quanti; }
    // The next byte, or -1 at the end.
    int Guarda() {
        const std::string_view davanti = Davanti();
        return davanti.empty() ? -1 : static_cast<unsigned char>(davanti.front());
    }
    // Bytes taken so far.
    std::int64_t Fatti() const { return Posto - static_cast<std::int64_t>(A - Da); }
    // Reads the rest, for its UTF-8 to be looked at to the end; Esame is
    // whole once it returns.
    void FinoInFondo();

private:
    void Carica();
    void Leggi();  // the reading thread
    std::size_t Leggi(char* blocco);  // the next block into Blocco: how many bytes
    void Guarda(char* byte, std::size_t quanti);
    void DiciRiga();

    const FileTabella& File;
    const Utf8 Modo;
    EsameUtf8* const Esame;
    const std::size_t Dim;           // a block's bytes: a megabyte, or less when the table is shorter
    std::unique_ptr<char[]> Blocco;  // the block being gone through
    std::size_t Da = 0, A = 0;       // its bytes not yet taken
    std::int64_t Posto = 0;          // in the file, after it

    // Between the two threads, under Chiave: the block read ahead, and the
    // buffer the reading thread may fill.
    std::mutex Chiave;
    std::condition_variable Cambiato;
    std::unique_ptr<char[]> Letto, Libero;
    std::size_t LettiQuanti = 0;
    std::int64_t LettoFino = 0;  // in the file, after the block read ahead
    std::exception_ptr Errore;
    bool Finito = false;  // the reading thread has read the end, and stopped
    bool Basta = false;

    // The reading thread's own (the caller's, without Avanti).
    std::int64_t Fino = 0;        // in the file, after the last block read
    std::int64_t Linea = 1;       // of the block's byte Contati
    std::size_t Contati = 0;
    std::int64_t LineaDetta = 0;  // the line whose bytes Detti holds
    std::string Detti;            // what is to be told of that line
    std::thread Filo;             // with Avanti; last: it starts once the rest is made
};

// How a table's bytes are read as text.
enum class Codifica { Utf8, Cp1252, Byte };

// One row of a table. For tsv and csv its fields, the first three kept
// (at most the reader's Limite bytes of each), for jsonl and json the
// object's domanda and risposta in UTF-8.
struct RigaLetta {
    std::int64_t Linea = 0;  // where it starts; an object's place in a json list
    std::array<std::string, 3> Campi;
    std::int64_t NumeroCampi = 0;
    bool Vuota = true;   // every field empty
    bool Oltre = false;  // one of the three longer than LimiteRiga

    std::size_t Tenuti() const { return static_cast<std::size_t>(std::min<std::int64_t>(NumeroCampi, 3)); }
};

// Where a reader stands between two rows, for another reading to take up
// the rows from there: the place in the table and the line (or, in a json
// list, the object) the rows before have come to.
struct Ripresa {
    std::int64_t Posto = 0;
    std::int64_t Linea = 0;
};

class LettoreRighe {
public:
    virtual ~LettoreRighe() = default;
    // The next row into Riga; false at the end. Raises Exception for a
    // table that cannot be read, with its line ("t.csv, riga 3: ...").
    virtual bool Prossima(RigaLetta& Riga) = 0;
    // Where the reader stands, after the row Prossima gave; none where a
    // reading cannot take up from there (past a json list's end).
    virtual std::optional<Ripresa> Qui() const = 0;
};

// The rows of the table Passata reads, in Formato; a csv's Separatore, when
// not given, comes from its first line (SeparatoreDi). Limite: the bytes of
// a field kept, for a first look. File names the table in messages. Da: a
// place another reader's Qui gave, where Passata starts; the rows then end
// before Fine, another such place.
std::unique_ptr<LettoreRighe> LettoreDi(Formato Formato, Passata& Passata, char Separatore, std::size_t Limite,
                                        const std::string& File, const std::optional<Ripresa>& Da = std::nullopt,
                                        std::int64_t Fine = INT64_MAX);

// The separator a spreadsheet used: of tab, semicolon (Italian
// spreadsheets, where the comma is the decimal mark) and comma, the one the
// first line holds most of outside quotes; the comma when it holds none.
char SeparatoreDi(const FileTabella& File);

// Raised for a table that cannot be read; nothing is written then.
[[noreturn]] void TabellaRotta(const std::string& File, std::int64_t Linea, const std::string& Motivo);
