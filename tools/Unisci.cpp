// unisci: memories joined one after another into a new one, whole records
// only, with or without the repeats.
#include "tools/Unisci.h"

#include "tools/Avanzamento.h"
#include "tools/Comandi.h"
#include "tools/IngressiAperti.h"

#include "core/Fili.h"
#include "core/Mutex.h"
#include "platform/sistema/Riprova.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// The join without repeats, on as many threads as there are CPUs to use.
// A record is kept when no record before it among all the inputs has its
// question and answer: the table keeps, for each pair, the smallest place
// entered so far. Each thread takes the next block of records, enters its
// records in any order beside the other threads' blocks; once every block
// before it is in, a record whose place is still its pair's entry is the
// first of its pair and is kept. The blocks are written in their order.
class SenzaDoppioni {
public:
    SenzaDoppioni(const std::vector<Ingresso>& ingressi, const std::string& uscita, FunzioneHash hash,
                  ScritturaAtomica& scrittura, std::vector<Conti>& conti, Avanzamento* avanzamento)
        : Ingressi(ingressi), Uscita(uscita), Aperti(ingressi, uscita, DescrittoriIngressi() / 2),
          Visti(Totale(ingressi), Totale(ingressi)), Hash(hash), Scrittura(scrittura), Resoconto(conti),
          Progresso(avanzamento) {
        for (std::size_t i = 0; i < ingressi.size(); ++i)
            for (std::int64_t primo = 0; primo < ingressi[i].Record; primo += LettoreRecord::RecordPerBlocco)
                Blocchi.push_back({i, primo, static_cast<std::size_t>(std::min<std::int64_t>(
                                                 ingressi[i].Record - primo, LettoreRecord::RecordPerBlocco))});
        Entrato.assign(Blocchi.size(), false);
    }

    // Joins the inputs, this thread and the others it can have on the CPUs
    // there are to use; returns when every block is written, raises what
    // the first thread to fail raised.
    void Unisci() {
        // Each thread holds a few inputs beyond those kept open.
        const std::size_t perFilo = DescrittoriIngressi() / 2 / IngressiAperti::InMano::Posti;
        const std::size_t voluti = std::max<std::size_t>(1, std::min<std::size_t>({CpuUsabili(), Blocchi.size(), perFilo}));
        std::size_t capienza = 0;
        for (const Blocco& blocco : Blocchi) capienza = std::max(capienza, blocco.Quanti);
        std::vector<Lavorante> lavoranti;
        lavoranti.reserve(voluti);
        for (std::size_t k = 0; k < voluti; ++k) lavoranti.emplace_back(capienza);
        {
            Fili fili;
            fili.Avvia(voluti - 1, [&](std::size_t k) { Lavora(lavoranti[k + 1]); });
            Lavora(lavoranti[0]);
        }
        const Tenuto tenuto(Guardia);
        if (Errore) std::rethrow_exception(Errore);
    }

private:
    struct Blocco {
        std::size_t Ingresso;
        std::int64_t Primo;  // the place of its first record in its input
        std::size_t Quanti;
    };

    // What one thread holds of its block.
    struct Lavorante {
        explicit Lavorante(std::size_t capienza) : Record(capienza), Hash(capienza) {}
        std::vector<RecordMemoria> Record;
        // Each record's hash, then the room of its pair's entry when it
        // took that entry, else Ripetuto.
        std::vector<std::uint64_t> Hash;
        std::uint64_t Base = 0;  // the place of the block's first record among all
        std::size_t Letti = 0;
        IngressiAperti::InMano Mano;
        SerieRiletta Serie;
        RilettiRecenti<256> Riletti;
    };

    void Lavora(Lavorante& lavorante) noexcept {
        try {
            for (;;) {
                const std::size_t b = Prossimo.fetch_add(1, std::memory_order_relaxed);
                if (b >= Blocchi.size() || Fermo.load(std::memory_order_relaxed)) return;
                Entra(lavorante, b);
                if (!Aspetta(Fase::Entrati, b + 1)) return;
                const std::size_t tenuti = Decidi(lavorante);
                if (!Aspetta(Fase::Scritti, b)) return;
                Scrivi(lavorante, b, tenuti);
            }
        } catch (...) {
            const Tenuto tenuto(Guardia);
            if (!Errore) Errore = std::current_exception();
            Fermo = true;
            Cambiamento.notify_all();
        }
    }

