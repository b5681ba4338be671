// Gathering memories sent in: checking them, joining them, counting them.
#include "tools/Raccolta.h"

#include "core/TabellaAperta.h"
#include "platform/finestre/AnsiText.h"
#include "tools/Avanzamento.h"
#include "tools/Comandi.h"
#include "tools/TabellaVisti.h"

#include <QJsonArray>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Whether Testo holds a byte that code page 1252 leaves undefined. All of
// them have the top bit set, which most texts have nowhere: that is looked
// for first, eight bytes at a time.
bool HaByteNonDefiniti(std::string_view testo) {
    std::uint64_t alti = 0;
    std::size_t i = 0;
    for (; i + 8 <= testo.size(); i += 8) {
        std::uint64_t otto;
        std::memcpy(&otto, testo.data() + i, 8);
        alti |= otto;
    }
    for (; i < testo.size(); ++i) alti |= static_cast<unsigned char>(testo[i]);
    return (alti & 0x8080808080808080u) != 0 && std::any_of(testo.begin(), testo.end(), ByteNonDefinito);
}

// C0 controls and DEL: in a text of the memory, the tab and the line end too.
bool DiControllo(char byte) {
    const auto valore = static_cast<unsigned char>(byte);
    return valore < 0x20 || valore == 0x7F;
}

// What one file's check found, written as it is found: lines of text or one
// JSON object per file.
class Resoconto {
public:
    explicit Resoconto(bool json) : InJson(json) {
        if (InJson) Scrivi(stdout, "[");
    }
    // Ends the report; not in a destructor, since writing may raise.
    void Termina() {
        if (InJson) Scrivi(stdout, "\n]\n");
    }

    void Inizia(const std::string& nome, std::int64_t record, std::int64_t coda) {
        Problemi = 0;
        if (InJson) {
            Scrivi(stdout, std::string(PrimoFile ? "\n" : ",\n") + "{\"file\":" + Stringa(nome) +
                               ",\"record\":" + std::to_string(record) + ",\"coda\":" +
                               std::to_string(coda) + ",\"problemi\":[");
        } else {
            Scrivi(stdout, nome + ": " + std::to_string(record) + " record\n");
        }
        PrimoFile = false;
        if (coda > 0)
            Aggiungi([&] { return QJsonObject{{"problema", "coda"}, {"byte", qint64(coda)}}; },
                     [&] { return "coda spaiata di " + std::to_string(coda) + " byte dopo l'ultimo record"; });
    }

    void NonMemoria() {
        Aggiungi([] { return QJsonObject{{"problema", "non è una memoria"}}; },
                 [] {
                     return std::string("non è una memoria di Tivarda: il primo record non è intero, o ha una "
                                        "lunghezza oltre 60");
                 });
    }

    void Lunghezza(std::int64_t numero, const char* campo, int valore) {
        Aggiungi(
            [&] {
                return QJsonObject{
                    {"problema", "lunghezza"}, {"record", qint64(numero)}, {"campo", campo}, {"valore", valore}};
            },
            [&] {
                return "record " + std::to_string(numero) + ": la lunghezza della " + campo + " è " +
                       std::to_string(valore) + ", oltre 60";
            });
    }

    void DomandaVuota(std::int64_t numero) {
        Aggiungi(
            [&] {
                return QJsonObject{{"problema", "domanda vuota"}, {"record", qint64(numero)}, {"campo", "domanda"}};
            },
            [&] { return "record " + std::to_string(numero) + ": domanda vuota"; });
    }

    // Bytes the code page leaves undefined, and control characters, which a
    // terminal would obey and the window's box cannot take. A damaged text
    // has its length named already, not the zeros past its end.
    void ByteStrani(std::int64_t numero, const char* campo, std::string_view testo, bool danneggiato) {
        if (HaByteNonDefiniti(testo))
            Byte(numero, campo, testo, ByteNonDefinito, "byte non definiti", " ha byte che la code page 1252 non definisce:");
        if (!danneggiato && std::any_of(testo.begin(), testo.end(), DiControllo))
            Byte(numero, campo, testo, DiControllo, "caratteri di controllo", " ha caratteri di controllo:");
    }

