// Records to tsv, csv, json and jsonl lines. Each text is first looked at
// sixteen bytes at a time for what its format must change (most texts:
// nothing, and they are copied as they are); the others go a byte at a
// time through a table of what each byte becomes (its UTF-8, its escape).
// A block of records at a time into a buffer of its own, on a few threads,
// each buffer written whole in the blocks' order.
#include "tools/ScritturaTabella.h"

#include "core/TestoMemoria.h"
#include "tools/FoglioDiCalcolo.h"
#include "tools/InOrdine.h"
#include "tools/RigaComando.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace {

// What one byte of a text becomes: up to seven bytes, copied eight at a
// time (the buffer keeps room for the eighth).
struct Voce {
    char Byte[7];
    std::uint8_t Lunghezza;
};
static_assert(sizeof(Voce) == 8);
using Voci = std::array<Voce, 256>;

Voce VoceDi(std::string_view testo) {
    Voce voce{};
    std::copy(testo.begin(), testo.end(), voce.Byte);
    voce.Lunghezza = static_cast<std::uint8_t>(testo.size());
    return voce;
}

// A byte in a JSON string as Qt's writer escapes its character.
std::string JsonDiByte(unsigned char b) {
    switch (b) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: break;
    }
    if (b < 0x20) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", b);
        return escape;
    }
    return std::string(Utf8DiByte(static_cast<char>(b)));
}

std::string InTsv(std::string testo) {
    if (testo == "\\") return "\\\\";
    if (testo == "\t") return "\\t";
    if (testo == "\n") return "\\n";
    if (testo == "\r") return "\\r";
    return testo;
}

struct Tabelle {
    Voci TsvUtf8, TsvGrezzo, Utf8, Grezzo, CsvUtf8, CsvGrezzo, Json;

    Tabelle() {
        for (int b = 0; b < 256; ++b) {
            const auto i = static_cast<std::size_t>(b);
            const char byte = static_cast<char>(b);
            const std::string utf8(Utf8DiByte(byte)), grezzo(1, byte);
            Utf8[i] = VoceDi(utf8);
            Grezzo[i] = VoceDi(grezzo);
            TsvUtf8[i] = VoceDi(InTsv(utf8));
            TsvGrezzo[i] = VoceDi(InTsv(grezzo));
            CsvUtf8[i] = VoceDi(b == '"' ? "\"\"" : utf8);
            CsvGrezzo[i] = VoceDi(b == '"' ? "\"\"" : grezzo);
            Json[i] = VoceDi(JsonDiByte(static_cast<unsigned char>(b)));
        }
    }
};

const Tabelle& Tavole() {
    static const Tabelle tabelle;
    return tabelle;
}

// What a text holds that matters to a format, each a bit.
constexpr unsigned Cifre = 1;      // 0-9, for FoglioDiCalcolo
constexpr unsigned Alti = 2;       // bytes beyond ASCII: UTF-8 of more than one byte
constexpr unsigned DiTsv = 4;      // a tab, a line end or a backslash: escaped in tsv
constexpr unsigned DiCsv = 8;      // a comma, a quote or a line end: the text goes in quotes
constexpr unsigned DiJson = 16;    // a control character, a quote or a backslash: escaped in JSON
constexpr unsigned Controlli = 32; // a control character, or a byte the code page leaves undefined

// Ansi lies in a record's field of MaxTesto bytes, all of which may be
// read: sixteen at a time, the last sixteen of the field for the end, the
// bytes past the text's end taken for an "A", which matters to none.
// Only what Cerca asks for is looked at.
template <unsigned Cerca>
unsigned AspettoDi(std::string_view ansi) {
    using Byte16 = unsigned char __attribute__((vector_size(16)));
    static_assert(MaxTesto >= 16 && MaxTesto <= 64);
    const Byte16 posto = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const auto lunghezza = static_cast<unsigned char>(ansi.size());
    Byte16 cifre{}, alti{}, tsv{}, csv{}, json{}, controlli{};
    const auto guarda = [&](std::size_t da) {
        Byte16 v;
        std::memcpy(&v, ansi.data() + da, 16);
        const auto dentro = (Byte16)(posto + static_cast<unsigned char>(da) < lunghezza);
        v = (v & dentro) | (Byte16)('A' & ~dentro);
        if constexpr ((Cerca & Cifre) != 0) cifre |= (Byte16)((Byte16)(v - '0') < 10);
        if constexpr ((Cerca & Alti) != 0) alti |= (Byte16)(v >= 0x80);
        if constexpr ((Cerca & (DiTsv | DiCsv)) != 0) {
            const auto finiRiga = (Byte16)((v == '\n') | (v == '\r'));
            if constexpr ((Cerca & DiTsv) != 0) tsv |= finiRiga | (Byte16)((v == '\t') | (v == '\\'));
            if constexpr ((Cerca & DiCsv) != 0) csv |= finiRiga | (Byte16)((v == ',') | (v == '"'));
        }
        if constexpr ((Cerca & DiJson) != 0) json |= (Byte16)((v < 0x20) | (v == '"') | (v == '\\'));
        if constexpr ((Cerca & Controlli) != 0)
            controlli |= (Byte16)((v < 0x20) | (v == 0x7F) | (v == 0x81) | (v == 0x8D) | (v == 0x8F) | (v == 0x90) |
                                  (v == 0x9D));
    };
    guarda(0);
    if (ansi.size() > 16) guarda(16);
    if (ansi.size() > 32) guarda(32);
    if (ansi.size() > 48) guarda(MaxTesto - 16);
    const auto qualcuno = [](Byte16 v) {
        std::uint64_t due[2];
        std::memcpy(due, &v, sizeof due);
        return (due[0] | due[1]) != 0;
    };
    return (qualcuno(cifre) ? Cifre : 0u) | (qualcuno(alti) ? Alti : 0u) | (qualcuno(tsv) ? DiTsv : 0u) |
           (qualcuno(csv) ? DiCsv : 0u) | (qualcuno(json) ? DiJson : 0u) | (qualcuno(controlli) ? Controlli : 0u);
}

