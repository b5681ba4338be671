// What the fuzz targets share: one scratch directory per process, removed
// at exit, and files written there from the fuzzer's bytes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace fuzz {

inline const std::filesystem::path& Cartella() {
    static const struct Scratch {
        std::filesystem::path Percorso;
        Scratch() {
            // In memory where there is room, so that the writers' flushes cost little.
            std::error_code errore;
            const bool shm = std::filesystem::is_directory("/dev/shm", errore) && ::access("/dev/shm", W_OK) == 0;
            const std::filesystem::path base = shm ? "/dev/shm" : std::filesystem::temp_directory_path();
            std::string modello = (base / "tivarda-fuzz-XXXXXX").string();
            if (!::mkdtemp(modello.data())) std::abort();
            Percorso = modello;
        }
        ~Scratch() {
            std::error_code ignorato;
            std::filesystem::remove_all(Percorso, ignorato);
        }
    } scratch;
    return scratch.Percorso;
}

// Writes the bytes as the file NOME in the scratch directory; returns its
// path. With the plain calls: a stream would cost more than the file.
inline std::string File(std::string_view nome, std::string_view byte) {
    const std::string percorso = (Cartella() / nome).string();
    const int fd = ::open(percorso.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    for (std::size_t scritti = 0; scritti < byte.size();) {
        const ssize_t n = ::write(fd, byte.data() + scritti, byte.size() - scritti);
        if (n <= 0) std::abort();
        scritti += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return percorso;
}

// Splits the input in two: a first byte N, the next N bytes, and the rest.
struct DueParti {
    std::string_view Prima, Resto;
    DueParti(const std::uint8_t* data, std::size_t size) {
        const std::string_view tutto(reinterpret_cast<const char*>(data), size);
        if (tutto.empty()) return;
        const std::size_t n = std::min<std::size_t>(static_cast<std::uint8_t>(tutto[0]), tutto.size() - 1);
        Prima = tutto.substr(1, n);
        Resto = tutto.substr(1 + n);
    }
};

}  // namespace fuzz
