// importa's work on a table: reads it once, or twice for a table guessed
// to be UTF-8 that is code page 1252 (tools/Importazione.cpp), and writes a
// record for each of its rows.
#pragma once

#include "tools/LettoreRighe.h"
#include "tools/ScritturaAtomica.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What an import did, for its report.
struct Importati {
    std::vector<std::string> Resoconto;  // what the reading has to say: its encoding
    std::int64_t Record = 0;
    std::int64_t Vuote = 0;        // rows with no text, skipped
    std::int64_t SenzaDomanda = 0; // rows with an answer and no question, skipped (in Resoconto too)
    std::int64_t InMaiuscolo = 0;  // texts a letter of which went in as its capital
};

// Writes to Scrittura a record for each row of the table File, in Formato,
// as the window takes texts (with Grezzo, their bytes). Codifica is
// --codifica's value (empty when not given); SeparatoreChiesto gives
// --separatore's, and raises ErroreUso for a wrong one, which is told
// after the encoding. Nome names the table in messages. What each text
// lost on its way is told on the standard error with its row. Raises
// Exception for a table refused (ErroreUso for a wrong option), with
// nothing written, and what Scrittura raises.
Importati ImportaTabella(const FileTabella& File, Formato Formato, bool Grezzo, const QString& Codifica,
                         const std::function<std::optional<char>()>& SeparatoreChiesto, ScritturaAtomica& Scrittura,
                         const std::string& Nome);
