// A command's output file: the checks before a file is replaced, then the new file itself.
#include "tools/ScritturaAtomica.h"

#include "tools/RigaComando.h"
#include "tools/Riserva.h"

#include <filesystem>

namespace fs = std::filesystem;

ScritturaAtomica::ScritturaAtomica(const std::string& NomeFile, bool Forza, const std::vector<std::string>& Ingressi)
    : Nome(NomeFile), Standard(NomeFile == "-") {
    if (Standard) return;
    std::error_code errore;
    if (fs::exists(fs::symlink_status(NomeFile, errore))) {
        for (const std::string& ingresso : Ingressi)
            if (fs::equivalent(NomeFile, ingresso, errore))
                throw ErroreUso(NomeFile + " è uno dei file da leggere: scegli un altro file da scrivere.");
        // A folder or a device is never replaced: --forza would not help.
        if (const auto tipo = fs::status(NomeFile, errore).type(); tipo != fs::file_type::regular && tipo != fs::file_type::not_found)
            throw Exception(NomeFile + " non è un file: scegli un file da scrivere.");
        if (!Forza) throw Exception(NomeFile + " esiste già: --forza lo sostituisce.");
        // Refused now, as a writer would be, rather than once the input is read.
        FileNuovo::PuoSostituire(NomeFile);
        // Held by the program or another kvn: not replaced behind its back.
        try {
            Blocco = std::make_unique<TFileStream>(NomeFile, fmOpenRead | fmShareExclusive);
        } catch (const EFOpenError& rifiuto) {
            if (!rifiuto.NotFound()) throw;
        }
    }
}

ScritturaAtomica::ScritturaAtomica(const std::string& NomeFile) : Nome(NomeFile) {}

ScritturaAtomica::~ScritturaAtomica() = default;

FileNuovo& ScritturaAtomica::Nuovo() {
    if (!File) File = std::make_unique<FileNuovo>(Nome);
    return *File;
}

void ScritturaAtomica::Scrivi(std::string_view Byte) {
    if (Standard && Trattenuti) return Trattenuti->Aggiungi(Byte);
    if (Standard) return ::Scrivi(stdout, Byte);
    Nuovo().Scrivi(Byte.data(), Byte.size());
}

void ScritturaAtomica::Scrivi(std::span<const RecordMemoria> Record) {
    Scrivi(std::string_view(reinterpret_cast<const char*>(Record.data()), Record.size_bytes()));
}

void ScritturaAtomica::Trattieni() {
    if (Standard && !Trattenuti) Trattenuti = std::make_unique<Riserva>();
}

void ScritturaAtomica::Ritira() {
    if (Standard && Trattenuti) Trattenuti = std::make_unique<Riserva>();
    File.reset();
}

void ScritturaAtomica::Conferma() {
    if (Standard && Trattenuti) {
        Trattenuti->PerOgni([](std::string_view byte) { ::Scrivi(stdout, byte); });
        Trattenuti.reset();
    }
    if (Standard) return SvuotaUscita();
    Nuovo().Conferma();
    File.reset();
}