    void Chiudi() {
        if (InJson)
            Scrivi(stdout, std::string("],\"integro\":") + (Problemi == 0 ? "true" : "false") + "}");
        else if (Problemi == 0)
            Scrivi(stdout, "  nessun problema\n");
    }

    void NonAperto(const std::string& nome, const std::string& errore) {
        if (InJson) {
            Scrivi(stdout, std::string(PrimoFile ? "\n" : ",\n") +
                               Json({{"file", QString::fromStdString(nome)},
                                     {"errore", QString::fromStdString(errore)},
                                     {"integro", false}}));
            PrimoFile = false;
        } else {
            Scrivi(stderr, "kvn: " + errore + "\n");
        }
    }

    std::int64_t Problemi = 0;
    Avanzamento* Linea = nullptr;  // the progress of the file being checked, cleared before a line

private:
    static std::string Stringa(const std::string& testo) {
        const std::string riga = Json({{"s", QString::fromStdString(testo)}});  // {"s":"..."}
        return riga.substr(5, riga.size() - 6);
    }

    // One problem, as a JSON object or as a line: only the one written is made.
    template <class InJsonDi, class InTestoDi>
    void Aggiungi(InJsonDi&& problema, InTestoDi&& testo) {
        if (InJson) {
            Scrivi(stdout, (Problemi == 0 ? "" : ",") + Json(problema()));
        } else {
            if (Linea) Linea->Pulisci();
            Scrivi(stdout, "  " + testo() + "\n");
        }
        ++Problemi;
    }

    // One problem naming the bytes of Testo for which Quali holds.
    void Byte(std::int64_t numero, const char* campo, std::string_view testo, bool (*quali)(char),
              const char* problema, const char* frase) {
        QJsonArray byte;
        std::string elenco;
        for (const char c : testo) {
            if (!quali(c)) continue;
            const auto valore = static_cast<unsigned char>(c);
            byte.append(valore);
            char esadecimale[8];
            std::snprintf(esadecimale, sizeof esadecimale, " 0x%02X", valore);
            elenco += esadecimale;
        }
        Aggiungi(
            [&] {
                return QJsonObject{{"problema", problema}, {"record", qint64(numero)}, {"campo", campo}, {"byte", byte}};
            },
            [&] { return "record " + std::to_string(numero) + ": la " + campo + frase + elenco; });
    }

    bool InJson;
    bool PrimoFile = true;
};

QStringList FileDaLeggere(const Analisi& analisi, const Riga& riga) {
    const QStringList file = analisi.Parser.positionalArguments();
    if (file.isEmpty())
        throw ErroreUso(riga.Argomenti.front().mid(4).toStdString() + " vuole almeno un FILE.");
    return file;
}

}  // namespace

