// Helpers shared by the suites: a scratch directory per test and byte-level
// builders for memory files, damaged ones included.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <csignal>
#include <stdexcept>
#include <sys/resource.h>

namespace prove {

// A fresh directory under the system's temporary directory, removed after the test.
class Cartella {
public:
    Cartella() {
        std::string modello = (std::filesystem::temp_directory_path() / "tivarda-XXXXXX").string();
        if (!::mkdtemp(modello.data())) throw std::runtime_error("mkdtemp failed");
        Percorso = modello;
    }
    ~Cartella() {
        std::error_code ignorato;
        std::filesystem::permissions(Percorso, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignorato);
        std::filesystem::remove_all(Percorso, ignorato);
    }
    std::string operator/(std::string_view nome) const { return (Percorso / nome).string(); }

    std::filesystem::path Percorso;
};

// Works in the directory while it lives, for code that uses the working directory.
class NellaCartella {
public:
    explicit NellaCartella(const Cartella& cartella) : Prima(std::filesystem::current_path()) {
        std::filesystem::current_path(cartella.Percorso);
    }
    ~NellaCartella() { std::filesystem::current_path(Prima); }

private:
    std::filesystem::path Prima;
};

// A full disk while it lives: no file may grow past Byte, and the signal
// that would kill the process at the limit is ignored.
class LimiteFile {
public:
    explicit LimiteFile(rlim_t byte) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &Prima);
        rlimit limite = Prima;
        limite.rlim_cur = byte;
        if (setrlimit(RLIMIT_FSIZE, &limite) != 0) throw std::runtime_error("setrlimit failed");
    }
    ~LimiteFile() { setrlimit(RLIMIT_FSIZE, &Prima); }
    LimiteFile(const LimiteFile&) = delete;
    LimiteFile& operator=(const LimiteFile&) = delete;

private:
    rlimit Prima{};
};

inline std::string LeggiFile(const std::string& percorso) {
    std::ifstream file(percorso, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void ScriviFile(const std::string& percorso, std::string_view byte) {
    std::ofstream file(percorso, std::ios::binary | std::ios::trunc);
    file.write(byte.data(), static_cast<std::streamsize>(byte.size()));
}

// One 122-byte record as it lies on disk. The length bytes default to the
// texts' lengths; Riempi fills the bytes after the texts.
inline std::string Record(std::string_view domanda, std::string_view risposta, int lunDomanda = -1,
                          int lunRisposta = -1, char riempi = '\0') {
    std::string record(122, riempi);
    record[0] = static_cast<char>(lunDomanda < 0 ? domanda.size() : static_cast<std::size_t>(lunDomanda));
    record.replace(1, domanda.size(), domanda);
    record[61] = static_cast<char>(lunRisposta < 0 ? risposta.size() : static_cast<std::size_t>(lunRisposta));
    record.replace(62, risposta.size(), risposta);
    return record;
}

// The default memory, byte for byte.
inline std::string MemoriaIniziale() { return Record("CIAO", "CIAO, COME STAI?"); }

}  // namespace prove
