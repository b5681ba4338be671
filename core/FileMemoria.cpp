// The memory file: holding, creating, following its name, its writers and their rollback.
#include "core/FileMemoria.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

ENonMemoria::ENonMemoria(const std::string& NomeFile) : EStreamError("Not a memory file " + NomeFile) {}

FileMemoria::FileMemoria(const std::string& NomeFile, Accesso Modo)
    : NomeDato(NomeFile),
      ModoApertura(Modo == Accesso::SolaLettura ? fmOpenRead | fmShareDenyNone : fmOpenReadWrite | fmShareExclusive) {
    try {
        Memoria = std::make_unique<TFileStream>(NomeFile, ModoApertura);
        return;
    } catch (const EFOpenError& errore) {
        // An existing file is never replaced; a reader creates nothing.
        if (!errore.NotFound() || Modo == Accesso::SolaLettura) throw;
    }
    // Created held, as the writer holds it, so that nobody comes between;
    // a signal meanwhile waits until the memory is whole or gone.
    const CambiamentoIrrevocabile cambiamento;
    auto nuovo = std::make_unique<TFileStream>(NomeFile, fmCreate);
    try {
        nuovo->WriteBuffer(&RecordIniziale, DimRecord);
        nuovo->FlushBuffers();
    } catch (const EWriteError&) {
        // A memory without its default pair would never answer: the
        // half-made file goes, so the next start makes it anew.
        nuovo.reset();
        std::error_code ignorato;
        std::filesystem::remove(NomeFile, ignorato);
        throw;
    }
    Memoria = std::move(nuovo);
}

std::unique_ptr<TFileStream> FileMemoria::SeguiNome() {
    if (Memoria->NameStillHeld()) return nullptr;
    // A lesson in a file nobody can name any more would be lost at exit.
    // The new file is held before the old one is let go, so that a file
    // that cannot be held leaves everything as it was.
    auto nuova = std::make_unique<TFileStream>(NomeDato, ModoApertura);
    std::swap(nuova, Memoria);
    return nuova;
}

void FileMemoria::SoloMemoria() const {
    if (!Lettore().PuoEssereMemoria()) throw ENonMemoria(NomeDato);
}

std::int64_t FileMemoria::Aggiungi(const RecordMemoria& Record) {
    SoloMemoria();
    const std::int64_t dimensione = Memoria->Size();
    const std::int64_t dove = dimensione - dimensione % DimRecord;
    ScriviRecord(Record, dove);
    return dove / DimRecord;
}

void FileMemoria::TagliaAlPrimo() {
    const std::int64_t dimensione = Memoria->Size();
    if (dimensione >= DimRecord) SoloMemoria();
    // Once cut, the records are gone: a signal waits for the cut to be on the disk.
    const CambiamentoIrrevocabile cambiamento;
    if (dimensione < DimRecord) {
        // No whole record to keep: start over from the default memory
        // rather than growing stray bytes into a record. The size comes
        // first, so that a refused growth leaves the file untouched.
        Memoria->SetSize(DimRecord);
        ScriviRecord(RecordIniziale, 0, dimensione);
    } else {
        Memoria->SetSize(DimRecord);
    }
    Memoria->FlushBuffers();
}

void FileMemoria::ScriviRecord(const RecordMemoria& Record, std::int64_t Dove, std::int64_t Prima) {
    // What the file held from Dove on, kept aside to be put back.
    const std::int64_t dimensione = Prima >= 0 ? Prima : Memoria->Size();
    std::vector<char> vecchi(static_cast<std::size_t>(std::max<std::int64_t>(dimensione - Dove, 0)));
    Memoria->Seek(Dove, TSeekOrigin::soBeginning);
    Memoria->ReadBuffer(vecchi.data(), vecchi.size());

    // A signal waits for the record to be on the disk, or for the file to be put back.
    const CambiamentoIrrevocabile cambiamento;
    try {
        Memoria->Seek(Dove, TSeekOrigin::soBeginning);
        Memoria->WriteBuffer(&Record, DimRecord);
        Memoria->FlushBuffers();
    } catch (const EWriteError& errore) {
        // No half record stays behind: the file goes back as it was.
        try {
            Memoria->SetSize(Dove);
            Memoria->Seek(Dove, TSeekOrigin::soBeginning);
            Memoria->WriteBuffer(vecchi.data(), vecchi.size());
            Memoria->FlushBuffers();
        } catch (const Exception&) {
            // The user must know that the memory may now end in a half record.
            throw EWriteError(errore.Message + "; the file could not be restored and may hold a half record",
                              errore.Error);
        }
        throw;
    }
}

FileMemoria::Riscrittura FileMemoria::Riscrivi() {
    // A reader never writes: a new file in the name's place would be a write.
    if (!(ModoApertura & fmOpenReadWrite)) throw EWriteError(EBADF);
    SoloMemoria();
    return Riscrittura(*this);
}

void FileMemoria::Riscrittura::Scrivi(std::span<const RecordMemoria> Record) {
    Nuovo.Scrivi(Record.data(), Record.size_bytes());
}

void FileMemoria::Riscrittura::Conferma() {
    // The new file is held from before it takes the name; the old one is
    // let go only after.
    std::unique_ptr<TFileStream> nuova = Nuovo.Conferma();
    std::swap(nuova, Padrone.Memoria);
}
