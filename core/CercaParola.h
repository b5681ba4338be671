// Finding one word, whole, in a stored question: the quick test that lets
// the answering rule pass over records that cannot score.
#pragma once

#include "core/Class_analizza.h"

#include <array>
#include <string_view>

// Which bytes end a word, by value.
inline constexpr std::array<bool, 256> TabellaSeparatori = [] {
    std::array<bool, 256> tabella{};
    for (const char c : Separatori) tabella[static_cast<unsigned char>(c)] = true;
    return tabella;
}();

inline bool Separatore(char c) { return TabellaSeparatori[static_cast<unsigned char>(c)]; }

// Whether the record's question holds Parola (not empty) as a whole word:
// a piece between separators or the text's ends. The record must be one of
// 122 bytes in memory: the vector forms load past the question's length,
// never past the record.
using FunzioneCerca = bool (*)(const RecordMemoria& Record, std::string_view Parola);

bool CercaSemplice(const RecordMemoria& Record, std::string_view Parola);
#if defined(__x86_64__) && defined(__GNUC__)
bool CercaSse2(const RecordMemoria& Record, std::string_view Parola);
bool CercaAvx2(const RecordMemoria& Record, std::string_view Parola);  // only where the processor has it
#endif

// The fastest form this processor runs.
FunzioneCerca CercaMigliore();
