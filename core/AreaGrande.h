// Zero-filled room of a fixed size for a large table. On Linux it comes in
// the system's huge pages where they are offered (transparent huge pages on
// request): filling tens of megabytes then costs a few dozen page faults
// rather than tens of thousands. Elsewhere it is plain zeroed memory.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

// Room of Byte bytes, zeroed, in huge pages where offered; given back with
// LasciaGrande and the same size. Raises std::bad_alloc.
void* PrendiGrande(std::size_t byte);
void LasciaGrande(void* inizio, std::size_t byte) noexcept;
// Byte rounded up to whole huge pages, where they are offered and Byte is
// at least half of one: room of that size is all in huge pages, none of its
// end in small ones.
std::size_t PagineGrandiIntere(std::size_t byte);
// Room of Byte bytes from PrendiGrande cut to Nuovi bytes, fewer: returns the
// size to give LasciaGrande from then on, which may be more than Nuovi.
std::size_t AccorciaGrande(void* inizio, std::size_t byte, std::size_t nuovi) noexcept;

class AreaGrande {
public:
    AreaGrande() = default;
    explicit AreaGrande(std::size_t byte) : Inizio(byte ? PrendiGrande(byte) : nullptr), Dimensione(byte) {}
    AreaGrande(AreaGrande&& altra) noexcept
        : Inizio(std::exchange(altra.Inizio, nullptr)), Dimensione(std::exchange(altra.Dimensione, 0)) {}
    AreaGrande& operator=(AreaGrande altra) noexcept {
        std::swap(Inizio, altra.Inizio);
        std::swap(Dimensione, altra.Dimensione);
        return *this;
    }
    ~AreaGrande() {
        if (Inizio) LasciaGrande(Inizio, Dimensione);
    }

    template <typename T>
    T* Come() const {
        return static_cast<T*>(Inizio);
    }
    std::size_t Byte() const { return Dimensione; }

    // Keeps the first Byte bytes (no more than it has): the whole pages past
    // them go back to the system when the room is mapped.
    void Accorcia(std::size_t byte) noexcept {
        if (Inizio && byte < Dimensione) Dimensione = AccorciaGrande(Inizio, Dimensione, byte);
    }

private:
    void* Inizio = nullptr;
    std::size_t Dimensione = 0;
};

// A run of Quanti places of T (a plain type, zero at start) in AreaGrande's
// room: its places may be written in any order, by several threads at once
// when no two write the same place. Room asked for and never written costs
// no memory where it is mapped, so a run may be made for the most it could
// hold and cut to what it does hold (Accorcia).
template <class T>
class FilaGrande {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    FilaGrande() = default;
    explicit FilaGrande(std::size_t quanti) : Area(quanti * sizeof(T)), Quanti(quanti) {
        if (quanti > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    }

    T* data() const { return Area.Come<T>(); }
    T& operator[](std::size_t i) const { return data()[i]; }
    std::size_t size() const { return Quanti; }
    T* begin() const { return data(); }
    T* end() const { return data() + Quanti; }

    // Keeps the first Quanti places (no more than it has); the room past
    // them goes back to the system where it can.
    void Accorcia(std::size_t quanti) {
        if (quanti >= Quanti) return;
        Quanti = quanti;
        Area.Accorcia(quanti * sizeof(T));
    }

private:
    AreaGrande Area;
    std::size_t Quanti = 0;
};

// An allocator for vectors that grow large (an index's lists): their room
// comes in huge pages too.
template <class T>
struct AllocatoreGrande {
    using value_type = T;
    AllocatoreGrande() = default;
    template <class U>
    AllocatoreGrande(const AllocatoreGrande<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(PrendiGrande(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { LasciaGrande(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const AllocatoreGrande<U>&) const noexcept {
        return true;
    }
};
