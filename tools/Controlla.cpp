// controlla: what is wrong with each memory file, as lines or as JSON.
#include "tools/Avanzamento.h"
#include "tools/Comandi.h"

#include "core/TestoMemoria.h"

#include <QJsonArray>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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

    // Coda is the bytes after the last whole record; a stray tail is a
    // problem only of a file that reads as records.
    void Inizia(const std::string& nome, std::int64_t record, std::int64_t coda, bool estraneo) {
        Problemi = 0;
        if (InJson) {
            Scrivi(stdout, std::string(PrimoFile ? "\n" : ",\n") + "{\"file\":" + Stringa(nome) +
                               ",\"record\":" + std::to_string(record) + ",\"coda\":" +
                               std::to_string(coda) + ",\"problemi\":[");
        } else {
            // Written with the first problem or the verdict: the progress
            // line comes before the file's lines, never between them.
            Intestazione = nome + ": " + std::to_string(record) + " record\n";
        }
        PrimoFile = false;
        if (coda > 0 && !estraneo)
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

    // A file that is no memory and reads as none: Danneggiati of its first
    // Visti records are damaged, the first among them.
    void Estraneo(std::int64_t danneggiati, std::int64_t visti) {
        Aggiungi(
            [&] {
                return QJsonObject{
                    {"problema", "non è una memoria"}, {"danneggiati", qint64(danneggiati)}, {"su", qint64(visti)}};
            },
            [&] {
                return "non è una memoria di Tivarda: " + std::to_string(danneggiati) + " dei primi " +
                       std::to_string(visti) +
                       " record, il primo compreso, hanno una lunghezza oltre 60; i record non vengono "
                       "controllati uno per uno";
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
            Scrivi(stdout, std::exchange(Intestazione, {}) + "  nessun problema\n");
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
            Scrivi(stdout, std::exchange(Intestazione, {}) + "  " + testo() + "\n");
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
    std::string Intestazione;  // "NOME: N record", until the file's first line
};

// How many of the first records (a block at most) are damaged, and of how
// many. A memory damaged here and there has few; a file of another kind
// (a program, a text, a picture) read as records has most.
std::pair<std::int64_t, std::int64_t> DanneggiatiAllInizio(const LettoreRecord& lettore) {
    std::vector<RecordMemoria> primi(
        static_cast<std::size_t>(std::min<std::int64_t>(lettore.NumeroRecord(), LettoreRecord::RecordPerBlocco)));
    primi.resize(lettore.Leggi(0, primi.data(), primi.size()));
    const auto danneggiati = std::count_if(primi.begin(), primi.end(), [](const RecordMemoria& record) {
        return record.DomandaDanneggiata() || record.RispostaDanneggiata();
    });
    return {danneggiati, static_cast<std::int64_t>(primi.size())};
}

// Whether a file that is no memory is told as one file, not record by
// record: when a quarter of its first records are damaged or more. One of
// fewer than 16 records is told record by record: a few lines.
bool Estraneo(std::int64_t danneggiati, std::int64_t visti) { return visti >= 16 && danneggiati * 4 >= visti; }

}  // namespace

int Controlla(const Riga& riga) {
    Analisi analisi(
        "Controlla ogni FILE di memoria e ne elenca i problemi: una coda spaiata\n"
        "(byte dopo l'ultimo record intero), una lunghezza oltre 60, una domanda\n"
        "vuota, byte che la code page 1252 non definisce, caratteri di controllo\n"
        "(che un terminale eseguirebbe). Un file che non è una memoria e non ne ha\n"
        "l'aria (un quarto o più dei primi record danneggiati, su almeno 16) viene\n"
        "detto in una riga, senza i suoi record. Esce con 0 se tutti i file sono\n"
        "interi e puliti, con 1 altrimenti. I file vengono solo letti; FILE - è lo\n"
        "standard input, e una FIFO o una pipe viene letta tutta come lui.",
        Analisi::Nessuna);
    QCommandLineOption json("json", "Scrive il resoconto in JSON: un oggetto per file.");
    analisi.Parser.addOption(json);
    analisi.Parser.addPositionalArgument("FILE", "Una memoria da controllare.", "FILE...");
    if (const auto esito = analisi.Leggi(riga)) return *esito;
    const QStringList file = analisi.FileDaLeggere(riga);

    bool puliti = true;
    Resoconto resoconto(analisi.Parser.isSet(json));
    for (const QString& nome : file) {
        std::unique_ptr<C_analizza> memoria;
        try {
            memoria = std::make_unique<C_analizza>(DaLeggere(riga.NomeFile(nome)), C_analizza::Accesso::SolaLettura);
        } catch (const EStreamError& errore) {
            resoconto.NonAperto(riga.Mostra(nome), MessaggioConMotivo(errore));
            puliti = false;
            continue;
        }
        const LettoreRecord lettore = memoria->Lettore();
        const std::int64_t quanti = lettore.NumeroRecord();
        const bool nonMemoria = !lettore.PuoEssereMemoria();
        const auto [danneggiati, visti] = nonMemoria ? DanneggiatiAllInizio(lettore) : std::pair<std::int64_t, std::int64_t>();
        const bool estraneo = nonMemoria && Estraneo(danneggiati, visti);
        resoconto.Inizia(riga.Mostra(nome), quanti, lettore.CodaSpaiata(), estraneo);
        if (estraneo) {
            // Its records would be thousands of lines of noise.
            resoconto.Estraneo(danneggiati, visti);
            puliti = false;
            resoconto.Chiudi();
            continue;
        }
        if (nonMemoria) resoconto.NonMemoria();
        // JSON's lines are written in pieces: no progress between them on one terminal.
        Avanzamento avanzamento("controlla " + riga.Mostra(nome), quanti, "record", analisi.Parser.isSet(json));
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