int Controlla(const Riga& riga) {
    Analisi analisi(
        "Controlla ogni FILE di memoria e ne elenca i problemi: una coda spaiata\n"
        "(byte dopo l'ultimo record intero), una lunghezza oltre 60, una domanda\n"
        "vuota, byte che la code page 1252 non definisce, caratteri di controllo\n"
        "(che un terminale eseguirebbe). Esce con 0 se tutti i file sono interi e\n"
        "puliti, con 1 altrimenti. I file vengono solo letti; FILE - è lo standard\n"
        "input.",
        Analisi::Nessuna);
    QCommandLineOption json("json", "Scrive il resoconto in JSON: un oggetto per file.");
    analisi.Parser.addOption(json);
    analisi.Parser.addPositionalArgument("FILE", "Una memoria da controllare.", "FILE...");
    if (const auto esito = analisi.Leggi(riga)) return *esito;
    const QStringList file = FileDaLeggere(analisi, riga);

    bool puliti = true;
    Resoconto resoconto(analisi.Parser.isSet(json));
    for (const QString& nome : file) {
        std::unique_ptr<C_analizza> memoria;
        try {
            memoria = std::make_unique<C_analizza>(DaLeggere(riga.NomeFile(nome)), C_analizza::Accesso::SolaLettura);
        } catch (const EStreamError& errore) {
            resoconto.NonAperto(nome.toStdString(), MessaggioConMotivo(errore));
            puliti = false;
            continue;
        }
        const LettoreRecord lettore = memoria->Lettore();
        const std::int64_t quanti = lettore.NumeroRecord();
        resoconto.Inizia(nome.toStdString(), quanti, lettore.CodaSpaiata());
        if (!lettore.PuoEssereMemoria()) resoconto.NonMemoria();
        // JSON's lines are written in pieces: no progress between them on one terminal.
        Avanzamento avanzamento("controlla", quanti, "record", analisi.Parser.isSet(json));
        resoconto.Linea = &avanzamento;
        lettore.PerOgniBlocco([&](std::span<RecordMemoria> blocco, std::int64_t primo) {
            for (std::size_t k = 0; k < blocco.size(); ++k) {
                const RecordMemoria& record = blocco[k];
                const std::int64_t numero = primo + static_cast<std::int64_t>(k) + 1;
                if (record.DomandaDanneggiata()) resoconto.Lunghezza(numero, "domanda", record.LunDomanda);
                if (record.RispostaDanneggiata()) resoconto.Lunghezza(numero, "risposta", record.LunRisposta);
                if (record.TestoDomanda().empty()) resoconto.DomandaVuota(numero);
                resoconto.ByteStrani(numero, "domanda", record.TestoDomanda(), record.DomandaDanneggiata());
                resoconto.ByteStrani(numero, "risposta", record.TestoRisposta(), record.RispostaDanneggiata());
            }
            avanzamento.Fatti(primo + static_cast<std::int64_t>(blocco.size()));
        });
        avanzamento.Chiudi();
        resoconto.Linea = nullptr;
        puliti = puliti && resoconto.Problemi == 0;
        resoconto.Chiudi();
    }
    resoconto.Termina();
    return puliti ? 0 : EsitoErrore;
}

namespace {

// Both halves of the product of X and a fixed odd number, folded together:
// every bit of X reaches every bit of the result.
std::uint64_t Mescola(std::uint64_t x) {
    __extension__ using Doppio = unsigned __int128;
    const Doppio prodotto = static_cast<Doppio>(x) * 0x9E3779B97F4A7C15u;
    return static_cast<std::uint64_t>(prodotto >> 64) ^ static_cast<std::uint64_t>(prodotto);
}

// Records read back by their place, kept so that one read back again and
// again (a question many records ask, the pair every memory begins with)
// is read from its file once: up to Quanti of them, then no more are kept.
// Several threads may ask at once; a record kept never changes.
class RecordRiletti {
public:
    explicit RecordRiletti(std::uint64_t quanti)
        : Indice(quanti, quanti), Voci(quanti * sizeof(Voce)), Capienza(quanti) {}

    // The record at Posto, read by Leggi(posto, riserva) when it is not
    // kept; then kept, or left in Riserva once there is no more room.
    template <class Leggi>
    const RecordMemoria& Record(std::uint64_t posto, RecordMemoria& riserva, Leggi&& leggi) {
        const std::uint64_t hash = Mescola(posto);
        const auto stesso = [&](std::uint64_t i) { return VoceDi(i).Posto == posto; };
        if (const std::int64_t tenuta = Indice.Cerca(hash, stesso); tenuta >= 0) return VoceDi(tenuta).Letto;
        leggi(posto, riserva);
        if (Usate.load(std::memory_order_relaxed) >= Capienza) return riserva;
        const std::uint64_t nuova = Usate.fetch_add(1, std::memory_order_relaxed);
        if (nuova >= Capienza) return riserva;
        VoceDi(nuova) = {posto, riserva};
        // Written before it is found: the table's entry goes in after.
        const std::int64_t tenuta = Indice.Trova<true>(hash, nuova, stesso);
        return VoceDi(tenuta >= 0 ? static_cast<std::uint64_t>(tenuta) : nuova).Letto;
    }

private:
    struct Voce {
        std::uint64_t Posto;
        RecordMemoria Letto;
    };
    Voce& VoceDi(std::uint64_t i) const { return Voci.Come<Voce>()[i]; }

