// unisci: memories joined one after another into a new one, whole records
// only, with or without the repeats.
#include "tools/Unisci.h"

#include "tools/Avanzamento.h"
#include "tools/Comandi.h"

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

namespace {

// A join of a file that changed under it would be neither the file before
// nor the one after.
void NonCambiato(const Ingresso& ingresso, std::int64_t letti, std::int64_t byte, const std::string& uscita) {
    if (letti == ingresso.Record && byte == ingresso.Byte) return;
    const std::string quanto = byte == ingresso.Byte ? std::string()
                                                     : " (" + std::to_string(ingresso.Byte) + " byte, poi " +
                                                           std::to_string(byte) + ")";
    throw Exception(ingresso.Nome + " è cambiato mentre veniva letto" + quanto + ": " + uscita + " non viene scritto.");
}

// The inputs' records by their place among all of them, read back to tell a
// repeat from a record whose hash merely agrees: from the input being read,
// or from an earlier one opened again (one at a time, so that a join still
// holds at most two inputs open).
class RiletturaIngressi {
public:
    RiletturaIngressi(const std::vector<Ingresso>& ingressi, const std::string& uscita, std::uint64_t totale)
        : Ingressi(ingressi), Uscita(uscita), Tenuti(RilettiPer(static_cast<std::int64_t>(totale))) {
        std::uint64_t inizio = 0;
        for (const Ingresso& ingresso : ingressi) {
            Inizi.push_back(inizio);
            inizio += static_cast<std::uint64_t>(ingresso.Record);
        }
    }

    // Input I is read now, from Memoria.
    void Leggendo(std::size_t i, const FileMemoria& memoria) {
        Attuale = i;
        Corrente = &memoria;
    }
    // The place of input I's first record.
    std::uint64_t Inizio(std::size_t i) const { return Inizi[i]; }

    const RecordMemoria& Record(std::uint64_t posto) {
        if (const RecordMemoria* inSerie = Serie.Record(posto)) return *inSerie;
        return Tenuti.Record(posto, Riserva, [this](std::uint64_t p, RecordMemoria& letto) {
            letto = Serie.Rileggi(p, [this](std::uint64_t da, RecordMemoria* dove, std::size_t quanti) {
                return Leggi(da, dove, quanti);
            });
        });
    }

private:
    // Reads up to Quanti records from Posto on, within its input; returns how many.
    std::size_t Leggi(std::uint64_t posto, RecordMemoria* dove, std::size_t quanti) {
        const auto i = static_cast<std::size_t>(std::upper_bound(Inizi.begin(), Inizi.end(), posto) - Inizi.begin() - 1);
        const Ingresso& ingresso = Ingressi[i];
        if (i != Attuale && (!Altro || QualeAltro != i)) {
            Altro.reset();
            Altro = std::make_unique<FileMemoria>(ingresso.Nome, FileMemoria::Accesso::SolaLettura);
            QualeAltro = i;
            NonCambiato(ingresso, Altro->Lettore().NumeroRecord(), Altro->Dimensione(), Uscita);
        }
        const FileMemoria& memoria = i == Attuale ? *Corrente : *Altro;
        const std::uint64_t dentro = posto - Inizi[i];
        quanti = static_cast<std::size_t>(std::min<std::uint64_t>(quanti, static_cast<std::uint64_t>(ingresso.Record) - dentro));
        if (const std::size_t letti = memoria.Lettore().Leggi(static_cast<std::int64_t>(dentro), dove, quanti)) return letti;
        // Gone: the file has shrunk since it was checked.
        NonCambiato(ingresso, memoria.Lettore().NumeroRecord(), memoria.Dimensione(), Uscita);
        return 0;
    }

