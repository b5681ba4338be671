// The memory's text: code page 1252 bytes, one a character, in capitals as
// the window's boxes take them, at most MaxTesto in a field. Everything
// that turns a text into those bytes, or the bytes back into a text, is
// here; the window layer (platform/finestre/AnsiText) and kvn only adapt
// it to their strings. Texts outside the memory are UTF-8.
#pragma once

#include "core/RecordMemoria.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// --- Code page 1252 -------------------------------------------------------
// Every byte has a character: the five the code page leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) are the control characters of the same number, so
// a text read from the memory and written back is unchanged.

// The character of byte Byte.
char32_t CarattereAnsi(char Byte);

// Whether the code page has Carattere, and its byte ("?" when it has not).
bool InCodicePagina(char32_t Carattere);
char ByteAnsi(char32_t Carattere);

// Whether Byte is one of the five the code page leaves undefined.
bool ByteNonDefinito(char Byte);

// The UTF-8 of byte Byte: one to three bytes.
std::string_view Utf8DiByte(char Byte);

// Ansi's text in UTF-8.
std::string Utf8DiAnsi(std::string_view Ansi);

// Utf8's text in the code page as it is, no capitals and no cut: "?" for
// each character the code page has not got. For the program's own texts.
std::string AnsiDiUtf8(std::string_view Utf8);

// --- The capitals ------------------------------------------------------------

// Carattere as the window's boxes take it: its capital where the code page
// has that capital (ı and ſ have I and S), else Carattere itself (ß and µ,
// whose capitals it has not got, stay as they are).
char32_t Maiuscola(char32_t Carattere);

// What the memory makes of one character of a text typed or imported.
struct ByteInMemoria {
    char Byte;
    bool InMaiuscolo;  // the capital took its place
    bool Sostituito;   // not in the code page: "?"
};
ByteInMemoria PerMemoria(char32_t Carattere);

// --- The cut ----------------------------------------------------------------

// Ansi as a field of the memory holds it, and as FaiRecord stores it: its
// first MaxTesto characters.
constexpr std::string_view NelCampo(std::string_view Ansi) { return Ansi.substr(0, MaxTesto); }
constexpr bool Tagliato(std::string_view Ansi) { return Ansi.size() > MaxTesto; }

// --- UTF-8 ------------------------------------------------------------------

// Decodes the UTF-8 character at Testo[I] and moves I past it; a byte that
// starts no whole character is U+FFFD, and I moves past it alone.
char32_t ProssimoUtf8(std::string_view Testo, std::size_t& I);

// Appends Carattere in UTF-8.
void AggiungiUtf8(std::string& Testo, char32_t Carattere);

// A text in the memory's bytes, and what it lost on the way.
struct TestoInMemoria {
    std::string Ansi;
    std::vector<char32_t> Sostituiti;  // each character that became "?", in order ("?" itself is none)
    std::string Tolto;                 // the bytes the cut took off, past MaxTesto
    bool InMaiuscolo = false;          // a letter went in as its capital
};

// Utf8 as the memory takes a text asked: in the code page, in capitals,
// whole.
TestoInMemoria TestoDaUtf8(std::string_view Utf8);

// Code page bytes as the memory takes them: in capitals, whole (every byte
// has its character, so none becomes "?").
TestoInMemoria TestoDaAnsi(std::string_view Ansi);

// Testo cut to MaxTesto, the bytes the cut took off into Tolto.
void TagliaACampo(TestoInMemoria& Testo);

// Utf8 as the memory takes a text learnt: TestoDaUtf8, cut to MaxTesto.
TestoInMemoria TestoPerCampo(std::string_view Utf8);