    TabellaVisti Indice;  // each kept record's room, by its place
    AreaGrande Voci;
    const std::uint64_t Capienza;
    std::atomic<std::uint64_t> Usate = 0;
};

// Room for the records read back most often, about one in 32 of a
// reading's records: 4 bytes for each record read.
std::uint64_t RilettiPer(std::int64_t record) { return std::max<std::uint64_t>(64, static_cast<std::uint64_t>(record) / 32); }

// The records read back last: the one asked for, or, when it comes right
// after those read back before, a run of records from it on. A memory that
// repeats another in order (one sent again, grown since) is then read back
// a run at a time rather than a record at a time.
class SerieRiletta {
public:
    // The record at Posto, when it was read back last; else null.
    const RecordMemoria* Record(std::uint64_t posto) const {
        return posto - Primo < Letti ? &Serie[posto - Primo] : nullptr;
    }
    // Reads the record at Posto, or the run from it on, by Leggi(posto,
    // dove, quanti), which returns how many it read; returns the record.
    // Raises EReadError when not even that one is there.
    template <class Leggi>
    const RecordMemoria& Rileggi(std::uint64_t posto, Leggi&& leggi) {
        Letti = 0;
        const std::size_t letti = leggi(posto, Serie.data(), posto == Seguente ? Serie.size() : 1);
        if (letti == 0) throw EReadError();
        Primo = posto;
        Letti = letti;
        Seguente = posto + letti;
        return Serie[0];
    }

private:
    std::array<RecordMemoria, 64> Serie{};
    std::uint64_t Primo = 0;
    std::size_t Letti = 0;
    std::uint64_t Seguente = UINT64_MAX;  // the place after the last read back
};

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

std::uint64_t HashTesto(std::string_view testo, std::uint64_t seme) {
    return Mescola(std::hash<std::string_view>{}(testo) ^ seme);
}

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
    const QStringList file = FileDaLeggere(analisi, riga);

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

namespace {

// How often each word comes, every word's bytes kept once.
class ContaParole {
public:
    void Conta(std::string_view parola, std::int64_t volte = 1) { Conta(parola, volte, ChiaveDi(parola)); }
    // The same with the word's key, from PerOgni.
    void Conta(std::string_view parola, std::int64_t volte, std::uint64_t chiave) {
        const std::size_t dove = Posti.Cerca(Mescola(chiave), [&](std::uint32_t n) {
            return Chiavi[n - 1] == chiave && (parola.size() <= MaxChiave || Parola(n) == parola);
        });
        if (const std::uint32_t n = Posti[dove]) {
            Volte[n - 1] += volte;
            return;
        }
        if (Volte.size() >= UINT32_MAX - 1) throw std::bad_alloc();
        Testi.append(parola);
        Fini.push_back(Testi.size());
        Chiavi.push_back(chiave);
        Volte.push_back(volte);
        Posti.Occupa(dove, static_cast<std::uint32_t>(Volte.size()),
                     [this](std::uint32_t n) { return Mescola(Chiavi[n - 1]); });
    }

    // Fai(word, how often, its key) for every word.
    template <class F>
    void PerOgni(F&& fai) const {
        for (std::uint32_t n = 1; n <= Volte.size(); ++n) fai(Parola(n), Volte[n - 1], Chiavi[n - 1]);
    }
    std::size_t Quante() const { return Volte.size(); }

private:
    // A word of up to seven bytes is its own key, as the word rule packs
    // it; a longer one's is its hash with the top byte all ones, which no
    // short word's key has. Most words are short: compared as one number.
    static std::uint64_t ChiaveDi(std::string_view parola) {
        return parola.size() <= MaxChiave ? Chiave(parola) : HashTesto(parola, 0) | 0xFF00000000000000u;
    }
    // Word N, from 1.
    std::string_view Parola(std::uint32_t n) const { return {Testi.data() + Fini[n - 1], Fini[n] - Fini[n - 1]}; }

