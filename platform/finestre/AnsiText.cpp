// Code page 1252 to and from Unicode, by a table read once from Qt's converter.
#include "platform/finestre/AnsiText.h"

#include "platform/sistema/Exception.h"

#include <QList>
#include <QStringDecoder>

#include <array>
#include <unordered_map>

namespace {

// The code page's 256 characters, read once from Qt's converter.
struct CodePage1252 {
    std::array<char32_t, 256> Character{};
    std::unordered_map<char32_t, char> Byte;
    std::array<bool, 256> Undefined{};  // a byte of the upper half that comes back as its own control character

    CodePage1252() {
        QStringDecoder decoder("windows-1252");
        if (!decoder.isValid())
            throw Exception("Code page 1252 is not available in this Qt build");
        for (int byte = 0; byte < 256; ++byte) {
            const char input = static_cast<char>(byte);
            const QString decoded = decoder.decode(QByteArrayView(&input, 1));
            const char32_t character = decoded.isEmpty() ? char32_t(byte) : decoded.toUcs4().front();
            Character[static_cast<std::size_t>(byte)] = character;
            Undefined[static_cast<std::size_t>(byte)] = byte >= 0x80 && byte < 0xA0 && character == char32_t(byte);
            Byte.emplace(character, input);
        }
    }
};

const CodePage1252& Table() {
    static const CodePage1252 table;
    return table;
}

}  // namespace

QString AnsiToUnicode(std::string_view Ansi) {
    const auto& table = Table();
    std::u32string text;
    text.reserve(Ansi.size());
    for (const char byte : Ansi) text.push_back(table.Character[static_cast<unsigned char>(byte)]);
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
}

std::string UnicodeToAnsi(const QString& Text) {
    const auto& table = Table();
    std::string ansi;
    ansi.reserve(static_cast<std::size_t>(Text.size()));
    for (const char32_t character : Text.toUcs4()) {
        const auto found = table.Byte.find(character);
        ansi.push_back(found == table.Byte.end() ? '?' : found->second);
    }
    return ansi;
}

QString Maiuscole(QString Testo) {
    for (QChar& c : Testo) {
        const QChar grande = c.toUpper();
        if (grande != c && UnicodeToAnsi(QString(grande)) != "?") c = grande;
    }
    return Testo;
}

bool ByteNonDefinito(char Byte) { return Table().Undefined[static_cast<unsigned char>(Byte)]; }
