// A program started with "<&- >&-" would give descriptor 0 or 1 to the
// first file it opened, and then write its own listing into it.
#include "platform/sistema/StandardAperti.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool Sistema::ApriStandardChiusi() {
    for (int descrittore = 0; descrittore <= 2; ++descrittore) {
        if (::fcntl(descrittore, F_GETFD) != -1 || errno != EBADF) continue;
        // open gives the lowest free descriptor: this one, the lower ones
        // being open by now.
        if (::open("/dev/null", descrittore == 0 ? O_RDONLY : O_WRONLY) != descrittore) return false;
    }
    return true;
}