    TabellaAperta<std::uint32_t> Posti{64};  // the words' numbers, from 1
    std::string Testi;                        // every word's bytes, back to back
    std::vector<std::size_t> Fini{0};         // word n is Testi[Fini[n - 1], Fini[n])
    std::vector<std::uint64_t> Chiavi;        // each word's key
    std::vector<std::int64_t> Volte;
};

constexpr std::int64_t RecordPerAiuto = 1 << 15;  // about 4 MB: less is not worth a thread
constexpr unsigned MassimoContatori = 8;
constexpr std::size_t RecordPerBlocco = LettoreRecord::RecordPerBlocco;

// statistiche's counting, shared by threads that each claim the next block
// of records until none is left. Each question and each pair met is known
// by one entry of one table, for the first of its records that got there:
// a record whose question is new brings a new pair too, so a pair needs an
// entry of its own only when its question came before with another answer.
// One entry at most for each record, whatever the order the threads go in.
class Conteggio {
public:
    Conteggio(const LettoreRecord& memoria, std::int64_t record, FunzioneHash hash)
        : Memoria(memoria), Record(record), Hash(hash),
          Visti(static_cast<std::uint64_t>(record), static_cast<std::uint64_t>(record)), Riletti(RilettiPer(record)) {}

    // What one thread counted, and what stopped it; on cache lines of its
    // own, which no other thread's counting touches.
    struct alignas(64) Parte {
        Statistica Conti;
        ContaParole Parole;
        std::exception_ptr Errore;
    };

    // Counts blocks until none is left; the thread that shows the progress
    // passes Avanzamento.
    void Conta(Parte& parte, Avanzamento* avanzamento) noexcept {
        try {
            Blocco blocco(Memoria, Riletti, static_cast<std::size_t>(std::min<std::int64_t>(Record, RecordPerBlocco)));
            for (;;) {
                const std::int64_t primo = Prossimo.fetch_add(RecordPerBlocco);
                if (primo >= Record) return;
                const auto chiesti = static_cast<std::size_t>(std::min<std::int64_t>(Record - primo, RecordPerBlocco));
                blocco.Leggi(primo, chiesti);
                ContaBlocco(blocco, parte);
                const std::int64_t fatti = Fatti.fetch_add(static_cast<std::int64_t>(chiesti)) + static_cast<std::int64_t>(chiesti);
                if (avanzamento) avanzamento->Fatti(fatti);
            }
        } catch (...) {
            parte.Errore = std::current_exception();
        }
    }

private:
    // A thread's block of records.
    class Blocco {
    public:
        Blocco(const LettoreRecord& memoria, RecordRiletti& riletti, std::size_t capienza)
            : Hash(capienza), Memoria(memoria), Riletti(riletti), Record(capienza) {}

        void Leggi(std::int64_t primo, std::size_t chiesti) {
            Primo = static_cast<std::uint64_t>(primo);
            Letti = Memoria.Leggi(primo, Record.data(), chiesti);
        }
        std::span<const RecordMemoria> Letto() const { return {Record.data(), Letti}; }
        std::uint64_t Primo = 0;
        std::vector<std::uint64_t> Hash;  // each record's question's

        // The record at Posto: from the block when it is there. Read
        // already by a thread, it is gone only if the file was cut since.
        const RecordMemoria& Riletto(std::uint64_t posto) {
            if (posto - Primo < Letti) return Record[posto - Primo];
            if (const RecordMemoria* inSerie = Serie.Record(posto)) return *inSerie;
            return Riletti.Record(posto, Riserva, [this](std::uint64_t p, RecordMemoria& letto) {
                letto = Serie.Rileggi(p, [this](std::uint64_t da, RecordMemoria* dove, std::size_t quanti) {
                    return Memoria.Leggi(static_cast<std::int64_t>(da), dove, quanti);
                });
            });
        }

    private:
        const LettoreRecord& Memoria;
        RecordRiletti& Riletti;
        std::vector<RecordMemoria> Record;
        std::size_t Letti = 0;
        RecordMemoria Riserva{};
        SerieRiletta Serie;
    };

