// What unisci and statistiche share to tell a repeat: the hash texts are
// found again by, and the records read back by their place to compare the
// texts themselves, kept where they are read back again and again.
#pragma once

#include "core/AreaGrande.h"
#include "core/RecordMemoria.h"
#include "platform/sistema/FileStream.h"
#include "tools/TabellaVisti.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

// Both halves of the product of X and a fixed odd number, folded together:
// every bit of X reaches every bit of the result.
inline std::uint64_t Mescola(std::uint64_t x) {
    __extension__ using Doppio = unsigned __int128;
    const Doppio prodotto = static_cast<Doppio>(x) * 0x9E3779B97F4A7C15u;
    return static_cast<std::uint64_t>(prodotto >> 64) ^ static_cast<std::uint64_t>(prodotto);
}

// The hash of Testo begun from Seme: a question's from 0, a pair's as its
// answer's from its question's hash. Equal hashes are only a hint: the
// texts are compared before two are taken as one.
using FunzioneHash = std::uint64_t (*)(std::string_view testo, std::uint64_t seme);
inline std::uint64_t HashTesto(std::string_view testo, std::uint64_t seme) {
    return Mescola(std::hash<std::string_view>{}(testo) ^ seme);
}

// Records read back by their place, kept so that one read back again and
// again (a question many records ask, the pair every memory begins with)
// is read from its file once: up to Quanti of them, then no more are kept.
// Several threads may ask at once; a record kept never changes.
class RecordRiletti {
public:
    explicit RecordRiletti(std::uint64_t quanti)
        : Indice(quanti, quanti), Voci(quanti * sizeof(Voce)), Capienza(quanti) {}

    // The record at Posto, read by Leggi(posto, riserva) when it is not
    // kept; then kept, or left in Riserva once there is no more room.
    template <class Leggi>
    const RecordMemoria& Record(std::uint64_t posto, RecordMemoria& riserva, Leggi&& leggi) {
        const std::uint64_t hash = Mescola(posto);
        const auto stesso = [&](std::uint64_t i) { return VoceDi(i).Posto == posto; };
        if (const std::int64_t tenuta = Indice.Cerca(hash, stesso); tenuta >= 0) return VoceDi(tenuta).Letto;
        leggi(posto, riserva);
        if (Usate.load(std::memory_order_relaxed) >= Capienza) return riserva;
        const std::uint64_t nuova = Usate.fetch_add(1, std::memory_order_relaxed);
        if (nuova >= Capienza) return riserva;
        VoceDi(nuova) = {posto, riserva};
        // Written before it is found: the table's entry goes in after.
        const std::int64_t tenuta = Indice.Trova<true>(hash, nuova, stesso);
        return VoceDi(tenuta >= 0 ? static_cast<std::uint64_t>(tenuta) : nuova).Letto;
    }

private:
    struct Voce {
        std::uint64_t Posto;
        RecordMemoria Letto;
    };
    Voce& VoceDi(std::uint64_t i) const { return Voci.Come<Voce>()[i]; }

    TabellaVisti Indice;  // each kept record's room, by its place
    AreaGrande Voci;
    const std::uint64_t Capienza;
    std::atomic<std::uint64_t> Usate = 0;
};

// The records one thread read back lately, by their place, each in the
// room its place falls in: a record read back again and again (the pair
// every memory begins with) is read once and then found, while one read
// back once only takes a room until another needs it. For one thread
// alone; Quanti is a power of two.
template <std::size_t Quanti>
class RilettiRecenti {
    static_assert(std::has_single_bit(Quanti));

public:
    // The record at Posto, read by Leggi(posto, dove) when it is not here.
    template <class Leggi>
    const RecordMemoria& Record(std::uint64_t posto, Leggi&& leggi) {
        Voce& voce = Voci[Mescola(posto) & (Quanti - 1)];
        if (voce.Posto != posto + 1) {
            voce.Posto = 0;  // until it is read whole
            leggi(posto, voce.Letto);
            voce.Posto = posto + 1;
        }
        return voce.Letto;
    }

private:
    struct Voce {
        std::uint64_t Posto = 0;  // plus one; 0 when the room is free
        RecordMemoria Letto{};
    };
    std::array<Voce, Quanti> Voci{};
};

// Room for the records read back most often, about one in 32 of a
// reading's records: 4 bytes for each record read.
inline std::uint64_t RilettiPer(std::int64_t record) { return std::max<std::uint64_t>(64, static_cast<std::uint64_t>(record) / 32); }

// The records read back last: the one asked for, or, when it comes right
// after those read back before, a run of records from it on. A memory that
// repeats another in order (one sent again, grown since) is then read back
// a run at a time rather than a record at a time.
class SerieRiletta {
public:
    // The record at Posto, when it was read back last; else null.
    const RecordMemoria* Record(std::uint64_t posto) const {
        return posto - Primo < Letti ? &Serie[posto - Primo] : nullptr;
    }
    // Reads the record at Posto, or the run from it on, by Leggi(posto,
    // dove, quanti), which returns how many it read; returns the record.
    // Raises EReadError when not even that one is there.
    template <class Leggi>
    const RecordMemoria& Rileggi(std::uint64_t posto, Leggi&& leggi) {
        Letti = 0;
        const std::size_t letti = leggi(posto, Serie.data(), posto == Seguente ? Serie.size() : 1);
        if (letti == 0) throw EReadError();
        Primo = posto;
        Letti = letti;
        Seguente = posto + letti;
        return Serie[0];
    }

private:
    std::array<RecordMemoria, 64> Serie{};
    std::uint64_t Primo = 0;
    std::size_t Letti = 0;
    std::uint64_t Seguente = UINT64_MAX;  // the place after the last read back
};
