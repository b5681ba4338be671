#include "core/Pronuncia.h"

#include <cstddef>

namespace {

unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

// The code page's letters: ASCII's, the accented ones from 0xC0 on (but
// the signs × and ÷), and Š Œ Ž š œ ž Ÿ.
bool Lettera(char c) {
    const unsigned char b = Byte(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) return true;
    if (b >= 0xC0) return b != 0xD7 && b != 0xF7;
    return b == 0x8A || b == 0x8C || b == 0x8E || b == 0x9A || b == 0x9C || b == 0x9E || b == 0x9F;
}

char Minuscola(char c) {
    const unsigned char b = Byte(c);
    if (b >= 'A' && b <= 'Z') return static_cast<char>(b + 32);
    if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return static_cast<char>(b + 0x20);
    switch (b) {
    case 0x8A: return '\x9A';
    case 0x8C: return '\x9C';
    case 0x8E: return '\x9E';
    case 0x9F: return '\xFF';
    default: return c;
    }
}

char Maiuscola(char c) {
    const unsigned char b = Byte(c);
    if (b >= 'a' && b <= 'z') return static_cast<char>(b - 32);
    // ß and ÿ have no capital of their own in the code page but Ÿ.
    if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<char>(b - 0x20);
    switch (b) {
    case 0x9A: return '\x8A';
    case 0x9C: return '\x8C';
    case 0x9E: return '\x8E';
    case 0xFF: return '\x9F';
    default: return c;
    }
}

// The apostrophes an accent was written with: the typewriter's, the
// backquote, the typographer's closing one and the acute accent alone.
bool Apostrofo(char c) { return c == '\'' || c == '`' || c == '\x92' || c == '\xB4'; }

bool FineFrase(char c) { return c == '.' || c == '!' || c == '?'; }

// The accented vowel for a word (in lower case) ending in the vowel its
// apostrophe follows; 0 when the word keeps its apostrophe.
char Accentata(std::string_view parola) {
    if (parola == "po") return 0;  // "un po'" is "poco" cut short
    const auto finisce = [&](std::string_view coda) {
        return parola.size() >= coda.size() && parola.substr(parola.size() - coda.size()) == coda;
    };
    switch (parola.back()) {
    case 'a': return '\xE0';
    case 'i': return '\xEC';
    case 'o': return '\xF2';
    case 'u': return '\xF9';
    case 'e':
        if (finisce("che") || parola == "ne" || parola == "se" || (parola.size() > 3 && finisce("tre"))) return '\xE9';
        return '\xE8';
    default: return 0;
    }
}

}  // namespace

std::string Pronuncia(std::string_view Ansi) {
    std::string detto;
    detto.reserve(Ansi.size());
    bool inizioFrase = true;
    std::size_t i = 0;
    while (i < Ansi.size()) {
        if (!Lettera(Ansi[i])) {
            const char c = Ansi[i++];
            if (FineFrase(c)) inizioFrase = true;
            detto += c;
            continue;
        }
        // A word: its letters, in lower case.
        const std::size_t inizio = i;
        std::string parola;
        while (i < Ansi.size() && Lettera(Ansi[i])) parola += Minuscola(Ansi[i++]);
        // An apostrophe after it and before no letter is its accent, unless
        // another one opened the word (a quote).
        const bool apostrofoDopo = i < Ansi.size() && Apostrofo(Ansi[i]) && (i + 1 == Ansi.size() || !Lettera(Ansi[i + 1]));
        const bool apertaDaApostrofo =
            inizio > 0 && Apostrofo(Ansi[inizio - 1]) && (inizio == 1 || !Lettera(Ansi[inizio - 2]));
        if (apostrofoDopo && !apertaDaApostrofo) {
            if (const char accentata = Accentata(parola)) {
                parola.back() = accentata;
                ++i;  // the apostrophe is the accent now
            }
        }
        if (inizioFrase) parola.front() = Maiuscola(parola.front());
        inizioFrase = false;
        detto += parola;
    }
    return detto;
}
