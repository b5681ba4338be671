// The open-addressing table under the index's dictionary and kvn's texts
// met, with hashes chosen to crowd it: every key at the last place (each
// search wraps around the end), keys on neighbouring places, and spread
// ones, through several doublings.
#include "core/TabellaAperta.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using FunzioneHash = std::uint64_t (*)(std::uint32_t);

// A set of numbers from 1, each its own place.
struct Insieme {
    FunzioneHash HashDi;
    TabellaAperta<std::uint32_t> Tabella{16};

    std::size_t Dove(std::uint32_t n) const {
        return Tabella.Cerca(HashDi(n), [n](std::uint32_t posto) { return posto == n; });
    }
    bool Aggiungi(std::uint32_t n) {
        const std::size_t dove = Dove(n);
        if (Tabella[dove] != 0) return false;
        Tabella.Occupa(dove, n, HashDi);
        return true;
    }
    bool Contiene(std::uint32_t n) const { return Tabella[Dove(n)] == n; }
};

const struct {
    const char* Nome;
    FunzioneHash HashDi;
} Casi[] = {
    {"all at the last place", [](std::uint32_t) { return ~std::uint64_t{0}; }},
    {"neighbours", [](std::uint32_t n) { return std::uint64_t{n}; }},
    {"spread", [](std::uint32_t n) { return n * std::uint64_t{0x9E3779B97F4A7C15}; }},
};

constexpr std::uint32_t Chiavi = 1000;

}  // namespace

TEST(TabellaAperta, FindsEveryKeyOnceAndNoOtherAsItGrows) {
    for (const auto& caso : Casi) {
        SCOPED_TRACE(caso.Nome);
        Insieme insieme{caso.HashDi};
        for (std::uint32_t n = 1; n <= Chiavi; ++n) ASSERT_TRUE(insieme.Aggiungi(n)) << n;
        for (std::uint32_t n = 1; n <= Chiavi; ++n) EXPECT_FALSE(insieme.Aggiungi(n)) << n;
        for (std::uint32_t n = 1; n <= Chiavi; ++n) EXPECT_TRUE(insieme.Contiene(n)) << n;
        for (std::uint32_t n = Chiavi + 1; n <= 2 * Chiavi; ++n) EXPECT_FALSE(insieme.Contiene(n)) << n;
        EXPECT_EQ(insieme.Tabella.Quanti(), Chiavi);
        // Never more than half full: 2,048 places for 1,000 keys.
        EXPECT_EQ(insieme.Tabella.Byte(), 2048 * sizeof(std::uint32_t));
    }
}

TEST(TabellaAperta, RoomMadeAheadKeepsTheKeysAndIsNotMadeAgain) {
    for (const auto& caso : Casi) {
        SCOPED_TRACE(caso.Nome);
        Insieme insieme{caso.HashDi};
        for (std::uint32_t n = 1; n <= 10; ++n) insieme.Aggiungi(n);
        insieme.Tabella.Prevedi(Chiavi, caso.HashDi);
        const std::size_t byte = insieme.Tabella.Byte();
        EXPECT_EQ(byte, 2048 * sizeof(std::uint32_t));
        for (std::uint32_t n = 1; n <= 10; ++n) EXPECT_TRUE(insieme.Contiene(n)) << n;
        for (std::uint32_t n = 11; n <= Chiavi; ++n) insieme.Aggiungi(n);
        EXPECT_EQ(insieme.Tabella.Byte(), byte);
        for (std::uint32_t n = 1; n <= Chiavi; ++n) EXPECT_TRUE(insieme.Contiene(n)) << n;
    }
}
