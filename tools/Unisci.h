// The work under unisci, apart from its command line: the inputs checked,
// then joined with or without repeats. It takes the hash it finds texts
// again by, so that a test can make distinct texts collide.
#pragma once

#include "tools/Riletture.h"
#include "tools/ScritturaAtomica.h"

#include "platform/sistema/Exception.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class Avanzamento;

// An input of unisci as it was checked, to be found the same when it is read:
// the same file (device and inode), its size and its times to the nanosecond.
struct Ingresso {
    std::string Nome;
    std::int64_t Byte = 0, Record = 0;
    std::uint64_t Dispositivo = 0, Nodo = 0;
    std::int64_t Scritto = 0, Toccato = 0;  // last data change and last change of any kind, in ns
};

// The inputs as they were checked, and a watch on each set before its first
// byte was read: a write, a size or attribute change, a move or a removal,
// by any process on this machine, is seen whatever the file's times say.
// The times are compared too, for changes the watch cannot see (a file
// system other machines write, more inputs than the system will watch),
// as finely as the file system keeps them.
class IngressiControllati {
public:
    IngressiControllati();
    ~IngressiControllati();
    IngressiControllati(IngressiControllati&& altro) noexcept;
    IngressiControllati& operator=(IngressiControllati&&) = delete;

    std::vector<Ingresso> Elenco;

    // Raises Exception naming Uscita when an input is not the file it was
    // when checked, or may have been changed since: the first such input.
    void NonCambiati(const std::string& uscita) const;

private:
    friend IngressiControllati ControllaIngressi(const std::vector<std::string>& nomi,
                                                 const std::vector<std::string>& detti);
    // Watches the file Nome names now, as input Elenco.size() (the next).
    void Guarda(const std::string& nome);

    int Vista = -1;                  // the inotify descriptor, -1 without one
    std::vector<int> Guardie;        // each input's watch, -1 when it has none
    mutable bool VistoCambiare = false;  // an event was read: every later check fails too
    mutable std::size_t QualeCambiato = 0;
};

// The inputs that cannot be joined, each with why, in their order.
class IngressiRifiutati : public Exception {
public:
    explicit IngressiRifiutati(std::vector<std::string> motivi)
        : Exception(motivi.front()), Motivi(std::move(motivi)) {}
    std::vector<std::string> Motivi;
};

// What unisci did with one input.
struct Conti {
    std::int64_t Presi = 0, Doppioni = 0, Coda = 0;
};

// Checks every input before anything is written, one at a time and let go
// before the next, watched from before its first byte is read. Raises
// IngressiRifiutati, once all are checked, naming each that is missing,
// cannot be read or is no memory: by its name in Detti, when given (a copy
// of the standard input is "-").
IngressiControllati ControllaIngressi(const std::vector<std::string>& nomi, const std::vector<std::string>& detti = {});

// Writes the whole records of the inputs, one after another, to Scrittura,
// rewritten as Tivarda writes them; with SenzaDoppioni a record whose
// question and answer came already, in its input or an earlier one, is
// left out. Memory for the repeats grows with the records, 8 bytes and a
// little more each, not with their texts: a repeat is told by its hash,
// then by the texts of the earlier record read back from its input. Raises
// Exception naming Uscita when an input changed since it was checked (its
// size, its content or the file the name names), and what reading or
// writing raised. Does not put the file in place.
std::vector<Conti> UnisciIngressi(const IngressiControllati& controllati, ScritturaAtomica& scrittura,
                                  bool senzaDoppioni, const std::string& uscita, Avanzamento* avanzamento = nullptr,
                                  FunzioneHash hash = HashTesto);
