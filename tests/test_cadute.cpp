// What the memory promises when the disk fails under it or the power goes:
// faults chosen call by call through the layer in SistemaGuasti.cpp.
#include "core/Class_analizza.h"
#include "core/FileMemoria.h"

#include "Prove.h"
#include "SistemaGuasti.h"

#include <cerrno>
#include <functional>
#include <optional>
#include <vector>

using prove::Cartella;
using prove::LeggiFile;
using prove::MemoriaIniziale;
using prove::Record;
using prove::ScriviFile;
using SistemaGuasti::Chiamata;

namespace {

// One planned fault.
struct Guasto {
    Chiamata Quale;
    int Ennesima;
    int Errore;
    std::size_t Scritti = 0;
};

// A memory, the faults its next lesson meets, and what the user then reads.
struct LezioneFallita {
    const char* Nome;
    std::string Prima;
    std::vector<Guasto> Guasti;
    std::string Letto;
};

class Cadute : public ::testing::Test {
protected:
    void SetUp() override { SistemaGuasti::Azzera(); }
    void TearDown() override { SistemaGuasti::Azzera(); }

    // The memory as it was written before any stream saw it: all on the disk.
    void Prepara(const std::optional<std::string>& contenuto) {
        SistemaGuasti::Azzera();
        std::filesystem::remove(Nome);
        if (contenuto) ScriviFile(Nome, *contenuto);
    }
    // The lesson CANE/BAU under the planned faults: what it raised.
    EWriteError ImparaFallita(C_analizza& analizzatore, const std::vector<Guasto>& guasti);
    std::optional<std::string> SulDisco() const {
        if (!std::filesystem::exists(Nome)) return std::nullopt;
        return LeggiFile(Nome);
    }
    std::size_t FileNellaCartella() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(Dir.Percorso), {}));
    }
    // The power goes after a rewrite from Vecchia to Nuova that returned
    // (Riuscita) or failed, its streams closed: the name holds the new
    // memory, or either of the two whole. No other file stays.
    void CadutaDopoRiscrittura(bool riuscita, const std::string& vecchia, const std::string& nuova) {
        SistemaGuasti::CadutaCorrente();
        const std::optional<std::string> disco = SulDisco();
        if (riuscita)
            EXPECT_EQ(disco, nuova);
        else
            EXPECT_TRUE(disco == vecchia || disco == nuova) << (disco ? disco->size() : 0) << " bytes";
        EXPECT_EQ(FileNellaCartella(), 1u);
    }

    Cartella Dir;
    std::string Nome = Dir / "memoria.kvn";
};

EWriteError Cadute::ImparaFallita(C_analizza& analizzatore, const std::vector<Guasto>& guasti) {
    for (const Guasto& g : guasti) SistemaGuasti::Fallisci(g.Quale, g.Ennesima, g.Errore, g.Scritti);
    try {
        analizzatore.Impara("CANE", "BAU");
    } catch (const EWriteError& errore) {
        EXPECT_EQ(errore.Error, guasti.front().Errore) << "the first failure's cause";
        return errore;
    }
    ADD_FAILURE() << "a lesson that did not reach the disk was reported as stored";
    return EWriteError();
}

}  // namespace

