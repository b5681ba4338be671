// Bytes kept in order: a megabyte in memory, the rest in a nameless file.
#include "tools/Riserva.h"

#include "platform/sistema/FileStream.h"
#include "platform/sistema/Riprova.h"
#include "platform/sistema/Sistema.h"
#include "tools/TabellaFile.h"

#include <cerrno>
#include <memory>

namespace {

// Appended bytes gather in Tenuti up to Tenibili; an append that would overflow it first moves
// Tenuti into the nameless file, which is made at that first need. PerOgni then replays the file's
// bytes before Tenuti's, so order holds.
constexpr std::size_t Tenibili = 1 << 20;

}  // namespace

Riserva::~Riserva() {
    if (Fd >= 0) Sistema::Chiudi(Fd);
}

void Riserva::Aggiungi(std::string_view testo) {
    // Example: with Tenuti at Tenibili-10 and 20 bytes coming, Tenuti goes to the file and the 20
    // are kept; a text over Tenibili goes straight to the file.
    if (Tenuti.size() + testo.size() > Tenibili) {
        Metti(Tenuti);
        Tenuti.clear();
        if (testo.size() > Tenibili) return Metti(testo);
    }
    Tenuti.append(testo);
}

void Riserva::Metti(std::string_view byte) {
    if (Fd < 0) Fd = FileSenzaNome("(riserva di kvn)");
    // A write may take fewer bytes than asked: the loop resends the rest.
    while (!byte.empty()) {
        const ssize_t scritti = Sistema::Riprova([&] { return Sistema::Scrivi(Fd, byte.data(), byte.size()); });
        if (scritti < 0) throw EWriteError(errno);
        byte.remove_prefix(static_cast<std::size_t>(scritti));
        NelFile += scritti;
    }
}

void Riserva::PerOgni(const std::function<void(std::string_view)>& usa) const {
    if (NelFile > 0) {
        const std::size_t dimensione = 1 << 16;
        const std::unique_ptr<char[]> blocco(new char[dimensione]);
        for (std::int64_t da = 0; da < NelFile;) {
            // Reads at offset da, in 64 KiB blocks.
            const ssize_t letti = Sistema::Riprova([&] { return Sistema::LeggiDa(Fd, blocco.get(), dimensione, da); });
            if (letti < 0) throw EReadError(errno);
            if (letti == 0) throw EReadError();  // shorter than written: nothing else has it
            usa(std::string_view(blocco.get(), static_cast<std::size_t>(letti)));
            da += letti;
        }
    }
    if (!Tenuti.empty()) usa(Tenuti);
}