    void ContaBlocco(Blocco& blocco, Parte& parte) {
        const std::span<const RecordMemoria> letto = blocco.Letto();
        for (std::size_t k = 0; k < letto.size(); ++k) blocco.Hash[k] = Hash(letto[k].TestoDomanda(), 0);
        for (std::size_t k = 0; k < std::min(Anticipo, letto.size()); ++k) Visti.Anticipa(blocco.Hash[k]);
        Statistica conti;  // the block's, added to the part's at the end
        ListaVista parole;
        for (std::size_t k = 0; k < letto.size(); ++k) {
            if (k + Anticipo < letto.size()) Visti.Anticipa(blocco.Hash[k + Anticipo]);
            const std::string_view domanda = letto[k].TestoDomanda(), risposta = letto[k].TestoRisposta();
            const std::uint64_t posto = blocco.Primo + k;
            ++conti.Letti;
            if (risposta.empty()) ++conti.RisposteVuote;
            Dividi(domanda, parole);
            for (const std::string_view parola : parole)
                if (!parola.empty() && !ParolaEsclusa(parola)) parte.Parole.Conta(parola);

            const RecordMemoria* trovato = nullptr;  // the record met before with this question
            const auto stessaDomanda = [&](std::uint64_t visto) {
                trovato = &blocco.Riletto(visto);
                return trovato->TestoDomanda() == domanda;
            };
            if (Visti.Trova<true>(blocco.Hash[k], posto, stessaDomanda) < 0) {
                ++conti.DomandeDiverse;
                continue;
            }
            if (trovato->TestoRisposta() == risposta) {
                ++conti.Doppi;
                continue;
            }
            const auto stessaCoppia = [&](std::uint64_t visto) {
                const RecordMemoria& altro = blocco.Riletto(visto);
                return altro.TestoDomanda() == domanda && altro.TestoRisposta() == risposta;
            };
            if (Visti.Trova<true>(Hash(risposta, blocco.Hash[k]), posto, stessaCoppia) >= 0) ++conti.Doppi;
        }
        parte.Conti.Letti += conti.Letti;
        parte.Conti.DomandeDiverse += conti.DomandeDiverse;
        parte.Conti.Doppi += conti.Doppi;
        parte.Conti.RisposteVuote += conti.RisposteVuote;
    }

