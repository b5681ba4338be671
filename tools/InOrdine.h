// Work in numbered pieces, done on a few threads of their own a few pieces
// ahead, and handed to the caller in their order: the pieces' own work
// goes on beside what the caller does with the pieces before (writing them).
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

template <class Pezzo>
class InOrdine {
public:
    // Fai(pezzo, i) makes piece I, from 0 to Quanti - 1, in a place of its
    // own that is used again for a later piece once the caller is done
    // with it. What Fai raises comes out of PerOgni at that piece.
    InOrdine(std::int64_t quanti, std::function<void(Pezzo&, std::int64_t)> fai)
        : Quanti(quanti), Fai(std::move(fai)) {
        // A single piece is made by the caller itself: a thread would cost
        // more than the piece.
        const unsigned nuclei = std::max(2u, std::thread::hardware_concurrency());
        const auto fili = quanti <= 1 ? std::size_t{0}
                                      : static_cast<std::size_t>(std::min<std::int64_t>({nuclei - 1, 4, quanti}));
        Posti.resize(std::max<std::size_t>(1, 2 * fili));
        for (std::size_t i = 0; i < fili; ++i) Fili.emplace_back([this] { Lavora(); });
    }
    // Waits for the pieces being made, and drops them.
    ~InOrdine() {
        {
            const std::lock_guard chiave(Chiave);
            Basta = true;
        }
        Cambiato.notify_all();
        for (std::thread& filo : Fili) filo.join();
    }
    InOrdine(const InOrdine&) = delete;
    InOrdine& operator=(const InOrdine&) = delete;

    // Usa(pezzo) for each piece in order, as soon as it is made; Usa may
    // return false to stop there. Raises what making a piece raised, or
    // what Usa raised.
    template <class F>
    void PerOgni(F&& usa) {
        for (std::int64_t i = 0; i < Quanti; ++i) {
            Posto& posto = Posti[static_cast<std::size_t>(i) % Posti.size()];
            if (Fili.empty()) {
                Fai(posto.Dati, i);
                if (!usa(posto.Dati)) return;
                continue;
            }
            {
                std::unique_lock chiave(Chiave);
                Cambiato.wait(chiave, [&] { return posto.Pronto == i; });
            }
            if (posto.Errore) std::rethrow_exception(posto.Errore);
            if (!usa(posto.Dati)) return;
            const std::lock_guard chiave(Chiave);
            Usati = i + 1;
            Cambiato.notify_all();
        }
    }

private:
    struct Posto {
        Pezzo Dati;
        std::int64_t Pronto = -1;  // the piece it holds, once made
        std::exception_ptr Errore;
    };

    void Lavora() {
        for (;;) {
            std::unique_lock chiave(Chiave);
            const std::int64_t i = Prossimo;
            if (Basta || i >= Quanti) return;
            ++Prossimo;
            // Its place is free once the caller is done with the piece before in it.
            Cambiato.wait(chiave, [&] { return Basta || i - Usati < static_cast<std::int64_t>(Posti.size()); });
            if (Basta) return;
            chiave.unlock();
            Posto& posto = Posti[static_cast<std::size_t>(i) % Posti.size()];
            posto.Errore = nullptr;
            try {
                Fai(posto.Dati, i);
            } catch (...) {
                posto.Errore = std::current_exception();
            }
            chiave.lock();
            posto.Pronto = i;
            Cambiato.notify_all();
        }
    }

    const std::int64_t Quanti;
    const std::function<void(Pezzo&, std::int64_t)> Fai;
    std::vector<Posto> Posti;  // a place's Pronto under Chiave; its piece the maker's, then the caller's
    std::mutex Chiave;
    std::condition_variable Cambiato;
    std::int64_t Prossimo = 0;  // the next piece to make, under Chiave
    std::int64_t Usati = 0;     // pieces the caller is done with, under Chiave
    bool Basta = false;         // under Chiave
    std::vector<std::thread> Fili;
};
