// Work in numbered pieces, done on a few threads of their own a few pieces
// ahead, and handed to the caller in their order: the pieces' own work
// goes on beside what the caller does with the pieces before (writing them).
#pragma once

#include "core/Fili.h"
#include "core/Mutex.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

template <class Pezzo>
class InOrdine {
public:
    // Fai(pezzo, i) makes piece I, from 0 to Quanti - 1, in a place of its
    // own that is used again for a later piece once the caller is done
    // with it. What Fai raises comes out of PerOgni at that piece. With
    // fewer threads than wanted, or none, the caller makes the pieces
    // itself.
    InOrdine(std::int64_t quanti, std::function<void(Pezzo&, std::int64_t)> fai)
        : Quanti(quanti), Fai(std::move(fai)) {
        // One CPU for the caller, the others for the pieces; a single piece
        // is made by the caller itself: a thread would cost more than the piece.
        const std::int64_t altre = CpuUsabili() - 1;
        const auto fili = quanti <= 1 ? std::size_t{0} : static_cast<std::size_t>(std::min<std::int64_t>({altre, 4, quanti}));
        Posti.resize(std::max<std::size_t>(1, 2 * fili));
        {
            const Tenuto tenuto(Chiave);
            Pronti.assign(Posti.size(), -1);
        }
        Aiuti.Avvia(fili, [this](std::size_t) { Lavora(); });
        if (Aiuti.Quanti() == 0) Posti.resize(1);
    }
    // Waits for the pieces being made, and drops them.
    ~InOrdine() {
        {
            const Tenuto tenuto(Chiave);
            Basta = true;
        }
        Cambiato.notify_all();
        Aiuti.Aspetta();
    }
    InOrdine(const InOrdine&) = delete;
    InOrdine& operator=(const InOrdine&) = delete;

    // Usa(pezzo) for each piece in order, as soon as it is made; Usa may
    // return false to stop there. Raises what making a piece raised, or
    // what Usa raised.
    template <class F>
    void PerOgni(F&& usa) {
        for (std::int64_t i = 0; i < Quanti; ++i) {
            const std::size_t dove = static_cast<std::size_t>(i) % Posti.size();
            Posto& posto = Posti[dove];
            if (Aiuti.Quanti() == 0) {
                Fai(posto.Dati, i);
                if (!usa(posto.Dati)) return;
                continue;
            }
            {
                const Tenuto tenuto(Chiave);
                while (Pronti[dove] != i) Chiave.Aspetta(Cambiato);
            }
            if (posto.Errore) std::rethrow_exception(posto.Errore);
            if (!usa(posto.Dati)) return;
            {
                const Tenuto tenuto(Chiave);
                Usati = i + 1;
            }
            Cambiato.notify_all();
        }
    }

private:
    // A place's piece and error are its maker's until it is marked made in
    // Pronti, then the caller's until the caller is done with it.
    struct Posto {
        Pezzo Dati;
        std::exception_ptr Errore;
    };

    void Lavora() noexcept {
        for (;;) {
            std::int64_t i;
            {
                const Tenuto tenuto(Chiave);
                i = Prossimo;
                if (Basta || i >= Quanti) return;
                ++Prossimo;
                // Its place is free once the caller is done with the piece before in it.
                while (!Basta && i - Usati >= static_cast<std::int64_t>(Posti.size())) Chiave.Aspetta(Cambiato);
                if (Basta) return;
            }
            const std::size_t dove = static_cast<std::size_t>(i) % Posti.size();
            Posto& posto = Posti[dove];
            posto.Errore = nullptr;
            try {
                Fai(posto.Dati, i);
            } catch (...) {
                posto.Errore = std::current_exception();
            }
            {
                const Tenuto tenuto(Chiave);
                Pronti[dove] = i;
            }
            Cambiato.notify_all();
        }
    }

    const std::int64_t Quanti;
    const std::function<void(Pezzo&, std::int64_t)> Fai;
    std::vector<Posto> Posti;
    Mutex Chiave;
    std::condition_variable_any Cambiato;
    std::vector<std::int64_t> Pronti GUARDED_BY(Chiave);  // the piece each place holds, once made; -1 before
    std::int64_t Prossimo GUARDED_BY(Chiave) = 0;         // the next piece to make
    std::int64_t Usati GUARDED_BY(Chiave) = 0;            // pieces the caller is done with
    bool Basta GUARDED_BY(Chiave) = false;
    Fili Aiuti;  // last: its threads start once the rest is made, and end first
};
