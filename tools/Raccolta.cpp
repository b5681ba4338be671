// Gathering memories sent in: checking them, joining them, counting them.
#include "tools/Comandi.h"

#include "core/AreaGrande.h"
#include "core/TabellaAperta.h"
#include "platform/finestre/AnsiText.h"

#include <QJsonArray>

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

// Question and answer in one string, told apart by the question's length.
void ChiaveCoppia(const RecordMemoria& record, std::string& chiave) {
    const std::string_view domanda = record.TestoDomanda();
    chiave.assign(1, static_cast<char>(domanda.size()));
    chiave += domanda;
    chiave += record.TestoRisposta();
}

// The texts met so far, each kept once: memory grows with the distinct
// texts, not with how often they come. A table of places, and the texts
// end to end, both in large pages: a look-up is mostly one cache line, and
// filling them faults seldom.
class TestiVisti {
public:
    bool Nuovo(std::string_view testo) { return Nuovo(testo, HashDi(testo)); }  // true the first time TESTO comes
    // The same with the text's hash, from HashDi, once Anticipa has asked
    // for its place a little before: the places of the texts coming next
    // are fetched from memory while this one is looked at.
    bool Nuovo(std::string_view testo, std::uint64_t hash);
    void Anticipa(std::uint64_t hash) const { Posti.Anticipa(hash); }
    static std::uint64_t HashDi(std::string_view testo) { return std::hash<std::string_view>{}(testo); }
    std::size_t Quanti() const { return Posti.Quanti(); }
    // Room made at once for about Testi texts of Byte bytes in all, so that
    // a large join copies nothing as it grows.
    void Prevedi(std::size_t testi, std::size_t byte);

private:
    // A text's place: the top half of its hash (never 0, so neither is the
    // place) above where it is among the texts, in steps of Passo. There it
    // has its length in one byte, then its bytes.
    static constexpr std::size_t Passo = 8;
    static std::uint64_t SegnoDi(std::uint64_t hash) { return (hash >> 32) | 1; }
    static std::uint64_t Segno(std::uint64_t posto) { return posto >> 32; }
    static std::size_t Occupa(std::size_t byte) { return (1 + byte + Passo - 1) / Passo * Passo; }
    std::string_view Testo(std::uint64_t posto) const {
        const char* inizio = Testi.Come<const char>() + (posto & UINT32_MAX) * Passo;
        return {inizio + 1, static_cast<unsigned char>(*inizio)};
    }
    // Places move as the table grows, each by its text's hash.
    auto HashDelPosto() const {
        return [this](std::uint64_t posto) { return HashDi(Testo(posto)); };
    }
    void FaiSpazio(std::size_t byte);

    TabellaAperta<std::uint64_t> Posti{1024};
    AreaGrande Testi;
    std::size_t Usati = 0;  // bytes of Testi taken
};

bool TestiVisti::Nuovo(std::string_view testo, std::uint64_t hash) {
    const std::uint64_t segno = SegnoDi(hash);
    const std::size_t posto =
        Posti.Cerca(hash, [&](std::uint64_t visto) { return Segno(visto) == segno && Testo(visto) == testo; });
    if (Posti[posto] != 0) return false;
    const std::size_t occupa = Occupa(testo.size());
    if (Usati + occupa > Testi.Byte()) FaiSpazio(std::max(2 * Testi.Byte(), Usati + occupa + 4096));
    if (Usati / Passo > UINT32_MAX) throw std::bad_alloc();
    char* const dove = Testi.Come<char>() + Usati;
    dove[0] = static_cast<char>(testo.size());  // at most 255: a record's texts are shorter
    std::memcpy(dove + 1, testo.data(), testo.size());
    Posti.Occupa(posto, segno << 32 | Usati / Passo, HashDelPosto());
    Usati += occupa;
    return true;
}

void TestiVisti::Prevedi(std::size_t testi, std::size_t byte) {
    Posti.Prevedi(testi, HashDelPosto());
    if (byte > Testi.Byte()) FaiSpazio(byte + testi * Passo);
}

void TestiVisti::FaiSpazio(std::size_t byte) {
    AreaGrande nuova(byte);
    if (Usati) std::memcpy(nuova.Come<char>(), Testi.Come<const char>(), Usati);
    Testi = std::move(nuova);
}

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

