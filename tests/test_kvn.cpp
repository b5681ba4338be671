// kvn end to end: the real executable on real files.
#include "core/Class_analizza.h"

#include "ProveKvn.h"
#include "platform/sistema/FileNuovo.h"
#include "tools/Avanzamento.h"
#include "tools/Comandi.h"

#include <thread>

using prove::Esito;
using prove::Kvn;
using prove::LeggiFile;
using prove::MemoriaIniziale;
using prove::Record;
using prove::ScriviFile;

TEST_F(Kvn, ChiediAnswersEachQuestionWithItsKind) {
    ScriviFile(Memoria, MemoriaIniziale());
    const Esito esito = Esegui({"chiedi", "CIAO", "CIAO!", "COME STAI?", ""});
    EXPECT_EQ(esito.Stato, 0) << esito.Errori;
    EXPECT_EQ(esito.Uscita,
              "1\tCIAO, COME STAI?\n"
              "2\tCIAO, COME STAI?\n"
              "3\tNON HO CAPITO LA DOMANDA\n"
              "3\tNON HO CAPITO LA DOMANDA\n");
    EXPECT_EQ(LeggiFile(Memoria), MemoriaIniziale());
}

// A question past 60 characters is the one a lesson stores: its first 60.
TEST_F(Kvn, ALongQuestionIsAnsweredAndExplainedByItsFirst60Characters) {
    const std::string lunga = "PERCHE IL CIELO DI SERA SI FA ROSSO QUANDO IL SOLE TRAMONTA DIETRO LE MONTAGNE";
    ScriviFile(Memoria, MemoriaIniziale());
    ASSERT_EQ(Esegui({"insegna", lunga, "PER LA LUCE"}).Stato, 0);
    EXPECT_EQ(Esegui({"chiedi", lunga, lunga.substr(0, 60), lunga.substr(0, 59)}).Uscita,
              "1\tPER LA LUCE\n1\tPER LA LUCE\n2\tPER LA LUCE\n");
    const Esito spiegata = Esegui({"spiega", lunga});
    EXPECT_NE(spiegata.Uscita.find("Il record 2 ha esattamente i primi 60 caratteri di questa domanda"),
              std::string::npos)
        << spiegata.Uscita;
    EXPECT_NE(spiegata.Uscita.find("Tipo di risposta: 1 (esatta)"), std::string::npos) << spiegata.Uscita;
    EXPECT_NE(Esegui({"spiega", lunga.substr(0, 60)}).Uscita.find("Il record 2 ha esattamente questa domanda"),
              std::string::npos);
}

TEST_F(Kvn, ChiediReadsLinesFromStandardInput) {
    ScriviFile(Dir / "altra.kvn", MemoriaIniziale() + Record("CIAO ", "CON LO SPAZIO"));
    // Only the line's end goes: "\n" or "\r\n"; spaces stay, and small
    // letters become capitals, as the window's box takes them.
    const Esito esito = Esegui({"chiedi", "--memoria", "altra.kvn"}, "CIAO\r\nCIAO \nciao\n\nCIAO ");
    EXPECT_EQ(esito.Stato, 0) << esito.Errori;
    EXPECT_EQ(esito.Uscita,
              "1\tCIAO, COME STAI?\n"
              "1\tCON LO SPAZIO\n"
              "1\tCIAO, COME STAI?\n"
              "3\tNON HO CAPITO LA DOMANDA\n"
              "1\tCON LO SPAZIO\n");
}

