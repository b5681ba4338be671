// kvn's tables in-process: the tables that stand in for Qt's conversions
// give Qt's own answers, record for record and character for character,
// and the readers of a table file read what Qt read of the whole file.
#include "Prove.h"
#include "TestoQt.h"

#include "core/TestoMemoria.h"
#include "tools/FoglioDiCalcolo.h"
#include "tools/LettoreRighe.h"
#include "tools/RigaComando.h"
#include "tools/Riserva.h"
#include "tools/ScritturaTabella.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <random>

using prove::Cartella;
using prove::ScriviFile;

namespace {

// Texts a spreadsheet likes to read as something else, in pieces, and
// bytes of every kind: made up at random from them, and cut to 60 bytes.
class Testi {
public:
    explicit Testi(unsigned seme) : Caso(seme) {}

    std::string Uno() {
        static const std::vector<std::string> pezzi = [] {
            std::vector<std::string> tutti;
            for (const char* pezzo :
                 {"0", "1", "12", "007", "2024", "1.5", "3,25", " ", ".", ",", "/", "-", ":", "'", "(", ")", "+", "%",
                  "$", "E", "AM", "PM", "A", "P", "T", "H", "MAR", "MARZO", "FEB", "SETT", "DEC", "MAI", "JUNI", "OTT",
                  "LUN", "MON", "SAB", "VERO", "TRUE", "vero", "true", "mar", "GATTO", "CIAO", "X", "#", "=", "@", "\"",
                  "\\", "\t", "\n", "\r", ";"})
                tutti.emplace_back(pezzo);
            for (const char* utf8 : {"\u00A0", "\u2019", "‰", "€", "£", "¥", "¢", "¤", "°", "FÉVRIER", "MÄRZ", "LUNEDÌ",
                                     "AOÛT", "SÁBADO", "JÄNNER", "ß", "ÿ", "µ", "ƒ", "½", "²", "Š"})
                tutti.push_back(qt1252::InAnsi(QString::fromUtf8(utf8)));
            return tutti;
        }();
        std::string testo;
        const int quanti = std::uniform_int_distribution<int>(0, 7)(Caso);
        for (int i = 0; i < quanti; ++i) {
            if (Tira(5) == 0)
                testo += static_cast<char>(Tira(256));
            else
                testo += pezzi[Tira(pezzi.size())];
        }
        if (Tira(6) == 0) testo.insert(0, Tira(3) + 1, '\'');
        return testo.substr(0, MaxTesto);
    }

    std::size_t Tira(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(Caso); }

private:
    std::mt19937 Caso;
};

// A record of the memory as elenca wrote it when every text went through
// a QString, for comparison.
std::string ComeConQt(Formato formato, bool grezzo, std::int64_t numero, const RecordMemoria& record) {
    const auto protetto = [&](std::string_view ansi) {
        const QString testo = qt1252::DaAnsi(ansi);
        const std::string scritto = grezzo ? std::string(ansi) : testo.toStdString();
        return ComeValore(testo) ? "'" + scritto : scritto;
    };
    const auto csv = [](const std::string& testo) {
        if (testo.find_first_of(",\"\r\n") == std::string::npos) return testo;
        std::string campo = "\"";
        for (const char c : testo) campo += c == '"' ? std::string("\"\"") : std::string(1, c);
        return campo + "\"";
    };
    const std::string n = std::to_string(numero);
    const std::string domanda = protetto(record.TestoDomanda()), risposta = protetto(record.TestoRisposta());
    switch (formato) {
    case Formato::Tsv: return n + "\t" + CampoTsv(domanda) + "\t" + CampoTsv(risposta) + "\n";
    case Formato::Csv: return n + "," + csv(domanda) + "," + csv(risposta) + "\n";
    case Formato::Json:
    case Formato::Jsonl: break;
    }
    const std::string oggetto = Json({{"numero", qint64(numero)},
                                      {"domanda", qt1252::DaAnsi(record.TestoDomanda())},
                                      {"risposta", qt1252::DaAnsi(record.TestoRisposta())}});
    return formato == Formato::Jsonl ? oggetto + "\n" : (numero == 1 ? "\n" : ",\n") + oggetto;
}

// A text Qt read, in UTF-8 as kvn takes it: a lone half of a surrogate
// pair as U+FFFD, as QString::toUcs4 gives it.
std::string InUtf8(const QString& testo) {
    std::string byte;
    for (const char32_t c : testo.toUcs4()) AggiungiUtf8(byte, c);
    return byte;
}

// The rows of a table file, or the message that refused it.
std::vector<std::vector<std::string>> Righe(const std::string& file, Formato formato, std::string& errore,
                                            EsameUtf8* esame = nullptr) {
    std::vector<std::vector<std::string>> righe;
    try {
        const FileTabella tabella(file, true);
        Passata passata(tabella, esame ? Utf8::Esamina : Utf8::Ignora, esame);
        const auto lettore = LettoreDi(formato, passata, ',', LimiteRiga, "t");
        RigaLetta riga;
        while (lettore->Prossima(riga)) righe.emplace_back(riga.Campi.begin(), riga.Campi.begin() + riga.Tenuti());
    } catch (const Exception& rifiuto) {
        errore = rifiuto.what();
    }
    return righe;
}

}  // namespace

