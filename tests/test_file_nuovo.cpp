// The new file put in place of the old one, against real signals and
// beside other threads: what a signal leaves, what other threads feel.
#include "platform/sistema/FileNuovo.h"

#include "Prove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <random>
#include <thread>

using prove::Cartella;

namespace {

// The names in Dir that begin with Prefisso.
std::vector<std::string> FileCheIniziano(const Cartella& dir, const std::string& prefisso) {
    std::vector<std::string> nomi;
    for (const auto& voce : std::filesystem::directory_iterator(dir.Percorso))
        if (voce.path().filename().string().starts_with(prefisso)) nomi.push_back(voce.path().filename().string());
    return nomi;
}

}  // namespace

// As in kvn importa: threads at work while the main one makes new files.
// A signal sent to the process lands in whichever thread the system picks,
// at any moment of a file's making; every new file goes with it, and the
// process ends by that signal.
TEST(FileNuovo, ASignalInAnyThreadTakesEveryNewFileWithIt) {
    std::mt19937 caso(std::random_device{}());
    for (int giro = 0; giro < 40; ++giro) {
        SCOPED_TRACE(giro);
        const Cartella dir;
        const std::string vecchio = dir / "out.kvn";
        if (giro % 2) prove::ScriviFile(vecchio, "vecchio");
        const pid_t figlio = ::fork();
        if (figlio == 0) {
            FileNuovo::ButtaAlSegnale();
            for (int i = 0; i < 3; ++i)
                std::thread([] {
                    for (;;) ::pause();
                }).detach();
            for (;;) {
                FileNuovo nuovo(vecchio);
                nuovo.Scrivi("x", 1);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(2000, 20000)(caso)));
        ::kill(figlio, SIGTERM);
        int stato = 0;
        ASSERT_EQ(::waitpid(figlio, &stato, 0), figlio);
        EXPECT_TRUE(WIFSIGNALED(stato) && WTERMSIG(stato) == SIGTERM) << stato;
        EXPECT_EQ(FileCheIniziano(dir, "out.kvn."), std::vector<std::string>{}) << "a new file stayed behind";
        if (HasFailure()) return;
    }
}

// A new file where there was none gets the rights the system gives any new
// file, and its making leaves the process's umask alone: a file another
// thread makes meanwhile gets the same rights.
TEST(FileNuovo, ItsMakingLeavesTheUmaskToOtherThreads) {
    const Cartella dir;
    const mode_t prima = ::umask(027);
    std::atomic<bool> fine{false};
    std::atomic<int> sbagliati{0};
    std::thread altro([&] {
        const std::string nome = dir / "altro";
        while (!fine) {
            const int fd = ::open(nome.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            struct stat info {};
            if (fd < 0 || ::fstat(fd, &info) != 0 || (info.st_mode & 07777) != 0640) ++sbagliati;
            if (fd >= 0) ::close(fd);
            ::unlink(nome.c_str());
        }
    });
    for (int i = 0; i < 3000; ++i) {
        FileNuovo nuovo(dir / "nuovo.kvn");
        nuovo.Scrivi("x", 1);
        if (i == 0) {
            nuovo.Conferma();
            std::filesystem::remove(dir / "nuovo.kvn");
        }
    }
    fine = true;
    altro.join();
    ::umask(prima);
    EXPECT_EQ(sbagliati, 0) << "another thread's file was made with the umask gone";
}

// The new file's rights, as the old one's or as a new file's.
TEST(FileNuovo, TakesTheOldRightsOrANewFilesOnes) {
    const Cartella dir;
    const mode_t prima = ::umask(022);
    {
        FileNuovo nuovo(dir / "nuovo.kvn");
        nuovo.Conferma();
    }
    prove::ScriviFile(dir / "vecchio.kvn", "v");
    std::filesystem::permissions(dir / "vecchio.kvn", std::filesystem::perms(0604));
    {
        FileNuovo nuovo(dir / "vecchio.kvn");
        nuovo.Scrivi("nuovo", 5);
        nuovo.Conferma();
    }
    ::umask(prima);
    EXPECT_EQ(std::filesystem::status(dir / "nuovo.kvn").permissions(), std::filesystem::perms(0644));
    EXPECT_EQ(std::filesystem::status(dir / "vecchio.kvn").permissions(), std::filesystem::perms(0604));
    EXPECT_EQ(prove::LeggiFile(dir / "vecchio.kvn"), "nuovo");
}
