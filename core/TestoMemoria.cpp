// Code page 1252, its capitals and UTF-8, by tables written out once from
// Qt's own conversion and case rule (tests/test_testo_memoria.cpp checks
// them against Qt, character for character).
#include "core/TestoMemoria.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace {

// The characters of bytes 0x80 to 0x9F; every other byte is the character
// of its own number.
constexpr std::array<char16_t, 32> MetaAlta = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The byte of each byte's capital, as QChar::toUpper gives it where the
// code page has the capital.
constexpr std::array<std::uint8_t, 256> ByteMaiuscolo = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x8A, 0x9B, 0x8C, 0x9D, 0x8E, 0x9F,
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xF7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0x9F};

// The characters the code page has not got whose capital it has.
constexpr std::array<std::pair<char32_t, char>, 2> MaiuscoleDaFuori = {{{0x0131, 'I'}, {0x017F, 'S'}}};

// The byte of each character of MetaAlta that is not its own number,
// sorted by character.
constexpr auto Inversa = [] {
    std::array<std::pair<char16_t, std::uint8_t>, 27> voci{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < MetaAlta.size(); ++i)
        if (MetaAlta[i] != 0x80 + i) voci[n++] = {MetaAlta[i], static_cast<std::uint8_t>(0x80 + i)};
    std::sort(voci.begin(), voci.end());
    return voci;
}();

// Carattere's byte, or -1 when the code page has not got it.
constexpr int Posto(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    if (c < 0xA0) return MetaAlta[c - 0x80] == c ? static_cast<int>(c) : -1;
    const auto trovato = std::lower_bound(Inversa.begin(), Inversa.end(), c,
                                          [](const auto& voce, char32_t cercato) { return voce.first < cercato; });
    return trovato != Inversa.end() && trovato->first == c ? trovato->second : -1;
}

constexpr char32_t Di(std::uint8_t b) { return b >= 0x80 && b < 0xA0 ? MetaAlta[b - 0x80] : b; }

// Each byte's UTF-8, up to three bytes and their count.
struct Utf8Breve {
    std::array<char, 3> Byte;
    std::uint8_t Lunghezza;
};
constexpr auto Utf8DiOgniByte = [] {
    std::array<Utf8Breve, 256> voci{};
    for (std::size_t b = 0; b < 256; ++b) {
        const char32_t c = Di(static_cast<std::uint8_t>(b));
        Utf8Breve& v = voci[b];
        if (c < 0x80) {
            v = {{static_cast<char>(c)}, 1};
        } else if (c < 0x800) {
            v = {{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))}, 2};
        } else {
            v = {{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                  static_cast<char>(0x80 | (c & 0x3F))},
                 3};
        }
    }
    return voci;
}();

}  // namespace

char32_t CarattereAnsi(char Byte) { return Di(static_cast<std::uint8_t>(Byte)); }

bool InCodicePagina(char32_t Carattere) { return Posto(Carattere) >= 0; }

char ByteAnsi(char32_t Carattere) {
    const int b = Posto(Carattere);
    return b < 0 ? '?' : static_cast<char>(b);
}

bool ByteNonDefinito(char Byte) {
    const auto b = static_cast<std::uint8_t>(Byte);
    return b >= 0x80 && b < 0xA0 && MetaAlta[b - 0x80] == b;
}

std::string_view Utf8DiByte(char Byte) {
    const Utf8Breve& v = Utf8DiOgniByte[static_cast<std::uint8_t>(Byte)];
    return {v.Byte.data(), v.Lunghezza};
}

std::string Utf8DiAnsi(std::string_view Ansi) {
    std::string testo;
    testo.reserve(Ansi.size());
    for (const char b : Ansi) testo += Utf8DiByte(b);
    return testo;
}

std::string AnsiDiUtf8(std::string_view Utf8) {
    std::string ansi;
    ansi.reserve(Utf8.size());
    for (std::size_t i = 0; i < Utf8.size();) ansi += ByteAnsi(ProssimoUtf8(Utf8, i));
    return ansi;
}

