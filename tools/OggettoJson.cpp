// One JSON object of a table: simdjson where it reads as Qt, else Qt.
#include "tools/OggettoJson.h"

#include "core/TestoMemoria.h"

#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <vector>

// The refusal text for a value that is not an object with string «domanda» and «risposta».
const char* const NonOggetto = "serve un oggetto con i testi «domanda» e «risposta»";

// Converts the text one code point at a time, from its UCS-4 form, through AggiungiUtf8.
std::string Utf8Di(const QString& testo) {
    std::string utf8;
    for (const char32_t c : testo.toUcs4()) AggiungiUtf8(utf8, c);
    return utf8;
}

// Fills fields 0 and 1 and sets NumeroCampi to 2. It returns false, leaving riga untouched, unless
// the value is an object whose domanda and risposta are both strings; other names are ignored.
bool DaOggetto(const QJsonValue& valore, RigaLetta& riga) {
    const QJsonObject oggetto = valore.toObject();
    if (!valore.isObject() || !oggetto.value("domanda").isString() || !oggetto.value("risposta").isString()) return false;
    riga.Campi[0] = Utf8Di(oggetto.value("domanda").toString());
    riga.Campi[1] = Utf8Di(oggetto.value("risposta").toString());
    riga.NumeroCampi = 2;
    riga.Vuota = false;
    return true;
}

// The simdjson path. It returns false wherever its reading might differ from Qt's, leaving riga
// untouched.
bool Veloce(simdjson::dom::parser& lettore, std::string_view testo, RigaLetta& riga) {
    // A byte order mark anywhere in the text refuses this path.
    if (testo.find(Bom) != std::string_view::npos) return false;
    simdjson::dom::object oggetto;
    // With realloc_if_needed false, simdjson reads the text in place, so padding bytes must be
    // readable after its end; a text that is not one object refuses this path.
    if (lettore.parse(testo.data(), testo.size(), false).get_object().get(oggetto) != simdjson::SUCCESS) return false;
    std::string_view domanda, risposta;
    bool conDomanda = false, conRisposta = false;
    // A name twice is no JSON to take: few names are looked at one by one.
    std::vector<std::string_view> nomi;
    // From the 17th name on, duplicates are found by set instead of by scanning. For example, a
    // 17th name equal to the 3rd fails its insert and returns false.
    std::unordered_set<std::string_view> molti;
    for (const simdjson::dom::key_value_pair campo : oggetto) {
        if (nomi.size() < 16) {
            if (std::find(nomi.begin(), nomi.end(), campo.key) != nomi.end()) return false;
            nomi.push_back(campo.key);
        } else {
            // Built once, on the 17th name, from the 16 names already scanned.
            if (molti.empty()) molti.insert(nomi.begin(), nomi.end());
            if (!molti.insert(campo.key).second) return false;
        }
        switch (campo.value.type()) {
        case simdjson::dom::element_type::STRING:
        case simdjson::dom::element_type::INT64:
        case simdjson::dom::element_type::UINT64:
        case simdjson::dom::element_type::BOOL:
        case simdjson::dom::element_type::NULL_VALUE: break;
        default: return false;  // a fraction (Qt refuses some simdjson takes), an array, an object
        }
        // A number or null under domanda or risposta leaves its flag false, so the check after the
        // loop refuses it.
        const bool stringa = campo.value.is_string();
        if (campo.key == "domanda") {
            conDomanda = stringa;
            // The view points into the parser's buffer and stays valid only until lettore parses
            // again; the assignments below copy it into riga.
            if (stringa) domanda = campo.value.get_string().value_unsafe();
        } else if (campo.key == "risposta") {
            conRisposta = stringa;
            if (stringa) risposta = campo.value.get_string().value_unsafe();
        }
    }
    if (!conDomanda || !conRisposta) return false;
    riga.Campi[0] = domanda;
    riga.Campi[1] = risposta;
    riga.NumeroCampi = 2;
    riga.Vuota = false;
    return true;
}

