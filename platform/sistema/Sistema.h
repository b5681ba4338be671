// The system calls under TFileStream, FileNuovo and kvn's table files
// (tools/TabellaFile.cpp), one function each, with the POSIX call's
// arguments, result and errno. The program's build defines them in
// Sistema.cpp as the plain calls; a test build may link its own definitions
// in their place (tests/SistemaGuasti.cpp) to fail chosen calls or to lose
// what was never synced. The stream's locks, descriptor flags, positions and
// watches go to the system directly: no test needs them to fail.
#pragma once

#include <cstddef>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace Sistema {

int Apri(const char* Percorso, int Flags, mode_t Modo);                   // open
int Chiudi(int Descrittore);                                               // close
ssize_t Leggi(int Descrittore, void* Dove, std::size_t Quanti);            // read
ssize_t LeggiDa(int Descrittore, void* Dove, std::size_t Quanti, off_t Da);  // pread
ssize_t Scrivi(int Descrittore, const void* Da, std::size_t Quanti);       // write
int CambiaDimensione(int Descrittore, off_t Dimensione);                   // ftruncate
int SincronizzaDati(int Descrittore);                                      // fdatasync
int SincronizzaCartella(int Descrittore);                                  // fsync of a directory
int Stato(int Descrittore, struct stat* Info);                             // fstat
int Rinomina(const char* Da, const char* A);                               // rename
int Duplica(int Descrittore, int Minimo);                                  // fcntl F_DUPFD_CLOEXEC
int FileInMemoria(const char* Nome, unsigned Flags);                       // memfd_create

}  // namespace Sistema
