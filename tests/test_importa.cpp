// kvn importa on the tables that come from outside, end to end: rows whose
// question was emptied, JSON that no conforming parser takes, and the
// UTF-16 text a spreadsheet on Windows saves.
#include "ProveKvn.h"

#include <QString>

using prove::Esito;
using prove::Kvn;
using prove::LeggiFile;
using prove::Record;
using prove::ScriviFile;

namespace {

// UTF-8 as UTF-16 with its mark, as a spreadsheet on Windows saves it.
std::string Utf16(const std::string& utf8, bool grande = false) {
    std::string byte = grande ? "\xFE\xFF" : "\xFF\xFE";
    for (const QChar carattere : QString::fromUtf8(utf8)) {
        const char16_t c = carattere.unicode();
        const char alto = static_cast<char>(c >> 8), basso = static_cast<char>(c & 0xFF);
        byte += grande ? std::string{alto, basso} : std::string{basso, alto};
    }
    return byte;
}

}  // namespace

// A row with no question makes no record in any format, whatever emptied
// it (cells cleared, pandas' "NA" written back as nothing, blanks alone):
// with no answer either it is an empty row, else it is skipped and told
// with its line. What importa writes passes controlla; a question with an
// empty answer stays a record, as controlla takes it.
TEST_F(Kvn, ImportaMakesNoRecordWithoutAQuestion) {
    const std::string salta = ", domanda: vuota, e senza domanda non c'è lezione: la riga viene saltata\n";
    const struct {
        const char* File;
        std::string Contenuto;
        std::string Memoria;
        std::string Uscita;
        std::string Errori;
    } casi[] = {
        {"t.csv", "numero,domanda,risposta\n1,CIAO,SALVE\n2,,\n3,\"\",\"\"\n4,,ORFANA\n5,  ,X\n6,CANE,BAU\n",
         Record("CIAO", "SALVE") + Record("CANE", "BAU"),
         "t.csv: 2 righe senza domanda saltate\nt.csv: 2 righe vuote saltate\nm.kvn: 2 record da t.csv\n",
         "kvn: riga 5" + salta + "kvn: riga 6" + salta},
        // pandas' to_csv: its index as a nameless first column, "NA" read back as nothing.
        {"t.csv", ",domanda,risposta\n0,CIAO,SALVE\n1,,ORFANA\n2,,\n3,CANE,BAU\n", Record("CIAO", "SALVE") + Record("CANE", "BAU"),
         "t.csv: 1 riga senza domanda saltata\nt.csv: 1 riga vuota saltata\nm.kvn: 2 record da t.csv\n", "kvn: riga 3" + salta},
        {"t.csv", "1;\"\";\"\"\n2;CIAO;\n", Record("CIAO", ""), "t.csv: 1 riga vuota saltata\nm.kvn: 1 record da t.csv\n", ""},
        {"t.csv", ",SOLA\nCIAO,SALVE\n\t,\t\n", Record("CIAO", "SALVE"),
         "t.csv: 1 riga senza domanda saltata\nt.csv: 1 riga vuota saltata\nm.kvn: 1 record da t.csv\n", "kvn: riga 1" + salta},
        {"t.tsv", "1\t\t\n2\t\tORFANA\n3\tA\tB\n", Record("A", "B"),
         "t.tsv: 1 riga senza domanda saltata\nt.tsv: 1 riga vuota saltata\nm.kvn: 1 record da t.tsv\n", "kvn: riga 2" + salta},
        {"t.jsonl",
         "{\"domanda\":\"\",\"risposta\":\"X\"}\n{\"domanda\":\" \\t\",\"risposta\":\"\"}\n{\"domanda\":\"A\",\"risposta\":\"B\"}\n",
         Record("A", "B"), "t.jsonl: 1 riga senza domanda saltata\nt.jsonl: 1 riga vuota saltata\nm.kvn: 1 record da t.jsonl\n",
         "kvn: riga 1" + salta},
        {"t.json", "[\n{\"domanda\":\"A\",\"risposta\":\"B\"},\n{\"domanda\":\"\",\"risposta\":\"C\"},\n{\"domanda\":\"\",\"risposta\":\"\"}\n]\n",
         Record("A", "B"), "t.json: 1 riga senza domanda saltata\nt.json: 1 riga vuota saltata\nm.kvn: 1 record da t.json\n",
         "kvn: riga 3" + salta},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.Contenuto);
        ScriviFile(Dir / caso.File, caso.Contenuto);
        const Esito esito = Esegui({"importa", "--forza", caso.File, "-o", "m.kvn"});
        ASSERT_EQ(esito.Stato, 0) << esito.Errori;
        EXPECT_EQ(esito.Uscita, caso.Uscita);
        EXPECT_EQ(esito.Errori, caso.Errori);
        EXPECT_EQ(LeggiFile(Dir / "m.kvn"), caso.Memoria);
        const Esito controllata = Esegui({"controlla", "m.kvn"});
        EXPECT_EQ(controllata.Stato, 0) << controllata.Uscita;
    }
    // Nothing but answers: nothing to import, and why.
    ScriviFile(Dir / "t.csv", ",X\n,Y\n");
    const Esito vuota = Esegui({"importa", "t.csv", "-o", "altra.kvn"});
    EXPECT_EQ(vuota.Stato, 1);
    EXPECT_EQ(vuota.Errori, "kvn: riga 1" + salta + "kvn: riga 2" + salta +
                                "kvn: t.csv non ha nessuna riga da importare: 2 righe hanno una risposta ma non la domanda.\n");
    EXPECT_FALSE(std::filesystem::exists(Dir / "altra.kvn"));
}

