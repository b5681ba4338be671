// Code page 1252 by tables, made once from AnsiText's own conversion.
#include "tools/CodicePagina.h"

#include "platform/finestre/AnsiText.h"

#include <QChar>
#include <QList>

#include <array>
#include <cstdint>
#include <memory>

namespace {

// The 256 characters and their UTF-8.
struct Tabella1252 {
    // Both arrays are indexed by the byte's unsigned value, 0 to 255.
    std::array<char32_t, 256> Carattere{};
    std::array<std::string, 256> Utf8;

    // Each byte is converted alone through AnsiToUnicode, so the tables give exactly that
    // conversion; Carattere keeps the first code point of the result.
    Tabella1252() {
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            const QString carattere = AnsiToUnicode(std::string_view(&byte, 1));
            Carattere[static_cast<std::size_t>(b)] = carattere.toUcs4().front();
            Utf8[static_cast<std::size_t>(b)] = carattere.toUtf8().toStdString();
        }
    }
};

// Built on the first call; C++ runs the initialization of a local static once, even across
// threads.
const Tabella1252& Tabella() {
    static const Tabella1252 tabella;
    return tabella;
}

// Every character of the Basic Multilingual Plane as the memory takes it,
// Maiuscole's rule a character at a time: the capital (QChar::toUpper)
// where the code page has it, else the character itself, else "?".
// Characters beyond the plane are "?" (Maiuscole leaves the halves of a
// surrogate pair alone, and UnicodeToAnsi has none of them).
class TabellaMemoria {
public:
    TabellaMemoria() {
        constexpr std::int16_t nessuno = -1;
        // Holds the byte for each character of the plane, -1 where there is none; it sits on the
        // heap because the array takes 128 KiB.
        auto byteDi = std::make_unique<std::array<std::int16_t, 0x10000>>();
        byteDi->fill(nessuno);
        // The first byte for each character, as UnicodeToAnsi's map keeps it.
        for (int b = 255; b >= 0; --b) {
            // Because the walk goes from 255 down, a lower byte overwrites a higher one, so when
            // two bytes give the same character the lowest one is kept.
            const char32_t c = Tabella().Carattere[static_cast<std::size_t>(b)];
            if (c < 0x10000) (*byteDi)[c] = static_cast<std::int16_t>(b);
        }
        for (char32_t c = 0; c < 0x10000; ++c) {
            const auto grande = static_cast<char32_t>(QChar(static_cast<char16_t>(c)).toUpper().unicode());
            const std::int16_t maiuscola = (*byteDi)[grande], propria = (*byteDi)[c];
            std::uint16_t voce;
            // Each entry packs the byte in the low 8 bits, with the flags above it. For 'a',
            // toUpper gives 'A', which has a byte, so the entry is 0x41 | 0x100. 'A' maps to
            // itself and gets 0x41 alone. A character with neither its capital nor itself in the
            // code page gets '?' | 0x200.
            if (grande != c && maiuscola != nessuno)
                voce = static_cast<std::uint16_t>(static_cast<std::uint8_t>(maiuscola) | InMaiuscolo);
            else if (propria != nessuno)
                voce = static_cast<std::uint8_t>(propria);
            else
                voce = static_cast<std::uint16_t>('?' | Sostituito);
            Voci[c] = voce;
        }
    }

    // Anything past U+FFFF comes out as '?', marked as replaced and never as a capital.
    ByteInMemoria operator()(char32_t c) const {
        if (c >= 0x10000) return {'?', false, true};
        const std::uint16_t voce = Voci[c];
        return {static_cast<char>(voce & 0xFF), (voce & InMaiuscolo) != 0, (voce & Sostituito) != 0};
    }

private:
    // The flags sit above the byte's 8 bits, so one 16-bit entry holds all three results.
    static constexpr std::uint16_t InMaiuscolo = 0x100, Sostituito = 0x200;
    std::array<std::uint16_t, 0x10000> Voci{};
};

}  // namespace

char32_t CarattereAnsi(char Byte) { return Tabella().Carattere[static_cast<unsigned char>(Byte)]; }

std::string_view Utf8DiByte(char Byte) { return Tabella().Utf8[static_cast<unsigned char>(Byte)]; }

std::string Utf8DiAnsi(std::string_view Ansi) {
    std::string testo;
    testo.reserve(Ansi.size());
    for (const char b : Ansi) testo += Utf8DiByte(b);
    return testo;
}

ByteInMemoria PerMemoria(char32_t Carattere) {
    // Built once on the first call and kept on the heap, since Voci alone takes 128 KiB.
    static const auto tabella = std::make_unique<TabellaMemoria>();
    return (*tabella)(Carattere);
}

// Reads past the end as 0, so a sequence cut short fails the continuation check; called at the end
// of testo, it returns 0 and still moves i by one.
char32_t ProssimoUtf8(std::string_view testo, std::size_t& i) {
    const auto b = [&](std::size_t k) { return k < testo.size() ? static_cast<unsigned char>(testo[k]) : 0u; };
    const unsigned primo = b(i);
    if (primo < 0x80) return ++i, primo;
    // Lead bytes C0, C1 and F5 to FF get length 0, so they become U+FFFD, as does a continuation
    // byte met first.
    const int lunghezza = primo >= 0xC2 && primo <= 0xDF ? 2 : primo >= 0xE0 && primo <= 0xEF ? 3 : primo >= 0xF0 && primo <= 0xF4 ? 4 : 0;
    // The second byte's range rejects overlong forms (after E0 it must be A0 or more, after F0 90
    // or more), surrogates (after ED it stops at 9F) and code points past U+10FFFF (after F4 it
    // stops at 8F).
    const unsigned minimo = primo == 0xE0 ? 0xA0 : primo == 0xF0 ? 0x90 : 0x80;
    const unsigned massimo = primo == 0xED ? 0x9F : primo == 0xF4 ? 0x8F : 0xBF;
    bool intero = lunghezza > 0 && b(i + 1) >= minimo && b(i + 1) <= massimo;
    for (int k = 2; intero && k < lunghezza; ++k) intero = b(i + static_cast<std::size_t>(k)) >= 0x80 && b(i + static_cast<std::size_t>(k)) <= 0xBF;
    // Only the lead byte is skipped, so decoding resumes at the next byte, which may start a valid
    // character.
    if (!intero) return ++i, 0xFFFD;
    // 0x7F >> lunghezza keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07. For C3 A9 this
    // gives 3, then 3 << 6 | 0x29 = 0xE9.
    char32_t c = primo & (0x7F >> lunghezza);
    for (int k = 1; k < lunghezza; ++k) c = c << 6 | (b(i + static_cast<std::size_t>(k)) & 0x3F);
    i += static_cast<std::size_t>(lunghezza);
    return c;
}

void AggiungiUtf8(std::string& Testo, char32_t c) {
    if (c < 0x80) {
        Testo += static_cast<char>(c);
    } else if (c < 0x800) {
        Testo += static_cast<char>(0xC0 | (c >> 6));
        Testo += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC becomes E2 82 AC: 0x20AC >> 12 is 2, the middle six bits are 0x02 and the low six
        // are 0x2C.
        Testo += static_cast<char>(0xE0 | (c >> 12));
        Testo += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        Testo += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        Testo += static_cast<char>(0xF0 | (c >> 18));
        Testo += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        Testo += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        Testo += static_cast<char>(0x80 | (c & 0x3F));
    }
}
