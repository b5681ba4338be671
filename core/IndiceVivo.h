// The living index of a memory: made on a thread of its own from the file
// as it is (a thread that shares the making with others it starts and
// ends), extended by its owner's own lessons, dropped at any other change
// of the file. It owns the thread, keeps its state as one enum, and stops
// the making in one call that waits for it. What it makes, and how it
// learns that the file changed, are given to it, so that it can be tried
// alone with a made-up making and watch.
#pragma once

#include "core/IndiceRisposte.h"
#include "core/RecordMemoria.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class IndiceVivo {
public:
    enum class Stato {
        Nessuno,        // none made, none being made
        InCostruzione,  // being made on its thread
        Pronto,         // made: Indice() answers
        Abbandonato,    // the file as last seen gave none (too varied to index, or unreadable)
    };

    // Makes the index of the file as it is now, on the thread it is given
    // and others it ends before it returns, numbered from 0, each asking
    // Continua(its number) before each part of its work (false: stop; it may
    // also hold the thread up meanwhile). Returns null when the index would
    // be too large; may raise.
    using Costruttore = std::function<std::unique_ptr<IndiceRisposte>(const IndiceRisposte::Permesso& Continua)>;

    // ForseCambiato: whether the file may have changed since it was last
    // asked, by anyone (the file's watch); true when in doubt.
    explicit IndiceVivo(std::function<bool()> ForseCambiato);
    // Stops a making under way.
    ~IndiceVivo();
    IndiceVivo(const IndiceVivo&) = delete;
    IndiceVivo& operator=(const IndiceVivo&) = delete;

    Stato Attuale() const { return Ora; }
    // Whether there is an index, made or being made, for lessons to extend.
    bool Attivo() const { return Ora == Stato::InCostruzione || Ora == Stato::Pronto; }
    // The index once Pronto, else null.
    const IndiceRisposte* Indice() const { return Ora == Stato::Pronto ? Fatto.get() : nullptr; }

    // Starts making the index with Fai on a thread of its own, when there
    // is none (Nessuno); with no thread to be had it stays Nessuno.
    void Avvia(Costruttore Fai);

    // Stops a making under way and waits for its threads (a few milliseconds
    // at most), then forgets the index, the lessons kept for it and a
    // making given up: Nessuno. Whatever the making read must outlive this.
    void Ferma();

    // Whether a making under way has finished.
    bool Finita() const;
    // Waits until a making under way has finished (Prendi then takes it up).
    void Aspetta();
    // The same, for Tempo at most; says whether it has finished.
    bool Aspetta(std::chrono::steady_clock::duration Tempo);
    // Takes up a finished making: Pronto with the lessons written meanwhile
    // taken in; Abbandonato when it gave no index; Nessuno when a lesson
    // may have been read half written, or was not met in its place.
    void Prendi();

    // Lets only the making's threads numbered below Fili go on, the others
    // held up at their next part (0 holds the whole making up), while a
    // question is read on the cores they leave; Tutti lets every one go on.
    static constexpr unsigned Tutti = ~0u;
    void Limita(unsigned Fili);

    // A lesson just written at record Dove (from 0): taken in by the index,
    // kept for it while it is made, or, when it does not fit (not right
    // after the records the index knows, or too many added), the index is
    // forgotten, to be made again.
    void Lezione(std::int64_t Dove, const RecordMemoria& Record);

    // Asks the file's watch whether the file may have changed since last
    // asked; when it may, the index is forgotten (Ferma). Says which.
    bool Cambiato();
    // The change just asked about was the owner's own (its lesson, which
    // Lezione takes in): the watch's news of it is let pass.
    void CambiamentoMio() { ForseCambiato(); }

private:
    class Costruzione;

    std::function<bool()> ForseCambiato;
    Stato Ora = Stato::Nessuno;
    std::unique_ptr<IndiceRisposte> Fatto;    // while Pronto
    std::unique_ptr<Costruzione> Lavoro;      // while InCostruzione
    struct LezioneScritta {
        std::int64_t Dove;
        RecordMemoria Record;
    };
    std::vector<LezioneScritta> LezioniDurante;     // written while InCostruzione
};