    // Reads block B and enters its records.
    void Entra(Lavorante& l, std::size_t b) {
        const Blocco& blocco = Blocchi[b];
        const FileMemoria& memoria = Aperti.Di(blocco.Ingresso, l.Mano);
        l.Base = Aperti.Inizio(blocco.Ingresso) + static_cast<std::uint64_t>(blocco.Primo);
        l.Letti = memoria.Lettore().Leggi(blocco.Primo, l.Record.data(), blocco.Quanti);
        if (l.Letti < blocco.Quanti) Cambiato(Ingressi[blocco.Ingresso], memoria.Dimensione(), Uscita);
        for (std::size_t k = 0; k < l.Letti; ++k)
            l.Hash[k] = Hash(l.Record[k].TestoRisposta(), Hash(l.Record[k].TestoDomanda(), 0));
        for (std::size_t k = 0; k < std::min(Anticipo, l.Letti); ++k) Visti.Anticipa(l.Hash[k]);
        for (std::size_t k = 0; k < l.Letti; ++k) {
            if (k + Anticipo < l.Letti) Visti.Anticipa(l.Hash[k + Anticipo]);
            const std::string_view domanda = l.Record[k].TestoDomanda(), risposta = l.Record[k].TestoRisposta();
            const auto uguale = [&](std::uint64_t posto) {
                const RecordMemoria& visto = Riletto(l, posto);
                return visto.TestoDomanda() == domanda && visto.TestoRisposta() == risposta;
            };
            std::uint64_t voce = 0;
            l.Hash[k] = Visti.TrovaPrimo(l.Hash[k], l.Base + k, uguale, voce) < 0 ? voce : Ripetuto;
        }
        const Tenuto tenuto(Guardia);
        Entrato[b] = true;
        while (Entrati < Blocchi.size() && Entrato[Entrati]) ++Entrati;
        Cambiamento.notify_all();
    }

    // Once every block before it is in: moves the block's first records of
    // their pairs to its front, rewritten; returns how many.
    std::size_t Decidi(Lavorante& l) {
        std::size_t tenuti = 0, anticipati = 0;
        for (std::size_t k = 0; k < l.Letti; ++k) {
            for (; anticipati < std::min(k + Anticipo, l.Letti); ++anticipati)
                if (l.Hash[anticipati] != Ripetuto) Visti.AnticipaVoce(l.Hash[anticipati]);
            if (l.Hash[k] == Ripetuto || Visti.PostoIn(l.Hash[k]) != l.Base + k) continue;
            l.Record[tenuti++] = RecordPulito(l.Record[k]);
        }
        return tenuti;
    }

    // Block B's turn: its records kept go out, then the next block's turn.
    void Scrivi(Lavorante& l, std::size_t b, std::size_t tenuti) {
        Scrittura.Scrivi(std::span<const RecordMemoria>(l.Record.data(), tenuti));
        Conti& conti = Resoconto[Blocchi[b].Ingresso];
        conti.Presi += static_cast<std::int64_t>(tenuti);
        conti.Doppioni += static_cast<std::int64_t>(l.Letti - tenuti);
        Fatti += static_cast<std::int64_t>(l.Letti);
        if (Progresso) Progresso->Fatti(Fatti);
        const Tenuto tenuto(Guardia);
        ++Scritti;
        Cambiamento.notify_all();
    }

    // Waits until Quanti blocks are in (Entrati) or written (Scritti), or
    // a thread has failed; false then.
    enum class Fase { Entrati, Scritti };
    bool Aspetta(Fase fase, std::size_t quanti) EXCLUDES(Guardia) {
        Tenuto tenuto(Guardia);
        while (!Fermo && (fase == Fase::Entrati ? Entrati : Scritti) < quanti) Guardia.Aspetta(Cambiamento);
        return !Fermo;
    }

