#include "SistemaGuasti.h"

#include "platform/sistema/Sistema.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

struct Guasto {
    SistemaGuasti::Chiamata Quale;
    int Numero;  // the call, counted from the last Azzera, that fails; 0 for a read by place
    long long Byte;  // for a read by place: a byte the failing read takes in
    int Errore;
    std::size_t Scritti;
};

// What a power cut would leave of one file.
struct FileRicordato {
    std::string Sincronizzato;  // the content as of the last sync
    std::string Cartella;       // the directory that names it
    bool NomeSalvo = true;      // false from its making or renaming until its directory is synced
    // For a file renamed over another: what that one held, which the name
    // keeps until the directory is synced.
    std::optional<std::string> Sostituito;
};

std::mutex Blocco;  // the stream reads from several threads at once
std::array<int, 5> Contatori{};
long long Letti = 0;  // bytes
std::vector<Guasto> Piano;
std::map<std::string, FileRicordato> File;  // by absolute path
std::map<int, std::string> Descrittori;     // open descriptor -> absolute path of its file or directory

std::string Assoluto(const char* percorso) {
    std::filesystem::path assoluto = std::filesystem::absolute(percorso).lexically_normal();
    if (!assoluto.has_filename() && assoluto != assoluto.root_path()) assoluto = assoluto.parent_path();
    return assoluto.string();
}

std::string Contenuto(int fd) {
    std::string contenuto;
    char blocco[65536];
    for (off_t da = 0;;) {
        const ssize_t letti = ::pread(fd, blocco, sizeof blocco, da);
        if (letti < 0 && errno == EINTR) continue;
        if (letti <= 0) return contenuto;
        contenuto.append(blocco, static_cast<std::size_t>(letti));
        da += letti;
    }
}

void Sostituisci(const std::string& percorso, const std::string& contenuto) {
    const int fd = ::open(percorso.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return;  // removed meanwhile: it stays removed
    for (std::size_t fatti = 0; fatti < contenuto.size();) {
        const ssize_t scritti = ::write(fd, contenuto.data() + fatti, contenuto.size() - fatti);
        if (scritti <= 0) break;
        fatti += static_cast<std::size_t>(scritti);
    }
    ::close(fd);
}

// Counts the call; the fault planned for it, if any, is taken off the plan.
// A read gives the bytes it takes in, Da to Da + Quanti.
bool Fallisce(SistemaGuasti::Chiamata quale, Guasto& guasto, long long da = -1, std::size_t quanti = 0) {
    const std::lock_guard blocco(Blocco);
    const int numero = ++Contatori[static_cast<std::size_t>(quale)];
    const auto trovato = std::find_if(Piano.begin(), Piano.end(), [&](const Guasto& g) {
        if (g.Quale != quale) return false;
        if (g.Numero == 0) return da >= 0 && da <= g.Byte && g.Byte - da < static_cast<long long>(quanti);
        return g.Numero == numero;
    });
    if (trovato == Piano.end()) return false;
    guasto = *trovato;
    Piano.erase(trovato);
    return true;
}

bool Fallisce(SistemaGuasti::Chiamata quale, long long da = -1, std::size_t quanti = 0) {
    Guasto guasto{};
    if (!Fallisce(quale, guasto, da, quanti)) return false;
    errno = guasto.Errore;
    return true;
}

// Counts what a read brought in.
ssize_t Contati(ssize_t letti) {
    if (letti <= 0) return letti;
    const std::lock_guard blocco(Blocco);
    Letti += letti;
    return letti;
}

}  // namespace

namespace SistemaGuasti {

void Fallisci(Chiamata Quale, int Ennesima, int Errore, std::size_t Scritti) {
    const std::lock_guard blocco(Blocco);
    Piano.push_back({Quale, Contatori[static_cast<std::size_t>(Quale)] + Ennesima, -1, Errore, Scritti});
}

void FallisciLettura(long long Byte, int Errore) {
    const std::lock_guard blocco(Blocco);
    Piano.push_back({Chiamata::Lettura, 0, Byte, Errore, 0});
}

void Ripara() {
    const std::lock_guard blocco(Blocco);
    Piano.clear();
}

int Fatte(Chiamata Quale) {
    const std::lock_guard blocco(Blocco);
    return Contatori[static_cast<std::size_t>(Quale)];
}

long long ByteLetti() {
    const std::lock_guard blocco(Blocco);
    return Letti;
}

void CadutaCorrente() {
    const std::lock_guard blocco(Blocco);
    for (const auto& [percorso, file] : File) {
        if (file.NomeSalvo)
            Sostituisci(percorso, file.Sincronizzato);
        else if (file.Sostituito)
            Sostituisci(percorso, *file.Sostituito);
        else
            ::unlink(percorso.c_str());
    }
    // What is left is what the disk holds: all of it synced.
    std::erase_if(File, [](const auto& voce) { return !voce.second.NomeSalvo && !voce.second.Sostituito; });
    for (auto& [percorso, file] : File) {
        if (file.NomeSalvo) continue;
        file = {*file.Sostituito, file.Cartella, true, std::nullopt};
    }
}

void Azzera() {
    const std::lock_guard blocco(Blocco);
    Contatori = {};
    Letti = 0;
    Piano.clear();
    File.clear();
    Descrittori.clear();
}

}  // namespace SistemaGuasti

