// importa through the layer in SistemaGuasti.cpp, which counts and fails
// reads call by call: how many times it reads its table, and what a read
// that fails does, in whichever reading it comes (it is told with its
// cause, and nothing is written, neither the new memory nor a file of its
// own left behind).
#include "Prove.h"
#include "SistemaGuasti.h"

#include "tools/Comandi.h"

#include <cerrno>
#include <functional>
#include <vector>

using prove::Cartella;
using prove::ScriviFile;
using SistemaGuasti::Chiamata;

namespace {

// A table of Righe rows that the memory takes as they are, in UTF-8 or in
// code page 1252 (whose "È" is no UTF-8).
std::string Tabella(int righe, bool cp1252) {
    std::string tabella = "numero,domanda,risposta\n";
    for (int i = 1; i <= righe; ++i)
        tabella += std::to_string(i) + ",PERCH" + (cp1252 ? "\xC8" : "\xC3\x88") + " LA DOMANDA " + std::to_string(i) +
                   "?,RISPOSTA\n";
    return tabella;
}

int Importa(const Cartella& dir, const std::string& tabella) {
    return Importa(Riga{{"kvn importa", QString::fromStdString(dir / tabella), "-o", QString::fromStdString(dir / "m.kvn")},
                        false});
}

}  // namespace

// A table that is what it says it is is read once, whatever it holds (texts
// cut and changed, numbers out of order, a row that makes no record, a
// second byte order mark); one guessed to be UTF-8 that is code page 1252
// twice, the second time as code page 1252. The table file looks at its
// first three bytes besides, for a byte order mark, which then goes.
TEST(ImportaGuasti, ATableIsReadOnceOrTwiceForCodePage1252) {
    const std::string lunga = "A" + std::string(70, 'X');
    const struct {
        const char* Cosa;
        std::string Contenuto;
        std::vector<std::string> Opzioni;
        int Letture;
    } casi[] = {
        {"UTF-8", Tabella(100'000, false), {}, 1},
        {"UTF-8 with texts cut", Tabella(50'000, false) + "7," + lunga + ",\xE2\x98\x83\n" + Tabella(50'000, false), {}, 1},
        {"UTF-8 with a row that makes no record", Tabella(50'000, false) + "A,B,C,D\n" + Tabella(50'000, false), {}, 1},
        {"UTF-8 with two byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + Tabella(100'000, false), {}, 1},
        {"code page 1252 asked for", Tabella(100'000, true), {"--codifica", "cp1252"}, 1},
        {"UTF-8 asked for, with a byte that is not", Tabella(50'000, false) + "CAF\xE8,S\n", {"--codifica", "utf-8"}, 1},
        {"UTF-8 but for a byte, refused", Tabella(50'000, false) + "CAF\xE8,S\n" + Tabella(50'000, false), {}, 1},
        {"code page 1252", Tabella(100'000, true), {}, 2},
        {"code page 1252 with a row that makes no record", Tabella(50'000, true) + "A,B,C,D\n" + Tabella(50'000, true), {}, 2},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.Cosa);
        const Cartella dir;
        ScriviFile(dir / "t.csv", caso.Contenuto);
        SistemaGuasti::Azzera();
        QStringList argomenti{"kvn importa", QString::fromStdString(dir / "t.csv"), "-o", QString::fromStdString(dir / "m.kvn")};
        for (const std::string& opzione : caso.Opzioni) argomenti << QString::fromStdString(opzione);
        try {
            Importa(Riga{argomenti, false});
        } catch (const Exception&) {
        }
        const auto tabella = static_cast<long long>(caso.Contenuto.size() - (caso.Contenuto.starts_with("\xEF\xBB\xBF") ? 3 : 0));
        EXPECT_EQ(SistemaGuasti::ByteLetti(), 3 + caso.Letture * tabella);
    }
    SistemaGuasti::Azzera();
}

TEST(ImportaGuasti, AFailedReadOfTheTableIsToldAndLeavesNothingWritten) {
    const std::string utf8 = Tabella(100'000, false), cp1252 = Tabella(100'000, true);  // 3.7 MB: blocks read ahead
    const struct {
        const char* Cosa;
        const std::string& Contenuto;
        std::function<void()> Guasto;  // planned once the table is there
    } casi[] = {
        {"its first block", utf8, [] { SistemaGuasti::FallisciLettura(100, EIO); }},
        {"a block read ahead", utf8, [] { SistemaGuasti::FallisciLettura(2'500'000, EIO); }},
        {"its last block", utf8, [&] { SistemaGuasti::FallisciLettura(static_cast<long long>(utf8.size()) - 1, EIO); }},
        {"code page 1252, in the first reading", cp1252, [] { SistemaGuasti::FallisciLettura(3'000'000, EIO); }},
        // The reads of a whole import, then again but the last: that one is
        // of the second reading, as code page 1252.
        {"code page 1252, in the second reading", cp1252, [] {
             const Cartella prova;
             ScriviFile(prova / "t.csv", Tabella(100'000, true));
             const int prima = SistemaGuasti::Fatte(Chiamata::Lettura);
             ASSERT_EQ(Importa(prova, "t.csv"), 0);
             SistemaGuasti::Fallisci(Chiamata::Lettura, SistemaGuasti::Fatte(Chiamata::Lettura) - prima, EIO);
         }},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.Cosa);
        SistemaGuasti::Azzera();
        const Cartella dir;
        ScriviFile(dir / "t.csv", caso.Contenuto);
        caso.Guasto();
        try {
            Importa(dir, "t.csv");
            ADD_FAILURE() << "the import went through";
        } catch (const EReadError& errore) {
            EXPECT_EQ(MessaggioConMotivo(errore), "Stream read error: Input/output error");
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Percorso), {}), 1) << "a file was left behind";
        // Read again with nothing failing, the table goes in.
        SistemaGuasti::Ripara();
        EXPECT_EQ(Importa(dir, "t.csv"), 0);
        EXPECT_EQ(std::filesystem::file_size(dir / "m.kvn"), 100'000u * DimRecord);
    }
    SistemaGuasti::Azzera();
}