// The layer itself: a power cut takes back what no sync covered, a new
// file's name included, so that the tests below can lose what they should keep.
TEST_F(Cadute, APowerCutForgetsWhatWasNeverSynced) {
    struct Caso {
        const char* Nome;
        std::optional<std::string> Prima;
        std::function<void(const std::string&)> Fai;
        std::optional<std::string> Dopo;  // none: no file
    } casi[] = {
        {"new file never synced", std::nullopt,
         [](const std::string& nome) { TFileStream(nome, fmCreate).WriteBuffer("abc", 3); }, std::nullopt},
        {"new file synced", std::nullopt,
         [](const std::string& nome) {
             TFileStream file(nome, fmCreate);
             file.WriteBuffer("abc", 3);
             file.FlushBuffers();
             file.WriteBuffer("def", 3);
         },
         "abc"},
        {"existing file cut and written, never synced", "vecchio",
         [](const std::string& nome) {
             TFileStream file(nome, fmOpenReadWrite | fmShareExclusive);
             file.SetSize(0);
             file.WriteBuffer("nuovo", 5);
         },
         "vecchio"},
        {"existing file made anew and synced", "vecchio",
         [](const std::string& nome) {
             TFileStream file(nome, fmCreate);
             file.WriteBuffer("nuovo", 5);
             file.FlushBuffers();
         },
         "nuovo"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        Prepara(caso.Prima);
        caso.Fai(Nome);
        SistemaGuasti::CadutaCorrente();
        EXPECT_EQ(SulDisco(), caso.Dopo);
    }
}

// Whatever Impara, CancellaMemoria or the making of a new memory has
// returned from is on the disk: the power may go right after it.
TEST_F(Cadute, APowerCutKeepsEveryLessonThatReturned) {
    struct Passo {
        const char* Domanda;  // none: the memory is cleared
        const char* Risposta;
    };
    struct Caso {
        const char* Nome;
        std::optional<std::string> Prima;
        std::vector<Passo> Passi;
    } casi[] = {
        {"new memory, then lessons", std::nullopt, {{"CANE", "BAU"}, {"GATTO", "MIAO"}, {"CANE", "WOOF"}}},
        {"lesson over a stray tail", MemoriaIniziale() + std::string(30, '\x55'), {{"CANE", "BAU"}}},
        {"cleared, then a lesson", MemoriaIniziale() + Record("A", "B") + Record("C", "D"),
         {{nullptr, nullptr}, {"CANE", "BAU"}}},
        {"cleared while too short for a record", std::string(50, '\x33'), {{nullptr, nullptr}}},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        Prepara(caso.Prima);
        std::string attesa = caso.Prima.value_or(MemoriaIniziale());
        { C_analizza analizzatore(Nome); }
        SistemaGuasti::CadutaCorrente();
        ASSERT_EQ(SulDisco(), attesa) << "the memory as it was opened or made";
        for (const Passo& passo : caso.Passi) {
            SCOPED_TRACE(passo.Domanda ? passo.Domanda : "clearing");
            {
                C_analizza analizzatore(Nome);
                if (passo.Domanda) {
                    analizzatore.Impara(passo.Domanda, passo.Risposta);
                    attesa = attesa.substr(0, attesa.size() - attesa.size() % 122) +
                             Record(passo.Domanda, passo.Risposta);
                } else {
                    analizzatore.CancellaMemoria();
                    attesa = attesa.size() < 122 ? MemoriaIniziale() : attesa.substr(0, 122);
                }
            }
            SistemaGuasti::CadutaCorrente();
            EXPECT_EQ(SulDisco(), attesa);
        }
    }
}

// A lesson that cannot be pushed to the disk, or is cut short by it, is
// reported with its cause, and the memory is left as it was.
TEST_F(Cadute, AFailedLessonIsReportedWithItsCauseAndPutBack) {
    const std::string coda = MemoriaIniziale() + std::string(30, '\x55');
    const LezioneFallita casi[] = {
        {"sync, I/O error", MemoriaIniziale(), {{Chiamata::Sincronia, 1, EIO}}, "Stream write error: Input/output error"},
        {"sync, disk full", MemoriaIniziale(), {{Chiamata::Sincronia, 1, ENOSPC}},
         "Stream write error: No space left on device"},
        {"sync, over quota", MemoriaIniziale(), {{Chiamata::Sincronia, 1, EDQUOT}},
         "Stream write error: Disk quota exceeded"},
        {"sync over a stray tail", coda, {{Chiamata::Sincronia, 1, EIO}}, "Stream write error: Input/output error"},
        {"write torn by a full disk", MemoriaIniziale(), {{Chiamata::Scrittura, 1, ENOSPC, 50}},
         "Stream write error: No space left on device"},
        {"write over a stray tail torn by a full disk", coda, {{Chiamata::Scrittura, 1, ENOSPC, 50}},
         "Stream write error: No space left on device"},
    };
    for (const LezioneFallita& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        Prepara(caso.Prima);
        C_analizza analizzatore(Nome);
        const EWriteError errore = ImparaFallita(analizzatore, caso.Guasti);
        EXPECT_EQ(errore.Message, "Stream write error");
        EXPECT_EQ(MessaggioConMotivo(errore), caso.Letto);
        EXPECT_EQ(SulDisco(), caso.Prima);
        analizzatore.Impara("GATTO", "MIAO");  // the memory goes on
        EXPECT_EQ(SulDisco(), MemoriaIniziale() + Record("GATTO", "MIAO"));
    }
}

// When the memory cannot even be put back after a failed lesson, the user
// is told that it may now hold a half record, with the first failure's cause.
TEST_F(Cadute, AFailedRestoreIsReportedNeverHidden) {
    const std::string coda = MemoriaIniziale() + std::string(30, '\x55');
    const std::string nonRimessa = "Stream write error; the file could not be restored and may hold a half record";
    const LezioneFallita casi[] = {
        {"torn write, then the cut back fails", MemoriaIniziale(),
         {{Chiamata::Scrittura, 1, ENOSPC, 50}, {Chiamata::Dimensione, 1, EIO}},
         nonRimessa + ": No space left on device"},
        {"torn write over a stray tail, then writing the tail back fails", coda,
         {{Chiamata::Scrittura, 1, ENOSPC, 50}, {Chiamata::Scrittura, 3, EIO}},
         nonRimessa + ": No space left on device"},
        {"failed sync, then the restore's sync fails", MemoriaIniziale(),
         {{Chiamata::Sincronia, 1, EIO}, {Chiamata::Sincronia, 2, EIO}}, nonRimessa + ": Input/output error"},
        {"failed sync over quota, then the cut back fails", MemoriaIniziale(),
         {{Chiamata::Sincronia, 1, EDQUOT}, {Chiamata::Dimensione, 1, EIO}}, nonRimessa + ": Disk quota exceeded"},
    };
    for (const LezioneFallita& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        Prepara(caso.Prima);
        C_analizza analizzatore(Nome);
        const EWriteError errore = ImparaFallita(analizzatore, caso.Guasti);
        EXPECT_EQ(errore.Message, nonRimessa);
        EXPECT_EQ(MessaggioConMotivo(errore), caso.Letto);
    }
}

// A new memory whose default pair, or whose name, cannot be pushed to the
// disk is not taken, and no half-made file stays to be taken next time.
TEST_F(Cadute, ANewMemoryThatCannotBeSyncedIsNotKept) {
    struct Caso {
        const char* Nome;
        int Sincronia;  // which sync fails
    } casi[] = {{"the default pair", 1}, {"the directory naming it", 2}};
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        Prepara(std::nullopt);
        SistemaGuasti::Fallisci(Chiamata::Sincronia, caso.Sincronia, EIO);
        try {
            C_analizza analizzatore(Nome);
            ADD_FAILURE() << "a memory not on the disk was taken";
        } catch (const EWriteError& errore) {
            EXPECT_EQ(MessaggioConMotivo(errore), "Stream write error: Input/output error");
        }
        EXPECT_EQ(SulDisco(), std::nullopt);
    }
}

