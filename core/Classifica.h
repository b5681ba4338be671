// Who wins among scored records, decided in this one place for every
// reading of the memory: a higher score wins, and among equal scores the
// record nearer the start of the file; a score of 0 never wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Whether record A, scoring PuntiA, wins over record B, scoring PuntiB.
constexpr bool Precede(int PuntiA, std::int64_t A, int PuntiB, std::int64_t B) {
    return PuntiA != PuntiB ? PuntiA > PuntiB : A < B;
}

// The best few records offered so far, best first. Voce is any struct with
// the record's place (std::int64_t Record) and its score (int Punti).
template <class Voce>
class Classifica {
public:
    // Room for Quanti records (at least one), made now, so that offering a
    // record never allocates.
    explicit Classifica(std::size_t Quanti = 1) : Posti(Quanti < 1 ? 1 : Quanti) { Voci.reserve(Posti + 1); }

    // The score that a record after every one offered so far must beat to
    // enter: it loses every tie.
    int Soglia() const { return Voci.size() < Posti ? 0 : Voci.back().Punti; }

    // Keeps Nuova when it is among the best Posti so far.
    void Proponi(const Voce& Nuova) {
        if (Nuova.Punti <= 0) return;
        auto dove = Voci.end();
        while (dove != Voci.begin() && Precede(Nuova.Punti, Nuova.Record, (dove - 1)->Punti, (dove - 1)->Record))
            --dove;
        if (dove - Voci.begin() >= static_cast<std::ptrdiff_t>(Posti)) return;
        Voci.insert(dove, Nuova);
        if (Voci.size() > Posti) Voci.pop_back();
    }

    // Takes in the records another classifica kept.
    void Unisci(const Classifica& Altra) {
        for (const Voce& voce : Altra.Voci) Proponi(voce);
    }

    // The winner, or null when no record scored.
    const Voce* Vincitore() const { return Voci.empty() ? nullptr : &Voci.front(); }
    const std::vector<Voce>& Migliori() const { return Voci; }

private:
    std::size_t Posti;
    std::vector<Voce> Voci;
};