char32_t Maiuscola(char32_t Carattere) {
    if (const int b = Posto(Carattere); b >= 0) return Di(ByteMaiuscolo[static_cast<std::size_t>(b)]);
    for (const auto& [piccola, grande] : MaiuscoleDaFuori)
        if (piccola == Carattere) return static_cast<unsigned char>(grande);
    return Carattere;
}

ByteInMemoria PerMemoria(char32_t Carattere) {
    const char32_t grande = Maiuscola(Carattere);
    if (grande != Carattere) return {ByteAnsi(grande), true, false};
    const int b = Posto(Carattere);
    return b < 0 ? ByteInMemoria{'?', false, true} : ByteInMemoria{static_cast<char>(b), false, false};
}

char32_t ProssimoUtf8(std::string_view testo, std::size_t& i) {
    const auto b = [&](std::size_t k) { return k < testo.size() ? static_cast<unsigned char>(testo[k]) : 0u; };
    const unsigned primo = b(i);
    if (primo < 0x80) return ++i, primo;
    const int lunghezza = primo >= 0xC2 && primo <= 0xDF ? 2 : primo >= 0xE0 && primo <= 0xEF ? 3 : primo >= 0xF0 && primo <= 0xF4 ? 4 : 0;
    const unsigned minimo = primo == 0xE0 ? 0xA0 : primo == 0xF0 ? 0x90 : 0x80;
    const unsigned massimo = primo == 0xED ? 0x9F : primo == 0xF4 ? 0x8F : 0xBF;
    bool intero = lunghezza > 0 && b(i + 1) >= minimo && b(i + 1) <= massimo;
    for (int k = 2; intero && k < lunghezza; ++k) intero = b(i + static_cast<std::size_t>(k)) >= 0x80 && b(i + static_cast<std::size_t>(k)) <= 0xBF;
    if (!intero) return ++i, 0xFFFD;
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

namespace {

// What the memory makes of each byte as a character of the code page (and
// of each ASCII byte of UTF-8): PerMemoria's answers, at hand.
const std::array<ByteInMemoria, 256>& PerMemoriaDiByte() {
    static const std::array<ByteInMemoria, 256> tabella = [] {
        std::array<ByteInMemoria, 256> voci{};
        for (int b = 0; b < 256; ++b) voci[static_cast<std::size_t>(b)] = PerMemoria(CarattereAnsi(static_cast<char>(b)));
        return voci;
    }();
    return tabella;
}

}  // namespace

TestoInMemoria TestoDaUtf8(std::string_view Utf8) {
    const auto& diByte = PerMemoriaDiByte();
    TestoInMemoria testo;
    testo.Ansi.reserve(Utf8.size());
    for (std::size_t i = 0; i < Utf8.size();) {
        const auto primo = static_cast<unsigned char>(Utf8[i]);
        ByteInMemoria inMemoria = diByte[primo];  // ASCII: every one is in the code page
        if (primo < 0x80) {
            ++i;
        } else {
            const char32_t c = ProssimoUtf8(Utf8, i);
            inMemoria = PerMemoria(c);
            if (inMemoria.Sostituito) testo.Sostituiti.push_back(c);
        }
        testo.Ansi += inMemoria.Byte;
        testo.InMaiuscolo = testo.InMaiuscolo || inMemoria.InMaiuscolo;
    }
    return testo;
}

TestoInMemoria TestoDaAnsi(std::string_view Ansi) {
    const auto& diByte = PerMemoriaDiByte();
    TestoInMemoria testo;
    testo.Ansi.resize(Ansi.size());
    for (std::size_t i = 0; i < Ansi.size(); ++i) {
        const ByteInMemoria inMemoria = diByte[static_cast<unsigned char>(Ansi[i])];
        testo.Ansi[i] = inMemoria.Byte;
        testo.InMaiuscolo = testo.InMaiuscolo || inMemoria.InMaiuscolo;
    }
    return testo;
}

void TagliaACampo(TestoInMemoria& Testo) {
    if (!Tagliato(Testo.Ansi)) return;
    Testo.Tolto = Testo.Ansi.substr(MaxTesto);
    Testo.Ansi.resize(MaxTesto);
}

TestoInMemoria TestoPerCampo(std::string_view Utf8) {
    TestoInMemoria testo = TestoDaUtf8(Utf8);
    TagliaACampo(testo);
    return testo;
}