// A script reads one line for each question: a tab, a line end or a
// backslash in an answer is written as elenca writes it.
TEST_F(Kvn, ChiediGivesOneLineForEachQuestion) {
    ScriviFile(Memoria, MemoriaIniziale() + Record("A", "TAB\tDENTRO\nCIAO\\") + Record("B", "FINE\r"));
    const Esito esito = Esegui({"chiedi", "A", "B"});
    EXPECT_EQ(esito.Stato, 0) << esito.Errori;
    EXPECT_EQ(esito.Uscita, "1\tTAB\\tDENTRO\\nCIAO\\\\\n1\tFINE\\r\n");
    EXPECT_EQ(Esegui({"chiedi", "--grezzo"}, "A\n").Uscita, "1\tTAB\\tDENTRO\\nCIAO\\\\\n");
    EXPECT_NE(Esegui({"chiedi", "--help"}).Uscita.find("\\t, \\n"), std::string::npos);
}

TEST_F(Kvn, ChiediNeverCreatesAMemory) {
    const Esito esito = Esegui({"chiedi", "CIAO"});
    EXPECT_EQ(esito.Stato, 1);
    EXPECT_EQ(esito.Errori, "kvn: Cannot open file memoria.kvn: non esiste\n");
    EXPECT_EQ(esito.Uscita, "");
    EXPECT_FALSE(std::filesystem::exists(Memoria));
}

// The program's memory can be asked beside it, never written.
TEST_F(Kvn, AMemoryHeldByTheProgramIsReadButNotWritten) {
    C_analizza programma(Memoria);
    const Esito chiesto = Esegui({"chiedi", "CIAO"});
    EXPECT_EQ(chiesto.Stato, 0) << chiesto.Errori;
    EXPECT_EQ(chiesto.Uscita, "1\tCIAO, COME STAI?\n");
    const Esito insegnato = Esegui({"insegna", "CANE", "BAU"});
    EXPECT_EQ(insegnato.Stato, 1);
    EXPECT_EQ(insegnato.Errori, "kvn: Cannot open file memoria.kvn: in uso da un altro programma\n");
    EXPECT_EQ(LeggiFile(Memoria), MemoriaIniziale());
}

TEST_F(Kvn, InsegnaCreatesTheMemoryAndAppendsTheLesson) {
    const Esito esito = Esegui({"insegna", "COME TI CHIAMI?", "TIVARDA"});
    EXPECT_EQ(esito.Stato, 0) << esito.Errori;
    EXPECT_EQ(esito.Uscita, "244\n");
    EXPECT_EQ(LeggiFile(Memoria), MemoriaIniziale() + Record("COME TI CHIAMI?", "TIVARDA"));
    EXPECT_EQ(Esegui({"chiedi", "COME TI CHIAMI?"}).Uscita, "1\tTIVARDA\n");
}

TEST_F(Kvn, ALessonPastAFileSizeLimitFailsAsOnAFullDiskAndLeavesTheMemory) {
    // Under ulimit -f the limit's signal would kill kvn with a half record written.
    std::string memoria = MemoriaIniziale();
    for (int i = 1; i < 32; ++i) memoria += Record("DOMANDA " + std::to_string(i), "RISPOSTA");
    ScriviFile(Memoria, memoria);
    LimiteFile = memoria.size() + 100;
    const Esito esito = Esegui({"insegna", "CANE", "BAU"});
    EXPECT_EQ(esito.Stato, 1);
    EXPECT_EQ(esito.Errori, "kvn: Stream write error: File too large\n");
    EXPECT_EQ(LeggiFile(Memoria), memoria);
    // A replacement writes a new memory as large as the old: past a limit
    // below that, it fails the same way and leaves no half-made file.
    LimiteFile = memoria.size() - 500;
    const Esito sostituita = Esegui({"insegna", "--sostituisci", "DOMANDA 3", "ALTRA"});
    EXPECT_EQ(sostituita.Stato, 1);
    EXPECT_EQ(sostituita.Errori, "kvn: Stream write error: File too large\n");
    EXPECT_EQ(LeggiFile(Memoria), memoria);
    EXPECT_EQ(FileNellaCartella(), std::vector<std::string>{"memoria.kvn"});
}