    const std::vector<Ingresso>& Ingressi;
    const std::string& Uscita;
    std::vector<std::uint64_t> Inizi;
    std::size_t Attuale = 0;
    const FileMemoria* Corrente = nullptr;
    std::unique_ptr<FileMemoria> Altro;  // an earlier input, opened again
    std::size_t QualeAltro = 0;
    RecordRiletti Tenuti;
    RecordMemoria Riserva{};
    SerieRiletta Serie;
};

// The whole records of unisci's inputs, a record whose question and answer
// came already (in its input or an earlier one) left out. The records kept
// are known by their hash and their place among all the inputs' records.
class SenzaDoppioni {
public:
    SenzaDoppioni(const std::vector<Ingresso>& ingressi, const std::string& uscita, FunzioneHash hash)
        : Ingressi(ingressi, uscita, Totale(ingressi)), Visti(Totale(ingressi), Totale(ingressi)), Hash(hash) {}

    void Leggendo(std::size_t i, const FileMemoria& memoria) {
        Ingressi.Leggendo(i, memoria);
        Inizio = Ingressi.Inizio(i);
    }

    // Moves the block's new records to its front, rewritten; returns how
    // many. Primo is the place of the block's first record in its input.
    std::size_t Filtra(std::span<RecordMemoria> blocco, std::int64_t primo, Conti& conti) {
        // Hashes sized to the blocks met, not to the largest block there
        // can be: a small memory's join makes little room.
        if (Hashes.size() < blocco.size()) Hashes.resize(blocco.size());
        for (std::size_t k = 0; k < blocco.size(); ++k)
            Hashes[k] = Hash(blocco[k].TestoRisposta(), Hash(blocco[k].TestoDomanda(), 0));
        for (std::size_t k = 0; k < std::min(Anticipo, blocco.size()); ++k) Visti.Anticipa(Hashes[k]);
        const std::uint64_t base = Inizio + static_cast<std::uint64_t>(primo);
        std::size_t tenuti = 0;
        for (std::size_t k = 0; k < blocco.size(); ++k) {
            if (k + Anticipo < blocco.size()) Visti.Anticipa(Hashes[k + Anticipo]);
            const std::string_view domanda = blocco[k].TestoDomanda(), risposta = blocco[k].TestoRisposta();
            const auto uguale = [&](std::uint64_t posto) {
                const RecordMemoria& visto = Ingressi.Record(posto);
                return visto.TestoDomanda() == domanda && visto.TestoRisposta() == risposta;
            };
            if (Visti.Trova(Hashes[k], base + k, uguale) >= 0) {
                ++conti.Doppioni;
                continue;
            }
            blocco[tenuti++] = RecordPulito(blocco[k]);
        }
        return tenuti;
    }

private:
    static std::uint64_t Totale(const std::vector<Ingresso>& ingressi) {
        std::uint64_t totale = 0;
        for (const Ingresso& ingresso : ingressi) totale += static_cast<std::uint64_t>(ingresso.Record);
        return totale;
    }

    // A record's place is asked for this many records before it is looked
    // at: about as many fetches as a core keeps going at once.
    static constexpr std::size_t Anticipo = 16;
    RiletturaIngressi Ingressi;
    TabellaVisti Visti;  // one entry for each record kept
    FunzioneHash Hash;
    std::uint64_t Inizio = 0;  // the place of the first record of the input being read
    std::vector<std::uint64_t> Hashes;
};

}  // namespace

std::vector<Ingresso> ControllaIngressi(const std::vector<std::string>& nomi) {
    std::vector<Ingresso> ingressi;
    for (const std::string& nome : nomi) {
        const FileMemoria memoria(nome, FileMemoria::Accesso::SolaLettura);
        const LettoreRecord lettore = memoria.Lettore();
        if (!lettore.PuoEssereMemoria()) throw ErroreNonMemoria(nome, "unisci non lo prende e non scrive niente");
        ingressi.push_back({nome, memoria.Dimensione(), lettore.NumeroRecord()});
    }
    return ingressi;
}

