// A memory as a table, and back: listing, exporting, importing. The
// formats are those of tools/ScritturaTabella.h; the spreadsheet's
// apostrophe is tools/FoglioDiCalcolo.h; importa's readings are
// tools/Importazione.h.
#include "tools/Comandi.h"

#include "tools/Importazione.h"
#include "tools/ScritturaTabella.h"

#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Matches a format name regardless of case, so "JSONL" gives Jsonl; any other name gives nothing.
std::optional<Formato> FormatoDaNome(const QString& nome) {
    const QString minuscolo = nome.toLower();
    if (minuscolo == "tsv") return Formato::Tsv;
    if (minuscolo == "csv") return Formato::Csv;
    if (minuscolo == "json") return Formato::Json;
    if (minuscolo == "jsonl") return Formato::Jsonl;
    return std::nullopt;
}

// The format asked for with --formato, else the one FILE's extension names.
Formato FormatoScelto(const Analisi& analisi, const QCommandLineOption& formato, const QString& file,
                      const std::vector<Formato>& ammessi) {
    // The standard output or input names no format: tsv unless asked.
    if (file == "-" && !analisi.Parser.isSet(formato)) return Formato::Tsv;
    // Without a file to name it, the option's default holds.
    const bool chiesto = analisi.Parser.isSet(formato) || file.isEmpty();
    // An explicit --formato, or having no file at all, uses the option's value (for elenca, its
    // default "tsv"). Otherwise the file's last suffix decides: "dati.CSV" gives "CSV", which
    // FormatoDaNome reads as csv.
    const QString nome = chiesto ? analisi.Parser.value(formato) : QFileInfo(file).suffix();
    const auto scelto = FormatoDaNome(nome);
    // The format must also be one the caller admits; every call in this file admits all four.
    if (scelto && std::find(ammessi.begin(), ammessi.end(), *scelto) != ammessi.end()) return *scelto;
    // A bad --formato is reported as unknown, while a bad extension such as "dati.txt" asks for
    // --formato instead.
    if (chiesto) throw ErroreUso("formato sconosciuto '" + nome.toStdString() + "'.");
    throw ErroreUso("dall'estensione di " + NomeVisibile(ByteDiArgomento(file)) + " non si capisce il formato: usa --formato.");
}

// Help text shared by elenca, esporta and importa, appended after each one's own description.
const char* const SpiegaFormati =
    "tsv: numero, domanda e risposta separati da tabulazioni; dentro i testi\n"
    "una tabulazione, un a capo o una barra rovescia diventano \\t, \\n (\\r) e \\\\.\n"
    "csv: una riga di intestazione, poi gli stessi tre campi, tra virgolette\n"
    "quando un testo ha virgole, virgolette o a capo.\n"
    "json: un elenco di oggetti con numero, domanda e risposta; sempre UTF-8.\n"
    "jsonl: gli stessi oggetti, uno per riga, senza elenco intorno.\n"
    "In tsv e csv un testo che comincia con = + - o @, o che un foglio di calcolo\n"
    "leggerebbe come numero, data, ora, valuta, percentuale o valore logico (2.,\n"
    "0012, 1.000, 12/03/2024, FEB 1990, € 100, 50%, VERO), prende un apostrofo\n"
    "davanti, che il foglio tiene: così il testo non cambia, e importa lo toglie.\n"
    "esporta dice ogni testo con tabulazioni, a capo o caratteri di controllo,\n"
    "che un foglio di calcolo può perdere.";

// --grezzo is refused with json and jsonl; tsv and csv accept it.
void NoGrezzoInJson(const Riga& riga, Formato formato) {
    if (riga.Grezzo && (formato == Formato::Json || formato == Formato::Jsonl))
        throw ErroreUso("--grezzo non vale per json e jsonl: i testi JSON sono sempre Unicode.");
}

}  // namespace

// Prints every record of the memory to stdout as a table in the chosen format, with progress
// counted in records.
int Elenca(const Riga& riga) {
    Analisi analisi(QString("Scrive i record della memoria FILE (senza FILE, memoria.kvn), uno\n"
                            "per riga: il numero (dal primo, 1), la domanda e la risposta. FILE -\n"
                            "è lo standard input; una FIFO o una pipe viene letta tutta come lui.\n\n") +
                        SpiegaFormati,
                    Analisi::ConMemoria | Analisi::ConGrezzo | Analisi::SoloLettura);
    QCommandLineOption formato("formato", "tsv (se non detto), csv, json o jsonl.", "FORMATO", "tsv");
    analisi.Parser.addOption(formato);
    analisi.Parser.addPositionalArgument("FILE", "La memoria.", "[FILE]");
    if (const auto esito = analisi.Leggi(riga)) return *esito;
    // Passing no file makes FormatoScelto use --formato's value, which is "tsv" when the option is
    // not given.
    const Formato scelto =
        FormatoScelto(analisi, formato, {}, {Formato::Tsv, Formato::Csv, Formato::Json, Formato::Jsonl});
    NoGrezzoInJson(riga, scelto);

    C_analizza memoria(analisi.FileFacoltativo(riga), C_analizza::Accesso::SolaLettura);
    Avanzamento avanzamento("elenca", memoria.NumeroRecord(), "record", true);
    // Each piece of the table goes straight to stdout as ScriviTabella produces it.
    ScriviTabella(memoria.Lettore(), scelto, riga.Grezzo, [](std::string_view testo) { Scrivi(stdout, testo); },
                  nullptr, avanzamento);
    avanzamento.Chiudi();
    return 0;
}