    // The record at Posto: from the thread's block when it is there, else
    // read back from its input.
    const RecordMemoria& Riletto(Lavorante& l, std::uint64_t posto) {
        if (posto - l.Base < l.Letti) return l.Record[posto - l.Base];
        if (const RecordMemoria* inSerie = l.Serie.Record(posto)) return *inSerie;
        return l.Riletti.Record(posto, [&](std::uint64_t p, RecordMemoria& letto) {
            letto = l.Serie.Rileggi(p, [&](std::uint64_t da, RecordMemoria* dove, std::size_t quanti) {
                return Aperti.Leggi(da, dove, quanti, l.Mano);
            });
        });
    }

    static std::uint64_t Totale(const std::vector<Ingresso>& ingressi) {
        std::uint64_t totale = 0;
        for (const Ingresso& ingresso : ingressi) totale += static_cast<std::uint64_t>(ingresso.Record);
        return totale;
    }

    // A record's place is asked for this many records before it is looked
    // at: about as many fetches as a core keeps going at once.
    static constexpr std::size_t Anticipo = 16;
    static constexpr std::uint64_t Ripetuto = UINT64_MAX;
    const std::vector<Ingresso>& Ingressi;
    const std::string& Uscita;
    IngressiAperti Aperti;
    TabellaVisti Visti;  // each pair's first place entered so far
    const FunzioneHash Hash;
    ScritturaAtomica& Scrittura;
    std::vector<Conti>& Resoconto;  // written in the blocks' turns
    Avanzamento* const Progresso;
    std::int64_t Fatti = 0;  // records decided, in the blocks' turns
    std::vector<Blocco> Blocchi;
    std::atomic<std::size_t> Prossimo = 0;  // the next block to take

    Mutex Guardia;
    std::condition_variable_any Cambiamento;
    std::vector<bool> Entrato GUARDED_BY(Guardia);
    std::size_t Entrati GUARDED_BY(Guardia) = 0;  // blocks in, each before them in too
    std::size_t Scritti GUARDED_BY(Guardia) = 0;
    std::exception_ptr Errore GUARDED_BY(Guardia);
    std::atomic<bool> Fermo = false;  // a thread has failed: the others stop
};

}  // namespace

