// The word rule: which bytes end a word, which words are dropped, how a
// text becomes its ordered word list, and how one list scores against
// another. For lists of strings, of views and of word numbers alike, so
// that every reading of the memory follows one rule; the analyzer offers
// it as C_analizza::DividiParole and C_analizza::Punteggio.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

// Ten places of words, longest first, empty places last.
constexpr int NumParole = 10;
using ListaParole = std::array<std::string, NumParole>;

// Characters that end a word; every other byte is part of one.
constexpr std::string_view Separatori = " !'),-.:;?";

// Dropped when a separator ends them; only the last piece escapes the test.
constexpr std::array<std::string_view, 27> ParoleEscluse = {
    "IL", "LO", "LA",  "L",   "I",   "GLI",   "LE",    "UN",    "UNO",
    "A",  "E",  "LI",  "CHE", "DI",  "DA",    "IN",    "CON",   "SU",
    "PER", "TRA", "FRA", "C", "DEL", "DELLO", "DELLA", "DEGLI", "DELLE"};

// Which bytes end a word, by value.
inline constexpr std::array<bool, 256> TabellaSeparatori = [] {
    std::array<bool, 256> tabella{};
    for (const char c : Separatori) tabella[static_cast<unsigned char>(c)] = true;
    return tabella;
}();

inline bool Separatore(char c) { return TabellaSeparatori[static_cast<unsigned char>(c)]; }

// Whether Parola stands whole at Inizio of Testo: there, with a separator
// or the text's end on either side.
inline bool ParolaIntera(std::string_view Testo, std::size_t Inizio, std::string_view Parola) {
    const std::size_t fine = Inizio + Parola.size();
    return (Inizio == 0 || Separatore(Testo[Inizio - 1])) && (fine == Testo.size() || Separatore(Testo[fine])) &&
           Testo.compare(Inizio, Parola.size(), Parola) == 0;
}

// Whether Testo holds Parola (not empty) as a whole word.
bool ContieneParola(std::string_view Testo, std::string_view Parola);

// A piece of at most seven bytes packed into one number, its length in the
// top byte, so that the stop words are found by one look into a table.
constexpr std::size_t MaxChiave = 7;
constexpr std::uint64_t Chiave(std::string_view pezzo) {
    std::uint64_t chiave = std::uint64_t{pezzo.size()} << 56;
    for (std::size_t i = 0; i < pezzo.size(); ++i)
        chiave |= std::uint64_t{static_cast<unsigned char>(pezzo[i])} << (8 * i);
    return chiave;
}

// The stop words' keys spread over 128 places with no two in one; a free
// place holds a value no key takes (a length byte of 255).
struct TabellaEscluse {
    std::uint64_t Moltiplicatore = 0;
    std::array<std::uint64_t, 128> Posti{};

    constexpr std::size_t Posto(std::uint64_t chiave) const { return (chiave * Moltiplicatore) >> 57; }
};

inline constexpr TabellaEscluse Escluse = [] {
    for (std::uint64_t moltiplicatore = 0x9E3779B97F4A7C15u;; moltiplicatore += 2) {
        TabellaEscluse tabella;
        tabella.Moltiplicatore = moltiplicatore;
        tabella.Posti.fill(~std::uint64_t{0});
        bool libere = true;
        for (const std::string_view parola : ParoleEscluse) {
            if (parola.size() > MaxChiave) throw "a stop word too long to pack";
            std::uint64_t& posto = tabella.Posti[tabella.Posto(Chiave(parola))];
            libere = libere && posto == ~std::uint64_t{0};
            posto = Chiave(parola);
        }
        if (libere) return tabella;
    }
}();

// Chiave of the Lunghezza bytes (at most seven) at Dove, from one load of
// eight: Dove must have eight bytes to read. The bytes' order in the number
// is the memory's on a little-endian machine.
inline std::uint64_t ChiaveDa(const char* dove, std::size_t lunghezza) {
    std::uint64_t chiave;
    std::memcpy(&chiave, dove, 8);
    return (chiave & ((std::uint64_t{1} << (8 * lunghezza)) - 1)) | std::uint64_t{lunghezza} << 56;
}

// Whether a piece's key is a stop word's.
inline bool ChiaveEsclusa(std::uint64_t chiave) { return Escluse.Posti[Escluse.Posto(chiave)] == chiave; }