std::vector<Conti> UnisciIngressi(const std::vector<Ingresso>& ingressi, ScritturaAtomica& scrittura,
                                  bool senzaDoppioni, const std::string& uscita, Avanzamento* avanzamento,
                                  FunzioneHash hash) {
    std::vector<Conti> conti(ingressi.size());
    std::unique_ptr<SenzaDoppioni> filtro;
    if (senzaDoppioni) filtro = std::make_unique<SenzaDoppioni>(ingressi, uscita, hash);
    std::int64_t fatti = 0;
    for (std::size_t i = 0; i < ingressi.size(); ++i) {
        const FileMemoria memoria(ingressi[i].Nome, FileMemoria::Accesso::SolaLettura);
        const LettoreRecord lettore = memoria.Lettore();
        NonCambiato(ingressi[i], lettore.NumeroRecord(), memoria.Dimensione(), uscita);
        conti[i].Coda = lettore.CodaSpaiata();
        if (filtro) filtro->Leggendo(i, memoria);
        lettore.PerOgniBlocco([&](std::span<RecordMemoria> blocco, std::int64_t primo) {
            std::size_t tenuti = blocco.size();
            if (filtro) {
                tenuti = filtro->Filtra(blocco, primo, conti[i]);
            } else {
                for (RecordMemoria& record : blocco) record = RecordPulito(record);
            }
            scrittura.Scrivi(blocco.first(tenuti));
            conti[i].Presi += static_cast<std::int64_t>(tenuti);
            fatti += static_cast<std::int64_t>(blocco.size());
            if (avanzamento) avanzamento->Fatti(fatti);
        });
        NonCambiato(ingressi[i], conti[i].Presi + conti[i].Doppioni, memoria.Dimensione(), uscita);
    }
    return conti;
}

namespace {

// One line for each input, then the total.
void ScriviResoconto(const ScritturaAtomica& scrittura, const QStringList& file, const std::vector<Conti>& conti,
                     bool doppioni, const QString& uscita) {
    std::int64_t scritti = 0;
    for (std::size_t i = 0; i < conti.size(); ++i) {
        std::string linea =
            file[qsizetype(i)].toStdString() + ": " + Quanti(conti[i].Presi, "record preso", "record presi");
        if (doppioni) linea += ", " + Quanti(conti[i].Doppioni, "doppione tolto", "doppioni tolti");
        linea += ", " + Quanti(conti[i].Coda, "byte di coda scartato", "byte di coda scartati") + "\n";
        Scrivi(scrittura.Resoconto(), linea);
        scritti += conti[i].Presi;
    }
    Scrivi(scrittura.Resoconto(), uscita.toStdString() + ": " + std::to_string(scritti) + " record\n");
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
        "controllati tutti prima e letti uno dopo l'altro; uno che non è una\n"
        "memoria, o che cambia mentre viene letto, ferma tutto: OUT non viene scritto.",
        Analisi::ConUscita);
    QCommandLineOption senzaDoppioni(
        "senza-doppioni",
        "Toglie ogni record che ha domanda e risposta uguali a un record precedente; "
        "quello precedente resta, così le risposte non cambiano.");
    analisi.Parser.addOption(senzaDoppioni);
    analisi.Parser.addPositionalArgument("FILE", "Una memoria da unire.", "FILE...");
    if (const auto esito = analisi.Leggi(riga)) return *esito;
    const QString uscita = analisi.FileUscita(riga);
    const QStringList file = analisi.FileDaLeggere(riga);

    std::vector<std::string> ingressi;
    for (const QString& nome : file) ingressi.push_back(DaLeggere(riga.NomeFile(nome)));
    ScritturaAtomica scrittura(riga.NomeFile(uscita), analisi.Parser.isSet(analisi.Forza), ingressi);
    const std::vector<Ingresso> memorie = ControllaIngressi(ingressi);
    const bool togliDoppioni = analisi.Parser.isSet(senzaDoppioni);

    std::int64_t totale = 0;
    for (const Ingresso& memoria : memorie) totale += memoria.Record;
    // Records written to the standard output as they come: no progress on its terminal.
    Avanzamento avanzamento("unisci", totale, "record", uscita == "-");
    const std::vector<Conti> conti =
        UnisciIngressi(memorie, scrittura, togliDoppioni, uscita.toStdString(), &avanzamento);
    scrittura.Conferma();
    avanzamento.Chiudi();
    ScriviResoconto(scrittura, file, conti, togliDoppioni, uscita);
    return 0;
}
