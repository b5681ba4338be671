// Preloaded into a program (LD_PRELOAD) to choose what pthread_create does:
// with TIVARDA_FILO_NEGATO=N its N-th call and every later one fail with
// EAGAIN, as under a limit on processes (1: no thread at all); with
// TIVARDA_FILI_CONTATI=FILE each thread started adds a byte to FILE, so
// that its size says how many there were. Without them the calls go
// through untouched.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

using CreaFilo = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

std::atomic<long> Chiamate = 0;

}  // namespace

extern "C" int pthread_create(pthread_t* filo, const pthread_attr_t* attributi, void* (*inizio)(void*), void* dato) {
    static const CreaFilo vera = reinterpret_cast<CreaFilo>(dlsym(RTLD_NEXT, "pthread_create"));
    static const long negato = [] {
        const char* valore = std::getenv("TIVARDA_FILO_NEGATO");
        return valore ? std::atol(valore) : 0;
    }();
    static const char* const contati = std::getenv("TIVARDA_FILI_CONTATI");
    if (negato > 0 && ++Chiamate >= negato) return EAGAIN;
    const int esito = vera(filo, attributi, inizio, dato);
    if (esito == 0 && contati) {
        const int file = open(contati, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (file >= 0) {
            const ssize_t scritto = write(file, "+", 1);
            static_cast<void>(scritto);
            close(file);
        }
    }
    return esito;
}
