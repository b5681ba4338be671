// The memory file's record, and the one way its records are read.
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

#include "platform/sistema/FileStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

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

// The whole records of an open memory file, read in blocks. It keeps no
// state of its own, so it is a view of the stream for as long as that lives,
// and several threads may read through it at once.
class LettoreRecord {
public:
    // Records per read: about 488 KB, 122 pages, so that every block starts
    // on a page. Threads that read neighbouring blocks then never share a
    // page of the system's cache, and the reading scales with the cores.
    static constexpr std::size_t RecordPerBlocco = 4096;
    static_assert(RecordPerBlocco * DimRecord % 4096 == 0);

    explicit LettoreRecord(const TFileStream& Memoria) : File(&Memoria) {}

    // Whole records in the file, taken afresh at each call. Raises EOSError.
    std::int64_t NumeroRecord() const { return File->Size() / DimRecord; }
    // Bytes after the last whole record.
    std::int64_t CodaSpaiata() const { return File->Size() % DimRecord; }

    // Whether the file can be a memory at all: empty, or opening with a
    // whole record whose lengths are at most 60, as the default record and
    // every lesson do. Any other file (a text, a picture) is no memory, and
    // a lesson must not be added to it. Raises EReadError.
    bool PuoEssereMemoria() const {
        if (File->Size() == 0) return true;
        RecordMemoria primo;
        return Leggi(0, &primo, 1) == 1 && !primo.DomandaDanneggiata() && !primo.RispostaDanneggiata();
    }

    // Reads up to Quanti whole records from record Primo (from 0) into Dove,
    // in one read; returns how many there were. Fewer at the end of the
    // file (a file that shrank since its size was taken just has fewer),
    // none past it; a stray tail is never returned. Leaves the stream's
    // position alone. Raises EReadError.
    std::size_t Leggi(std::int64_t Primo, RecordMemoria* Dove, std::size_t Quanti) const {
        return File->ReadAt(Primo * DimRecord, Dove, Quanti * DimRecord) / DimRecord;
    }

    // Calls Fai(blocco, primo) for the file's whole records, a block at a
    // time, in file order; primo is the place (from 0) of the block's first
    // record, and Fai may change the block's records. The records are those
    // counted at the start: a file that grows meanwhile gives no more, one
    // that shrinks ends sooner. Fai may return false to stop. Memory use
    // stays the same whatever the file's size. Raises EReadError.
    template <class F>
    void PerOgniBlocco(F&& Fai) const {
        const std::int64_t record = NumeroRecord();
        std::vector<RecordMemoria> blocco(static_cast<std::size_t>(std::min<std::int64_t>(record, RecordPerBlocco)));
        for (std::int64_t primo = 0; primo < record;) {
            const auto chiesti = static_cast<std::size_t>(std::min<std::int64_t>(record - primo, RecordPerBlocco));
            const std::size_t letti = Leggi(primo, blocco.data(), chiesti);
            const std::span<RecordMemoria> letto(blocco.data(), letti);
            if constexpr (std::is_same_v<decltype(Fai(letto, primo)), bool>) {
                if (letti > 0 && !Fai(letto, primo)) return;
            } else if (letti > 0) {
                Fai(letto, primo);
            }
            if (letti < chiesti) return;  // the file shrank under the reading
            primo += static_cast<std::int64_t>(letti);
        }
    }

    // Fai(record, place from 0) for each whole record, in file order.
    template <class F>
    void PerOgniRecord(F&& Fai) const {
        PerOgniBlocco([&](std::span<RecordMemoria> blocco, std::int64_t primo) {
            for (const RecordMemoria& record : blocco) Fai(record, primo++);
        });
    }

private:
    const TFileStream* File;
};
