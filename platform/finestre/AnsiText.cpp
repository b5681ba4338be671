// The core's code page 1252 and its capitals, on QStrings.
#include "platform/finestre/AnsiText.h"

#include "core/TestoMemoria.h"

#include <QList>

QString AnsiToUnicode(std::string_view Ansi) {
    // Every character of the code page is one UTF-16 unit.
    QString text(static_cast<qsizetype>(Ansi.size()), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(static_cast<char16_t>(CarattereAnsi(Ansi[static_cast<std::size_t>(i)])));
    return text;
}

std::string UnicodeToAnsi(const QString& Text) {
    std::string ansi;
    ansi.reserve(static_cast<std::size_t>(Text.size()));
    for (const char32_t character : Text.toUcs4()) ansi.push_back(ByteAnsi(character));
    return ansi;
}

QString Maiuscole(QString Testo) {
    // A half of a surrogate pair is no character the core knows, and stays.
    for (QChar& c : Testo) c = QChar(static_cast<char16_t>(Maiuscola(c.unicode())));
    return Testo;
}
