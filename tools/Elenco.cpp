// A memory as a table, and back: listing, exporting, importing.
//
// tsv: number, question, answer, tab-separated; a tab, a line end or a
//      backslash inside a text is written \t, \n, \r, \\.
// csv: a header line, then the same three fields, quoted when a text holds a
//      comma, a quote or a line end, quotes doubled.
// json: an array of objects, one a line.
// A spreadsheet takes a cell starting with = + - or @ for a formula, and the
// texts come from strangers' memories: in tsv and csv such a text gets an
// apostrophe in front (after any it has already), which importing takes off.
#include "tools/Comandi.h"

#include "platform/finestre/AnsiText.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <cerrno>
#include <functional>
#include <optional>
#include <utility>

namespace {

enum class Formato { Tsv, Csv, Json, Jsonl };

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
    const QString nome = chiesto ? analisi.Parser.value(formato) : QFileInfo(file).suffix();
    const auto scelto = FormatoDaNome(nome);
    if (scelto && std::find(ammessi.begin(), ammessi.end(), *scelto) != ammessi.end()) return *scelto;
    if (chiesto) throw ErroreUso("formato sconosciuto '" + nome.toStdString() + "'.");
    throw ErroreUso("dall'estensione di " + file.toStdString() + " non si capisce il formato: usa --formato.");
}

// Whether TESTO is apostrophes, then one of the characters that open a formula.
template <class Testo>
bool ComeFormula(const Testo& testo) {
    qsizetype i = 0;
    while (i < qsizetype(testo.size()) && testo[i] == '\'') ++i;
    if (i == qsizetype(testo.size())) return false;
    const auto c = testo[i];
    return c == '=' || c == '+' || c == '-' || c == '@';
}

std::string Protetto(std::string_view testo) {
    return (ComeFormula(testo) ? "'" : "") + std::string(testo);
}

std::string CampoCsv(std::string_view testo) {
    if (testo.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(testo);
    std::string campo = "\"";
    for (const char c : testo) campo += c == '"' ? std::string("\"\"") : std::string(1, c);
    return campo + "\"";
}

// Writes the memory's records in FORMATO to Esci, a block at a time.
void ScriviElenco(const LettoreRecord& memoria, Formato formato, const Riga& riga,
                  const std::function<void(std::string_view)>& esci) {
    std::string testo;
    if (formato == Formato::Csv) testo = "numero,domanda,risposta\n";
    if (formato == Formato::Json) testo = "[";
    bool primo = true;
    memoria.PerOgniBlocco([&](std::span<RecordMemoria> blocco, std::int64_t posto) {
        std::int64_t numero = posto + 1;
        for (const RecordMemoria& record : blocco) {
            const std::string n = std::to_string(numero++);
            switch (formato) {
            case Formato::Tsv:
                testo += n + "\t" + CampoTsv(Protetto(riga.Testo(record.TestoDomanda()))) + "\t" +
                         CampoTsv(Protetto(riga.Testo(record.TestoRisposta()))) + "\n";
                break;
            case Formato::Csv:
                testo += n + "," + CampoCsv(Protetto(riga.Testo(record.TestoDomanda()))) + "," +
                         CampoCsv(Protetto(riga.Testo(record.TestoRisposta()))) + "\n";
                break;
            case Formato::Json:
            case Formato::Jsonl:
                testo += (formato == Formato::Jsonl ? "" : primo ? "\n" : ",\n") +
                         Json({{"numero", qint64(numero - 1)},
                               {"domanda", AnsiToUnicode(record.TestoDomanda())},
                               {"risposta", AnsiToUnicode(record.TestoRisposta())}}) +
                         (formato == Formato::Jsonl ? "\n" : "");
                break;
            }
            primo = false;
        }
        esci(testo);
        testo.clear();
    });
    if (formato == Formato::Json) testo += "\n]\n";
    esci(testo);
}

const char* const SpiegaFormati =
    "tsv: numero, domanda e risposta separati da tabulazioni; dentro i testi\n"
    "una tabulazione, un a capo o una barra rovescia diventano \\t, \\n (\\r) e \\\\.\n"
    "csv: una riga di intestazione, poi gli stessi tre campi, tra virgolette\n"
    "quando un testo ha virgole, virgolette o a capo.\n"
    "json: un elenco di oggetti con numero, domanda e risposta; sempre UTF-8.\n"
    "jsonl: gli stessi oggetti, uno per riga, senza elenco intorno.\n"
    "In tsv e csv un testo che comincia con = + - o @ prende un apostrofo davanti,\n"
    "perché un foglio di calcolo non lo prenda per una formula; importa lo toglie.";

void NoGrezzoInJson(const Riga& riga, Formato formato) {
    if (riga.Grezzo && (formato == Formato::Json || formato == Formato::Jsonl))
        throw ErroreUso("--grezzo non vale per json e jsonl: i testi JSON sono sempre Unicode.");
}

}  // namespace