namespace Sistema {

using SistemaGuasti::Chiamata;

int Apri(const char* Percorso, int Flags, mode_t Modo) {
    const bool cera = ::access(Percorso, F_OK) == 0;
    const int fd = ::open(Percorso, Flags, Modo);
    if (fd < 0) return fd;
    const std::lock_guard blocco(Blocco);
    const std::string percorso = Assoluto(Percorso);
    Descrittori[fd] = percorso;
    if (!(Flags & O_DIRECTORY)) {
        const auto ricordato = File.find(percorso);
        if (!cera) {
            // Made by this call: nothing of it is on the disk yet, not even its name.
            File[percorso] = {"", std::filesystem::path(percorso).parent_path().string(), false, std::nullopt};
        } else if (ricordato == File.end()) {
            File[percorso] = {Contenuto(fd), std::filesystem::path(percorso).parent_path().string(), true, std::nullopt};
        }
    }
    return fd;
}

int Chiudi(int Descrittore) {
    {
        const std::lock_guard blocco(Blocco);
        Descrittori.erase(Descrittore);
    }
    return ::close(Descrittore);
}

ssize_t Leggi(int Descrittore, void* Dove, std::size_t Quanti) {
    if (Fallisce(Chiamata::Lettura, ::lseek(Descrittore, 0, SEEK_CUR), Quanti)) return -1;
    return Contati(::read(Descrittore, Dove, Quanti));
}

ssize_t LeggiDa(int Descrittore, void* Dove, std::size_t Quanti, off_t Da) {
    if (Fallisce(Chiamata::Lettura, Da, Quanti)) return -1;
    return Contati(::pread(Descrittore, Dove, Quanti, Da));
}

ssize_t Scrivi(int Descrittore, const void* Da, std::size_t Quanti) {
    Guasto guasto{};
    if (!Fallisce(Chiamata::Scrittura, guasto)) return ::write(Descrittore, Da, Quanti);
    if (guasto.Scritti == 0) {
        errno = guasto.Errore;
        return -1;
    }
    // Torn: some bytes land, and the next write meets the fault.
    SistemaGuasti::Fallisci(Chiamata::Scrittura, 1, guasto.Errore);
    return ::write(Descrittore, Da, std::min(Quanti, guasto.Scritti));
}

int CambiaDimensione(int Descrittore, off_t Dimensione) {
    if (Fallisce(Chiamata::Dimensione)) return -1;
    return ::ftruncate(Descrittore, Dimensione);
}

int SincronizzaDati(int Descrittore) {
    if (Fallisce(Chiamata::Sincronia)) return -1;
    if (::fdatasync(Descrittore) != 0) return -1;
    const std::lock_guard blocco(Blocco);
    if (const auto aperto = Descrittori.find(Descrittore); aperto != Descrittori.end())
        if (const auto file = File.find(aperto->second); file != File.end())
            file->second.Sincronizzato = Contenuto(Descrittore);
    return 0;
}

int SincronizzaCartella(int Descrittore) {
    if (Fallisce(Chiamata::Sincronia)) return -1;
    if (::fsync(Descrittore) != 0) return -1;
    const std::lock_guard blocco(Blocco);
    if (const auto aperto = Descrittori.find(Descrittore); aperto != Descrittori.end())
        for (auto& [percorso, file] : File)
            if (file.Cartella == aperto->second) {
                file.NomeSalvo = true;
                file.Sostituito.reset();
            }
    return 0;
}

int Stato(int Descrittore, struct stat* Info) { return ::fstat(Descrittore, Info); }

// A copy of a descriptor names the same file.
int Duplica(int Descrittore, int Minimo) {
    const int copia = ::fcntl(Descrittore, F_DUPFD_CLOEXEC, Minimo);
    if (copia < 0) return copia;
    const std::lock_guard blocco(Blocco);
    if (const auto aperto = Descrittori.find(Descrittore); aperto != Descrittori.end()) Descrittori[copia] = aperto->second;
    return copia;
}

// A file in memory has no name for a power cut to take back.
int FileInMemoria(const char* Nome, unsigned Flags) { return ::memfd_create(Nome, Flags); }

// A rename is on the disk only once the directory is synced: until then a
// power cut gives the name back what it held before (or nothing).
int Rinomina(const char* Da, const char* A) {
    if (Fallisce(Chiamata::Rinomina)) return -1;
    if (std::rename(Da, A) != 0) return -1;
    const std::lock_guard blocco(Blocco);
    const std::string da = Assoluto(Da), a = Assoluto(A);
    FileRicordato spostato = File.count(da) ? File[da] : FileRicordato{"", std::filesystem::path(da).parent_path().string(), true, std::nullopt};
    File.erase(da);
    std::optional<std::string> prima;
    if (const auto vecchio = File.find(a); vecchio != File.end()) {
        if (vecchio->second.NomeSalvo) prima = vecchio->second.Sincronizzato;
        else prima = vecchio->second.Sostituito;
    }
    File[a] = {spostato.Sincronizzato, std::filesystem::path(a).parent_path().string(), false, prima};
    for (auto& [descrittore, percorso] : Descrittori)
        if (percorso == da) percorso = a;
    return 0;
}

}  // namespace Sistema
