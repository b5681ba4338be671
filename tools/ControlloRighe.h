// What importa's reading finds in the rows of a tsv or csv, read as one
// encoding: the rows that make records, the empty ones, the header, the
// numbers' order, the rows with no question and the first row that makes
// no record. Facts only: the
// command says them.
#pragma once

#include "tools/LettoreRighe.h"

#include <QtGlobal>

#include <cstdint>
#include <optional>
#include <string>

class ControlloRighe {
public:
    explicit ControlloRighe(Codifica lettura) : Lettura(lettura) {}

    // What a row is to the memory.
    enum class Cosa {
        Niente,        // empty (no text), or the header
        Record,        // a record, unless Rotta has come
        SenzaDomanda,  // an answer with no question, skipped: a lesson needs a question
    };
    // Looks at the next row.
    Cosa Guarda(const RigaLetta& Riga);

    // The first number not above the one before, in a file whose rows
    // begin with their number: the rows go in as they come, not as numbered.
    struct FuoriOrdine {
        std::int64_t Linea;
        qlonglong Numero, Precedente;
    };
    // The first row that makes no record: the rows that make one before
    // it, its line, and why ("ci sono 4 campi: ...").
    struct Rotta {
        std::int64_t Record;
        std::int64_t Linea;
        std::string Motivo;
    };

    std::int64_t Record = 0;  // rows that make records, those after Rotta too
    std::int64_t Vuote = 0;   // rows with no text (a number alone too)
    std::int64_t SenzaDomanda = 0;
    bool Intestazione = false;
    std::optional<FuoriOrdine> Ordine;
    std::optional<Rotta> Rottura;

private:
    Codifica Lettura;
    bool Vista = false;  // the first row with a text
    bool Numerate = false;
    std::optional<qlonglong> Precedente;
};
