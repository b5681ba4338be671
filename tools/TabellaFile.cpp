// The table file: opened, or a pipe copied into a file of kvn's own, and read by place.
#include "tools/TabellaFile.h"

#include "platform/sistema/FileStream.h"
#include "platform/sistema/Riprova.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {


// A file of kvn's own with no name, for a copy: in the temporary
// directory, or in memory where that cannot have one.
int FileSenzaNome(const std::string& nome) {
    std::error_code errore;
    const std::filesystem::path cartella = std::filesystem::temp_directory_path(errore);
    int fd = errore ? -1 : Sistema::Riprova([&] { return ::open(cartella.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
    if (fd < 0) fd = ::memfd_create("kvn-tabella", MFD_CLOEXEC);
    if (fd < 0) throw EFCreateError("(copia di " + nome + ")", errno);
    return fd;
}

}  // namespace

FileTabella::FileTabella(const std::string& nome, bool saltaBom) {
    const bool ingresso = nome == "-";
    Fd = ingresso ? STDIN_FILENO : Sistema::Riprova([&] { return ::open(nome.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
    if (Fd < 0) throw EFOpenError(nome, errno);
    const auto chiudi = [&] {
        if (!ingresso) ::close(Fd);
    };
    if (::fstat(Fd, &Stato) != 0) {
        const int causa = errno;
        chiudi();
        throw EReadError(causa);
    }
    if (S_ISDIR(Stato.st_mode)) {
        chiudi();
        throw EFOpenError(nome, EISDIR);
    }
    if (S_ISREG(Stato.st_mode)) {
        // The standard input is read from where it stands.
        const off_t qui = ingresso ? ::lseek(Fd, 0, SEEK_CUR) : 0;
        Inizio = qui < 0 ? 0 : qui;
        Fine = std::max<std::int64_t>(Inizio, Stato.st_size);
        if (ingresso) Fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (Fd < 0) throw EReadError(errno);
    } else {
        // A pipe is read once: a copy is read as often as needed.
        const int copia = FileSenzaNome(nome);
        std::unique_ptr<char[]> blocco(new char[1 << 16]);
        try {
            for (;;) {
                const ssize_t letti = Sistema::Riprova([&] { return ::read(Fd, blocco.get(), 1 << 16); });
                if (letti < 0) throw EReadError(errno);
                if (letti == 0) break;
                for (ssize_t scritti = 0; scritti < letti;) {
                    const ssize_t fatti = Sistema::Riprova(
                        [&] { return ::write(copia, blocco.get() + scritti, static_cast<std::size_t>(letti - scritti)); });
                    if (fatti < 0) throw EWriteError(errno);
                    scritti += fatti;
                }
                Fine += letti;
            }
        } catch (...) {
            ::close(copia);
            chiudi();
            throw;
        }
        chiudi();
        Fd = copia;
        Copia = true;
    }
    char inizio[3];
    try {
        if (saltaBom && Leggi(0, inizio, 3) == 3 && std::string_view(inizio, 3) == Bom) Inizio += 3;
    } catch (...) {
        ::close(Fd);
        throw;
    }
}

FileTabella::~FileTabella() {
    if (Fd >= 0) ::close(Fd);
}

std::size_t FileTabella::Leggi(std::int64_t posto, char* dove, std::size_t quanti) const {
    std::size_t letti = 0;
    while (letti < quanti && Inizio + posto + static_cast<std::int64_t>(letti) < Fine) {
        const auto resto = static_cast<std::size_t>(Fine - Inizio - posto) - letti;
        const ssize_t fatti = Sistema::Riprova([&] {
            return ::pread(Fd, dove + letti, std::min(quanti - letti, resto),
                           static_cast<off_t>(Inizio + posto + static_cast<std::int64_t>(letti)));
        });
        if (fatti < 0) throw EReadError(errno);
        if (fatti == 0) break;  // it shrank
        letti += static_cast<std::size_t>(fatti);
    }
    return letti;
}

bool FileTabella::Cambiato() const {
    if (Copia) return false;
    struct stat ora {};
    if (::fstat(Fd, &ora) != 0) return true;
    return ora.st_size != Stato.st_size || ora.st_mtim.tv_sec != Stato.st_mtim.tv_sec ||
           ora.st_mtim.tv_nsec != Stato.st_mtim.tv_nsec;
}
