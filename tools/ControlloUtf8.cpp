// The UTF-8 check: whole characters told from bytes that start none.
#include "tools/ControlloUtf8.h"

#include "core/TestoMemoria.h"
#include "tools/TabellaFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// The length of the UTF-8 character byte B opens, or 0 for a byte that opens none.
int LunghezzaUtf8(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// Whether the LUNGHEZZA bytes at P are a whole character: no longer form
// than needed, no surrogate, nothing past U+10FFFF. Bytes past FINE are none.
bool Intero(const unsigned char* p, const unsigned char* fine, int lunghezza) {
    if (lunghezza == 0 || fine - p < lunghezza) return false;
    const unsigned minimo = p[0] == 0xE0 ? 0xA0 : p[0] == 0xF0 ? 0x90 : 0x80;
    const unsigned massimo = p[0] == 0xED ? 0x9F : p[0] == 0xF4 ? 0x8F : 0xBF;
    if (p[1] < minimo || p[1] > massimo) return false;
    for (int k = 2; k < lunghezza; ++k)
        if (p[k] < 0x80 || p[k] > 0xBF) return false;
    return true;
}

std::string Esadecimale(unsigned char b) {
    char testo[8];
    std::snprintf(testo, sizeof testo, "0x%02X", b);
    return testo;
}

}  // namespace

// Where a block that the file goes on after should end so that no character
// is cut: before a first byte whose character would not fit.
std::size_t ControlloUtf8::SenzaCarattereTagliato(const char* byte, std::size_t quanti) {
    for (std::size_t indietro = 1; indietro <= 3 && indietro <= quanti; ++indietro) {
        const auto b = static_cast<unsigned char>(byte[quanti - indietro]);
        if (b < 0x80) return quanti;
        if (b >= 0xC0) return static_cast<std::size_t>(LunghezzaUtf8(b)) > indietro ? quanti - indietro : quanti;
    }
    return quanti;
}


// The block's UTF-8, as the reading's mode asks.
void ControlloUtf8::Guarda(char* byte, std::size_t quanti) {
    const auto* u = reinterpret_cast<unsigned char*>(byte);
    const auto* fine = u + quanti;
    Contati = 0;
    const auto linea = [&](std::size_t i) {
        Linea += std::count(byte + Contati, byte + i, '\n');
        Contati = i;
        return Linea;
    };
    for (std::size_t i = 0; i < quanti;) {
        // ASCII, eight bytes at a time.
        if (i + 8 <= quanti) {
            std::uint64_t otto;
            std::memcpy(&otto, byte + i, 8);
            if ((otto & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char b = u[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        const int lunghezza = LunghezzaUtf8(b);
        if (Intero(u + i, fine, lunghezza)) {
            const std::string_view carattere(byte + i, static_cast<std::size_t>(lunghezza));
            if (Modo == Utf8::DiciInteri) {
                if (linea(i) != LineaDetta) DiciRiga();
                LineaDetta = Linea;
                // Qt's UTF-8 reader drops a byte order mark that opens what it reads.
                const std::string utf8 = carattere == Bom ? std::string() : std::string(carattere);
                DellaRiga += (DellaRiga.empty() ? "" : " ") + ("«" + Utf8DiAnsi(carattere) + "» (in UTF-8 «" + utf8 + "»)");
            } else if (Esame && Esame->Oltre++ == 0) {
                Esame->Primo = carattere;
            }
            i += static_cast<std::size_t>(lunghezza);
            continue;
        }
        if (Modo == Utf8::Esamina || Modo == Utf8::Ripara) {
            const std::int64_t riga = linea(i);
            if (Esame->Sbagliati++ == 0) {
                Esame->PrimaRiga = riga;
                Esame->PrimoSbagliato = b;
            }
            if (riga != LineaDetta) {
                ++Esame->RigheSbagliate;
                DiciRiga();
                LineaDetta = riga;
            }
            if (Modo == Utf8::Ripara) DellaRiga += (DellaRiga.empty() ? "" : " ") + Esadecimale(b);
        }
        if (Modo == Utf8::Ripara || Modo == Utf8::Aggiusta) byte[i] = '?';
        ++i;
    }
    linea(quanti);
}

void ControlloUtf8::DiciRiga() {
    if (DellaRiga.empty()) return;
    const std::string cosa = Modo == Utf8::DiciInteri ? ": in code page 1252 " : ": non è UTF-8, diventa «?»: ";
    if (Dire) Dire->Aggiungi("kvn: riga " + std::to_string(LineaDetta) + cosa + DellaRiga + "\n");
    DellaRiga.clear();
}
