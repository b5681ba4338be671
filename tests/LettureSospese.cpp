// Preloaded into kvn (LD_PRELOAD) to hold its reading still at a chosen
// place while a test changes its input: with TIVARDA_SOSPENDI_A=BYTE and
// TIVARDA_SOSPENDI_SU=FIFO, the first read of a file at BYTE or beyond
// waits until the test has opened FIFO for writing and closed it again.
// With TIVARDA_SENZA_VISTA set, every inotify watch is refused as when the
// system's watches run out. Without them the calls go through untouched.

// The checked reads' inline wrappers would stand in the way of ours.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

using LeggiDa = ssize_t (*)(int, void*, size_t, off_t);

std::atomic<bool> Sospesa = false;

// Waits at the first read from Da on beyond the place asked for.
void ForseAspetta(off_t da) {
    static const long long soglia = [] {
        const char* valore = std::getenv("TIVARDA_SOSPENDI_A");
        return valore ? std::atoll(valore) : -1;
    }();
    static const char* const via = std::getenv("TIVARDA_SOSPENDI_SU");
    if (soglia < 0 || !via || da < soglia || Sospesa.exchange(true)) return;
    const int fifo = open(via, O_RDONLY | O_CLOEXEC);  // until the test opens it
    if (fifo < 0) return;
    char byte;
    while (read(fifo, &byte, 1) > 0) {
    }
    close(fifo);
}

}  // namespace

extern "C" ssize_t pread(int descrittore, void* dove, size_t quanti, off_t da) {
    static const LeggiDa vera = reinterpret_cast<LeggiDa>(dlsym(RTLD_NEXT, "pread"));
    ForseAspetta(da);
    return vera(descrittore, dove, quanti, da);
}

extern "C" ssize_t pread64(int descrittore, void* dove, size_t quanti, off_t da) {
    static const LeggiDa vera = reinterpret_cast<LeggiDa>(dlsym(RTLD_NEXT, "pread64"));
    ForseAspetta(da);
    return vera(descrittore, dove, quanti, da);
}

extern "C" int inotify_add_watch(int vista, const char* percorso, uint32_t eventi) {
    using Guarda = int (*)(int, const char*, uint32_t);
    static const Guarda vera = reinterpret_cast<Guarda>(dlsym(RTLD_NEXT, "inotify_add_watch"));
    if (std::getenv("TIVARDA_SENZA_VISTA")) {
        errno = ENOSPC;
        return -1;
    }
    return vera(vista, percorso, eventi);
}