// Writes the table to OUT through a ScritturaAtomica, so OUT takes its place only after Conferma.
int Esporta(const Riga& riga) {
    Analisi analisi(QString("Scrive i record della memoria FILE (senza FILE, memoria.kvn) nel file\n"
                            "OUT, come li mostra elenca. Il formato viene dall'estensione di OUT\n"
                            "(.tsv, .csv, .json, .jsonl) o da --formato. OUT viene messo al suo\n"
                            "posto solo quando è completo; kvn importa lo riporta in memoria.\n"
                            "FILE - è lo standard input; una FIFO o una pipe viene letta tutta\n"
                            "come lui.\n\n") +
                        SpiegaFormati,
                    Analisi::ConMemoria | Analisi::ConGrezzo | Analisi::ConUscita | Analisi::SoloLettura);
    QCommandLineOption formato("formato", "tsv, csv, json o jsonl.", "FORMATO");
    analisi.Parser.addOption(formato);
    analisi.Parser.addPositionalArgument("FILE", "La memoria.", "[FILE]");
    if (const auto esito = analisi.Leggi(riga)) return *esito;
    const QString nomeUscita = analisi.FileUscita(riga);
    const Formato scelto =
        FormatoScelto(analisi, formato, nomeUscita, {Formato::Tsv, Formato::Csv, Formato::Json, Formato::Jsonl});
    NoGrezzoInJson(riga, scelto);

    const std::string nomeMemoria = analisi.FileFacoltativo(riga);
    ScritturaAtomica scrittura(riga.NomeFile(nomeUscita), analisi.Parser.isSet(analisi.Forza), {nomeMemoria});
    C_analizza memoria(nomeMemoria, C_analizza::Accesso::SolaLettura);
    Avanzamento avanzamento("esporta", memoria.NumeroRecord(), "record", nomeUscita == "-");
    ScriviTabella(memoria.Lettore(), scelto, riga.Grezzo, [&](std::string_view testo) { scrittura.Scrivi(testo); },
                  stderr, avanzamento);
    // Conferma comes before Chiudi and the report, so the record count is told only for a complete
    // OUT.
    scrittura.Conferma();
    avanzamento.Chiudi();
    Scrivi(scrittura.Resoconto(), riga.Mostra(nomeUscita) + ": " + std::to_string(memoria.NumeroRecord()) + " record\n");
    return 0;
}

namespace {

// The csv separator --separatore names, if it names one; raises ErroreUso
// for any other name, whatever the format.
std::optional<char> SeparatoreChiesto(const Analisi& analisi, const QCommandLineOption& separatore) {
    // Without --separatore, nothing is chosen here.
    if (!analisi.Parser.isSet(separatore)) return std::nullopt;
    const QString nome = analisi.Parser.value(separatore).toLower();
    // Names are lowercased first, so "Virgola" and "," both give a comma; a literal tab character
    // is accepted as well.
    if (nome == "virgola" || nome == ",") return ',';
    if (nome == "puntoevirgola" || nome == ";") return ';';
    if (nome == "tab" || nome == "\t") return '\t';
    throw ErroreUso("separatore sconosciuto '" + nome.toStdString() + "': virgola, puntoevirgola o tab.");
}

}  // namespace