// A read that fails anywhere in a reading of the memory gives the read
// error, never an answer taken from part of it; a fault in a read that the
// answer does not need changes nothing.
TEST_F(Cadute, AReadErrorMidwayNeverGivesAWrongAnswer) {
    // Four blocks of reading; a question with its number in it finds its
    // record exactly, one with a separator after it finds it as the best.
    constexpr int Record = 3 * static_cast<int>(LettoreRecord::RecordPerBlocco) + 100;
    std::string memoria;
    for (int i = 0; i < Record; ++i)
        memoria += prove::Record("DOMANDA " + std::to_string(i), "RISPOSTA " + std::to_string(i));

    // The failing read is the one that takes in a chosen record, whichever
    // thread reads it: the first block, the second, the last, or the record
    // that gives the answer.
    constexpr int Blocco = static_cast<int>(LettoreRecord::RecordPerBlocco);
    constexpr int Risposta = 12350, Ultimo = Record - 1;
    struct Caso {
        const char* Nome;
        std::string Domanda;
        int Guasto;  // the record whose read fails
        bool DallIndice;
        bool Errore;
    } casi[] = {
        {"exact in the first block, its read", "DOMANDA 5", 5, false, true},
        {"exact in the first block, a read it does not need", "DOMANDA 5", Blocco, false, false},
        {"exact in the last block, early read", "DOMANDA 12350", 0, false, true},
        {"exact in the last block, late read", "DOMANDA 12350", Risposta, false, true},
        {"best in the last block, early read", "DOMANDA 12350?", 0, false, true},
        {"best in the last block, late read", "DOMANDA 12350?", Ultimo, false, true},
        {"not understood, a middle read", "ZEBRA", Blocco, false, true},
        {"not understood, late read", "ZEBRA", Ultimo, false, true},
        {"from the index, exact, its read", "DOMANDA 12350", Risposta, true, true},
        {"from the index, best, its read", "DOMANDA 12350?", Risposta, true, true},
    };
    // Asks once by reading, then waits for the index and asks from it.
    const auto conIndice = [](C_analizza& analizzatore, const std::string& domanda) {
        TipoRisposta tipo{};
        std::string risposta;
        analizzatore.Rispondi(domanda, tipo, risposta);
        analizzatore.AspettaIndice();
        analizzatore.Rispondi(domanda, tipo, risposta);
        ASSERT_TRUE(analizzatore.DallIndice());
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        Prepara(memoria);
        TipoRisposta tipoGiusto{}, tipo{};
        std::string giusta, risposta;
        {
            C_analizza analizzatore(Nome);
            analizzatore.Rispondi(caso.Domanda, tipoGiusto, giusta);
        }

        C_analizza analizzatore(Nome);
        if (caso.DallIndice) conIndice(analizzatore, caso.Domanda);
        SistemaGuasti::FallisciLettura(static_cast<long long>(caso.Guasto) * DimRecord, EIO);
        tipo = {};
        risposta.clear();
        try {
            analizzatore.Rispondi(caso.Domanda, tipo, risposta);
            EXPECT_FALSE(caso.Errore) << "answered " << risposta << " from part of the memory";
            EXPECT_EQ(std::make_pair(tipo, risposta), std::make_pair(tipoGiusto, giusta));
        } catch (const EReadError& errore) {
            EXPECT_TRUE(caso.Errore);
            EXPECT_EQ(errore.Message, "Stream read error");
            EXPECT_EQ(MessaggioConMotivo(errore), "Stream read error: Input/output error");
        }
        // The next question reads the memory whole again.
        SistemaGuasti::Ripara();
        analizzatore.Rispondi(caso.Domanda, tipo, risposta);
        EXPECT_EQ(std::make_pair(tipo, risposta), std::make_pair(tipoGiusto, giusta));
    }

    // A read of the index's making fails (the making reads alone once the
    // question is over, for a good while on this memory): questions go on
    // by reading the file, and answer right.
    std::string grande;
    for (int i = 0; i < 25; ++i) grande += memoria;
    Prepara(grande);
    C_analizza analizzatore(Nome);
    TipoRisposta tipo{};
    std::string risposta;
    analizzatore.Rispondi("ZEBRA", tipo, risposta);
    SistemaGuasti::FallisciLettura(static_cast<long long>(grande.size()) - DimRecord, EIO);  // its last record
    analizzatore.AspettaIndice();
    SistemaGuasti::Ripara();
    const Caso& esatta = casi[2];
    const Caso& migliore = casi[4];
    for (const char* domanda : {esatta.Domanda.c_str(), migliore.Domanda.c_str(), "ZEBRA"}) {
        SCOPED_TRACE(domanda);
        analizzatore.Rispondi(domanda, tipo, risposta);
        EXPECT_FALSE(analizzatore.DallIndice());
    }
    EXPECT_EQ(std::make_pair(tipo, risposta), std::make_pair(NonCapito, std::string(RispostaNonCapito)));
    analizzatore.Rispondi("DOMANDA 12350", tipo, risposta);
    EXPECT_EQ(std::make_pair(tipo, risposta), std::make_pair(RispostaEsatta, std::string("RISPOSTA 12350")));
}

