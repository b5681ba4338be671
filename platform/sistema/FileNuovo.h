// A new file written beside an old one and put in its place only once it is
// whole and on the disk (the data synced, then the rename, then the
// directory synced), so that a failed or interrupted write, or a power cut
// at any moment, leaves the name with the old file whole or the new one.
// Every system call goes through the seam in Sistema.h, but the removal
// that a signal makes (see ButtaAlSegnale).
#pragma once

#include "platform/sistema/FileStream.h"

#include <cstddef>
#include <memory>
#include <string>

class FileNuovo {
public:
    // Makes the new file beside NomeFile (a link named NomeFile is
    // followed: the file it points to is the one replaced), with the old
    // file's rights, owner and group (as far as the user may give them: a
    // user other than root keeps the file) or, when there is none, a new
    // file's; held exclusively. Raises EFCreateError.
    explicit FileNuovo(const std::string& NomeFile);
    // A new file never put in place is removed.
    ~FileNuovo();

    // From now on a signal that would end the process (SIGINT, SIGTERM,
    // SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU) first
    // removes every new file not yet put in place, then ends it as it
    // would have, so that its exit status still names the signal. Signals
    // ignored or handled already are left as they are. For a program's
    // main, before any new file is made.
    static void ButtaAlSegnale();
    FileNuovo(const FileNuovo&) = delete;
    FileNuovo& operator=(const FileNuovo&) = delete;

    // The name the new file will take.
    const std::string& Nome() const { return Destinazione; }

    // Adds bytes to the new file. Raises EWriteError; the new file is then
    // removed and the old one stays.
    void Scrivi(const void* Byte, std::size_t Quanti);

    // Pushes the new file to the disk and puts it in the name's place;
    // returns its stream, still held exclusively, so that no other writer
    // can come between the old file and the new. Raises EWriteError: the
    // new file is then removed, and the old one stays unless the rename was
    // done and only the directory's sync failed (the error says which).
    std::unique_ptr<TFileStream> Conferma();

private:
    void Butta() noexcept;

    std::string Destinazione;
    std::string Provvisorio;  // the new file's own name until it takes Destinazione
    std::unique_ptr<TFileStream> File;
};