// Builds the memory OUT from one table FILE through ImportaTabella, writes it atomically, and
// afterwards reports the skipped rows and the texts that were uppercased.
int Importa(const Riga& riga) {
    Analisi analisi(QString("Costruisce la memoria OUT dal file FILE, un tsv o un csv come quelli\n"
                            "di kvn esporta (per esempio ripulito con un foglio di calcolo). Ogni\n"
                            "riga dà un record, nell'ordine del file: domanda e risposta, con o senza\n"
                            "il numero davanti (che non conta, ma un numero fuori ordine viene\n"
                            "detto); una riga di intestazione (anche question,answer) viene\n"
                            "saltata; in un file numerato ogni riga ha il suo numero. Una riga senza\n"
                            "testi (vuota, o le celle svuotate di un foglio di calcolo, ;; o 1,,)\n"
                            "viene saltata e contata; una con la risposta ma senza la domanda (vuota\n"
                            "o di soli spazi) anche, detta con la sua riga: senza domanda non c'è\n"
                            "lezione. Il file è in UTF-8 o, se non lo è (un foglio di calcolo di\n"
                            "Windows), in code page 1252, e viene detto (con ogni riga che si\n"
                            "leggerebbe anche come UTF-8); un file UTF-8 tranne qualche byte non è\n"
                            "code page 1252: viene rifiutato, con la riga del primo di quei byte\n"
                            "(con --codifica utf-8 ognuno diventa «?»). Un file che comincia con FF FE\n"
                            "o FE FF (il testo Unicode di Windows) è UTF-16, e viene letto come tale.\n"
                            "json e jsonl sono sempre UTF-8, e devono essere JSON: numeri come 1.,\n"
                            "escape come \\a, caratteri di controllo nei testi, surrogati spaiati e\n"
                            "nomi ripetuti vengono rifiutati con la riga e il byte. I testi passano\n"
                            "in code page 1252, in maiuscolo, e sono tagliati a 60 caratteri, e ogni\n"
                            "carattere tagliato o sostituito viene detto con la sua riga sullo\n"
                            "standard error. Il separatore di un csv (virgola, punto e virgola o\n"
                            "tabulazione) si capisce dalla prima riga. Una riga illeggibile ferma\n"
                            "tutto: OUT non viene scritto. Il formato viene dall'estensione di FILE o\n"
                            "da --formato; json e jsonl si leggono come li scrive kvn elenca. FILE -\n"
                            "è lo standard input. Ciò che scrive kvn esporta torna la stessa memoria,\n"
                            "byte per byte, se i suoi record sono come li scrive la finestra (in\n"
                            "maiuscolo, con la domanda); le minuscole di una memoria di altri tornano\n"
                            "in maiuscolo (con --grezzo, in tsv e csv, restano), e un record senza\n"
                            "domanda non torna.\n\n") +
                        SpiegaFormati,
                    Analisi::ConGrezzo | Analisi::ConUscita);
    QCommandLineOption formato("formato", "tsv, csv, json o jsonl.", "FORMATO");
    QCommandLineOption codifica("codifica", "utf-8 o cp1252, invece di capirlo dal file.", "CODIFICA");
    QCommandLineOption separatore("separatore", "Il separatore di un csv: virgola, puntoevirgola o tab.", "SEP");
    analisi.Parser.addOptions({formato, codifica, separatore});
    analisi.Parser.addPositionalArgument("FILE", "Il file tsv, csv, json o jsonl da leggere.");
    if (const auto esito = analisi.Leggi(riga)) return *esito;
    const QStringList argomenti = analisi.Parser.positionalArguments();
    if (argomenti.size() != 1) throw ErroreUso("importa legge esattamente un FILE.");
    // OUT is a memory name, taken from the options and not from the positional FILE.
    const QString nomeUscita = analisi.MemoriaInUscita(riga);
    const QString nomeTabella = argomenti.front();
    const std::string nome = riga.Mostra(nomeTabella);
    const Formato scelto =
        FormatoScelto(analisi, formato, nomeTabella, {Formato::Tsv, Formato::Csv, Formato::Json, Formato::Jsonl});
    NoGrezzoInJson(riga, scelto);

    const std::string tabella = riga.NomeFile(nomeTabella);
    // The table's name is passed to the writer together with OUT, along with whether --forza was
    // given.
    ScritturaAtomica scrittura(riga.NomeFile(nomeUscita), analisi.Parser.isSet(analisi.Forza), {tabella});
    // A spreadsheet's byte order mark goes.
    const FileTabella file(tabella, !riga.Grezzo);
    // The separator is passed as a function, so --separatore is read, and a bad name refused, only
    // when ImportaTabella calls it.
    const Importati importati = ImportaTabella(file, scelto, riga.Grezzo, analisi.Parser.value(codifica),
                                               [&] { return SeparatoreChiesto(analisi, separatore); }, scrittura, nome);
    // This check comes after reading and before Conferma, so a table that changed in the meantime
    // leaves OUT unconfirmed.
    if (file.Cambiato())
        throw Exception(nome + " è cambiato mentre veniva letto: " + riga.Mostra(nomeUscita) + " non viene scritto.");

    // OUT is confirmed before any report line, so every note that follows describes a memory that
    // was written.
    scrittura.Conferma();
    // Each note from ImportaTabella is written exactly as it is, with no newline added.
    for (const std::string& nota : importati.Resoconto) Scrivi(scrittura.Resoconto(), nota);
    // Vuote counts the rows that had no text and were skipped.
    if (importati.Vuote > 0)
        Scrivi(scrittura.Resoconto(), nome + ": " + Quanti(importati.Vuote, "riga vuota saltata", "righe vuote saltate") + "\n");
    if (importati.InMaiuscolo > 0)
        Scrivi(scrittura.Resoconto(), nome + ": " + Quanti(importati.InMaiuscolo, "testo portato", "testi portati") +
                                          " in maiuscolo, come li scrive la finestra\n");
    Scrivi(scrittura.Resoconto(), riga.Mostra(nomeUscita) + ": " + std::to_string(importati.Record) + " record da " + nome + "\n");
    return 0;
}