// Every text, every byte, and value-like texts made up from their pieces:
// the code page's tables answer as ComeValore does on the text's Unicode.
TEST(Tabelle, TheApostropheRuleOnBytesIsTheRuleOnText) {
    std::vector<std::string> testi;
    for (int a = 0; a < 256; ++a) {
        const char b = static_cast<char>(a);
        for (const std::string intorno : {"", "1", "1 ", "12.", "'", "1 MAR", "MAR 1"})
            testi.insert(testi.end(), {std::string(1, b), intorno + b, std::string(1, b) + intorno, "1" + std::string(1, b) + "1",
                                       std::string(1, b) + "VERO" + b, "1 " + std::string(1, b) + "AR"});
    }
    Testi caso(1252);
    for (int i = 0; i < 50'000; ++i) testi.push_back(caso.Uno());
    for (const std::string& testo : testi)
        ASSERT_EQ(ComeValoreAnsi(testo), ComeValore(qt1252::DaAnsi(testo))) << "«" << qt1252::DaAnsi(testo).toStdString() << "»";
}

// Every character of the Basic Multilingual Plane, and some beyond it,
// goes into the memory as Qt's capitals and code page put it there.
TEST(Tabelle, EachCharacterGoesInAsTheWindowTakesIt) {
    std::vector<char32_t> caratteri;
    for (char32_t c = 0; c < 0x10000; ++c)
        if (c < 0xD800 || c > 0xDFFF) caratteri.push_back(c);
    caratteri.insert(caratteri.end(), {0x10000, 0x10428, 0x1F600, 0x10FFFF});
    for (const char32_t c : caratteri) {
        // QString::fromUcs4 would drop a byte order mark.
        const QString testo = c < 0x10000 ? QString(QChar(static_cast<char16_t>(c))) : QString::fromUcs4(&c, 1);
        const QString grande = qt1252::Maiuscole(testo);
        const std::string ansi = qt1252::InAnsi(grande);
        const ByteInMemoria inMemoria = PerMemoria(c);
        ASSERT_EQ(inMemoria.Byte, ansi.front()) << std::hex << unsigned(c);
        ASSERT_EQ(inMemoria.InMaiuscolo, grande != testo) << std::hex << unsigned(c);
        ASSERT_EQ(inMemoria.Sostituito, ansi == "?" && c != U'?') << std::hex << unsigned(c);
    }
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        EXPECT_EQ(Utf8DiByte(byte), qt1252::DaAnsi({&byte, 1}).toUtf8().toStdString());
    }
}

