// The UTF-8 check of a table's bytes as they are read, a block at a time:
// what is not UTF-8 counted, its lines kept to be told, or made "?", as asked.
#pragma once

#include "tools/Riserva.h"

#include <cstddef>
#include <cstdint>
#include <string>

// What a table's bytes are as UTF-8: the bytes that start no whole
// character (no longer form than needed, no surrogate, nothing past
// U+10FFFF), the lines they are on, and the whole characters beyond ASCII.
struct EsameUtf8 {
    std::int64_t Sbagliati = 0;
    std::int64_t RigheSbagliate = 0;
    std::int64_t PrimaRiga = 0;        // the first wrong byte's line, from 1
    unsigned char PrimoSbagliato = 0;  // and the byte
    std::int64_t Oltre = 0;
    std::string Primo;  // the first whole character beyond ASCII, its bytes
};

// What a reading does with the bytes' UTF-8 besides handing them out.
enum class Utf8 {
    Ignora,     // nothing: the table is read as code page 1252 or as bytes
    Esamina,    // fill an EsameUtf8
    Ripara,     // the same, and each wrong byte becomes "?", its line to be told
    Aggiusta,   // each wrong byte becomes "?", and nothing else
    DiciInteri  // each whole character beyond ASCII to be told with its line, as code page 1252 and as UTF-8
};

// The check of one reading's blocks, in their order; each block's line
// count goes on from the one before. What is to be told ("kvn: riga 3: ...",
// a line for each line of the table) goes into Dire, for the command.
class ControlloUtf8 {
public:
    ControlloUtf8(Utf8 modo, EsameUtf8* esame, Riserva* dire = nullptr) : Modo(modo), Esame(esame), Dire(dire) {}

    // Looks at a block's bytes as the mode asks (and with Ripara or
    // Aggiusta makes each wrong byte "?").
    void Guarda(char* Byte, std::size_t Quanti);
    // At the end: what is still to be told of the last line.
    void Fine() { DiciRiga(); }
    bool Attivo() const { return Modo != Utf8::Ignora; }

    // Where a block that the file goes on after should end so that no
    // character is cut: before a first byte whose character would not fit.
    static std::size_t SenzaCarattereTagliato(const char* Byte, std::size_t Quanti);

private:
    void DiciRiga();

    const Utf8 Modo;
    EsameUtf8* const Esame;
    Riserva* const Dire;
    std::int64_t Linea = 1;       // of the block's byte Contati
    std::size_t Contati = 0;
    std::int64_t LineaDetta = 0;  // the line whose bytes DellaRiga holds
    std::string DellaRiga;        // what is to be told of that line
};
