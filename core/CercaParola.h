// Finding one word, whole, in the questions of a block of records: the quick
// test that lets the reading of the memory pass over records that cannot score.
#pragma once

#include "core/Parole.h"
#include "core/RecordMemoria.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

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
