// The living index: its state, and the thread that makes it.
#include "core/IndiceVivo.h"

#include "core/Fili.h"
#include "core/Mutex.h"

#include <utility>

// One making of the index on a thread of its own, and the threads it
// starts, which give way to the questions: all of them are held up while a
// question is read on every core, some while one is read on the others. (A
// lower priority for the system would do less: on a busy machine the other
// programs would starve it.) Everything the threads and their owner share
// is under Blocco.
class IndiceVivo::Costruzione {
public:
    Costruzione() = default;
    // Starts the making; false when no thread can be had.
    bool Avvia(Costruttore fai) {
        return Filo.Avvia([this, fai = std::move(fai)] { Lavora(fai); });
    }
    // Asks the making to stop, and waits for it.
    ~Costruzione() {
        {
            const Tenuto tenuto(Blocco);
            Ferma = true;
        }
        Cambiato.notify_all();
        Filo.Aspetta();
    }

    bool Finita() EXCLUDES(Blocco) {
        const Tenuto tenuto(Blocco);
        return Fatta;
    }
    void Aspetta() EXCLUDES(Blocco) {
        const Tenuto tenuto(Blocco);
        while (!Fatta) Blocco.Aspetta(Cambiato);
    }
    bool Aspetta(std::chrono::steady_clock::time_point fino) EXCLUDES(Blocco) {
        const Tenuto tenuto(Blocco);
        while (!Fatta && Blocco.AspettaFino(Cambiato, fino)) {
        }
        return Fatta;
    }
    void Limita(unsigned fili) EXCLUDES(Blocco) {
        bool piu;
        {
            const Tenuto tenuto(Blocco);
            piu = fili > Permessi;
            Permessi = fili;
        }
        if (piu) Cambiato.notify_all();
    }
    // Once it is finished: the index, or null when the making gave none.
    std::unique_ptr<IndiceRisposte> Prendi() EXCLUDES(Blocco) {
        const Tenuto tenuto(Blocco);
        return std::move(Indice);
    }

private:
    // Before thread Filo's next part: waits while it is held up; false once
    // asked to stop.
    bool Continua(unsigned filo) EXCLUDES(Blocco) {
        const Tenuto tenuto(Blocco);
        while (filo >= Permessi && !Ferma) Blocco.Aspetta(Cambiato);
        return !Ferma;
    }

    void Lavora(const Costruttore& fai) noexcept {
        std::unique_ptr<IndiceRisposte> indice;
        try {
            indice = fai([this](unsigned filo) { return Continua(filo); });
        } catch (...) {
            indice.reset();  // answers go on by reading
        }
        {
            const Tenuto tenuto(Blocco);
            Indice = std::move(indice);
            Fatta = true;
        }
        Cambiato.notify_all();
    }

    Mutex Blocco;
    std::condition_variable_any Cambiato;
    bool Ferma GUARDED_BY(Blocco) = false;
    unsigned Permessi GUARDED_BY(Blocco) = Tutti;  // the threads let go on: those numbered below
    bool Fatta GUARDED_BY(Blocco) = false;
    std::unique_ptr<IndiceRisposte> Indice GUARDED_BY(Blocco);
    Fili Filo;
};

IndiceVivo::IndiceVivo(std::function<bool()> forseCambiato) : ForseCambiato(std::move(forseCambiato)) {}

IndiceVivo::~IndiceVivo() { Ferma(); }

void IndiceVivo::Avvia(Costruttore Fai) {
    if (Ora != Stato::Nessuno) return;
    auto lavoro = std::make_unique<Costruzione>();
    // No thread to be had: the file is read at each question.
    if (!lavoro->Avvia(std::move(Fai))) return;
    Lavoro = std::move(lavoro);
    Ora = Stato::InCostruzione;
}

void IndiceVivo::Ferma() {
    Lavoro.reset();  // joins the thread
    Fatto.reset();
    LezioniDurante.clear();
    Ora = Stato::Nessuno;
}

bool IndiceVivo::Finita() const { return Lavoro && Lavoro->Finita(); }

void IndiceVivo::Aspetta() {
    if (Lavoro) Lavoro->Aspetta();
}

bool IndiceVivo::Aspetta(std::chrono::steady_clock::duration Tempo) {
    return Lavoro && Lavoro->Aspetta(std::chrono::steady_clock::now() + Tempo);
}

void IndiceVivo::Prendi() {
    if (Ora != Stato::InCostruzione) return;
    std::unique_ptr<IndiceRisposte> indice = Lavoro->Prendi();
    Lavoro.reset();
    std::vector<LezioneScritta> lezioni = std::exchange(LezioniDurante, {});
    if (!indice) {
        Ora = Stato::Abbandonato;
        return;
    }
    // The lessons follow the records the making read. A lesson it may have
    // read half written, or one it did not meet in its place, leaves it
    // to be made again.
    Ora = Stato::Nessuno;
    for (const LezioneScritta& lezione : lezioni)
        if (lezione.Dove != indice->Record() || !indice->Aggiungi(lezione.Record)) return;
    Fatto = std::move(indice);
    Ora = Stato::Pronto;
}

void IndiceVivo::Limita(unsigned Fili) {
    if (Lavoro) Lavoro->Limita(Fili);
}

void IndiceVivo::Lezione(std::int64_t Dove, const RecordMemoria& Record) {
    if (Ora == Stato::InCostruzione) {
        LezioniDurante.push_back({Dove, Record});
    } else if (Ora == Stato::Pronto && (Dove != Fatto->Record() || !Fatto->Aggiungi(Record))) {
        Ferma();  // made again after the next question
    }
}

bool IndiceVivo::Cambiato() {
    if (!ForseCambiato()) return false;
    Ferma();
    return true;
}
