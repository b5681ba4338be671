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
#include <iconv.h>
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
        const std::size_t letti = Leggi(0, inizio, 3);
        const std::string_view marca(inizio, std::min<std::size_t>(letti, 2));
        if (marca == "\xFF\xFE" || marca == "\xFE\xFF") InUtf16 = marca[0] == '\xFF' ? "UTF-16 little-endian" : "UTF-16 big-endian";
        if (saltaBom && !InUtf16.empty())
            DaUtf16(nome, marca[0] == '\xFE');
        else if (saltaBom && letti == 3 && std::string_view(inizio, 3) == Bom)
            Inizio += 3;
    } catch (...) {
        Sistema::Chiudi(Fd);
        throw;
    }
}

namespace {

// UTF-16 made UTF-8 as it comes, into a file: a unit or a pair cut by the
// end of a piece waits for the next.
class Utf16InUtf8 {
public:
    Utf16InUtf8(bool grande, int fd) : Fd(fd) {
        Conversione = ::iconv_open("UTF-8", grande ? "UTF-16BE" : "UTF-16LE");
        if (Conversione == reinterpret_cast<iconv_t>(-1)) throw EReadError(errno);
    }
    ~Utf16InUtf8() { ::iconv_close(Conversione); }
    Utf16InUtf8(const Utf16InUtf8&) = delete;
    Utf16InUtf8& operator=(const Utf16InUtf8&) = delete;

    // Converts Quanti bytes more; false at the first that is no UTF-16,
    // Sbagliato then its place among the bytes given.
    bool Aggiungi(const char* byte, std::size_t quanti) {
        Resto.append(byte, quanti);
        char* dentro = Resto.data();
        std::size_t restano = Resto.size();
        while (restano > 0) {
            char* fuori = Uscita;
            std::size_t spazio = sizeof Uscita;
            const std::size_t fatto = ::iconv(Conversione, &dentro, &restano, &fuori, &spazio);
            const int causa = errno;
            Scrivi(static_cast<std::size_t>(fuori - Uscita));
            if (fatto != static_cast<std::size_t>(-1)) break;
            if (causa == E2BIG) continue;
            if (causa == EINVAL) break;  // cut: the rest waits
            Sbagliato = Dati + (dentro - Resto.data());
            return false;
        }
        Dati += static_cast<std::int64_t>(Resto.size() - restano);
        Resto.erase(0, Resto.size() - restano);
        return true;
    }
    // At the end: false when a unit or a pair was left cut.
    bool Fine() {
        Sbagliato = Dati;
        return Resto.empty();
    }

    std::int64_t Scritti = 0;
    std::int64_t Righe = 1;      // the line of the UTF-8 written so far
    std::int64_t Sbagliato = 0;  // among the bytes given

private:
    void Scrivi(std::size_t quanti) {
        Righe += std::count(Uscita, Uscita + quanti, '\n');
        for (std::size_t scritti = 0; scritti < quanti;) {
            const ssize_t fatti =
                Sistema::Riprova([&] { return Sistema::Scrivi(Fd, Uscita + scritti, quanti - scritti); });
            if (fatti < 0) throw EWriteError(errno);
            scritti += static_cast<std::size_t>(fatti);
        }
        Scritti += static_cast<std::int64_t>(quanti);
    }

    iconv_t Conversione;
    const int Fd;
    std::string Resto;       // given, not yet converted
    std::int64_t Dati = 0;   // bytes given before Resto
    char Uscita[1 << 16];
};

}  // namespace

void FileTabella::DaUtf16(const std::string& nome, bool grande) {
    const int copia = FileSenzaNome("(" + nome + " in UTF-8)");
    try {
        Utf16InUtf8 conversione(grande, copia);
        std::unique_ptr<char[]> blocco(new char[1 << 16]);
        bool buono = true;
        for (std::int64_t posto = 2; buono;) {
            const std::size_t letti = Leggi(posto, blocco.get(), 1 << 16);
            if (letti == 0) break;
            buono = conversione.Aggiungi(blocco.get(), letti);
            posto += static_cast<std::int64_t>(letti);
        }
        if (!buono || !conversione.Fine())
            throw Exception(nome + " comincia come " + InUtf16 + ", ma al byte " + std::to_string(conversione.Sbagliato + 3) +
                            " (riga " + std::to_string(conversione.Righe) +
                            ") non lo è più: non viene importato. Un file UTF-16 va salvato intero, in UTF-16 "
                            "o in UTF-8.");
        // Read whole: what it was when opened is what was read.
        if (!Copia) CambiatoPrima = Cambiato();
        Sistema::Chiudi(Fd);
        Fd = copia;
        Copia = true;
        Inizio = 0;
        Fine = conversione.Scritti;
    } catch (...) {
        Sistema::Chiudi(copia);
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
    if (CambiatoPrima) return true;
    if (Copia) return false;
    struct stat ora {};
    if (Sistema::Stato(Fd, &ora) != 0) return true;
    return ora.st_size != Stato.st_size || ora.st_mtim.tv_sec != Stato.st_mtim.tv_sec ||
           ora.st_mtim.tv_nsec != Stato.st_mtim.tv_nsec;
}