// Every format, with and without --grezzo, writes each record as it was
// written through QString and QJsonDocument: random texts of every byte,
// the bytes after each text (which mean nothing) random too, numbers that
// carry into a new digit.
TEST(Tabelle, RecordsAreWrittenAsTheyWereThroughQt) {
    Testi caso(7);
    for (int i = 0; i < 20'000; ++i) {
        const std::string domanda = caso.Uno(), risposta = caso.Uno();
        RecordMemoria record = FaiRecord(domanda, risposta);
        for (std::size_t k = domanda.size(); k < MaxTesto; ++k) record.Domanda[k] = static_cast<char>(caso.Tira(256));
        for (std::size_t k = risposta.size(); k < MaxTesto; ++k) record.Risposta[k] = static_cast<char>(caso.Tira(256));
        if (i % 100 == 0) record.LunRisposta = static_cast<std::uint8_t>(61 + caso.Tira(195));  // damaged: read as 60
        const std::int64_t numeri[] = {i + 1, 9, 10, 99, 100, 999'999, 1'000'000, 9'999'999'999};
        const std::int64_t numero = numeri[caso.Tira(std::size(numeri))];
        for (const Formato formato : {Formato::Tsv, Formato::Csv, Formato::Json, Formato::Jsonl}) {
            for (const bool grezzo : {false, true}) {
                if (grezzo && (formato == Formato::Json || formato == Formato::Jsonl)) continue;
                std::string scritto;
                AggiungiRecord(scritto, formato, grezzo, numero, record);
                ASSERT_EQ(scritto, ComeConQt(formato, grezzo, numero, record))
                    << "format " << int(formato) << (grezzo ? " --grezzo" : "");
            }
        }
    }
    EXPECT_EQ(InizioTabella(Formato::Csv) + FineTabella(Formato::Csv), "numero,domanda,risposta\n");
    EXPECT_EQ(InizioTabella(Formato::Json) + FineTabella(Formato::Json), "[\n]\n");
}

