// The one reader of a memory file's whole records, a block at a time.
#pragma once

#include "core/RecordMemoria.h"
#include "platform/sistema/FileStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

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

    // Whether the file can be a memory at all (see RecordMemoria.h).
    // Raises EReadError.
    bool PuoEssereMemoria() const {
        RecordMemoria primo;
        const std::int64_t dimensione = File->Size();
        return ::PuoEssereMemoria(dimensione, dimensione >= DimRecord && Leggi(0, &primo, 1) == 1 ? &primo : nullptr);
    }

    // Reads up to Quanti whole records from record Primo (from 0) into Dove,
    // in one read; returns how many there were. Fewer at the end of the
    // file (a file that shrank since its size was taken just has fewer),
    // none past it; a stray tail is never returned. Leaves the stream's
    // position alone. Raises EReadError, or EOSError when the size cannot
    // be taken after the read.
    std::size_t Leggi(std::int64_t Primo, RecordMemoria* Dove, std::size_t Quanti) const {
        const std::size_t letti = File->ReadAt(Primo * DimRecord, Dove, Quanti * DimRecord) / DimRecord;
        if (letti == 0) return 0;
        // A read that meets the file being cut short may copy the cut part
        // as zeros: the system clears what is cut of a page, and a large
        // page is cleared to its end, while the read copies it. What the
        // file no longer holds once read is no record.
        const std::int64_t restano = NumeroRecord() - Primo;
        return restano <= 0 ? 0 : std::min(letti, static_cast<std::size_t>(restano));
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
