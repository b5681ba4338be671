// The system calls as the program makes them: the plain POSIX calls. The
// syncs are in Sincronizza.cpp, so that a build may replace them alone.
#include "platform/sistema/Sistema.h"

#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

namespace Sistema {

int Apri(const char* Percorso, int Flags, mode_t Modo) { return ::open(Percorso, Flags, Modo); }
int Chiudi(int Descrittore) { return ::close(Descrittore); }
ssize_t Leggi(int Descrittore, void* Dove, std::size_t Quanti) { return ::read(Descrittore, Dove, Quanti); }
ssize_t LeggiDa(int Descrittore, void* Dove, std::size_t Quanti, off_t Da) {
    return ::pread(Descrittore, Dove, Quanti, Da);
}
ssize_t Scrivi(int Descrittore, const void* Da, std::size_t Quanti) { return ::write(Descrittore, Da, Quanti); }
int CambiaDimensione(int Descrittore, off_t Dimensione) { return ::ftruncate(Descrittore, Dimensione); }
int Stato(int Descrittore, struct stat* Info) { return ::fstat(Descrittore, Info); }
int Rinomina(const char* Da, const char* A) { return std::rename(Da, A); }
int Duplica(int Descrittore, int Minimo) { return ::fcntl(Descrittore, F_DUPFD_CLOEXEC, Minimo); }
int FileInMemoria(const char* Nome, unsigned Flags) { return ::memfd_create(Nome, Flags); }

}  // namespace Sistema