// The text through Voci, or as it is when Come says it may go so.
char* Testo(char* p, std::string_view ansi, const Voci& voci, bool come) {
    if (come) {
        std::memcpy(p, ansi.data(), ansi.size());
        return p + ansi.size();
    }
    for (const char b : ansi) {
        const Voce& voce = voci[static_cast<unsigned char>(b)];
        std::memcpy(p, &voce, sizeof voce);
        p += voce.Lunghezza;
    }
    return p;
}

char* Letterale(char* p, std::string_view testo) {
    std::memcpy(p, testo.data(), testo.size());
    return p + testo.size();
}

// The records' numbers, one after the other, in decimal: the last digit
// moves on, and a carry now and then.
class Contatore {
public:
    explicit Contatore(std::int64_t primo) {
        Inizio = static_cast<std::size_t>(std::to_chars(Cifre, Cifre + sizeof Cifre, primo).ptr - Cifre);
        std::memmove(Cifre + sizeof Cifre - Inizio, Cifre, Inizio);
        Inizio = sizeof Cifre - Inizio;
    }
    char* Scrivi(char* p) const { return Letterale(p, {Cifre + Inizio, sizeof Cifre - Inizio}); }
    void Avanti() {
        for (std::size_t i = sizeof Cifre; i-- > Inizio;) {
            if (Cifre[i] != '9') {
                ++Cifre[i];
                return;
            }
            Cifre[i] = '0';
        }
        Cifre[--Inizio] = '1';
    }

private:
    char Cifre[24];
    std::size_t Inizio;  // the first digit
};

// A text as a tsv or csv field, its apostrophe in front when a
// spreadsheet would read it as a value.
template <Formato F>
char* Campo(char* p, std::string_view ansi, bool grezzo, unsigned aspetto) {
    const Tabelle& t = Tavole();
    const bool apostrofo = ComeValoreAnsi(ansi, (aspetto & Cifre) != 0);
    if constexpr (F == Formato::Tsv) {
        if (apostrofo) *p++ = '\'';
        return Testo(p, ansi, grezzo ? t.TsvGrezzo : t.TsvUtf8, !(aspetto & DiTsv) && (grezzo || !(aspetto & Alti)));
    } else {
        const bool virgolette = aspetto & DiCsv;
        if (virgolette) *p++ = '"';
        if (apostrofo) *p++ = '\'';
        const Voci& voci = virgolette ? (grezzo ? t.CsvGrezzo : t.CsvUtf8) : (grezzo ? t.Grezzo : t.Utf8);
        p = Testo(p, ansi, voci, (grezzo || !(aspetto & Alti)) && (!virgolette || ansi.find('"') == std::string_view::npos));
        if (virgolette) *p++ = '"';
        return p;
    }
}

// A text as JSON writes it inside its quotes.
char* InJson(char* p, std::string_view ansi) {
    return Testo(p, ansi, Tavole().Json, AspettoDi<Alti | DiJson>(ansi) == 0);
}

constexpr unsigned CercaDi(Formato formato) { return formato == Formato::Tsv ? Cifre | Alti | DiTsv : Cifre | Alti | DiCsv; }

