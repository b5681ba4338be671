// The memory and the answering rule: the file and the store, the words,
// the answers beside the plain reading, the explanation, the word search.
#include "core/Class_analizza.h"
#include "core/CercaParola.h"

#include "Prove.h"
#include "RispostaRiferimento.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using prove::Cartella;
using prove::LeggiFile;
using prove::MemoriaIniziale;
using prove::NellaCartella;
using prove::Record;
using prove::ScriviFile;

namespace {

// A memory file made of the given bytes, in its own directory.
class Memoria : public ::testing::Test {
protected:
    std::string File(std::string_view byte) {
        ScriviFile(Nome, byte);
        return Nome;
    }
    std::pair<TipoRisposta, std::string> Chiedi(C_analizza& analizzatore, const std::string& domanda) {
        TipoRisposta tipo{};
        std::string risposta;
        analizzatore.Rispondi(domanda, tipo, risposta);
        return {tipo, risposta};
    }
    std::pair<TipoRisposta, std::string> Riferimento(C_analizza& analizzatore, const std::string& domanda) {
        TipoRisposta tipo{};
        std::string risposta;
        RispostaRiferimento(analizzatore, domanda, tipo, risposta);
        return {tipo, risposta};
    }

    Cartella Dir;
    std::string Nome = Dir / "memoria.kvn";
};

// A question and the answer it must get.
struct Attesa {
    std::string Domanda;
    TipoRisposta Tipo;
    std::string Risposta;
};

ListaParole Lista(std::initializer_list<std::string> parole) {
    ListaParole lista;
    std::copy(parole.begin(), parole.end(), lista.begin());
    return lista;
}

ListaParole Parole(std::string_view testo) {
    ListaParole lista;
    C_analizza::DividiParole(testo, lista);
    return lista;
}

}  // namespace

// --- The file and the store ---------------------------------------------

TEST_F(Memoria, StartingWithoutAMemoryWritesTheDefaultPairByteForByte) {
    NellaCartella qui(Dir);
    C_analizza analizzatore;
    const std::string atteso = std::string("\x04" "CIAO") + std::string(56, '\0') +
                               "\x10" "CIAO, COME STAI?" + std::string(44, '\0');
    EXPECT_EQ(LeggiFile("memoria.kvn"), atteso);
    EXPECT_EQ(analizzatore.DimensioneMemoria(), 122);
    EXPECT_EQ(analizzatore.NumeroRecord(), 1);
    const RecordMemoria& record = analizzatore.LeggiRecord(0);
    EXPECT_EQ(record.TestoDomanda(), "CIAO");
    EXPECT_EQ(record.TestoRisposta(), "CIAO, COME STAI?");
}

TEST_F(Memoria, RecordCountIgnoresAStrayTail) {
    struct Caso {
        std::size_t Dimensione;
        std::int64_t Record;
    } casi[] = {{0, 0}, {121, 0}, {122, 1}, {243, 1}, {244, 2}};
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Dimensione);
        C_analizza analizzatore(File((MemoriaIniziale() + MemoriaIniziale()).substr(0, caso.Dimensione)));
        EXPECT_EQ(analizzatore.NumeroRecord(), caso.Record);
        EXPECT_EQ(analizzatore.DimensioneMemoria(), static_cast<std::int64_t>(caso.Dimensione));
        // A block read gives the whole records only, from any start.
        RecordMemoria blocco[3];
        EXPECT_EQ(analizzatore.Lettore().Leggi(0, blocco, 3), static_cast<std::size_t>(caso.Record));
        EXPECT_EQ(analizzatore.Lettore().Leggi(1, blocco, 3), static_cast<std::size_t>(caso.Record > 1));
        EXPECT_EQ(analizzatore.Lettore().Leggi(5, blocco, 3), 0u);
    }
}

TEST_F(Memoria, TheRecordReaderGivesTheWholeRecordsCountedAtTheStart) {
    // Blocks of whole records in file order, the stray tail never; a file
    // that shrinks under the reading just ends sooner, one that grows gives
    // no more; and the reading stops when asked to.
    constexpr std::int64_t record = 2 * LettoreRecord::RecordPerBlocco + 7;
    std::string byte;
    for (std::int64_t i = 0; i < record; ++i) byte += Record(std::to_string(i), "");
    C_analizza analizzatore(File(byte + "CODA"));
    const LettoreRecord lettore = analizzatore.Lettore();
    EXPECT_EQ(lettore.NumeroRecord(), record);
    EXPECT_EQ(lettore.CodaSpaiata(), 4);

    enum class Cambio { Nessuno, Accorcia, Allunga, Ferma };
    for (const Cambio cambio : {Cambio::Nessuno, Cambio::Accorcia, Cambio::Allunga, Cambio::Ferma}) {
        SCOPED_TRACE(static_cast<int>(cambio));
        ScriviFile(Nome, byte + "CODA");
        std::int64_t letti = 0, blocchi = 0;
        lettore.PerOgniBlocco([&](std::span<RecordMemoria> blocco, std::int64_t primo) {
            EXPECT_EQ(primo, letti);
            for (const RecordMemoria& r : blocco) EXPECT_EQ(r.TestoDomanda(), std::to_string(letti++));
            if (++blocchi == 1 && cambio == Cambio::Accorcia) std::filesystem::resize_file(Nome, (LettoreRecord::RecordPerBlocco + 1100) * DimRecord + 5);
            if (blocchi == 1 && cambio == Cambio::Allunga) ScriviFile(Nome, byte + byte);
            return cambio != Cambio::Ferma;
        });
        const std::int64_t attesi[] = {record, LettoreRecord::RecordPerBlocco + 1100, record,
                                       LettoreRecord::RecordPerBlocco};
        EXPECT_EQ(letti, attesi[static_cast<int>(cambio)]);
    }
}

TEST_F(Memoria, LengthBytesAbove60ReadAs60) {
    const std::string domanda(60, 'D');
    const std::string risposta(60, 'R');
    C_analizza analizzatore(File(Record(domanda, risposta, 200, 255) + Record("DOPO", "ALTRO")));
    const RecordMemoria& record = analizzatore.LeggiRecord(0);
    EXPECT_EQ(record.TestoDomanda(), domanda);
    EXPECT_EQ(record.TestoRisposta(), risposta);  // never reaches into the next record
    EXPECT_EQ(Chiedi(analizzatore, domanda), std::make_pair(RispostaEsatta, risposta));
}

TEST_F(Memoria, LessonsAppendWholeRecordsWithZeroPadding) {
    // The leftovers of a record just read must not reach the lesson.
    C_analizza analizzatore(File(MemoriaIniziale() + Record("PIENO", "ZEPPO", -1, -1, 'X')));
    analizzatore.LeggiRecord(1);
    analizzatore.Impara("CIAO", "SALVE");
    analizzatore.Impara(std::string(70, 'Q'), std::string(61, 'A'));
    analizzatore.Impara("CIAO", "SALVE");

    const std::string file = LeggiFile(Nome);
    ASSERT_EQ(file.size(), 5u * 122);
    EXPECT_EQ(file.substr(244, 122), Record("CIAO", "SALVE"));
    EXPECT_EQ(file.substr(366, 122), Record(std::string(60, 'Q'), std::string(60, 'A')));
    EXPECT_EQ(file.substr(488, 122), Record("CIAO", "SALVE")) << "the same pair twice is two records";
    EXPECT_EQ(analizzatore.DimensioneMemoria(), 610);
}

TEST_F(Memoria, ALessonReplacesAStrayTail) {
    C_analizza analizzatore(File(MemoriaIniziale() + std::string(121, '\x7f')));
    analizzatore.Impara("CANE", "BAU");
    EXPECT_EQ(LeggiFile(Nome), MemoriaIniziale() + Record("CANE", "BAU"));
    EXPECT_EQ(Chiedi(analizzatore, "CANE"), std::make_pair(RispostaEsatta, std::string("BAU")));
}

TEST_F(Memoria, CancellaMemoriaKeepsTheFirstRecordOnly) {
    std::string dieci = Record("PRIMA", "UNO");
    for (int i = 1; i < 10; ++i) dieci += Record("ALTRA", std::to_string(i));
    C_analizza analizzatore(File(dieci + "coda"));
    analizzatore.CancellaMemoria();
    EXPECT_EQ(LeggiFile(Nome), Record("PRIMA", "UNO"));
}

TEST_F(Memoria, CancellaMemoriaOnAFileWithNoWholeRecordWritesTheDefault) {
    for (const std::string& corto : {std::string(), std::string(50, 'Z')}) {
        C_analizza analizzatore(File(corto));
        analizzatore.CancellaMemoria();
        EXPECT_EQ(LeggiFile(Nome), MemoriaIniziale());
    }
}