// JSON Lines as Qt read them line by line, and JSON lists as Qt read the
// whole list: the same texts, whether simdjson reads the object or leaves
// it to Qt, or a refusal with its place. (What Qt takes and JSON does not
// is refused: test_importa.cpp.)
TEST(Tabelle, JsonIsReadAsQtReadIt) {
    const std::vector<std::string> oggetti = {
        R"({"domanda":"A","risposta":"B"})", R"({"risposta":"B","numero":7,"domanda":"A"})",
        R"({"domanda":"A","risposta":"B","numero":1.5})", R"({"domanda":"A","risposta":"B","numero":1e-400})",
        R"({"domanda":"A","risposta":"B","numero":123456789012345678901234567890})",
        R"({"domanda":"A","risposta":"B","x":[1,{"a":2,"b":3}]})", R"({"domanda":"è\u00e8\/","risposta":"\"x\\"})",
        "{\"domanda\":\"A\",\"risposta\":\"B\x7f\"}", "  {\"domanda\":\"a\",\"risposta\":\"b\"}  \r",
        "{\"domanda\":\"\xEF\xBB\xBF" "A\",\"risposta\":\"\xEF\xBB\xBF\xEF\xBB\xBF\"}", "\xEF\xBB\xBF{\"domanda\":\"A\",\"risposta\":\"B\"}",
        R"({"domanda":"😀","risposta":"\ud83d\ude00ß"})",
        R"({"dom\u0061nda":"A","risposta":"B"})", R"({"domanda":"A","risposta":"B","ok":true,"no":null})",
        R"({"domanda":"A","risposta":})", R"({"domanda":"A"})", "[1]", "\"x\"", R"({"domanda":1,"risposta":"B"})",
        R"({"domanda":"A","risposta":"B"} x)", "{", R"({"domanda":"A","risposta":"B")", "null", "{}",
        R"({"domanda":"A","risposta":"B",})", R"({"domanda":"A" "risposta":"B"})", R"({"domanda":"A","risposta":"B","x":01})",
        R"({"domanda":"A","risposta":"B","x":-})", R"({"domanda":"A","risposta":"\u12"})"};
    const Cartella dir;
    const std::string file = dir / "t.jsonl";
    for (const std::string& oggetto : oggetti) {
        SCOPED_TRACE(oggetto);
        ScriviFile(file, oggetto + "\n");
        std::string errore;
        const auto righe = Righe(file, Formato::Jsonl, errore);
        QJsonParseError qt{};
        const QJsonDocument documento = QJsonDocument::fromJson(QByteArray::fromStdString(oggetto), &qt);
        const QJsonObject o = documento.object();
        if (qt.error != QJsonParseError::NoError) {
            EXPECT_TRUE(errore.starts_with("t, riga 1, byte ") && errore.find(": JSON illeggibile: ") != std::string::npos)
                << errore;
        } else if (!documento.isObject() || !o.value("domanda").isString() || !o.value("risposta").isString()) {
            EXPECT_EQ(errore, "t, riga 1: serve un oggetto con i testi «domanda» e «risposta»");
        } else {
            EXPECT_EQ(errore, "");
            EXPECT_EQ(righe, (std::vector<std::vector<std::string>>{
                                 {InUtf8(o.value("domanda").toString()), InUtf8(o.value("risposta").toString())}}));
        }
    }

    // Lists: each object above among good ones, one a line, and lists broken
    // around them, on one line.
    std::vector<std::string> elenchi;
    const std::string buono = R"({"domanda":"Q","risposta":"R"})";
    for (const std::string& oggetto : oggetti) {
        elenchi.push_back("[\n" + buono + ",\n" + oggetto + ",\n" + buono + "\n]\n");
        elenchi.push_back("[" + oggetto + "]");
    }
    const auto lineaDi = [](const std::string& elenco, int posto) { return elenco.starts_with("[\n") ? posto + 1 : 1; };
    for (const char* rotto :
         {"", " ", "[", "[ ", "[]", "[ ]\n", "{}", "{} x", "]", "[,]", "[1,]", "[1 ,]", "[{}", "[{},", "[{} {}]", "[{}]x",
          "[{}] [", "[[1]]", "[tru]", "[nul", "[1", "[\"abc", "[[[", "[01]", "[-]", "[\"x\" 1]", "[1}", "[{]", "[{}}",
          "[1, {\"domanda\":\"A\",\"risposta\":\"B\"}, x]", "[1, {\"domanda\":\"A\",\"risposta\":\"B\"}]",
          "\xEF\xBB\xBF[{\"domanda\":\"A\",\"risposta\":\"B\"}]", "[{\"domanda\":\"A\",\"risposta\":\"B\"}\n,\n{\"domanda\":\n\"C\",\"risposta\":\"D\"}\n]"})
        elenchi.emplace_back(rotto);
    const std::string lista = dir / "t.json";
    for (const std::string& elenco : elenchi) {
        SCOPED_TRACE(elenco);
        ScriviFile(lista, elenco);
        std::string errore;
        const auto righe = Righe(lista, Formato::Json, errore);
        QJsonParseError qt{};
        const QJsonDocument documento = QJsonDocument::fromJson(QByteArray::fromStdString(elenco), &qt);
        if (qt.error != QJsonParseError::NoError || (!documento.isArray() && !elenco.starts_with("{"))) {
            EXPECT_TRUE(errore.starts_with("t, riga ") && errore.find(", byte ") != std::string::npos &&
                        errore.find(": serve un elenco JSON di oggetti (") != std::string::npos)
                << errore;
            continue;
        }
        if (!documento.isArray()) {
            EXPECT_EQ(errore, "t: serve un elenco JSON di oggetti");
            continue;
        }
        std::vector<std::vector<std::string>> attese;
        std::string sbagliato;
        int posto = 0;
        for (const QJsonValue valore : documento.array()) {
            ++posto;
            const QJsonObject o = valore.toObject();
            if (valore.isObject() && o.value("domanda").isString() && o.value("risposta").isString())
                attese.push_back({InUtf8(o.value("domanda").toString()), InUtf8(o.value("risposta").toString())});
            else if (sbagliato.empty())
                sbagliato = "t, riga " + std::to_string(lineaDi(elenco, posto)) +
                            ": serve un oggetto con i testi «domanda» e «risposta»";
        }
        EXPECT_EQ(errore, sbagliato);
        if (sbagliato.empty()) {
            EXPECT_EQ(righe, attese);
        }
    }
}