// A rewrite of the memory (a new file put in place of the old) meets a
// fault at each of its writes, syncs and its rename, and then the power
// goes: the name holds the old memory whole or the new one, never a part,
// and a rewrite that returned is the one on the disk. No other file stays.
TEST_F(Cadute, APowerCutDuringARewriteLeavesTheOldMemoryOrTheNew) {
    const std::string vecchia = MemoriaIniziale() + Record("CANE", "BAU") + "coda";
    const RecordMemoria primi[] = {RecordIniziale, FaiRecord("GATTO", "MIAO")};
    const RecordMemoria ultimo[] = {FaiRecord("TOPO", "SQUIT")};
    const std::string nuova = MemoriaIniziale() + Record("GATTO", "MIAO") + Record("TOPO", "SQUIT");
    for (const Chiamata quale : {Chiamata::Scrittura, Chiamata::Sincronia, Chiamata::Rinomina}) {
        for (int ennesima = 1; ennesima <= 3; ++ennesima) {
            SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(quale)) + ", number " +
                         std::to_string(ennesima));
            Prepara(vecchia);
            bool riuscita = false;
            {
                FileMemoria memoria(Nome, FileMemoria::Accesso::LetturaScrittura);
                SistemaGuasti::Fallisci(quale, ennesima, EIO);
                try {
                    FileMemoria::Riscrittura riscrittura = memoria.Riscrivi();
                    riscrittura.Scrivi(primi);
                    riscrittura.Scrivi(ultimo);
                    riscrittura.Conferma();
                    riuscita = true;
                } catch (const EWriteError& errore) {
                    EXPECT_EQ(errore.Error, EIO);
                }
            }
            CadutaDopoRiscrittura(riuscita, vecchia, nuova);
        }
    }
}

