// Bytes kept in order until they are wanted: in memory up to a megabyte,
// the rest in a nameless file of kvn's own, so that what is held never
// grows with what is kept. What a reading of a table has to tell the user
// (the lines it names, what each text lost) waits in one until the command
// tells it, and the records meant for the standard output until the table
// is taken.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class Riserva {
public:
    Riserva() = default;
    ~Riserva();
    Riserva(const Riserva&) = delete;
    Riserva& operator=(const Riserva&) = delete;

    // Adds Byte after what was added before. Raises EFCreateError or
    // EWriteError when the nameless file cannot be made or written.
    void Aggiungi(std::string_view Byte);
    bool Vuota() const { return Tenuti.empty() && NelFile == 0; }
    // Hands everything added, in order, to Usa a piece at a time (a piece
    // may end within a line). Raises EReadError.
    void PerOgni(const std::function<void(std::string_view)>& Usa) const;

private:
    void Metti(std::string_view Byte);  // into the nameless file

    std::string Tenuti;        // what came after the file's bytes
    int Fd = -1;               // the nameless file, once made
    std::int64_t NelFile = 0;  // its bytes
};
