// A file stream over one POSIX descriptor: open, create, seek, read, write,
// size, and a watch for changes made by others. Every transfer is whole or
// raises; nothing is buffered.
#pragma once

#include "platform/sistema/Exception.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

// Stream errors. The messages are the ones the user sees in error boxes,
// the same whatever the cause; Error keeps the errno of the failing call
// (0 when none failed, as for a read cut short by the end of the file).
class EStreamError : public Exception {
public:
    using Exception::Exception;
};

// "Cannot open file NAME". NotFound() tells a missing file from one that
// exists but is held by another process, refused, or not a regular file.
class EFOpenError : public EStreamError {
public:
    EFOpenError(const std::string& fileName, int error);
    bool NotFound() const { return Error == ENOENT; }
    std::string Reason() const override;  // a held file says so
};

class EFCreateError : public EStreamError {  // "Cannot create file NAME"
public:
    explicit EFCreateError(const std::string& fileName, int error = 0);
    std::string Reason() const override;  // a held file says so
};

class EReadError : public EStreamError {  // "Stream read error"
public:
    explicit EReadError(int error = 0);
};

class EWriteError : public EStreamError {  // "Stream write error"
public:
    explicit EWriteError(int error = 0);
    // A write error with more to say than "Stream write error".
    EWriteError(std::string message, int error);
};

// A system call refused outright (a size change, say). The message holds
// the system's reason: "System Error. Code: 27. File too large".
class EOSError : public Exception {
public:
    explicit EOSError(int error);
};

// Open modes: one access mode, optionally or-ed with one sharing mode.
enum : unsigned {
    fmOpenRead = 0x0000,        // existing file, read only
    fmOpenReadWrite = 0x0002,   // existing file, read and write
    fmShareExclusive = 0x0010,  // nobody else may hold the file (exclusive lock)
    fmShareDenyWrite = 0x0020,  // others may only read it (shared lock)
    fmShareDenyNone = 0x0040,   // no lock: beside any holder, reading only
    fmCreate = 0xFF00,          // make the file or cut it to zero; held exclusively
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TFileStream {
public:
    // Opens or creates FileName. Raises EFOpenError (EFCreateError with
    // fmCreate) when the file cannot be had as asked: missing, refused, held
    // by another process, or not a regular file. Never blocks.
    TFileStream(const std::string& FileName, unsigned Mode);
    // Takes Handle, a descriptor open for reading and writing on the file made
    // as FileName, and holds the file exclusively. Raises EFCreateError
    // (the descriptor closed) when it is not a regular file or another
    // process holds it.
    TFileStream(int Handle, const std::string& FileName);
    ~TFileStream();
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // Moves the position; returns the new position from the start.
    // Raises EOSError when the system refuses the position.
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin);

    // Reads as many bytes as there are, up to Count; returns how many.
    // Raises EReadError when the system reports an error.
    std::size_t Read(void* Buffer, std::size_t Count);

    // Reads as many bytes as there are from Position, up to Count; returns
    // how many. Leaves the stream's position alone, so several threads may
    // read one stream at once. Raises EReadError when the system reports an error.
    std::size_t ReadAt(std::int64_t Position, void* Buffer, std::size_t Count) const;

    // Reads exactly Count bytes, or raises EReadError.
    void ReadBuffer(void* Buffer, std::size_t Count);

    // Writes exactly Count bytes at the position, or raises EWriteError;
    // the bytes that did get written before the failure stay written.
    void WriteBuffer(const void* Buffer, std::size_t Count);

    // Pushes written data to the disk (fdatasync). On a stream that created
    // its file the first call also pushes the directory that names it, so
    // that a new file outlives a power cut. Raises EWriteError.
    void FlushBuffers();

    // The file's size, read from the file at each call. Raises EOSError.
    std::int64_t Size() const;

    // Cuts or extends the file to NewSize bytes. Raises EOSError.
    void SetSize(std::int64_t NewSize);

    // Gives the file held the name NewName, in place of any file that had
    // it, and pushes the directory that names it to the disk; the stream
    // goes on holding the file, lock included. Raises EFCreateError when
    // the system refuses the name to this user (EACCES, EPERM: in a sticky
    // directory, say), EWriteError on any other failure; the file keeps its
    // old name when the rename itself failed.
    void Rename(const std::string& NewName);

    // Whether the name the stream was opened by still names the file it
    // holds: false once another file was moved over the name, or the name
    // was removed, or it cannot be looked up. Never raises.
    bool NameStillHeld() const;

    // Starts watching the open file for changes, once; says whether it is
    // watched. Not where the system has no watch to give, nor on a file
    // system that other machines may change unseen (only local disks and
    // memory file systems are trusted). Never raises.
    bool WatchChanges();

    // Whether the file may have changed since the watch began or since the
    // last call: any write, size change, attribute change, move or unlink,
    // from any process on this machine and through any descriptor (the
    // system queues these inside the writer's own call), or any change of
    // size, times or identity since the last call. True on any error, and at
    // every call while the file is not watched. Writes through another
    // process's shared mapping raise no event: they show only when they
    // change the file's times. Never raises.
    bool MayHaveChanged();

private:
    // What fstat said at the last look, to compare with the next one.
    struct Fingerprint {
        std::int64_t Size = -1, Modified = 0, Changed = 0;
        std::uint64_t Device = 0, Inode = 0;
        bool operator==(const Fingerprint&) const = default;
    };

    int Descriptor = -1;
    std::string Name;
    bool NameToSync = false;  // made by fmCreate: its directory entry is not yet on the disk
    int Watch = -1;           // inotify descriptor, -1 while not watched
    bool WatchTried = false;  // a watch is made at most once
    bool WatchFresh = false;  // nothing compared since the watch began
    Fingerprint LastSeen;
};