TEST_F(Memoria, AnExistingFileThatCannotBeHeldIsNeverReplaced) {
    File("non una memoria");
    C_analizza primo(Nome);
    try {
        C_analizza secondo(Nome);
        FAIL() << "a held memory opened twice";
    } catch (const EFOpenError& errore) {
        EXPECT_EQ(errore.Message, "Cannot open file " + Nome);
    }
    EXPECT_EQ(LeggiFile(Nome), "non una memoria");
}

TEST_F(Memoria, AMemoryThatIsNotARegularFileIsNeverReplaced) {
    std::filesystem::create_directory(Dir / "cartella");
    ASSERT_EQ(mkfifo((Dir / "fifo").c_str(), 0600), 0);
    for (const std::string& nome : {Dir / "cartella", Dir / "fifo"}) {
        try {
            C_analizza analizzatore(nome);
            ADD_FAILURE() << nome << " opened as a memory";
        } catch (const EFOpenError& errore) {
            EXPECT_EQ(errore.Message, "Cannot open file " + nome);
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(Dir / "cartella"));
    EXPECT_TRUE(std::filesystem::is_fifo(Dir / "fifo"));
}

TEST_F(Memoria, HeldMemoryInTheWorkingDirectoryIsNamedAsTheProgramNamesIt) {
    NellaCartella qui(Dir);
    C_analizza primo;
    try {
        C_analizza secondo;
        FAIL() << "a held memory opened twice";
    } catch (const EFOpenError& errore) {
        EXPECT_EQ(errore.Message, "Cannot open file memoria.kvn");
    }
}

TEST_F(Memoria, ReadOnlyAccessNeverCreatesNorWrites) {
    EXPECT_THROW(C_analizza(Nome, C_analizza::Accesso::SolaLettura), EFOpenError);
    EXPECT_FALSE(std::filesystem::exists(Nome));

    // Readers take no lock: they read beside each other and beside the one
    // writer, and see its lessons; a second writer is still refused.
    File(MemoriaIniziale());
    C_analizza lettore(Nome, C_analizza::Accesso::SolaLettura);
    C_analizza altroLettore(Nome, C_analizza::Accesso::SolaLettura);
    EXPECT_EQ(Chiedi(lettore, "CIAO").first, RispostaEsatta);
    EXPECT_THROW(lettore.Impara("CANE", "BAU"), EWriteError);
    EXPECT_THROW(lettore.Sostituisci("CIAO", "SALVE"), EWriteError);
    EXPECT_EQ(LeggiFile(Nome), MemoriaIniziale());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Percorso), {}), 1);
    {
        C_analizza scrittore(Nome);
        EXPECT_THROW(C_analizza{Nome}, EFOpenError) << "a second writer got in";
        scrittore.Impara("CANE", "BAU");
        EXPECT_EQ(Chiedi(altroLettore, "CANE"), std::make_pair(RispostaEsatta, std::string("BAU")));
        C_analizza nuovoLettore(Nome, C_analizza::Accesso::SolaLettura);
        EXPECT_EQ(nuovoLettore.NumeroRecord(), 2);
    }
}

// A memory replaced under the analyzer (cp other.kvn t && mv t memoria.kvn):
// lessons and clearings go to the file that now has the name, or nowhere.
TEST_F(Memoria, LessonsAndClearingsFollowTheNameToTheFileThatNowHasIt) {
    const std::string vecchia = MemoriaIniziale() + Record("TOPO", "SQUIT");
    const std::string nuova = MemoriaIniziale() + Record("CANE", "BAU");
    enum Caso { Sostituita, Tolta, Tenuta };
    for (const bool cancella : {false, true}) {
        for (const Caso caso : {Sostituita, Tolta, Tenuta}) {
            SCOPED_TRACE(std::string(cancella ? "clearing, " : "lesson, ") +
                         (caso == Sostituita ? "replaced" : caso == Tolta ? "removed" : "replaced and held"));
            std::filesystem::remove_all(Dir.Percorso);
            std::filesystem::create_directory(Dir.Percorso);
            File(vecchia);
            std::filesystem::create_hard_link(Nome, Dir / "vecchia");  // to see the old file afterwards
            C_analizza analizzatore(Nome);
            for (int i = 0; i < 3; ++i) Chiedi(analizzatore, "TOPO");  // an index of the old file is made
            ScriviFile(Dir / "t", nuova);
            std::optional<TFileStream> altro;
            if (caso == Tolta) std::filesystem::remove(Nome);
            else std::filesystem::rename(Dir / "t", Nome);
            if (caso == Tenuta) altro.emplace(Nome, fmOpenReadWrite | fmShareExclusive);

            const auto lezione = [&] {
                if (cancella) analizzatore.CancellaMemoria();
                else analizzatore.Impara("GATTO", "MIAO");
            };
            if (caso == Sostituita) {
                lezione();
                EXPECT_EQ(LeggiFile(Nome), cancella ? MemoriaIniziale() : nuova + Record("GATTO", "MIAO"));
                EXPECT_EQ(Chiedi(analizzatore, "TOPO").first, NonCapito);
                if (!cancella) {
                    EXPECT_EQ(Chiedi(analizzatore, "CANE"), std::make_pair(RispostaEsatta, std::string("BAU")));
                }
                EXPECT_EQ(analizzatore.DimensioneMemoria(), static_cast<std::int64_t>(LeggiFile(Nome).size()));
            } else {
                try {
                    lezione();
                    ADD_FAILURE() << "written where no name leads";
                } catch (const EFOpenError& errore) {
                    EXPECT_EQ(errore.Message, "Cannot open file " + Nome);
                    EXPECT_EQ(errore.NotFound(), caso == Tolta);
                }
                EXPECT_EQ(std::filesystem::exists(Nome), caso == Tenuta) << "a memory was made";
                if (caso == Tenuta) {
                    EXPECT_EQ(LeggiFile(Nome), nuova);
                }
            }
            EXPECT_EQ(LeggiFile(Dir / "vecchia"), vecchia);
        }
    }
}

// The file-size limit makes the disk "full" at a chosen byte: the write is
// cut short there (or refused when it starts there).
class DiscoPieno : public Memoria {
protected:
    void Limita(rlim_t byte) { Limite.emplace(byte); }
    void TearDown() override { Limite.reset(); }
    std::optional<prove::LimiteFile> Limite;
};

TEST_F(DiscoPieno, AFailedLessonLeavesTheFileAsItWas) {
    struct Caso {
        const char* Nome;
        std::string Contenuto;
        rlim_t Limite;
    } casi[] = {
        {"short write", MemoriaIniziale(), 122 + 60},
        {"refused write", MemoriaIniziale(), 122},
        {"short write over a stray tail", MemoriaIniziale() + std::string(30, '\x55'), 122 + 60},
        {"refused write over a stray tail", MemoriaIniziale() + std::string(30, '\x55'), 152},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        C_analizza analizzatore(File(caso.Contenuto));
        Limita(caso.Limite);
        try {
            analizzatore.Impara("CANE", "BAU");
            ADD_FAILURE() << "a lesson past the limit was reported as stored";
        } catch (const EWriteError& errore) {
            EXPECT_EQ(errore.Message, "Stream write error");
        }
        EXPECT_EQ(LeggiFile(Nome), caso.Contenuto);

        TearDown();  // room again: the next lesson lands whole
        analizzatore.Impara("GATTO", "MIAO");
        EXPECT_EQ(LeggiFile(Nome), MemoriaIniziale() + Record("GATTO", "MIAO"));
    }
}

TEST_F(DiscoPieno, AReplacementThatDoesNotFitLeavesTheOldMemory) {
    std::string memoria = MemoriaIniziale() + Record("DOVE ABITI?", "A ROMA");
    for (int i = 0; i < 20; ++i) memoria += Record("DOMANDA " + std::to_string(i), "RISPOSTA");
    for (const rlim_t limite : {rlim_t{0}, rlim_t{122 * 10 + 60}, rlim_t{memoria.size()}}) {
        SCOPED_TRACE(limite);
        C_analizza analizzatore(File(memoria));
        Limita(limite);  // the new memory, as large as the old, does not fit
        if (limite == memoria.size()) {
            analizzatore.Sostituisci("DOVE ABITI?", "A MILANO");  // exactly fits
            EXPECT_EQ(analizzatore.RispostaImparata("DOVE ABITI?"), "A MILANO");
            continue;
        }
        try {
            analizzatore.Sostituisci("DOVE ABITI?", "A MILANO");
            ADD_FAILURE() << "a replacement past the limit was reported as stored";
        } catch (const EWriteError& errore) {
            EXPECT_EQ(MessaggioConMotivo(errore), "Stream write error: File too large");
        }
        EXPECT_EQ(LeggiFile(Nome), memoria);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Percorso), {}), 1) << "a half-made file stays";
        EXPECT_EQ(analizzatore.RispostaImparata("DOVE ABITI?"), "A ROMA");

        TearDown();
        analizzatore.Sostituisci("DOVE ABITI?", "A MILANO");
        EXPECT_EQ(Chiedi(analizzatore, "DOVE ABITI?"), std::make_pair(RispostaEsatta, std::string("A MILANO")));
    }
}