IngressiControllati::IngressiControllati() : Vista(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

IngressiControllati::~IngressiControllati() {
    if (Vista >= 0) ::close(Vista);
}

IngressiControllati::IngressiControllati(IngressiControllati&& altro) noexcept
    : Elenco(std::move(altro.Elenco)), Vista(std::exchange(altro.Vista, -1)), Guardie(std::move(altro.Guardie)),
      VistoCambiare(altro.VistoCambiare), QualeCambiato(altro.QualeCambiato) {}

void IngressiControllati::Guarda(const std::string& nome) {
    // A watch refused (too many, or no watch on this file system) leaves the times alone to tell.
    Guardie.push_back(Vista < 0 ? -1
                                : ::inotify_add_watch(Vista, nome.c_str(),
                                                      IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF |
                                                          IN_DELETE_SELF));
}

void IngressiControllati::NonCambiati(const std::string& uscita) const {
    // Every event counts, whatever it says: the inputs are only read here,
    // and reading raises none of those watched.
    while (Vista >= 0 && !VistoCambiare) {
        alignas(inotify_event) char eventi[4096];
        const ssize_t letti = Sistema::Riprova([&] { return ::read(Vista, eventi, sizeof eventi); });
        if (letti < 0 && errno == EAGAIN) break;
        VistoCambiare = true;
        // The first input with a watch that spoke; the first of all when
        // the events were lost to an overflowing queue or a failed read.
        const int guardia = letti > 0 ? reinterpret_cast<const inotify_event*>(eventi)->wd : -1;
        const auto quale = std::find(Guardie.begin(), Guardie.end(), guardia);
        QualeCambiato = guardia >= 0 && quale != Guardie.end() ? static_cast<std::size_t>(quale - Guardie.begin()) : 0;
    }
    std::vector<Ingresso> adesso(Elenco.size());
    for (std::size_t i = 0; i < Elenco.size(); ++i) {
        // A size that changed is told with both sizes, before the rest.
        if (!ComeOra(Elenco[i].Nome, adesso[i])) Cambiato(Elenco[i], Elenco[i].Byte, uscita);
        if (adesso[i].Byte != Elenco[i].Byte) Cambiato(Elenco[i], adesso[i].Byte, uscita);
    }
    if (VistoCambiare) Cambiato(Elenco[QualeCambiato], Elenco[QualeCambiato].Byte, uscita);
    for (std::size_t i = 0; i < Elenco.size(); ++i) {
        const Ingresso &ingresso = Elenco[i], &ora = adesso[i];
        if (ora.Dispositivo != ingresso.Dispositivo || ora.Nodo != ingresso.Nodo || ora.Scritto != ingresso.Scritto ||
            ora.Toccato != ingresso.Toccato)
            Cambiato(ingresso, ora.Byte, uscita);
    }
}

IngressiControllati ControllaIngressi(const std::vector<std::string>& nomi, const std::vector<std::string>& detti) {
    IngressiControllati controllati;
    std::vector<std::string> rifiutati;
    for (std::size_t i = 0; i < nomi.size(); ++i) {
        const std::string& nome = nomi[i];
        const std::string& detto = i < detti.size() ? detti[i] : nome;
        // Watched first: a change while the file is checked is seen too.
        controllati.Guarda(nome);
        try {
            const FileMemoria memoria(nome, FileMemoria::Accesso::SolaLettura);
            Ingresso ingresso{nome};
            // The name's file and times before its first byte is read.
            if (!ComeOra(nome, ingresso) || !memoria.File().NameStillHeld())
                throw Exception(detto + " è cambiato mentre veniva controllato: unisci non scrive niente.");
            const LettoreRecord lettore = memoria.Lettore();
            ingresso.Byte = memoria.Dimensione();
            ingresso.Record = lettore.NumeroRecord();
            if (!lettore.PuoEssereMemoria()) throw ErroreNonMemoria(detto, "unisci non lo prende e non scrive niente");
            controllati.Elenco.push_back(std::move(ingresso));
        } catch (const Exception& errore) {
            rifiutati.push_back(MessaggioConMotivo(errore));
        }
    }
    if (!rifiutati.empty()) throw IngressiRifiutati(std::move(rifiutati));
    return controllati;
}

std::vector<Conti> UnisciIngressi(const IngressiControllati& controllati, ScritturaAtomica& scrittura,
                                  bool senzaDoppioni, const std::string& uscita, Avanzamento* avanzamento,
                                  FunzioneHash hash) {
    const std::vector<Ingresso>& ingressi = controllati.Elenco;
    std::vector<Conti> conti(ingressi.size());
    if (senzaDoppioni) {
        for (std::size_t i = 0; i < ingressi.size(); ++i) conti[i].Coda = ingressi[i].Byte % DimRecord;
        SenzaDoppioni(ingressi, uscita, hash, scrittura, conti, avanzamento).Unisci();
        // Read whole, and still as it was checked: neither grown nor shrunk nor written.
        for (std::size_t i = 0; i < ingressi.size(); ++i) {
            Ingresso ora;
            if (!ComeOra(ingressi[i].Nome, ora)) Cambiato(ingressi[i], ingressi[i].Byte, uscita);
            NonCambiato(ingressi[i], conti[i].Presi + conti[i].Doppioni, ora.Byte, uscita);
        }
        controllati.NonCambiati(uscita);
        return conti;
    }
    std::int64_t fatti = 0;
    for (std::size_t i = 0; i < ingressi.size(); ++i) {
        const FileMemoria memoria(ingressi[i].Nome, FileMemoria::Accesso::SolaLettura);
        Stesso(ingressi[i], memoria, uscita);
        const LettoreRecord lettore = memoria.Lettore();
        conti[i].Coda = lettore.CodaSpaiata();
        lettore.PerOgniBlocco([&](std::span<RecordMemoria> blocco, std::int64_t) {
            for (RecordMemoria& record : blocco) record = RecordPulito(record);
            scrittura.Scrivi(blocco);
            conti[i].Presi += static_cast<std::int64_t>(blocco.size());
            fatti += static_cast<std::int64_t>(blocco.size());
            if (avanzamento) avanzamento->Fatti(fatti);
        });
        NonCambiato(ingressi[i], conti[i].Presi, memoria.Dimensione(), uscita);
    }
    controllati.NonCambiati(uscita);
    return conti;
}

namespace {

// One line for each input, then the total.
void ScriviResoconto(const ScritturaAtomica& scrittura, const std::vector<std::string>& file,
                     const std::vector<Conti>& conti, bool doppioni, const std::string& uscita) {
    std::int64_t scritti = 0;
    for (std::size_t i = 0; i < conti.size(); ++i) {
        std::string linea =
            file[i] + ": " + Quanti(conti[i].Presi, "record preso", "record presi");
        if (doppioni) linea += ", " + Quanti(conti[i].Doppioni, "doppione tolto", "doppioni tolti");
        linea += ", " + Quanti(conti[i].Coda, "byte di coda scartato", "byte di coda scartati") + "\n";
        Scrivi(scrittura.Resoconto(), linea);
        scritti += conti[i].Presi;
    }
    Scrivi(scrittura.Resoconto(), uscita + ": " + std::to_string(scritti) + " record\n");
}

}  // namespace

int Unisci(const Riga& riga) {
    Analisi analisi(
        "Unisce le memorie FILE, nell'ordine dato, in una nuova memoria OUT. Passano\n"
        "solo i record interi: la coda spaiata di un file viene scartata (e detta),\n"
        "così i record del file dopo restano al loro posto. Ogni record viene\n"
        "riscritto come lo scrive Tivarda (lunghezze al più 60, zeri dopo i testi).\n"
        "OUT viene scritto a parte e messo al suo posto solo quando è completo:\n"
        "se qualcosa va storto, un OUT già esistente resta com'era. I FILE vengono\n"
        "controllati tutti prima e letti uno dopo l'altro; uno che manca o che non\n"
        "è una memoria ferma tutto, detto con ogni altro come lui: OUT non viene\n"
        "scritto. Così uno che cambia mentre viene letto: che cresce, si accorcia,\n"
        "viene riscritto al suo posto o sostituito da un altro.",
        Analisi::ConUscita);
    QCommandLineOption senzaDoppioni(
        "senza-doppioni",
        "Toglie ogni record che ha domanda e risposta uguali a un record precedente; "
        "quello precedente resta, così le risposte non cambiano.");
    analisi.Parser.addOption(senzaDoppioni);
    analisi.Parser.addPositionalArgument("FILE", "Una memoria da unire.", "FILE...");
    if (const auto esito = analisi.Leggi(riga)) return *esito;
    const QString uscita = analisi.MemoriaInUscita(riga);
    const QStringList file = analisi.FileDaLeggere(riga);

    // A copy of the standard input or of a pipe is named as it was given.
    std::vector<std::string> ingressi, detti;
    for (const QString& nome : file) {
        ingressi.push_back(DaLeggere(riga.NomeFile(nome)));
        detti.push_back(riga.Mostra(nome));
    }
    ScritturaAtomica scrittura(riga.NomeFile(uscita), analisi.Parser.isSet(analisi.Forza), ingressi);
    std::optional<IngressiControllati> memorie;
    try {
        memorie.emplace(ControllaIngressi(ingressi, detti));
    } catch (const IngressiRifiutati& rifiutati) {
        // Every input that cannot be joined is named, not only the first.
        for (const std::string& motivo : rifiutati.Motivi) Scrivi(stderr, "kvn: " + motivo + "\n");
        return EsitoErrore;
    }
    const bool togliDoppioni = analisi.Parser.isSet(senzaDoppioni);

    std::int64_t totale = 0;
    for (const Ingresso& memoria : memorie->Elenco) totale += memoria.Record;
    // Records written to the standard output as they come: no progress on its terminal.
    Avanzamento avanzamento("unisci", totale, "record", uscita == "-");
    const std::vector<Conti> conti =
        UnisciIngressi(*memorie, scrittura, togliDoppioni, riga.Mostra(uscita), &avanzamento);
    scrittura.Conferma();
    avanzamento.Chiudi();
    ScriviResoconto(scrittura, detti, conti, togliDoppioni, riga.Mostra(uscita));
    return 0;
}
