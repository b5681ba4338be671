// The system calls under TFileStream for the fuzz targets: the plain calls
// of platform/sistema/Sistema.cpp, in its place, but with syncs that do not
// go to the disk. A fuzz input's files live for a moment in a scratch
// directory in memory; what a sync promises is the fault tests' business
// (tests/SistemaGuasti.cpp), and here it would only cost time. A sync still
// fails on a descriptor that is not open, as the real one does.
#include "platform/sistema/Sistema.h"

#include <cstdio>

#include <fcntl.h>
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
int SincronizzaDati(int Descrittore) { return ::fcntl(Descrittore, F_GETFD) < 0 ? -1 : 0; }
int SincronizzaCartella(int Descrittore) { return ::fcntl(Descrittore, F_GETFD) < 0 ? -1 : 0; }
int Stato(int Descrittore, struct stat* Info) { return ::fstat(Descrittore, Info); }
int Rinomina(const char* Da, const char* A) { return std::rename(Da, A); }

}  // namespace Sistema