TEST_F(DiscoPieno, ARefusedClearingLeavesTheFileAsItWas) {
    // Too short to hold a record, and kept by the limit from growing to one.
    for (const rlim_t limite : {50, 100, 121}) {
        SCOPED_TRACE(limite);
        const std::string contenuto = std::string(50, '\x33');
        C_analizza analizzatore(File(contenuto));
        Limita(limite);
        EXPECT_THROW(analizzatore.CancellaMemoria(), EOSError);
        EXPECT_EQ(LeggiFile(Nome), contenuto);

        TearDown();
        analizzatore.CancellaMemoria();
        EXPECT_EQ(LeggiFile(Nome), MemoriaIniziale());
    }
}

TEST_F(DiscoPieno, ADefaultMemoryThatCannotBeWrittenLeavesNoFile) {
    Limita(50);
    try {
        C_analizza analizzatore(Nome);
        FAIL() << "a half-written memory was taken";
    } catch (const EWriteError& errore) {
        EXPECT_EQ(errore.Message, "Stream write error");
    }
    EXPECT_FALSE(std::filesystem::exists(Nome));
}

// --- Question words -----------------------------------------------------

TEST(DividiParole, SplitsDropsStopWordsAndOrdersLongestFirst) {
    struct Caso {
        std::string Testo;
        ListaParole Atteso;
    } casi[] = {
        {"", Lista({})},
        {"?", Lista({})},
        {"CIAO, COME STAI?", Lista({"CIAO", "COME", "STAI"})},
        {"IL CANE", Lista({"CANE"})},
        {"CANE IL", Lista({"CANE", "IL"})},  // the last piece escapes the stop words
        {"(CIAO)", Lista({"(CIAO"})},
        {"UN'ALTRA", Lista({"ALTRA"})},
        {"il cane", Lista({"cane", "il"})},  // stop words are capitals only
        {"DOVE E?", Lista({"DOVE"})},
        {"DOVE E", Lista({"DOVE", "E"})},
        {"PERCHE' IL CANE?", Lista({"PERCHE", "CANE"})},
        {"DOVE VAI", Lista({"DOVE", "VAI"})},
        {"VAI DOVE", Lista({"DOVE", "VAI"})},
        {"COME STAI", Lista({"COME", "STAI"})},
        {"STAI COME", Lista({"STAI", "COME"})},
        {"CHE ORE SONO?", Lista({"SONO", "ORE"})},
        {"PERCHÈ\x01\"/", Lista({"PERCHÈ\x01\"/"})},  // only the ten separators split
        // More than ten entries: the first ten in text order stay.
        {"ZERO DUE TRE QUATTRO CINQUE SEI SETTE OTTO NOVE DIECI UNDICI",
         Lista({"QUATTRO", "CINQUE", "SETTE", "DIECI", "ZERO", "OTTO", "NOVE", "DUE", "TRE", "SEI"})},
        {"X,,,,,,,,,,,,,,,,Y", Lista({"X"})},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Testo);
        ListaParole lista = Lista({"VECCHIO", "RESTO"});  // overwritten whole
        C_analizza::DividiParole(caso.Testo, lista);
        EXPECT_EQ(lista, caso.Atteso);
    }
}

TEST(DividiParole, DropsEveryStopWordAndNothingElse) {
    for (const std::string_view esclusa : ParoleEscluse) {
        const std::string parola(esclusa);
        SCOPED_TRACE(parola);
        EXPECT_EQ(Parole(parola + " CANE"), Lista({"CANE"}));
        // Near misses stay: one byte more, one byte less, another case.
        EXPECT_EQ(Parole(parola + "X CANEGATTO")[1], parola + "X");
        const std::string corta = parola.substr(1);
        if (!corta.empty() && std::find(ParoleEscluse.begin(), ParoleEscluse.end(), corta) == ParoleEscluse.end()) {
            EXPECT_EQ(Parole(corta + " CANEGATTO")[1], corta);
        }
        std::string minuscola = parola;
        for (char& c : minuscola) c = static_cast<char>(c - 'A' + 'a');
        EXPECT_EQ(Parole(minuscola + " CANEGATTO")[1], minuscola);
    }
}

TEST(DividiParole, EmptyEntriesTakePlaces) {
    // A doubled separator stores an empty entry, which takes one of the ten
    // places: the tenth word no longer fits.
    const ListaParole lista = Parole("AA,,BB CC DD EE FF GG HH II JJ");
    EXPECT_EQ(lista, Lista({"AA", "BB", "CC", "DD", "EE", "FF", "GG", "HH", "II"}));
}

// --- Scores and answers -------------------------------------------------

TEST(Punteggio, CountsTheQuestionsWordsFoundInOrder) {
    struct Caso {
        std::string Domanda, Memoria;
        int Punti;
    } casi[] = {
        {"DOVE ABITI?", "DOVE ABITI?", 3},
        {"DOVE ABITI?", "DOVE ABITI TU?", 2},
        {"DOVE ABITI?", "DOVE SEI?", 0},
        {"COME STAI", "STAI COME", 1},
        {"CHE ORE SONO?", "SONO LE ORE?", 3},
        {"TU DOVE ABITI", "ABITI DOVE?", 2},
        {"CIAO!", "CIAO", 2},
        {"CIAO, COME STAI?", "CIAO", 1},
        {"", "", 1},
        {"", "?", 1},
        {"", "CANE", 0},
        {"AA BB CC DD EE FF GG HH II JJ", "AA BB CC DD EE FF GG HH II JJ", 10},
        // A stored place past the tenth reads as an empty place.
        {"JJ", "AA BB CC DD EE FF GG HH II JJ", 2},
        {"KK", "AA BB CC DD EE FF GG HH II JJ", 0},
        {"II ZZ", "AA BB CC DD EE FF GG HH II", 1},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Domanda + " / " + caso.Memoria);
        EXPECT_EQ(C_analizza::Punteggio(Parole(caso.Domanda), Parole(caso.Memoria)), caso.Punti);
    }
}

TEST_F(Memoria, AnswersFromTheDefaultMemory) {
    C_analizza analizzatore(File(MemoriaIniziale()));
    const Attesa casi[] = {
        {"CIAO", RispostaEsatta, "CIAO, COME STAI?"},
        {"CIAO!", RispostaSimile, "CIAO, COME STAI?"},
        {"CIAO, COME STAI?", RispostaSimile, "CIAO, COME STAI?"},
        {"COME STAI?", NonCapito, "NON HO CAPITO LA DOMANDA"},
        {"", NonCapito, "NON HO CAPITO LA DOMANDA"},
        {"ciao", NonCapito, "NON HO CAPITO LA DOMANDA"},
    };
    for (const Attesa& caso : casi) {
        SCOPED_TRACE(caso.Domanda);
        EXPECT_EQ(Chiedi(analizzatore, caso.Domanda), std::make_pair(caso.Tipo, caso.Risposta));
    }
}