TEST_F(Kvn, AccentsTravelAsCodePage1252) {
    ASSERT_EQ(Esegui({"insegna", "PERCHÈ?", "PERCHÉ SÌ, 5 €"}).Stato, 0);
    ASSERT_EQ(Esegui({"insegna", "NEVE ☃", "FIOCCO 雪"}).Stato, 0);
    EXPECT_EQ(LeggiFile(Memoria), MemoriaIniziale() + Record("PERCH\xC8?", "PERCH\xC9 S\xCC, 5 \x80") +
                                      Record("NEVE ?", "FIOCCO ?"));
    EXPECT_EQ(Esegui({"chiedi"}, "PERCHÈ?\n").Uscita, "1\tPERCHÉ SÌ, 5 €\n");
    EXPECT_EQ(Esegui({"chiedi", "PERCHÈ?", "--grezzo"}).Uscita, "3\tNON HO CAPITO LA DOMANDA\n")
        << "raw UTF-8 bytes are not the stored code page bytes";
}

TEST_F(Kvn, GrezzoPassesBytesUnchanged) {
    ASSERT_EQ(Esegui({"insegna", "--grezzo", "D\xC8\x81", "R\x9D\xFF"}).Stato, 0);
    EXPECT_EQ(LeggiFile(Memoria), MemoriaIniziale() + Record("D\xC8\x81", "R\x9D\xFF"));
    EXPECT_EQ(Esegui({"chiedi", "--grezzo"}, "D\xC8\x81\n").Uscita, "1\tR\x9D\xFF\n");
    // Bytes the code page leaves undefined show as their control characters.
    EXPECT_EQ(Esegui({"chiedi", "D\xC3\x88\xC2\x81"}).Uscita, "1\tR\xC2\x9D\xC3\xBF\n");
}

