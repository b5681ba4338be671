// kvn where it is started: without its standard descriptors, and with file
// names that are not UTF-8.
#include "ProveKvn.h"
#include "tools/RigaComando.h"

#include <cstdlib>

using prove::Esito;
using prove::Kvn;
using prove::LeggiFile;
using prove::MemoriaIniziale;
using prove::Record;
using prove::ScriviFile;

namespace {

class KvnNomi : public Kvn {
protected:
    // Runs "kvn COMANDO" through sh in the scratch directory, with the
    // shell's redirections as written; its standard error, when left open,
    // goes to .errori.
    int Shell(const std::string& comando) {
        const std::string riga = "cd '" + Dir.Percorso.string() + "' && sh -c '\"" KVN "\" " + comando + "' >.uscita 2>.errori";
        const int stato = std::system(riga.c_str());
        return WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
    }
};

}  // namespace

// Started with 0, 1 or 2 closed, kvn must not give them to the memory:
// its listing and its numbers would land in the file, and a memory left as
// it was would be called a cancelled change.
TEST_F(KvnNomi, AClosedStandardDescriptorNeverBecomesTheMemory) {
    const std::string due = MemoriaIniziale() + Record("SAI CANTARE", "NO");
    const struct {
        const char* Comando;
        std::string Dopo;  // the memory afterwards
        int Stato;
    } casi[] = {
        {"dimentica 2 <&- >&-", due, EsitoErrore},  // no one to say yes: nothing changes
        {"dimentica 2 <&-", due, EsitoErrore},
        {"insegna X Y <&- >&-", due + Record("X", "Y"), 0},
        {"cancella --si >&-", MemoriaIniziale(), 0},
        {"chiedi CIAO <&- >&-", due, 0},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.Comando);
        ScriviFile(Memoria, due);
        EXPECT_EQ(Shell(caso.Comando), caso.Stato) << LeggiFile(Dir / ".errori");
        EXPECT_EQ(LeggiFile(Memoria), caso.Dopo);
    }
    // With the standard error closed too, the refusal is still a refusal.
    ScriviFile(Memoria, due);
    EXPECT_EQ(Shell("dimentica 2 <&- >&- 2>&-"), EsitoErrore);
    EXPECT_EQ(LeggiFile(Memoria), due);
    EXPECT_EQ(Shell("dimentica 2 <&-"), EsitoErrore);
    EXPECT_NE(LeggiFile(Dir / ".errori").find("annullato, la memoria non è cambiata"), std::string::npos);
}

// "città.kvn" as an old zip file names it, in Latin-1: the same file is
// read, taught and written, never one under a name made up from it, and
// messages show the byte escaped.
TEST_F(KvnNomi, ANameThatIsNotUtf8IsTheFileItNames) {
    const std::string citta = "citt\xE0.kvn", rotta = "rott\xE0.kvn";
    ScriviFile(Dir / citta, MemoriaIniziale());

    Esito esito = Esegui({"chiedi", "-m", citta, "CIAO"});
    EXPECT_EQ(esito.Stato, 0) << esito.Errori;
    EXPECT_EQ(esito.Uscita, "1\tCIAO, COME STAI?\n");

    esito = Esegui({"insegna", "-m", citta, "SAI CANTARE", "NO"});
    EXPECT_EQ(esito.Stato, 0) << esito.Errori;
    EXPECT_EQ(LeggiFile(Dir / citta), MemoriaIniziale() + Record("SAI CANTARE", "NO"));

    esito = Esegui({"unisci", "-o", rotta, citta});
    EXPECT_EQ(esito.Stato, 0) << esito.Errori;
    EXPECT_EQ(LeggiFile(Dir / rotta), LeggiFile(Dir / citta));
    EXPECT_EQ(FileNellaCartella(), (std::vector<std::string>{citta, rotta}));

    esito = Esegui({"chiedi", "-m", "nonc\xE8.kvn", "CIAO"});
    EXPECT_EQ(esito.Stato, EsitoErrore);
    EXPECT_NE(esito.Errori.find("nonc\\xE8.kvn"), std::string::npos) << esito.Errori;
    esito = Esegui({"controlla", citta});
    EXPECT_EQ(esito.Stato, 0) << esito.Errori;
    EXPECT_EQ(esito.Uscita.substr(0, esito.Uscita.find('\n')), "citt\\xE0.kvn: 2 record");
}

// The words of the command line keep their bytes, however they are made.
TEST(NomiDiFile, ArgumentsGiveTheirBytesBack) {
    for (const std::string byte : {"citt\xE0.kvn", "ok.kvn", "\xF0\x9F\x98\x80\xE0", "\xED\xA0\x80", "\xEF\xBF\xBD",
                                   "\xC3", "\xE2\x82", "", "\x80\x80\xFF"}) {
        SCOPED_TRACE(NomeVisibile(byte));
        EXPECT_EQ(ByteDiArgomento(ArgomentoDaByte(byte)), byte);
    }
    EXPECT_EQ(NomeVisibile("citt\xE0 c\xC3\xA0.kvn"), "citt\\xE0 c\xC3\xA0.kvn");
}

// A memory's bytes are no text: on a terminal they would be a screenful of
// escapes. Into a pipe they go as ever.
TEST_F(KvnNomi, AMemoryIsNeverWrittenToATerminal) {
    ScriviFile(Memoria, MemoriaIniziale());
    ScriviFile(Dir / "t.tsv", "CANE\tBAU\n");
    Uscita = DoveUscita::Terminale;
    for (const std::vector<std::string>& comando :
         {std::vector<std::string>{"unisci", "-o", "-", "memoria.kvn"}, {"importa", "-o", "-", "t.tsv"}}) {
        SCOPED_TRACE(comando[0]);
        const Esito esito = Esegui(comando);
        EXPECT_EQ(esito.Stato, EsitoUso);
        EXPECT_EQ(esito.Uscita, "");
        EXPECT_EQ(esito.Errori, "kvn: " + comando[0] +
                                    " scrive una memoria, che su un terminale non si legge: -o FILE, oppure lo "
                                    "standard output in un file o in una pipe (| kvn elenca -).\n");
    }
    Uscita = DoveUscita::File;
    EXPECT_EQ(Esegui({"unisci", "-o", "-", "memoria.kvn"}).Uscita, MemoriaIniziale());
}