TEST_F(Memoria, ChoosesAmongRecords) {
    const std::string lunga = "QUANTO DISTA LA LUNA DALLA TERRA IN CHILOMETRI E IN MIGLIA MARINE?";
    ASSERT_GT(lunga.size(), 60u);
    std::string blocchi;  // records enough for several blocks of one reading thread
    for (int i = 0; i < 3000; ++i) blocchi += Record("X", "");
    struct Caso {
        const char* Nome;
        std::string File, Domanda;
        TipoRisposta Tipo;
        std::string Risposta;
    } casi[] = {
        {"the first exact record wins", Record("CANE", "A") + Record("CANE", "B"), "CANE", RispostaEsatta, "A"},
        {"an exact record beats a better score before it",
         Record("CANE NERO", "SIMILE") + Record("CANE NERO?", "ESATTA"), "CANE NERO?", RispostaEsatta, "ESATTA"},
        {"blocks later too, after the highest score a record can reach",
         Record("CANE NERO", "SIMILE") + blocchi + Record("CANE NERO?", "ESATTA"), "CANE NERO?", RispostaEsatta,
         "ESATTA"},
        {"the first of equal scores wins", Record("CANE", "A") + Record("CANE", "B"), "CANE!", RispostaSimile, "A"},
        {"a higher score later wins", Record("GATTO CANE TOPO", "A") + Record("CANE", "B"), "CANE!",
         RispostaSimile, "B"},
        {"an empty best answer blocks lower scores", Record("CANE", "") + Record("CANE GATTO TOPO", "B"),
         "CANE?", NonCapito, "NON HO CAPITO LA DOMANDA"},
        // A record holds 60 bytes of question: the lesson of a longer one.
        {"a question past 60 bytes is the record of its first 60",
         Record("LUNA TERRA CHILOMETRI MIGLIA MARINE", "SIMILE") + Record(lunga.substr(0, 60), "TAGLIATA"), lunga,
         RispostaEsatta, "TAGLIATA"},
        {"and only of them", Record(lunga.substr(0, 59), "PIU CORTA") + Record(lunga.substr(0, 59) + "N", "ALTRA"),
         lunga, RispostaSimile, "PIU CORTA"},
        {"a question of 60 bytes is itself", Record(lunga.substr(0, 60), "SESSANTA"), lunga.substr(0, 60),
         RispostaEsatta, "SESSANTA"},
        // Not the stored 60 bytes: scored on all its words, the last past byte 60.
        {"the words past byte 60 still score",
         Record("CHILOMETRI QUANTO MIGLIA DISTA TERRA LUNA", "SENZA MARINE") +
             Record("CHILOMETRI QUANTO MIGLIA MARINE DISTA TERRA LUNA", "TUTTE"),
         lunga, RispostaSimile, "TUTTE"},
        {"no whole record, no answer", std::string(121, 'C'), "CCCC", NonCapito, "NON HO CAPITO LA DOMANDA"},
        // Only a stored question holding the first of the longest words scores.
        {"the longest word missing, the rest counts for nothing", Record("STAI BENE", "A"), "COME STAI",
         NonCapito, "NON HO CAPITO LA DOMANDA"},
        {"a question with no word matches a stored one with none", Record("CANE", "A") + Record(",,", "VUOTA"),
         "IL ", RispostaSimile, "VUOTA"},
        {"an empty question too", Record("CANE", "A") + Record("?", "VUOTA"), "", RispostaSimile, "VUOTA"},
        {"a stray tail is never read", MemoriaIniziale() + Record("CANE", "BAU").substr(0, 121), "CANE",
         NonCapito, "NON HO CAPITO LA DOMANDA"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        C_analizza analizzatore(File(caso.File));
        EXPECT_EQ(Chiedi(analizzatore, caso.Domanda), std::make_pair(caso.Tipo, caso.Risposta));
        // The index, made after the first question, answers the same.
        analizzatore.AspettaIndice();
        EXPECT_EQ(Chiedi(analizzatore, caso.Domanda), std::make_pair(caso.Tipo, caso.Risposta)) << "from the index";
    }
}

TEST_F(Memoria, ATaughtAnswerComesBackExact) {
    C_analizza analizzatore(File(MemoriaIniziale()));
    EXPECT_EQ(Chiedi(analizzatore, "COME TI CHIAMI?").first, NonCapito);
    analizzatore.Impara("COME TI CHIAMI?", "TIVARDA");
    EXPECT_EQ(Chiedi(analizzatore, "COME TI CHIAMI?"), std::make_pair(RispostaEsatta, std::string("TIVARDA")));
    EXPECT_EQ(Chiedi(analizzatore, "TI CHIAMI?"), std::make_pair(RispostaSimile, std::string("TIVARDA")));
}

TEST_F(Memoria, ALongQuestionTaughtComesBackExact) {
    const std::string lunga =
        "PERCHE IL CIELO DI SERA SI FA ROSSO QUANDO IL SOLE TRAMONTA DIETRO LE MONTAGNE LONTANE";
    ASSERT_GT(lunga.size(), 60u);
    C_analizza analizzatore(File(MemoriaIniziale()));
    analizzatore.Impara(lunga, "LUNGA");
    EXPECT_EQ(analizzatore.RispostaImparata(lunga), "LUNGA");
    // By a reading, then from the index made after it.
    EXPECT_EQ(Chiedi(analizzatore, lunga), std::make_pair(RispostaEsatta, std::string("LUNGA")));
    analizzatore.AspettaIndice();
    EXPECT_EQ(Chiedi(analizzatore, lunga), std::make_pair(RispostaEsatta, std::string("LUNGA")));
    EXPECT_TRUE(analizzatore.DallIndice());

    const C_analizza::Spiegazione tagliata = analizzatore.Spiega(lunga);
    EXPECT_TRUE(tagliata.Esatta);
    EXPECT_TRUE(tagliata.Tagliata);
    ASSERT_EQ(tagliata.Migliori.size(), 1u);
    EXPECT_EQ(tagliata.Migliori.front().Record, 1);
    const C_analizza::Spiegazione sessanta = analizzatore.Spiega(lunga.substr(0, 60));
    EXPECT_TRUE(sessanta.Esatta);
    EXPECT_FALSE(sessanta.Tagliata);
}

// A lesson put in place of the answers a question has: every record with
// the question as the lesson stores it goes, the lesson comes last, and
// every other record keeps its bytes and its place; a stray tail goes.
TEST_F(Memoria, AReplacedAnswerTakesThePlaceOfEveryRecordWithTheQuestion) {
    const std::string dove = "DOVE ABITI?", lunga = std::string(60, 'Q');
    const std::string sporco = Record("CANE", "BAU", -1, -1, 'X');           // leftovers after its texts
    const std::string rotto = Record("GATTO", std::string(60, 'M'), -1, 200);  // an answer length past 60
    struct Caso {
        const char* Nome;
        std::string Prima;
        std::string Domanda;
        std::optional<std::string> Vecchia;  // what RispostaImparata gives before
        std::string Dopo;                    // the file after the lesson DOMANDA / NUOVA
    } casi[] = {
        {"one record with it, in the middle", MemoriaIniziale() + sporco + Record(dove, "A ROMA") + rotto, dove,
         "A ROMA", MemoriaIniziale() + sporco + rotto + Record(dove, "NUOVA")},
        {"first, between and last, the first wins before", Record(dove, "UNO") + sporco + Record(dove, "DUE") + rotto +
         Record(dove, "TRE"), dove, "UNO", sporco + rotto + Record(dove, "NUOVA")},
        {"the default pair alone", MemoriaIniziale(), "CIAO", "CIAO, COME STAI?", Record("CIAO", "NUOVA")},
        {"already last", MemoriaIniziale() + Record(dove, "A ROMA"), dove, "A ROMA",
         MemoriaIniziale() + Record(dove, "NUOVA")},
        {"a stray tail goes", MemoriaIniziale() + Record(dove, "A ROMA") + sporco + "coda", dove, "A ROMA",
         MemoriaIniziale() + sporco + Record(dove, "NUOVA")},
        {"the question cut to 60 as a lesson stores it", MemoriaIniziale() + Record(lunga, "VECCHIA") + sporco,
         lunga + "OLTRE", "VECCHIA", MemoriaIniziale() + sporco + Record(lunga, "NUOVA")},
        {"a question length past 60 reads as 60", MemoriaIniziale() + Record(lunga, "VECCHIA", 99) + sporco, lunga,
         "VECCHIA", MemoriaIniziale() + sporco + Record(lunga, "NUOVA")},
        {"an empty question is a question", MemoriaIniziale() + Record("", "VUOTA") + sporco, "", "VUOTA",
         MemoriaIniziale() + sporco + Record("", "NUOVA")},
        {"another spelling is another question",
         MemoriaIniziale() + Record("DOVE ABITI", "A") + Record("DOVE ABITI? ", "B") + Record("dove abiti?", "C"), dove,
         std::nullopt,
         MemoriaIniziale() + Record("DOVE ABITI", "A") + Record("DOVE ABITI? ", "B") + Record("dove abiti?", "C") +
             Record(dove, "NUOVA")},
        {"none has it: appended, a stray tail replaced", MemoriaIniziale() + sporco + "coda", dove, std::nullopt,
         MemoriaIniziale() + sporco + Record(dove, "NUOVA")},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        C_analizza analizzatore(File(caso.Prima));
        EXPECT_EQ(analizzatore.RispostaImparata(caso.Domanda), caso.Vecchia);
        analizzatore.Sostituisci(caso.Domanda, "NUOVA");
        EXPECT_EQ(LeggiFile(Nome), caso.Dopo);
        EXPECT_EQ(analizzatore.DimensioneMemoria(), static_cast<std::int64_t>(caso.Dopo.size()));
        EXPECT_EQ(analizzatore.RispostaImparata(caso.Domanda), "NUOVA");
        EXPECT_EQ(Chiedi(analizzatore, caso.Domanda.substr(0, 60)), std::make_pair(RispostaEsatta, std::string("NUOVA")));
        // The memory goes on: the file held is the one that has the name.
        EXPECT_THROW(C_analizza{Nome}, EFOpenError);
        analizzatore.Impara("ULTIMA", "LEZIONE");
        EXPECT_EQ(LeggiFile(Nome), caso.Dopo + Record("ULTIMA", "LEZIONE"));
    }
}

// --- Against the plain reading ------------------------------------------

namespace {

// Memories and questions drawn from a small vocabulary, so that records
// share words, tie and match exactly, with every kind of damage the file
// can carry.
class Generatore {
public:
    explicit Generatore(unsigned seme) : Caso(seme) {}

    int Tra(int da, int a) { return std::uniform_int_distribution<int>(da, a)(Caso); }
    bool Moneta(int percento) { return Tra(1, 100) <= percento; }
    template <class T, std::size_t N> const T& Scegli(const T (&scelte)[N]) { return scelte[Tra(0, N - 1)]; }

    // One word of the vocabulary, stop words and lower case among them.
    std::string Parola() {
        static const char* const parole[] = {
            "CANE", "GATTO", "DOVE", "ABITI", "COME", "STAI", "CIAO", "SONO", "ORE", "TU", "CASA", "MARE",
            "PERCHE", "QUANTI", "ANNI", "HAI", "NOME", "CHIAMI", "(CIAO", "PERCHÈ", "il", "cane", "IL",
            "LA", "E", "DI", "CHE", "UN", "A", "DEL", "DELLA", "TI", "X", "CANEGATTO", "PRECIPITEVOLISSIMEVOLMENTE"};
        return Scegli(parole);
    }

    // Up to twelve words joined by one or two separators, sometimes ending
    // in one.
    std::string Testo() {
        static const char separatori[] = " !'),-.:;?";
        std::string testo;
        const int quante = Tra(0, 12);
        for (int i = 0; i < quante; ++i) {
            if (i > 0) testo += separatori[Tra(0, 9)];
            if (i > 0 && Moneta(15)) testo += separatori[Tra(0, 9)];
            testo += Parola();
        }
        if (Moneta(40)) testo += separatori[Tra(0, 9)];
        return testo;
    }

    // One record: length bytes past 60 now and then, leftovers after the
    // texts that hold words too.
    std::string Record(const std::string& domanda, const std::string& risposta) {
        const std::string d = domanda.substr(0, 60), r = risposta.substr(0, 60);
        std::string record(122, '\0');
        for (char& byte : record) byte = Moneta(50) ? static_cast<char>(Tra(0, 255)) : "CANE GATTO"[Tra(0, 9)];
        record[0] = static_cast<char>(d.size() == 60 && Moneta(50) ? Tra(61, 255) : static_cast<int>(d.size()));
        record.replace(1, d.size(), d);
        record[61] = static_cast<char>(r.size() == 60 && Moneta(50) ? Tra(61, 255) : static_cast<int>(r.size()));
        record.replace(62, r.size(), r);
        return record;
    }

    std::string Risposta() { return Moneta(15) ? std::string() : Testo().substr(0, Tra(1, 70)); }

    std::mt19937 Caso;
};

}  // namespace

TEST_F(Memoria, AnswersAsThePlainReadingOnGeneratedMemories) {
    Generatore g(20240611);
    for (int memoria = 0; memoria < 150; ++memoria) {
        std::vector<std::string> domande;
        std::string file;
        const int record = memoria % 10 == 9 ? g.Tra(1000, 2600) : g.Tra(0, 120);
        for (int i = 0; i < record; ++i) {
            // Long questions now and then, so that the cut at 60 bytes shows.
            std::string domanda = g.Testo();
            while (g.Moneta(10) && domanda.size() < 70) domanda += " " + g.Testo();
            domande.push_back(domanda);
            file += g.Record(domanda, g.Risposta());
        }
        if (g.Moneta(30)) file += std::string(static_cast<std::size_t>(g.Tra(1, 121)), 'C');
        C_analizza analizzatore(File(file));

        for (int i = 0; i < 25; ++i) {
            // Lessons now and then, a cut back more rarely, between the questions.
            if (g.Moneta(8)) {
                domande.push_back(g.Testo());
                const std::string risposta = g.Risposta();
                // A file that is no memory (a stray tail alone, a first
                // record too long) takes no lesson.
                const bool unaMemoria = analizzatore.Lettore().PuoEssereMemoria();
                try {
                    analizzatore.Impara(domande.back(), risposta);
                    EXPECT_TRUE(unaMemoria);
                } catch (const ENonMemoria&) {
                    EXPECT_FALSE(unaMemoria);
                }
            } else if (g.Moneta(1)) {
                const bool unaMemoria = analizzatore.NumeroRecord() == 0 || analizzatore.Lettore().PuoEssereMemoria();
                try {
                    analizzatore.CancellaMemoria();
                    EXPECT_TRUE(unaMemoria);
                } catch (const ENonMemoria&) {
                    EXPECT_FALSE(unaMemoria);
                }
            }
            std::string domanda;
            const int ultima = static_cast<int>(domande.size()) - 1;
            switch (ultima >= 0 ? g.Tra(0, 3) : 3) {
            case 0: domanda = domande[static_cast<std::size_t>(g.Tra(0, ultima))].substr(0, 60); break;
            case 1: domanda = domande[static_cast<std::size_t>(g.Tra(0, ultima))] + g.Scegli({"?", "!", " CANE"}); break;
            case 2: domanda = domande[static_cast<std::size_t>(g.Tra(0, ultima))]; break;
            default: domanda = g.Testo(); break;
            }
            SCOPED_TRACE("memory " + std::to_string(memoria) + ", question «" + domanda + "»");
            ASSERT_EQ(Chiedi(analizzatore, domanda), Riferimento(analizzatore, domanda));
        }
    }
}

TEST_F(Memoria, AnswersAsThePlainReadingAcrossBlocksAndCores) {
    // Large enough to be read in many blocks and shared among the cores,
    // with the deciding records placed far apart.
    constexpr int record = 70000;
    Generatore g(7);
    std::vector<std::string> file(record);
    for (std::string& r : file) r = g.Record(g.Testo(), g.Risposta());
    file[10] = Record("ZAFFIRO RUBINO", "PRIMO");
    file[record - 10] = Record("ZAFFIRO RUBINO", "ULTIMO");
    file[5] = Record("SMERALDO VERDE E BLU", "PUNTEGGIO");
    file[record - 1] = Record("SMERALDO VERDE", "ESATTA");
    file[100] = Record("OPALE NERO BIANCO", "UNO");
    file[record / 2 + 1] = Record("OPALE", "DUE");
    file[LettoreRecord::RecordPerBlocco - 1] = Record("AMBRA!", "");
    file[LettoreRecord::RecordPerBlocco] = Record("AMBRA", "BLOCCATA");
    std::string byte;
    for (const std::string& r : file) byte += r;
    C_analizza analizzatore(File(byte + "AMBRA"));

    const Attesa casi[] = {
        {"ZAFFIRO RUBINO", RispostaEsatta, "PRIMO"},
        {"ZAFFIRO RUBINO?", RispostaSimile, "PRIMO"},
        {"SMERALDO VERDE", RispostaEsatta, "ESATTA"},  // after a record that scores
        {"OPALE!", RispostaSimile, "DUE"},            // a higher score later on
        {"AMBRA?", NonCapito, RispostaNonCapito},      // an empty best answer, then its equal
    };
    for (const Attesa& caso : casi) {
        SCOPED_TRACE(caso.Domanda);
        EXPECT_EQ(Chiedi(analizzatore, caso.Domanda), std::make_pair(caso.Tipo, caso.Risposta));
    }
    for (int i = 0; i < 10; ++i) {
        const std::string domanda = g.Testo();
        SCOPED_TRACE(domanda);
        EXPECT_EQ(Chiedi(analizzatore, domanda), Riferimento(analizzatore, domanda));
    }
}

TEST_F(Memoria, TheExplanationRanksAsThePlainReadingAcrossBlocksAndCores) {
    // Equal scores far apart, in blocks that different threads read, and
    // more of them than are shown: the earliest of equals come first.
    constexpr int record = 70000;
    Generatore g(11);
    std::vector<std::string> file(record);
    for (std::string& r : file) r = g.Record(g.Testo(), g.Risposta());
    for (const int dove : {69000, 40000, 3000, 35000, 1500, 60000, 20})
        file[static_cast<std::size_t>(dove)] = Record("TOPAZIO GIALLO", "T" + std::to_string(dove));
    file[50000] = Record("TOPAZIO GIALLO CHIARO", "PIU LUNGA");
    file[65000] = Record("TOPAZIO", "");
    std::string byte;
    for (const std::string& r : file) byte += r;
    C_analizza analizzatore(File(byte));

    // The best five by the plain reading: higher score first, then the earlier record.
    const auto attesi = [&](const std::string& domanda) {
        ListaParole paroleDomanda, paroleMemoria;
        DividiParoleRiferimento(domanda, paroleDomanda);
        std::vector<std::pair<int, std::int64_t>> punti;
        for (std::int64_t i = 0; i < record; ++i) {
            DividiParoleRiferimento(analizzatore.LeggiRecord(i).TestoDomanda(), paroleMemoria);
            if (const int p = PunteggioRiferimento(paroleDomanda, paroleMemoria); p > 0) punti.push_back({-p, i});
        }
        std::sort(punti.begin(), punti.end());
        punti.resize(std::min<std::size_t>(punti.size(), 5));
        return punti;
    };
    const std::string domande[] = {"TOPAZIO GIALLO?", "GIALLO TOPAZIO", "TOPAZIO!", "CANE GATTO", "XYZ",
                                   g.Testo(), g.Testo(), g.Testo()};
    for (const std::string& domanda : domande) {
        SCOPED_TRACE(domanda);
        const C_analizza::Spiegazione spiegazione = analizzatore.Spiega(domanda);
        EXPECT_EQ(std::make_pair(spiegazione.Tipo, spiegazione.Risposta), Chiedi(analizzatore, domanda));
        EXPECT_EQ(spiegazione.Record, record);
        EXPECT_EQ(spiegazione.ParoleDomanda, Parole(domanda));
        std::vector<std::pair<int, std::int64_t>> dati;
        for (const C_analizza::Candidato& c : spiegazione.Migliori) {
            dati.push_back({-c.Punti, c.Record});
            EXPECT_EQ(c.Letto.TestoDomanda(), analizzatore.LeggiRecord(c.Record).TestoDomanda());
            EXPECT_EQ(c.Parole, Parole(c.Letto.TestoDomanda()));
        }
        TipoRisposta tipo{};
        std::string risposta;
        std::int64_t vincitore = -1;
        RispostaRiferimento(analizzatore, domanda, tipo, risposta, &vincitore);
        EXPECT_EQ(spiegazione.Esatta, tipo == RispostaEsatta);
        if (tipo == RispostaEsatta)
            EXPECT_EQ(dati, (std::vector<std::pair<int, std::int64_t>>{{0, vincitore}}));
        else
            EXPECT_EQ(dati, attesi(domanda));
    }

    // An exact record is the whole explanation: the first of its kind.
    const C_analizza::Spiegazione esatta = analizzatore.Spiega("TOPAZIO GIALLO");
    EXPECT_TRUE(esatta.Esatta);
    ASSERT_EQ(esatta.Migliori.size(), 1u);
    EXPECT_EQ(esatta.Migliori.front().Record, 20);
    EXPECT_EQ(std::make_pair(esatta.Tipo, esatta.Risposta), std::make_pair(RispostaEsatta, std::string("T20")));
}

TEST_F(Memoria, AnswersFollowAFileChangedBehindTheAnalyzer) {
    // The lock is advisory: another writer may still change the file. Each
    // question is asked three times: by the whole file, by a new index, by
    // an index already made; so the first question after each change meets
    // an index of the file as it was.
    C_analizza analizzatore(File(MemoriaIniziale()));
    const auto chiedi = [&](const std::string& domanda, TipoRisposta tipo, const std::string& risposta) {
        for (int volta = 1; volta <= 3; ++volta) {
            SCOPED_TRACE("«" + domanda + "», time " + std::to_string(volta));
            EXPECT_EQ(Chiedi(analizzatore, domanda), std::make_pair(tipo, risposta));
        }
    };
    chiedi("CANE", NonCapito, RispostaNonCapito);
    chiedi("CIAO", RispostaEsatta, "CIAO, COME STAI?");

    std::ofstream(Nome, std::ios::binary | std::ios::app) << Record("CANE", "BAU") << Record("CIAO", "ALTRO");
    EXPECT_EQ(analizzatore.DimensioneMemoria(), 3 * 122);
    chiedi("CANE", RispostaEsatta, "BAU");

    {
        std::fstream file(Nome, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(0);
        file << Record("GATTO", "MIAO");  // the first record rewritten in place, the size the same
    }
    chiedi("CIAO", RispostaEsatta, "ALTRO");
    chiedi("GATTO", RispostaEsatta, "MIAO");

    std::filesystem::resize_file(Nome, 122 + 121);  // the lesson is cut off mid-record
    EXPECT_EQ(analizzatore.DimensioneMemoria(), 243);
    chiedi("CANE", NonCapito, RispostaNonCapito);
    chiedi("GATTO!", RispostaSimile, "MIAO");

    std::filesystem::resize_file(Nome, 0);
    chiedi("GATTO", NonCapito, RispostaNonCapito);
}

// --- The index, made beside the questions ---------------------------------

namespace {

// A generated memory of Record records, with its questions.
std::string MemoriaGenerata(Generatore& g, int record, std::vector<std::string>& domande) {
    std::string file;
    for (int i = 0; i < record; ++i) {
        domande.push_back(g.Testo());
        file += g.Record(domande.back(), g.Risposta());
    }
    return file;
}

std::string DomandaDa(Generatore& g, const std::vector<std::string>& domande) {
    const std::string& stored = domande[static_cast<std::size_t>(g.Tra(0, static_cast<int>(domande.size()) - 1))];
    switch (g.Tra(0, 3)) {
    case 0: return stored.substr(0, 60);
    case 1: return stored + g.Scegli({"?", "!", " CANE"});
    case 2: return stored;
    default: return g.Testo();
    }
}

}  // namespace

TEST_F(Memoria, TheIndexTakesOverFromTheReadingAndKeepsTheLessons) {
    Generatore g(15);
    std::vector<std::string> domande;
    C_analizza analizzatore(File(MemoriaGenerata(g, 5000, domande)));
    // The first question is read, and the index is made after it.
    std::string domanda = DomandaDa(g, domande);
    EXPECT_EQ(Chiedi(analizzatore, domanda), Riferimento(analizzatore, domanda));
    EXPECT_FALSE(analizzatore.DallIndice());
    analizzatore.AspettaIndice();
    for (int i = 0; i < 40; ++i) {
        // A lesson now and then: it extends the index, which stays.
        if (g.Moneta(20)) {
            domande.push_back(g.Moneta(50) ? g.Testo() : domande[static_cast<std::size_t>(g.Tra(0, 4999))]);
            analizzatore.Impara(domande.back(), g.Risposta());
        }
        domanda = DomandaDa(g, domande);
        SCOPED_TRACE("question " + std::to_string(i) + " «" + domanda + "»");
        ASSERT_EQ(Chiedi(analizzatore, domanda), Riferimento(analizzatore, domanda));
        EXPECT_TRUE(analizzatore.DallIndice());
    }

    // A lesson's question is answered exactly from the index at once, and
    // a lesson that only scores wins by a higher score alone.
    analizzatore.Impara("ZIRCONE AZZURRO", "NUOVA");
    EXPECT_EQ(Chiedi(analizzatore, "ZIRCONE AZZURRO"), std::make_pair(RispostaEsatta, std::string("NUOVA")));
    EXPECT_EQ(Chiedi(analizzatore, "ZIRCONE AZZURRO?"), std::make_pair(RispostaSimile, std::string("NUOVA")));
    EXPECT_TRUE(analizzatore.DallIndice());

    // A clearing drops it: the next question is read.
    analizzatore.CancellaMemoria();
    EXPECT_EQ(Chiedi(analizzatore, "CIAO"), Riferimento(analizzatore, "CIAO"));
    EXPECT_FALSE(analizzatore.DallIndice());
}

// After the last question nothing uses an index: none is begun, and one
// being made stops, unless it is done; the answers are the same.
TEST_F(Memoria, TheLastQuestionBeginsNoIndexAndStopsOneBeingMade) {
    Generatore g(22);
    std::vector<std::string> domande;
    File(MemoriaGenerata(g, 40000, domande));
    // Whether the answer came from an index.
    const auto chiedi = [&](C_analizza& analizzatore, C_analizza::Seguito poi) {
        const std::string domanda = DomandaDa(g, domande);
        SCOPED_TRACE("«" + domanda + "»");
        TipoRisposta tipo{};
        std::string risposta;
        analizzatore.Rispondi(domanda, tipo, risposta, poi);
        EXPECT_EQ(std::make_pair(tipo, risposta), Riferimento(analizzatore, domanda));
        return analizzatore.DallIndice();
    };
    using enum C_analizza::Seguito;
    for (int volta = 0; volta < 3; ++volta) {
        SCOPED_TRACE("time " + std::to_string(volta));
        C_analizza analizzatore(Nome, C_analizza::Accesso::SolaLettura);
        // Alone: read, with no index begun after it.
        EXPECT_FALSE(chiedi(analizzatore, Ultima));
        analizzatore.AspettaIndice();
        EXPECT_FALSE(chiedi(analizzatore, AltreDomande)) << "an index was begun";
        // Right after one that begins an index: from it only if it is done.
        if (!chiedi(analizzatore, Ultima)) {
            analizzatore.AspettaIndice();
            EXPECT_FALSE(chiedi(analizzatore, AltreDomande)) << "the making went on";
        }
        analizzatore.AspettaIndice();
        EXPECT_TRUE(chiedi(analizzatore, Ultima)) << "a ready index was not used";
    }
}

// A replacement moves the records after those it takes out: an index made
// before it gives no answer of the memory as it was, and is made again.
TEST_F(Memoria, AReplacedAnswerComesBackWithAndWithoutAnIndexMadeBefore) {
    const std::string doppia = "COME TI CHIAMI, CANE?";
    // A generated memory with DOPPIA stored at each of Posti, the first early on.
    const auto memoria = [&](unsigned seme, int record, std::initializer_list<int> posti,
                             std::vector<std::string>& domande) {
        Generatore g(seme);
        std::string file = MemoriaIniziale() + MemoriaGenerata(g, record, domande);
        for (const int posto : posti) file.replace(std::size_t(posto) * 122, 122, Record(doppia, "FIDO"));
        return file;
    };
    const auto fido = std::make_pair(RispostaEsatta, std::string("FIDO"));
    const auto rex = std::make_pair(RispostaEsatta, std::string("REX"));

    Generatore g(18);
    std::vector<std::string> domande;
    const std::string file = memoria(18, 5000, {30, 1200, 2500, 4999}, domande);
    for (const bool indice : {false, true}) {
        SCOPED_TRACE(indice ? "an index made before" : "no index");
        C_analizza analizzatore(File(file));
        if (indice) {
            EXPECT_EQ(Chiedi(analizzatore, doppia), fido);
            analizzatore.AspettaIndice();
            EXPECT_EQ(Chiedi(analizzatore, doppia), fido);
            EXPECT_TRUE(analizzatore.DallIndice());
        }
        EXPECT_EQ(analizzatore.RispostaImparata(doppia), "FIDO");
        analizzatore.Sostituisci(doppia, "REX");
        EXPECT_EQ(analizzatore.NumeroRecord(), 5001 - 4 + 1);
        EXPECT_EQ(Chiedi(analizzatore, doppia), rex);
        EXPECT_FALSE(analizzatore.DallIndice()) << "an index of the memory as it was";
        // Every question as the plain reading answers it, exact or not:
        // while the index is made again, then from it.
        for (int volta = 0; volta < 2; ++volta) {
            if (volta == 1) analizzatore.AspettaIndice();
            for (int i = 0; i < 20; ++i) {
                const std::string domanda = i == 0 ? doppia : i == 1 ? doppia + "?" : DomandaDa(g, domande);
                SCOPED_TRACE("time " + std::to_string(volta) + ", «" + domanda + "»");
                ASSERT_EQ(Chiedi(analizzatore, domanda), Riferimento(analizzatore, domanda));
                const auto esatta = Riferimento(analizzatore, domanda.substr(0, 60));
                EXPECT_EQ(analizzatore.RispostaImparata(domanda),
                          esatta.first == RispostaEsatta ? std::optional(esatta.second) : std::nullopt);
            }
        }
        EXPECT_TRUE(analizzatore.DallIndice());
    }

    // While an index is being made: it stops, and is made again.
    std::vector<std::string> altre;
    C_analizza analizzatore(File(memoria(19, 40000, {3, 39999}, altre)));
    EXPECT_EQ(Chiedi(analizzatore, "CANE"), Riferimento(analizzatore, "CANE"));
    analizzatore.Sostituisci(doppia, "REX");
    for (int volta = 0; volta < 2; ++volta) {
        analizzatore.AspettaIndice();
        for (const std::string& domanda : {doppia, doppia + "?", std::string("CANE"), altre[5], altre[39990]}) {
            SCOPED_TRACE("time " + std::to_string(volta) + ", «" + domanda + "»");
            ASSERT_EQ(Chiedi(analizzatore, domanda), Riferimento(analizzatore, domanda));
        }
    }
    EXPECT_TRUE(analizzatore.DallIndice());
    EXPECT_EQ(Chiedi(analizzatore, doppia), rex);
}

TEST_F(Memoria, AFileChangedWhileTheIndexIsMadeIsNeverAnsweredFromIt) {
    Generatore g(16);
    std::vector<std::string> domande;
    const std::string file = MemoriaGenerata(g, 40000, domande);
    for (const bool taglio : {false, true}) {
        SCOPED_TRACE(taglio ? "cut short" : "grown");
        C_analizza analizzatore(File(file));
        EXPECT_EQ(Chiedi(analizzatore, "CANE"), Riferimento(analizzatore, "CANE"));
        // Another program changes the file while the index is being made
        // (or just after): what was made is of the file as it was.
        if (taglio)
            std::filesystem::resize_file(Nome, 122 * 20000 + 7);
        else
            std::ofstream(Nome, std::ios::binary | std::ios::app) << Record("CANE", "BAU NUOVO");
        analizzatore.AspettaIndice();
        EXPECT_EQ(Chiedi(analizzatore, "CANE"), Riferimento(analizzatore, "CANE"));
        EXPECT_FALSE(analizzatore.DallIndice());
        // The index is made anew, of the file as it is now.
        analizzatore.AspettaIndice();
        for (int i = 0; i < 8; ++i) {
            const std::string domanda = i == 0 ? std::string("CANE") : DomandaDa(g, domande);
            SCOPED_TRACE("«" + domanda + "»");
            ASSERT_EQ(Chiedi(analizzatore, domanda), Riferimento(analizzatore, domanda));
            EXPECT_TRUE(analizzatore.DallIndice());
        }
    }
}

TEST_F(Memoria, LessonsWhileTheIndexIsMadeAndAnAnalyzerGoneBeforeItIsReady) {
    Generatore g(17);
    std::vector<std::string> domande;
    const std::string file = MemoriaGenerata(g, 40000, domande);
    {
        C_analizza analizzatore(File(file));
        EXPECT_EQ(Chiedi(analizzatore, "GATTO"), Riferimento(analizzatore, "GATTO"));
        analizzatore.Impara("GATTO", "MIAO");  // while the index is being made
        analizzatore.Impara("GATTO NERO", "MIAO MIAO");
        for (int volta = 0; volta < 2; ++volta) {
            analizzatore.AspettaIndice();
            for (const std::string domanda : {"GATTO", "GATTO NERO", "NERO GATTO", "CANE"}) {
                SCOPED_TRACE("«" + domanda + "»");
                ASSERT_EQ(Chiedi(analizzatore, domanda), Riferimento(analizzatore, domanda));
            }
        }
        EXPECT_TRUE(analizzatore.DallIndice());
    }
    // Gone at once, and at every moment of the making: it stops and waits
    // for the thread that makes the index.
    for (int volta = 0; volta < 20; ++volta) {
        C_analizza analizzatore(File(file), C_analizza::Accesso::SolaLettura);
        EXPECT_EQ(Chiedi(analizzatore, "CANE"), Riferimento(analizzatore, "CANE"));
        std::this_thread::sleep_for(std::chrono::milliseconds(volta * 3));
    }
}

// The making shared among threads, in parts of any size: the same index
// as one thread makes in one go, answering as a look at every record does,
// also when the file is cut short while it is made.
TEST_F(Memoria, AnIndexMadeOnSeveralThreadsIsTheOneMadeOnOne) {
    Generatore g(21);
    std::vector<std::string> domande;
    std::string file = MemoriaGenerata(g, 3000, domande);
    for (int i = 0; i < 40; ++i) {  // questions stored more than once, the first far from the others
        const std::size_t da = static_cast<std::size_t>(g.Tra(0, 2999)), a = static_cast<std::size_t>(g.Tra(0, 2999));
        file.replace(a * 122, 122, file.substr(da * 122, 122));
        domande[a] = domande[da];
    }
    file += "CODA";
    TFileStream memoria(File(file), fmOpenRead | fmShareDenyNone);
    const LettoreRecord lettore(memoria);

    // What a look at the first Record records gives: the first with the
    // question, and the best score (the first of equals).
    const auto guarda = [&](const std::string& domanda, std::int64_t record) {
        std::int64_t uguale = -1;
        IndiceRisposte::Migliore migliore;
        ListaVista paroleDomanda, paroleRecord;
        Dividi(domanda, paroleDomanda);
        for (std::int64_t r = 0; r < record; ++r) {
            RecordMemoria letto;
            std::memcpy(&letto, file.data() + r * 122, 122);
            if (uguale < 0 && letto.TestoDomanda() == domanda) uguale = r;
            Dividi(letto.TestoDomanda(), paroleRecord);
            if (const int punti = Punti(paroleDomanda, paroleRecord); punti > migliore.Punti) migliore = {r, punti};
        }
        return std::make_pair(uguale, migliore);
    };
    const auto chiedi = [&](const IndiceRisposte& indice, const std::string& domanda) {
        ListaVista parole;
        Dividi(domanda, parole);
        return std::make_pair(indice.Uguale(domanda), indice.Punteggia(parole));
    };
    const auto uguali = [](const std::pair<std::int64_t, IndiceRisposte::Migliore>& a,
                           const std::pair<std::int64_t, IndiceRisposte::Migliore>& b) {
        return a.first == b.first && a.second.Record == b.second.Record && a.second.Punti == b.second.Punti;
    };
    std::vector<std::string> prove;
    for (int i = 0; i < 150; ++i) prove.push_back(DomandaDa(g, domande).substr(0, 60));

    const std::unique_ptr<IndiceRisposte> uno = IndiceRisposte::Costruisci(lettore, 1 << 24, {}, {1, 1 << 20});
    ASSERT_NE(uno, nullptr);
    EXPECT_EQ(uno->Record(), 3000);
    const IndiceRisposte::Divisione divisioni[] = {{8, 64}, {3, 7}, {5, 1}, {2, 4096}, {8, 0}};
    for (const IndiceRisposte::Divisione divisione : divisioni) {
        SCOPED_TRACE(std::to_string(divisione.Fili) + " threads, parts of " + std::to_string(divisione.RecordPerParte));
        const std::unique_ptr<IndiceRisposte> molti = IndiceRisposte::Costruisci(lettore, 1 << 24, {}, divisione);
        ASSERT_NE(molti, nullptr);
        EXPECT_EQ(molti->Record(), 3000);
        EXPECT_EQ(molti->Byte(), uno->Byte());
        for (const std::string& domanda : prove) {
            SCOPED_TRACE("«" + domanda + "»");
            ASSERT_PRED2(uguali, chiedi(*molti, domanda), chiedi(*uno, domanda));
            ASSERT_PRED2(uguali, chiedi(*molti, domanda), guarda(domanda, 3000));
        }
    }

    // Cut short at a part's start while it is made: the index holds the
    // records before the cut, and perhaps some after it as they were, read
    // before the cut, but always the file's first records in order.
    for (int volta = 0; volta < 10; ++volta) {
        SCOPED_TRACE("time " + std::to_string(volta));
        ScriviFile(Nome, file);
        std::atomic<int> parti = 0;
        const IndiceRisposte::Permesso taglia = [&](unsigned) {
            if (++parti == 12) std::filesystem::resize_file(Nome, 1100 * 122 + 50);
            return true;
        };
        const std::unique_ptr<IndiceRisposte> corto = IndiceRisposte::Costruisci(lettore, 1 << 24, taglia, {4, 100});
        ASSERT_NE(corto, nullptr);
        EXPECT_GE(corto->Record(), 1100);
        EXPECT_LE(corto->Record(), 3000);
        for (const std::string& domanda : prove) {
            SCOPED_TRACE("«" + domanda + "»");
            ASSERT_PRED2(uguali, chiedi(*corto, domanda), guarda(domanda, corto->Record()));
        }
    }
}

TEST_F(Memoria, AMemoryTooVariedToIndexAnswersAsThePlainReading) {
    // Ten words of their own in every question: an index of them would
    // outgrow the file, so the file is read whole at every question.
    std::mt19937 caso(5);
    const auto parola = [&] {
        std::string p(static_cast<std::size_t>(std::uniform_int_distribution<int>(3, 5)(caso)), 'A');
        for (char& c : p) c = static_cast<char>(std::uniform_int_distribution<int>('A', 'Z')(caso));
        return p;
    };
    std::vector<std::string> domande;
    std::string file;
    for (int i = 0; i < 1500; ++i) {
        std::string domanda = parola();
        for (int p = 1; p < 10; ++p) domanda += " " + parola();
        domande.push_back(domanda);
        file += Record(domanda, "R" + std::to_string(i));
    }
    file += Record(domande[700], "DOPPIA") + Record(domande[3].substr(0, 10), "CORTA");
    C_analizza analizzatore(File(file));
    for (const std::string& domanda : {domande[0], domande[700], domande[3].substr(0, 10) + "?", domande[9] + " X",
                                       std::string("NIENTE"), std::string()})
        for (int volta = 0; volta < 2; ++volta) {
            SCOPED_TRACE("«" + domanda + "»");
            EXPECT_EQ(Chiedi(analizzatore, domanda), Riferimento(analizzatore, domanda));
        }
}

TEST(CercaParola, EveryFormFindsTheWholeWordWithinTheQuestionOnly) {
    std::vector<std::pair<const char*, FunzioneCerca>> forme = {{"plain", CercaSemplice}};
#if defined(__x86_64__) && defined(__GNUC__)
    forme.push_back({"sse2", CercaSse2});
    if (__builtin_cpu_supports("avx2")) forme.push_back({"avx2", CercaAvx2});
#endif
    // The places of the records found, as each form reports them.
    const auto trovati = [](FunzioneCerca cerca, const std::string& byte, std::string_view parola) {
        std::vector<RecordMemoria> record(byte.size() / DimRecord);
        if (!record.empty()) std::memcpy(record.data(), byte.data(), record.size() * DimRecord);
        std::vector<std::uint32_t> posti(record.size());
        posti.resize(cerca(record.data(), record.size(), parola, posti.data()));
        return posti;
    };
    const std::string sessanta = std::string(56, 'Q') + " FIN";
    struct Caso {
        const char* Nome;
        std::string Record, Parola;
        bool Trovata;
    } casi[] = {
        {"first", Record("CANE NERO", ""), "CANE", true},
        {"last", Record("IL CANE", ""), "CANE", true},
        {"between separators", Record("DOV'E,CANE?", ""), "CANE", true},
        {"inside a longer word", Record("CANETTO", ""), "CANE", false},
        {"ending a longer word", Record("ACANE", ""), "CANE", false},
        {"only after the length", Record("GATTO CANE", "", 5), "CANE", false},
        {"cut by the length", Record("GATTO CANE", "", 8), "CANE", false},
        {"in the answer", Record("GATTO", "CANE"), "CANE", false},
        {"the word is the text", Record("CANE", ""), "CANE", true},
        {"one byte", Record("A B C", ""), "C", true},
        {"ending at byte 60", Record(sessanta, ""), "FIN", true},
        {"length byte past 60", Record(sessanta + "XYZ", "", 200), "FIN", true},
        {"sixty bytes", Record(std::string(60, 'Z'), "", 255), std::string(60, 'Z'), true},
        {"longer than the text", Record("CANE", ""), "CANETTO", false},
    };
    for (const Caso& caso : casi)
        for (const auto& [nome, cerca] : forme) {
            SCOPED_TRACE(std::string(caso.Nome) + ", " + nome);
            EXPECT_EQ(trovati(cerca, caso.Record, caso.Parola).size(), caso.Trovata ? 1u : 0u);
        }

    // Blocks of generated records, and words of every length from them.
    Generatore g(99);
    std::size_t trovate = 0;
    for (int blocco = 0; blocco < 500; ++blocco) {
        std::string byte;
        for (int i = g.Tra(0, 60); i > 0; --i) byte += g.Record(g.Testo() + " " + g.Testo(), g.Testo());
        std::string parola = g.Parola();
        if (g.Moneta(20)) parola = parola.substr(0, static_cast<std::size_t>(g.Tra(1, static_cast<int>(parola.size()))));
        if (g.Moneta(10) && !byte.empty()) parola = byte.substr(1, static_cast<std::size_t>(g.Tra(1, 60)));
        if (parola.empty()) continue;
        const auto attesi = trovati(CercaSemplice, byte, parola);
        trovate += attesi.size();
        for (const auto& [nome, cerca] : forme) {
            SCOPED_TRACE(std::string(nome) + " «" + parola + "», block " + std::to_string(blocco));
            ASSERT_EQ(trovati(cerca, byte, parola), attesi);
        }
    }
    EXPECT_GT(trovate, 1000u) << "the generated words must be found often";
}
