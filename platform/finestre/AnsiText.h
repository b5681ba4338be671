// The memory's text (core/TestoMemoria.h) to and from Qt's Unicode text,
// for the window's boxes: the core's tables, a QString at a time.
#pragma once

#include <QString>

#include <string>
#include <string_view>

// Code page 1252 bytes as text: every byte has its character, so a text
// read and written back is unchanged.
QString AnsiToUnicode(std::string_view Ansi);

// A character the code page cannot hold becomes "?", one per character.
std::string UnicodeToAnsi(const QString& Text);

// Testo as the window's boxes take it: every letter that has a capital in
// the code page becomes that capital (ß, which has none, stays as it is).
QString Maiuscole(QString Testo);
