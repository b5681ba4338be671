// The memory file: held (exclusively, for its writer) or created with the
// default pair, its name followed when another file takes it, a record
// appended with its rollback, cut back to its first record, or rewritten
// whole while it stays held. Nothing is ever written into a file that is
// not a memory.
#pragma once

#include "core/LettoreRecord.h"
#include "core/RecordMemoria.h"
#include "platform/sistema/FileNuovo.h"
#include "platform/sistema/FileStream.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

// "Not a memory file NAME": the file is no memory (see PuoEssereMemoria)
// and was left as it was.
class ENonMemoria : public EStreamError {
public:
    explicit ENonMemoria(const std::string& NomeFile);
};

class FileMemoria {
public:
    enum class Accesso {
        LetturaScrittura,  // held exclusively; created with the default pair when missing
        SolaLettura,       // no lock, beside the program and any writer; never created, never written
    };

    // Opens NomeFile; for LetturaScrittura a missing file is created with
    // the default pair, synced, and held from its making on. Raises
    // EFOpenError when the file exists but cannot be had (another process
    // holds it, no rights, not a regular file), EFCreateError or
    // EWriteError when it cannot be made (a half-made file is removed).
    FileMemoria(const std::string& NomeFile, Accesso Modo);

    // The name the memory was opened by, as given.
    const std::string& Nome() const { return NomeDato; }
    // The file held: its reads, and its watch.
    TFileStream& File() const { return *Memoria; }
    // The memory's whole records, for reading many at a time.
    LettoreRecord Lettore() const { return LettoreRecord(*Memoria); }
    // The file's size in bytes, read from the file at each call.
    std::int64_t Dimensione() const { return Memoria->Size(); }

    // When the name now belongs to another file than the one held (one
    // moved over it, say), holds that one in its place, creating nothing,
    // and returns the file let go, to be dropped once nothing reads it
    // (null when the name still names the file held). Raises EFOpenError,
    // the old file still held.
    std::unique_ptr<TFileStream> SeguiNome();

    // Writes Record at the last record boundary (a stray tail, a torn
    // earlier write, is replaced) and flushes it; returns its place from 0.
    // Raises ENonMemoria, writing nothing, when the file is no memory. On a
    // failed write the file is put back as it was and EWriteError is raised
    // with the write's cause; when it cannot be put back, the EWriteError
    // says that the file may end in a half record.
    std::int64_t Aggiungi(const RecordMemoria& Record);

    // Cuts the memory back to its first record; a file holding no whole
    // record gets the default memory. Raises ENonMemoria when its first
    // record is damaged, EOSError when the file may not grow to one
    // record, EWriteError when the record cannot be written; the file
    // stays as it was.
    void TagliaAlPrimo();

    // A new memory written whole and put in place of this one; until then
    // the old one stays held and unchanged, and from then on the new one is
    // held, with no moment between when another writer could have either.
    class Riscrittura {
    public:
        // Adds records to the new memory. Raises EWriteError: the new file
        // is thrown away, the old memory stays.
        void Scrivi(std::span<const RecordMemoria> Record);
        // Puts the new memory in place and holds it. Raises EWriteError:
        // the old memory stays, unless only the directory's sync failed.
        void Conferma();

    private:
        friend class FileMemoria;
        explicit Riscrittura(FileMemoria& Memoria) : Padrone(Memoria), Nuovo(Memoria.Nome()) {}
        FileMemoria& Padrone;
        FileNuovo Nuovo;
    };
    // Begins a rewrite. Raises ENonMemoria when the file is no memory,
    // EWriteError (EBADF, as a write would) when it was opened SolaLettura,
    // EFCreateError when the new file cannot be made. The caller stops
    // every reading of the old file before Conferma.
    Riscrittura Riscrivi();

private:
    // Raises ENonMemoria unless the file can be a memory.
    void SoloMemoria() const;
    // Writes Record at Dove and flushes it. On a failed write the file goes
    // back to what it held when it was Prima bytes long (its size now, when
    // not given): cut at Dove, its old bytes from there written back; then
    // EWriteError is raised.
    void ScriviRecord(const RecordMemoria& Record, std::int64_t Dove, std::int64_t Prima = -1);

    std::unique_ptr<TFileStream> Memoria;
    std::string NomeDato;   // the file's name, as given
    unsigned ModoApertura;  // the stream's mode, for a file that later takes the name
};
