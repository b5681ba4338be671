// kvn importa on the tables that come from outside, end to end: rows whose
// question was emptied, JSON that no conforming parser takes, and the
// UTF-16 text a spreadsheet on Windows saves.
#include "ProveKvn.h"

using prove::Esito;
using prove::Kvn;
using prove::LeggiFile;
using prove::Record;
using prove::ScriviFile;

namespace {

bool Contiene(const std::string& testo, const std::string& parte) { return testo.find(parte) != std::string::npos; }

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
         "kvn: riga 2" + salta},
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
