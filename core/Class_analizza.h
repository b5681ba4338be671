// Tivarda's memory and her answering rule.
//
// The memory file is a headerless run of fixed records, record i at byte
// i * DimRecord. One record, RecordMemoria, 122 bytes:
//
//   offset  size  field
//        0     1  question length, 0..60 (a byte above 60 reads as 60)
//        1    60  question text; bytes past the length mean nothing
//       61     1  answer length, 0..60 (a byte above 60 reads as 60)
//       62    60  answer text; bytes past the length mean nothing
//
// Texts are code page 1252 bytes, not terminated. Bytes after the last
// whole record (a stray tail) belong to no record and are never read.
// Joining two memories is a byte-for-byte concatenation.
#pragma once

#include "platform/FileStream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

constexpr int DimRecord = 122;
constexpr int MaxTesto = 60;  // capacity of each text field
constexpr int OffsetLunDomanda = 0;
constexpr int OffsetDomanda = 1;
constexpr int OffsetLunRisposta = 61;
constexpr int OffsetRisposta = 62;

constexpr const char* NomeFileMemoria = "memoria.kvn";

struct RecordMemoria {
    std::uint8_t LunDomanda;
    char Domanda[MaxTesto];
    std::uint8_t LunRisposta;
    char Risposta[MaxTesto];

    // The significant texts; a length byte above 60 reads as 60.
    std::string_view TestoDomanda() const;
    std::string_view TestoRisposta() const;
};
static_assert(sizeof(RecordMemoria) == DimRecord);
static_assert(offsetof(RecordMemoria, LunDomanda) == OffsetLunDomanda);
static_assert(offsetof(RecordMemoria, Domanda) == OffsetDomanda);
static_assert(offsetof(RecordMemoria, LunRisposta) == OffsetLunRisposta);
static_assert(offsetof(RecordMemoria, Risposta) == OffsetRisposta);

// A record as a lesson is stored: both texts cut to 60 bytes, every other
// byte zero.
RecordMemoria FaiRecord(std::string_view Domanda, std::string_view Risposta);

// The default memory: "CIAO" / "CIAO, COME STAI?", every other byte zero.
extern const RecordMemoria RecordIniziale;

// The one record buffer: every record read lands here, every lesson is
// written from here. All zero at start.
extern RecordMemoria BufferRecord;

// Ten places of words, longest first, empty places last.
constexpr int NumParole = 10;
using ListaParole = std::array<std::string, NumParole>;

// Characters that end a word; every other byte is part of one.
constexpr std::string_view Separatori = " !'),-.:;?";

// Dropped when a separator ends them; only the last piece escapes the test.
constexpr std::array<std::string_view, 27> ParoleEscluse = {
    "IL", "LO", "LA",  "L",   "I",   "GLI",   "LE",    "UN",    "UNO",
    "A",  "E",  "LI",  "CHE", "DI",  "DA",    "IN",    "CON",   "SU",
    "PER", "TRA", "FRA", "C", "DEL", "DELLO", "DELLA", "DEGLI", "DELLE"};

class IndiceRisposte;

enum TipoRisposta { RispostaEsatta = 1, RispostaSimile = 2, NonCapito = 3 };

constexpr const char* RispostaNonCapito = "NON HO CAPITO LA DOMANDA";

class C_analizza {
public:
    enum class Accesso {
        LetturaScrittura,  // held exclusively; created with the default pair when missing
        SolaLettura,       // shared lock; never created, never written
    };

    // Opens memoria.kvn in the working directory, creating it with the
    // default pair when it does not exist. Raises EFOpenError when the file
    // exists but cannot be held (another process has it, no rights, not a
    // regular file), EFCreateError or EWriteError when it cannot be made.
    C_analizza();
    explicit C_analizza(const std::string& NomeFile, Accesso Modo = Accesso::LetturaScrittura);
    ~C_analizza();
    C_analizza(const C_analizza&) = delete;
    C_analizza& operator=(const C_analizza&) = delete;

    // Stores one lesson: both texts cut to 60 bytes, in a record whose other
    // bytes are zero, at the last record boundary (a stray tail is replaced),
    // flushed to disk before returning. On a failed write the file is put
    // back as it was and EWriteError is raised.
    void Impara(const std::string& Domanda, const std::string& Risposta);

    // Cuts the memory back to its first record; a file holding no whole
    // record gets the default memory. Raises EOSError when the file may not
    // grow to one record, EWriteError when the record cannot be written;
    // either way the file stays as it was.
    void CancellaMemoria();

    // The file's size in bytes, read from the file at each call.
    std::int64_t DimensioneMemoria() const;

    // Whole records in the file, taken afresh at each call.
    std::int64_t NumeroRecord() const;

    // Reads record Indice (from 0) into BufferRecord and returns it.
    // Raises EReadError when the record is not all there.
    const RecordMemoria& LeggiRecord(std::int64_t Indice);

    // Reads up to Quanti whole records from record Primo (from 0) into Dove,
    // in one read; returns how many there were. Fewer at the end of the
    // file, none past it; a stray tail is never returned. Leaves BufferRecord
    // and the file's position alone, so several threads may read at once.
    // Raises EReadError.
    std::size_t LeggiRecord(std::int64_t Primo, RecordMemoria* Dove, std::size_t Quanti) const;

    // Fills Lista with the words of Testo: separators split, stop words
    // dropped, at most ten entries kept in text order, longest first.
    static void DividiParole(std::string_view Testo, ListaParole& Lista);

    // How many of the question's words, longest first, the stored
    // question holds in the same order (0 to 10).
    static int Punteggio(const ListaParole& ParoleDomanda, const ListaParole& ParoleMemoria);

    // Answers Domanda from the memory: the first record whose question
    // equals it, else the first best-scoring record's answer, else
    // "NON HO CAPITO LA DOMANDA". Sets both results. Answers as the file is
    // now: by one reading of the whole file, shared out among the cores,
    // or, once the file has stayed unchanged from one question to the next,
    // from an index of it, dropped as soon as the file may have changed, by
    // this analyzer or by anyone else. The file is always read where it
    // cannot be watched or would need an index larger than itself. One call
    // at a time. Raises EReadError.
    void Rispondi(const std::string& Domanda, TipoRisposta& Tipo, std::string& Risposta);

private:
    std::unique_ptr<TFileStream> Memoria;
    void DimenticaIndice();
    // Writes BufferRecord at Dove and flushes it. On a failed write the file
    // goes back to what it held when it was Prima bytes long (its size now,
    // when not given): cut at Dove, its old bytes from there written back;
    // then EWriteError is raised.
    void ScriviRecord(std::int64_t Dove, std::int64_t Prima = -1);

    std::unique_ptr<IndiceRisposte> IndiceMemoria;  // none until the file stays unchanged
    bool IndiceTroppoGrande = false;  // for the file as it was last seen
    bool FileFermo = false;           // unchanged since the last question
};