namespace {

// A memory of three blocks of reading and a stray tail, with the question
// DOVE ABITI? three times, and the same memory after the lesson DOVE
// ABITI? / A MILANO took their place.
struct DaSostituire {
    DaSostituire() {
        const int record = 2 * static_cast<int>(LettoreRecord::RecordPerBlocco) + 100;
        for (int i = 0; i < record; ++i) {
            const bool sua = i == 7 || i == 5000 || i == record - 1;
            const std::string pezzo = sua ? Record("DOVE ABITI?", "A ROMA " + std::to_string(i))
                                          : Record("DOMANDA " + std::to_string(i), "RISPOSTA");
            Vecchia += pezzo;
            if (!sua) Nuova += pezzo;
        }
        Vecchia += "coda";
        Nuova += Record("DOVE ABITI?", "A MILANO");
    }
    std::string Vecchia, Nuova;
};

}  // namespace

// A replacement meets a fault at each of its writes, syncs (the new file's,
// the directory's after the rename) and its rename in turn, until one
// meets none, and then the power goes: the name holds the old memory whole
// or the new one, never a part, and a replacement that returned is the one
// on the disk. No other file stays.
TEST_F(Cadute, APowerCutDuringAReplacementLeavesTheOldMemoryOrTheNew) {
    const DaSostituire memorie;
    struct Caso {
        const char* Nome;
        Chiamata Quale;
        std::size_t Scritti;
    } casi[] = {
        {"write refused", Chiamata::Scrittura, 0},
        {"write torn", Chiamata::Scrittura, 1000},
        {"sync", Chiamata::Sincronia, 0},
        {"rename", Chiamata::Rinomina, 0},
    };
    for (const Caso& caso : casi) {
        bool riuscita = false;
        for (int ennesima = 1; !riuscita; ++ennesima) {
            SCOPED_TRACE(std::string(caso.Nome) + ", call " + std::to_string(ennesima));
            ASSERT_LE(ennesima, 10) << "a replacement that never gets through";
            Prepara(memorie.Vecchia);
            {
                C_analizza analizzatore(Nome);
                SistemaGuasti::Fallisci(caso.Quale, ennesima, EIO, caso.Scritti);
                try {
                    analizzatore.Sostituisci("DOVE ABITI?", "A MILANO");
                    riuscita = true;
                } catch (const EWriteError& errore) {
                    EXPECT_EQ(errore.Error, EIO);
                }
            }
            CadutaDopoRiscrittura(riuscita, memorie.Vecchia, memorie.Nuova);
        }
    }
}