// A row, a quoted text, a carriage return or a character cut across the
// end of a block of the reading is read whole.
TEST(Tabelle, RowsAcrossBlocksAreReadWhole) {
    const Cartella dir;
    constexpr std::size_t blocco = 1 << 20;
    const struct {
        Formato Tipo;
        const char* Nome;
        std::string Prima, Dopo;  // around the long text of a row
        std::string Speciale;     // what lies across the spot
        std::vector<std::string> Campi;
    } casi[] = {
        {Formato::Tsv, "t.tsv", "A\t", "\n", "ÈÈÈ€\tX\\\\Y\\tZ\r\n", {"ÈÈÈ€", "X\\Y\tZ"}},
        {Formato::Csv, "t.csv", "A,", "\n", "\"Q\nÈ\r\n\"\"S\",€\r\n", {"Q\nÈ\r\n\"S", "€"}},
        {Formato::Jsonl, "t.jsonl", "{\"domanda\":\"A\",\"risposta\":\"", "\"}\n",
         "{\"domanda\":\"ÈÈ\\\"\",\"risposta\":\"€\"}\n", {"ÈÈ\"", "€"}},
    };
    for (std::size_t spostamento = 0; spostamento < 8; ++spostamento) {
        SCOPED_TRACE(spostamento);
        for (const auto& caso : casi) {
            // Two long rows up to the spot, each within a row's limit.
            const std::size_t intorno = caso.Prima.size() + caso.Dopo.size(), posto = blocco - 4 + spostamento;
            const std::size_t primo = posto / 2 - intorno, secondo = posto - posto / 2 - intorno;
            ScriviFile(dir / caso.Nome, caso.Prima + std::string(primo, 'B') + caso.Dopo + caso.Prima +
                                            std::string(secondo, 'C') + caso.Dopo + caso.Speciale + caso.Prima + "B" + caso.Dopo);
            std::string errore;
            EsameUtf8 esame;
            const auto lette = Righe(dir / caso.Nome, caso.Tipo, errore, &esame);
            ASSERT_EQ(errore, "");
            EXPECT_EQ(esame.Sbagliati, 0) << "a character cut by the block's end";
            EXPECT_EQ(esame.Oltre, caso.Tipo == Formato::Tsv ? 4 : caso.Tipo == Formato::Csv ? 2 : 3);
            ASSERT_EQ(lette.size(), 4u);
            EXPECT_EQ(lette[1], (std::vector<std::string>{"A", std::string(secondo, 'C')}));
            EXPECT_EQ(lette[2], caso.Campi);
            EXPECT_EQ(lette[3], (std::vector<std::string>{"A", "B"}));
        }
    }
}

// A table that changes between its two readings is noticed.
TEST(Tabelle, ATableThatChangesIsNoticed) {
    const Cartella dir;
    ScriviFile(dir / "t.tsv", "A\tB\n");
    const FileTabella tabella(dir / "t.tsv", true);
    EXPECT_FALSE(tabella.Cambiato());
    std::ofstream(dir / "t.tsv", std::ios::app) << "C\tD\n";
    EXPECT_TRUE(tabella.Cambiato());
}

// What waits to be told comes back whole and in order, past the megabyte
// kept in memory too: pieces small and large, one larger than a megabyte.
TEST(Tabelle, WhatWaitsComesBackInOrder) {
    Riserva riserva;
    EXPECT_TRUE(riserva.Vuota());
    std::string atteso;
    Testi caso(11);
    for (int i = 0; i < 60'000; ++i) {
        const std::string pezzo = i == 30'000 ? std::string(3 << 20, 'L') : "kvn: riga " + std::to_string(i) + ": " + caso.Uno() + "\n";
        riserva.Aggiungi(pezzo);
        atteso += pezzo;
    }
    std::string letto;
    riserva.PerOgni([&](std::string_view pezzo) { letto += pezzo; });
    EXPECT_FALSE(riserva.Vuota());
    EXPECT_EQ(letto.size(), atteso.size());
    EXPECT_TRUE(letto == atteso);
}
