// kvn for collected memories, end to end: checking, joining, listing,
// importing, explaining and forgetting, on real files made here.
#include "core/Class_analizza.h"

#include "ProveKvn.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <map>
#include <random>

#include <sys/ioctl.h>
#include <sys/stat.h>

using prove::Esito;
using prove::Kvn;
using prove::LeggiFile;
using prove::MemoriaIniziale;
using prove::Record;
using prove::ScriviFile;

namespace {

const std::string Lungo60(60, 'L');

bool Contiene(const std::string& testo, const std::string& parte) {
    return testo.find(parte) != std::string::npos;
}

// Whether kvn, started as Figlio, is still running (it is not reaped).
bool InCorso(pid_t figlio) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(figlio), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// Waits while kvn runs until Fatto; false when kvn ended first or ten
// seconds went by.
template <class F>
bool AspettaChe(pid_t figlio, F&& fatto) {
    for (int volte = 0; volte < 10000; ++volte) {
        if (fatto()) return true;
        if (!InCorso(figlio)) return fatto();
        usleep(1000);
    }
    return false;
}

// Whether Cartella holds a file whose name begins with Prefisso.
bool C_eFile(const prove::Cartella& cartella, const std::string& prefisso) {
    for (const auto& voce : std::filesystem::directory_iterator(cartella.Percorso))
        if (voce.path().filename().string().starts_with(prefisso)) return true;
    return false;
}

// A memory of Record records of zeros as a sparse file: long to read,
// nothing on the disk.
void MemoriaRada(const std::string& nome, std::uintmax_t record) {
    ScriviFile(nome, "");
    std::filesystem::resize_file(nome, record * 122);
}

}  // namespace

// --- controlla -------------------------------------------------------------

