// A new file beside the old one, put in its place by a rename once it is on the disk.
#include "platform/sistema/FileNuovo.h"

#include "platform/sistema/Riprova.h"
#include "platform/sistema/Sistema.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The signals that end a process unless it handles them.
constexpr int SegnaliFinali[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU};

// The names of the new files not yet put in place, for the signal handler,
// which may neither lock nor allocate: a fixed table of pointers into each
// FileNuovo's own name. A file made while all are taken is not removed by
// a signal.
std::atomic<const char*> Provvisori[16];
static_assert(std::atomic<const char*>::is_always_lock_free);

void Annota(const char* nome) {
    for (auto& posto : Provvisori) {
        const char* libero = nullptr;
        if (posto.compare_exchange_strong(libero, nome)) return;
    }
}

void Scorda(const char* nome) {
    for (auto& posto : Provvisori) {
        const char* atteso = nome;
        posto.compare_exchange_strong(atteso, nullptr);
    }
}

// Only async-signal-safe calls. The handler was installed with
// SA_RESETHAND and SA_NODEFER: the signal raised again ends the process.
void AlSegnale(int segnale) {
    for (const auto& posto : Provvisori)
        if (const char* nome = posto.load()) ::unlink(nome);
    ::raise(segnale);
}

// Holds back the signals above while a new file is made and noted, so that
// none comes between the two; the held ones come when it goes.
class SegnaliTrattenuti {
public:
    SegnaliTrattenuti() {
        sigset_t insieme;
        sigemptyset(&insieme);
        for (const int segnale : SegnaliFinali) sigaddset(&insieme, segnale);
        pthread_sigmask(SIG_BLOCK, &insieme, &Prima);
    }
    ~SegnaliTrattenuti() { pthread_sigmask(SIG_SETMASK, &Prima, nullptr); }
    SegnaliTrattenuti(const SegnaliTrattenuti&) = delete;
    SegnaliTrattenuti& operator=(const SegnaliTrattenuti&) = delete;

private:
    sigset_t Prima;
};

// A name of its own beside Nome, made with O_EXCL so that it is no other
// file's, and noted for the signal handler; returns its descriptor, or -1
// with errno.
int CreaAccanto(const std::string& nome, std::string& provvisorio) {
    static constexpr char cifre[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device caso;
    std::uniform_int_distribution<std::size_t> scelta(0, sizeof cifre - 2);
    const SegnaliTrattenuti trattenuti;
    for (int prova = 0; prova < 100; ++prova) {
        provvisorio = nome + ".";
        for (int i = 0; i < 6; ++i) provvisorio += cifre[scelta(caso)];
        const int fd = Sistema::Riprova([&] {
            return Sistema::Apri(provvisorio.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        });
        if (fd >= 0) Annota(provvisorio.c_str());
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

FileNuovo::FileNuovo(const std::string& NomeFile) : Destinazione(NomeFile) {
    std::error_code errore;
    if (fs::is_symlink(fs::symlink_status(Destinazione, errore))) {
        const fs::path bersaglio = fs::weakly_canonical(Destinazione, errore);
        if (!errore) Destinazione = bersaglio.string();
    }
    const int fd = CreaAccanto(Destinazione, Provvisorio);
    if (fd < 0) {
        const int causa = errno;
        Provvisorio.clear();
        throw EFCreateError(Destinazione, causa);
    }
    // The old file's owner, group and rights, or those the user gives a new
    // file. The owner comes first, since a change of owner may clear rights.
    struct stat vecchio {};
    mode_t diritti;
    if (::stat(Destinazione.c_str(), &vecchio) == 0) {
        // Only root may give a file away; a user keeps it, with the old
        // group where it is one of theirs, else as any file they make.
        [[maybe_unused]] const bool dato = ::fchown(fd, vecchio.st_uid, vecchio.st_gid) == 0 ||
                                           ::fchown(fd, static_cast<uid_t>(-1), vecchio.st_gid) == 0;
        diritti = vecchio.st_mode & 07777;
    } else {
        const mode_t maschera = ::umask(0);
        ::umask(maschera);
        diritti = 0666 & ~maschera;
    }
    const int rifiuto = ::fchmod(fd, diritti) == 0 ? 0 : errno;
    Sistema::Chiudi(fd);
    if (rifiuto != 0) {
        Butta();
        throw EFCreateError(Destinazione, rifiuto);
    }
    try {
        File = std::make_unique<TFileStream>(Provvisorio, fmOpenReadWrite | fmShareExclusive);
    } catch (const EStreamError& rifiutato) {
        Butta();
        throw EFCreateError(Destinazione, rifiutato.Error);
    }
}

FileNuovo::~FileNuovo() { Butta(); }

void FileNuovo::Butta() noexcept {
    File.reset();
    if (Provvisorio.empty()) return;
    std::error_code ignorato;
    fs::remove(Provvisorio, ignorato);
    Scorda(Provvisorio.c_str());  // after the removal: no moment leaves the file to a signal
    Provvisorio.clear();
}

void FileNuovo::Scrivi(const void* Byte, std::size_t Quanti) {
    try {
        File->WriteBuffer(Byte, Quanti);
    } catch (const EWriteError&) {
        Butta();
        throw;
    }
}

std::unique_ptr<TFileStream> FileNuovo::Conferma() {
    try {
        File->FlushBuffers();
        File->Rename(Destinazione);
    } catch (const EWriteError&) {
        Butta();  // after a rename, no file has the provisional name any more
        throw;
    }
    Scorda(Provvisorio.c_str());
    Provvisorio.clear();
    return std::move(File);
}

void FileNuovo::ButtaAlSegnale() {
    for (const int segnale : SegnaliFinali) {
        struct sigaction prima {};
        if (::sigaction(segnale, nullptr, &prima) != 0 || prima.sa_handler != SIG_DFL ||
            (prima.sa_flags & SA_SIGINFO))
            continue;
        struct sigaction azione {};
        azione.sa_handler = AlSegnale;
        sigemptyset(&azione.sa_mask);
        for (const int altro : SegnaliFinali) sigaddset(&azione.sa_mask, altro);
        azione.sa_flags = SA_RESETHAND | SA_NODEFER;
        ::sigaction(segnale, &azione, nullptr);
    }
}