TEST_F(Kvn, MisuseExitsWith2AndHelpIsItalian) {
    struct Caso {
        std::vector<std::string> Argomenti;
        int Stato;
        std::string Testo;  // part of what it prints
    } casi[] = {
        {{}, 2, "Comandi:"},
        {{"saluta"}, 2, "comando sconosciuto"},
        {{"insegna", "SOLO DOMANDA"}, 2, "esattamente una DOMANDA e una RISPOSTA"},
        {{"chiedi", "--boh"}, 2, "boh"},
        {{"--help"}, 0, "insegna"},
        {{"chiedi", "--help"}, 0, "Utilizzo: kvn chiedi"},
        {{"insegna", "-h"}, 0, "RISPOSTA"},
    };
    for (const Caso& caso : casi) {
        const Esito esito = Esegui(caso.Argomenti);
        SCOPED_TRACE(esito.Uscita + esito.Errori);
        EXPECT_EQ(esito.Stato, caso.Stato);
        EXPECT_NE((esito.Uscita + esito.Errori).find(caso.Testo), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(Memoria));
}

// What a command says must reach its reader: a full output is an error in
// one line, and a reader that went away ends the command quietly.
TEST_F(Kvn, AnOutputThatCannotBeWrittenIsAFailure) {
    std::string memoria = MemoriaIniziale();
    for (int i = 0; i < 3000; ++i) memoria += Record("DOMANDA " + std::to_string(i), "RISPOSTA");
    ScriviFile(Memoria, memoria);
    const std::vector<std::string> comandi[] = {
        {"elenca"}, {"elenca", "--formato", "json"}, {"chiedi", "CIAO"}, {"spiega", "CIAO"},
        {"statistiche"}, {"controlla", "--json", "memoria.kvn"}, {"--help"}, {"elenca", "--help"},
    };
    struct Caso {
        DoveUscita Uscita;
        const char* Errore;
    } casi[] = {
        {DoveUscita::Pieno, "kvn: l'uscita non si può scrivere: No space left on device\n"},
        {DoveUscita::PipaChiusa, ""},
    };
    for (const Caso& caso : casi) {
        Uscita = caso.Uscita;
        for (const auto& comando : comandi) {
            SCOPED_TRACE(comando[0] + " " + caso.Errore);
            const Esito esito = Esegui(comando);
            // A closed pipe may end it by its signal, as it ends other tools.
            EXPECT_TRUE(esito.Stato == 1 || (caso.Uscita == DoveUscita::PipaChiusa && esito.Stato == -1)) << esito.Stato;
            EXPECT_EQ(esito.Errori, caso.Errore);
        }
    }
    EXPECT_EQ(LeggiFile(Memoria), memoria);
}

// A lesson stored is said to be stored, even when its report cannot be
// written: a retry would be refused as a repeat.
TEST_F(Kvn, AnOutputLostAfterALessonSaysTheLessonIsStored) {
    Uscita = DoveUscita::Pieno;
    const Esito insegnata = Esegui({"insegna", "CANE", "BAU"});
    EXPECT_EQ(insegnata.Stato, 1);
    EXPECT_EQ(insegnata.Errori,
              "kvn: la lezione è in memoria, ma l'uscita non si può scrivere: No space left on device\n");
    EXPECT_EQ(LeggiFile(Memoria), MemoriaIniziale() + Record("CANE", "BAU"));
    const Esito sostituita = Esegui({"insegna", "--sostituisci", "CANE", "WOF"});
    EXPECT_EQ(sostituita.Stato, 1);
    EXPECT_EQ(sostituita.Errori, insegnata.Errori);
    EXPECT_EQ(LeggiFile(Memoria), MemoriaIniziale() + Record("CANE", "WOF"));
}

// A lesson that could never be used, or a file that is no memory, is
// refused and nothing is written; what a lesson loses on the way is told.
TEST_F(Kvn, InsegnaRefusesWhatCouldNeverWork) {
    const std::string memoria = MemoriaIniziale() + Record("DOVE ABITI?", "A ROMA");
    const std::string testo = "# Le mie note\nnon sono una memoria\n";
    const std::string danneggiata = Record("CANE", "BAU", 61);
    struct Caso {
        const char* Cosa;
        std::vector<std::string> Argomenti;
        int Stato;
        std::string Errori;
    } casi[] = {
        {"empty question", {"insegna", "", "X"}, 2, "kvn: insegna vuole una DOMANDA e una RISPOSTA non vuote.\n"},
        {"empty answer", {"insegna", "CANE", ""}, 2, "kvn: insegna vuole una DOMANDA e una RISPOSTA non vuote.\n"},
        {"exact answer stands", {"insegna", "DOVE ABITI?", "A MILANO"}, 1,
         "kvn: «DOVE ABITI?» ha già la risposta esatta «A ROMA» (record 2), che vince sempre: la nuova non "
         "verrebbe mai data. kvn dimentica 2 la toglie; --sostituisci mette la nuova al suo posto; --forza "
         "aggiunge la nuova lo stesso.\n"},
        {"both --forza and --sostituisci", {"insegna", "--forza", "--sostituisci", "DOVE ABITI?", "A MILANO"}, 2,
         "kvn: insegna vuole --forza o --sostituisci, non tutti e due.\n"},
        {"a text file, to replace in", {"insegna", "--sostituisci", "-m", "note.md", "CIAO", "X"}, 1,
         "kvn: note.md non è una memoria di Tivarda (il primo record non è intero, o ha una lunghezza oltre "
         "60): non viene toccato.\n"},
        {"a text file", {"insegna", "-m", "note.md", "CIAO", "X"}, 1,
         "kvn: note.md non è una memoria di Tivarda (il primo record non è intero, o ha una lunghezza oltre "
         "60): non viene toccato.\n"},
        {"a damaged first record", {"insegna", "-m", "danneggiata.kvn", "CIAO", "X"}, 1,
         "kvn: danneggiata.kvn non è una memoria di Tivarda (il primo record non è intero, o ha una lunghezza "
         "oltre 60): non viene toccato.\n"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Cosa);
        ScriviFile(Memoria, memoria);
        ScriviFile(Dir / "note.md", testo);
        ScriviFile(Dir / "danneggiata.kvn", danneggiata);
        const Esito esito = Esegui(caso.Argomenti);
        EXPECT_EQ(esito.Stato, caso.Stato);
        EXPECT_EQ(esito.Errori, caso.Errori);
        EXPECT_EQ(esito.Uscita, "");
        EXPECT_EQ(LeggiFile(Memoria), memoria);
        EXPECT_EQ(LeggiFile(Dir / "note.md"), testo);
        EXPECT_EQ(LeggiFile(Dir / "danneggiata.kvn"), danneggiata);
    }

    // --forza stores it all the same; what cannot be kept is told.
    ScriviFile(Memoria, memoria);
    EXPECT_EQ(Esegui({"insegna", "--forza", "DOVE ABITI?", "A MILANO"}).Stato, 0);
    const Esito lunga = Esegui({"insegna", "DOVE ✓ " + std::string(60, 'X'), "BENE"});
    EXPECT_EQ(lunga.Stato, 0);
    EXPECT_EQ(lunga.Errori,
              "kvn: la domanda: non c'è in code page 1252, diventa «?»: «✓»\n"
              "kvn: la domanda: tagliata a 60 caratteri, tolto «XXXXXXX»\n");
    EXPECT_EQ(LeggiFile(Memoria), memoria + Record("DOVE ABITI?", "A MILANO") +
                                      Record("DOVE ? " + std::string(53, 'X'), "BENE"));
}

// --sostituisci puts the new answer in place of every record with the
// question, the others as they were; with none, it just teaches.
TEST_F(Kvn, InsegnaSostituisciPutsTheNewAnswerInPlace) {
    const std::string sporco = Record("CANE", "BAU", -1, -1, 'X');
    ScriviFile(Memoria, MemoriaIniziale() + Record("DOVE ABITI?", "A ROMA") + sporco +
                            Record("DOVE ABITI?", "A TORINO") + "coda");
    const Esito sostituita = Esegui({"insegna", "--sostituisci", "dove abiti?", "a milano"});
    EXPECT_EQ(sostituita.Stato, 0) << sostituita.Errori;
    EXPECT_EQ(sostituita.Uscita, "366\n");
    EXPECT_EQ(sostituita.Errori, "");
    EXPECT_EQ(LeggiFile(Memoria), MemoriaIniziale() + sporco + Record("DOVE ABITI?", "A MILANO"));
    EXPECT_EQ(Esegui({"chiedi", "DOVE ABITI?"}).Uscita, "1\tA MILANO\n");

    const Esito nuova = Esegui({"insegna", "--sostituisci", "GATTO", "MIAO"});
    EXPECT_EQ(nuova.Stato, 0) << nuova.Errori;
    EXPECT_EQ(nuova.Uscita, "488\n");
    EXPECT_EQ(LeggiFile(Memoria), MemoriaIniziale() + sporco + Record("DOVE ABITI?", "A MILANO") + Record("GATTO", "MIAO"));

    // What a lesson loses on the way is told, and the question as it is
    // stored is the one replaced.
    const std::string lunga = "DOVE ✓ " + std::string(60, 'X');
    ASSERT_EQ(Esegui({"insegna", "--forza", lunga, "PRIMA"}).Stato, 0);
    const Esito tagliata = Esegui({"insegna", "--sostituisci", lunga + "Y", "POI"});
    EXPECT_EQ(tagliata.Stato, 0);
    EXPECT_EQ(tagliata.Errori,
              "kvn: la domanda: non c'è in code page 1252, diventa «?»: «✓»\n"
              "kvn: la domanda: tagliata a 60 caratteri, tolto «XXXXXXXY»\n");
    EXPECT_EQ(LeggiFile(Memoria), MemoriaIniziale() + sporco + Record("DOVE ABITI?", "A MILANO") +
                                      Record("GATTO", "MIAO") + Record("DOVE ? " + std::string(53, 'X'), "POI"));

    // A memory that is missing is made first, as insegna makes it.
    std::filesystem::remove(Memoria);
    EXPECT_EQ(Esegui({"insegna", "--sostituisci", "CIAO", "SALVE"}).Uscita, "122\n");
    EXPECT_EQ(LeggiFile(Memoria), Record("CIAO", "SALVE"));
}

// A reader waiting for its questions keeps nobody out.
TEST_F(Kvn, AReaderWaitingOnItsInputKeepsNoWriterOut) {
    ScriviFile(Memoria, MemoriaIniziale());
    std::FILE* domande = ::popen(("cd '" + Dir.Percorso.string() + "' && exec " KVN " chiedi > /dev/null").c_str(), "w");
    ASSERT_NE(domande, nullptr);
    std::fputs("CIAO\n", domande);
    std::fflush(domande);
    const Esito esito = Esegui({"insegna", "CANE", "BAU"});
    EXPECT_EQ(esito.Stato, 0) << esito.Errori;
    EXPECT_EQ(::pclose(domande), 0);
    EXPECT_EQ(LeggiFile(Memoria), MemoriaIniziale() + Record("CANE", "BAU"));
}

// Texts go in as the window's boxes take them: in capitals, where the code
// page has the capital; --grezzo passes the bytes as they are.
TEST_F(Kvn, TextsGoInAsTheWindowTakesThem) {
    ASSERT_EQ(Esegui({"insegna", "dove abiti, perché?", "a roma, coß"}).Stato, 0);
    ASSERT_EQ(Esegui({"insegna", "--grezzo", "minuscole", "restano"}).Stato, 0);
    EXPECT_EQ(LeggiFile(Memoria), MemoriaIniziale() + Record("DOVE ABITI, PERCH\xC9?", "A ROMA, CO\xDF") +
                                      Record("minuscole", "restano"));
    EXPECT_EQ(Esegui({"chiedi", "ciao", "Dove abiti, perché?"}).Uscita,
              "1\tCIAO, COME STAI?\n1\tA ROMA, CO\xC3\x9F\n");
    EXPECT_EQ(Esegui({"chiedi", "--grezzo", "ciao"}).Uscita, "3\tNON HO CAPITO LA DOMANDA\n");

    ScriviFile(Dir / "t.tsv", "cane\tbau\nGATTO\tMIAO\n");
    const Esito importata = Esegui({"importa", "t.tsv", "-o", "m.kvn"});
    EXPECT_EQ(importata.Uscita, "t.tsv: 2 testi portati in maiuscolo, come li scrive la finestra\nm.kvn: 2 record da t.tsv\n");
    EXPECT_EQ(LeggiFile(Dir / "m.kvn"), Record("CANE", "BAU") + Record("GATTO", "MIAO"));
}

// The progress line of long commands: done of the total, the rate, the
// time left; without a total, only what is done and the rate.
TEST(Avanzamento, TheLineTellsDoneTotalRateAndTimeLeft) {
    const struct {
        std::int64_t Fatti, Totale;
        double Secondi;
        const char* Riga;
    } casi[] = {
        {3'412'000, 10'000'000, 2.0, "unisci: 3.412.000 di 10.000.000 record (34%), 1.706.000 al secondo, ancora 4 s"},
        {1'000, 1'000'000, 1.0, "unisci: 1.000 di 1.000.000 record (0%), 1.000 al secondo, ancora 16 min 39 s"},
        {1'000'000, 1'000'000, 4.0, "unisci: 1.000.000 di 1.000.000 record (100%), 250.000 al secondo"},
        {0, 0, 0.5, "unisci: 0 record"},
        {120, 0, 2.0, "unisci: 120 record, 60 al secondo"},
    };
    for (const auto& caso : casi)
        EXPECT_EQ(Avanzamento::Riga("unisci", "record", caso.Fatti, caso.Totale, caso.Secondi), caso.Riga);

    // A narrow terminal keeps the percentage and the time left.
    const struct {
        std::size_t Larghezza;
        std::int64_t Totale;
        const char* Riga;
    } stretti[] = {
        {80, 10'000'000, "unisci: 3.412.000 di 10.000.000 record (34%), 1.706.000 al secondo, ancora 4 s"},
        {60, 10'000'000, "unisci: 3.412.000 di 10.000.000 record (34%), ancora 4 s"},
        {40, 10'000'000, "unisci: 34%, ancora 4 s"},
        {20, 10'000'000, "34%, ancora 4 s"},
        {3, 10'000'000, "34%"},
        {20, 0, "3.412.000 record"},
    };
    for (const auto& caso : stretti)
        EXPECT_EQ(Avanzamento::Riga("unisci", "record", 3'412'000, caso.Totale, 2.0, caso.Larghezza), caso.Riga)
            << caso.Larghezza;
}

namespace {

// A pseudo-terminal whose every byte is read as it comes, so that no
// writer ever waits on it; Fine gives what was written.
class TerminaleFinto {
public:
    TerminaleFinto() {
        termios grezzo{};
        cfmakeraw(&grezzo);
        if (openpty(&Padrone, &Schiavo, nullptr, &grezzo, nullptr) != 0) throw std::runtime_error("openpty failed");
        Lettore = std::thread([this] {
            char blocco[4096];
            for (ssize_t letti; (letti = read(Padrone, blocco, sizeof blocco)) > 0;) Letto.append(blocco, std::size_t(letti));
        });
    }
    ~TerminaleFinto() { Fine(); }
    int Descrittore() const { return Schiavo; }
    std::string Fine() {
        if (Schiavo >= 0) close(std::exchange(Schiavo, -1));  // the reader then meets the end
        if (Lettore.joinable()) Lettore.join();
        if (Padrone >= 0) close(std::exchange(Padrone, -1));
        return Letto;
    }

private:
    int Padrone = -1, Schiavo = -1;
    std::thread Lettore;
    std::string Letto;
};

// Runs kvn's Comando in-process, its standard output and error on the
// descriptors given; returns its exit status.
int InProcesso(int (*comando)(const Riga&), const QStringList& argomenti, int uscita, int errori) {
    std::fflush(stdout);
    std::fflush(stderr);
    const int primaUscita = dup(STDOUT_FILENO), primaErrori = dup(STDERR_FILENO);
    dup2(uscita, STDOUT_FILENO);
    dup2(errori, STDERR_FILENO);
    int esito = EsitoErrore;
    try {
        esito = comando(Riga{argomenti, false});
    } catch (const Exception&) {
    }
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(primaUscita, STDOUT_FILENO);
    dup2(primaErrori, STDERR_FILENO);
    close(primaUscita);
    close(primaErrori);
    return esito;
}

}  // namespace

// elenca, esporta and importa show how far they have come on a terminal
// (elenca only while its list goes elsewhere), and nothing on a pipe. The
// first line comes at once here, as it would after a second of work.
TEST(Avanzamento, LongCommandsShowTheirProgressOnATerminalOnly) {
    const prove::Cartella dir;
    std::string memoria;
    for (int i = 0; i < 20'000; ++i) memoria += Record("DOMANDA " + std::to_string(i), "RISPOSTA");
    ScriviFile(dir / "m.kvn", memoria);
    const auto nome = [&](const char* file) { return QString::fromStdString(dir / file); };
    const int nulla = open("/dev/null", O_WRONLY);
    Avanzamento::Attesa = std::chrono::milliseconds(0);
    const struct {
        int (*Comando)(const Riga&);
        QStringList Argomenti;
        std::string Riga;  // what the line starts with
    } comandi[] = {
        {Esporta, {"kvn esporta", "-o", nome("m.tsv"), nome("m.kvn")}, "esporta: "},
        {Importa, {"kvn importa", nome("m.tsv"), "-o", nome("copia.kvn")}, "importa"},
        {Elenca, {"kvn elenca", "--formato", "jsonl", nome("m.kvn")}, "elenca: "},
    };
    for (const auto& comando : comandi) {
        SCOPED_TRACE(comando.Riga);
        TerminaleFinto terminale;
        EXPECT_EQ(InProcesso(comando.Comando, comando.Argomenti, nulla, terminale.Descrittore()), 0);
        const std::string visto = terminale.Fine();
        EXPECT_TRUE(visto.starts_with("\r" + comando.Riga)) << visto;
        EXPECT_NE(visto.find("%)"), std::string::npos) << visto;
        EXPECT_TRUE(visto.ends_with("\r")) << "the line is cleared: " << visto;

        int pipa[2];
        ASSERT_EQ(pipe(pipa), 0);
        std::filesystem::remove(dir / "m.tsv");
        std::filesystem::remove(dir / "copia.kvn");
        if (comando.Comando == Importa) {
            ASSERT_EQ(InProcesso(Esporta, comandi[0].Argomenti, nulla, nulla), 0);
        }
        EXPECT_EQ(InProcesso(comando.Comando, comando.Argomenti, nulla, pipa[1]), 0);
        close(pipa[1]);
        char letto[64];
        EXPECT_EQ(read(pipa[0], letto, sizeof letto), 0) << "nothing on a pipe";
        close(pipa[0]);
        std::filesystem::remove(dir / "copia.kvn");
    }
    // elenca's list on the same terminal: no line comes between its records.
    TerminaleFinto terminale;
    EXPECT_EQ(InProcesso(Elenca, comandi[2].Argomenti, terminale.Descrittore(), terminale.Descrittore()), 0);
    const std::string visto = terminale.Fine();
    EXPECT_EQ(visto.find("elenca: "), std::string::npos);
    EXPECT_NE(visto.find("\"numero\":20000"), std::string::npos);
    // controlla's report on the same terminal: the line comes before a
    // file's lines, and never between its name and its verdict.
    TerminaleFinto condiviso;
    EXPECT_EQ(InProcesso(Controlla, {"kvn controlla", nome("m.kvn")}, condiviso.Descrittore(), condiviso.Descrittore()), 0);
    const std::string controllo = condiviso.Fine();
    EXPECT_TRUE(controllo.starts_with("\rcontrolla " + dir / "m.kvn" + ": ")) << controllo;
    EXPECT_TRUE(controllo.ends_with(dir / "m.kvn" + ": 20000 record\n  nessun problema\n")) << controllo;
    Avanzamento::Attesa = std::chrono::milliseconds(1000);
    close(nulla);
}

// Ctrl-C in the middle: the line goes with kvn, so that the shell's prompt
// does not come after it.
TEST(Avanzamento, ASignalThatEndsKvnTakesTheLineWithIt) {
    TerminaleFinto terminale;
    const pid_t figlio = fork();
    if (figlio == 0) {
        dup2(terminale.Descrittore(), STDERR_FILENO);
        FileNuovo::ButtaAlSegnale(FileNuovo::DopoUnCambiamento::Finisce);
        Avanzamento::Attesa = std::chrono::milliseconds(0);
        Avanzamento avanzamento("unisci", 1000);
        avanzamento.Fatti(10);
        raise(SIGINT);
        _exit(0);
    }
    int stato = 0;
    waitpid(figlio, &stato, 0);
    const std::string visto = terminale.Fine();
    EXPECT_TRUE(WIFSIGNALED(stato) && WTERMSIG(stato) == SIGINT);
    EXPECT_TRUE(visto.starts_with("\runisci: 10 di 1.000 record (1%)")) << visto;
    const std::size_t fine = visto.find('\r', 1);  // the line shown, then what covers it
    ASSERT_NE(fine, std::string::npos) << visto;
    EXPECT_EQ(visto.substr(fine), "\r" + std::string(fine - 1, ' ') + "\r") << visto;
}
