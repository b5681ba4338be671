/*
 * Tests TFileStream, a file opened by name with a mode made of fmCreate or
 * fmOpenRead/fmOpenReadWrite and a share flag. Each test works in its own scratch Cartella and
 * reads the disk back with LeggiFile to see what a call left there. The tests cover reading,
 * writing, seeking and sizing, and the lock taken at open that keeps out later openers, both in
 * this process and from a forked child. They also check which files may be opened, the errno each
 * raised Exception keeps with the text MessaggioConMotivo builds from it, and the change watch
 * that MayHaveChanged reports once WatchChanges has begun.
 */
#include "platform/sistema/FileStream.h"

#include "Prove.h"

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using prove::Cartella;
using prove::LeggiFile;
using prove::ScriviFile;

// Traced: after six bytes the position is 6, Seek(-2, soEnd) gives 4, and Seek(-3, soCurrent) from
// 4 gives 1, so the three bytes read next are "bcd".
TEST(FileStream, ReadsWritesSeeksAndSizes) {
    Cartella cartella;
    const std::string nome = cartella / "f";
    TFileStream file(nome, fmCreate);
    file.WriteBuffer("abcdef", 6);
    EXPECT_EQ(file.Size(), 6);
    EXPECT_EQ(file.Seek(-2, TSeekOrigin::soEnd), 4);
    EXPECT_EQ(file.Seek(-3, TSeekOrigin::soCurrent), 1);
    char letti[3];
    file.ReadBuffer(letti, 3);
    EXPECT_EQ(std::string(letti, 3), "bcd");
    EXPECT_EQ(file.Seek(0, TSeekOrigin::soBeginning), 0);
    EXPECT_EQ(file.Read(letti, 3), 3u);
    // LeggiFile opens the file on its own, so "ab" shows the cut reached the disk, not just the
    // stream's idea of its size.
    file.SetSize(2);
    EXPECT_EQ(file.Size(), 2);
    EXPECT_EQ(LeggiFile(nome), "ab");
}

TEST(FileStream, ReadAtLeavesThePositionAlone) {
    Cartella cartella;
    ScriviFile(cartella / "f", "abcdef");
    TFileStream file(cartella / "f", fmOpenRead | fmShareDenyWrite);
    file.Seek(1, TSeekOrigin::soBeginning);
    char letti[4];
    EXPECT_EQ(file.ReadAt(3, letti, 4), 3u);  // stops at the end
    EXPECT_EQ(std::string(letti, 3), "def");
    // An offset equal to the size (six bytes) returns 0 rather than raising.
    EXPECT_EQ(file.ReadAt(6, letti, 4), 0u);
    // A seek by 0 from soCurrent only reports the position: still the 1 set before both ReadAt
    // calls.
    EXPECT_EQ(file.Seek(0, TSeekOrigin::soCurrent), 1);
}

TEST(FileStream, ShortReadRaisesReadError) {
    Cartella cartella;
    ScriviFile(cartella / "f", "abc");
    TFileStream file(cartella / "f", fmOpenReadWrite | fmShareExclusive);
    char letti[4];
    // Read returns the count it got. ReadBuffer, below, asks for exactly four and must raise when
    // only three come.
    EXPECT_EQ(file.Read(letti, 4), 3u);  // Read stops at the end
    file.Seek(0, TSeekOrigin::soBeginning);
    try {
        file.ReadBuffer(letti, 4);
        FAIL() << "a short read must raise";
    } catch (const EReadError& errore) {
        EXPECT_EQ(errore.Message, "Stream read error");
    }
}

TEST(FileStream, MissingFileFailsToOpenAndSaysSo) {
    Cartella cartella;
    try {
        TFileStream file(cartella / "manca.kvn", fmOpenReadWrite | fmShareExclusive);
        FAIL() << "a missing file must not open";
    } catch (const EFOpenError& errore) {
        EXPECT_EQ(errore.Message, "Cannot open file " + (cartella / "manca.kvn"));
        // NotFound lets a caller tell a missing file from one that exists but cannot be opened.
        EXPECT_TRUE(errore.NotFound());
    }
    // Opening without fmCreate must not leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(cartella / "manca.kvn"));
}

