// An answer as it is read aloud: the memory keeps it in capitals, and its
// accents may be written the old way, with an apostrophe after the vowel
// ("PERCHE'"), which a speech engine would spell or skip.
#pragma once

#include <string>
#include <string_view>

// Ansi (code page 1252, as the memory holds it) as a person reads it, in
// the same code page: in lower case with a capital at the start of each
// sentence, and a vowel's apostrophe at the end of a word made its accent:
// grave on a, i, o, u and e ("CITTA'" città, "E'" è), acute on e after
// "ch", in "né" and "sé" and after "tre" ("perché", "ventitré"). "PO'"
// keeps its apostrophe, as does one that opens a word (elision, "L'ACQUA")
// or closes a word it also opened (a quote, "'CIAO'"). Nothing else
// changes: digits, punctuation and spaces stay as they are.
std::string Pronuncia(std::string_view Ansi);
