// Zero-filled room of a fixed size for a large table. On Linux it comes in
// the system's huge pages where they are offered (transparent huge pages on
// request): filling tens of megabytes then costs a few dozen page faults
// rather than tens of thousands. Elsewhere it is plain zeroed memory.
#pragma once

#include <cstddef>
#include <utility>

class AreaGrande {
public:
    AreaGrande() = default;
    explicit AreaGrande(std::size_t byte);  // throws std::bad_alloc
    AreaGrande(AreaGrande&& altra) noexcept
        : Inizio(std::exchange(altra.Inizio, nullptr)), Dimensione(std::exchange(altra.Dimensione, 0)) {}
    AreaGrande& operator=(AreaGrande altra) noexcept {
        std::swap(Inizio, altra.Inizio);
        std::swap(Dimensione, altra.Dimensione);
        return *this;
    }
    ~AreaGrande();

    template <typename T>
    T* Come() const {
        return static_cast<T*>(Inizio);
    }
    std::size_t Byte() const { return Dimensione; }

private:
    void* Inizio = nullptr;
    std::size_t Dimensione = 0;
};
