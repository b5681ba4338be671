// One reading of a table: blocks of about a megabyte, the next read on a
// thread of its own while the caller goes through the one before.
#include "tools/Passata.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr std::size_t DimBlocco = 1 << 20;

}  // namespace

namespace {

// A block as large as what is left of the table, and a byte more, so that
// the first reading finds its end; a megabyte at the most.
std::size_t DimPer(const FileTabella& file, std::int64_t inizio) {
    const std::int64_t resto = std::max<std::int64_t>(0, file.Dimensione() - inizio);
    return static_cast<std::size_t>(std::min<std::int64_t>(resto + 1, static_cast<std::int64_t>(DimBlocco)));
}

}  // namespace

Passata::Passata(const FileTabella& file, Utf8 modo, EsameUtf8* esame, std::int64_t inizio, bool avanti)
    : File(file), Dim(DimPer(file, inizio)), Blocco(new char[Dim + MargineBlocco]), Posto(inizio), Fino(inizio),
      Controllo(modo, esame) {
    // One block holds the rest: nothing to read ahead.
    if (avanti && Dim == DimBlocco) {
        Libero.reset(new char[Dim + MargineBlocco]);
        Filo = std::thread([this] { Leggi(); });
    }
}

Passata::~Passata() {
    if (!Filo.joinable()) return;
    {
        const std::lock_guard chiave(Chiave);
        Basta = true;
    }
    Cambiato.notify_all();
    Filo.join();
}

std::size_t Passata::Leggi(char* blocco) {
    const std::size_t letti = File.Leggi(Fino, blocco, Dim);
    const bool fine = letti < Dim || Fino + static_cast<std::int64_t>(letti) >= File.Dimensione();
    const std::size_t presi = !Controllo.Attivo() || fine ? letti : ControlloUtf8::SenzaCarattereTagliato(blocco, letti);
    std::memset(blocco + presi, ' ', MargineBlocco);
    if (Controllo.Attivo()) Controllo.Guarda(blocco, presi);
    if (presi == 0) Controllo.Fine();  // the end
    Fino += static_cast<std::int64_t>(presi);
    return presi;
}

void Passata::Leggi() {
    for (;;) {
        std::unique_ptr<char[]> blocco;
        {
            std::unique_lock chiave(Chiave);
            Cambiato.wait(chiave, [&] { return Libero || Basta; });
            if (Basta) return;
            blocco = std::move(Libero);
        }
        std::size_t presi = 0;
        std::exception_ptr errore;
        try {
            presi = Leggi(blocco.get());
        } catch (...) {
            errore = std::current_exception();
        }
        const std::lock_guard chiave(Chiave);
        Letto = std::move(blocco);
        LettiQuanti = presi;
        LettoFino = Fino;
        Errore = errore;
        Finito = presi == 0 || errore;
        Cambiato.notify_all();
        if (Finito) return;
    }
}

void Passata::Carica() {
    if (!Filo.joinable()) {
        Da = 0;
        A = Leggi(Blocco.get());
        Posto = Fino;
        return;
    }
    std::unique_lock chiave(Chiave);
    if (!Letto && Finito && !Errore) {
        Da = A = 0;  // the end, again
        return;
    }
    Cambiato.wait(chiave, [&] { return Letto != nullptr; });
    if (Errore) std::rethrow_exception(Errore);
    Libero = std::exchange(Blocco, std::move(Letto));
    Da = 0;
    A = LettiQuanti;
    Posto = LettoFino;
    Cambiato.notify_all();
}

void Passata::FinoInFondo() {
    while (!Davanti().empty()) Prendi(A - Da);
}

