// The syncs as the program makes them: to the disk.
#include "platform/sistema/Sistema.h"

#include <unistd.h>

namespace Sistema {

int SincronizzaDati(int Descrittore) { return ::fdatasync(Descrittore); }
int SincronizzaCartella(int Descrittore) { return ::fsync(Descrittore); }

}  // namespace Sistema