int Elenca(const Riga& riga) {
    Analisi analisi(QString("Scrive i record della memoria FILE (senza FILE, memoria.kvn), uno\n"
                            "per riga: il numero (dal primo, 1), la domanda e la risposta.\n\n") +
                        SpiegaFormati,
                    Analisi::ConMemoria | Analisi::ConGrezzo | Analisi::SoloLettura);
    QCommandLineOption formato("formato", "tsv (se non detto), csv, json o jsonl.", "FORMATO", "tsv");
    analisi.Parser.addOption(formato);
    analisi.Parser.addPositionalArgument("FILE", "La memoria.", "[FILE]");
    if (const auto esito = analisi.Leggi(riga)) return *esito;
    const Formato scelto =
        FormatoScelto(analisi, formato, {}, {Formato::Tsv, Formato::Csv, Formato::Json, Formato::Jsonl});
    NoGrezzoInJson(riga, scelto);

    C_analizza memoria(analisi.FileFacoltativo(riga), C_analizza::Accesso::SolaLettura);
    ScriviElenco(memoria.Lettore(), scelto, riga, [](std::string_view testo) { Scrivi(stdout, testo); });
    return 0;
}

int Esporta(const Riga& riga) {
    Analisi analisi(QString("Scrive i record della memoria FILE (senza FILE, memoria.kvn) nel file\n"
                            "OUT, come li mostra elenca. Il formato viene dall'estensione di OUT\n"
                            "(.tsv, .csv, .json, .jsonl) o da --formato. OUT viene messo al suo\n"
                            "posto solo quando è completo; kvn importa lo riporta in memoria.\n\n") +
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
    ScriviElenco(memoria.Lettore(), scelto, riga, [&](std::string_view testo) { scrittura.Scrivi(testo); });
    scrittura.Conferma();
    Scrivi(scrittura.Resoconto(), nomeUscita.toStdString() + ": " + std::to_string(memoria.NumeroRecord()) + " record\n");
    return 0;
}

namespace {

// One row of a table file, with the line it starts on.
struct RigaTabella {
    int Linea;
    QStringList Campi;
};

// Raised for a table that cannot be read; nothing is written then.
[[noreturn]] void TabellaRotta(const std::string& file, int linea, const std::string& motivo) {
    throw Exception(file + ", riga " + std::to_string(linea) + ": " + motivo);
}

// A tsv field as it was before export: \t, \n, \r and \\ undone; a lone
// backslash stays as it is.
QString SenzaEscape(const QString& campo) {
    QString chiaro;
    for (qsizetype i = 0; i < campo.size(); ++i) {
        const QChar dopo = i + 1 < campo.size() ? campo[i + 1] : QChar();
        const QChar sostituto = dopo == 't' ? '\t' : dopo == 'n' ? '\n' : dopo == 'r' ? '\r' : dopo == '\\' ? '\\' : QChar();
        if (campo[i] == '\\' && !sostituto.isNull()) {
            chiaro += sostituto;
            ++i;
        } else {
            chiaro += campo[i];
        }
    }
    return chiaro;
}

std::vector<RigaTabella> LeggiTsv(const QString& testo) {
    std::vector<RigaTabella> righe;
    int linea = 0;
    for (QString riga : testo.split('\n')) {
        ++linea;
        if (riga.endsWith('\r')) riga.chop(1);
        if (riga.isEmpty()) continue;
        RigaTabella letta{linea, {}};
        for (const QString& campo : riga.split('\t')) letta.Campi << SenzaEscape(campo);
        righe.push_back(letta);
    }
    return righe;
}

// The separator a spreadsheet used: of tab, semicolon (Italian
// spreadsheets, where the comma is the decimal mark) and comma, the one the
// first line holds most of outside quotes; the comma when it holds none.
QChar SeparatoreDi(const QString& testo) {
    int tab = 0, puntoEVirgola = 0, virgola = 0;
    bool virgolette = false;
    for (const QChar c : testo) {
        if (c == '"') virgolette = !virgolette;
        if (virgolette) continue;
        if (c == '\n') break;
        tab += c == '\t';
        puntoEVirgola += c == ';';
        virgola += c == ',';
    }
    if (tab > puntoEVirgola && tab > virgola) return '\t';
    if (puntoEVirgola > virgola) return ';';
    return ',';
}

// A csv text read field by field, with the line it has come to: a quoted
// field may hold separators and line ends, and a quote doubled stands for one.
class LettoreCsv {
public:
    LettoreCsv(const QString& testo, const std::string& file, QChar separatore)
        : Testo(testo), File(file), Separatore(separatore) {}

    // The rows that hold anything: a line with one empty field is none.
    std::vector<RigaTabella> Righe() {
        std::vector<RigaTabella> righe;
        while (I < Testo.size()) {
            RigaTabella letta = ProssimaRiga();
            if (letta.Campi.size() > 1 || !letta.Campi.front().isEmpty()) righe.push_back(std::move(letta));
        }
        return righe;
    }

private:
    bool Qui(QChar c) const { return I < Testo.size() && Testo[I] == c; }

    // Fields up to the line's end ("\n", "\r\n" or a lone "\r" after
    // quotes), which is passed.
    RigaTabella ProssimaRiga() {
        RigaTabella letta{Linea, {}};
        for (;;) {
            letta.Campi << (Qui('"') ? CampoTraVirgolette(letta.Linea) : CampoSemplice());
            if (!Qui(Separatore)) break;
            ++I;
        }
        if (Qui('\r')) ++I;
        if (Qui('\n')) ++I;
        ++Linea;
        return letta;
    }

    // Up to the separator or the line's end, without a "\r" before it.
    QString CampoSemplice() {
        const qsizetype inizio = I;
        while (I < Testo.size() && !Qui(Separatore) && !Qui('\n')) ++I;
        QString campo = Testo.mid(inizio, I - inizio);
        if (campo.endsWith('\r')) campo.chop(1);
        return campo;
    }

    // From the opening quote to the closing one; the row's own line names
    // quotes never closed.
    QString CampoTraVirgolette(int lineaRiga) {
        QString campo;
        ++I;
        for (;;) {
            if (I >= Testo.size()) TabellaRotta(File, lineaRiga, "virgolette aperte e mai chiuse");
            const QChar c = Testo[I++];
            if (c == '"' && !Qui('"')) break;
            if (c == '"') ++I;  // the second of two
            if (c == '\n') ++Linea;
            campo += c;
        }
        if (I < Testo.size() && !Qui(Separatore) && !Qui('\n') && !Qui('\r'))
            TabellaRotta(File, Linea, "dopo le virgolette chiuse serve il separatore o la fine della riga");
        return campo;
    }

    const QString& Testo;
    const std::string& File;
    const QChar Separatore;
    qsizetype I = 0;  // the next character
    int Linea = 1;    // the line it is on
};

// The objects of a json list or of jsonl lines, each with its domanda and
// risposta as the two fields of a row; the row's line is the object's line
// in jsonl, its place in the list for json.
std::vector<RigaTabella> LeggiJson(const QByteArray& byte, bool perRiga, const std::string& file) {
    std::vector<RigaTabella> righe;
    const auto prendi = [&](const QJsonValue& valore, int linea) {
        const QJsonObject oggetto = valore.toObject();
        if (!valore.isObject() || !oggetto.value("domanda").isString() || !oggetto.value("risposta").isString())
            TabellaRotta(file, linea, "serve un oggetto con i testi «domanda» e «risposta»");
        righe.push_back({linea, {oggetto.value("domanda").toString(), oggetto.value("risposta").toString()}});
    };
    QJsonParseError errore{};
    if (perRiga) {
        int linea = 0;
        for (const QByteArray& testo : byte.split('\n')) {
            ++linea;
            if (testo.trimmed().isEmpty()) continue;
            const QJsonDocument documento = QJsonDocument::fromJson(testo, &errore);
            if (errore.error != QJsonParseError::NoError)
                TabellaRotta(file, linea, "JSON illeggibile: " + errore.errorString().toStdString());
            prendi(documento.isObject() ? QJsonValue(documento.object()) : QJsonValue(), linea);
        }
        return righe;
    }
    const QJsonDocument documento = QJsonDocument::fromJson(byte, &errore);
    if (errore.error != QJsonParseError::NoError || !documento.isArray())
        throw Exception(file + ": serve un elenco JSON di oggetti" +
                        (errore.error != QJsonParseError::NoError ? " (" + errore.errorString().toStdString() + ")" : ""));
    int posto = 0;
    for (const QJsonValue valore : documento.array()) prendi(valore, ++posto);
    return righe;
}

// Whether a table's first field is a record number (or empty, as a new
// row of a spreadsheet may have it).
bool NumeroO(const QString& campo) {
    const QString numero = campo.trimmed();
    bool eNumero = numero.isEmpty();
    if (!eNumero) numero.toLongLong(&eNumero);
    return eNumero;
}

// The table's text: UTF-8, or else code page 1252 as a Windows spreadsheet
// saves it, which is said; Codifica forces either.
QString Decodifica(const Riga& riga, const QByteArray& byte, const QString& codifica, const std::string& file) {
    if (riga.Grezzo) return QString::fromLatin1(byte);
    const auto cp1252 = [&] { return AnsiToUnicode({byte.constData(), std::size_t(byte.size())}); };
    const QString chiesta = codifica.toLower();
    if (chiesta == "cp1252" || chiesta == "windows-1252") return cp1252();
    if (!chiesta.isEmpty() && chiesta != "utf-8" && chiesta != "utf8")
        throw ErroreUso("codifica sconosciuta '" + codifica.toStdString() + "': utf-8 o cp1252.");
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString testo = utf8.decode(byte);
    if (!utf8.hasError() || !chiesta.isEmpty()) return testo;
    Scrivi(stderr, "kvn: " + file + " non è UTF-8: letto come code page 1252 (--codifica utf-8 per non farlo).\n");
    return cp1252();
}

bool Intestazione(const QStringList& campi) {
    if (campi.size() != 2 && campi.size() != 3) return false;
    QStringList nomi;
    for (const QString& campo : campi) nomi << campo.trimmed().toLower();
    return nomi == QStringList{"numero", "domanda", "risposta"} || nomi == QStringList{"domanda", "risposta"} ||
           nomi == QStringList{"number", "question", "answer"} || nomi == QStringList{"question", "answer"};
}

// One text of the table as the memory takes it, without the export's guard;
// what did not fit is told on Avvisi.
std::string TestoMemoria(const Riga& riga, QString campo, const std::string& dove, std::FILE* avvisi) {
    if (campo.startsWith('\'') && ComeFormula(campo)) campo.remove(0, 1);
    return riga.PerMemoria(campo, dove, avvisi);
}

// The table's bytes, from the file or, for "-", the standard input; a
// spreadsheet's byte order mark goes. QFile, so that a pipe can be read
// too; the reason of a failure is the errno its system call left (0, and
// no reason shown, when none did).
QByteArray LeggiTabella(const Riga& riga, const std::string& tabella) {
    QFile ingresso(QFile::decodeName(QByteArray::fromStdString(tabella)));
    errno = 0;
    if (!(tabella == "-" ? ingresso.open(stdin, QIODevice::ReadOnly) : ingresso.open(QIODevice::ReadOnly)))
        throw EFOpenError(tabella, errno);
    errno = 0;
    QByteArray byte = ingresso.readAll();
    if (ingresso.error() != QFileDevice::NoError) throw EReadError(errno);
    if (!riga.Grezzo && byte.startsWith("\xEF\xBB\xBF")) byte.remove(0, 3);
    return byte;
}

// The csv separator --separatore names, if it names one; raises ErroreUso
// for any other name, whatever the format.
std::optional<QChar> SeparatoreChiesto(const Analisi& analisi, const QCommandLineOption& separatore) {
    if (!analisi.Parser.isSet(separatore)) return std::nullopt;
    const QString nome = analisi.Parser.value(separatore).toLower();
    if (nome == "virgola" || nome == ",") return ',';
    if (nome == "puntoevirgola" || nome == ";") return ';';
    if (nome == "tab" || nome == "\t") return '\t';
    throw ErroreUso("separatore sconosciuto '" + nome.toStdString() + "': virgola, puntoevirgola o tab.");
}

// The table's rows in its format; a csv's separator, when not asked for,
// comes from its first line.
std::vector<RigaTabella> RigheDi(Formato formato, const QString& testo, const QByteArray& byte,
                                 std::optional<QChar> separatore, const std::string& file) {
    switch (formato) {
    case Formato::Tsv: return LeggiTsv(testo);
    case Formato::Csv: return LettoreCsv(testo, file, separatore ? *separatore : SeparatoreDi(testo)).Righe();
    case Formato::Json:
    case Formato::Jsonl: break;
    }
    return LeggiJson(byte, formato == Formato::Jsonl, file);
}

// Whether a spreadsheet's rows are numbered. A header names the columns,
// and goes; without one, the first row tells.
bool RigheNumerate(std::vector<RigaTabella>& righe) {
    if (righe.empty()) return false;
    const QStringList& prima = righe.front().Campi;
    const bool intestazione = Intestazione(prima);
    const bool numerate = prima.size() == 3 && (intestazione || NumeroO(prima[0]));
    if (intestazione) righe.erase(righe.begin());
    return numerate;
}

// Rows sorted by another column go in as they come, not as numbered: said
// once, on the standard error, at the first number not above the one before.
void DiciOrdine(const std::vector<RigaTabella>& righe, const std::string& file) {
    std::optional<qlonglong> prima;
    for (const RigaTabella& letta : righe) {
        bool numero = false;
        const qlonglong n = letta.Campi.front().trimmed().toLongLong(&numero);
        if (numero && prima && n <= *prima)
            return Scrivi(stderr, "kvn: " + file + ", riga " + std::to_string(letta.Linea) + ": il numero " +
                                      std::to_string(n) + " viene dopo il " + std::to_string(*prima) +
                                      ": i record vanno nell'ordine del file, non dei numeri.\n");
        if (numero) prima = n;
    }
}

// A row's question and answer, the number in front dropped; raises for a
// row that has not got them.
std::pair<QString, QString> DomandaERisposta(const RigaTabella& letta, bool numerate, const std::string& file) {
    const QStringList& campi = letta.Campi;
    const auto rotta = [&](const std::string& motivo) { TabellaRotta(file, letta.Linea, motivo); };
    if (campi.size() == 3 && !NumeroO(campi[0]))
        rotta("il primo di tre campi non è un numero: servono numero, domanda e risposta, o domanda e risposta");
    if (campi.size() == 2 && numerate)
        rotta("ci sono 2 campi, ma in questo file ogni riga comincia con il suo numero: servono numero, domanda e "
              "risposta");
    if (campi.size() == 3) return {campi[1], campi[2]};
    if (campi.size() != 2)
        rotta("ci sono " + std::to_string(campi.size()) +
              " campi: servono domanda e risposta, con o senza il numero davanti");
    return {campi[0], campi[1]};
}

// The rows as records, in order, and how many of their texts the window
// would have taken in capitals. Each text cut or changed on its way into
// code page 1252 is told on the standard error (the standard output is the
// report), with its row.
struct Importati {
    std::vector<RecordMemoria> Record;
    std::int64_t InMaiuscolo = 0;
};

Importati RecordDi(const Riga& riga, const std::vector<RigaTabella>& righe, bool foglio, bool numerate,
                   const std::string& file) {
    Importati importati;
    for (const RigaTabella& letta : righe) {
        const auto [domanda, risposta] = DomandaERisposta(letta, numerate, file);
        const std::string linea = "kvn: riga " + std::to_string(letta.Linea) + ", ";
        const auto inMemoria = [&](const QString& campo, const char* quale) {
            importati.InMaiuscolo += !riga.Grezzo && Maiuscole(campo) != campo;
            const std::string dove = linea + quale;
            return foglio ? TestoMemoria(riga, campo, dove, stderr) : riga.PerMemoria(campo, dove, stderr);
        };
        const std::string inDomanda = inMemoria(domanda, "domanda");
        const std::string inRisposta = inMemoria(risposta, "risposta");
        importati.Record.push_back(FaiRecord(inDomanda, inRisposta));
    }
    return importati;
}

}  // namespace

int Importa(const Riga& riga) {
    Analisi analisi(QString("Costruisce la memoria OUT dal file FILE, un tsv o un csv come quelli\n"
                            "di kvn esporta (per esempio ripulito con un foglio di calcolo). Ogni\n"
                            "riga dà un record, nell'ordine del file: domanda e risposta, con o senza\n"
                            "il numero davanti (che non conta, ma un numero fuori ordine viene\n"
                            "detto); una riga di intestazione (anche question,answer) viene\n"
                            "saltata; in un file numerato ogni riga ha il suo numero. Il file è in\n"
                            "UTF-8 o, se non lo è (un foglio di calcolo di Windows), in code page\n"
                            "1252: i testi passano in code page 1252 e sono tagliati a 60 caratteri,\n"
                            "e ogni carattere tagliato o sostituito viene detto con la sua riga sullo\n"
                            "standard error. Il separatore di un csv (virgola, punto e virgola o\n"
                            "tabulazione) si capisce dalla prima riga. Una riga illeggibile ferma\n"
                            "tutto: OUT non viene scritto. Il formato viene dall'estensione di FILE o\n"
                            "da --formato; json e jsonl si leggono come li scrive kvn elenca. FILE -\n"
                            "è lo standard input.\n\n") +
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
    const QString nomeUscita = analisi.FileUscita(riga);
    const QString nomeTabella = argomenti.front();
    const std::string nome = nomeTabella.toStdString();
    const Formato scelto =
        FormatoScelto(analisi, formato, nomeTabella, {Formato::Tsv, Formato::Csv, Formato::Json, Formato::Jsonl});
    NoGrezzoInJson(riga, scelto);
    const bool foglio = scelto == Formato::Tsv || scelto == Formato::Csv;  // with a header and the formula guard

    const std::string tabella = riga.NomeFile(nomeTabella);
    ScritturaAtomica scrittura(riga.NomeFile(nomeUscita), analisi.Parser.isSet(analisi.Forza), {tabella});
    const QByteArray byte = LeggiTabella(riga, tabella);
    const QString testo = Decodifica(riga, byte, analisi.Parser.value(codifica), nome);
    std::vector<RigaTabella> righe = RigheDi(scelto, testo, byte, SeparatoreChiesto(analisi, separatore), nome);
    const bool numerate = foglio && RigheNumerate(righe);
    if (numerate) DiciOrdine(righe, nome);
    const Importati importati = RecordDi(riga, righe, foglio, numerate, nome);
    if (importati.Record.empty()) throw Exception(nome + " non ha nessuna riga da importare.");

    scrittura.Scrivi(importati.Record);
    scrittura.Conferma();
    if (importati.InMaiuscolo > 0)
        Scrivi(scrittura.Resoconto(), nome + ": " + Quanti(importati.InMaiuscolo, "testo portato", "testi portati") +
                                          " in maiuscolo, come li scrive la finestra\n");
    Scrivi(scrittura.Resoconto(), nomeUscita.toStdString() + ": " + std::to_string(importati.Record.size()) +
                                      " record da " + nome + "\n");
    return 0;
}