// The lock belongs to the open file, so a second opener fails whether it
// is this process or another one.
TEST(FileStream, HeldFileRefusesEveryOtherOpener) {
    Cartella cartella;
    const std::string nome = cartella / "m";
    ScriviFile(nome, "dati");
    TFileStream tenuto(nome, fmOpenReadWrite | fmShareExclusive);

    // Both an exclusive writer and a deny-write reader are refused, and NotFound stays false
    // because the file is there.
    for (const unsigned modo : {fmOpenReadWrite | fmShareExclusive, fmOpenRead | fmShareDenyWrite}) {
        try {
            TFileStream secondo(nome, modo);
            FAIL() << "a held file must not open again";
        } catch (const EFOpenError& errore) {
            EXPECT_FALSE(errore.NotFound());
        }
    }
    // fmCreate over a held file fails before cutting it, as the next check reads back.
    EXPECT_THROW(TFileStream(nome, fmCreate), EFCreateError);
    EXPECT_EQ(LeggiFile(nome), "dati") << "creating over a held file must not cut it";

    // The child reports through its exit code: 7 means it was refused. _exit ends it without
    // running the parent's atexit handlers and static destructors.
    const pid_t figlio = fork();
    if (figlio == 0) {
        try {
            TFileStream altro(nome, fmOpenReadWrite | fmShareExclusive);
            _exit(0);
        } catch (const EFOpenError&) {
            _exit(7);
        }
    }
    int stato = 0;
    waitpid(figlio, &stato, 0);
    EXPECT_EQ(WEXITSTATUS(stato), 7) << "another process opened a held file";
}

TEST(FileStream, ReadersShareButKeepWritersOut) {
    Cartella cartella;
    const std::string nome = cartella / "m";
    ScriviFile(nome, "dati");
    TFileStream lettore(nome, fmOpenRead | fmShareDenyWrite);
    // Two deny-write readers coexist, but a writer is refused while either holds the file.
    EXPECT_NO_THROW(TFileStream(nome, fmOpenRead | fmShareDenyWrite));
    EXPECT_THROW(TFileStream(nome, fmOpenReadWrite | fmShareExclusive), EFOpenError);
    // The stream was opened read-only, so the write fails at the system call and raises
    // EWriteError.
    EXPECT_THROW(lettore.WriteBuffer("x", 1), EWriteError);
}

TEST(FileStream, ClosingReleasesTheLock) {
    Cartella cartella;
    ScriviFile(cartella / "m", "dati");
    { TFileStream primo(cartella / "m", fmOpenReadWrite | fmShareExclusive); }
    EXPECT_NO_THROW(TFileStream(cartella / "m", fmOpenReadWrite | fmShareExclusive));
}

TEST(FileStream, DescriptorIsClosedOnExec) {
    Cartella cartella;
    ScriviFile(cartella / "m", "dati");
    TFileStream file(cartella / "m", fmOpenReadWrite | fmShareExclusive);
    bool trovato = false;
    // The descriptor is found by comparing each /proc/self/fd link's target with the file's path.
    // trovato makes sure the check actually ran.
    for (const auto& voce : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code errore;
        // With an error_code, a link that cannot be read yields an empty path and is skipped
        // instead of throwing.
        if (std::filesystem::read_symlink(voce, errore) != cartella.Percorso / "m") continue;
        trovato = true;
        const int fd = std::stoi(voce.path().filename().string());
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }
    EXPECT_TRUE(trovato);
}

// Nothing but a regular file is taken, and nothing waits: a FIFO without a
// writer would block a plain open forever.
TEST(FileStream, OnlyRegularFilesOpen) {
    Cartella cartella;
    std::filesystem::create_directory(cartella / "cartella");
    ASSERT_EQ(mkfifo((cartella / "fifo").c_str(), 0600), 0);
    // A directory, a FIFO with no writer and a character device: none is a regular file.
    for (const std::string& nome : {cartella / "cartella", cartella / "fifo", std::string("/dev/null")}) {
        SCOPED_TRACE(nome);
        for (const unsigned modo : {fmOpenReadWrite | fmShareExclusive, fmOpenRead | fmShareDenyWrite}) {
            try {
                TFileStream file(nome, modo);
                ADD_FAILURE() << "opened a file that is not regular";
            } catch (const EFOpenError& errore) {
                EXPECT_EQ(errore.Message, "Cannot open file " + nome);
                EXPECT_FALSE(errore.NotFound());
            }
        }
        EXPECT_THROW(TFileStream(nome, fmCreate), EFCreateError);
    }
    // The refused fmCreate calls left the FIFO and the directory as they were.
    EXPECT_TRUE(std::filesystem::is_fifo(cartella / "fifo"));
    EXPECT_TRUE(std::filesystem::is_directory(cartella / "cartella"));
}

