// kvn end to end: the real executable on real files.
#include "core/Class_analizza.h"

#include "ProveKvn.h"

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

TEST_F(Kvn, ChiediReadsLinesFromStandardInput) {
    ScriviFile(Dir / "altra.kvn", MemoriaIniziale() + Record("CIAO ", "CON LO SPAZIO"));
    // Only the line's end goes: "\n" or "\r\n"; spaces and case stay.
    const Esito esito = Esegui({"chiedi", "--memoria", "altra.kvn"}, "CIAO\r\nCIAO \nciao\n\nCIAO ");
    EXPECT_EQ(esito.Stato, 0) << esito.Errori;
    EXPECT_EQ(esito.Uscita,
              "1\tCIAO, COME STAI?\n"
              "1\tCON LO SPAZIO\n"
              "3\tNON HO CAPITO LA DOMANDA\n"
              "3\tNON HO CAPITO LA DOMANDA\n"
              "1\tCON LO SPAZIO\n");
}

TEST_F(Kvn, ChiediNeverCreatesAMemory) {
    const Esito esito = Esegui({"chiedi", "CIAO"});
    EXPECT_EQ(esito.Stato, 1);
    EXPECT_EQ(esito.Errori, "kvn: Cannot open file memoria.kvn: No such file or directory\n");
    EXPECT_EQ(esito.Uscita, "");
    EXPECT_FALSE(std::filesystem::exists(Memoria));
}

TEST_F(Kvn, AMemoryHeldByTheProgramIsRefused) {
    C_analizza programma(Memoria);
    for (const auto& argomenti : {std::vector<std::string>{"chiedi", "CIAO"},
                                  std::vector<std::string>{"insegna", "CANE", "BAU"}}) {
        const Esito esito = Esegui(argomenti);
        EXPECT_EQ(esito.Stato, 1) << argomenti[0];
        EXPECT_EQ(esito.Errori, "kvn: Cannot open file memoria.kvn: Another program holds the file\n") << argomenti[0];
    }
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