// One record's line; for a tsv or csv, Domanda and Risposta say what its
// texts hold (AspettoDi).
template <Formato F>
char* Record(char* p, bool grezzo, const Contatore& numero, const RecordMemoria& record, unsigned domanda,
             unsigned risposta) {
    if constexpr (F == Formato::Tsv || F == Formato::Csv) {
        const char separatore = F == Formato::Tsv ? '\t' : ',';
        p = numero.Scrivi(p);
        *p++ = separatore;
        p = Campo<F>(p, record.TestoDomanda(), grezzo, domanda);
        *p++ = separatore;
        p = Campo<F>(p, record.TestoRisposta(), grezzo, risposta);
        *p++ = '\n';
        return p;
    } else {
        // As Qt's QJsonDocument writes the object: its keys in order.
        p = Letterale(p, "{\"domanda\":\"");
        p = InJson(p, record.TestoDomanda());
        p = Letterale(p, "\",\"numero\":");
        p = numero.Scrivi(p);
        p = Letterale(p, ",\"risposta\":\"");
        p = InJson(p, record.TestoRisposta());
        p = Letterale(p, "\"}");
        if constexpr (F == Formato::Jsonl) *p++ = '\n';
        return p;
    }
}

// The control characters of a text (the memory's bytes ANSI) that a
// spreadsheet may lose, FORMATO's escapes left out (a tab, a line end in
// tsv), shown as \t, \n, \r or \x01; empty when it has none.
std::string ControlliDi(std::string_view ansi, Formato formato) {
    std::string trovati;
    for (const char b : ansi) {
        const QChar c(static_cast<char16_t>(CarattereAnsi(b)));  // every character of the code page is one
        if (c.category() != QChar::Other_Control) continue;
        if (formato == Formato::Tsv && (c == '\t' || c == '\n' || c == '\r')) continue;
        char nome[8];
        std::snprintf(nome, sizeof nome, "\\x%02X", unsigned(c.unicode()));
        const std::string visto = c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : nome;
        if (trovati.find(visto) == std::string::npos) trovati += (trovati.empty() ? "" : " ") + visto;
    }
    return trovati;
}

// The most a record takes: its number, the format's own bytes and two
// texts of 60 bytes, each byte up to six ("\u0001"), the eighth byte of a
// Voce included.
constexpr std::size_t MassimoRecord = 1024;

// The lines of Record, the records of one block, into Dove (room for
// MassimoRecord a record); Primo: the first record's number, from 1. A
// text of a tsv or csv with a control character is told into Avvisi.
template <Formato F, bool Avvisa>
char* Pezzo(char* p, std::span<const RecordMemoria> record, std::int64_t primo, bool grezzo, std::string& avvisi) {
    const auto avvisa = [&](const Contatore& numero, const char* quale, std::string_view ansi) {
        const std::string trovati = ControlliDi(ansi, F);
        if (trovati.empty()) return;
        std::string numeroScritto(24, '\0');
        numeroScritto.resize(static_cast<std::size_t>(numero.Scrivi(numeroScritto.data()) - numeroScritto.data()));
        avvisi += "kvn: record " + numeroScritto + ", " + quale +
                  ": ha caratteri che un foglio di calcolo può perdere e la finestra non scrive: " + trovati + "\n";
    };
    constexpr unsigned cerca = F == Formato::Tsv || F == Formato::Csv ? CercaDi(F) | (Avvisa ? Controlli : 0) : 0;
    Contatore numero(primo);
    for (const RecordMemoria& uno : record) {
        unsigned domanda = 0, risposta = 0;
        if constexpr (cerca != 0) {
            domanda = AspettoDi<cerca>(uno.TestoDomanda());
            risposta = AspettoDi<cerca>(uno.TestoRisposta());
            if (Avvisa && (domanda & Controlli)) avvisa(numero, "domanda", uno.TestoDomanda());
            if (Avvisa && (risposta & Controlli)) avvisa(numero, "risposta", uno.TestoRisposta());
        }
        if constexpr (F == Formato::Json) p = Letterale(p, &uno == record.data() && primo == 1 ? "\n" : ",\n");
        p = Record<F>(p, grezzo, numero, uno, domanda, risposta);
        numero.Avanti();
    }
    return p;
}

// A block of the memory's records and its lines.
struct Blocco {
    std::vector<RecordMemoria> Record;
    std::unique_ptr<char[]> Testo;
    std::size_t Scritti = 0;
    std::string Avvisi;
    std::int64_t Fatti = 0;  // records up to the block's end
    bool Corto = false;      // the file ended sooner than counted: the last block
};

