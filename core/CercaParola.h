// Finding one word, whole, in a stored question: the quick test that lets
// the answering rule pass over records that cannot score.
#pragma once

#include "core/Class_analizza.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Which bytes end a word, by value.
inline constexpr std::array<bool, 256> TabellaSeparatori = [] {
    std::array<bool, 256> tabella{};
    for (const char c : Separatori) tabella[static_cast<unsigned char>(c)] = true;
    return tabella;
}();

inline bool Separatore(char c) { return TabellaSeparatori[static_cast<unsigned char>(c)]; }

// Whether Testo holds Parola (not empty) as a whole word: a piece between
// separators or the text's ends.
bool ContieneParola(std::string_view Testo, std::string_view Parola);

// Puts into Trovati, in order, the places (from 0) of the records among
// the Quanti at Record whose question holds Parola (not empty) as a whole
// word. Returns how many.
// The vector forms load past a question's length, never past its record.
using FunzioneCerca = std::size_t (*)(const RecordMemoria* Record, std::size_t Quanti, std::string_view Parola,
                                      std::uint32_t* Trovati);

std::size_t CercaSemplice(const RecordMemoria* Record, std::size_t Quanti, std::string_view Parola,
                          std::uint32_t* Trovati);
#if defined(__x86_64__) && defined(__GNUC__)
std::size_t CercaSse2(const RecordMemoria* Record, std::size_t Quanti, std::string_view Parola,
                      std::uint32_t* Trovati);
// Only where the processor has the instructions.
std::size_t CercaAvx2(const RecordMemoria* Record, std::size_t Quanti, std::string_view Parola,
                      std::uint32_t* Trovati);
#endif

// The fastest form this processor runs.
FunzioneCerca CercaMigliore();