TEST(FileStream, CreateCutsAnUnheldFile) {
    Cartella cartella;
    ScriviFile(cartella / "f", "vecchio");
    TFileStream file(cartella / "f", fmCreate);
    EXPECT_EQ(file.Size(), 0);
}

TEST(FileStream, RefusedSizeChangeRaisesTheSystemsReason) {
    Cartella cartella;
    ScriviFile(cartella / "f", "dati");
    TFileStream file(cartella / "f", fmOpenRead | fmShareDenyWrite);
    try {
        file.SetSize(0);
        FAIL() << "a read-only stream cannot change size";
    } catch (const EOSError& errore) {
        EXPECT_NE(errore.Error, 0);
        // The message must contain the strerror text for the errno it carries.
        EXPECT_NE(errore.Message.find(std::strerror(errore.Error)), std::string::npos) << errore.Message;
    }
    EXPECT_EQ(LeggiFile(cartella / "f"), "dati");
}

// Every stream error keeps the errno of the call that failed; the user reads
// the usual message, then the system's reason once. A read cut short by the
// end of the file has no call to blame and no reason.
TEST(FileStream, EveryErrorKeepsItsCause) {
    Cartella cartella;
    const std::string dati = cartella / "dati", tenuto = cartella / "tenuto", manca = cartella / "manca";
    ScriviFile(dati, "abc");
    ScriviFile(tenuto, "abc");
    // chi holds tenuto exclusively, so the cases that open it again expect EWOULDBLOCK.
    const TFileStream chi(tenuto, fmOpenReadWrite | fmShareExclusive);
    const std::string fifo = cartella / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Errore is the errno the exception must keep (0 for none), Messaggio its Message, and Letto
    // what MessaggioConMotivo makes of it.
    struct Caso {
        const char* Nome;
        std::function<void()> Fai;
        int Errore;
        std::string Messaggio, Letto;
    } casi[] = {
        {"missing file", [&] { TFileStream(manca, fmOpenReadWrite | fmShareExclusive); }, ENOENT,
         "Cannot open file " + manca, "Cannot open file " + manca + ": non esiste"},
        {"held file", [&] { TFileStream(tenuto, fmOpenRead | fmShareDenyWrite); }, EWOULDBLOCK,
         "Cannot open file " + tenuto, "Cannot open file " + tenuto + ": in uso da un altro programma"},
        {"held file made anew", [&] { TFileStream(tenuto, fmCreate); }, EWOULDBLOCK, "Cannot create file " + tenuto,
         "Cannot create file " + tenuto + ": in uso da un altro programma"},
        {"missing directory", [&] { TFileStream(manca + "/f", fmCreate); }, ENOENT, "Cannot create file " + manca + "/f",
         "Cannot create file " + manca + "/f: non esiste"},
        {"directory", [&] { TFileStream(cartella / "", fmOpenRead | fmShareDenyWrite); }, EISDIR,
         "Cannot open file " + (cartella / ""), "Cannot open file " + (cartella / "") + ": non è un file"},
        {"fifo", [&] { TFileStream(fifo, fmOpenRead | fmShareDenyNone); }, EINVAL, "Cannot open file " + fifo,
         "Cannot open file " + fifo + ": non è un file"},
        {"read past the end",
         [&] {
             TFileStream file(dati, fmOpenRead | fmShareDenyWrite);
             char letti[4];
             file.ReadBuffer(letti, 4);
         },
         0, "Stream read error", "Stream read error"},
        {"write to a read-only stream",
         [&] { TFileStream(dati, fmOpenRead | fmShareDenyWrite).WriteBuffer("x", 1); }, EBADF, "Stream write error",
         "Stream write error: Bad file descriptor"},
        {"write past the file-size limit",
         [&] {
             TFileStream file(dati, fmOpenReadWrite | fmShareExclusive);
             file.Seek(0, TSeekOrigin::soEnd);
             // dati holds three bytes and the position is at its end. While discoPieno lives, this
             // one-byte write is expected to fail with EFBIG.
             const prove::LimiteFile discoPieno(3);
             file.WriteBuffer("x", 1);
         },
         EFBIG, "Stream write error", "Stream write error: File too large"},
        {"size change on a read-only stream", [&] { TFileStream(dati, fmOpenRead | fmShareDenyWrite).SetSize(0); },
         EINVAL, "System Error. Code: 22. Invalid argument", "System Error. Code: 22. Invalid argument"},
    };
    // Catching the base Exception checks every kind alike. ADD_FAILURE, unlike FAIL, lets the
    // remaining cases run.
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        try {
            caso.Fai();
            ADD_FAILURE() << "no error";
        } catch (const Exception& errore) {
            EXPECT_EQ(errore.Error, caso.Errore);
            EXPECT_EQ(errore.Message, caso.Messaggio);
            EXPECT_EQ(MessaggioConMotivo(errore), caso.Letto);
        }
    }
    // None of the cases, the failed write included, changed the file's bytes.
    EXPECT_EQ(LeggiFile(dati), "abc");
    // An exception that is not an Exception reads as its what() text alone.
    EXPECT_EQ(MessaggioConMotivo(std::runtime_error("altro")), "altro");
}

