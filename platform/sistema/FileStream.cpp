// The file stream on POSIX: every call through the seam in Sistema.h, every failure through PosixError.
#include "platform/sistema/FileStream.h"

#include "platform/sistema/Riprova.h"
#include "platform/sistema/Sistema.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

namespace {

// Why a file could not be had, in the user's words for the causes a user
// meets: a lock refused without waiting would say only "Resource temporarily
// unavailable". Rarer causes keep the system's own text.
std::string OpenReason(int error, std::string systemReason) {
    switch (error) {
    case EWOULDBLOCK: return "in uso da un altro programma";
    case ENOENT: return "non esiste";
    case EACCES:
    case EPERM: return "permesso negato";
    case EISDIR:
    case EINVAL: return "non è un file";
    default: return systemReason;
    }
}

}  // namespace

EFOpenError::EFOpenError(const std::string& fileName, int error)
    : EStreamError("Cannot open file " + fileName, error) {}

std::string EFOpenError::Reason() const { return OpenReason(Error, EStreamError::Reason()); }

EFCreateError::EFCreateError(const std::string& fileName, int error)
    : EStreamError("Cannot create file " + fileName, error) {}

std::string EFCreateError::Reason() const { return OpenReason(Error, EStreamError::Reason()); }

EReadError::EReadError(int error) : EStreamError("Stream read error", error) {}

EWriteError::EWriteError(int error) : EStreamError("Stream write error", error) {}

EWriteError::EWriteError(std::string message, int error) : EStreamError(std::move(message), error) {}

EOSError::EOSError(int error) : Exception("", error) {
    Message = "System Error. Code: " + std::to_string(error) + ". " + Reason();
    ReasonInMessage = true;
}

