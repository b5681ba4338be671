// The memory file's record: its layout, how a lesson's record is made, and
// what a damaged one is. The format alone: reading records from a file is
// core/LettoreRecord.h.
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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr int DimRecord = 122;
constexpr int MaxTesto = 60;  // capacity of each text field
constexpr int OffsetLunDomanda = 0;
constexpr int OffsetDomanda = 1;
constexpr int OffsetLunRisposta = 61;
constexpr int OffsetRisposta = 62;

struct RecordMemoria {
    std::uint8_t LunDomanda;
    char Domanda[MaxTesto];
    std::uint8_t LunRisposta;
    char Risposta[MaxTesto];

    // The significant texts; a length byte above 60 reads as 60.
    std::string_view TestoDomanda() const { return {Domanda, std::min<std::size_t>(LunDomanda, MaxTesto)}; }
    std::string_view TestoRisposta() const { return {Risposta, std::min<std::size_t>(LunRisposta, MaxTesto)}; }

    // A length byte above 60 is damage: the program never writes one.
    bool DomandaDanneggiata() const { return LunDomanda > MaxTesto; }
    bool RispostaDanneggiata() const { return LunRisposta > MaxTesto; }
};
static_assert(sizeof(RecordMemoria) == DimRecord);
static_assert(offsetof(RecordMemoria, LunDomanda) == OffsetLunDomanda);
static_assert(offsetof(RecordMemoria, Domanda) == OffsetDomanda);
static_assert(offsetof(RecordMemoria, LunRisposta) == OffsetLunRisposta);
static_assert(offsetof(RecordMemoria, Risposta) == OffsetRisposta);

// A record as a lesson is stored: both texts cut to 60 bytes, every other
// byte zero.
constexpr RecordMemoria FaiRecord(std::string_view Domanda, std::string_view Risposta) {
    RecordMemoria record{};
    Domanda = Domanda.substr(0, MaxTesto);
    Risposta = Risposta.substr(0, MaxTesto);
    record.LunDomanda = static_cast<std::uint8_t>(Domanda.size());
    std::copy(Domanda.begin(), Domanda.end(), record.Domanda);
    record.LunRisposta = static_cast<std::uint8_t>(Risposta.size());
    std::copy(Risposta.begin(), Risposta.end(), record.Risposta);
    return record;
}

// The record as it is read, rewritten as a lesson is: a length byte above
// 60 becomes 60, the bytes after the texts zero.
inline RecordMemoria RecordPulito(const RecordMemoria& Record) {
    return FaiRecord(Record.TestoDomanda(), Record.TestoRisposta());
}

// The default memory: "CIAO" / "CIAO, COME STAI?", every other byte zero.
inline constexpr RecordMemoria RecordIniziale = FaiRecord("CIAO", "CIAO, COME STAI?");

// Whether a file can be a memory at all: empty, or opening with a whole
// record whose lengths are at most 60, as the default record and every
// lesson do. Any other file (a text, a picture) is no memory, and nothing
// may be written into it. Primo is the file's first record, null when the
// file holds no whole record.
constexpr bool PuoEssereMemoria(std::int64_t Dimensione, const RecordMemoria* Primo) {
    if (Dimensione == 0) return true;
    return Primo && !Primo->DomandaDanneggiata() && !Primo->RispostaDanneggiata();
}