TEST(FileStream, AWatchSeesEveryChangeFromAnyDescriptorAndNothingElse) {
    Cartella cartella;
    const std::string nome = cartella / "f";
    ScriviFile(nome, "abcdef");
    TFileStream file(nome, fmOpenReadWrite | fmShareExclusive);
    // Unwatched, every call answers true, so a caller always rereads.
    EXPECT_TRUE(file.MayHaveChanged()) << "unwatched, every call must say it may have";
    EXPECT_TRUE(file.MayHaveChanged());
    if (!file.WatchChanges()) GTEST_SKIP() << "the temporary directory cannot be watched here";
    // The first answer after WatchChanges is true, then false until a change comes.
    EXPECT_TRUE(file.MayHaveChanged()) << "nothing is known before the watch began";
    EXPECT_FALSE(file.MayHaveChanged());

    // Another descriptor, as another program would have it: the lock is advisory.
    const int altro = ::open(nome.c_str(), O_RDWR);
    ASSERT_GE(altro, 0);
    char letti[6];
    ASSERT_EQ(::pread(altro, letti, 6, 0), 6);
    EXPECT_EQ(file.ReadAt(0, letti, 6), 6u);
    // Reads through either descriptor must not count as changes.
    EXPECT_FALSE(file.MayHaveChanged()) << "reading changes nothing";

    struct Caso {
        const char* Nome;
        std::function<void()> Cambia;
    } casi[] = {
        {"the same byte rewritten in place", [&] { ASSERT_EQ(::pwrite(altro, "a", 1, 0), 1); }},
        {"appended", [&] { ASSERT_EQ(::pwrite(altro, "gh", 2, 6), 2); }},
        {"shortened", [&] { ASSERT_EQ(::ftruncate(altro, 3), 0); }},
        {"its rights changed", [&] { ASSERT_EQ(::fchmod(altro, 0600), 0); }},
        {"renamed", [&] { std::filesystem::rename(nome, cartella / "g"); }},
        {"written through the stream itself", [&] { file.WriteBuffer("z", 1); }},
    };
    // The cases run in order, each on the state the last one left. The rename comes after the
    // chmod, and the final write goes through the stream, still open on the file now named g.
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        caso.Cambia();
        EXPECT_TRUE(file.MayHaveChanged());
        // Each change is reported exactly once: true, then false.
        EXPECT_FALSE(file.MayHaveChanged()) << "a change is told once";
    }
    ::close(altro);
}
