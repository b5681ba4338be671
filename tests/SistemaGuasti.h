// Faults under the file stream, for tests: SistemaGuasti.cpp defines the
// calls of platform/sistema/Sistema.h in place of the program's plain ones (linked
// into a test, it keeps platform/sistema/Sistema.cpp out). It fails the Nth read,
// write, size change or sync, or the read of a chosen byte, with a chosen
// errno, and keeps each file's
// content as of its last sync, so that a power cut can take back whatever
// was never synced. Every call not planned to fail goes to the system.
#pragma once

#include <cstddef>

namespace SistemaGuasti {

enum class Chiamata {
    Lettura,     // read and pread
    Scrittura,   // write
    Dimensione,  // ftruncate
    Sincronia,   // fdatasync of a file, fsync of a directory
    Rinomina,    // rename
};

// The Ennesima call of the kind from now on (1: the next one) fails with
// Errore. A write given Scritti first puts that many bytes, as a disk that
// fills up within the write does, and the write after it fails instead.
void Fallisci(Chiamata Quale, int Ennesima, int Errore, std::size_t Scritti = 0);

// The next read of a range that holds byte Byte of a file (counted from
// the file's start) fails with Errore, whichever thread reads it and
// however many reads came before.
void FallisciLettura(long long Byte, int Errore);

// Drops every planned fault that has not come yet.
void Ripara();

// The calls of the kind made since the last Azzera, failed ones too.
int Fatte(Chiamata Quale);
// The bytes read (read and pread) since the last Azzera.
long long ByteLetti();

// A power cut: every file opened since the last Azzera goes back to what it
// held at its last sync (at its first opening, for a file that was there
// already); a file made since then is gone unless its directory was synced
// after it was made, and a name a file was renamed to since its directory
// was last synced goes back to the file it named before (or to none). Call it with every stream closed, as a process that
// dies with the power holds none. A file removed stays removed.
void CadutaCorrente();

// Nothing planned, nothing counted, no file remembered.
void Azzera();

}  // namespace SistemaGuasti