namespace {

// The one place where a failed system call becomes an exception. The
// exception's kind depends on what the stream was doing; every kind keeps
// the errno (0 where no call failed).
enum class Operation { Open, Create, Read, Write, System };

[[noreturn]] void PosixError(Operation operation, const std::string& fileName, int error) {
    switch (operation) {
    case Operation::Open: throw EFOpenError(fileName, error);
    case Operation::Create: throw EFCreateError(fileName, error);
    case Operation::Read: throw EReadError(error);
    case Operation::Write: throw EWriteError(error);
    case Operation::System: throw EOSError(error);
    }
    throw EOSError(error);
}

// Keeps Fd only if it is a regular file, and locks it as Sharing asks,
// never waiting; with Cut, the file is cut to nothing once it is held.
// Failures raise as Failure says, the descriptor closed.
void Hold(int fd, const std::string& fileName, unsigned sharing, Operation failure, bool cut) {
    struct stat info {};
    if (Sistema::Stato(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        Sistema::Chiudi(fd);
        PosixError(failure, fileName, error);
    }

    // Exclusive unless the caller asked only to keep writers away, or for
    // no lock at all.
    const int lock = sharing == fmShareDenyWrite ? LOCK_SH : LOCK_EX;
    if (sharing != fmShareDenyNone && Sistema::Riprova([&] { return ::flock(fd, lock | LOCK_NB); }) != 0) {
        const int error = errno;
        Sistema::Chiudi(fd);
        PosixError(failure, fileName, error);
    }

    // Back to blocking transfers for the regular file we now hold.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    if (cut && Sistema::Riprova([&] { return Sistema::CambiaDimensione(fd, 0); }) != 0) {
        const int error = errno;
        Sistema::Chiudi(fd);
        PosixError(failure, fileName, error);
    }
}

// Opens and locks without ever blocking: O_NONBLOCK keeps a FIFO from
// waiting for a peer, LOCK_NB keeps a held file from waiting for its holder.
// Only a regular file is kept.
int OpenLocked(const std::string& fileName, unsigned mode) {
    const bool create = mode == fmCreate;
    const Operation failure = create ? Operation::Create : Operation::Open;

    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (create)
        flags |= O_RDWR | O_CREAT;  // no O_TRUNC: a held file must not be cut before the lock
    else
        flags |= (mode & 0x3) == fmOpenReadWrite ? O_RDWR : O_RDONLY;

    const int fd = Sistema::Riprova([&] { return Sistema::Apri(fileName.c_str(), flags, 0666); });
    if (fd < 0) PosixError(failure, fileName, errno);
    Hold(fd, fileName, create ? fmShareExclusive : mode & 0xF0, failure, create);
    return fd;
}

// A file's name lives in its directory, which has its own data to push:
// without it a new or renamed file may be gone after a power cut, however
// well its own bytes were synced. A directory this user may not read, or a
// file system that cannot sync one, gives no way to push it and is passed
// over; any other failure is the write's.
void SyncDirectory(const std::string& fileName) {
    const std::size_t slash = fileName.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : fileName.substr(0, slash);
    const int fd =
        Sistema::Riprova([&] { return Sistema::Apri(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
    if (fd < 0) {
        if (errno == EACCES) return;
        PosixError(Operation::Write, fileName, errno);
    }
    const int synced = Sistema::Riprova([&] { return Sistema::SincronizzaCartella(fd); });
    const int error = errno;
    Sistema::Chiudi(fd);
    if (synced != 0 && error != EINVAL) PosixError(Operation::Write, fileName, error);
}

// File systems whose every change passes through this machine's kernel, so
// that a watch sees it. Network and user-space file systems can be changed
// from elsewhere without an event and are not watched.
bool ChangesSeenLocally(int fd) {
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case 0x2fc12fc1:  // zfs
        return true;
    default: return false;
    }
}

}  // namespace

TFileStream::TFileStream(const std::string& FileName, unsigned Mode)
    : Descriptor(OpenLocked(FileName, Mode)), Name(FileName), NameToSync(Mode == fmCreate) {}

TFileStream::TFileStream(int Handle, const std::string& FileName) : Descriptor(Handle), Name(FileName) {
    Hold(Handle, FileName, fmShareExclusive, Operation::Create, false);
}

TFileStream::~TFileStream() {
    if (Watch >= 0) ::close(Watch);
    if (Descriptor >= 0) Sistema::Chiudi(Descriptor);  // closing also drops the lock
}

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    const int whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET
                     : Origin == TSeekOrigin::soCurrent   ? SEEK_CUR
                                                          : SEEK_END;
    const off_t position = ::lseek(Descriptor, static_cast<off_t>(Offset), whence);
    if (position < 0) PosixError(Operation::System, Name, errno);
    return position;
}

// Reads until Count bytes are in or the file ends; Chiamata(where, count)
// is one read into the buffer at where.
template <class F>
std::size_t ReadWhole(void* Buffer, std::size_t Count, F&& Chiamata) {
    auto* bytes = static_cast<char*>(Buffer);
    std::size_t done = 0;
    while (done < Count) {
        const ssize_t got = Sistema::Riprova([&] { return Chiamata(bytes + done, Count - done, done); });
        if (got < 0) return static_cast<std::size_t>(-1);
        if (got == 0) break;  // end of file
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::size_t TFileStream::Read(void* Buffer, std::size_t Count) {
    const std::size_t done = ReadWhole(Buffer, Count, [this](char* where, std::size_t count, std::size_t) {
        return Sistema::Leggi(Descriptor, where, count);
    });
    if (done == static_cast<std::size_t>(-1)) PosixError(Operation::Read, Name, errno);
    return done;
}

std::size_t TFileStream::ReadAt(std::int64_t Position, void* Buffer, std::size_t Count) const {
    const std::size_t done = ReadWhole(Buffer, Count, [&](char* where, std::size_t count, std::size_t before) {
        return Sistema::LeggiDa(Descriptor, where, count, static_cast<off_t>(Position + static_cast<std::int64_t>(before)));
    });
    if (done == static_cast<std::size_t>(-1)) PosixError(Operation::Read, Name, errno);
    return done;
}

void TFileStream::ReadBuffer(void* Buffer, std::size_t Count) {
    if (Read(Buffer, Count) != Count) PosixError(Operation::Read, Name, 0);  // the file ended: no call failed
}

void TFileStream::WriteBuffer(const void* Buffer, std::size_t Count) {
    const auto* bytes = static_cast<const char*>(Buffer);
    std::size_t done = 0;
    while (done < Count) {
        const ssize_t put = Sistema::Riprova([&] { return Sistema::Scrivi(Descriptor, bytes + done, Count - done); });
        if (put <= 0) PosixError(Operation::Write, Name, put < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(put);
    }
}

void TFileStream::FlushBuffers() {
    if (Sistema::Riprova([this] { return Sistema::SincronizzaDati(Descriptor); }) != 0)
        PosixError(Operation::Write, Name, errno);
    if (NameToSync) {
        SyncDirectory(Name);
        NameToSync = false;
    }
}

std::int64_t TFileStream::Size() const {
    struct stat info {};
    if (Sistema::Stato(Descriptor, &info) != 0) PosixError(Operation::System, Name, errno);
    return info.st_size;
}

void TFileStream::SetSize(std::int64_t NewSize) {
    if (Sistema::Riprova([&] { return Sistema::CambiaDimensione(Descriptor, static_cast<off_t>(NewSize)); }) != 0)
        PosixError(Operation::System, Name, errno);
}

void TFileStream::Rename(const std::string& NewName) {
    if (Sistema::Riprova([&] { return Sistema::Rinomina(Name.c_str(), NewName.c_str()); }) != 0) {
        const int error = errno;
        PosixError(error == EACCES || error == EPERM ? Operation::Create : Operation::Write, NewName, error);
    }
    Name = NewName;
    NameToSync = false;
    SyncDirectory(Name);
}

bool TFileStream::NameStillHeld() const {
    struct stat named {}, held {};
    if (::stat(Name.c_str(), &named) != 0 || Sistema::Stato(Descriptor, &held) != 0) return false;
    return named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

bool TFileStream::WatchChanges() {
    if (WatchTried) return Watch >= 0;
    WatchTried = true;
    if (!ChangesSeenLocally(Descriptor)) return false;
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0) return false;
    // Through the descriptor's own link, so that the watch is on the very
    // file held open, whatever has become of its name.
    const std::string self = "/proc/self/fd/" + std::to_string(Descriptor);
    if (::inotify_add_watch(watch, self.c_str(),
                            IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF) < 0) {
        ::close(watch);
        return false;
    }
    Watch = watch;
    WatchFresh = true;
    return true;
}

bool TFileStream::MayHaveChanged() {
    bool changed = Watch < 0 || WatchFresh;
    WatchFresh = false;

    // Every queued event counts, whatever it says; a watch the system has
    // dropped (IN_IGNORED) or that fails to read is given up for good.
    bool lost = false;
    while (Watch >= 0) {
        alignas(inotify_event) char events[4096];
        const ssize_t got = Sistema::Riprova([&] { return ::read(Watch, events, sizeof events); });
        if (got < 0 && errno == EAGAIN) break;
        changed = true;
        if (got <= 0) {
            lost = true;
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            lost = lost || (event->mask & IN_IGNORED) != 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (lost) {
        ::close(Watch);
        Watch = -1;
    }

    struct stat info {};
    if (Sistema::Stato(Descriptor, &info) != 0) {
        LastSeen = Fingerprint{};
        return true;
    }
    const Fingerprint now{info.st_size,
                          info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec,
                          info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec,
                          static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    changed = changed || now != LastSeen;
    LastSeen = now;
    return changed;
}
