// The work under statistiche, apart from its command line: one memory's
// records, questions, repeats and words counted on every core. It takes the
// hash it finds texts again by, so that a test can make distinct texts collide.
#pragma once

#include "core/LettoreRecord.h"
#include "tools/Riletture.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class Avanzamento;

// What statistiche counts in a memory.
struct Statistica {
    std::int64_t Letti = 0;           // records read
    std::int64_t DomandeDiverse = 0;
    std::int64_t Doppi = 0;           // records whose question and answer came before
    std::int64_t RisposteVuote = 0;
    // The words of the questions, as the word rule splits them (stop words
    // aside), that come most often, with how often: the most first, equals
    // in the order of their bytes.
    std::vector<std::pair<std::string, std::int64_t>> Parole;
};

// Counts the memory's whole records, on every core, and ranks Parole words.
// Its memory grows with the records by 8 bytes and a little more each (the
// texts of a question or a pair met before are read back from the file to
// be compared), and with the distinct words. Raises EReadError.
Statistica ContaMemoria(const LettoreRecord& memoria, Avanzamento* avanzamento = nullptr,
                        FunzioneHash hash = HashTesto, std::size_t parole = 10);