// A row that ends with its separator, as a spreadsheet's empty column left
// at the end makes it, is named for what it is.
TEST_F(Kvn, ImportaNamesAnEmptyColumnAtTheEnd) {
    const struct {
        const char* File;
        std::string Contenuto;
        std::string Errore;
    } casi[] = {
        {"t.csv", "CIAO,SALVE,\nCANE,BAU,\n",
         "kvn: t.csv, riga 1: il primo di tre campi non è un numero e il terzo è vuoto: la riga finisce con il "
         "separatore, come con una colonna vuota in fondo; servono numero, domanda e risposta, o domanda e risposta\n"},
        {"t.tsv", "1\tCIAO\tSALVE\t\n",
         "kvn: t.tsv, riga 1: ci sono 4 campi e l'ultimo è vuoto: la riga finisce con il separatore, come con una "
         "colonna vuota in fondo; servono domanda e risposta, con o senza il numero davanti\n"},
    };
    for (const auto& caso : casi) {
        ScriviFile(Dir / caso.File, caso.Contenuto);
        const Esito esito = Esegui({"importa", caso.File, "-o", "m.kvn"});
        EXPECT_EQ(esito.Stato, 1);
        EXPECT_EQ(esito.Errori, caso.Errore);
    }
    // A numbered row with an empty answer is still one.
    ScriviFile(Dir / "t.csv", "1,CIAO,\n");
    ASSERT_EQ(Esegui({"importa", "t.csv", "-o", "m.kvn"}).Stato, 0);
    EXPECT_EQ(LeggiFile(Dir / "m.kvn"), Record("CIAO", ""));
}

