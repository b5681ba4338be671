// One reading of a table: its blocks in order, the next read ahead.
#pragma once

#include "tools/ControlloUtf8.h"
#include "tools/TabellaFile.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

// The bytes after a block's end that a reader may read: simdjson's margin.
constexpr std::size_t MargineBlocco = 64;

// One reading of a table from Inizio (its start, or the start of a row):
// blocks of about a megabyte, each cut after a whole UTF-8 character when
// the UTF-8 is looked at, with room after its end for simdjson's reads.
// Avanti: the next block is read, and its UTF-8 looked at, on a thread of
// its own while the caller goes through the one before (when there is more
// than one block).
class Passata {
public:
    Passata(const FileTabella& File, Utf8 Modo, EsameUtf8* Esame = nullptr, std::int64_t Inizio = 0, bool Avanti = true);
    // Waits for the block being read; what the reading raised then goes.
    ~Passata();
    Passata(const Passata&) = delete;
    Passata& operator=(const Passata&) = delete;

    // The bytes not yet taken (at least one, unless the table is over).
    // The view holds until the next call. Raises EReadError.
    std::string_view Davanti() {
        if (Da == A) Carica();
        return {Blocco.get() + Da, A - Da};
    }
    void Prendi(std::size_t Quanti) { Da += Quanti; }
    // The next byte, or -1 at the end.
    int Guarda() {
        const std::string_view davanti = Davanti();
        return davanti.empty() ? -1 : static_cast<unsigned char>(davanti.front());
    }
    // Bytes taken so far.
    std::int64_t Fatti() const { return Posto - static_cast<std::int64_t>(A - Da); }
    // Reads the rest, for its UTF-8 to be looked at to the end; Esame is
    // whole once it returns.
    void FinoInFondo();

private:
    void Carica();
    void Leggi();  // the reading thread
    std::size_t Leggi(char* blocco);  // the next block into Blocco: how many bytes

    const FileTabella& File;
    const std::size_t Dim;           // a block's bytes: a megabyte, or less when the table is shorter
    std::unique_ptr<char[]> Blocco;  // the block being gone through
    std::size_t Da = 0, A = 0;       // its bytes not yet taken
    std::int64_t Posto = 0;          // in the file, after it

    // Between the two threads, under Chiave: the block read ahead, and the
    // buffer the reading thread may fill.
    std::mutex Chiave;
    std::condition_variable Cambiato;
    std::unique_ptr<char[]> Letto, Libero;
    std::size_t LettiQuanti = 0;
    std::int64_t LettoFino = 0;  // in the file, after the block read ahead
    std::exception_ptr Errore;
    bool Finito = false;  // the reading thread has read the end, and stopped
    bool Basta = false;

    // The reading thread's own (the caller's, without Avanti).
    std::int64_t Fino = 0;        // in the file, after the last block read
    ControlloUtf8 Controllo;
    std::thread Filo;             // with Avanti; last: it starts once the rest is made
};
