// The one place where a system call interrupted by a signal is made again.
#pragma once

#include <cerrno>

namespace Sistema {

// Calls Chiamata() until it does not fail with EINTR, and returns its last
// result; errno is the failed call's own. For calls that report failure
// as -1, as every POSIX call here does.
template <class F>
auto Riprova(F&& Chiamata) {
    auto esito = Chiamata();
    while (esito == -1 && errno == EINTR) esito = Chiamata();
    return esito;
}

}  // namespace Sistema
