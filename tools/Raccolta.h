// The work under unisci and statistiche, apart from their command lines:
// joining inputs with or without repeats, and counting one memory. Each
// takes the hash it finds texts again by, so that a test can make distinct
// texts collide.
#pragma once

#include "core/LettoreRecord.h"
#include "tools/ScritturaAtomica.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Avanzamento;

// The hash of Testo begun from Seme: a question's from 0, a pair's as its
// answer's from its question's hash. Equal hashes are only a hint: the
// texts are compared before two are taken as one.
using FunzioneHash = std::uint64_t (*)(std::string_view testo, std::uint64_t seme);
std::uint64_t HashTesto(std::string_view testo, std::uint64_t seme);

// An input of unisci as it was checked, to be found the same when it is read.
struct Ingresso {
    std::string Nome;
    std::int64_t Byte = 0, Record = 0;
};

// What unisci did with one input.
struct Conti {
    std::int64_t Presi = 0, Doppioni = 0, Coda = 0;
};

// Checks every input before anything is written, one at a time and let go
// before the next: raises EStreamError for one that is missing or cannot
// be read, ErroreNonMemoria for one that is no memory.
std::vector<Ingresso> ControllaIngressi(const std::vector<std::string>& nomi);

// Writes the whole records of the inputs, one after another, to Scrittura,
// rewritten as Tivarda writes them; with SenzaDoppioni a record whose
// question and answer came already, in its input or an earlier one, is
// left out. Memory for the repeats grows with the records, 8 bytes and a
// little more each, not with their texts: a repeat is told by its hash,
// then by the texts of the earlier record read back from its input. Raises
// Exception naming Uscita when an input changed since it was checked, and
// what reading or writing raised. Does not put the file in place.
std::vector<Conti> UnisciIngressi(const std::vector<Ingresso>& ingressi, ScritturaAtomica& scrittura,
                                  bool senzaDoppioni, const std::string& uscita, Avanzamento* avanzamento = nullptr,
                                  FunzioneHash hash = HashTesto);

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
