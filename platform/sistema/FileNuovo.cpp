// A new file beside the old one, put in its place by a rename once it is on
// the disk. In this order: the names a signal removes; the one word a
// signal decides by, the handler, and what waits for it (a file being made,
// a change that cannot be undone); the new file's making; the new file
// itself, and its rename.
#include "platform/sistema/FileNuovo.h"

#include "platform/sistema/Riprova.h"
#include "platform/sistema/Sistema.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <exception>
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

// What the handler decides by, in one word that every change makes by
// compare-and-swap, so that a signal landing in any thread and the threads
// making files or changes see the same moment:
//   bits  0-11  new files being made and noted: a signal waits for them
//   bits 12-23  changes that cannot be undone, under way: a signal waits for them
//   bits 24-29  the signal that waits, 0 for none
//   bit  30     a change was made and the program finishes its work
//   bit  31     the process is ending: nothing more is begun
// Nothing here blocks a signal: the process's mask and every thread's stay
// as they are, so a signal may land in any thread at any moment.
constexpr std::uint32_t UnFile = 1u << 0, Creazioni = 0xFFFu << 0;
constexpr std::uint32_t UnCambiamento = 1u << 12, Cambiamenti = 0xFFFu << 12;
constexpr int BitSegnale = 24;
constexpr std::uint32_t SegnaleAtteso = 0x3Fu << BitSegnale;
constexpr std::uint32_t Fatto = 1u << 30, Fine = 1u << 31;
std::atomic<std::uint32_t> Stato{0};
std::atomic<bool> FinisceIlLavoro{false};  // DopoUnCambiamento::Finisce
static_assert(std::atomic<std::uint32_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

std::atomic<void (*)() noexcept> Ultimo{nullptr};  // FileNuovo::UltimoAlSegnale

int Atteso(std::uint32_t stato) { return static_cast<int>((stato & SegnaleAtteso) >> BitSegnale); }

// Ends the process by Segnale, taking every new file not yet in place with
// it; for the one thread that set Fine. Only async-signal-safe calls.
[[noreturn]] void Termina(int segnale) {
    for (const auto& posto : Provvisori)
        if (const char* nome = posto.load()) ::unlink(nome);
    if (const auto ultimo = Ultimo.load()) ultimo();
    struct sigaction predefinita {};
    predefinita.sa_handler = SIG_DFL;
    sigemptyset(&predefinita.sa_mask);
    ::sigaction(segnale, &predefinita, nullptr);
    sigset_t solo;
    sigemptyset(&solo);
    sigaddset(&solo, segnale);
    pthread_sigmask(SIG_UNBLOCK, &solo, nullptr);
    ::raise(segnale);
    ::_exit(128 + segnale);  // not reached: the signal's own action ends the process
}

// Only async-signal-safe calls. The handler runs with the other final
// signals held back in its own thread, and restarts the call it broke into.
void AlSegnale(int segnale) {
    const int errnoPrima = errno;
    std::uint32_t stato = Stato.load();
    for (;;) {
        if (stato & Fine) break;  // another thread is ending the process
        const bool creazione = (stato & Creazioni) != 0;
        const bool cambiamento = (stato & Cambiamenti) != 0 || ((stato & Fatto) && segnale != SIGPIPE);
        if ((creazione || cambiamento) && Atteso(stato) == 0) {
            if (Stato.compare_exchange_weak(stato, stato | static_cast<std::uint32_t>(segnale) << BitSegnale)) break;
            continue;
        }
        // While a file is being made one waiting signal is enough; past
        // that, a second signal during a change ends the process at once,
        // as one that comes while nothing waits.
        if (creazione) break;
        if (Stato.compare_exchange_weak(stato, stato | Fine)) Termina(segnale);
    }
    errno = errnoPrima;
}

// Begins what a signal waits for; in a process that is ending, never returns.
void Inizia(std::uint32_t quanto) {
    std::uint32_t stato = Stato.load();
    do {
        if (stato & Fine)
            for (;;) ::pause();
    } while (!Stato.compare_exchange_weak(stato, stato + quanto));
}

// Ends it; with Fatto, a change was made and the program finishes its work.
// A signal that waited and is waited for by nothing else now ends the process.
void Finisci(std::uint32_t quanto, bool fatto) {
    std::uint32_t stato = Stato.load();
    for (;;) {
        std::uint32_t dopo = (stato - quanto) | (fatto ? Fatto : 0);
        const bool termina = Atteso(dopo) != 0 && (dopo & (Creazioni | Cambiamenti | Fatto)) == 0;
        if (termina) dopo |= Fine;
        if (Stato.compare_exchange_weak(stato, dopo)) {
            if (termina) Termina(Atteso(dopo));
            return;
        }
    }
}

// A name of its own beside Nome, made with O_EXCL so that it is no other
// file's, with Diritti (less the umask), and noted for the signal handler
// before a signal may act; returns its descriptor, or -1 with errno.
int CreaAccanto(const std::string& nome, mode_t diritti, std::string& provvisorio) {
    static constexpr char cifre[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device caso;
    std::uniform_int_distribution<std::size_t> scelta(0, sizeof cifre - 2);
    for (int prova = 0; prova < 100; ++prova) {
        provvisorio = nome + ".";
        for (int i = 0; i < 6; ++i) provvisorio += cifre[scelta(caso)];
        Inizia(UnFile);
        const int fd = Sistema::Riprova([&] {
            return Sistema::Apri(provvisorio.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, diritti);
        });
        const int causa = errno;
        if (fd >= 0) Annota(provvisorio.c_str());
        Finisci(UnFile, false);  // a signal that came meanwhile takes the file with it now
        if (fd >= 0 || causa != EEXIST) {
            errno = causa;
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

FileNuovo::FileNuovo(const std::string& NomeFile) : Destinazione(NomeFile) {
    std::error_code errore;
    if (fs::is_symlink(fs::symlink_status(Destinazione, errore))) {
        const fs::path bersaglio = fs::weakly_canonical(Destinazione, errore);
        if (!errore) Destinazione = bersaglio.string();
    }
    // The old file, when there is one, is replaced only by a user who may
    // write it, and gives the new one its owner, group and rights; else the
    // system gives the new file's rights, umask and default ACL applied.
    struct stat vecchio {};
    const bool cera = ::stat(Destinazione.c_str(), &vecchio) == 0;
    if (cera) PuoSostituire(Destinazione);
    const int fd = CreaAccanto(Destinazione, cera ? 0600 : 0666, Provvisorio);
    if (fd < 0) {
        const int causa = errno;
        Provvisorio.clear();
        throw EFCreateError(Destinazione, causa);
    }
    if (cera) {
        // Only root may give a file away; a user keeps it, with the old
        // group where it is one of theirs, else as any file they make. The
        // owner comes first, since a change of owner may clear rights. The
        // rights are the descriptor's to change: it stays open for writing
        // whatever they are.
        [[maybe_unused]] const bool dato = ::fchown(fd, vecchio.st_uid, vecchio.st_gid) == 0 ||
                                           ::fchown(fd, static_cast<uid_t>(-1), vecchio.st_gid) == 0;
        if (::fchmod(fd, vecchio.st_mode & 07777) != 0) {
            const int rifiuto = errno;
            Sistema::Chiudi(fd);
            Butta();
            throw EFCreateError(Destinazione, rifiuto);
        }
    }
    try {
        File = std::make_unique<TFileStream>(fd, Provvisorio);
    } catch (const EStreamError& rifiutato) {
        Butta();
        throw EFCreateError(Destinazione, rifiutato.Error);
    }
}

void FileNuovo::PuoSostituire(const std::string& NomeFile) {
    if (::faccessat(AT_FDCWD, NomeFile.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
        throw EFOpenError(NomeFile, errno);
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
    } catch (const EWriteError&) {
        Butta();
        throw;
    }
    const CambiamentoIrrevocabile cambiamento;
    try {
        File->Rename(Destinazione);
    } catch (const EStreamError&) {
        Butta();  // after a rename, no file has the provisional name any more
        throw;
    }
    Scorda(Provvisorio.c_str());
    Provvisorio.clear();
    return std::move(File);
}

void FileNuovo::UltimoAlSegnale(void (*ultimo)() noexcept) { Ultimo = ultimo; }

void FileNuovo::ButtaAlSegnale(DopoUnCambiamento Dopo) {
    FinisceIlLavoro = Dopo == DopoUnCambiamento::Finisce;
    for (const int segnale : SegnaliFinali) {
        struct sigaction prima {};
        if (::sigaction(segnale, nullptr, &prima) != 0 || prima.sa_handler != SIG_DFL ||
            (prima.sa_flags & SA_SIGINFO))
            continue;
        struct sigaction azione {};
        azione.sa_handler = AlSegnale;
        sigemptyset(&azione.sa_mask);
        for (const int altro : SegnaliFinali) sigaddset(&azione.sa_mask, altro);
        // A handler that lets a signal wait returns into the call it broke:
        // the call goes on rather than failing with EINTR.
        azione.sa_flags = SA_RESTART;
        ::sigaction(segnale, &azione, nullptr);
    }
}

CambiamentoIrrevocabile::CambiamentoIrrevocabile() : Eccezioni(std::uncaught_exceptions()) { Inizia(UnCambiamento); }

CambiamentoIrrevocabile::~CambiamentoIrrevocabile() {
    Finisci(UnCambiamento, FinisceIlLavoro && std::uncaught_exceptions() <= Eccezioni);
}
