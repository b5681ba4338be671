// One reading of a table: blocks of about a megabyte, the next read on a
// thread of its own while the caller goes through the one before.
#include "tools/Passata.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr std::size_t DimBlocco = 1 << 20;

// A block as large as the table, and a byte more, so that the reading
// finds its end; a megabyte at the most.
std::size_t DimPer(const FileTabella& file) {
    const std::int64_t tutto = std::max<std::int64_t>(0, file.Dimensione());
    return static_cast<std::size_t>(std::min<std::int64_t>(tutto + 1, static_cast<std::int64_t>(DimBlocco)));
}

}  // namespace

Passata::Passata(const FileTabella& file, Utf8 modo, EsameUtf8* esame, Riserva* dire, bool avanti)
    : File(file), Esame(esame), Dim(DimPer(file)), Blocco(new char[Dim + MargineBlocco]), Controllo(modo, esame, dire) {
    // One block holds the table: nothing to read ahead.
    if (!avanti || Dim < DimBlocco) return;
    {
        const Tenuto tenuto(Chiave);
        Libero.reset(new char[Dim + MargineBlocco]);
    }
    Avanti = Filo.Avvia([this] { Leggi(); });
    if (Avanti) return;
    // No thread to be had: the caller reads each block itself.
    const Tenuto tenuto(Chiave);
    Libero.reset();
}

Passata::~Passata() {
    {
        const Tenuto tenuto(Chiave);
        Basta = true;
    }
    Cambiato.notify_all();
    Filo.Aspetta();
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
            const Tenuto tenuto(Chiave);
            while (!Libero && !Basta) Chiave.Aspetta(Cambiato);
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
        const std::int64_t sbagliati = Esame ? Esame->Sbagliati : 0;
        const Tenuto tenuto(Chiave);
        Letto = std::move(blocco);
        LettiQuanti = presi;
        LettoFino = Fino;
        SbagliatiLetti = sbagliati;
        Errore = errore;
        Finito = presi == 0 || errore;
        Cambiato.notify_all();
        if (Finito) return;
    }
}

void Passata::Carica() {
    if (!Avanti) {
        Da = 0;
        A = Leggi(Blocco.get());
        Posto = Fino;
        SbagliatiFinQui = Esame ? Esame->Sbagliati : 0;
        return;
    }
    const Tenuto tenuto(Chiave);
    if (!Letto && Finito && !Errore) {
        Da = A = 0;  // the end, again
        return;
    }
    while (!Letto) Chiave.Aspetta(Cambiato);
    if (Errore) std::rethrow_exception(Errore);
    Libero = std::exchange(Blocco, std::move(Letto));
    Da = 0;
    A = LettiQuanti;
    Posto = LettoFino;
    SbagliatiFinQui = SbagliatiLetti;
    Cambiato.notify_all();
}

void Passata::FinoInFondo() {
    while (!Davanti().empty()) Prendi(A - Da);
}