namespace {

bool Cifra(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a byte that is not a hex digit. For example, 'C' and 'c' both give 12.
int Esadecimale(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A JSON text walked once, without recursion: the containers open are a
// stack, each object with the names it has had.
class EsameJson {
public:
    // Only the view is held, so the text must outlive the walk.
    explicit EsameJson(std::string_view testo) : T(testo) {}

    // Returns nothing for one valid JSON value with only blanks around it; otherwise returns the
    // first error and its byte offset. Each pass of the outer loop reads one value. Then the inner
    // loop closes every container that this value ends, and goes back for the next element or
    // member.
    std::optional<ErroreJson> Fai() {
        // A leading byte order mark is skipped, but offsets still count its three bytes.
        if (T.substr(0, 3) == Bom) I = 3;
        for (;;) {
            // A value starts here.
            Spazi();
            if (I == T.size()) return Errore(I, "il testo finisce dove serve un valore");
            const char c = T[I];
            if (c == '{' || c == '[') {
                Pila.push_back({c == '{', {}});
                ++I;
                Spazi();
                // An empty container closes at once and is then handled as a finished value.
                if (I < T.size() && T[I] == (c == '{' ? '}' : ']')) {
                    ++I;
                    Pila.pop_back();
                } else if (c == '[') {
                    continue;
                } else if (!Nome()) {
                    // Nome has already recorded the error in Trovato.
                    return Trovato;
                } else {
                    continue;
                }
            } else if (c == '"') {
                if (!Testo(nullptr)) return Trovato;
            } else if (c == '-' || c == '.' || Cifra(c)) {
                if (!Numero()) return Trovato;
            } else if (!Parola()) {
                return Trovato;
            }
            // A value has ended: what comes after it in each container it ends.
            for (;;) {
                Spazi();
                // With no container open, the top-level value is complete; anything left but
                // blanks is refused.
                if (Pila.empty()) {
                    if (I < T.size()) return Errore(I, "dopo il valore c'è dell'altro");
                    return std::nullopt;
                }
                Livello& su = Pila.back();
                if (I == T.size()) return Errore(I, su.Oggetto ? "oggetto non chiuso" : "elenco non chiuso");
                if (T[I] == ',') {
                    ++I;
                    // In an object, a comma must be followed by the next name and its colon before
                    // the next value.
                    if (su.Oggetto && !Nome()) return Trovato;
                    break;
                }
                if (T[I] == (su.Oggetto ? '}' : ']')) {
                    ++I;
                    // A closed container is itself a finished value, so the loop goes on to what
                    // follows it in its parent.
                    Pila.pop_back();
                    continue;
                }
                return Errore(I, su.Oggetto ? "dopo un valore serve una virgola o }" : "dopo un valore serve una virgola o ]");
            }
        }
    }

private:
    // Nomi is used only when Oggetto is true; arrays leave it empty.
    struct Livello {
        bool Oggetto;
        std::unordered_set<std::string> Nomi;
    };

    // Errors are stored in Trovato, so a caller that gets false from a helper can simply return
    // Trovato.
    std::optional<ErroreJson> Errore(std::size_t posto, std::string motivo) {
        Trovato = ErroreJson{posto, std::move(motivo)};
        return Trovato;
    }
    bool Sbaglio(std::size_t posto, std::string motivo) {
        Errore(posto, std::move(motivo));
        return false;
    }

    void Spazi() {
        while (I < T.size() && (T[I] == ' ' || T[I] == '\t' || T[I] == '\n' || T[I] == '\r')) ++I;
    }

    // The bytes from Da up to JSON's next structure or blank, for a message.
    std::string Parola(std::size_t da) const {
        // Stops after at most 24 bytes, or at a structure byte or blank. It then backs off over
        // UTF-8 continuation bytes, so that a multi-byte character cut by the 24-byte bound is
        // left out whole.
        std::size_t a = da;
        while (a < T.size() && a - da < 24 && std::string_view(" \t\n\r,:[]{}\"").find(T[a]) == std::string_view::npos) ++a;
        while (a < T.size() && a > da && (static_cast<unsigned char>(T[a]) & 0xC0) == 0x80) --a;  // no character cut
        return std::string(T.substr(da, a - da));
    }

    // An object's name and its colon; a name it has had already is refused.
    bool Nome() {
        Spazi();
        if (I == T.size()) return Sbaglio(I, "il testo finisce dove serve un nome tra virgolette");
        if (T[I] != '"') return Sbaglio(I, "serve un nome tra virgolette");
        const std::size_t inizio = I;
        std::string nome;
        if (!Testo(&nome)) return false;
        if (!Pila.back().Nomi.insert(nome).second)
            return Sbaglio(inizio, "il nome «" + nome + "» c'è due volte nello stesso oggetto");
        Spazi();
        if (I == T.size() || T[I] != ':') return Sbaglio(I, "dopo un nome serve :");
        ++I;
        return true;
    }

    // The text that opens here, to its closing quote; into Dentro, in
    // UTF-8, when asked.
    bool Testo(std::string* dentro) {
        const std::size_t inizio = I++;
        for (;;) {
            if (I >= T.size()) return Sbaglio(inizio, "un testo aperto e mai chiuso");
            const auto c = static_cast<unsigned char>(T[I]);
            if (c == '"') {
                ++I;
                return true;
            }
            if (c < 0x20) {
                char codice[8];
                // For c below 0x20, four hex digits and the terminator fit in eight bytes. A raw
                // tab, for example, gives 0009.
                std::snprintf(codice, sizeof codice, "%04X", c);
                return Sbaglio(I, std::string("un carattere di controllo in un testo: va scritto \\u") + codice);
            }
            if (c != '\\') {
                if (dentro) dentro->push_back(static_cast<char>(c));
                ++I;
                continue;
            }
            const std::size_t escape = I;
            // A backslash at the very end reads as '\0', which matches no escape and is refused
            // below.
            const char e = I + 1 < T.size() ? T[I + 1] : '\0';
            const char semplice = e == '"' ? '"' : e == '\\' ? '\\' : e == '/' ? '/' : e == 'b' ? '\b' : e == 'f' ? '\f'
                                : e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : '\0';
            if (semplice != '\0') {
                if (dentro) dentro->push_back(semplice);
                I += 2;
                continue;
            }
            // Shows only the byte after the backslash; it is empty when that byte is a blank or a
            // structure byte.
            if (e != 'u') return Sbaglio(escape, "«\\" + Parola(escape + 1).substr(0, 1) + "» non è un escape di JSON");
            char32_t codice = 0;
            if (!Quattro(I + 2, codice)) return Sbaglio(escape, "dopo \\u servono quattro cifre esadecimali");
            I += 6;
            if (codice >= 0xD800 && codice <= 0xDBFF) {
                char32_t seconda = 0;
                if (T.substr(I, 2) != "\\u" || !Quattro(I + 2, seconda) || seconda < 0xDC00 || seconda > 0xDFFF)
                    return Sbaglio(escape, "«" + std::string(T.substr(escape, 6)) +
                                               "» è la prima metà di una coppia di surrogati, senza la seconda");
                codice = 0x10000 + ((codice - 0xD800) << 10) + (seconda - 0xDC00);
                I += 6;
            } else if (codice >= 0xDC00 && codice <= 0xDFFF) {
                return Sbaglio(escape, "«" + std::string(T.substr(escape, 6)) +
                                           "» è la seconda metà di una coppia di surrogati, senza la prima");
            }
            if (dentro) AggiungiUtf8(*dentro, codice);
        }
    }

    // False if fewer than four bytes remain or any of them is not hex. For example, "00e9" gives
    // 0xE9.
    bool Quattro(std::size_t da, char32_t& codice) const {
        if (da + 4 > T.size()) return false;
        codice = 0;
        for (std::size_t k = da; k < da + 4; ++k) {
            const int cifra = Esadecimale(T[k]);
            if (cifra < 0) return false;
            codice = codice * 16 + static_cast<char32_t>(cifra);
        }
        return true;
    }

    // A minus, an integer part with no zero in front of its digits, a
    // fraction's digits after the point, an exponent's after e.
    bool Numero() {
        const std::size_t inizio = I;
        const auto cifre = [&] {
            const std::size_t da = I;
            while (I < T.size() && Cifra(T[I])) ++I;
            return I > da;
        };
        const auto sbagliato = [&] { return Sbaglio(inizio, "«" + Parola(inizio) + "» non è un numero di JSON"); };
        if (T[I] == '-') ++I;
        if (I < T.size() && T[I] == '0') {
            ++I;
            if (I < T.size() && Cifra(T[I])) return sbagliato();
        } else if (!cifre()) {
            return sbagliato();
        }
        if (I < T.size() && T[I] == '.') {
            ++I;
            if (!cifre()) return sbagliato();
        }
        if (I < T.size() && (T[I] == 'e' || T[I] == 'E')) {
            ++I;
            if (I < T.size() && (T[I] == '+' || T[I] == '-')) ++I;
            if (!cifre()) return sbagliato();
        }
        return true;
    }

    // Exact, case-sensitive literals. In "truex", "true" is accepted and the 'x' is then refused
    // as something after the value.
    bool Parola() {
        for (const std::string_view parola : {"true", "false", "null"}) {
            if (T.substr(I, parola.size()) == parola) {
                I += parola.size();
                return true;
            }
        }
        const std::string parola = Parola(I);
        // An empty word means a stray structure byte, such as ',' or ':', stands where a value is
        // needed.
        return Sbaglio(I, parola.empty() ? "serve un valore" : "«" + parola + "» non è un valore di JSON");
    }

    const std::string_view T;
    std::size_t I = 0;
    std::vector<Livello> Pila;
    std::optional<ErroreJson> Trovato;
};

}  // namespace

// Each call walks a fresh EsameJson, so no state carries over between texts.
std::optional<ErroreJson> JsonSbagliato(std::string_view testo) { return EsameJson(testo).Fai(); }
