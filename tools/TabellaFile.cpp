// The table file: opened, or a pipe copied into a file of kvn's own, and
// read by place. Every call goes to the system through
// platform/sistema/Sistema.h, so that the fault tests can fail any of them.
#include "tools/TabellaFile.h"

#include "platform/sistema/FileStream.h"
#include "platform/sistema/Riprova.h"
#include "platform/sistema/Sistema.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

int FileSenzaNome(const std::string& per) {
    std::error_code errore;
    const std::filesystem::path cartella = std::filesystem::temp_directory_path(errore);
    int fd = errore ? -1
                    : Sistema::Riprova([&] { return Sistema::Apri(cartella.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
    if (fd < 0) fd = Sistema::FileInMemoria("kvn", MFD_CLOEXEC);
    if (fd < 0) throw EFCreateError(per, errno);
    return fd;
}

FileTabella::FileTabella(const std::string& nome, bool saltaBom) {
    const bool ingresso = nome == "-";
    Fd = ingresso ? STDIN_FILENO
                 : Sistema::Riprova([&] { return Sistema::Apri(nome.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0); });
    if (Fd < 0) throw EFOpenError(nome, errno);
    const auto chiudi = [&] {
        if (!ingresso) Sistema::Chiudi(Fd);
    };
    if (Sistema::Stato(Fd, &Stato) != 0) {
        const int causa = errno;
        chiudi();
        throw EReadError(causa);
    }
    if (S_ISDIR(Stato.st_mode)) {
        chiudi();
        throw EFOpenError(nome, EISDIR);
    }
    if (S_ISREG(Stato.st_mode)) {
        // The standard input is read from where it stands, through a
        // descriptor of kvn's own, never one of the three standard ones.
        const off_t qui = ingresso ? ::lseek(Fd, 0, SEEK_CUR) : 0;
        Inizio = qui < 0 ? 0 : qui;
        Fine = std::max<std::int64_t>(Inizio, Stato.st_size);
        if (ingresso) Fd = Sistema::Duplica(STDIN_FILENO, 3);
        if (Fd < 0) throw EReadError(errno);
    } else {
        // A pipe is read once: a copy is read as often as needed.
        const int copia = FileSenzaNome("(copia di " + nome + ")");
        std::unique_ptr<char[]> blocco(new char[1 << 16]);
        try {
            for (;;) {
                const ssize_t letti = Sistema::Riprova([&] { return Sistema::Leggi(Fd, blocco.get(), 1 << 16); });
                if (letti < 0) throw EReadError(errno);
                if (letti == 0) break;
                for (ssize_t scritti = 0; scritti < letti;) {
                    const ssize_t fatti = Sistema::Riprova(
                        [&] { return Sistema::Scrivi(copia, blocco.get() + scritti, static_cast<std::size_t>(letti - scritti)); });
                    if (fatti < 0) throw EWriteError(errno);
                    scritti += fatti;
                }
                Fine += letti;
            }
        } catch (...) {
            Sistema::Chiudi(copia);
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
        Sistema::Chiudi(Fd);
        throw;
    }
}

FileTabella::~FileTabella() {
    if (Fd >= 0) Sistema::Chiudi(Fd);
}

std::size_t FileTabella::Leggi(std::int64_t posto, char* dove, std::size_t quanti) const {
    std::size_t letti = 0;
    while (letti < quanti && Inizio + posto + static_cast<std::int64_t>(letti) < Fine) {
        const auto resto = static_cast<std::size_t>(Fine - Inizio - posto) - letti;
        const ssize_t fatti = Sistema::Riprova([&] {
            return Sistema::LeggiDa(Fd, dove + letti, std::min(quanti - letti, resto),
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
    if (Sistema::Stato(Fd, &ora) != 0) return true;
    return ora.st_size != Stato.st_size || ora.st_mtim.tv_sec != Stato.st_mtim.tv_sec ||
           ora.st_mtim.tv_nsec != Stato.st_mtim.tv_nsec;
}