private:
    static std::string Stringa(const std::string& testo) {
        const std::string riga = Json({{"s", QString::fromStdString(testo)}});  // {"s":"..."}
        return riga.substr(5, riga.size() - 6);
    }

    // One problem, as a JSON object or as a line: only the one written is made.
    template <class InJsonDi, class InTestoDi>
    void Aggiungi(InJsonDi&& problema, InTestoDi&& testo) {
        if (InJson)
            Scrivi(stdout, (Problemi == 0 ? "" : ",") + Json(problema()));
        else
            Scrivi(stdout, "  " + testo() + "\n");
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
        resoconto.Inizia(nome.toStdString(), lettore.NumeroRecord(), lettore.CodaSpaiata());
        if (!lettore.PuoEssereMemoria()) resoconto.NonMemoria();
        lettore.PerOgniRecord([&](const RecordMemoria& record, std::int64_t posto) {
            const std::int64_t numero = posto + 1;
            if (record.DomandaDanneggiata()) resoconto.Lunghezza(numero, "domanda", record.LunDomanda);
            if (record.RispostaDanneggiata()) resoconto.Lunghezza(numero, "risposta", record.LunRisposta);
            if (record.TestoDomanda().empty()) resoconto.DomandaVuota(numero);
            resoconto.ByteStrani(numero, "domanda", record.TestoDomanda(), record.DomandaDanneggiata());
            resoconto.ByteStrani(numero, "risposta", record.TestoRisposta(), record.RispostaDanneggiata());
        });
        puliti = puliti && resoconto.Problemi == 0;
        resoconto.Chiudi();
    }
    resoconto.Termina();
    return puliti ? 0 : EsitoErrore;
}

namespace {

// What unisci did with one input.
struct Conti {
    std::int64_t Presi = 0, Doppioni = 0, Coda = 0;
};

// An input as it was checked, to be found the same when it is read.
struct Ingresso {
    std::string Nome;
    std::int64_t Byte = 0, Record = 0;
};

// Every input checked before anything is written, one at a time and let go
// before the next, so that any number of them can be joined: one that is
// missing, cannot be read or is no memory stops the join before it starts.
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

// A join of a file that changed under it would be neither the file before
// nor the one after.
void NonCambiato(const Ingresso& ingresso, std::int64_t letti, std::int64_t byte, const QString& uscita) {
    if (letti == ingresso.Record && byte == ingresso.Byte) return;
    const std::string quanto = byte == ingresso.Byte ? std::string()
                                                     : " (" + std::to_string(ingresso.Byte) + " byte, poi " +
                                                           std::to_string(byte) + ")";
    throw Exception(ingresso.Nome + " è cambiato mentre veniva letto" + quanto + ": " + uscita.toStdString() +
                    " non viene scritto.");
}

// Every whole record of the memory, rewritten as Tivarda writes it.
void CopiaTutti(const LettoreRecord& memoria, ScritturaAtomica& scrittura, Conti& conti) {
    memoria.PerOgniBlocco([&](std::span<RecordMemoria> blocco, std::int64_t) {
        for (RecordMemoria& record : blocco) record = RecordPulito(record);
        scrittura.Scrivi(blocco);
        conti.Presi += static_cast<std::int64_t>(blocco.size());
    });
}

// The same, but a record whose question and answer came already, in this
// input or an earlier one, is left out.
class SenzaDoppioni {
public:
    // Room for Totale records, all distinct, at their longest.
    explicit SenzaDoppioni(std::size_t totale) { Visti.Prevedi(totale, totale * (1 + 2 * MaxTesto)); }

    void Copia(const LettoreRecord& memoria, ScritturaAtomica& scrittura, Conti& conti) {
        memoria.PerOgniBlocco([&](std::span<RecordMemoria> blocco, std::int64_t) {
            const std::size_t tenuti = Filtra(blocco, conti);
            scrittura.Scrivi(blocco.first(tenuti));
            conti.Presi += static_cast<std::int64_t>(tenuti);
        });
    }

private:
    // Moves the block's new records to its front, rewritten; returns how many.
    std::size_t Filtra(std::span<RecordMemoria> blocco, Conti& conti) {
        // Keys and hashes sized to the blocks met, not to the largest block
        // there can be: a small memory's join makes little room.
        if (Chiavi.size() < blocco.size()) {
            Chiavi.resize(blocco.size());
            Hash.resize(blocco.size());
        }
        for (std::size_t k = 0; k < blocco.size(); ++k) {
            ChiaveCoppia(blocco[k], Chiavi[k]);
            Hash[k] = TestiVisti::HashDi(Chiavi[k]);
        }
        for (std::size_t k = 0; k < std::min(Anticipo, blocco.size()); ++k) Visti.Anticipa(Hash[k]);
        std::size_t tenuti = 0;
        for (std::size_t k = 0; k < blocco.size(); ++k) {
            if (k + Anticipo < blocco.size()) Visti.Anticipa(Hash[k + Anticipo]);
            if (!Visti.Nuovo(Chiavi[k], Hash[k])) {
                ++conti.Doppioni;
                continue;
            }
            blocco[tenuti++] = RecordPulito(blocco[k]);
        }
        return tenuti;
    }

