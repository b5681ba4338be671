// json: a list of objects, as elenca --formato json writes it.
#include "tools/LettoreRighe.h"

#include "platform/sistema/FileStream.h"
#include "tools/OggettoJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <string_view>

namespace {

// A JSON list of objects, read an element at a time the way Qt's reader
// reads the whole list (its checks and its messages, in the same order):
// a syntax error anywhere stops everything, with Qt's words for it; an
// element that is no object with the two texts is named once the whole
// list has been read.
class Json : public LettoreRighe {
public:
    Json(Passata& passata, const std::string& file) : P(passata), File(file), InizioLinea(passata.Fatti()) {}

    bool Prossima(RigaLetta& riga) override {
        if (Stato == Fatto) return false;
        if (Stato == Chiuso) return Chiudi();
        if (Stato == Inizio) {
            // Qt's reader skips a byte order mark of its own.
            if (P.Davanti().substr(0, 3) == Bom && P.Davanti().size() > 3) Prendi(3);
            Spazi();
            if (P.Guarda() == '{') NonElenco();
            if (P.Guarda() != '[') Rotto(QJsonParseError::IllegalValue);
            Prendi(1);
            if (!Spazi()) Rotto(QJsonParseError::UnterminatedArray);
            if (P.Guarda() == ']') {
                Prendi(1);
                return Chiudi();
            }
            Stato = Elementi;
        }
        for (;;) {
            if (!Spazi()) Rotto(QJsonParseError::UnterminatedArray);
            const bool preso = Elemento(riga);
            const int dopo = Token();
            if (dopo == ']') {
                Stato = Chiuso;
                return preso || Chiudi();
            }
            if (dopo != ',') Rotto(Spazi() ? QJsonParseError::MissingValueSeparator : QJsonParseError::UnterminatedArray);
            if (preso) return true;
        }
    }

private:
    enum { Inizio, Elementi, Chiuso, Fatto } Stato = Inizio;

    // A place in the file: its line, and the byte in the line, from 1.
    struct Dove {
        std::int64_t Linea, Byte;
    };
    Dove Qui() const { return {LineaQui, P.Fatti() - InizioLinea + 1}; }
    // Byte K of the value gathered in Testo.
    Dove NelTesto(std::size_t k) const {
        k = std::min(k, Testo.size());
        const std::string_view prima = std::string_view(Testo).substr(0, k);
        const std::size_t ultimo = prima.rfind('\n');
        if (ultimo == std::string_view::npos) return {DoveTesto.Linea, DoveTesto.Byte + static_cast<std::int64_t>(k)};
        return {DoveTesto.Linea + std::count(prima.begin(), prima.end(), '\n'), static_cast<std::int64_t>(k - ultimo)};
    }

    [[noreturn]] void Rotto(QJsonParseError::ParseError errore) { Rotto(errore, Qui()); }
    [[noreturn]] void Rotto(QJsonParseError::ParseError errore, Dove dove) {
        QJsonParseError qt{};
        qt.error = errore;
        Rotto(qt.errorString().toStdString(), dove);
    }
    [[noreturn]] void Rotto(const std::string& motivo, Dove dove) {
        TabellaRotta(File, dove.Linea, dove.Byte, "serve un elenco JSON di oggetti (" + motivo + ")");
    }
    // Testo's fault by JSON's grammar, where Qt's reader would bend it.
    void NonJson() {
        if (const std::optional<ErroreJson> errore = JsonSbagliato(Testo)) Rotto(errore->Motivo, NelTesto(errore->Posto));
    }

    // Takes N bytes, counting the lines they end.
    void Prendi(std::size_t n) {
        if (n == 0) return;
        const std::string_view preso = P.Davanti().substr(0, n);
        for (std::size_t k = preso.find('\n'); k != std::string_view::npos; k = preso.find('\n', k + 1)) {
            ++LineaQui;
            InizioLinea = P.Fatti() + static_cast<std::int64_t>(k) + 1;
        }
        P.Prendi(n);
    }

    // After the list: only blanks, then an element that was no object is named.
    bool Chiudi() {
        Stato = Fatto;
        if (Spazi()) Rotto(QJsonParseError::GarbageAtEnd);
        if (Sbagliato > 0) TabellaRotta(File, Sbagliato, NonOggetto);
        return false;
    }

