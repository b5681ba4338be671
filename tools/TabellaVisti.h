// The texts met so far in a large reading (records for unisci, questions
// and pairs for statistiche), each kept as its hash and the place of a
// record that holds it, never the text itself: one 64-bit entry, the
// hash's top bits above the place plus one. Ten million take 107 MB.
// Equal hashes prove nothing: the owner reads the text at the place back
// and compares it before two are taken as one. The table is made once for
// a known number of entries and never grows; an entry, once in, never
// moves and always stands for the same text (only TrovaPrimo lowers its
// place), so several threads may look and add at once (each entry goes in,
// or is lowered, by one compare-and-swap).
#pragma once

#include "core/AreaGrande.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>

class TabellaVisti {
public:
    // Room for up to Quanti entries whose places are below Posti, at most
    // three quarters taken. Raises std::bad_alloc.
    TabellaVisti(std::uint64_t quanti, std::uint64_t posti)
        : BitPosto(static_cast<unsigned>(std::bit_width(std::max<std::uint64_t>(Entro(posti), 1)))),
          Stanze(std::max<std::uint64_t>(16, Entro(quanti) / 3 * 4 + 4)),
          Area(Stanze * sizeof(std::uint64_t)) {}

    // Looks for Hash's text, Uguale(place) telling whether the text at a
    // place is the one looked for (asked only for entries whose hash agrees
    // as far as it is kept). Returns that place, or -1 when none holds the
    // text: then Posto has gone in for it. With Insieme, other threads may
    // call at the same time. Raises std::length_error when more entries
    // come than the table was made for.
    template <bool Insieme = false, class Uguale>
    std::int64_t Trova(std::uint64_t hash, std::uint64_t posto, Uguale&& uguale) {
        const std::uint64_t segno = Segno(hash);
        const std::uint64_t nuova = segno << BitPosto | (posto + 1);
        std::uint64_t* const voci = Area.Come<std::uint64_t>();
        std::uint64_t i = Prima(hash);
        for (std::uint64_t passi = 0; passi < Stanze; ++passi, i = Dopo(i)) {
            std::uint64_t vista;
            if constexpr (Insieme) {
                std::atomic_ref<std::uint64_t> voce(voci[i]);
                vista = voce.load(std::memory_order_acquire);
                // Another thread may take the free place first: then its
                // entry is looked at as any other.
                if (vista == 0 && voce.compare_exchange_strong(vista, nuova, std::memory_order_acq_rel))
                    return -1;
            } else {
                vista = voci[i];
                if (vista == 0) {
                    voci[i] = nuova;
                    return -1;
                }
            }
            if (Segno(vista) == segno) {
                const std::uint64_t suo = (vista & MascheraPosto()) - 1;
                if (uguale(suo)) return static_cast<std::int64_t>(suo);
            }
        }
        throw std::length_error("TabellaVisti: more entries than it was made for");
    }

    // As Trova<true>, for threads that add places in any order while the
    // entry must end with the smallest place of its text: an entry found
    // with a larger place than Posto takes Posto instead. Returns the
    // smaller place found, or -1 when Posto is now the text's entry (new,
    // or in place of a larger one), Voce then its room for PostoIn. Raises
    // as Trova.
    template <class Uguale>
    std::int64_t TrovaPrimo(std::uint64_t hash, std::uint64_t posto, Uguale&& uguale, std::uint64_t& voce) {
        const std::uint64_t segno = Segno(hash);
        const std::uint64_t nuova = segno << BitPosto | (posto + 1);
        std::uint64_t* const voci = Area.Come<std::uint64_t>();
        std::uint64_t i = Prima(hash);
        for (std::uint64_t passi = 0; passi < Stanze; ++passi, i = Dopo(i)) {
            std::atomic_ref<std::uint64_t> sua(voci[i]);
            std::uint64_t vista = sua.load(std::memory_order_acquire);
            voce = i;
            if (vista == 0 && sua.compare_exchange_strong(vista, nuova, std::memory_order_acq_rel)) return -1;
            if (Segno(vista) != segno || !uguale((vista & MascheraPosto()) - 1)) continue;
            // The entry's text is this one for good: only its place may
            // go on changing under us, and only down.
            for (;;) {
                const std::uint64_t suo = (vista & MascheraPosto()) - 1;
                if (suo <= posto) return static_cast<std::int64_t>(suo);
                if (sua.compare_exchange_weak(vista, nuova, std::memory_order_acq_rel)) return -1;
            }
        }
        throw std::length_error("TabellaVisti: more entries than it was made for");
    }
    // The place the entry in room Voce holds now (see TrovaPrimo).
    std::uint64_t PostoIn(std::uint64_t voce) const {
        return (std::atomic_ref<std::uint64_t>(Area.Come<std::uint64_t>()[voce]).load(std::memory_order_acquire) &
                MascheraPosto()) - 1;
    }
    // Asks for room Voce to be fetched from memory.
    void AnticipaVoce(std::uint64_t voce) const { __builtin_prefetch(Area.Come<std::uint64_t>() + voce); }

    // The place of an entry for Hash's text, as Trova finds it, or -1;
    // adds nothing. Other threads may add meanwhile.
    template <class Uguale>
    std::int64_t Cerca(std::uint64_t hash, Uguale&& uguale) const {
        const std::uint64_t segno = Segno(hash);
        std::uint64_t* const voci = Area.Come<std::uint64_t>();
        std::uint64_t i = Prima(hash);
        for (std::uint64_t passi = 0; passi < Stanze; ++passi, i = Dopo(i)) {
            const std::uint64_t vista = std::atomic_ref<std::uint64_t>(voci[i]).load(std::memory_order_acquire);
            if (vista == 0) return -1;
            if (Segno(vista) == segno) {
                const std::uint64_t suo = (vista & MascheraPosto()) - 1;
                if (uguale(suo)) return static_cast<std::int64_t>(suo);
            }
        }
        return -1;
    }

    // Asks for the first place Hash would look at to be fetched from memory.
    void Anticipa(std::uint64_t hash) const { __builtin_prefetch(Area.Come<std::uint64_t>() + Prima(hash)); }

    std::size_t Byte() const { return Area.Byte(); }

private:
    // Far more than any memory: an entry keeps at least 16 bits of hash.
    static std::uint64_t Entro(std::uint64_t quanti) {
        if (quanti > std::uint64_t{1} << 47) throw std::bad_alloc();
        return quanti;
    }

    // The hash's bits that an entry keeps: those above the place's.
    std::uint64_t Segno(std::uint64_t hash) const { return hash >> BitPosto; }
    std::uint64_t MascheraPosto() const { return (std::uint64_t{1} << BitPosto) - 1; }
    // The first room Hash looks at: the table's rooms are as many as its
    // entries want, not a power of two, so the hash, with every bit of it
    // carried to the top, is scaled to them.
    std::uint64_t Prima(std::uint64_t hash) const {
        __extension__ using Doppio = unsigned __int128;
        return static_cast<std::uint64_t>(static_cast<Doppio>(hash * 0x9E3779B97F4A7C15u) * Stanze >> 64);
    }
    std::uint64_t Dopo(std::uint64_t i) const { return i + 1 == Stanze ? 0 : i + 1; }

    unsigned BitPosto;  // bits of an entry that hold its place plus one
    std::uint64_t Stanze;  // rooms, each one entry
    AreaGrande Area;
};