// The memory's blocks made into lines on threads of their own, a few
// blocks ahead, while this one writes them out in order.
template <Formato F, bool Avvisa>
void ScriviBlocchi(const LettoreRecord& memoria, bool grezzo, const std::function<void(std::string_view)>& esci,
                   std::FILE* avvisi, Avanzamento& avanzamento) {
    constexpr auto perBlocco = static_cast<std::int64_t>(LettoreRecord::RecordPerBlocco);
    // The records counted at the start: a file that grows meanwhile gives no more.
    const std::int64_t totale = memoria.NumeroRecord();
    const auto fai = [&](Blocco& blocco, std::int64_t i) {
        const std::int64_t primo = i * perBlocco;
        const auto chiesti = static_cast<std::size_t>(std::min(perBlocco, totale - primo));
        // As large as the block: a small memory takes no room for 4096 records.
        if (blocco.Record.size() < chiesti) {
            blocco.Testo.reset(new char[chiesti * MassimoRecord]);
            blocco.Record.resize(chiesti);
        }
        const std::size_t letti = memoria.Leggi(primo, blocco.Record.data(), chiesti);
        blocco.Corto = letti < chiesti;
        blocco.Avvisi.clear();
        blocco.Scritti = static_cast<std::size_t>(
            Pezzo<F, Avvisa>(blocco.Testo.get(), {blocco.Record.data(), letti}, primo + 1, grezzo, blocco.Avvisi) -
            blocco.Testo.get());
        blocco.Fatti = primo + static_cast<std::int64_t>(letti);
    };
    // The first write comes once the first records are read.
    std::string prima = InizioTabella(F);
    const auto scrivi = [&](std::string_view testo) {
        if (!prima.empty()) esci(std::exchange(prima, {}));
        if (!testo.empty()) esci(testo);
    };
    InOrdine<Blocco> blocchi((totale + perBlocco - 1) / perBlocco, fai);
    blocchi.PerOgni([&](const Blocco& blocco) {
        if (!blocco.Avvisi.empty()) Scrivi(avvisi, blocco.Avvisi);
        scrivi({blocco.Testo.get(), blocco.Scritti});
        avanzamento.Fatti(blocco.Fatti);
        return !blocco.Corto;
    });
    scrivi(FineTabella(F));
}

template <Formato F>
void ScriviIn(const LettoreRecord& memoria, bool grezzo, const std::function<void(std::string_view)>& esci,
              std::FILE* avvisi, Avanzamento& avanzamento) {
    if (avvisi != nullptr && (F == Formato::Tsv || F == Formato::Csv))
        ScriviBlocchi<F, true>(memoria, grezzo, esci, avvisi, avanzamento);
    else
        ScriviBlocchi<F, false>(memoria, grezzo, esci, avvisi, avanzamento);
}

}  // namespace

std::string InizioTabella(Formato formato) {
    if (formato == Formato::Csv) return "numero,domanda,risposta\n";
    if (formato == Formato::Json) return "[";
    return "";
}

std::string FineTabella(Formato formato) { return formato == Formato::Json ? "\n]\n" : ""; }

void AggiungiRecord(std::string& testo, Formato formato, bool grezzo, std::int64_t numero, const RecordMemoria& record) {
    const std::size_t prima = testo.size();
    testo.resize(prima + MassimoRecord);
    char* p = testo.data() + prima;
    const Contatore contatore(numero);
    const auto comeTabella = [&]<Formato F>() {
        constexpr unsigned cerca = F == Formato::Tsv || F == Formato::Csv ? CercaDi(F) : 0;
        unsigned domanda = 0, risposta = 0;
        if constexpr (cerca != 0) {
            domanda = AspettoDi<cerca>(record.TestoDomanda());
            risposta = AspettoDi<cerca>(record.TestoRisposta());
        }
        if constexpr (F == Formato::Json) p = Letterale(p, numero == 1 ? "\n" : ",\n");
        p = Record<F>(p, grezzo, contatore, record, domanda, risposta);
    };
    switch (formato) {
    case Formato::Tsv: comeTabella.operator()<Formato::Tsv>(); break;
    case Formato::Csv: comeTabella.operator()<Formato::Csv>(); break;
    case Formato::Json: comeTabella.operator()<Formato::Json>(); break;
    case Formato::Jsonl: comeTabella.operator()<Formato::Jsonl>(); break;
    }
    testo.resize(static_cast<std::size_t>(p - testo.data()));
}

void ScriviTabella(const LettoreRecord& memoria, Formato formato, bool grezzo,
                   const std::function<void(std::string_view)>& esci, std::FILE* avvisi, Avanzamento& avanzamento) {
    switch (formato) {
    case Formato::Tsv: return ScriviIn<Formato::Tsv>(memoria, grezzo, esci, avvisi, avanzamento);
    case Formato::Csv: return ScriviIn<Formato::Csv>(memoria, grezzo, esci, avvisi, avanzamento);
    case Formato::Json: return ScriviIn<Formato::Json>(memoria, grezzo, esci, avvisi, avanzamento);
    case Formato::Jsonl: return ScriviIn<Formato::Jsonl>(memoria, grezzo, esci, avvisi, avanzamento);
    }
}
