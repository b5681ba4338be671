// The memory file on its own: what no writer may do to a file that is no
// memory, and a rewrite that never lets the memory go.
#include "core/Class_analizza.h"
#include "core/FileMemoria.h"

#include "Prove.h"

#include <functional>

using prove::Cartella;
using prove::LeggiFile;
using prove::MemoriaIniziale;
using prove::Record;
using prove::ScriviFile;

namespace {

std::vector<std::string> FileNellaCartella(const Cartella& cartella) {
    std::vector<std::string> nomi;
    for (const auto& voce : std::filesystem::directory_iterator(cartella.Percorso))
        nomi.push_back(voce.path().filename().string());
    std::sort(nomi.begin(), nomi.end());
    return nomi;
}

}  // namespace

// A text, a picture or a damaged memory keeps every byte, whichever writer
// meets it: the window's lesson and clearing, a replacement (which appends
// when no record has the question, and rewrites when one has), a rewrite.
TEST(FileMemoria, NoWriterTouchesAFileThatIsNoMemory) {
    std::string testo;
    while (testo.size() < 300) testo += "Appunti della settimana: comprare il pane. ";
    testo.resize(300);
    const struct File {
        const char* Nome;
        std::string Byte;
    } files[] = {
        {"a text of 300 bytes", testo},
        {"a first record whose question is too long", Record("CANE", "BAU", 61) + Record("GATTO", "MIAO")},
        {"a first record whose answer is too long", Record("CANE", "BAU", -1, 200)},
        {"a stray tail alone", "CIAO"},
    };
    // Each writer on the memory NOME: the window's lesson and clearing, a
    // replacement of CANE (the answer too long has it) and of GATTO (the
    // question too long has it), a rewrite.
    const struct Scrittore {
        const char* Nome;
        std::function<void(const std::string&)> Scrivi;
        bool CodaDiventaIniziale;  // a file with no whole record becomes the default memory
    } scrittori[] = {
        {"a lesson", [](const std::string& nome) { C_analizza(nome).Impara("CANE", "BAU"); }, false},
        {"a clearing", [](const std::string& nome) { C_analizza(nome).CancellaMemoria(); }, true},
        {"a replacement of CANE", [](const std::string& nome) { C_analizza(nome).Sostituisci("CANE", "WOOF"); }, false},
        {"a replacement of GATTO", [](const std::string& nome) { C_analizza(nome).Sostituisci("GATTO", "FUSA"); },
         false},
        {"a rewrite",
         [](const std::string& nome) { FileMemoria(nome, FileMemoria::Accesso::LetturaScrittura).Riscrivi().Conferma(); },
         false},
    };
    for (const File& file : files) {
        for (const Scrittore& scrittore : scrittori) {
            SCOPED_TRACE(std::string(file.Nome) + ", " + scrittore.Nome);
            Cartella dir;
            const std::string nome = dir / "memoria.kvn";
            ScriviFile(nome, file.Byte);
            if (scrittore.CodaDiventaIniziale && file.Byte.size() < 122) {
                scrittore.Scrivi(nome);
                EXPECT_EQ(LeggiFile(nome), MemoriaIniziale());
                continue;
            }
            try {
                scrittore.Scrivi(nome);
                ADD_FAILURE() << "written";
            } catch (const ENonMemoria& errore) {
                EXPECT_EQ(errore.Message, "Not a memory file " + nome);
            }
            EXPECT_EQ(LeggiFile(nome), file.Byte);
            EXPECT_EQ(FileNellaCartella(dir), std::vector<std::string>{"memoria.kvn"});
        }
    }
}

// A rewrite puts the new memory in place of the old while the memory stays
// held: nobody else can open it before, during or after, the name names
// the file held, and one not confirmed leaves the old memory and no trace.
TEST(FileMemoria, ARewriteTakesThePlaceOfTheMemoryWhileItStaysHeld) {
    Cartella dir;
    const std::string nome = dir / "memoria.kvn";
    const std::string vecchia = MemoriaIniziale() + Record("CANE", "BAU") + "coda";
    ScriviFile(nome, vecchia);
    const auto tenuta = [&] {
        EXPECT_THROW(TFileStream(nome, fmOpenRead | fmShareDenyWrite), EFOpenError);
    };
    FileMemoria memoria(nome, FileMemoria::Accesso::LetturaScrittura);
    {
        FileMemoria::Riscrittura abbandonata = memoria.Riscrivi();
        abbandonata.Scrivi(std::vector<RecordMemoria>{RecordIniziale});
    }
    EXPECT_EQ(LeggiFile(nome), vecchia);
    EXPECT_EQ(FileNellaCartella(dir), std::vector<std::string>{"memoria.kvn"});

    const RecordMemoria nuovi[] = {RecordIniziale, FaiRecord("GATTO", "MIAO")};
    FileMemoria::Riscrittura riscrittura = memoria.Riscrivi();
    riscrittura.Scrivi(nuovi);
    tenuta();
    EXPECT_EQ(LeggiFile(nome), vecchia);
    riscrittura.Conferma();
    tenuta();
    EXPECT_EQ(LeggiFile(nome), MemoriaIniziale() + Record("GATTO", "MIAO"));
    EXPECT_EQ(FileNellaCartella(dir), std::vector<std::string>{"memoria.kvn"});
    // The file held is the new one: a lesson goes into it.
    EXPECT_EQ(memoria.SeguiNome(), nullptr);
    EXPECT_EQ(memoria.Aggiungi(FaiRecord("TOPO", "SQUIT")), 2);
    EXPECT_EQ(LeggiFile(nome), MemoriaIniziale() + Record("GATTO", "MIAO") + Record("TOPO", "SQUIT"));
}
