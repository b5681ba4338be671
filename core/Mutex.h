// A mutex that clang's thread-safety analysis understands (-Wthread-safety
// in the clang builds): a field marked GUARDED_BY(m) may be touched only
// while m is held, a function marked REQUIRES(m) only called so, and the
// compiler checks both. Other compilers read the marks as nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define TIVARDA_SICUREZZA(x) __attribute__((x))
#else
#define TIVARDA_SICUREZZA(x)
#endif

#define CAPABILITY(x) TIVARDA_SICUREZZA(capability(x))
#define SCOPED_CAPABILITY TIVARDA_SICUREZZA(scoped_lockable)
#define GUARDED_BY(x) TIVARDA_SICUREZZA(guarded_by(x))
#define REQUIRES(...) TIVARDA_SICUREZZA(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) TIVARDA_SICUREZZA(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TIVARDA_SICUREZZA(release_capability(__VA_ARGS__))
#define EXCLUDES(...) TIVARDA_SICUREZZA(locks_excluded(__VA_ARGS__))

class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { M.lock(); }
    void unlock() RELEASE() { M.unlock(); }

    // Waits for Cambiato to be notified: lets the mutex go meanwhile and
    // holds it again on return, as the caller did before.
    void Aspetta(std::condition_variable_any& Cambiato) REQUIRES(this) { Cambiato.wait(M); }
    // The same, until Fino at the latest; false when the time came first.
    bool AspettaFino(std::condition_variable_any& Cambiato, std::chrono::steady_clock::time_point Fino) REQUIRES(this) {
        return Cambiato.wait_until(M, Fino) == std::cv_status::no_timeout;
    }

private:
    std::mutex M;
};

// Holds a Mutex for the scope.
class SCOPED_CAPABILITY Tenuto {
public:
    explicit Tenuto(Mutex& Quale) ACQUIRE(Quale) : M(Quale) { M.lock(); }
    ~Tenuto() RELEASE() { M.unlock(); }
    Tenuto(const Tenuto&) = delete;
    Tenuto& operator=(const Tenuto&) = delete;

private:
    Mutex& M;
};
