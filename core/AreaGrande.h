// Zero-filled room of a fixed size for a large table. On Linux it comes in
// the system's huge pages where they are offered (transparent huge pages on
// request): filling tens of megabytes then costs a few dozen page faults
// rather than tens of thousands. Elsewhere it is plain zeroed memory.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

// Room of Byte bytes, zeroed, in huge pages where offered; given back with
// LasciaGrande and the same size. Raises std::bad_alloc.
void* PrendiGrande(std::size_t byte);
void LasciaGrande(void* inizio, std::size_t byte) noexcept;
// Byte rounded up to whole huge pages, where they are offered and Byte is
// at least half of one: room of that size is all in huge pages, none of its
// end in small ones.
std::size_t PagineGrandiIntere(std::size_t byte);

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

private:
    void* Inizio = nullptr;
    std::size_t Dimensione = 0;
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