    // A record's place is asked for this many records before it is looked
    // at: about as many fetches as a core keeps going at once.
    static constexpr std::size_t Anticipo = 16;
    TestiVisti Visti;  // grows with the distinct records
    std::vector<std::string> Chiavi;
    std::vector<std::uint64_t> Hash;
};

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

    // The option is looked at once, not at every record: two loops.
    std::vector<Conti> conti(memorie.size());
    std::optional<SenzaDoppioni> filtro;
    if (togliDoppioni) {
        std::size_t totale = 0;
        for (const Ingresso& memoria : memorie) totale += static_cast<std::size_t>(memoria.Record);
        filtro.emplace(totale);
    }
    for (std::size_t i = 0; i < memorie.size(); ++i) {
        const FileMemoria memoria(memorie[i].Nome, FileMemoria::Accesso::SolaLettura);
        const LettoreRecord lettore = memoria.Lettore();
        NonCambiato(memorie[i], lettore.NumeroRecord(), memoria.Dimensione(), uscita);
        conti[i].Coda = lettore.CodaSpaiata();
        if (filtro)
            filtro->Copia(lettore, scrittura, conti[i]);
        else
            CopiaTutti(lettore, scrittura, conti[i]);
        NonCambiato(memorie[i], conti[i].Presi + conti[i].Doppioni, memoria.Dimensione(), uscita);
    }
    scrittura.Conferma();
    ScriviResoconto(scrittura, file, conti, togliDoppioni, uscita);
    return 0;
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
    TestiVisti domande, coppie;
    std::unordered_map<std::string, std::int64_t> parole;
    std::int64_t doppi = 0, risposteVuote = 0;
    ListaParole lista;
    std::string chiave;
    memoria.Lettore().PerOgniRecord([&](const RecordMemoria& record, std::int64_t) {
        domande.Nuovo(record.TestoDomanda());
        ChiaveCoppia(record, chiave);
        if (!coppie.Nuovo(chiave)) ++doppi;
        if (record.TestoRisposta().empty()) ++risposteVuote;
        C_analizza::DividiParole(record.TestoDomanda(), lista);
        for (const std::string& parola : lista)
            if (!parola.empty() && !ParolaEsclusa(parola)) ++parole[parola];
    });

    Scrivi(stdout, "record: " + std::to_string(memoria.NumeroRecord()) + "\n");
    Scrivi(stdout, "domande diverse: " + std::to_string(domande.Quanti()) + "\n");
    Scrivi(stdout, "record doppi: " + std::to_string(doppi) + "\n");
    Scrivi(stdout, "risposte vuote: " + std::to_string(risposteVuote) + "\n");
    if (const std::int64_t coda = memoria.Lettore().CodaSpaiata())
        Scrivi(stdout, "coda spaiata: " + std::to_string(coda) + " byte\n");

    constexpr std::size_t ParoleMostrate = 10;
    std::vector<std::pair<std::string, std::int64_t>> classifica(parole.begin(), parole.end());
    const auto prima = [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    };
    const auto fine = classifica.begin() + static_cast<std::ptrdiff_t>(std::min(ParoleMostrate, classifica.size()));
    std::partial_sort(classifica.begin(), fine, classifica.end(), prima);
    if (classifica.empty()) return 0;
    Scrivi(stdout, "parole più comuni delle domande:\n");
    for (auto voce = classifica.begin(); voce != fine; ++voce)
        Scrivi(stdout, "  " + riga.Testo(voce->first) + "\t" + std::to_string(voce->second) + "\n");
    return 0;
}
