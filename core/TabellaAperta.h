// An open-addressing hash table of places, for the tables that find short
// texts again: the index's dictionary of words, and the texts kvn has met.
// A place is an unsigned number, 0 while free, that its owner makes from
// what it stands for (a word's number; a text's hash and where it lies);
// the keys themselves stay with the owner, which tells the table how to
// compare a place with a key and how to hash it again. The places are a
// power of two in number, probed one after another from the hash, never
// more than half taken so that a search ends soon, and lie in AreaGrande's
// room: a large table fills in huge pages.
#pragma once

#include "core/AreaGrande.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

template <std::unsigned_integral Posto>
class TabellaAperta {
public:
    // Posti must be a power of two.
    explicit TabellaAperta(std::size_t posti) : Area(posti * sizeof(Posto)), Maschera(posti - 1) {}

    // Where the key of Hash is: the first place from the hash on that is
    // free or that Uguale(place) takes for the key.
    template <class Uguale>
    std::size_t Cerca(std::uint64_t hash, Uguale&& uguale) const {
        const Posto* const posti = Posti();
        std::size_t i = hash & Maschera;
        while (posti[i] != 0 && !uguale(posti[i])) i = (i + 1) & Maschera;
        return i;
    }

    Posto operator[](std::size_t dove) const { return Posti()[dove]; }

    // Puts Nuovo (not 0) in the free place Dove that Cerca gave. Past half
    // full the table doubles, each place moved by HashDi(place), its key's
    // hash: any place found before is then out of date.
    template <class HashDi>
    void Occupa(std::size_t dove, Posto nuovo, HashDi&& hashDi) {
        Posti()[dove] = nuovo;
        if (++Numero * 2 > Maschera + 1) Cresci(2 * (Maschera + 1), hashDi);
    }

    // Room made at once for about Quanti places, so that filling them
    // moves nothing.
    template <class HashDi>
    void Prevedi(std::size_t quanti, HashDi&& hashDi) {
        std::size_t posti = Maschera + 1;
        while (posti < 2 * quanti) posti *= 2;
        if (posti > Maschera + 1) Cresci(posti, hashDi);
    }

    // Asks for the place of Hash to be fetched from memory ahead of a search.
    void Anticipa(std::uint64_t hash) const { __builtin_prefetch(&Posti()[hash & Maschera]); }

    std::size_t Quanti() const { return Numero; }  // places taken
    std::size_t Byte() const { return Area.Byte(); }

private:
    Posto* Posti() const { return Area.Come<Posto>(); }

    // A place keeps only what its owner put in it: its key's hash is asked for again.
    template <class HashDi>
    void Cresci(std::size_t posti, HashDi& hashDi) {
        const AreaGrande vecchia = std::exchange(Area, AreaGrande(posti * sizeof(Posto)));
        const std::span<const Posto> vecchi(vecchia.Come<const Posto>(), Maschera + 1);
        Maschera = posti - 1;
        Posto* const nuovi = Posti();
        for (const Posto posto : vecchi) {
            if (posto == 0) continue;
            std::size_t i = hashDi(posto) & Maschera;
            while (nuovi[i] != 0) i = (i + 1) & Maschera;
            nuovi[i] = posto;
        }
    }

    AreaGrande Area;
    std::size_t Maschera;
    std::size_t Numero = 0;
};
