#include "core/AreaGrande.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

#if defined(__linux__)
constexpr std::size_t PaginaGrande = std::size_t{2} << 20;
// Below a huge page the room is not worth a mapping of its own.
constexpr std::size_t MinimoMappato = PaginaGrande;
#endif

}  // namespace

void* PrendiGrande(std::size_t byte) {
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
        void* area = reinterpret_cast<void*>(allineato);
        ::madvise(area, byte, MADV_HUGEPAGE);  // only a wish: plain pages serve as well
        return area;
    }
#endif
    void* area = std::calloc(byte ? byte : 1, 1);
    if (!area) throw std::bad_alloc();
    return area;
}

std::size_t PagineGrandiIntere(std::size_t byte) {
#if defined(__linux__)
    return byte < PaginaGrande / 2 ? byte : (byte + PaginaGrande - 1) & ~(PaginaGrande - 1);
#else
    return byte;
#endif
}

std::size_t AccorciaGrande(void* inizio, std::size_t byte, std::size_t nuovi) noexcept {
#if defined(__linux__)
    if (byte >= MinimoMappato) {
        // Still mapped, so never below the size that tells a mapping.
        nuovi = std::max(nuovi, MinimoMappato);
        const std::size_t tenuti = (nuovi + 4095) & ~std::size_t{4095}, mappati = (byte + 4095) & ~std::size_t{4095};
        if (tenuti < mappati) ::munmap(static_cast<char*>(inizio) + tenuti, mappati - tenuti);
        return nuovi;
    }
#endif
    (void)inizio;
    (void)nuovi;
    return byte;  // from calloc: kept whole
}

void LasciaGrande(void* inizio, std::size_t byte) noexcept {
#if defined(__linux__)
    if (byte >= MinimoMappato) {
        ::munmap(inizio, byte);
        return;
    }
#endif
    std::free(inizio);
}
