// genera_memoria RECORD FILE: writes a memory of RECORD Italian-like records
// to FILE, the same the benchmarks make, for timing whole kvn and tivarda
// processes from outside.
#include "MemorieFinte.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "uso: genera_memoria RECORD FILE\n");
        return 2;
    }
    char* fine = nullptr;
    const long record = std::strtol(argv[1], &fine, 10);
    if (*fine != '\0' || record < 0 || record > 100'000'000) {
        std::fprintf(stderr, "genera_memoria: RECORD is a number from 0 to 100000000\n");
        return 2;
    }
    try {
        finte::ScriviMemoria(argv[2], static_cast<int>(record));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "genera_memoria: %s\n", e.what());
        return 1;
    }
    return 0;
}
