// A new file beside the old one, put in its place by a rename once it is on the disk.
#include "platform/sistema/FileNuovo.h"

#include "platform/sistema/Riprova.h"
#include "platform/sistema/Sistema.h"

#include <cerrno>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A name of its own beside Nome, made with O_EXCL so that it is no other
// file's; returns its descriptor, or -1 with errno.
int CreaAccanto(const std::string& nome, std::string& provvisorio) {
    static constexpr char cifre[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device caso;
    std::uniform_int_distribution<std::size_t> scelta(0, sizeof cifre - 2);
    for (int prova = 0; prova < 100; ++prova) {
        provvisorio = nome + ".";
        for (int i = 0; i < 6; ++i) provvisorio += cifre[scelta(caso)];
        const int fd = Sistema::Riprova([&] {
            return Sistema::Apri(provvisorio.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        });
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
    // The old file's rights, or those the user gives a new file.
    struct stat vecchio {};
    mode_t diritti;
    if (::stat(Destinazione.c_str(), &vecchio) == 0) {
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
    Provvisorio.clear();
    return std::move(File);
}
