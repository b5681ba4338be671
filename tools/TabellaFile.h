// A table's bytes as importa reads them: the file itself, or a copy of the
// standard input or a pipe, read from any place as often as needed; and the
// nameless file such a copy goes into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <sys/stat.h>

// A file of kvn's own with no name, gone when it is closed: in the
// temporary directory, or in memory where that cannot have one. Raises
// EFCreateError naming Per ("(copia di -)").
int FileSenzaNome(const std::string& Per);

// UTF-8's byte order mark.
constexpr std::string_view Bom = "\xEF\xBB\xBF";

// A table's bytes, after a byte order mark at the start (unless asked to
// keep it): the file itself, or for "-" and for anything that is not a
// plain file (a pipe) a copy in a temporary file of its own, which goes
// with the object. A table in UTF-16 (its mark FF FE or FE FF, as a
// spreadsheet on Windows saves "Unicode text") is read through a copy in
// UTF-8, made as it is read, unless the mark is to be kept.
class FileTabella {
public:
    // Raises EFOpenError when Nome cannot be opened, EReadError or
    // EWriteError when the copy of a pipe fails, Exception for a table
    // that opens as UTF-16 and is not, with its byte and line.
    FileTabella(const std::string& Nome, bool SaltaBom);
    ~FileTabella();
    FileTabella(const FileTabella&) = delete;
    FileTabella& operator=(const FileTabella&) = delete;

    std::int64_t Dimensione() const { return Fine - Inizio; }
    // Up to Quanti bytes from Posto (0 is the first after the mark); fewer
    // only at the end. Raises EReadError.
    std::size_t Leggi(std::int64_t Posto, char* Dove, std::size_t Quanti) const;
    // Whether the file has changed (its size or its time) since it was opened.
    bool Cambiato() const;
    // The UTF-16 its mark says it is ("UTF-16 little-endian"), read as
    // UTF-8 when the mark went; empty for any other table.
    const std::string& Utf16() const { return InUtf16; }

private:
    void DaUtf16(const std::string& Nome, bool Grande);

    int Fd = -1;
    bool Copia = false;  // Fd is kvn's own copy
    bool CambiatoPrima = false;  // the file changed while its copy was made
    std::string InUtf16;
    std::int64_t Inizio = 0, Fine = 0;
    struct stat Stato {};
};
