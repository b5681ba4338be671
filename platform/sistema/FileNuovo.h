// A new file written beside an old one and put in its place only once it is
// whole and on the disk (the data synced, then the rename, then the
// directory synced), so that a failed or interrupted write, or a power cut
// at any moment, leaves the name with the old file whole or the new one.
// Beside it, what a signal that ends the process does meanwhile: it takes
// the new files not yet in place with it, and waits for a change that
// cannot be undone (CambiamentoIrrevocabile) to be whole.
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
    // user other than root keeps the file) or, when there is none, those
    // the system gives any new file of the user's; held exclusively.
    // Raises EFOpenError when the old file is one the user may not write
    // (see PuoSostituire), EFCreateError when the new one cannot be made.
    explicit FileNuovo(const std::string& NomeFile);
    // A new file never put in place is removed.
    ~FileNuovo();

    // Raises EFOpenError, as a writer's open would, when NomeFile names a
    // file that this user may not write (asked of the system, so that root
    // may, and a read-only file system may not); a missing file passes.
    static void PuoSostituire(const std::string& NomeFile);

    // What a program does when a signal came while a change that cannot be
    // undone was under way, once it is whole.
    enum class DopoUnCambiamento {
        Termina,  // it ends by that signal then
        Finisce,  // it finishes its work and says what it did; from then
                  // on a signal waits for its end too, but a second one (or
                  // SIGPIPE) ends it at once
    };

    // From now on a signal that would end the process (SIGINT, SIGTERM,
    // SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU) first
    // removes every new file not yet put in place, then ends it as it
    // would have, so that its exit status still names the signal. One that
    // comes while a new file is being made waits until it is noted, in
    // whatever thread it lands; one that comes during a change that cannot
    // be undone waits for it as Dopo says. Signals ignored or handled
    // already are left as they are. For a program's main, before any new
    // file is made and before any thread is started.
    static void ButtaAlSegnale(DopoUnCambiamento Dopo = DopoUnCambiamento::Termina);
    // A function the handler calls last, when a signal ends the process:
    // only async-signal-safe calls (kvn clears its progress line).
    static void UltimoAlSegnale(void (*Ultimo)() noexcept);
    FileNuovo(const FileNuovo&) = delete;
    FileNuovo& operator=(const FileNuovo&) = delete;

    // The name the new file will take.
    const std::string& Nome() const { return Destinazione; }

    // Adds bytes to the new file. Raises EWriteError; the new file is then
    // removed and the old one stays.
    void Scrivi(const void* Byte, std::size_t Quanti);

    // Pushes the new file to the disk and puts it in the name's place, the
    // rename a change that cannot be undone (CambiamentoIrrevocabile);
    // returns its stream, still held exclusively, so that no other writer
    // can come between the old file and the new. Raises EFCreateError when
    // the name may not be given to it (a sticky directory, say), EWriteError
    // on any other failure: the new file is then removed, and the old one
    // stays unless the rename was done and only the directory's sync failed
    // (the error says which).
    std::unique_ptr<TFileStream> Conferma();

private:
    void Butta() noexcept;

    std::string Destinazione;
    std::string Provvisorio;  // the new file's own name until it takes Destinazione
    std::unique_ptr<TFileStream> File;
};

// While one lives, a change is under way that cannot be undone once begun
// (a memory cut, a record written into it, a new file put in place): a
// signal that would end the process waits until it is whole, then acts as
// FileNuovo::ButtaAlSegnale was told. A change left by an exception was
// not made, or was put back: the signal that waited then ends the process.
// They nest, and may be under way in several threads at once.
class CambiamentoIrrevocabile {
public:
    CambiamentoIrrevocabile();
    ~CambiamentoIrrevocabile();
    CambiamentoIrrevocabile(const CambiamentoIrrevocabile&) = delete;
    CambiamentoIrrevocabile& operator=(const CambiamentoIrrevocabile&) = delete;

private:
    int Eccezioni;  // those under way when it began
};
