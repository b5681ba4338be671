// One reading of a table: its blocks in order, the next read ahead.
#pragma once

#include "core/Fili.h"
#include "core/Mutex.h"
#include "tools/ControlloUtf8.h"
#include "tools/TabellaFile.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>

// The bytes after a block's end that a reader may read: simdjson's margin.
constexpr std::size_t MargineBlocco = 64;

// One reading of a table from its start: blocks of about a megabyte, each
// cut after a whole UTF-8 character when the UTF-8 is looked at, with room
// after its end for simdjson's reads. Its UTF-8 is looked at as Modo asks,
// into Esame, and what is to be told of it goes into Dire. Avanti: the next
// block is read, and its UTF-8 looked at, on a thread of its own while the
// caller goes through the one before (when there is more than one block,
// and the system gives the thread: else the caller reads each block itself).
class Passata {
public:
    Passata(const FileTabella& File, Utf8 Modo, EsameUtf8* Esame = nullptr, Riserva* Dire = nullptr, bool Avanti = true);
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
    // The bytes that are no UTF-8 in the blocks given out so far (with
    // Esame): whether the table may still be UTF-8.
    std::int64_t Sbagliati() const { return SbagliatiFinQui; }
    // Reads the rest, for its UTF-8 to be looked at to the end; Esame and
    // Dire are whole once the reading is gone.
    void FinoInFondo();

private:
    void Carica();
    void Leggi();  // the reading thread
    std::size_t Leggi(char* blocco);  // the next block into Blocco: how many bytes

    const FileTabella& File;
    EsameUtf8* const Esame;
    const std::size_t Dim;           // a block's bytes: a megabyte, or less when the table is shorter
    std::unique_ptr<char[]> Blocco;  // the block being gone through
    std::size_t Da = 0, A = 0;       // its bytes not yet taken
    std::int64_t Posto = 0;          // in the file, after it
    std::int64_t SbagliatiFinQui = 0;
    bool Avanti = false;             // a thread reads ahead

    // Between the two threads: the block read ahead, and the buffer the
    // reading thread may fill.
    Mutex Chiave;
    std::condition_variable_any Cambiato;
    std::unique_ptr<char[]> Letto GUARDED_BY(Chiave);
    std::unique_ptr<char[]> Libero GUARDED_BY(Chiave);
    std::size_t LettiQuanti GUARDED_BY(Chiave) = 0;
    std::int64_t LettoFino GUARDED_BY(Chiave) = 0;  // in the file, after the block read ahead
    std::int64_t SbagliatiLetti GUARDED_BY(Chiave) = 0;  // up to its end
    std::exception_ptr Errore GUARDED_BY(Chiave);
    bool Finito GUARDED_BY(Chiave) = false;  // the reading thread has read the end, and stopped
    bool Basta GUARDED_BY(Chiave) = false;

    // The reading thread's own (the caller's, without it).
    std::int64_t Fino = 0;  // in the file, after the last block read
    ControlloUtf8 Controllo;
    Fili Filo;  // last: it starts once the rest is made
};