// A replacement that cannot reach the disk is reported with its cause and
// leaves the old memory, held and answering as before, with an index or
// without; the next one, with room again, gets through. Only a failed sync
// of the directory after the rename leaves the new memory on the name: it
// is then the one held.
TEST_F(Cadute, AFailedReplacementLeavesTheOldMemoryAndIsReported) {
    const DaSostituire memorie;
    const struct Caso {
        const char* Nome;
        Guasto Quale;
        std::string Letto;
        bool Nuova;  // the name has the new memory after it
    } casi[] = {
        {"disk full at the first write", {Chiamata::Scrittura, 1, ENOSPC}, "Stream write error: No space left on device",
         false},
        {"disk full within the last block", {Chiamata::Scrittura, 3, ENOSPC, 500},
         "Stream write error: No space left on device", false},
        {"the lesson's write", {Chiamata::Scrittura, 4, EIO}, "Stream write error: Input/output error", false},
        {"the new file's sync, over quota", {Chiamata::Sincronia, 1, EDQUOT}, "Stream write error: Disk quota exceeded",
         false},
        {"the rename", {Chiamata::Rinomina, 1, EIO}, "Stream write error: Input/output error", false},
        {"the directory's sync after the rename", {Chiamata::Sincronia, 2, EIO},
         "Stream write error: Input/output error", true},
    };
    const auto chiedi = [](C_analizza& analizzatore) {
        TipoRisposta tipo{};
        std::string risposta;
        analizzatore.Rispondi("DOVE ABITI?", tipo, risposta);
        EXPECT_EQ(tipo, RispostaEsatta);
        return risposta;
    };
    for (const Caso& caso : casi) {
        for (const bool indice : {false, true}) {
            SCOPED_TRACE(std::string(caso.Nome) + (indice ? ", an index made before" : ""));
            Prepara(memorie.Vecchia);
            C_analizza analizzatore(Nome);
            if (indice) {
                chiedi(analizzatore);
                analizzatore.AspettaIndice();
                chiedi(analizzatore);
                ASSERT_TRUE(analizzatore.DallIndice());
            }
            SistemaGuasti::Fallisci(caso.Quale.Quale, caso.Quale.Ennesima, caso.Quale.Errore, caso.Quale.Scritti);
            try {
                analizzatore.Sostituisci("DOVE ABITI?", "A MILANO");
                ADD_FAILURE() << "a replacement that did not reach the disk was reported as stored";
            } catch (const EWriteError& errore) {
                EXPECT_EQ(MessaggioConMotivo(errore), caso.Letto);
            }
            EXPECT_EQ(SulDisco(), caso.Nuova ? memorie.Nuova : memorie.Vecchia);
            EXPECT_EQ(FileNellaCartella(), 1u);
            EXPECT_THROW(TFileStream(Nome, fmOpenRead | fmShareDenyWrite), EFOpenError) << "the memory was let go";
            EXPECT_EQ(chiedi(analizzatore), caso.Nuova ? "A MILANO" : "A ROMA 7");
            EXPECT_EQ(analizzatore.RispostaImparata("DOVE ABITI?"), caso.Nuova ? "A MILANO" : "A ROMA 7");

            analizzatore.Sostituisci("DOVE ABITI?", "A MILANO");
            EXPECT_EQ(SulDisco(), memorie.Nuova);
            EXPECT_EQ(chiedi(analizzatore), "A MILANO");
        }
    }
}
