#include "core/AreaGrande.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

#if defined(__linux__)
constexpr std::size_t PaginaGrande = std::size_t{2} << 20;
// Below this the room is not worth a mapping of its own.
constexpr std::size_t MinimoMappato = PaginaGrande;
#endif

}  // namespace

AreaGrande::AreaGrande(std::size_t byte) : Dimensione(byte) {
    if (byte == 0) return;
#if defined(__linux__)
    if (byte >= MinimoMappato) {
        // A huge page must start on a 2 MiB boundary: a little more is
        // mapped and what lies outside the aligned room is given back.
        const std::size_t mappati = byte + PaginaGrande;
        void* mappa = ::mmap(nullptr, mappati, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mappa == MAP_FAILED) throw std::bad_alloc();
        const auto inizio = reinterpret_cast<std::uintptr_t>(mappa);
        const std::uintptr_t allineato = (inizio + PaginaGrande - 1) & ~(PaginaGrande - 1);
        if (allineato > inizio) ::munmap(mappa, allineato - inizio);
        const std::uintptr_t fine = inizio + mappati, fineArea = allineato + ((byte + 4095) & ~std::size_t{4095});
        if (fine > fineArea) ::munmap(reinterpret_cast<void*>(fineArea), fine - fineArea);
        Inizio = reinterpret_cast<void*>(allineato);
        ::madvise(Inizio, byte, MADV_HUGEPAGE);  // only a wish: plain pages serve as well
        return;
    }
#endif
    Inizio = std::calloc(byte, 1);
    if (!Inizio) throw std::bad_alloc();
}

AreaGrande::~AreaGrande() {
    if (!Inizio) return;
#if defined(__linux__)
    if (Dimensione >= MinimoMappato) {
        ::munmap(Inizio, Dimensione);
        return;
    }
#endif
    std::free(Inizio);
}
