// One JSON object of a table: simdjson where it reads as Qt, else Qt.
#include "tools/OggettoJson.h"

#include "core/TestoMemoria.h"

#include <QJsonObject>

const char* const NonOggetto = "serve un oggetto con i testi «domanda» e «risposta»";

std::string Utf8Di(const QString& testo) {
    std::string utf8;
    for (const char32_t c : testo.toUcs4()) AggiungiUtf8(utf8, c);
    return utf8;
}

bool DaOggetto(const QJsonValue& valore, RigaLetta& riga) {
    const QJsonObject oggetto = valore.toObject();
    if (!valore.isObject() || !oggetto.value("domanda").isString() || !oggetto.value("risposta").isString()) return false;
    riga.Campi[0] = Utf8Di(oggetto.value("domanda").toString());
    riga.Campi[1] = Utf8Di(oggetto.value("risposta").toString());
    riga.NumeroCampi = 2;
    riga.Vuota = false;
    return true;
}

bool Veloce(simdjson::dom::parser& lettore, std::string_view testo, RigaLetta& riga) {
    if (testo.find(Bom) != std::string_view::npos) return false;
    simdjson::dom::object oggetto;
    if (lettore.parse(testo.data(), testo.size(), false).get_object().get(oggetto) != simdjson::SUCCESS) return false;
    std::string_view domanda, risposta;
    bool conDomanda = false, conRisposta = false;
    for (const simdjson::dom::key_value_pair campo : oggetto) {
        switch (campo.value.type()) {
        case simdjson::dom::element_type::STRING:
        case simdjson::dom::element_type::INT64:
        case simdjson::dom::element_type::UINT64:
        case simdjson::dom::element_type::BOOL:
        case simdjson::dom::element_type::NULL_VALUE: break;
        default: return false;  // a fraction (Qt refuses some simdjson takes), an array, an object
        }
        const bool stringa = campo.value.is_string();
        if (campo.key == "domanda") {
            conDomanda = stringa;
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
