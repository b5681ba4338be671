// Code page 1252, the memory's text encoding, to and from Qt's Unicode text.
// Every byte has a character (the five bytes the code page leaves undefined
// come back as the control characters of the same number), so a text read
// from the memory and written back is unchanged.
#pragma once

#include <QString>

#include <string>
#include <string_view>

QString AnsiToUnicode(std::string_view Ansi);

// A character the code page cannot hold becomes "?", one per character.
std::string UnicodeToAnsi(const QString& Text);

// Testo as the window's boxes take it: every letter that has a capital in
// the code page becomes that capital (ß, which has none, stays as it is).
QString Maiuscole(QString Testo);

// Whether Byte is one of the five the code page leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D).
bool ByteNonDefinito(char Byte);
