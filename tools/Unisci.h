// The work under unisci, apart from its command line: the inputs checked,
// then joined with or without repeats. It takes the hash it finds texts
// again by, so that a test can make distinct texts collide.
#pragma once

#include "tools/Riletture.h"
#include "tools/ScritturaAtomica.h"

#include <cstdint>
#include <string>
#include <vector>

class Avanzamento;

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