    static constexpr std::size_t Anticipo = 16;
    const LettoreRecord& Memoria;
    const std::int64_t Record;
    const FunzioneHash Hash;
    TabellaVisti Visti;
    RecordRiletti Riletti;
    std::atomic<std::int64_t> Prossimo = 0;  // the first record of the next block to claim
    std::atomic<std::int64_t> Fatti = 0;     // records counted
};

}  // namespace

namespace {

using Classifica = std::vector<std::pair<std::string, std::int64_t>>;

// The Quante words of Parole that come most often, the most first and equals
// by their bytes, as statistiche shows them.
template <class Coppie>
void Ordina(Coppie& parole, std::size_t quante) {
    const auto prima = [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    };
    const auto fine = parole.begin() + static_cast<std::ptrdiff_t>(std::min(quante, parole.size()));
    std::partial_sort(parole.begin(), fine, parole.end(), prima);
    parole.erase(fine, parole.end());
}

// The Quante words the parts counted most often. A word may be in every
// part: each of Fili threads adds up the parts' counts of its share of the
// words (by their keys) and ranks them, then the shares' best are ranked.
Classifica PiuComuni(const std::vector<Conteggio::Parte>& parti, std::size_t quante) {
    const std::size_t fili = parti.size();
    std::vector<Classifica> migliori(fili);
    std::vector<std::exception_ptr> errori(fili);
    const auto somma = [&](std::size_t mia) noexcept {
        try {
            ContaParole parole;
            const ContaParole* sola = fili == 1 ? &parti[0].Parole : nullptr;  // nothing to add up
            if (!sola)
                for (const Conteggio::Parte& parte : parti)
                    parte.Parole.PerOgni([&](std::string_view parola, std::int64_t volte, std::uint64_t chiave) {
                        if ((Mescola(chiave) >> 32) % fili == mia) parole.Conta(parola, volte, chiave);
                    });
            std::vector<std::pair<std::string_view, std::int64_t>> tutte;
            tutte.reserve((sola ? sola : &parole)->Quante());
            (sola ? sola : &parole)->PerOgni([&](std::string_view parola, std::int64_t volte, std::uint64_t) {
                tutte.emplace_back(parola, volte);
            });
            Ordina(tutte, quante);
            migliori[mia].assign(tutte.begin(), tutte.end());
        } catch (...) {
            errori[mia] = std::current_exception();
        }
    };
    std::vector<std::thread> aiuti;
    aiuti.reserve(fili);
    std::size_t partiti = 1;
    try {
        for (; partiti < fili; ++partiti) aiuti.emplace_back(somma, partiti);
    } catch (const std::system_error&) {
        // The shares of the threads not had are added up here.
    }
    for (std::size_t i = partiti; i < fili; ++i) somma(i);
    somma(0);
    for (std::thread& aiuto : aiuti) aiuto.join();
    Classifica tutte;
    for (std::size_t i = 0; i < fili; ++i) {
        if (errori[i]) std::rethrow_exception(errori[i]);
        std::move(migliori[i].begin(), migliori[i].end(), std::back_inserter(tutte));
    }
    Ordina(tutte, quante);
    return tutte;
}

}  // namespace

Statistica ContaMemoria(const LettoreRecord& memoria, Avanzamento* avanzamento, FunzioneHash hash,
                        std::size_t parole) {
    const std::int64_t record = memoria.NumeroRecord();
    Conteggio conteggio(memoria, record, hash);

    // Helper threads on the other cores for a large memory; this thread
    // counts too, alone when no thread can be had, and shows the progress.
    const unsigned core = std::clamp(std::thread::hardware_concurrency(), 1u, MassimoContatori);
    const auto aiuti = static_cast<std::size_t>(std::min<std::int64_t>(core - 1, record / RecordPerAiuto));
    std::vector<Conteggio::Parte> parti(aiuti + 1);
    std::vector<std::thread> contatori;
    contatori.reserve(aiuti);  // no reallocation can fail once a thread runs
    for (std::size_t i = 1; i <= aiuti; ++i) {
        try {
            contatori.emplace_back(&Conteggio::Conta, &conteggio, std::ref(parti[i]), nullptr);
        } catch (const std::system_error&) {
            break;
        }
    }
    conteggio.Conta(parti[0], avanzamento);
    for (std::thread& contatore : contatori) contatore.join();
    parti.resize(contatori.size() + 1);  // those that never ran counted nothing

    Statistica statistica;
    for (const Conteggio::Parte& parte : parti) {
        if (parte.Errore) std::rethrow_exception(parte.Errore);
        statistica.Letti += parte.Conti.Letti;
        statistica.DomandeDiverse += parte.Conti.DomandeDiverse;
        statistica.Doppi += parte.Conti.Doppi;
        statistica.RisposteVuote += parte.Conti.RisposteVuote;
    }
    statistica.Parole = PiuComuni(parti, parole);
    return statistica;
}

int Statistiche(const Riga& riga) {
    Analisi analisi(
        "Conta nella memoria FILE (senza FILE, memoria.kvn) i record, le domande\n"
        "diverse, i record doppi (domanda e risposta uguali a un record precedente),\n"
        "le risposte vuote, e mostra le parole più comuni delle domande, come le\n"
        "vede Tivarda (senza articoli, preposizioni e congiunzioni).",
        Analisi::ConMemoria | Analisi::ConGrezzo | Analisi::SoloLettura);
    analisi.Parser.addPositionalArgument("FILE", "La memoria.", "[FILE]");
    if (const auto esito = analisi.Leggi(riga)) return *esito;

    C_analizza memoria(analisi.FileFacoltativo(riga), C_analizza::Accesso::SolaLettura);
    Avanzamento avanzamento("statistiche", memoria.NumeroRecord());
    constexpr std::size_t ParoleMostrate = 10;
    const Statistica conti = ContaMemoria(memoria.Lettore(), &avanzamento, HashTesto, ParoleMostrate);
    avanzamento.Chiudi();

    Scrivi(stdout, "record: " + std::to_string(memoria.NumeroRecord()) + "\n");
    Scrivi(stdout, "domande diverse: " + std::to_string(conti.DomandeDiverse) + "\n");
    Scrivi(stdout, "record doppi: " + std::to_string(conti.Doppi) + "\n");
    Scrivi(stdout, "risposte vuote: " + std::to_string(conti.RisposteVuote) + "\n");
    if (const std::int64_t coda = memoria.Lettore().CodaSpaiata())
        Scrivi(stdout, "coda spaiata: " + std::to_string(coda) + " byte\n");

    if (conti.Parole.empty()) return 0;
    Scrivi(stdout, "parole più comuni delle domande:\n");
    for (const auto& [parola, volte] : conti.Parole)
        Scrivi(stdout, "  " + riga.Testo(parola) + "\t" + std::to_string(volte) + "\n");
    return 0;
}
