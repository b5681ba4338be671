// A new file beside the old one, put in its place by a rename once on the disk.
#include "tools/ScritturaAtomica.h"

#include "tools/RigaComando.h"

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

ScritturaAtomica::ScritturaAtomica(const std::string& NomeFile, bool Forza, const std::vector<std::string>& Ingressi)
    : Nome(NomeFile), Standard(NomeFile == "-") {
    if (Standard) return;
    std::error_code errore;
    if (fs::exists(fs::symlink_status(Nome, errore))) {
        for (const std::string& ingresso : Ingressi)
            if (fs::equivalent(Nome, ingresso, errore))
                throw ErroreUso(Nome + " è uno dei file da leggere: scegli un altro file da scrivere.");
        if (!Forza) throw Exception(Nome + " esiste già: --forza lo sostituisce.");
        // Held by the program or another kvn: not replaced behind its back.
        try {
            Blocco = std::make_unique<TFileStream>(Nome, fmOpenRead | fmShareExclusive);
        } catch (const EFOpenError& rifiuto) {
            if (!rifiuto.NotFound()) throw;
        }
    }
    Apri();
}

ScritturaAtomica::ScritturaAtomica(const std::string& NomeFile) : Nome(NomeFile) { Apri(); }

ScritturaAtomica::~ScritturaAtomica() { Butta(); }

void ScritturaAtomica::Apri() {
    // A link is followed: the file it points to is the one replaced.
    std::error_code errore;
    if (fs::is_symlink(fs::symlink_status(Nome, errore))) {
        const fs::path bersaglio = fs::weakly_canonical(Nome, errore);
        if (!errore) Nome = bersaglio.string();
    }
    // A name of its own beside Nome, made by the system so that it is no
    // other file's; it takes the old file's rights, or a new file's.
    std::string modello = Nome + ".XXXXXX";
    const int fd = ::mkostemp(modello.data(), O_CLOEXEC);
    if (fd < 0) throw EFCreateError(Nome, errno);
    struct stat vecchio {};
    mode_t diritti;
    if (::stat(Nome.c_str(), &vecchio) == 0) {
        diritti = vecchio.st_mode & 07777;
    } else {
        const mode_t maschera = ::umask(0);
        ::umask(maschera);
        diritti = 0666 & ~maschera;
    }
    const int rifiuto = ::fchmod(fd, diritti) == 0 ? 0 : errno;
    ::close(fd);
    Nuovo = modello;
    if (rifiuto != 0) {
        Butta();
        throw EFCreateError(Nome, rifiuto);
    }
    try {
        File = std::make_unique<TFileStream>(Nuovo, fmOpenReadWrite | fmShareExclusive);
    } catch (const EStreamError& rifiutato) {
        Butta();
        throw EFCreateError(Nome, rifiutato.Error);
    }
}

void ScritturaAtomica::Butta() noexcept {
    File.reset();
    if (Nuovo.empty()) return;
    std::error_code ignorato;
    fs::remove(Nuovo, ignorato);
    Nuovo.clear();
}

void ScritturaAtomica::Scrivi(std::string_view Byte) {
    if (Standard) return ::Scrivi(stdout, Byte);
    try {
        File->WriteBuffer(Byte.data(), Byte.size());
    } catch (const EWriteError&) {
        Butta();
        throw;
    }
}

void ScritturaAtomica::Scrivi(std::span<const RecordMemoria> Record) {
    Scrivi(std::string_view(reinterpret_cast<const char*>(Record.data()), Record.size_bytes()));
}

void ScritturaAtomica::Conferma() {
    if (Standard) return SvuotaUscita();
    try {
        File->FlushBuffers();
    } catch (const EWriteError&) {
        Butta();
        throw;
    }
    File.reset();
    if (::rename(Nuovo.c_str(), Nome.c_str()) != 0) {
        const int errore = errno;
        Butta();
        throw EWriteError(errore);
    }
    Nuovo.clear();
    // The new name is on the disk once the directory is.
    const std::string cartella = fs::path(Nome).parent_path().empty() ? "." : fs::path(Nome).parent_path().string();
    const int fd = ::open(cartella.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