    // Qt's blanks; false at the end.
    bool Spazi() {
        for (int c = P.Guarda(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = P.Guarda()) Prendi(1);
        return P.Guarda() >= 0;
    }

    // The comma or the closing bracket past blanks, taken; 0 at the end or
    // for anything else, which is left where it stands.
    int Token() {
        if (!Spazi()) return 0;
        const int c = P.Guarda();
        if (c != ',' && c != ']') return 0;
        Prendi(1);
        return c;
    }

    // The whole file is one object: never a list, and Qt's reason when it
    // is no JSON either.
    [[noreturn]] void NonElenco() {
        Raccogli('{');
        NonJson();
        QJsonParseError errore{};
        QJsonDocument::fromJson(QByteArray(Testo.data(), static_cast<qsizetype>(Testo.size())), &errore);
        if (errore.error == QJsonParseError::NoError && Spazi()) Rotto(QJsonParseError::GarbageAtEnd);
        if (errore.error != QJsonParseError::NoError) Rotto(errore.error, NelTesto(static_cast<std::size_t>(std::max(0, errore.offset))));
        throw Exception(File + ": serve un elenco JSON di oggetti");
    }

    // The value that starts here, into Riga when it is an object with the
    // two texts; false when it is none (the first such is remembered).
    bool Elemento(RigaLetta& riga) {
        const int primo = P.Guarda();
        if (primo == ',') Rotto(QJsonParseError::IllegalValue);
        if (primo == ']' || primo == '}') Rotto(QJsonParseError::MissingObject);
        // An element is named by the line it starts on.
        Posto = LineaQui;
        riga.Linea = Posto;
        if (primo == '{' && SuUnaRiga(riga)) return true;
        const bool intero = Raccogli(static_cast<char>(primo));
        if (intero && primo == '{') {
            const std::size_t lunghezza = Testo.size();
            Testo.append(MargineBlocco, ' ');
            const bool letto = Veloce(Lettore, std::string_view(Testo).substr(0, lunghezza), riga);
            Testo.resize(lunghezza);
            if (letto) return true;
        }
        // What Qt would bend is refused; then Qt reads it where it stands in
        // the list, as it reads the whole list.
        NonJson();
        const QByteArray inElenco = "[" + QByteArray(Testo.data(), static_cast<qsizetype>(Testo.size())) + (intero ? "]" : "");
        QJsonParseError errore{};
        const QJsonDocument documento = QJsonDocument::fromJson(inElenco, &errore);
        if (errore.error != QJsonParseError::NoError)
            Rotto(errore.error, NelTesto(static_cast<std::size_t>(std::max(0, errore.offset - 1))));
        if (DaOggetto(documento.array().isEmpty() ? QJsonValue() : documento.array().first(), riga)) return true;
        if (Sbagliato == 0) Sbagliato = Posto;
        return false;
    }

    // An object alone on its line, as elenca writes it ("{...}," or
    // "{...}"), read there without gathering it: when simdjson reads the
    // line up to its comma as one object, that object is the whole value.
    bool SuUnaRiga(RigaLetta& riga) {
        const std::string_view davanti = P.Davanti();
        const std::size_t fine = davanti.find('\n');
        if (fine == std::string_view::npos) return false;
        std::string_view oggetto = davanti.substr(0, fine);
        const auto togliSpazi = [&] {
            while (!oggetto.empty() && (oggetto.back() == ' ' || oggetto.back() == '\t' || oggetto.back() == '\r'))
                oggetto.remove_suffix(1);
        };
        togliSpazi();
        if (!oggetto.empty() && oggetto.back() == ',') oggetto.remove_suffix(1);
        togliSpazi();
        if (!Veloce(Lettore, oggetto, riga)) return false;  // the block's bytes after it are simdjson's margin
        Prendi(oggetto.size());
        return true;
    }

    // The bytes of the value that opens with Primo into Testo: an object or
    // a list to its matching close, a text to its closing quote, anything
    // else up to JSON's next structure or blank. False when the file ends
    // first. A value past the limit stops everything: it is no record.
    bool Raccogli(char primo) {
        Testo.clear();
        DoveTesto = Qui();
        int profondita = 0;
        bool inTesto = false, escape = false;
        const bool contenitore = primo == '{' || primo == '[';
        for (;;) {
            const std::string_view davanti = P.Davanti();
            if (davanti.empty()) return false;
            std::size_t k = 0;
            bool finito = false;
            for (; k < davanti.size() && !finito; ++k) {
                const char c = davanti[k];
                if (inTesto) {
                    if (escape)
                        escape = false;
                    else if (c == '\\')
                        escape = true;
                    else if (c == '"')
                        inTesto = false, finito = !contenitore;
                } else if (c == '"' && (contenitore || k + Testo.size() == 0)) {
                    inTesto = true;
                } else if (contenitore && (c == '{' || c == '[')) {
                    ++profondita;
                } else if (contenitore && (c == '}' || c == ']')) {
                    finito = --profondita == 0;
                } else if (!contenitore && std::string_view(" \t\n\r,]}[{\":").find(c) != std::string_view::npos) {
                    finito = true;
                    --k;  // not its own
                }
            }
            Testo.append(davanti.substr(0, k));
            Prendi(k);
            if (Testo.size() > LimiteRiga)
                TabellaRotta(File, Posto, "un oggetto che non finisce entro 1 MB: un record ne occupa poche centinaia di byte");
            if (finito) return true;
        }
    }

    Passata& P;
    const std::string File;
    simdjson::dom::parser Lettore;
    std::string Testo;  // the value being read
    Dove DoveTesto{1, 1};  // where it starts
    std::int64_t LineaQui = 1;
    std::int64_t InizioLinea = 0;  // where the line being read starts, as Passata counts
    std::int64_t Posto = 0;  // the line the element being read starts on
    std::int64_t Sbagliato = 0;  // the line of the first element that is no object with the texts
};

}  // namespace

std::unique_ptr<LettoreRighe> LettoreJson(Passata& passata, const std::string& file) {
    return std::make_unique<Json>(passata, file);
}
