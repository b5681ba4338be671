// A command's output file: a new file put in the old one's place only once
// it is whole and on the disk (platform/sistema/FileNuovo.h), never one of
// the command's inputs, an existing one only when asked to. The new file
// is made at the first write, once the command has read its input. The
// name "-" is the standard output; what goes there may be kept back until
// Conferma, for a command that may still refuse once it has begun to write.
#pragma once

#include "core/RecordMemoria.h"
#include "platform/sistema/FileNuovo.h"
#include "platform/sistema/FileStream.h"

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Riserva;

class ScritturaAtomica {
public:
    // Refuses (ErroreUso) to write over one of Ingressi, and (Exception)
    // over an existing Nome unless Forza. An existing Nome is locked
    // against other holders until the object goes; one that another
    // process holds, or that this user may not write, raises EFOpenError.
    ScritturaAtomica(const std::string& NomeFile, bool Forza, const std::vector<std::string>& Ingressi);
    // For a file held already by the caller (and so known to be no other's).
    explicit ScritturaAtomica(const std::string& NomeFile);
    // Without Conferma the new file is thrown away.
    ~ScritturaAtomica();
    ScritturaAtomica(const ScritturaAtomica&) = delete;
    ScritturaAtomica& operator=(const ScritturaAtomica&) = delete;

    // Adds bytes to the new file, made at the first call. Raises
    // EFCreateError when it cannot be made, EWriteError when it cannot be
    // written; the new file is then thrown away and the old one stays.
    void Scrivi(std::string_view Byte);
    void Scrivi(std::span<const RecordMemoria> Record);
    // From now on what goes to the standard output is kept (tools/Riserva.h)
    // until Conferma writes it, so that Ritira can take it back.
    void Trattieni();
    // Throws away what was written so far: the new file, made again at the
    // next write, or what the standard output kept back.
    void Ritira();
    // Flushes the new file (made now, empty, when nothing was written) to
    // the disk and puts it in Nome's place. Raises EFCreateError or
    // EWriteError; nothing is replaced then.
    void Conferma();

    // Where the command's own report goes: the standard error while the
    // standard output carries the file, else the standard output.
    std::FILE* Resoconto() const { return Standard ? stderr : stdout; }

private:
    FileNuovo& Nuovo();  // the new file, made when first wanted

    std::string Nome;
    std::unique_ptr<TFileStream> Blocco;  // the old file, held
    std::unique_ptr<FileNuovo> File;      // the new file, until it is put in place or thrown away
    bool Standard = false;                // the standard output instead
    std::unique_ptr<Riserva> Trattenuti;  // what the standard output keeps back, with Trattieni
};
