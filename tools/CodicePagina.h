// Code page 1252, the memory's texts, to and from Unicode a character at a
// time through tables made once from platform/finestre/AnsiText: the same
// results as AnsiToUnicode, UnicodeToAnsi and Maiuscole, without a QString
// for each text, for the commands that convert every text of a large memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The character of code page 1252 byte Byte, as AnsiToUnicode reads it.
char32_t CarattereAnsi(char Byte);

// The UTF-8 of code page 1252 byte Byte: one to three bytes.
std::string_view Utf8DiByte(char Byte);

// Ansi's text in UTF-8, as AnsiToUnicode(Ansi).toUtf8() gives it.
std::string Utf8DiAnsi(std::string_view Ansi);

// What the memory makes of one character of a text typed or imported, as
// UnicodeToAnsi(Maiuscole(testo)) does a character at a time: its byte in
// code page 1252, in capitals where the code page has the capital; "?" for
// a character it has not got.
struct ByteInMemoria {
    char Byte;
    bool InMaiuscolo;  // the capital took its place
    bool Sostituito;   // not in the code page: "?"
};
ByteInMemoria PerMemoria(char32_t Carattere);

// Decodes the UTF-8 character at Testo[I] and moves I past it; a byte that
// starts no whole character is U+FFFD, and I moves past it alone.
char32_t ProssimoUtf8(std::string_view Testo, std::size_t& I);

// Appends Carattere in UTF-8.
void AggiungiUtf8(std::string& Testo, char32_t Carattere);
