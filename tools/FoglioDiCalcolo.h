// What a spreadsheet opening a tsv or csv would take for something other
// than a text. A spreadsheet takes a cell starting with = + - or @ for a
// formula (and the texts come from strangers' memories), and a cell that
// looks like a number, a date, a time, a currency, a percentage or a truth
// value for that value, which it saves back in its own way ("0012" as
// "12", "1.000" as "1"): in tsv and csv such a text gets an apostrophe in
// front (after any it has already), which a spreadsheet keeps and
// importing takes off.
#pragma once

#include <QString>

#include <string_view>

// Whether Testo is what a spreadsheet takes for a formula or a value
// instead of a text: past any apostrophes in front, one of the characters
// that open a formula; a truth value (TRUE, VERO and their like, with
// spaces around); or digits with nothing but what a number, a date, a
// time, a currency or a percentage may hold among them (separators, signs,
// brackets, spaces, % and ‰, currency signs, the names of months and days
// and their starts, currency codes, and after a digit AM and PM and their
// letters, the exponent's E, the T of an ISO date and time, the H of a
// French time) in English, Italian, French, German or Spanish. Wider than
// any one spreadsheet in any one language, so that none of them changes
// the text: a text taken for a value that is none only shows its apostrophe.
bool ComeValore(const QString& Testo);

// ComeValore for a text of the memory, its bytes code page 1252: the same
// answer, from tables of the code page's characters. ConCifre: whether
// Ansi holds a digit 0-9, when the caller knows it already.
bool ComeValoreAnsi(std::string_view Ansi);
bool ComeValoreAnsi(std::string_view Ansi, bool ConCifre);