// What every conforming JSON parser must refuse, though Qt's reader takes
// it, is refused with its line and byte, in JSON Lines and in a list: each
// fault alone in an object that would be a record without it.
TEST_F(Kvn, ImportaRefusesWhatIsNoJson) {
    const auto domanda = [](const std::string& dentro) { return "{\"domanda\":\"" + dentro + "\",\"risposta\":\"B\"}"; };
    const auto valore = [](const std::string& x) { return "{\"domanda\":\"A\",\"risposta\":\"B\",\"x\":" + x + "}"; };
    using namespace std::string_literals;
    const struct {
        const char* Nome;
        std::string Oggetto;
        int Byte;  // of the fault in the object, from 1
        const char* Motivo;
    } casi[] = {
        {"a point with no digits after it", valore("1."), 35, "«1.» non è un numero di JSON"},
        {"a point with no digits before it", valore(".5"), 35, "«.5» non è un numero di JSON"},
        {"an exponent after a bare point", valore("2.e3"), 35, "«2.e3» non è un numero di JSON"},
        {"a minus alone", valore("-"), 35, "«-» non è un numero di JSON"},
        {"a zero in front", valore("01"), 35, "«01» non è un numero di JSON"},
        {"an exponent with no digits", valore("1e"), 35, "«1e» non è un numero di JSON"},
        {"a plus in front", valore("+1"), 35, "«+1» non è un valore di JSON"},
        {"a word that is none of JSON's", valore("tru"), 35, "«tru» non è un valore di JSON"},
        {"single quotes", valore("'A'"), 35, "«'A'» non è un valore di JSON"},
        {"the escape \\a", domanda("\\a"), 13, "«\\a» non è un escape di JSON"},
        {"the escape \\x41", domanda("\\x41"), 13, "«\\x» non è un escape di JSON"},
        {"the escape \\U0041", domanda("\\U0041"), 13, "«\\U» non è un escape di JSON"},
        {"the escape \\'", domanda("\\'"), 13, "«\\'» non è un escape di JSON"},
        {"a raw tab", domanda("A\tB"), 14, "un carattere di controllo in un testo: va scritto \\u0009"},
        {"a raw carriage return", domanda("A\rB"), 14, "un carattere di controllo in un testo: va scritto \\u000D"},
        {"a raw NUL", domanda("A\0B"s), 14, "un carattere di controllo in un testo: va scritto \\u0000"},
        {"a lone first half", domanda("\\ud800"), 13, "«\\ud800» è la prima metà di una coppia di surrogati, senza la seconda"},
        {"a first half before no second", domanda("\\ud800\\u0041"), 13, "«\\ud800» è la prima metà"},
        {"a lone second half", domanda("\\udc00"), 13, "«\\udc00» è la seconda metà di una coppia di surrogati, senza la prima"},
        {"a name twice", "{\"domanda\":\"A\",\"domanda\":\"C\",\"risposta\":\"B\"}", 16,
         "il nome «domanda» c'è due volte nello stesso oggetto"},
        {"a name twice, once escaped", "{\"domanda\":\"A\",\"dom\\u0061nda\":\"C\",\"risposta\":\"B\"}", 16,
         "il nome «domanda» c'è due volte nello stesso oggetto"},
        {"a name twice within", valore("{\"a\":1,\"a\":2}"), 42, "il nome «a» c'è due volte nello stesso oggetto"},
        {"a comma before the end", "{\"domanda\":\"A\",\"risposta\":\"B\",}", 31, "serve un nome tra virgolette"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        const std::string byte = ", byte " + std::to_string(caso.Byte) + ": ";
        ScriviFile(Dir / "t.jsonl", "{\"domanda\":\"Q\",\"risposta\":\"R\"}\n" + caso.Oggetto + "\n");
        const Esito jsonl = Esegui({"importa", "--forza", "t.jsonl", "-o", "m.kvn"});
        EXPECT_EQ(jsonl.Stato, 1);
        EXPECT_TRUE(jsonl.Errori.starts_with("kvn: t.jsonl, riga 2" + byte + "JSON illeggibile: " + caso.Motivo)) << jsonl.Errori;
        ScriviFile(Dir / "t.json", "[\n{\"domanda\":\"Q\",\"risposta\":\"R\"},\n" + caso.Oggetto + "\n]\n");
        const Esito json = Esegui({"importa", "--forza", "t.json", "-o", "m.kvn"});
        EXPECT_EQ(json.Stato, 1);
        EXPECT_TRUE(json.Errori.starts_with("kvn: t.json, riga 3" + byte + "serve un elenco JSON di oggetti (" + caso.Motivo))
            << json.Errori;
        EXPECT_FALSE(std::filesystem::exists(Dir / "m.kvn"));
    }
    // A line end in a text: in JSON Lines the line ends in the text.
    ScriviFile(Dir / "t.jsonl", domanda("A\nB") + "\n");
    EXPECT_EQ(Esegui({"importa", "t.jsonl", "-o", "m.kvn"}).Errori,
              "kvn: t.jsonl, riga 1, byte 12: JSON illeggibile: un testo aperto e mai chiuso\n");
    ScriviFile(Dir / "t.json", "[" + domanda("A\nB") + "]");
    EXPECT_EQ(Esegui({"importa", "t.json", "-o", "m.kvn"}).Errori,
              "kvn: t.json, riga 1, byte 15: serve un elenco JSON di oggetti (un carattere di controllo in un testo: va "
              "scritto \\u000A)\n");
    // A list's own faults have their place too.
    ScriviFile(Dir / "t.json", "[\n" + domanda("A") + ",\n" + domanda("C") + "\n");
    EXPECT_EQ(Esegui({"importa", "t.json", "-o", "m.kvn"}).Errori.substr(0, 29), "kvn: t.json, riga 4, byte 1: ");
    ScriviFile(Dir / "t.json", "[\n" + domanda("A") + "\n" + domanda("C") + "]");
    EXPECT_EQ(Esegui({"importa", "t.json", "-o", "m.kvn"}).Errori.substr(0, 29), "kvn: t.json, riga 3, byte 1: ");

    // What is JSON is read as before: a surrogate pair, escapes, numbers of every form.
    const std::string buoni = "{\"domanda\":\"\\ud83d\\ude00\",\"risposta\":\"\\u00e8\\/\\\"\",\"x\":-0}\n"
                              "{\"domanda\":\"A\\tB\",\"risposta\":\"\\b\",\"x\":1E+2,\"y\":0.5e-3,\"z\":[{},[]],\"w\":{\"a\":{\"a\":1}}}\n";
    for (const std::string& file : {std::string("t.jsonl"), std::string("t.json")}) {
        SCOPED_TRACE(file);
        std::string contenuto = "\xEF\xBB\xBF" + buoni;
        if (file == "t.json") contenuto = "\xEF\xBB\xBF[" + buoni.substr(0, buoni.find('\n')) + ",\n" + buoni.substr(buoni.find('\n') + 1) + "]";
        ScriviFile(Dir / file, contenuto);
        const Esito esito = Esegui({"importa", "--forza", file, "-o", "m.kvn"});
        ASSERT_EQ(esito.Stato, 0) << esito.Errori;
        EXPECT_EQ(LeggiFile(Dir / "m.kvn"), Record("?", "\xC8/\"") + Record("A\tB", "\b"));
    }
}

// "Unicode text" of a spreadsheet on Windows: UTF-16 with its mark, tabs
// between the fields and CR LF after the rows, little- or big-endian, from
// a file or a pipe, large too (pairs of surrogates across the pieces it is
// read in), is read as the text it is; one that stops being UTF-16 is
// refused with its byte and line.
TEST_F(Kvn, ImportaReadsUtf16) {
    const std::string tabella = "numero\tdomanda\trisposta\r\n1\tciao\tsalve ☃\r\n2\tperché\tsì 😀\r\n";
    const std::string memoria = Record("CIAO", "SALVE ?") + Record("PERCH\xC9", "S\xCC ?");
    const std::string avvisi = "kvn: riga 2, risposta: non c'è in code page 1252, diventa «?»: «☃»\n"
                               "kvn: riga 3, risposta: non c'è in code page 1252, diventa «?»: «😀»\n";
    for (const bool grande : {false, true}) {
        SCOPED_TRACE(grande ? "big-endian" : "little-endian");
        const std::string quale = grande ? "UTF-16 big-endian" : "UTF-16 little-endian";
        ScriviFile(Dir / "t.txt", Utf16(tabella, grande));
        const Esito esito = Esegui({"importa", "--forza", "--formato", "tsv", "t.txt", "-o", "m.kvn"});
        ASSERT_EQ(esito.Stato, 0) << esito.Errori;
        EXPECT_EQ(esito.Errori, avvisi);
        EXPECT_EQ(esito.Uscita, "t.txt: " + quale + ", letto come tale\nt.txt: 4 testi portati in maiuscolo, come li "
                                "scrive la finestra\nm.kvn: 2 record da t.txt\n");
        EXPECT_EQ(LeggiFile(Dir / "m.kvn"), memoria);
        // A csv's separator is found in it as in UTF-8.
        ASSERT_EQ(Esegui({"importa", "--forza", "--formato", "csv", "t.txt", "-o", "m.kvn"}).Stato, 0);
        EXPECT_EQ(LeggiFile(Dir / "m.kvn"), memoria);
    }
    int tubo = -1;
    const std::string grande = [] {
        std::string righe;
        for (int i = 1; i <= 40'000; ++i) righe += std::to_string(i) + "\t😀" + std::string(i % 3, 'A') + "\t€\r\n";
        return Utf16(righe);
    }();
    const pid_t kvn = Avvia({"importa", "--forza", "--formato", "tsv", "-", "-o", "m.kvn"}, "", &tubo);
    ASSERT_EQ(write(tubo, grande.data(), grande.size()), static_cast<ssize_t>(grande.size()));
    close(tubo);
    const Esito pipa = Attendi(kvn);
    ASSERT_EQ(pipa.Stato, 0) << pipa.Errori.substr(0, 500);
    const std::string letta = LeggiFile(Dir / "m.kvn");
    ASSERT_EQ(letta.size(), 40'000u * 122);
    EXPECT_EQ(letta.substr(122 * 39'999, 122), Record("?A", "\x80"));
    EXPECT_EQ(FileNellaCartella(), (std::vector<std::string>{"m.kvn", "t.txt"})) << "no copy left behind";

    const struct {
        std::string Contenuto;
        std::vector<std::string> Opzioni;
        std::string Errore;
    } rifiuti[] = {
        {Utf16("1\tA\tB\r\n2\tC") + std::string("\x00\xD8", 2) + Utf16("D\r\n").substr(2), {},
         "kvn: t.txt comincia come UTF-16 little-endian, ma al byte 23 (riga 2) non lo è più: non viene importato. Un "
         "file UTF-16 va salvato intero, in UTF-16 o in UTF-8.\n"},
        {Utf16("1\tA\tB\r\n") + "x", {},
         "kvn: t.txt comincia come UTF-16 little-endian, ma al byte 17 (riga 2) non lo è più: non viene importato. Un "
         "file UTF-16 va salvato intero, in UTF-16 o in UTF-8.\n"},
        {Utf16("1\tA\tB\r\n"), {"--grezzo"},
         "kvn: t.txt è UTF-16 little-endian: --grezzo ne prenderebbe i byte così come sono; senza --grezzo viene "
         "letto come UTF-16.\n"},
        {Utf16("1\tA\tB\r\n"), {"--codifica", "cp1252"},
         "kvn: t.txt è UTF-16 little-endian, non code page 1252: senza --codifica viene letto come UTF-16.\n"},
    };
    for (const auto& rifiuto : rifiuti) {
        SCOPED_TRACE(rifiuto.Errore);
        ScriviFile(Dir / "t.txt", rifiuto.Contenuto);
        std::vector<std::string> argomenti{"importa", "--formato", "tsv", "t.txt", "-o", "altra.kvn"};
        argomenti.insert(argomenti.end(), rifiuto.Opzioni.begin(), rifiuto.Opzioni.end());
        const Esito esito = Esegui(argomenti);
        EXPECT_EQ(esito.Stato, 1);
        EXPECT_EQ(esito.Errori, rifiuto.Errore);
        EXPECT_FALSE(std::filesystem::exists(Dir / "altra.kvn"));
    }
}
