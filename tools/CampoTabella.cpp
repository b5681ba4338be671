// The fields of a table: as text, as a number, as the memory takes them.
#include "tools/CampoTabella.h"

#include "core/TestoMemoria.h"
#include "tools/FoglioDiCalcolo.h"
#include "tools/RigaComando.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <charconv>

namespace {

bool Ascii(std::string_view byte) {
    return std::all_of(byte.begin(), byte.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// One text of the table as the memory takes it, as Riga::PerMemoria takes
// it, without the export's guard: in code page 1252, in capitals, cut to 60
// characters, each character that becomes "?" and each cut told in
// Avvisi (for the standard error) after its row and Quale ("kvn: riga 3,
// domanda"). InMaiuscolo: whether a letter went in as its capital.
std::string InMemoria(std::string_view campo, Codifica codifica, bool foglio, std::int64_t linea, const char* quale,
                      bool& inMaiuscolo, std::string& avvisi) {
    const auto dove = [&] { return "kvn: riga " + std::to_string(linea) + ", " + quale; };
    inMaiuscolo = false;
    const bool apostrofo = foglio && !campo.empty() && campo.front() == '\'' &&
                           (codifica != Codifica::Utf8 || Ascii(campo) ? ComeValoreAnsi(campo)
                                                                       : ComeValore(InUnicode(campo, codifica)));
    if (apostrofo) campo.remove_prefix(1);
    TestoInMemoria testo;
    if (codifica == Codifica::Byte)
        testo.Ansi = campo;
    else
        testo = codifica == Codifica::Cp1252 ? TestoDaAnsi(campo) : TestoDaUtf8(campo);
    TagliaACampo(testo);
    inMaiuscolo = testo.InMaiuscolo;
    if (!testo.Sostituiti.empty() || !testo.Tolto.empty()) avvisi += Perdite(testo, dove(), codifica == Codifica::Byte);
    return std::move(testo.Ansi);
}

}  // namespace

// A field's bytes as text, read as Codifica.
QString InUnicode(std::string_view byte, Codifica codifica) {
    switch (codifica) {
    case Codifica::Cp1252: return QString::fromStdString(Utf8DiAnsi(byte));
    case Codifica::Byte: return QString::fromLatin1(byte.data(), static_cast<qsizetype>(byte.size()));
    case Codifica::Utf8: break;
    }
    // Not QString::fromUtf8 or fromUcs4: they drop a byte order mark that
    // opens the field, and a field is no text's start.
    QString testo;
    testo.reserve(static_cast<qsizetype>(byte.size()));
    for (std::size_t i = 0; i < byte.size();) {
        const char32_t c = ProssimoUtf8(byte, i);
        if (c < 0x10000) {
            testo += QChar(static_cast<char16_t>(c));
        } else {
            testo += QChar(QChar::highSurrogate(c));
            testo += QChar(QChar::lowSurrogate(c));
        }
    }
    return testo;
}

// A table's first field as a number, as QString::trimmed().toLongLong()
// reads it: spaces around, a sign, digits.
std::optional<qlonglong> NumeroDi(std::string_view campo, Codifica codifica) {
    if (!Ascii(campo)) {
        bool numero = false;
        const qlonglong n = InUnicode(campo, codifica).trimmed().toLongLong(&numero);
        return numero ? std::optional(n) : std::nullopt;
    }
    const auto spazio = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!campo.empty() && spazio(campo.front())) campo.remove_prefix(1);
    while (!campo.empty() && spazio(campo.back())) campo.remove_suffix(1);
    const bool piu = !campo.empty() && campo.front() == '+';
    if (piu) campo.remove_prefix(1);
    if (campo.empty() || (piu && (campo.front() < '0' || campo.front() > '9'))) return std::nullopt;
    qlonglong n = 0;
    const auto [fine, errore] = std::from_chars(campo.data(), campo.data() + campo.size(), n);
    if (errore != std::errc() || fine != campo.data() + campo.size()) return std::nullopt;
    return n;
}

// Whether a table's first field is a record number (or empty, as a new
// row of a spreadsheet may have it).
bool NumeroO(std::string_view campo, Codifica codifica) {
    if (Ascii(campo)) {
        const bool bianco = std::all_of(campo.begin(), campo.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
        if (bianco) return true;
    } else if (InUnicode(campo, codifica).trimmed().isEmpty()) {
        return true;
    }
    return NumeroDi(campo, codifica).has_value();
}

bool TestoVuoto(std::string_view campo, bool foglio) {
    const auto bianco = [](std::string_view testo) { return testo.find_first_not_of(" \t") == std::string_view::npos; };
    // The apostrophe goes only before a text read as a value, which blanks
    // are not: only an apostrophe before blanks is asked about.
    if (foglio && !campo.empty() && campo.front() == '\'' && bianco(campo.substr(1)) && ComeValoreAnsi(campo)) return true;
    return bianco(campo);
}

bool Intestazione(const RigaLetta& letta, Codifica codifica) {
    if (letta.NumeroCampi != 2 && letta.NumeroCampi != 3) return false;
    QStringList nomi;
    for (std::size_t i = 0; i < letta.Tenuti(); ++i) nomi << InUnicode(letta.Campi[i], codifica).trimmed().toLower();
    // The number's column may have no name, as pandas writes its index.
    return nomi == QStringList{"numero", "domanda", "risposta"} || nomi == QStringList{"domanda", "risposta"} ||
           nomi == QStringList{"", "domanda", "risposta"} || nomi == QStringList{"number", "question", "answer"} ||
           nomi == QStringList{"question", "answer"} || nomi == QStringList{"", "question", "answer"};
}

RecordMemoria RecordDi(std::string_view domanda, std::string_view risposta, std::int64_t linea, Codifica codifica,
                       bool foglio, std::string& avvisi, std::int64_t& inMaiuscolo) {
    bool maiuscolo = false;
    const std::string inDomanda = InMemoria(domanda, codifica, foglio, linea, "domanda", maiuscolo, avvisi);
    inMaiuscolo += maiuscolo;
    const std::string inRisposta = InMemoria(risposta, codifica, foglio, linea, "risposta", maiuscolo, avvisi);
    inMaiuscolo += maiuscolo;
    return FaiRecord(inDomanda, inRisposta);
}