TEST_F(Kvn, ControllaNamesEveryProblemOfEachFile) {
    struct Caso {
        const char* Nome;
        std::string Contenuto;
        std::string Atteso;
    } casi[] = {
        {"intera.kvn", MemoriaIniziale() + Record("PERCH\xC8?", "S\xCC, 5 \x80"),
         "intera.kvn: 2 record\n  nessun problema\n"},
        {"vuota.kvn", "", "vuota.kvn: 0 record\n  nessun problema\n"},
        {"corta.kvn", std::string(121, '\x04'),
         "corta.kvn: 0 record\n  coda spaiata di 121 byte dopo l'ultimo record\n"
         "  non è una memoria di Tivarda: il primo record non è intero, o ha una lunghezza oltre 60\n"},
        {"coda.kvn", MemoriaIniziale() + MemoriaIniziale() + "abcde",
         "coda.kvn: 2 record\n  coda spaiata di 5 byte dopo l'ultimo record\n"},
        {"lunghezze.kvn", Record("A", "B", 75) + Record("A", "B", 1, 200) + Record(Lungo60, Lungo60),
         "lunghezze.kvn: 3 record\n"
         "  non è una memoria di Tivarda: il primo record non è intero, o ha una lunghezza oltre 60\n"
         "  record 1: la lunghezza della domanda è 75, oltre 60\n"
         "  record 2: la lunghezza della risposta è 200, oltre 60\n"},
        // A memory damaged at its start is still told record by record; a
        // file of another kind is told once, not thousands of lines later.
        {"primo-rotto.kvn", Record("A", "B", 75) + [] {
             std::string resto;
             for (int i = 0; i < 19; ++i) resto += MemoriaIniziale();
             return resto;
         }(),
         "primo-rotto.kvn: 20 record\n"
         "  non è una memoria di Tivarda: il primo record non è intero, o ha una lunghezza oltre 60\n"
         "  record 1: la lunghezza della domanda è 75, oltre 60\n"},
        {"testo.txt", std::string(2, '\0') + std::string(30 * 122 + 5, 'x'),
         "testo.txt: 30 record\n"
         "  non è una memoria di Tivarda: 30 dei primi 30 record, il primo compreso, hanno una lunghezza oltre 60; "
         "i record non vengono controllati uno per uno\n"},
        {"vuote.kvn", Record("", "SOLO RISPOSTA") + Record("SOLO DOMANDA", ""),
         "vuote.kvn: 2 record\n  record 1: domanda vuota\n"},
        {"byte.kvn", MemoriaIniziale() + Record("D\x81\xC8\x8D", "R\x8F\x90\x9D"),
         "byte.kvn: 2 record\n"
         "  record 2: la domanda ha byte che la code page 1252 non definisce: 0x81 0x8D\n"
         "  record 2: la risposta ha byte che la code page 1252 non definisce: 0x8F 0x90 0x9D\n"},
        {"controllo.kvn", MemoriaIniziale() + Record("\x1B[2J ROSSO?", "DIN\x07\tDON\n"),
         "controllo.kvn: 2 record\n"
         "  record 2: la domanda ha caratteri di controllo: 0x1B\n"
         "  record 2: la risposta ha caratteri di controllo: 0x07 0x09 0x0A\n"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        ScriviFile(Dir / caso.Nome, caso.Contenuto);
        const Esito esito = Esegui({"controlla", caso.Nome});
        EXPECT_EQ(esito.Uscita, caso.Atteso);
        EXPECT_EQ(esito.Stato, Contiene(caso.Atteso, "nessun problema") ? 0 : 1) << esito.Errori;
        EXPECT_EQ(LeggiFile(Dir / caso.Nome), caso.Contenuto);
    }

    EXPECT_EQ(Esegui({"controlla", "intera.kvn", "vuota.kvn"}).Stato, 0);
    EXPECT_EQ(Esegui({"controlla", "intera.kvn", "coda.kvn", "vuota.kvn"}).Stato, 1);
    const Esito mancante = Esegui({"controlla", "manca.kvn", "intera.kvn"});
    EXPECT_EQ(mancante.Stato, 1);
    EXPECT_EQ(mancante.Errori, "kvn: Cannot open file manca.kvn: non esiste\n");
    EXPECT_EQ(mancante.Uscita, "intera.kvn: 2 record\n  nessun problema\n") << "the next file is still checked";
}

TEST_F(Kvn, ControllaJsonIsOneObjectPerFile) {
    ScriviFile(Dir / "a.kvn", Record("", "B", 61) + Record("D\x81", "R") + "xyz");
    ScriviFile(Dir / "b.kvn", MemoriaIniziale());
    ScriviFile(Dir / "c.txt", std::string(20 * 122, 'x'));
    const Esito esito = Esegui({"controlla", "--json", "a.kvn", "b.kvn", "manca.kvn", "c.txt"});
    EXPECT_EQ(esito.Stato, 1);
    QJsonParseError errore{};
    const QJsonArray file = QJsonDocument::fromJson(QByteArray::fromStdString(esito.Uscita), &errore).array();
    ASSERT_EQ(errore.error, QJsonParseError::NoError) << esito.Uscita;
    ASSERT_EQ(file.size(), 4);

    const QJsonObject a = file[0].toObject();
    EXPECT_EQ(a["file"].toString(), "a.kvn");
    EXPECT_EQ(a["record"].toInt(), 2);
    EXPECT_EQ(a["coda"].toInt(), 3);
    EXPECT_FALSE(a["integro"].toBool(true));
    QStringList problemi;
    for (const QJsonValue& problema : a["problemi"].toArray()) {
        const QJsonObject p = problema.toObject();
        problemi << QString("%1 %2 %3").arg(p["problema"].toString()).arg(p["record"].toInt()).arg(p["campo"].toString());
    }
    // A length byte of 61 reads as 60 bytes of question, all zero: not empty.
    // Its first record is damaged: no lesson may be added to it.
    EXPECT_EQ(problemi, QStringList({"coda 0 ", "non è una memoria 0 ", "lunghezza 1 domanda",
                                     "byte non definiti 2 domanda"}));
    EXPECT_EQ(a["problemi"].toArray()[3].toObject()["byte"].toArray(), QJsonArray({0x81}));

    EXPECT_TRUE(file[1].toObject()["integro"].toBool(false));
    EXPECT_EQ(file[1].toObject()["problemi"].toArray().size(), 0);
    EXPECT_EQ(file[2].toObject()["errore"].toString(), "Cannot open file manca.kvn: non esiste");
    EXPECT_EQ(file[3].toObject()["problemi"].toArray(),
              QJsonArray({QJsonObject{{"problema", "non è una memoria"}, {"danneggiati", 20}, {"su", 20}}}));
}

// --- unisci ----------------------------------------------------------------

TEST_F(Kvn, UnisciTakesWholeRecordsOnlyAndWritesThemClean) {
    const std::string a = MemoriaIniziale() + Record("CANE", "BAU") + "1234567";
    const std::string d = Record("GATTO", "MIAO", -1, -1, '\x55') + Record(Lungo60 + "XX", "R", 90);
    ScriviFile(Dir / "a.kvn", a);
    ScriviFile(Dir / "b.kvn", Record("B", "2") + std::string(121, '\x04'));
    ScriviFile(Dir / "c.kvn", "");
    ScriviFile(Dir / "d.kvn", d);

    const Esito esito = Esegui({"unisci", "-o", "u.kvn", "a.kvn", "b.kvn", "c.kvn", "d.kvn"});
    ASSERT_EQ(esito.Stato, 0) << esito.Errori;
    EXPECT_EQ(esito.Uscita,
              "a.kvn: 2 record presi, 7 byte di coda scartati\n"
              "b.kvn: 1 record preso, 121 byte di coda scartati\n"
              "c.kvn: 0 record presi, 0 byte di coda scartati\n"
              "d.kvn: 2 record presi, 0 byte di coda scartati\n"
              "u.kvn: 5 record\n");
    EXPECT_EQ(LeggiFile(Dir / "u.kvn"), MemoriaIniziale() + Record("CANE", "BAU") + Record("B", "2") +
                                            Record("GATTO", "MIAO") + Record(Lungo60, "R"));
    EXPECT_EQ(LeggiFile(Dir / "a.kvn"), a);
    EXPECT_EQ(LeggiFile(Dir / "d.kvn"), d);
    EXPECT_EQ(Esegui({"chiedi", "--memoria", "u.kvn", "GATTO"}).Uscita, "1\tMIAO\n");
}

TEST_F(Kvn, UnisciSenzaDoppioniKeepsTheFirstOfEachPair) {
    ScriviFile(Dir / "a.kvn", Record("CIAO", "SALVE") + Record("CANE", "BAU") + Record("CANE", "BAU"));
    ScriviFile(Dir / "b.kvn", Record("CANE", "BAU", -1, -1, '\x77') + Record("CANE", "WOOF") +
                                  Record("CIAO", "SALVE") + Record("PERCH\xC8?", "S\xCC") + "xy");
    ScriviFile(Dir / "c.kvn", Record("PERCH\xC8?", "S\xCC") + Record("PERCH\xC8", "S\xCC"));

    const Esito esito = Esegui({"unisci", "--senza-doppioni", "-o", "u.kvn", "a.kvn", "b.kvn", "c.kvn"});
    ASSERT_EQ(esito.Stato, 0) << esito.Errori;
    EXPECT_EQ(esito.Uscita,
              "a.kvn: 2 record presi, 1 doppione tolto, 0 byte di coda scartati\n"
              "b.kvn: 2 record presi, 2 doppioni tolti, 2 byte di coda scartati\n"
              "c.kvn: 1 record preso, 1 doppione tolto, 0 byte di coda scartati\n"
              "u.kvn: 5 record\n");
    EXPECT_EQ(LeggiFile(Dir / "u.kvn"), Record("CIAO", "SALVE") + Record("CANE", "BAU") + Record("CANE", "WOOF") +
                                            Record("PERCH\xC8?", "S\xCC") + Record("PERCH\xC8", "S\xCC"));

    // Many distinct pairs, then all of them again: every repeat is known.
    std::string molti;
    for (int i = 0; i < 3000; ++i) molti += Record("D" + std::to_string(i), "R" + std::to_string(i % 7));
    ScriviFile(Dir / "molti.kvn", molti);
    const Esito ripetuti = Esegui({"unisci", "--senza-doppioni", "-o", "m.kvn", "molti.kvn", "molti.kvn"});
    EXPECT_EQ(ripetuti.Uscita,
              "molti.kvn: 3000 record presi, 0 doppioni tolti, 0 byte di coda scartati\n"
              "molti.kvn: 0 record presi, 3000 doppioni tolti, 0 byte di coda scartati\n"
              "m.kvn: 3000 record\n");
    EXPECT_EQ(LeggiFile(Dir / "m.kvn"), molti);

    // Dropping duplicates changes no answer.
    ASSERT_EQ(Esegui({"unisci", "-o", "tutti.kvn", "a.kvn", "b.kvn", "c.kvn"}).Stato, 0);
    const std::string domande = "CIAO\nCANE\nCANE!\nPERCHÈ?\nPERCHÈ\nGATTO\n";
    EXPECT_EQ(Esegui({"chiedi", "--memoria", "u.kvn"}, domande).Uscita,
              Esegui({"chiedi", "--memoria", "tutti.kvn"}, domande).Uscita);
}

// Repeats met across a block of records and across inputs of very
// different sizes, and counted by statistiche past the table's first room.
TEST_F(Kvn, RepeatsAreFoundAcrossBlocksAndInputsOfAnySize) {
    const std::string piccola = Record("A", "1") + Record("B", "2") + Record("A", "1");
    std::string grande, attesa = Record("A", "1") + Record("B", "2");
    for (int i = 0; i < 5000; ++i) {
        // One repeat of the small memory at the second block's start, one
        // of its own at the end.
        const std::string record = i == 4096 ? Record("B", "2")
                                   : i == 4999 ? Record("D10", "R10")
                                               : Record("D" + std::to_string(i), "R" + std::to_string(i));
        grande += record;
        if (i != 4096 && i != 4999) attesa += record;
    }
    ScriviFile(Dir / "piccola.kvn", piccola);
    ScriviFile(Dir / "grande.kvn", grande);

    const Esito esito =
        Esegui({"unisci", "--senza-doppioni", "-o", "u.kvn", "piccola.kvn", "grande.kvn", "piccola.kvn"});
    ASSERT_EQ(esito.Stato, 0) << esito.Errori;
    EXPECT_EQ(esito.Uscita,
              "piccola.kvn: 2 record presi, 1 doppione tolto, 0 byte di coda scartati\n"
              "grande.kvn: 4998 record presi, 2 doppioni tolti, 0 byte di coda scartati\n"
              "piccola.kvn: 0 record presi, 3 doppioni tolti, 0 byte di coda scartati\n"
              "u.kvn: 5000 record\n");
    EXPECT_EQ(LeggiFile(Dir / "u.kvn"), attesa);

    const Esito statistiche = Esegui({"statistiche", "grande.kvn"});
    EXPECT_TRUE(Contiene(statistiche.Uscita, "record: 5000\ndomande diverse: 4999\nrecord doppi: 1\n"))
        << statistiche.Uscita;
}

TEST_F(Kvn, UnisciRefusesToWriteOverItsInputsOrAnExistingFile) {
    const std::string a = MemoriaIniziale(), b = Record("CANE", "BAU"), vecchia = Record("OLD", "OLD");
    ScriviFile(Dir / "a.kvn", a);
    ScriviFile(Dir / "b.kvn", b);
    ScriviFile(Dir / "vecchia.kvn", vecchia);
    std::filesystem::create_symlink("a.kvn", Dir / "link.kvn");
    // Files that are no memory: a program, a text, random bytes.
    ScriviFile(Dir / "programma", "\x7f" "ELF\x02\x01\x01" + std::string(2000, '\0'));
    ScriviFile(Dir / "LEGGIMI", std::string(40, '#') + " Tivarda\n\nRisponde alle domande in italiano, con pazienza.\n");
    std::mt19937 dado(7);
    std::string casuali(5000, '\0');
    for (char& byte : casuali) byte = static_cast<char>(dado());
    ScriviFile(Dir / "casuali", casuali);
    const std::string nonMemoria =
        " non è una memoria di Tivarda (il primo record non è intero, o ha una lunghezza oltre 60): unisci non lo "
        "prende e non scrive niente.";
    struct Caso {
        std::vector<std::string> Argomenti;
        int Stato;
        std::string Errore;
    } casi[] = {
        {{"unisci", "-o", "a.kvn", "a.kvn", "b.kvn"}, 2, "a.kvn è uno dei file da leggere"},
        {{"unisci", "-o", "./b.kvn", "--forza", "a.kvn", "b.kvn"}, 2, "./b.kvn è uno dei file da leggere"},
        {{"unisci", "-o", "link.kvn", "--forza", "a.kvn"}, 2, "link.kvn è uno dei file da leggere"},
        {{"unisci", "-o", "vecchia.kvn", "a.kvn"}, 1, "vecchia.kvn esiste già: --forza lo sostituisce."},
        {{"unisci", "a.kvn"}, 2, "unisci vuole -o OUT"},
        {{"unisci", "-o", "u.kvn"}, 2, "vuole almeno un FILE"},
        {{"unisci", "-o", "u.kvn", "a.kvn", "manca.kvn"}, 1, "Cannot open file manca.kvn"},
        {{"unisci", "-o", "u.kvn", "a.kvn", "programma"}, 1, "programma" + nonMemoria},
        {{"unisci", "-o", "u.kvn", "LEGGIMI", "a.kvn"}, 1, "LEGGIMI" + nonMemoria},
        {{"unisci", "--forza", "-o", "vecchia.kvn", "a.kvn", "casuali"}, 1, "casuali" + nonMemoria},
    };
    for (const Caso& caso : casi) {
        const Esito esito = Esegui(caso.Argomenti);
        SCOPED_TRACE(caso.Errore);
        EXPECT_EQ(esito.Stato, caso.Stato);
        EXPECT_TRUE(Contiene(esito.Errori, caso.Errore)) << esito.Errori;
        EXPECT_EQ(esito.Uscita, "");
    }
    EXPECT_EQ(LeggiFile(Dir / "a.kvn"), a);
    EXPECT_EQ(LeggiFile(Dir / "b.kvn"), b);
    EXPECT_EQ(LeggiFile(Dir / "vecchia.kvn"), vecchia);
    EXPECT_EQ(FileNellaCartella(), (std::vector<std::string>{"LEGGIMI", "a.kvn", "b.kvn", "casuali", "link.kvn",
                                                             "programma", "vecchia.kvn"}));

    ASSERT_EQ(Esegui({"unisci", "-o", "vecchia.kvn", "--forza", "a.kvn", "b.kvn"}).Stato, 0);
    EXPECT_EQ(LeggiFile(Dir / "vecchia.kvn"), a + b);
}

// Every input is checked before one is refused: each that cannot be joined
// is named, in the order given, and nothing is written.
TEST_F(Kvn, UnisciNamesEveryInputItCannotJoin) {
    std::vector<std::string> comando{"unisci", "-o", "u.kvn"};
    std::string attesi;
    for (int i = 0; i < 306; ++i) {
        const std::string nome = "m" + std::to_string(i) + ".kvn";
        comando.push_back(nome);
        if (i == 7 || i == 150 || i == 305) {
            ScriviFile(Dir / nome, std::string(300, 'x'));
            attesi += "kvn: " + nome +
                      " non è una memoria di Tivarda (il primo record non è intero, o ha una lunghezza oltre 60): "
                      "unisci non lo prende e non scrive niente.\n";
        } else if (i == 200) {
            attesi += "kvn: Cannot open file " + nome + ": non esiste\n";
        } else {
            ScriviFile(Dir / nome, MemoriaIniziale());
        }
    }
    const Esito esito = Esegui(comando);
    EXPECT_EQ(esito.Stato, 1);
    EXPECT_EQ(esito.Errori, attesi);
    EXPECT_EQ(esito.Uscita, "");
    EXPECT_FALSE(std::filesystem::exists(Dir / "u.kvn"));

    // The standard input's copy is named as it was given.
    const Esito ingresso = Esegui({"unisci", "-o", "u.kvn", "m0.kvn", "-"}, std::string(300, 'x'));
    EXPECT_EQ(ingresso.Stato, 1);
    EXPECT_TRUE(ingresso.Errori.starts_with("kvn: - non è una memoria di Tivarda")) << ingresso.Errori;
}

// Inputs are read one after another: a join takes more memories than kvn
// may hold open, without repeats too, though each repeat is checked against
// an earlier input opened again.
TEST_F(Kvn, UnisciJoinsMoreMemoriesThanItMayHoldOpen) {
    LimiteAperti = 32;
    std::vector<std::string> comando{"unisci", "-o", "u.kvn"};
    std::string unite, senzaDoppioni;
    for (int i = 0; i < 300; ++i) {
        // Memory i repeats memory i / 2's first record.
        const std::string nome = "m" + std::to_string(i) + ".kvn", record = Record("D" + std::to_string(i), "R");
        ScriviFile(Dir / nome, record + Record("D" + std::to_string(i / 2), "R"));
        comando.push_back(nome);
        unite += record + Record("D" + std::to_string(i / 2), "R");
        senzaDoppioni += record;
    }
    const Esito esito = Esegui(comando);
    ASSERT_EQ(esito.Stato, 0) << esito.Errori;
    EXPECT_TRUE(Contiene(esito.Uscita, "m299.kvn: 2 record presi, 0 byte di coda scartati\nu.kvn: 600 record\n"));
    EXPECT_EQ(LeggiFile(Dir / "u.kvn"), unite);

    // Without repeats, on one thread and on several, each holding inputs of its own.
    comando.insert(comando.begin() + 1, {"--senza-doppioni", "--forza"});
    for (const rlim_t limite : {32, 200}) {
        SCOPED_TRACE(limite);
        LimiteAperti = limite;
        const Esito senza = Esegui(comando);
        ASSERT_EQ(senza.Stato, 0) << senza.Errori;
        EXPECT_TRUE(Contiene(senza.Uscita, "m299.kvn: 1 record preso, 1 doppione tolto, 0 byte di coda scartati\nu.kvn: 300 record\n"));
        EXPECT_EQ(LeggiFile(Dir / "u.kvn"), senzaDoppioni);
    }
}

// A long join shows how far it has gone on its standard error when that
// is a terminal, on a line that fits it, and clears the line before its
// report; into a pipe or a file it writes the report alone. Its reader
// takes the records only after a second and a half, so that the join is
// long on any machine; script (Debian's bsdutils) gives it a pseudo-terminal
// 50 columns wide and keeps what reached it.
TEST_F(Kvn, ALongJoinShowsItsProgressOnATerminalOnly) {
    MemoriaRada(Dir / "grande.kvn", 100'000);
    ScriviFile(Dir / "unisci.sh", std::string("'") + KVN + "' unisci -o - grande.kvn | { sleep 1.5; cat >/dev/null; }\n");
    const std::string cartella = "cd '" + Dir.Percorso.string() + "' && ";
    ASSERT_EQ(std::system((cartella + "script -qec 'stty cols 50; sh unisci.sh' /dev/null </dev/null >terminale.txt").c_str()), 0);
    ASSERT_EQ(std::system((cartella + "sh unisci.sh 2>errori.txt").c_str()), 0);

    const std::string resoconto = "grande.kvn: 100000 record presi, 0 byte di coda scartati\n-: 100000 record\n";
    EXPECT_EQ(LeggiFile(Dir / "errori.txt"), resoconto);
    // The terminal ends its lines with \r\n; the line shown is written over.
    std::string terminale = LeggiFile(Dir / "terminale.txt"), atteso = resoconto;
    for (std::size_t a = 0; (a = atteso.find('\n', a)) != std::string::npos; a += 2) atteso.insert(a, "\r");
    EXPECT_TRUE(terminale.starts_with("\runisci: ")) << terminale;
    EXPECT_TRUE(Contiene(terminale, " di 100.000 record (")) << terminale;
    EXPECT_TRUE(Contiene(terminale, "%), ")) << terminale;
    ASSERT_TRUE(terminale.ends_with(atteso)) << terminale;
    const std::string prima = terminale.substr(0, terminale.size() - atteso.size());
    for (std::size_t a = 0, b; a < prima.size(); a = b + 1) {
        b = std::min(prima.find('\r', a), prima.size());
        EXPECT_LT(b - a, 50u) << "a line wider than the terminal: " << prima.substr(a, b - a);
    }
    const std::size_t pulita = prima.find_last_not_of(' ', prima.size() - 2);
    EXPECT_TRUE(prima.ends_with(" \r") && prima[pulita] == '\r') << "the line is not cleared before the report";
}

// A join of a file that changes under it would be neither the file before
// nor the one after: it stops, and writes nothing.
TEST_F(Kvn, UnisciRefusesAnInputThatChangesWhileRead) {
    constexpr std::uintmax_t Record = 8'000'000;
    const std::string zeri = Dir / "zeri.kvn";
    const struct {
        const char* Nome;
        std::uintmax_t Dopo;  // the input's size once kvn has begun to write
    } casi[] = {{"shrinks", 10 * 122}, {"grows", (Record + 1) * 122}};
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        MemoriaRada(zeri, Record);
        const pid_t kvn = Avvia({"unisci", "--senza-doppioni", "-o", "u.kvn", "zeri.kvn"});
        ASSERT_TRUE(AspettaChe(kvn, [&] { return C_eFile(Dir, "u.kvn."); }));
        std::filesystem::resize_file(zeri, caso.Dopo);
        const Esito esito = Attendi(kvn);
        EXPECT_EQ(esito.Stato, 1);
        EXPECT_EQ(esito.Errori, "kvn: zeri.kvn è cambiato mentre veniva letto (976000000 byte, poi " +
                                    std::to_string(caso.Dopo) + "): u.kvn non viene scritto.\n");
        EXPECT_EQ(FileNellaCartella(), std::vector<std::string>{"zeri.kvn"});
    }
}

// A file rewritten in place under the join, its size the same, would give a
// memory that never was: the records read before from the old file, those
// after from the new one. kvn's reading is held still halfway, by a
// library preloaded into it, while dd rewrites two records, one already
// read and one not yet; the join stops, and writes nothing. The watch on
// the inputs sees the rewrite; where the system gives no watch, the file's
// times do, once the rewrite comes later than their grain.
TEST_F(Kvn, UnisciRefusesAnInputRewrittenInPlaceWhileRead) {
    constexpr std::uintmax_t Quanti = 1'000'000;
    const std::string zeri = Dir / "zeri.kvn", via = Dir / "via";
    ASSERT_EQ(mkfifo(via.c_str(), 0600), 0);
    ScriviFile(Dir / "nuovo.kvn", Record("CANE", "BAU"));
    const struct {
        const char* Nome;
        std::vector<std::string> Argomenti;
        bool SenzaVista;
    } casi[] = {
        {"one after another", {"unisci", "-o", "u.kvn", "zeri.kvn"}, false},
        {"without repeats", {"unisci", "--senza-doppioni", "-o", "u.kvn", "zeri.kvn"}, false},
        {"no watch: the times", {"unisci", "-o", "u.kvn", "zeri.kvn"}, true},
        {"no watch, without repeats", {"unisci", "--senza-doppioni", "-o", "u.kvn", "zeri.kvn"}, true},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        std::filesystem::remove(Dir / "u.kvn");
        MemoriaRada(zeri, Quanti);
        // Held at the first read from the 100,001st record on, its record
        // 11 read and its record 900,001 not: blocks are read in order.
        Ambiente = {{"LD_PRELOAD", LETTURE_SOSPESE},
                    {"TIVARDA_SOSPENDI_A", std::to_string(100'000 * 122)},
                    {"TIVARDA_SOSPENDI_SU", via}};
        if (caso.SenzaVista) Ambiente.emplace_back("TIVARDA_SENZA_VISTA", "1");
        const pid_t kvn = Avvia(caso.Argomenti);
        int sospesa = -1;  // opens once kvn waits on the other end
        ASSERT_TRUE(AspettaChe(kvn, [&] { return (sospesa = open(via.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }))
            << LeggiFile(Dir / ".errori");
        // Past any grain of the file's times since kvn looked at them.
        if (caso.SenzaVista) usleep(50'000);
        for (const char* dove : {"10", "900000"})
            ASSERT_EQ(std::system(("cd '" + Dir.Percorso.string() + "' && dd if=nuovo.kvn of=zeri.kvn bs=122 seek=" +
                                   dove + " conv=notrunc status=none")
                                      .c_str()),
                      0);
        close(sospesa);
        const Esito esito = Attendi(kvn);
        EXPECT_EQ(esito.Stato, 1);
        EXPECT_EQ(esito.Errori, "kvn: zeri.kvn è cambiato mentre veniva letto: u.kvn non viene scritto.\n");
        EXPECT_EQ(FileNellaCartella(), (std::vector<std::string>{"nuovo.kvn", "via", "zeri.kvn"}));
    }
}

// A file written anew takes the old one's place as the old one stood: its
// rights stay, and a link still points to it.
TEST_F(Kvn, AFileWrittenAnewKeepsItsRightsAndItsLinks) {
    namespace fs = std::filesystem;
    ScriviFile(Memoria, MemoriaIniziale() + Record("CANE", "BAU"));
    fs::permissions(Memoria, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ScriviFile(Dir / "vecchia.tsv", "VECCHIA\n");
    fs::create_symlink("vecchia.tsv", Dir / "link.tsv");

    ASSERT_EQ(Esegui({"dimentica", "--si", "2"}).Stato, 0);
    ASSERT_EQ(Esegui({"esporta", "--forza", "-o", "link.tsv"}).Stato, 0);
    EXPECT_EQ(LeggiFile(Memoria), MemoriaIniziale());
    EXPECT_EQ(fs::status(Memoria).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(fs::is_symlink(Dir / "link.tsv"));
    EXPECT_EQ(LeggiFile(Dir / "vecchia.tsv"), "1\tCIAO\tCIAO, COME STAI?\n");
    EXPECT_EQ(FileNellaCartella(), (std::vector<std::string>{"link.tsv", "memoria.kvn", "vecchia.tsv"}));
}

// Run by root, a writer gives the file it puts in place to the old one's
// owner and group, who can then go on writing it.
TEST_F(Kvn, AFileWrittenAnewKeepsItsOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    const std::vector<std::string> comandi[] = {
        {"dimentica", "--si", "2"},
        {"cancella", "--si"},
        {"unisci", "--forza", "-o", "altra.kvn", "memoria.kvn"},
        {"importa", "--forza", "t.tsv", "-o", "altra.kvn"},
        {"esporta", "--forza", "-o", "m.tsv"},
    };
    for (const auto& comando : comandi) {
        SCOPED_TRACE(comando[0]);
        const std::string scritto = Dir / (comando[0] == "unisci" || comando[0] == "importa" ? "altra.kvn"
                                           : comando[0] == "esporta"                         ? "m.tsv"
                                                                                             : "memoria.kvn");
        ScriviFile(Memoria, MemoriaIniziale() + Record("CANE", "BAU"));
        ScriviFile(Dir / "t.tsv", "CANE\tBAU\n");
        ScriviFile(Dir / "altra.kvn", MemoriaIniziale());
        ScriviFile(Dir / "m.tsv", "");
        ASSERT_EQ(chown(scritto.c_str(), 4242, 4343), 0);
        ASSERT_EQ(chmod(scritto.c_str(), 0640), 0);
        const Esito esito = Esegui(comando);
        ASSERT_EQ(esito.Stato, 0) << esito.Errori;
        struct stat dopo {};
        ASSERT_EQ(stat(scritto.c_str(), &dopo), 0);
        EXPECT_EQ(dopo.st_uid, 4242u);
        EXPECT_EQ(dopo.st_gid, 4343u);
        EXPECT_EQ(dopo.st_mode & 07777, 0640u);
    }
}

// Whatever ends a writer short of SIGKILL, the new file it was writing goes
// with it, the old one stays whole, and kvn dies of that signal. Only a
// signal that a machine slowed to a crawl delivers once the new file is
// going into place may find the work done: kvn then finishes and says so.
TEST_F(Kvn, ASignalTakesTheHalfWrittenFileWithIt) {
    MemoriaRada(Dir / "zeri.kvn", 8'000'000);
    const std::uintmax_t zeri = 8'000'000u * 122;
    const struct {
        std::vector<std::string> Comando;
        std::string Nuovo;  // how the new file's name begins
        int Segnale;
        std::string Scritto;  // the file it writes
        std::function<bool(const std::string&)> Intero;  // that file, once the work is done
    } casi[] = {
        {{"unisci", "--forza", "-o", "vecchia.kvn", "zeri.kvn"}, "vecchia.kvn.", SIGINT, "vecchia.kvn",
         [&](const std::string& nome) { return std::filesystem::file_size(nome) == zeri; }},
        {{"esporta", "--forza", "-m", "zeri.kvn", "-o", "vecchia.tsv"}, "vecchia.tsv.", SIGTERM, "vecchia.tsv",
         [&](const std::string& nome) { return std::filesystem::file_size(nome) > zeri / 122 * 3; }},
        {{"dimentica", "--si", "-m", "zeri.kvn", "1"}, "zeri.kvn.", SIGHUP, "zeri.kvn",
         [&](const std::string& nome) { return std::filesystem::file_size(nome) == zeri - 122; }},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.Comando[0]);
        if (std::filesystem::file_size(Dir / "zeri.kvn") != zeri) MemoriaRada(Dir / "zeri.kvn", 8'000'000);
        ScriviFile(Dir / "vecchia.kvn", MemoriaIniziale());
        ScriviFile(Dir / "vecchia.tsv", "1\tCIAO\tSALVE\n");
        const std::vector<std::string> prima = FileNellaCartella();
        const std::map<std::string, std::string> vecchi{{"vecchia.kvn", MemoriaIniziale()},
                                                        {"vecchia.tsv", "1\tCIAO\tSALVE\n"}};
        const pid_t kvn = Avvia(caso.Comando);
        ASSERT_TRUE(AspettaChe(kvn, [&] { return C_eFile(Dir, caso.Nuovo); }));
        kill(kvn, caso.Segnale);
        const Esito esito = Attendi(kvn);
        EXPECT_EQ(FileNellaCartella(), prima) << "a half-written file stayed behind";
        if (esito.Segnale == 0) {
            EXPECT_EQ(esito.Stato, 0) << esito.Errori;
            EXPECT_TRUE(caso.Intero(Dir / caso.Scritto)) << "done, but not whole";
        } else {
            EXPECT_EQ(esito.Segnale, caso.Segnale) << esito.Errori;
            if (vecchi.count(caso.Scritto)) {
                EXPECT_EQ(LeggiFile(Dir / caso.Scritto), vecchi.at(caso.Scritto));
            }
            EXPECT_EQ(std::filesystem::file_size(Dir / "zeri.kvn"), zeri);
        }
    }
}

// importa reads its whole input before it makes the new file: while it
// waits on a pipe there is nothing to leave behind.
TEST_F(Kvn, ImportaMakesItsFileOnlyOnceItsInputIsRead) {
    int tubo = -1;
    const pid_t kvn = Avvia({"importa", "--formato", "tsv", "-", "-o", "nuova.kvn"}, "", &tubo);
    const std::string riga = "CANE\tBAU\n";
    ASSERT_EQ(write(tubo, riga.data(), riga.size()), static_cast<ssize_t>(riga.size()));
    ASSERT_TRUE(AspettaChe(kvn, [&] {
        int nelTubo = 0;
        return ioctl(tubo, FIONREAD, &nelTubo) == 0 && nelTubo == 0;  // kvn has read it
    }));
    EXPECT_EQ(FileNellaCartella(), std::vector<std::string>{});
    kill(kvn, SIGTERM);
    close(tubo);
    EXPECT_EQ(Attendi(kvn).Segnale, SIGTERM);
    EXPECT_EQ(FileNellaCartella(), std::vector<std::string>{});
}

// Every command that writes a file writes it whole or not at all.
TEST_F(Kvn, AnInterruptedWriteLeavesTheOldFileWhole) {
    std::string grande, tabella;
    const std::string risposta(50, 'R');
    for (int i = 0; i < 100; ++i) {
        grande += Record("DOMANDA " + std::to_string(i), risposta);
        tabella += "DOMANDA " + std::to_string(i) + "\t" + risposta + "\n";
    }
    ScriviFile(Dir / "grande.kvn", grande);
    ScriviFile(Dir / "grande.tsv", tabella);
    ScriviFile(Dir / "vecchia.kvn", MemoriaIniziale());
    ScriviFile(Dir / "vecchia.csv", "1,CIAO,SALVE\n");
    const std::vector<std::string> prima = FileNellaCartella();

    LimiteFile = 4000;  // room for a part of each new file
    const std::vector<std::string> comandi[] = {
        {"unisci", "--forza", "-o", "vecchia.kvn", "grande.kvn"},
        {"importa", "--forza", "grande.tsv", "-o", "vecchia.kvn"},
        {"esporta", "--forza", "grande.kvn", "-o", "vecchia.csv"},
        {"dimentica", "--si", "--memoria", "grande.kvn", "1"},
    };
    for (const auto& comando : comandi) {
        SCOPED_TRACE(comando[0]);
        const Esito esito = Esegui(comando);
        EXPECT_EQ(esito.Stato, 1);
        EXPECT_EQ(esito.Errori, "kvn: Stream write error: File too large\n");  // the cause comes through
        EXPECT_EQ(LeggiFile(Dir / "grande.kvn"), grande);
        EXPECT_EQ(LeggiFile(Dir / "vecchia.kvn"), MemoriaIniziale());
        EXPECT_EQ(LeggiFile(Dir / "vecchia.csv"), "1,CIAO,SALVE\n");
        EXPECT_EQ(FileNellaCartella(), prima) << "a half-written file stayed behind";
    }
}

// Held by the program, a memory is read by every command that only reads,
// and written or replaced by none.
TEST_F(Kvn, AMemoryHeldByTheProgramIsReadButNeverReplaced) {
    ScriviFile(Dir / "altra.kvn", Record("CANE", "BAU"));
    ScriviFile(Dir / "t.tsv", "CANE\tBAU\n");
    C_analizza programma(Memoria);
    const std::vector<std::string> lettori[] = {
        {"controlla", "memoria.kvn"}, {"unisci", "--forza", "-o", "u.kvn", "altra.kvn", "memoria.kvn"},
        {"elenca"},                   {"esporta", "--forza", "-o", "m.tsv"},
        {"spiega", "CIAO"},           {"statistiche"},
    };
    for (const auto& comando : lettori) {
        SCOPED_TRACE(comando[0]);
        const Esito esito = Esegui(comando);
        EXPECT_EQ(esito.Stato, 0) << esito.Errori;
        EXPECT_FALSE(esito.Uscita.empty());
    }
    EXPECT_EQ(LeggiFile(Dir / "u.kvn"), Record("CANE", "BAU") + MemoriaIniziale());
    const std::vector<std::string> scrittori[] = {
        {"unisci", "--forza", "-o", "memoria.kvn", "altra.kvn"},
        {"importa", "--forza", "t.tsv", "-o", "memoria.kvn"},
        {"esporta", "--forza", "-m", "altra.kvn", "-o", "memoria.kvn", "--formato", "tsv"},
        {"insegna", "CANE", "BAU"},
        {"dimentica", "--si", "1"},
        {"cancella", "--si"},
    };
    for (const auto& comando : scrittori) {
        SCOPED_TRACE(comando[0]);
        const Esito esito = Esegui(comando);
        EXPECT_EQ(esito.Stato, 1);
        EXPECT_EQ(esito.Errori, "kvn: Cannot open file memoria.kvn: in uso da un altro programma\n");
        EXPECT_EQ(LeggiFile(Memoria), MemoriaIniziale());
        EXPECT_EQ(FileNellaCartella(), (std::vector<std::string>{"altra.kvn", "m.tsv", "memoria.kvn", "t.tsv", "u.kvn"}));
    }
}

// --- elenca, esporta, importa ------------------------------------------------

TEST_F(Kvn, ElencaWritesEachFormat) {
    // Formula-like texts get an apostrophe in tsv and csv, for spreadsheets.
    ScriviFile(Dir / "m.kvn", Record("PERCH\xC8?", "PERCH\xC9 S\xCC, \"OK\"") + Record("A\tB\\C", "RIGA\nDUE\r") +
                                  Record("", "") + Record("=1+1", "'@A") + "coda");
    struct Caso {
        std::vector<std::string> Opzioni;
        std::string Atteso;
    } casi[] = {
        {{},
         "1\tPERCHÈ?\tPERCHÉ SÌ, \"OK\"\n"
         "2\tA\\tB\\\\C\tRIGA\\nDUE\\r\n"
         "3\t\t\n"
         "4\t'=1+1\t''@A\n"},
        {{"--grezzo"},
         "1\tPERCH\xC8?\tPERCH\xC9 S\xCC, \"OK\"\n"
         "2\tA\\tB\\\\C\tRIGA\\nDUE\\r\n"
         "3\t\t\n"
         "4\t'=1+1\t''@A\n"},
        {{"--formato", "csv"},
         "numero,domanda,risposta\n"
         "1,PERCHÈ?,\"PERCHÉ SÌ, \"\"OK\"\"\"\n"
         "2,A\tB\\C,\"RIGA\nDUE\r\"\n"
         "3,,\n"
         "4,'=1+1,''@A\n"},
        {{"--formato", "json"},
         "[\n"
         "{\"domanda\":\"PERCHÈ?\",\"numero\":1,\"risposta\":\"PERCHÉ SÌ, \\\"OK\\\"\"},\n"
         "{\"domanda\":\"A\\tB\\\\C\",\"numero\":2,\"risposta\":\"RIGA\\nDUE\\r\"},\n"
         "{\"domanda\":\"\",\"numero\":3,\"risposta\":\"\"},\n"
         "{\"domanda\":\"=1+1\",\"numero\":4,\"risposta\":\"'@A\"}\n"
         "]\n"},
    };
    for (const Caso& caso : casi) {
        std::vector<std::string> argomenti{"elenca", "m.kvn"};
        argomenti.insert(argomenti.end(), caso.Opzioni.begin(), caso.Opzioni.end());
        const Esito esito = Esegui(argomenti);
        EXPECT_EQ(esito.Stato, 0) << esito.Errori;
        EXPECT_EQ(esito.Uscita, caso.Atteso);
    }
    EXPECT_EQ(Esegui({"elenca", "m.kvn", "--formato", "xml"}).Stato, 2);
    EXPECT_EQ(Esegui({"elenca", "m.kvn", "--formato", "json", "--grezzo"}).Stato, 2);
    EXPECT_EQ(Esegui({"elenca", "m.kvn", "altra.kvn"}).Stato, 2);
    EXPECT_EQ(Esegui({"elenca"}).Errori, "kvn: Cannot open file memoria.kvn: non esiste\n");
}

TEST_F(Kvn, EsportaThenImportaGivesTheSameMemoryBack) {
    // Clean records only: importing writes records as lessons are written.
    // The one with no question, which controlla names, is no lesson: it
    // comes back as an empty row, skipped.
    const std::string prima = MemoriaIniziale() + Record("PERCH\xC8?", "PERCH\xC9 S\xCC, 5 \x80") +
                              Record("A\tB\\C,\"D\"", "RIGA\nDUE\r\n") + Record(Lungo60, Lungo60);
    const std::string dopo = Record("STRANO \x81\x9D", "\xFF") + Record("=HYPERLINK(\"X\")", "-5") + Record("'+", "''@'");
    const std::string memoria = prima + dopo;
    std::string maiuscola = memoria;
    maiuscola[4 * DimRecord + OffsetRisposta] = '\x9F';  // Ÿ
    ScriviFile(Memoria, prima + Record("", "") + dopo);
    for (const std::string formato : {"tsv", "csv"}) {
        for (const bool grezzo : {false, true}) {
            SCOPED_TRACE(formato + (grezzo ? " --grezzo" : ""));
            std::vector<std::string> esporta{"esporta", "--forza", "-o", "m." + formato};
            std::vector<std::string> importa{"importa", "--forza", "m." + formato, "-o", "copia.kvn"};
            if (grezzo) {
                esporta.push_back("--grezzo");
                importa.push_back("--grezzo");
            }
            const Esito esportato = Esegui(esporta);
            ASSERT_EQ(esportato.Stato, 0) << esportato.Errori;
            EXPECT_EQ(esportato.Uscita, "m." + formato + ": 8 record\n");
            const Esito importato = Esegui(importa);
            ASSERT_EQ(importato.Stato, 0) << importato.Errori;
            // Texts go in as the window takes them: the small ÿ as its capital.
            EXPECT_EQ(importato.Uscita,
                      "m." + formato + ": 1 riga vuota saltata\n" +
                          (grezzo ? "" : "m." + formato + ": 1 testo portato in maiuscolo, come li scrive la finestra\n") +
                          "copia.kvn: 7 record da m." + formato + "\n");
            EXPECT_EQ(LeggiFile(Dir / "copia.kvn"), grezzo ? memoria : maiuscola);
        }
    }
    const Esito json = Esegui({"esporta", "-o", "m.json"});
    EXPECT_EQ(json.Stato, 0) << json.Errori;
    EXPECT_EQ(LeggiFile(Dir / "m.json"), Esegui({"elenca", "--formato", "json"}).Uscita);
    EXPECT_EQ(Esegui({"esporta", "-o", "m.txt"}).Stato, 2) << "no format to be had from the name";
    EXPECT_EQ(Esegui({"esporta", "-o", "m.json"}).Stato, 1) << "an existing file needs --forza";
}

TEST_F(Kvn, ImportaTellsWhatItCutOrReplaced) {
    ScriviFile(Dir / "t.csv",
               "\xEF\xBB\xBF"
               "Domanda,Risposta\r\n"
               "CIAO,SALVE\r\n"
               "NEVE ☃,FIOCCO 雪 E ☃\r\n" +
                   std::string(70, 'A') + ",OK\r\n"
                   "\r\n"
                   "7,PERCHÈ?,\"PERCHÉ\r\nSÌ\"\r\n"
                   ",SENZA NUMERO,X");
    const Esito esito = Esegui({"importa", "t.csv", "-o", "m.kvn"});
    ASSERT_EQ(esito.Stato, 0) << esito.Errori;
    EXPECT_EQ(esito.Errori,
              "kvn: riga 3, domanda: non c'è in code page 1252, diventa «?»: «☃»\n"
              "kvn: riga 3, risposta: non c'è in code page 1252, diventa «?»: «雪» «☃»\n"
              "kvn: riga 4, domanda: tagliata a 60 caratteri, tolto «AAAAAAAAAA»\n");
    EXPECT_EQ(esito.Uscita, "t.csv: 1 riga vuota saltata\nm.kvn: 5 record da t.csv\n");
    EXPECT_EQ(LeggiFile(Dir / "m.kvn"), Record("CIAO", "SALVE") + Record("NEVE ?", "FIOCCO ? E ?") +
                                            Record(std::string(60, 'A'), "OK") +
                                            Record("PERCH\xC8?", "PERCH\xC9\r\nS\xCC") + Record("SENZA NUMERO", "X"));
}

TEST_F(Kvn, ImportaRefusesATableItCannotRead) {
    struct Caso {
        const char* File;
        std::string Contenuto;
        int Stato;
        std::string Errore;
    } casi[] = {
        {"t.csv", "A,B\n\"APERTA,X\n", 1, "t.csv, riga 2: virgolette aperte e mai chiuse"},
        {"t.csv", "\"A\"B,C\n", 1, "t.csv, riga 1: dopo le virgolette chiuse"},
        {"t.csv", "A,B,C,D\n", 1, "t.csv, riga 1: ci sono 4 campi: servono domanda e risposta"},
        {"t.tsv", "A\tB\nUNO\n", 1, "t.tsv, riga 2: ci sono 1 campi: servono domanda e risposta"},
        {"t.tsv", "X\tA\tB\n", 1, "t.tsv, riga 1: il primo di tre campi non è un numero"},
        {"t.tsv", "A\tB\t\n", 1, "t.tsv, riga 1: il primo di tre campi non è un numero"},
        {"t.tsv", "1\tA\tB\n2\tC\n", 1, "t.tsv, riga 2: ci sono 2 campi, ma in questo file ogni riga comincia "
                                          "con il suo numero"},
        {"t.csv", "numero,domanda,risposta\nCIAO,SALVE\n", 1, "t.csv, riga 2: ci sono 2 campi, ma in questo file"},
        {"t.csv", "A;B\n", 2, "separatore sconosciuto 'spazio'"},
        {"t.csv", "A;B\n", 2, "codifica sconosciuta 'latin9'"},
        {"t.csv", "", 1, "t.csv non ha nessuna riga da importare"},
        {"t.csv", "numero,domanda,risposta\n", 1, "t.csv non ha nessuna riga da importare"},
        {"t.txt", "A\tB\n", 2, "usa --formato"},
        {"t.jsonl", "{\"domanda\":\"A\",\"risposta\":\"B\"}\n{\"domanda\":\"A\"}\n", 1,
         "t.jsonl, riga 2: serve un oggetto con i testi «domanda» e «risposta»"},
        {"t.jsonl", "{\"domanda\":\"A\",\"risposta\":\"B\"}\n{\"domanda\":\"A\",\n", 1, "t.jsonl, riga 2, byte 16: JSON illeggibile: il testo finisce"},
        // Any object of a list that is no record is named once the list is known to be JSON.
        {"t.json", "[1, {\"domanda\":\"A\",\"risposta\":\"B\"}]", 1,
         "t.json, riga 1: serve un oggetto con i testi «domanda» e «risposta»"},
        {"t.json", "[1, {\"domanda\":\"A\",\"risposta\":\"B\"} x]", 1, "t.json, riga 1, byte 36: serve un elenco JSON di oggetti ("},
        {"t.json", "{\"domanda\":\"A\",\"risposta\":\"B\"}", 1, "t.json: serve un elenco JSON di oggetti"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Contenuto);
        ScriviFile(Dir / caso.File, caso.Contenuto);
        std::vector<std::string> argomenti = {"importa", caso.File, "-o", "m.kvn"};
        if (Contiene(caso.Errore, "separatore sconosciuto")) argomenti.insert(argomenti.end(), {"--separatore", "spazio"});
        if (Contiene(caso.Errore, "codifica sconosciuta")) argomenti.insert(argomenti.end(), {"--codifica", "latin9"});
        const Esito esito = Esegui(argomenti);
        EXPECT_EQ(esito.Stato, caso.Stato);
        EXPECT_TRUE(Contiene(esito.Errori, caso.Errore)) << esito.Errori;
        EXPECT_FALSE(std::filesystem::exists(Dir / "m.kvn"));
        std::filesystem::remove(Dir / caso.File);
    }
    EXPECT_EQ(Esegui({"importa", "manca.tsv", "-o", "m.kvn"}).Errori, "kvn: Cannot open file manca.tsv: non esiste\n");
    ScriviFile(Dir / "t.tsv", "A\tB\n");
    EXPECT_EQ(Esegui({"importa", "t.tsv", "--formato", "csv", "--separatore", "virgola", "-o", "m.kvn"}).Errori,
              "kvn: t.tsv, riga 1: ci sono 1 campi: servono domanda e risposta, con o senza il numero davanti\n");
}

// --- spiega ----------------------------------------------------------------

TEST_F(Kvn, SpiegaAgreesWithChiedi) {
    const std::vector<std::pair<std::string, std::string>> coppie = {
        {"CIAO", "CIAO, COME STAI?"}, {"DOVE ABITI?", "A ROMA"},  {"DOVE ABITI TU?", "A MILANO"},
        {"COME STAI", "BENE"},        {"STAI COME", "MALE"},      {"CANE", ""},
        {"CANE NERO", "BAU"},         {"CIAO", "DOPPIO"},         {"PERCH\xC8?", "S\xCC"},
    };
    std::string memoria;
    for (const auto& [domanda, risposta] : coppie) memoria += Record(domanda, risposta);
    ScriviFile(Memoria, memoria);

    // Raw bytes both ways, so answers compare with the stored ones.
    const std::string domande[] = {
        "CIAO", "CIAO!", "DOVE ABITI", "STAI COME?", "COME STAI?", "CANE?",       "CANE NERO!",
        "NERO CANE", "XYZ", "ciao", "PERCH\xC8?", "PERCH\xC8", "DOVE ABITI? " + std::string(60, 'X'),
    };
    for (const std::string& domanda : domande) {
        SCOPED_TRACE(domanda);
        const std::string chiesto = Esegui({"chiedi", "--grezzo", domanda}).Uscita;
        const Esito spiegato = Esegui({"spiega", "--grezzo", domanda});
        ASSERT_EQ(spiegato.Stato, 0) << spiegato.Errori;
        const std::string tipo = chiesto.substr(0, 1), risposta = chiesto.substr(2, chiesto.size() - 3);
        EXPECT_TRUE(Contiene(spiegato.Uscita, "\nTipo di risposta: " + tipo + " (")) << spiegato.Uscita;
        EXPECT_TRUE(Contiene(spiegato.Uscita, "\nRisposta: " + risposta + "\n")) << spiegato.Uscita;

        // The record marked as the winner is the one whose answer came; when
        // a winner gives "not understood", its answer is empty.
        const std::size_t vince = spiegato.Uscita.find("Vince il record ");
        if (vince == std::string::npos) {
            EXPECT_EQ(tipo, "3");
            continue;
        }
        const std::string& vincitore = coppie.at(std::stoul(spiegato.Uscita.substr(vince + 16)) - 1).second;
        EXPECT_EQ(vincitore, tipo == "3" ? "" : risposta);
    }
}

TEST_F(Kvn, SpiegaShowsTheFiveBestWithTheirWords) {
    ScriviFile(Memoria, MemoriaIniziale() + Record("DOVE ABITI TU?", "2") + Record("DOVE ABITI?", "3") +
                            Record("ABITI?", "1") + Record("DOVE ABITI?", "3 ANCHE") + Record("ABITI DOVE", "3 ORA") +
                            Record("MA DOVE ABITI ORA?", "2 ANCHE") + Record("ABITI.", "1 ANCHE") +
                            Record("DOVE SEI?", "0"));
    const Esito esito = Esegui({"spiega", "DOVE ABITI"});
    EXPECT_EQ(esito.Stato, 0) << esito.Errori;
    EXPECT_EQ(esito.Uscita,
              "Domanda: «DOVE ABITI»\n"
              "Nessun record (su 9) ha esattamente questa domanda.\n"
              "Parole della domanda: «ABITI» «DOVE»\n"
              "I record con il punteggio più alto (* vince):\n"
              "  * record 3, punteggio 3: «DOVE ABITI?» → «3»\n"
              "      parole: «ABITI» «DOVE»\n"
              "    record 5, punteggio 3: «DOVE ABITI?» → «3 ANCHE»\n"
              "      parole: «ABITI» «DOVE»\n"
              "    record 6, punteggio 3: «ABITI DOVE» → «3 ORA»\n"
              "      parole: «ABITI» «DOVE»\n"
              "    record 2, punteggio 2: «DOVE ABITI TU?» → «2»\n"
              "      parole: «ABITI» «DOVE» «TU»\n"
              "    record 7, punteggio 2: «MA DOVE ABITI ORA?» → «2 ANCHE»\n"
              "      parole: «ABITI» «DOVE» «ORA» «MA»\n"
              "Vince il record 3.\n"
              "Tipo di risposta: 2 (simile)\n"
              "Risposta: 3\n");

    EXPECT_EQ(Esegui({"spiega", "DOVE ABITI?"}).Uscita,
              "Domanda: «DOVE ABITI?»\n"
              "Il record 3 ha esattamente questa domanda: «DOVE ABITI?» → «3»\n"
              "Vince il record 3.\n"
              "Tipo di risposta: 1 (esatta)\n"
              "Risposta: 3\n");
    EXPECT_EQ(Esegui({"spiega", "CIAO", "DOVE"}).Stato, 2);
}

// --- statistiche -------------------------------------------------------------

TEST_F(Kvn, StatisticheCountsRecordsDuplicatesAndWords) {
    ScriviFile(Dir / "m.kvn", MemoriaIniziale() + Record("COME STAI?", "BENE") +
                                  Record("COME STAI?", "BENE", -1, -1, '\x11') + Record("COME VA?", "") +
                                  Record("PERCH\xC8 IL CANE?", "") + Record("COME STAI?", "MALE") + "xy");
    const Esito esito = Esegui({"statistiche", "m.kvn"});
    EXPECT_EQ(esito.Stato, 0) << esito.Errori;
    EXPECT_EQ(esito.Uscita,
              "record: 6\n"
              "domande diverse: 4\n"
              "record doppi: 1\n"
              "risposte vuote: 2\n"
              "coda spaiata: 2 byte\n"
              "parole più comuni delle domande:\n"
              "  COME\t4\n"
              "  STAI\t3\n"
              "  CANE\t1\n"
              "  CIAO\t1\n"
              "  PERCHÈ\t1\n"
              "  VA\t1\n");
}

// --- dimentica, cancella -------------------------------------------------------

TEST_F(Kvn, DimenticaAsksAndOnlyAYesChangesTheMemory) {
    const std::string prima = MemoriaIniziale() + Record("CANE", "BAU") + Record("GATTO", "MIAO", -1, -1, '\x33') + "zz";
    struct Caso {
        std::string Ingresso;
        bool Cambia;
    } casi[] = {
        {"s\n", true}, {"si\n", true}, {"SÌ\n", true}, {" Si \r\n", true},
        {"n\n", false}, {"\n", false}, {"", false}, {"sicuro\n", false}, {"no\n", false},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Ingresso);
        ScriviFile(Memoria, prima);
        const Esito esito = Esegui({"dimentica", "2"}, caso.Ingresso);
        EXPECT_TRUE(Contiene(esito.Uscita, "Da togliere da memoria.kvn:\n  2: «CANE» → «BAU»\n")) << esito.Uscita;
        EXPECT_TRUE(Contiene(esito.Uscita, "coda spaiata di 2 byte")) << esito.Uscita;
        if (caso.Cambia) {
            EXPECT_EQ(esito.Stato, 0) << esito.Errori;
            EXPECT_TRUE(Contiene(esito.Uscita, "memoria.kvn: tolto 1 record, ne restano 2\n"));
            EXPECT_EQ(LeggiFile(Memoria), MemoriaIniziale() + Record("GATTO", "MIAO"));
        } else {
            EXPECT_EQ(esito.Stato, 1);
            EXPECT_EQ(esito.Errori, "kvn: annullato, la memoria non è cambiata.\n");
            EXPECT_EQ(LeggiFile(Memoria), prima);
        }
    }
}

TEST_F(Kvn, DimenticaRemovesTheNumberedRecords) {
    std::string memoria;
    for (const char* domanda : {"UNO", "DUE", "TRE", "QUATTRO", "CINQUE"}) memoria += Record(domanda, "R");
    ScriviFile(Memoria, memoria);
    std::filesystem::permissions(Memoria, std::filesystem::perms(0640));

    const Esito esito = Esegui({"dimentica", "--si", "4", "2", "2"});
    ASSERT_EQ(esito.Stato, 0) << esito.Errori;
    EXPECT_TRUE(Contiene(esito.Uscita, "  2: «DUE» → «R»\n  4: «QUATTRO» → «R»\nmemoria.kvn: tolti 2 record, ne restano 3\n"))
        << esito.Uscita;
    EXPECT_EQ(Esegui({"elenca"}).Uscita, "1\tUNO\tR\n2\tTRE\tR\n3\tCINQUE\tR\n");
    EXPECT_EQ(std::filesystem::status(Memoria).permissions(), std::filesystem::perms(0640));

    const Esito tutti = Esegui({"dimentica", "--si", "1", "2", "3"});
    ASSERT_EQ(tutti.Stato, 0) << tutti.Errori;
    EXPECT_TRUE(Contiene(tutti.Uscita, "La memoria resterà senza record"));
    EXPECT_EQ(LeggiFile(Memoria), "");
}

TEST_F(Kvn, DimenticaAndCancellaRefuseWhatTheyCannotDo) {
    struct Caso {
        std::vector<std::string> Argomenti;
        int Stato;
        std::string Errore;
    } casi[] = {
        {{"dimentica", "--si", "0"}, 2, "«0» non è il numero di un record"},
        {{"dimentica", "--si", "2x"}, 2, "«2x» non è il numero di un record"},
        {{"dimentica", "--si", "1", "3"}, 2, "memoria.kvn ha 2 record: il record 3 non c'è."},
        {{"dimentica", "--si"}, 2, "almeno un numero"},
        {{"dimentica", "--si", "--memoria", "manca.kvn", "1"}, 1, "Cannot open file manca.kvn"},
        {{"cancella", "--si", "--memoria", "manca.kvn"}, 1, "Cannot open file manca.kvn"},
        {{"cancella", "--si", "altro"}, 2, "cancella non vuole argomenti"},
    };
    const std::string memoria = MemoriaIniziale() + Record("CANE", "BAU");
    ScriviFile(Memoria, memoria);
    for (const Caso& caso : casi) {
        const Esito esito = Esegui(caso.Argomenti);
        SCOPED_TRACE(caso.Errore);
        EXPECT_EQ(esito.Stato, caso.Stato);
        EXPECT_TRUE(Contiene(esito.Errori, caso.Errore)) << esito.Errori;
    }
    EXPECT_EQ(LeggiFile(Memoria), memoria);
    EXPECT_EQ(FileNellaCartella(), std::vector<std::string>{"memoria.kvn"}) << "a missing memory was created";
}

// The memory shown and confirmed is the one changed: one that another file
// has replaced, or that is gone, while the question waits is left alone.
TEST_F(Kvn, AMemoryReplacedWhileTheQuestionWaitsIsLeftAlone) {
    const std::string vecchia = MemoriaIniziale() + Record("CANE", "BAU");
    const std::string nuova = vecchia + Record("LEZIONE CONFERMATA", "SI");
    const struct {
        std::vector<std::string> Comando;
        bool Tolta;  // the name is gone rather than taken by another file
    } casi[] = {{{"dimentica", "2"}, false}, {{"cancella"}, false}, {{"dimentica", "2"}, true}, {{"cancella"}, true}};
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.Comando[0] + (caso.Tolta ? ", removed" : ", replaced"));
        ScriviFile(Memoria, vecchia);
        int tubo = -1;
        const pid_t kvn = Avvia(caso.Comando, "", &tubo);
        ASSERT_TRUE(AspettaChe(kvn, [&] { return Contiene(LeggiFile(Dir / ".uscita"), "[s/N] "); }));
        if (caso.Tolta) {
            std::filesystem::remove(Memoria);
        } else {
            ScriviFile(Dir / "copia", nuova);
            std::filesystem::rename(Dir / "copia", Memoria);
        }
        ASSERT_EQ(write(tubo, "s\n", 2), 2);
        close(tubo);
        const Esito esito = Attendi(kvn);
        EXPECT_EQ(esito.Stato, 1);
        EXPECT_EQ(esito.Errori,
                  "kvn: memoria.kvn non è più la memoria mostrata (un altro file ha preso il suo nome, o è stata "
                  "tolta): non viene toccata. Ridai il comando per vedere quella di ora.\n");
        if (caso.Tolta) {
            EXPECT_EQ(FileNellaCartella(), std::vector<std::string>{});
        } else {
            EXPECT_EQ(LeggiFile(Memoria), nuova);
            EXPECT_EQ(FileNellaCartella(), std::vector<std::string>{"memoria.kvn"});
        }
    }
}

TEST_F(Kvn, CancellaCutsBackToTheFirstRecordOnceConfirmed) {
    const std::string tre = MemoriaIniziale() + Record("CANE", "BAU") + Record("GATTO", "MIAO");
    struct Caso {
        const char* Nome;
        std::string Prima;
        std::string Ingresso;
        int Stato;
        std::string Dopo;
    } casi[] = {
        {"confirmed", tre, "si\n", 0, MemoriaIniziale()},
        {"whatever record is first stays", Record("X", "Y") + tre, "s\n", 0, Record("X", "Y")},
        {"refused", tre, "no\n", 1, tre},
        {"end of input", tre, "", 1, tre},
        {"no whole record: the default memory", std::string(50, '\x07'), "si\n", 0, MemoriaIniziale()},
        {"a first record with a stray tail", MemoriaIniziale() + "abc", "si\n", 0, MemoriaIniziale()},
        {"only the first record already", Record("X", "Y"), "", 0, Record("X", "Y")},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        ScriviFile(Memoria, caso.Prima);
        const Esito esito = Esegui({"cancella"}, caso.Ingresso);
        EXPECT_EQ(esito.Stato, caso.Stato) << esito.Errori;
        EXPECT_EQ(LeggiFile(Memoria), caso.Dopo);
    }
    ScriviFile(Memoria, tre);
    EXPECT_EQ(Esegui({"cancella", "--si"}).Uscita,
              "memoria.kvn ha 3 record; resterà solo il primo, «CIAO» → «CIAO, COME STAI?».\n"
              "memoria.kvn: resta il primo record (122 byte)\n");
    EXPECT_EQ(LeggiFile(Memoria), MemoriaIniziale());
}

// --- help ------------------------------------------------------------------

TEST_F(Kvn, EveryCommandHasItsHelpInItalian) {
    const std::string generale = Esegui({"--help"}).Uscita;
    for (const std::string comando : {"chiedi", "insegna", "spiega", "controlla", "unisci", "statistiche", "elenca",
                                      "esporta", "importa", "dimentica", "cancella"}) {
        SCOPED_TRACE(comando);
        EXPECT_TRUE(Contiene(generale, "\n  " + comando + " "));
        const Esito aiuto = Esegui({comando, "--help"});
        EXPECT_EQ(aiuto.Stato, 0);
        EXPECT_EQ(aiuto.Uscita.rfind("Utilizzo: kvn " + comando + " [opzioni]", 0), 0) << aiuto.Uscita;
        EXPECT_TRUE(Contiene(aiuto.Uscita, "Mostra questo aiuto."));
        for (const char* inglese : {"Usage", "Options:", "Arguments:", "Displays"})
            EXPECT_FALSE(Contiene(aiuto.Uscita, inglese)) << aiuto.Uscita;
    }
}

// --- what reaches a terminal -------------------------------------------------

// A stranger's memory may hold control characters that a terminal would
// obey: clear the screen, set colours or the window's title. On a terminal
// they are shown as JSON writes them; to a file or a pipe every byte stays.
TEST_F(Kvn, AStrangersControlCharactersReachATerminalEscaped) {
    const std::string memoria = MemoriaIniziale() + Record("\x1B[2J\x1B[31m ROSSO?", "\x07\x1B]0;PRESO\x07 \x9D\r");
    ScriviFile(Memoria, memoria);
    const std::vector<std::string> comandi[] = {
        {"elenca"}, {"elenca", "--formato", "csv"}, {"statistiche"}, {"spiega", "ROSSO"},
        {"chiedi", "ROSSO"}, {"controlla", "memoria.kvn"}, {"dimentica", "2"}, {"elenca", "--grezzo"},
    };
    Uscita = DoveUscita::Terminale;
    for (const auto& comando : comandi) {
        SCOPED_TRACE(comando[0] + " " + comando.back());
        const Esito esito = Esegui(comando, "n\n");
        EXPECT_FALSE(esito.Uscita.empty());
        for (const std::string comandoDelTerminale : {"\x1B", "\x07", "\r", "\xC2\x9D"})
            EXPECT_FALSE(Contiene(esito.Uscita, comandoDelTerminale)) << esito.Uscita;
        if (comando[0] != "statistiche" && comando[0] != "controlla" && comando[0] != "chiedi") {
            EXPECT_TRUE(Contiene(esito.Uscita, "\\u001b[2J\\u001b[31m ROSSO?")) << esito.Uscita;
        }
    }
    EXPECT_TRUE(Contiene(Esegui({"chiedi", "ROSSO"}).Uscita, "\\u0007\\u001b]0;PRESO\\u0007 \\u009d\\r"));
    EXPECT_EQ(LeggiFile(Memoria), memoria);

    // JSON says the same on a terminal as in a file; tsv in a file keeps its bytes.
    const auto json = [&] { return QJsonDocument::fromJson(QByteArray::fromStdString(Esegui({"elenca", "--formato", "json"}).Uscita)); };
    const QJsonDocument alTerminale = json();
    Uscita = DoveUscita::File;
    EXPECT_EQ(json(), alTerminale);
    EXPECT_EQ(alTerminale.array()[1].toObject()["domanda"].toString(), "\x1B[2J\x1B[31m ROSSO?");
    EXPECT_EQ(Esegui({"elenca"}).Uscita,
              "1\tCIAO\tCIAO, COME STAI?\n2\t\x1B[2J\x1B[31m ROSSO?\t\x07\x1B]0;PRESO\x07 \xC2\x9D\\r\n");
    EXPECT_EQ(Esegui({"chiedi", "ROSSO"}).Uscita, "2\t\x07\x1B]0;PRESO\x07 \xC2\x9D\\r\n");
}

// One way to name things: --memoria wherever one memory is read, a version,
// one line for an unknown command, a negative record number named as such,
// and singulars where there is one.
TEST_F(Kvn, EveryCommandNamesThingsOneWay) {
    ScriviFile(Dir / "m.kvn", MemoriaIniziale() + Record("CANE", "BAU"));
    const std::string elenco = "1\tCIAO\tCIAO, COME STAI?\n2\tCANE\tBAU\n";
    struct Caso {
        std::vector<std::string> Argomenti;
        int Stato;
        std::string Uscita, Errori;
    } casi[] = {
        {{"--version"}, 0, "kvn 1.0\n", ""},
        {{"--version", "extra"}, 2, "", "kvn: --version non vuole altro: 'extra' è di troppo.\n"},
        {{"saluta"}, 2, "", "kvn: comando sconosciuto 'saluta'. Prova: kvn --help\n"},
        {{"elenca", "-m", "m.kvn"}, 0, elenco, ""},
        {{"elenca", "--memoria", "m.kvn"}, 0, elenco, ""},
        {{"elenca", "-m", "m.kvn", "m.kvn"}, 2, "", "kvn: elenca legge un solo FILE (o --memoria FILE).\n"},
        {{"statistiche", "-m", "m.kvn"}, 0, "record: 2\ndomande diverse: 2\nrecord doppi: 0\nrisposte vuote: 0\n"
                                            "parole più comuni delle domande:\n  CANE\t1\n  CIAO\t1\n", ""},
        {{"esporta", "-m", "m.kvn", "-o", "m.tsv"}, 0, "m.tsv: 2 record\n", ""},
        {{"dimentica", "-m", "m.kvn", "-1"}, 2, "", "kvn: «-1» non è il numero di un record (si conta da 1).\n"},
        {{"unisci", "-o", "u.kvn", "m.kvn"}, 0, "m.kvn: 2 record presi, 0 byte di coda scartati\nu.kvn: 2 record\n", ""},
        {{"dimentica", "--si", "-m", "u.kvn", "2"}, 0,
         "Da togliere da u.kvn:\n  2: «CANE» → «BAU»\nu.kvn: tolto 1 record, ne resta 1\n", ""},
        {{"unisci", "--forza", "-o", "u.kvn", "m.kvn", "m.kvn", "--senza-doppioni"}, 0,
         "m.kvn: 2 record presi, 0 doppioni tolti, 0 byte di coda scartati\n"
         "m.kvn: 0 record presi, 2 doppioni tolti, 0 byte di coda scartati\nu.kvn: 2 record\n", ""},
        {{"dimentica", "-m", "u.kvn", "1"}, 1, "Da togliere da u.kvn:\n  1: «CIAO» → «CIAO, COME STAI?»\n"
                                               "Togliere questo record? [s/N] \n", "kvn: annullato, la memoria non è cambiata.\n"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Argomenti[0] + " " + caso.Argomenti.back());
        const Esito esito = Esegui(caso.Argomenti);
        EXPECT_EQ(esito.Stato, caso.Stato);
        EXPECT_EQ(esito.Uscita, caso.Uscita);
        EXPECT_EQ(esito.Errori, caso.Errori);
    }
    EXPECT_EQ(LeggiFile(Dir / "m.tsv"), elenco);
}

// What is wrong with a command line is said as it was typed, and what
// would be refused is never suggested.
TEST_F(Kvn, TheCommandLineSaysWhatIsWrong) {
    ScriviFile(Dir / "m.kvn", MemoriaIniziale());
    std::filesystem::create_directory(Dir / "cartella");
    struct Caso {
        std::vector<std::string> Argomenti;
        std::string Errori;
    } casi[] = {
        {{"chiedi", "--bogus"}, "kvn: opzione sconosciuta '--bogus'.\nProva: kvn chiedi --help\n"},
        {{"elenca", "-x"}, "kvn: opzione sconosciuta '-x'.\nProva: kvn elenca --help\n"},
        {{"-m", "m.kvn", "chiedi", "CIAO"}, "kvn: le opzioni vanno dopo il comando: kvn chiedi -m ...\n"},
        {{"--grezzo"}, "kvn: le opzioni vanno dopo il comando: kvn COMANDO --grezzo ... Prova: kvn --help\n"},
        {{"elenca", "-m", "m.kvn", "--memoria", "m.kvn"}, "kvn: -m si dà una volta sola.\nProva: kvn elenca --help\n"},
        {{"unisci", "-o", "a.kvn", "-o", "b.kvn", "m.kvn"}, "kvn: -o si dà una volta sola.\nProva: kvn unisci --help\n"},
        {{"elenca", "--formato", "csv", "--formato", "json"},
         "kvn: --formato si dà una volta sola.\nProva: kvn elenca --help\n"},
        {{"unisci", "-o", "cartella", "m.kvn"}, "kvn: cartella non è un file: scegli un file da scrivere.\n"},
        {{"unisci", "--forza", "-o", "cartella", "m.kvn"}, "kvn: cartella non è un file: scegli un file da scrivere.\n"},
        {{"esporta", "-o", ""}, "kvn: esporta vuole -o OUT, il file da scrivere: il nome è vuoto.\n"},
        {{"elenca", "-m", ""}, "kvn: elenca vuole il nome di una memoria: il nome è vuoto.\n"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Errori);
        const Esito esito = Esegui(caso.Argomenti);
        EXPECT_EQ(esito.Stato, caso.Errori == "" ? 0 : Contiene(caso.Errori, "non è un file") ? 1 : 2);
        EXPECT_EQ(esito.Errori, caso.Errori);
    }
    EXPECT_EQ(FileNellaCartella(), (std::vector<std::string>{"cartella", "m.kvn"}));

    // Every format that works is named.
    EXPECT_TRUE(Contiene(Esegui({"--help"}).Uscita, "tsv, csv, json o jsonl"));
    EXPECT_TRUE(Contiene(Esegui({"esporta", "--help"}).Uscita, ".tsv, .csv, .json, .jsonl"));
}

// The system's reasons come in the user's language where the system has
// it: glibc's Italian texts need the it_IT.UTF-8 locale (Debian's
// "locales" package builds it), made here when the system has none.
TEST_F(Kvn, TheSystemsReasonsFollowTheUsersLanguage) {
    if (locale_t italiano = ::newlocale(LC_ALL_MASK, "it_IT.UTF-8", locale_t{})) {
        ::freelocale(italiano);
    } else {
        const std::string locali = Dir / "locali";
        std::filesystem::create_directory(locali);
        if (std::system(("localedef -i it_IT -f UTF-8 '" + locali + "/it_IT.UTF-8' 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "no it_IT.UTF-8 locale, and localedef cannot make one (Debian: locales)";
        Ambiente.emplace_back("LOCPATH", locali);
    }
    Ambiente.emplace_back("LC_ALL", "it_IT.UTF-8");
    ScriviFile(Memoria, MemoriaIniziale());
    Uscita = DoveUscita::Pieno;
    EXPECT_EQ(Esegui({"elenca"}).Errori, "kvn: l'uscita non si può scrivere: Spazio esaurito sul device\n");
    Ambiente.back().second = "C";
    EXPECT_EQ(Esegui({"elenca"}).Errori, "kvn: l'uscita non si può scrivere: No space left on device\n");
}

// "-" is the standard output where a file is written, the standard input
// where one is read; the command's report then goes to the standard error.
TEST_F(Kvn, ADashIsTheStandardInputOrOutput) {
    const std::string memoria = MemoriaIniziale() + Record("CANE", "BAU");
    ScriviFile(Memoria, memoria);
    const Esito esportata = Esegui({"esporta", "-o", "-"});
    EXPECT_EQ(esportata.Stato, 0);
    EXPECT_EQ(esportata.Uscita, "1\tCIAO\tCIAO, COME STAI?\n2\tCANE\tBAU\n");
    EXPECT_EQ(esportata.Errori, "-: 2 record\n");

    const Esito importata = Esegui({"importa", "-", "-o", "copia.kvn"}, esportata.Uscita);
    EXPECT_EQ(importata.Stato, 0) << importata.Errori;
    EXPECT_EQ(LeggiFile(Dir / "copia.kvn"), memoria);

    const Esito unita = Esegui({"unisci", "-o", "-", "memoria.kvn", "copia.kvn"});
    EXPECT_EQ(unita.Stato, 0);
    EXPECT_EQ(unita.Uscita, memoria + memoria);
    EXPECT_EQ(FileNellaCartella(), (std::vector<std::string>{"copia.kvn", "memoria.kvn"}));
}

// A memory that is only read may come on the standard input, read whole;
// one that a command changes may not.
TEST_F(Kvn, ADashIsAMemoryReadFromTheStandardInput) {
    const std::string memoria = MemoriaIniziale() + Record("CANE", "BAU");
    ScriviFile(Dir / "m.kvn", memoria);
    struct Caso {
        std::vector<std::string> Argomenti;
        int Stato;
        std::string Uscita, Errori;
    } casi[] = {
        {{"elenca", "-"}, 0, "1\tCIAO\tCIAO, COME STAI?\n2\tCANE\tBAU\n", ""},
        {{"elenca", "-m", "-", "--formato", "jsonl"}, 0,
         "{\"domanda\":\"CIAO\",\"numero\":1,\"risposta\":\"CIAO, COME STAI?\"}\n"
         "{\"domanda\":\"CANE\",\"numero\":2,\"risposta\":\"BAU\"}\n", ""},
        {{"controlla", "m.kvn", "-"}, 0, "m.kvn: 2 record\n  nessun problema\n-: 2 record\n  nessun problema\n", ""},
        {{"chiedi", "-m", "-", "CANE", "GATTO"}, 0, "1\tBAU\n3\tNON HO CAPITO LA DOMANDA\n", ""},
        {{"spiega", "-m", "-", "CANE"}, 0, "", ""},
        {{"statistiche", "-"}, 0, "", ""},
        {{"unisci", "-o", "u.kvn", "m.kvn", "-"}, 0,
         "m.kvn: 2 record presi, 0 byte di coda scartati\n-: 2 record presi, 0 byte di coda scartati\nu.kvn: 4 record\n", ""},
        {{"esporta", "-m", "-", "-o", "-"}, 0, "1\tCIAO\tCIAO, COME STAI?\n2\tCANE\tBAU\n", "-: 2 record\n"},
        {{"chiedi", "-m", "-"}, 2, "",
         "kvn: chiedi -m - legge la memoria dallo standard input: le domande vanno date come argomenti.\n"},
        {{"unisci", "-o", "v.kvn", "-", "-"}, 2, "", "kvn: lo standard input (-) si legge una volta sola.\n"},
        {{"insegna", "-m", "-", "GATTO", "MIAO"}, 2, "",
         "kvn: insegna cambia la memoria: - (lo standard input) vale solo per una memoria da leggere.\n"},
        {{"dimentica", "--si", "-m", "-", "1"}, 2, "",
         "kvn: dimentica cambia la memoria: - (lo standard input) vale solo per una memoria da leggere.\n"},
        {{"cancella", "--si", "-m", "-"}, 2, "",
         "kvn: cancella cambia la memoria: - (lo standard input) vale solo per una memoria da leggere.\n"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Argomenti[0] + " " + caso.Argomenti.back());
        const Esito esito = Esegui(caso.Argomenti, memoria);
        EXPECT_EQ(esito.Stato, caso.Stato);
        if (!caso.Uscita.empty()) {
            EXPECT_EQ(esito.Uscita, caso.Uscita);
        }
        EXPECT_EQ(esito.Errori, caso.Errori);
    }
    EXPECT_EQ(Esegui({"spiega", "-m", "-", "CANE"}, memoria).Uscita, Esegui({"spiega", "-m", "m.kvn", "CANE"}).Uscita);
    EXPECT_EQ(Esegui({"statistiche", "-"}, memoria).Uscita, Esegui({"statistiche", "m.kvn"}).Uscita);
    EXPECT_EQ(LeggiFile(Dir / "u.kvn"), memoria + memoria);
    EXPECT_EQ(FileNellaCartella(), (std::vector<std::string>{"m.kvn", "u.kvn"}));
    // From a pipe as well as from a file.
    std::FILE* pipa = ::popen(("cd '" + Dir.Percorso.string() + "' && cat m.kvn | " KVN " chiedi -m - CANE").c_str(), "r");
    ASSERT_NE(pipa, nullptr);
    char letto[64] = {};
    EXPECT_EQ(std::string(letto, std::fread(letto, 1, sizeof letto, pipa)), "1\tBAU\n");
    EXPECT_EQ(::pclose(pipa), 0);
}

// A FIFO or a pipe given by name (bash's <(zcat m.kvn.gz)) is read as "-"
// is, whole and once, by every command that only reads a memory; one that
// changes the memory refuses it.
TEST_F(Kvn, AFifoIsAMemoryReadAsTheStandardInputIs) {
    const std::string memoria = MemoriaIniziale() + Record("CANE", "BAU");
    ScriviFile(Dir / "m.kvn", memoria);
    const std::string fifo = Dir / "F";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string nonFile = " cambia la memoria: F non è un file (una pipe vale solo per una memoria da leggere).\n";
    struct Caso {
        std::vector<std::string> Argomenti;
        int Stato;
        std::string Uscita, Errori;
    } casi[] = {
        {{"controlla", "F"}, 0, "F: 2 record\n  nessun problema\n", ""},
        {{"elenca", "F"}, 0, "1\tCIAO\tCIAO, COME STAI?\n2\tCANE\tBAU\n", ""},
        {{"elenca", "-m", "F", "--formato", "csv"}, 0, "", ""},
        {{"chiedi", "-m", "F", "CANE"}, 0, "1\tBAU\n", ""},
        {{"spiega", "-m", "F", "CANE"}, 0, "", ""},
        {{"statistiche", "F"}, 0, "", ""},
        {{"esporta", "F", "-o", "-"}, 0, "1\tCIAO\tCIAO, COME STAI?\n2\tCANE\tBAU\n", "-: 2 record\n"},
        {{"unisci", "-o", "u.kvn", "F", "m.kvn"}, 0,
         "F: 2 record presi, 0 byte di coda scartati\nm.kvn: 2 record presi, 0 byte di coda scartati\nu.kvn: 4 record\n", ""},
        {{"controlla", "F", "F"}, 2, "F: 2 record\n  nessun problema\n", "kvn: F si legge una volta sola.\n"},
        // A device is no pipe: /dev/zero would never end.
        {{"elenca", "/dev/null"}, 1, "", "kvn: Cannot open file /dev/null: non è un file\n"},
        {{"insegna", "-m", "F", "GATTO", "MIAO"}, 2, "", "kvn: insegna" + nonFile},
        {{"dimentica", "--si", "-m", "F", "1"}, 2, "", "kvn: dimentica" + nonFile},
        {{"cancella", "--si", "-m", "F"}, 2, "", "kvn: cancella" + nonFile},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Argomenti[0] + " " + caso.Argomenti.back());
        std::filesystem::remove(Dir / "u.kvn");
        // The FIFO's writer, gone when kvn has read it; let go otherwise.
        const pid_t scrittore = fork();
        if (scrittore == 0) {
            const int f = open(fifo.c_str(), O_WRONLY);
            _exit(f >= 0 && write(f, memoria.data(), memoria.size()) == ssize_t(memoria.size()) ? 0 : 1);
        }
        const Esito esito = Esegui(caso.Argomenti);
        kill(scrittore, SIGKILL);
        waitpid(scrittore, nullptr, 0);
        EXPECT_EQ(esito.Stato, caso.Stato);
        if (!caso.Uscita.empty()) {
            EXPECT_EQ(esito.Uscita, caso.Uscita);
        }
        EXPECT_EQ(esito.Errori, caso.Errori);
        if (caso.Argomenti[0] == "unisci") {
            EXPECT_EQ(LeggiFile(Dir / "u.kvn"), memoria + memoria);
        }
        if (caso.Argomenti[0] == "spiega" || caso.Argomenti[0] == "statistiche") {
            std::vector<std::string> daFile = caso.Argomenti;
            std::replace(daFile.begin(), daFile.end(), std::string("F"), std::string("m.kvn"));
            EXPECT_EQ(esito.Uscita, Esegui(daFile).Uscita);
        }
    }
    EXPECT_EQ(LeggiFile(Dir / "m.kvn"), memoria);
}

// jsonl is read by a JSON reader that is not ours (Python's) record for
// record, every byte of code page 1252 among the texts, and importa reads it
// back into the same memory, byte for byte.
TEST_F(Kvn, JsonlIsReadByAnyJsonReaderAndComesBackWhole) {
    std::string memoria, attesi;
    for (int primo = 0; primo < 256; primo += 40) {
        std::string domanda, risposta;
        for (int b = primo; b < std::min(primo + 40, 256); ++b) (b % 2 ? domanda : risposta) += static_cast<char>(b);
        memoria += Record(domanda, risposta);
        attesi += domanda + '\x01' + risposta + '\x02';
    }
    ScriviFile(Memoria, memoria);
    ASSERT_EQ(Esegui({"esporta", "-o", "m.jsonl"}).Stato, 0);

    // Each line one object with exactly numero, domanda and risposta; the
    // texts go back to their bytes (the five bytes the code page leaves
    // undefined travel as the control characters of their number).
    ScriviFile(Dir / "leggi.py", R"(import json, sys
out = bytearray()
for i, line in enumerate(open(sys.argv[1], encoding="utf-8"), 1):
    o = json.loads(line)
    assert sorted(o) == ["domanda", "numero", "risposta"] and o["numero"] == i, o
    for k, end in (("domanda", 1), ("risposta", 2)):
        for c in o[k]:
            try:
                out += c.encode("cp1252")
            except UnicodeEncodeError:
                out.append(ord(c))
        out.append(end)
open(sys.argv[2], "wb").write(out)
)");
    const std::string comando = "cd '" + Dir.Percorso.string() + "' && python3 leggi.py m.jsonl letti.bin";
    ASSERT_EQ(std::system(comando.c_str()), 0);
    EXPECT_EQ(LeggiFile(Dir / "letti.bin"), attesi);

    // Back byte for byte, where no small letter would go in as its capital.
    std::string senzaMinuscole;
    for (int b = 0; b < 256; ++b)
        if ((b < 'a' || b > 'z') && b != 0x9A && b != 0x9C && b != 0x9E && b < 0xDF) senzaMinuscole += char(b);
    memoria.clear();
    for (std::size_t i = 0; i < senzaMinuscole.size(); i += 60) memoria += Record(senzaMinuscole.substr(i, 60), "R");
    ScriviFile(Memoria, memoria);
    ASSERT_EQ(Esegui({"esporta", "--forza", "-o", "m.jsonl"}).Stato, 0);
    const Esito importata = Esegui({"importa", "m.jsonl", "-o", "copia.kvn"});
    EXPECT_EQ(importata.Stato, 0) << importata.Errori;
    EXPECT_EQ(LeggiFile(Dir / "copia.kvn"), memoria);
}

// What spreadsheets write: an Italian one separates with semicolons, a
// Windows one saves in code page 1252; both are read as they are.
TEST_F(Kvn, ImportaTakesWhatSpreadsheetsWrite) {
    struct Caso {
        const char* Cosa;
        std::string Contenuto;
        std::vector<std::string> Opzioni;
        std::string Errori;
        std::string Memoria;
    } casi[] = {
        {"semicolons", "Domanda;Risposta\nCIAO;SALVE, AMICO\n\"A;B\";C\n", {}, "",
         Record("CIAO", "SALVE, AMICO") + Record("A;B", "C")},
        {"tabs in a csv", "1\tCIAO\tSALVE\n", {}, "", Record("CIAO", "SALVE")},
        {"code page 1252", "PERCH\xC8?,S\xCC\n", {},
         "kvn: t.csv non è UTF-8: letto come code page 1252 (--codifica utf-8 per non farlo).\n",
         Record("PERCH\xC8?", "S\xCC")},
        {"forced code page 1252", "CAFF\xC3\xA8,S\xC3\xAC\n", {"--codifica", "cp1252"}, "",
         Record("CAFF\xC3\xA8", "S\xC3\xAC")},
        {"forced separator", "A;B,C\n", {"--separatore", "puntoevirgola"}, "", Record("A", "B,C")},
        {"an English header", "question,answer\nCIAO,SALVE\n", {}, "", Record("CIAO", "SALVE")},
        {"an English numbered header", "Number,Question,Answer\n1,CIAO,SALVE\n", {}, "", Record("CIAO", "SALVE")},
        // Saved twice with a byte order mark: both go, as Qt's UTF-8 reader drops the second.
        {"two byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" "domanda,risposta\nPERCHÉ,SÌ\n", {}, "", Record("PERCH\xC9", "S\xCC")},
        // Sorted by question in a spreadsheet: the file's order is kept, and said.
        {"numbers out of order", "numero,domanda,risposta\n2,A,X\n,B,Y\n1,C,Z\n3,D,W\n1,E,V\n", {},
         "kvn: t.csv, riga 4: il numero 1 viene dopo il 2: i record vanno nell'ordine del file, non dei numeri.\n",
         Record("A", "X") + Record("B", "Y") + Record("C", "Z") + Record("D", "W") + Record("E", "V")},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Cosa);
        ScriviFile(Dir / "t.csv", caso.Contenuto);
        std::vector<std::string> argomenti = {"importa", "--forza", "t.csv", "-o", "m.kvn"};
        argomenti.insert(argomenti.end(), caso.Opzioni.begin(), caso.Opzioni.end());
        const Esito esito = Esegui(argomenti);
        EXPECT_EQ(esito.Stato, 0) << esito.Errori;
        EXPECT_EQ(esito.Errori, caso.Errori);
        EXPECT_EQ(LeggiFile(Dir / "m.kvn"), caso.Memoria);
    }
}

// A csv's quotes: doubled inside a text, around separators and line ends,
// a row ended by a lone carriage return after them; a broken row is named
// by the line it is on, past the lines a quoted text spans.
TEST_F(Kvn, ImportaReadsQuotedCsvTextsAndNamesTheirLines) {
    struct Caso {
        const char* Cosa;
        std::string Contenuto;
        std::string Memoria;  // empty: refused
        std::string Errore;
    } casi[] = {
        {"doubled quotes", "\"A \"\"B\"\"\",\"\"\"\"\n", Record("A \"B\"", "\""), ""},
        {"separators and lines in quotes", "\"A,B\nC\",D\r\n\"E\r\nF\",\"\"\n",
         Record("A,B\nC", "D") + Record("E\r\nF", ""), ""},
        {"a carriage return after quotes", "\"A\",\"B\"\rC,D", Record("A", "B") + Record("C", "D"), ""},
        {"empty lines", "\n\nA,B\n\n\r\n,\n\"\",\"\"\n", Record("A", "B"), ""},
        {"text after quotes, past a long text", "\"A\nB\nC\",D\n\"E\"F,G\n", "",
         "t.csv, riga 4: dopo le virgolette chiuse serve il separatore o la fine della riga"},
        {"quotes never closed, past a long text", "\"A\nB\",C\nD,\"E\nF\n", "",
         "t.csv, riga 3: virgolette aperte e mai chiuse"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Cosa);
        ScriviFile(Dir / "t.csv", caso.Contenuto);
        const Esito esito = Esegui({"importa", "--forza", "t.csv", "-o", "m.kvn"});
        if (caso.Memoria.empty()) {
            EXPECT_EQ(esito.Stato, 1);
            EXPECT_EQ(esito.Errori, "kvn: " + caso.Errore + "\n");
            EXPECT_FALSE(std::filesystem::exists(Dir / "m.kvn"));
        } else {
            EXPECT_EQ(esito.Stato, 0) << esito.Errori;
            EXPECT_EQ(LeggiFile(Dir / "m.kvn"), caso.Memoria);
        }
        std::filesystem::remove(Dir / "m.kvn");
    }
}

// --- what a spreadsheet would change -------------------------------------

// A file that is UTF-8 but for a byte is no code page 1252: read so, every
// character of it beyond ASCII would change. It is refused, its line and
// --codifica named; --codifica utf-8 makes each such byte a "?", told with
// its line. A file that is code page 1252 is still read as one, though a
// pair of its bytes happens to be UTF-8 ("É»", which is told with its line),
// and says so in the report too. Json and jsonl are UTF-8 by definition:
// never code page 1252.
TEST_F(Kvn, ImportaRefusesAFileThatIsUtf8ButForSomeBytes) {
    std::string memoria;
    for (int i = 1; i <= 500; ++i) memoria += Record("FUNZIONER\xC0 " + std::to_string(i), "S\xCC, CARA");
    ScriviFile(Memoria, memoria);
    ASSERT_EQ(Esegui({"esporta", "-o", "t.csv"}).Stato, 0);
    const std::string esportato = LeggiFile(Dir / "t.csv");
    // One "A" of line 301 (after the header, record 300) made the byte 0xE8.
    std::string tabella = esportato;
    tabella[tabella.find('A', tabella.find("\n300,"))] = '\xE8';
    ScriviFile(Dir / "t.csv", tabella);
    const std::string rimedio =
        "Con --codifica utf-8 ogni byte che non è UTF-8 diventa «?», detto con la sua riga; con --codifica cp1252 "
        "tutto il file si legge come code page 1252.\n";
    const Esito rifiutato = Esegui({"importa", "t.csv", "-o", "m.kvn"});
    EXPECT_EQ(rifiutato.Stato, 1);
    EXPECT_EQ(rifiutato.Errori,
              "kvn: t.csv è UTF-8 tranne 1 byte, alla riga 301 (0xE8): non viene importato, perché, letti come code "
              "page 1252, i suoi 1000 caratteri oltre l'ASCII cambierebbero («À» diventerebbe «Ã€»). " + rimedio);
    EXPECT_FALSE(std::filesystem::exists(Dir / "m.kvn"));

    const Esito utf8 = Esegui({"importa", "t.csv", "-o", "m.kvn", "--codifica", "utf-8"});
    EXPECT_EQ(utf8.Stato, 0) << utf8.Errori;
    EXPECT_EQ(utf8.Errori, "kvn: riga 301: non è UTF-8, diventa «?»: 0xE8\n");
    EXPECT_EQ(utf8.Uscita, "t.csv: 1 byte non UTF-8 diventato «?»\nm.kvn: 500 record da t.csv\n");
    std::string attesa = memoria;
    attesa.replace(299 * DimRecord + OffsetRisposta, 8, "S\xCC, C?RA");
    EXPECT_EQ(LeggiFile(Dir / "m.kvn"), attesa);

    ASSERT_EQ(Esegui({"importa", "--forza", "t.csv", "-o", "m.kvn", "--codifica", "cp1252"}).Stato, 0);
    EXPECT_EQ(LeggiFile(Dir / "m.kvn").substr(0, DimRecord), Record("FUNZIONER\xC3\x80 1", "S\xC3\x8C, CARA"));

    // Two bytes, on two lines, the first named.
    tabella[tabella.find('A', tabella.find("\n7,"))] = '\xFF';
    ScriviFile(Dir / "t.csv", tabella);
    EXPECT_EQ(Esegui({"importa", "t.csv", "-o", "altra.kvn"}).Errori,
              "kvn: t.csv è UTF-8 tranne 2 byte in 2 righe, il primo alla riga 8 (0xFF): non viene importato, perché, "
              "letti come code page 1252, i suoi 1000 caratteri oltre l'ASCII cambierebbero («À» diventerebbe «Ã€»). " +
                  rimedio);

    ScriviFile(Dir / "w.csv", "\xABPERCH\xC9\xBB,S\xCC\n\xC8 COS\xCC,BEN\xC8\n");
    const Esito windows = Esegui({"importa", "w.csv", "-o", "w.kvn"});
    EXPECT_EQ(windows.Stato, 0) << windows.Errori;
    EXPECT_EQ(windows.Errori,
              "kvn: w.csv non è UTF-8: letto come code page 1252 (--codifica utf-8 per non farlo).\n"
              "kvn: riga 1: in code page 1252 «É»» (in UTF-8 «ɻ»)\n");
    EXPECT_EQ(windows.Uscita, "w.csv: non è UTF-8, letto come code page 1252\nw.kvn: 2 record da w.csv\n");
    EXPECT_EQ(LeggiFile(Dir / "w.kvn"), Record("\xABPERCH\xC9\xBB", "S\xCC") + Record("\xC8 COS\xCC", "BEN\xC8"));

    struct Caso {
        const char* File;
        std::string Contenuto;
        int Linea;
    } json[] = {
        {"t.jsonl", "{\"domanda\":\"CAF\xE8\",\"risposta\":\"S\xC3\x8C\"}\n", 1},
        {"t.json", "[\n{\"domanda\":\"CAF\xE8\",\"risposta\":\"S\xC3\x8C\"}\n]\n", 2},
    };
    for (const Caso& caso : json) {
        SCOPED_TRACE(caso.File);
        ScriviFile(Dir / caso.File, caso.Contenuto);
        const Esito fermato = Esegui({"importa", caso.File, "-o", "j.kvn"});
        EXPECT_EQ(fermato.Stato, 1);
        EXPECT_EQ(fermato.Errori, "kvn: " + std::string(caso.File) + " non è UTF-8 in 1 byte, alla riga " +
                                        std::to_string(caso.Linea) +
                                        " (0xE8), e un file JSON è sempre UTF-8: non viene importato. Con --codifica "
                                        "utf-8 ogni byte che non è UTF-8 diventa «?», detto con la sua riga.\n");
        const Esito cp1252 = Esegui({"importa", caso.File, "-o", "j.kvn", "--codifica", "cp1252"});
        EXPECT_EQ(cp1252.Stato, 2);
        EXPECT_EQ(cp1252.Errori, "kvn: --codifica cp1252 non vale per json e jsonl: un file JSON è sempre UTF-8.\n");
        EXPECT_FALSE(std::filesystem::exists(Dir / "j.kvn"));
        const Esito conPunti = Esegui({"importa", caso.File, "-o", "j.kvn", "--codifica", "utf-8"});
        EXPECT_EQ(conPunti.Stato, 0) << conPunti.Errori;
        EXPECT_EQ(conPunti.Errori, "kvn: riga " + std::to_string(caso.Linea) + ": non è UTF-8, diventa «?»: 0xE8\n");
        EXPECT_EQ(LeggiFile(Dir / "j.kvn"), Record("CAF?", "S\xCC"));
        std::filesystem::remove(Dir / "j.kvn");
    }
}

// A spreadsheet reads a text that looks like a number, a date, a time, a
// currency, a percentage or a truth value as that value, and saves it back
// in its own way ("0012" as "12"): in tsv and csv such a text gets the
// apostrophe a formula gets, which importa takes off, the bytes as they
// were with --grezzo too. (foglio_calcolo.sh takes them through LibreOffice.)
TEST_F(Kvn, EsportaGuardsTextsASpreadsheetWouldReadAsValues) {
    const std::vector<std::pair<std::string, std::string>> testi = {
        {"2.", "'2."}, {"1997.", "'1997."}, {"0012", "'0012"}, {"1.000", "'1.000"}, {"1E5", "'1E5"},
        {"12/03/2024", "'12/03/2024"}, {"FEB 1990", "'FEB 1990"}, {"\x80 100", "'€ 100"}, {"1,5", "'1,5"},
        {"12:30", "'12:30"}, {"50%", "'50%"}, {"(5)", "'(5)"}, {"5-", "'5-"}, {"1 000", "'1 000"},
        {"3 MARZO", "'3 MARZO"}, {"SETT. 2024", "'SETT. 2024"}, {"MONDAY, MARCH 3", "'MONDAY, MARCH 3"},
        {"M\xC4RZ 2024", "'MÄRZ 2024"}, {"SEPT2", "'SEPT2"}, {"12:30 PM", "'12:30 PM"}, {"VERO", "'VERO"},
        {" TRUE ", "' TRUE "}, {"FALSCH", "'FALSCH"}, {"'12", "''12"}, {"''1.000", "'''1.000"}, {"-5", "'-5"},
        {"CIAO", "CIAO"}, {"3 GATTI", "3 GATTI"}, {"A1", "A1"}, {"MARZO", "MARZO"}, {"#N/A", "#N/A"},
        {"1ST", "1ST"}, {"'CIAO", "'CIAO"}, {"'", "'"}, {"VERO O FALSO", "VERO O FALSO"}, {"0X10", "0X10"}};
    std::string memoria, tsv;
    for (std::size_t i = 0; i < testi.size(); ++i) {
        memoria += Record(testi[i].first, "R");
        tsv += std::to_string(i + 1) + "\t" + testi[i].second + "\tR\n";
    }
    ScriviFile(Memoria, memoria);
    EXPECT_EQ(Esegui({"elenca"}).Uscita, tsv);
    for (const std::string formato : {"tsv", "csv"}) {
        SCOPED_TRACE(formato);
        ASSERT_EQ(Esegui({"esporta", "--forza", "-o", "m." + formato}).Stato, 0);
        const Esito importato = Esegui({"importa", "--forza", "m." + formato, "-o", "copia.kvn"});
        ASSERT_EQ(importato.Stato, 0) << importato.Errori;
        EXPECT_EQ(LeggiFile(Dir / "copia.kvn"), memoria);
    }

    // With --grezzo, small letters too.
    const std::string grezza = Record("true", "vero") + Record("\x80 1,5", "mar 12") + Record("ciao", "'falso");
    ScriviFile(Memoria, grezza);
    EXPECT_EQ(Esegui({"elenca", "--grezzo"}).Uscita, "1\t'true\t'vero\n2\t'\x80 1,5\t'mar 12\n3\tciao\t''falso\n");
    for (const std::string formato : {"tsv", "csv"}) {
        SCOPED_TRACE(formato + " --grezzo");
        ASSERT_EQ(Esegui({"esporta", "--forza", "--grezzo", "-o", "m." + formato}).Stato, 0);
        const Esito importato = Esegui({"importa", "--forza", "--grezzo", "m." + formato, "-o", "copia.kvn"});
        ASSERT_EQ(importato.Stato, 0) << importato.Errori;
        EXPECT_EQ(LeggiFile(Dir / "copia.kvn"), grezza);
    }
}

// A spreadsheet loses tabs and control characters (which the window cannot
// type): esporta names each text that has them, in tsv those it does not
// write as \t, \n and \r.
TEST_F(Kvn, EsportaNamesTextsASpreadsheetCannotKeep) {
    ScriviFile(Memoria, MemoriaIniziale() + Record("A\tB", "RIGA\nDUE\r\n") + Record("STRANO \x81\x9D", "\x01\x7F"));
    const std::string avviso = ": ha caratteri che un foglio di calcolo può perdere e la finestra non scrive: ";
    const std::string csv = "kvn: record 2, domanda" + avviso + "\\t\nkvn: record 2, risposta" + avviso + "\\n \\r\n";
    const std::string tsv = "kvn: record 3, domanda" + avviso + "\\x81 \\x9D\nkvn: record 3, risposta" + avviso +
                            "\\x01 \\x7F\n";
    for (const bool grezzo : {false, true}) {
        SCOPED_TRACE(grezzo ? "--grezzo" : "");
        std::vector<std::string> comando = {"esporta", "--forza", "-o", "m.csv"};
        if (grezzo) comando.push_back("--grezzo");
        const Esito inCsv = Esegui(comando);
        EXPECT_EQ(inCsv.Stato, 0);
        EXPECT_EQ(inCsv.Errori, csv + tsv);
        EXPECT_EQ(inCsv.Uscita, "m.csv: 3 record\n");
        comando[3] = "m.tsv";
        EXPECT_EQ(Esegui(comando).Errori, tsv);
    }
    const Esito json = Esegui({"esporta", "-o", "m.jsonl"});
    EXPECT_EQ(json.Errori, "") << "json keeps every character";
    EXPECT_EQ(Esegui({"elenca", "--formato", "csv"}).Errori, "") << "elenca only lists";
}

// A spreadsheet saves a row whose cells were cleared as ";;": like an empty
// line, it is no record, in a numbered file too, and both are counted in the
// report. So is a row that keeps its number alone, and an object with two
// empty texts.
TEST_F(Kvn, ImportaSkipsRowsWithNoText) {
    struct Caso {
        const char* File;
        std::string Contenuto;
        std::string Memoria;
        std::string Uscita;
    } casi[] = {
        {"t.csv", "numero;domanda;risposta\n1;CIAO;SALVE\n;;\n\n2;CANE;BAU\r\n;;\r\n3;;\n",
         Record("CIAO", "SALVE") + Record("CANE", "BAU"), "t.csv: 4 righe vuote saltate\nm.kvn: 2 record da t.csv\n"},
        {"t.csv", ";;\nCIAO;SALVE\n;\n", Record("CIAO", "SALVE"), "t.csv: 2 righe vuote saltate\nm.kvn: 1 record da t.csv\n"},
        {"t.tsv", "1\tCIAO\tSALVE\n\t\t\n\n2\t\t\n", Record("CIAO", "SALVE"),
         "t.tsv: 3 righe vuote saltate\nm.kvn: 1 record da t.tsv\n"},
        {"t.tsv", "CIAO\tSALVE\n", Record("CIAO", "SALVE"), "m.kvn: 1 record da t.tsv\n"},
        {"t.jsonl", "{\"domanda\":\"\",\"risposta\":\"\"}\n\n{\"domanda\":\"A\",\"risposta\":\"\"}\n", Record("A", ""),
         "t.jsonl: 1 riga vuota saltata\nm.kvn: 1 record da t.jsonl\n"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Contenuto);
        ScriviFile(Dir / caso.File, caso.Contenuto);
        const Esito esito = Esegui({"importa", "--forza", caso.File, "-o", "m.kvn"});
        EXPECT_EQ(esito.Stato, 0) << esito.Errori;
        EXPECT_EQ(esito.Uscita, caso.Uscita);
        EXPECT_EQ(LeggiFile(Dir / "m.kvn"), caso.Memoria);
    }
    ScriviFile(Dir / "t.csv", ";;\n\n;;\n");
    EXPECT_EQ(Esegui({"importa", "--forza", "t.csv", "-o", "m.kvn"}).Errori, "kvn: t.csv non ha nessuna riga da importare.\n");
}

// --- importa on large tables ---------------------------------------------------

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SOTTO_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SOTTO_SANITIZER 1
#endif
#endif

// importa holds a row at a time, never the table: what it holds stays the
// same whatever the table's size, in every format. (A sanitizer keeps
// freed memory back, and shadows what is held: there the figure says
// nothing.)
TEST_F(Kvn, ImportaHoldsARowNotTheTable) {
#ifdef SOTTO_SANITIZER
    GTEST_SKIP() << "a sanitizer's memory is not the program's";
#endif
    // Written and compared a block at a time: the figure of a child is at
    // least that of the process it was forked from.
    {
        std::ofstream memoria(Memoria, std::ios::binary);
        for (int i = 0; i < 300'000; ++i)
            memoria << Record("PERCHÉ LA DOMANDA NUMERO " + std::to_string(i) + " È QUESTA?", "PERCHÈ SÌ, " + std::to_string(i));
    }
    const auto uguali = [](const std::string& a, const std::string& b) {
        std::ifstream primo(a, std::ios::binary), secondo(b, std::ios::binary);
        std::string x(1 << 16, '\0'), y(1 << 16, '\0');
        for (;;) {
            primo.read(x.data(), std::streamsize(x.size()));
            secondo.read(y.data(), std::streamsize(y.size()));
            if (primo.gcount() != secondo.gcount() || x.compare(0, std::size_t(primo.gcount()), y, 0, std::size_t(primo.gcount())) != 0)
                return false;
            if (primo.gcount() == 0) return true;
        }
    };
    for (const std::string formato : {"tsv", "csv", "json", "jsonl"}) {
        SCOPED_TRACE(formato);
        ASSERT_EQ(Esegui({"esporta", "-o", "m." + formato}).Stato, 0);
        const Esito importato = Esegui({"importa", "m." + formato, "-o", "copia.kvn"});
        ASSERT_EQ(importato.Stato, 0) << importato.Errori;
        EXPECT_TRUE(uguali(Dir / "copia.kvn", Memoria));
        // The table is 20 to 45 MB; held whole, it took ten times that.
        EXPECT_LT(importato.MassimoResidente, 64 * 1024) << "KB";
        std::filesystem::remove(Dir / ("m." + formato));
        std::filesystem::remove(Dir / "copia.kvn");
    }
}

// A field or an object of more than a megabyte is no record's: refused,
// with its row, before anything is written.
TEST_F(Kvn, ImportaRefusesARowOfMoreThanAMegabyte) {
    const std::string lungo(1 << 21, 'X');
    const struct {
        const char* File;
        std::string Contenuto;
        std::string Errore;
    } casi[] = {
        {"t.tsv", "A\tB\n" + lungo + "\tB\n", "t.tsv, riga 2: un campo di oltre 1 MB: un testo della memoria ha al più 60 caratteri"},
        {"t.csv", "A,B\nC,\"" + lungo + "\"\n", "t.csv, riga 2: un campo di oltre 1 MB: un testo della memoria ha al più 60 caratteri"},
        {"t.jsonl", "{\"domanda\":\"A\",\"risposta\":\"B\"}\n{\"domanda\":\"" + lungo + "\",\"risposta\":\"B\"}\n",
         "t.jsonl, riga 2: una riga di oltre 1 MB: un record ne occupa poche centinaia di byte"},
        {"t.json", "[{\"domanda\":\"A\",\"risposta\":\"B\"},\n{\"domanda\":\"" + lungo + "\",\"risposta\":\"B\"}]\n",
         "t.json, riga 2: un oggetto che non finisce entro 1 MB: un record ne occupa poche centinaia di byte"},
        // A quote never closed is what it always was.
        {"t.csv", "A,B\nC,\"" + lungo, "t.csv, riga 2: virgolette aperte e mai chiuse"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.Errore);
        ScriviFile(Dir / caso.File, caso.Contenuto);
        const Esito esito = Esegui({"importa", caso.File, "-o", "m.kvn"});
        EXPECT_EQ(esito.Stato, 1);
        EXPECT_EQ(esito.Errori, "kvn: " + caso.Errore + "\n");
        EXPECT_FALSE(std::filesystem::exists(Dir / "m.kvn"));
    }
}

// A row that makes no record stops everything where it stands, as when the
// table was read whole: what was said of the rows before it stays said,
// and nothing is written, to a file or to the standard output, however
// many good rows came first.
TEST_F(Kvn, ImportaStopsAtARowThatMakesNoRecord) {
    std::string tabella;
    for (int i = 1; i < 10'000; ++i) tabella += "D" + std::to_string(i) + ",R\n";
    ScriviFile(Dir / "t.csv", tabella + std::string(70, 'A') + ",B\nA,B,C,D\nE,F\n");
    for (const std::string uscita : {"m.kvn", "-"}) {
        SCOPED_TRACE(uscita);
        const Esito esito = Esegui({"importa", "t.csv", "-o", uscita});
        EXPECT_EQ(esito.Stato, 1);
        EXPECT_EQ(esito.Errori,
                  "kvn: riga 10000, domanda: tagliata a 60 caratteri, tolto «AAAAAAAAAA»\n"
                  "kvn: t.csv, riga 10001: ci sono 4 campi: servono domanda e risposta, con o senza il numero davanti\n");
        EXPECT_EQ(esito.Uscita, "");
        EXPECT_FALSE(std::filesystem::exists(Dir / "m.kvn"));
    }
}

// A table from a pipe is read as often as importa needs it: from a copy
// of kvn's own, gone with it.
TEST_F(Kvn, ImportaReadsATableFromAPipe) {
    const std::string tabella = "numero;domanda;risposta\n2;PERCH\xC8?;S\xCC\n1;CIAO;SALVE\n";
    int tubo = -1;
    const pid_t kvn = Avvia({"importa", "--formato", "csv", "-", "-o", "m.kvn"}, "", &tubo);
    ASSERT_EQ(write(tubo, tabella.data(), tabella.size()), static_cast<ssize_t>(tabella.size()));
    close(tubo);
    const Esito esito = Attendi(kvn);
    EXPECT_EQ(esito.Stato, 0) << esito.Errori;
    EXPECT_EQ(esito.Errori,
              "kvn: - non è UTF-8: letto come code page 1252 (--codifica utf-8 per non farlo).\n"
              "kvn: -, riga 3: il numero 1 viene dopo il 2: i record vanno nell'ordine del file, non dei numeri.\n");
    EXPECT_EQ(LeggiFile(Dir / "m.kvn"), Record("PERCH\xC8?", "S\xCC") + Record("CIAO", "SALVE"));
    EXPECT_EQ(FileNellaCartella(), std::vector<std::string>{"m.kvn"});
}

// A large table is read in pieces at once: what is said of its rows comes
// in their order, each with its own line, quoted texts over two lines and
// empty rows among them; the records come in order too.
TEST_F(Kvn, ImportaTellsOfLargeTablesInTheirOrder) {
    std::string tabella = "numero,domanda,risposta\n", attesi, memoria;
    int linea = 1;
    for (int i = 1; i <= 200'000; ++i) {
        const std::string risposta = i % 23'000 == 0 ? std::string(61, 'R') : "R";
        tabella += std::to_string(i) + ",\"D" + std::to_string(i) + "\nX\"," + risposta + "\n";
        ++linea;
        if (i % 23'000 == 0) attesi += "kvn: riga " + std::to_string(linea) + ", risposta: tagliata a 60 caratteri, tolto «R»\n";
        memoria += Record("D" + std::to_string(i) + "\nX", risposta.substr(0, 60));
        ++linea;
        if (i % 30'000 == 0) tabella += ",,\n", ++linea;
    }
    ScriviFile(Dir / "t.csv", tabella);
    const Esito esito = Esegui({"importa", "t.csv", "-o", "m.kvn"});
    EXPECT_EQ(esito.Stato, 0);
    EXPECT_EQ(esito.Errori, attesi);
    EXPECT_EQ(esito.Uscita, "t.csv: 6 righe vuote saltate\nm.kvn: 200000 record da t.csv\n");
    EXPECT_EQ(LeggiFile(Dir / "m.kvn"), memoria);
}
