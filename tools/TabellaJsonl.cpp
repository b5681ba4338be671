// jsonl: one JSON object a line, as elenca --formato jsonl writes it.
#include "tools/LettoreRighe.h"

#include "tools/OggettoJson.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstring>

namespace {

// One JSON object a line; lines of blanks only are skipped.
class Jsonl : public LettoreRighe {
public:
    Jsonl(Passata& passata, const std::string& file) : P(passata), File(file) {}

    bool Prossima(RigaLetta& riga) override {
        for (;;) {
            std::string_view linea;
            if (!ProssimaLinea(linea)) return false;
            ++Linea;
            if (Lunga) TabellaRotta(File, Linea, "una riga di oltre 1 MB: un record ne occupa poche centinaia di byte");
            const auto bianco = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
            if (std::all_of(linea.begin(), linea.end(), bianco)) continue;
            riga.Linea = Linea;
            if (Veloce(Lettore, linea, riga)) return true;
            // What Qt's reader would bend is refused first, then what it refuses.
            if (const std::optional<ErroreJson> sbagliato = JsonSbagliato(linea))
                TabellaRotta(File, Linea, static_cast<std::int64_t>(sbagliato->Posto) + 1, "JSON illeggibile: " + sbagliato->Motivo);
            QJsonParseError errore{};
            const QJsonDocument documento =
                QJsonDocument::fromJson(QByteArray(linea.data(), static_cast<qsizetype>(linea.size())), &errore);
            if (errore.error != QJsonParseError::NoError)
                TabellaRotta(File, Linea, std::clamp<std::int64_t>(errore.offset, 0, static_cast<std::int64_t>(linea.size())) + 1,
                             "JSON illeggibile: " + errore.errorString().toStdString());
            if (!DaOggetto(documento.isObject() ? QJsonValue(documento.object()) : QJsonValue(), riga))
                TabellaRotta(File, Linea, NonOggetto);
            return true;
        }
    }

private:
    // The next line, without its end: in the block where it lies whole,
    // else gathered (up to the limit: Lunga says a line went past it).
    // As QByteArray::split gives them: after the last line end, one more,
    // empty.
    bool ProssimaLinea(std::string_view& linea) {
        if (Finito) return false;
        Riporto.clear();
        Lunga = false;
        for (;;) {
            const std::string_view davanti = P.Davanti();
            if (davanti.empty()) {
                Finito = true;
                break;
            }
            const auto* a = static_cast<const char*>(std::memchr(davanti.data(), '\n', davanti.size()));
            const std::size_t fine = a ? static_cast<std::size_t>(a - davanti.data()) : davanti.size();
            if (Riporto.size() + fine > LimiteRiga) Lunga = true;
            if (a && Riporto.empty() && !Lunga) {
                linea = davanti.substr(0, fine);  // simdjson's margin: the block's bytes after it
                P.Prendi(fine + 1);
                return true;
            }
            if (!Lunga) Riporto.append(davanti.substr(0, fine));
            P.Prendi(a ? fine + 1 : fine);
            if (a) break;
        }
        const std::size_t lunghezza = Riporto.size();
        Riporto.append(MargineBlocco, ' ');
        linea = std::string_view(Riporto).substr(0, lunghezza);
        return true;
    }

    Passata& P;
    const std::string File;
    simdjson::dom::parser Lettore;
    std::string Riporto;
    std::int64_t Linea = 0;  // of the last line
    bool Lunga = false;
    bool Finito = false;
};

}  // namespace

std::unique_ptr<LettoreRighe> LettoreJsonl(Passata& passata, const std::string& file) {
    return std::make_unique<Jsonl>(passata, file);
}
