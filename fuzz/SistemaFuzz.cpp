// The syncs for the fuzz targets, in place of platform/sistema/Sincronizza.cpp:
// they do not go to the disk. A fuzz input's files live for a moment in a
// scratch directory in memory; what a sync promises is the fault tests'
// business (tests/SistemaGuasti.cpp), and here it would only cost time. A
// sync still fails on a descriptor that is not open, as the real one does.
#include "platform/sistema/Sistema.h"

#include <fcntl.h>

namespace Sistema {

int SincronizzaDati(int Descrittore) { return ::fcntl(Descrittore, F_GETFD) < 0 ? -1 : 0; }
int SincronizzaCartella(int Descrittore) { return ::fcntl(Descrittore, F_GETFD) < 0 ? -1 : 0; }

}  // namespace Sistema