// Whether Pezzo is one of the stop words.
inline bool ParolaEsclusa(std::string_view pezzo) { return pezzo.size() <= MaxChiave && ChiaveEsclusa(Chiave(pezzo)); }

// A word list whose places point into the text it was split from.
using ListaVista = std::array<std::string_view, NumParole>;

// Fills Lista with the words of Testo: separators split, stop words
// dropped, at most ten entries kept in text order, longest first.
template <class Lista>
void Dividi(std::string_view testo, Lista& lista) {
    lista.fill({});
    int voci = 0;
    std::size_t inizio = 0;  // start of the current piece
    if (testo.size() <= 64 && std::endian::native == std::endian::little) {
        // The separators' places as bits, found without a branch a byte;
        // then one step a piece rather than one a byte. A piece's stop-word
        // key is read as eight bytes of a copy with room after the text.
        char copia[64 + 8] = {};
        if (!testo.empty()) std::memcpy(copia, testo.data(), testo.size());
        std::uint64_t separatori = 0;
        for (std::size_t i = 0; i < testo.size(); ++i)
            separatori |= std::uint64_t{TabellaSeparatori[static_cast<unsigned char>(testo[i])]} << i;
        while (voci < NumParole) {
            if (separatori == 0) {
                lista[voci++] = testo.substr(inizio);  // the last piece, whatever it is
                break;
            }
            const auto i = static_cast<std::size_t>(__builtin_ctzll(separatori));
            separatori &= separatori - 1;
            const std::size_t lunghezza = i - inizio;
            if (lunghezza > MaxChiave || !ChiaveEsclusa(ChiaveDa(copia + inizio, lunghezza)))
                lista[voci++] = testo.substr(inizio, lunghezza);
            inizio = i + 1;
        }
    } else {
        for (std::size_t i = 0; i <= testo.size() && voci < NumParole; ++i) {
            const bool fine = i == testo.size();
            if (!fine && !Separatore(testo[i])) continue;
            const std::string_view pezzo = testo.substr(inizio, i - inizio);
            // The last piece is stored whatever it is, even a stop word or empty.
            if (fine || !ParolaEsclusa(pezzo)) lista[voci++] = pezzo;
            inizio = i + 1;
        }
    }
    // Longest first; words of equal length keep their order in the text.
    for (int i = 1; i < voci; ++i)
        for (int j = i; j > 0 && lista[j - 1].size() < lista[j].size(); --j) std::swap(lista[j - 1], lista[j]);
}

// Place S of a list; a place past the tenth reads as an empty place.
template <std::size_t N, class Parola>
std::string_view Posto(const std::array<Parola, N>& lista, int s) {
    return s < NumParole ? std::string_view(lista[s]) : std::string_view();
}
inline bool Vuota(std::string_view parola) { return parola.empty(); }

// Word lists as word numbers, 0 being the empty word: the question's ten
// places, and a stored list as its words only (the empty places follow).
using ListaNumeri = std::array<std::uint32_t, NumParole>;
struct ParoleNumerate {
    const std::uint32_t* Parole;
    int Quante;
};
inline std::uint32_t Posto(const ListaNumeri& lista, int s) { return s < NumParole ? lista[s] : 0; }
inline std::uint32_t Posto(const ParoleNumerate& lista, int s) { return s < lista.Quante ? lista.Parole[s] : 0; }
inline bool Vuota(std::uint32_t parola) { return parola == 0; }

// The words at the start of a question's list, at most nine. No score
// exceeds one more: every word found, and the empty place after them.
template <class Lista>
int ParoleContate(const Lista& paroleDomanda) {
    int n = 0;
    while (n < NumParole - 1 && !Vuota(Posto(paroleDomanda, n))) ++n;
    return n;
}

// How many of the question's words, longest first, the stored question
// holds in the same order (0 to 10).
template <class ListaD, class ListaM>
int Punti(const ListaD& paroleDomanda, const ListaM& paroleMemoria) {
    const int n = ParoleContate(paroleDomanda);

    int q = 0, s = 0, punti = 0;
    do {
        if (Posto(paroleDomanda, q) == Posto(paroleMemoria, s)) {
            ++punti;
            ++q;
            ++s;
        } else if (Vuota(Posto(paroleMemoria, ++s))) {
            break;
        }
    } while (q <= n);
    return punti;
}
