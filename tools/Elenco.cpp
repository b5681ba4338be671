// A memory as a table, and back: listing, exporting, importing.
//
// tsv: number, question, answer, tab-separated; a tab, a line end or a
//      backslash inside a text is written \t, \n, \r, \\.
// csv: a header line, then the same three fields, quoted when a text holds a
//      comma, a quote or a line end, quotes doubled.
// json: an array of objects, one a line.
// A spreadsheet takes a cell starting with = + - or @ for a formula (and the
// texts come from strangers' memories), and a cell that looks like a number,
// a date, a time, a currency, a percentage or a truth value for that value,
// which it saves back in its own way ("0012" as "12", "1.000" as "1"): in tsv
// and csv such a text gets an apostrophe in front (after any it has
// already), which a spreadsheet keeps and importing takes off.
#include "tools/Comandi.h"

#include "platform/finestre/AnsiText.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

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

// Whether PAROLA (in capitals) may stand in a date, a time, a number or a
// currency as a spreadsheet reads them in English, Italian, French, German
// or Spanish: a month's name or its start from three letters ("SETT."), a
// day's from two ("LUN"), a currency's code; after a digit also AM and PM
// and their letters, the exponent's E, the T of an ISO date and time, the H
// of a French time.
bool ParolaDiValore(const QString& parola, bool dopoCifre) {
    static const QStringList mesi = QString::fromUtf8(
        "JANUARY FEBRUARY MARCH APRIL MAY JUNE JULY AUGUST SEPTEMBER OCTOBER NOVEMBER DECEMBER "
        "GENNAIO FEBBRAIO MARZO APRILE MAGGIO GIUGNO LUGLIO AGOSTO SETTEMBRE OTTOBRE NOVEMBRE DICEMBRE "
        "JANVIER FÉVRIER FEVRIER MARS AVRIL MAI JUIN JUILLET AOÛT AOUT SEPTEMBRE OCTOBRE NOVEMBRE DÉCEMBRE DECEMBRE "
        "JANUAR JÄNNER FEBRUAR MÄRZ MAERZ APRIL MAI JUNI JULI AUGUST SEPTEMBER OKTOBER NOVEMBER DEZEMBER "
        "ENERO FEBRERO MARZO ABRIL MAYO JUNIO JULIO AGOSTO SEPTIEMBRE SETIEMBRE OCTUBRE NOVIEMBRE DICIEMBRE")
                                          .split(' ');
    static const QStringList giorni = QString::fromUtf8(
        "MONDAY TUESDAY WEDNESDAY THURSDAY FRIDAY SATURDAY SUNDAY "
        "LUNEDÌ MARTEDÌ MERCOLEDÌ GIOVEDÌ VENERDÌ LUNEDI MARTEDI MERCOLEDI GIOVEDI VENERDI SABATO DOMENICA "
        "LUNDI MARDI MERCREDI JEUDI VENDREDI SAMEDI DIMANCHE "
        "MONTAG DIENSTAG MITTWOCH DONNERSTAG FREITAG SAMSTAG SONNABEND SONNTAG "
        "LUNES MARTES MIÉRCOLES MIERCOLES JUEVES VIERNES SÁBADO SABADO DOMINGO")
                                            .split(' ');
    // The words, with every start of a name that counts: made once.
    static const QSet<QString> sempre = [] {
        QSet<QString> parole = {"MRZ", "EUR", "USD", "GBP", "CHF"};  // MRZ: März, as Germans shorten it
        for (const auto& [nomi, lettere] : {std::pair{mesi, 3}, std::pair{giorni, 2}})
            for (const QString& nome : nomi)
                for (qsizetype n = lettere; n <= nome.size(); ++n) parole.insert(nome.left(n));
        return parole;
    }();
    static const QSet<QString> dopo = {"AM", "PM", "A", "P", "M", "E", "T", "H"};
    return sempre.contains(parola) || (dopoCifre && dopo.contains(parola));
}

// Whether TESTO is what a spreadsheet opening a tsv or csv takes for a
// formula or a value instead of a text: past any apostrophes in front, one
// of the characters that open a formula; a truth value (TRUE, VERO and their
// like, with spaces around); or digits with nothing but what a number, a
// date, a time, a currency or a percentage may hold among them (separators,
// signs, brackets, spaces, % and ‰, currency signs, the words of
// ParolaDiValore). Wider than any one spreadsheet in any one language, so
// that none of them changes the text: a text taken for a value that is none
// only shows its apostrophe.
bool ComeValore(const QString& testo) {
    qsizetype i = 0;
    while (i < testo.size() && testo[i] == '\'') ++i;
    if (i == testo.size()) return false;
    const QChar primo = testo[i];
    if (primo == '=' || primo == '+' || primo == '-' || primo == '@') return true;
    const QStringView resto = QStringView(testo).mid(i);
    const auto cifra = [](QChar c) { return c >= '0' && c <= '9'; };
    if (std::none_of(resto.begin(), resto.end(), cifra)) {
        static const QStringList veri = {"TRUE", "FALSE", "VERO", "FALSO", "VRAI", "FAUX", "WAHR", "FALSCH", "VERDADERO"};
        const QStringView parola = resto.trimmed();
        return parola.size() <= 9 && veri.contains(parola.toString().toUpper());
    }
    static const QString segni = QString::fromUtf8(" \u00A0.,/-:'\u2019+()%‰$€£¥¢¤");
    bool cifre = false;  // before the character at J
    for (qsizetype j = 0; j < resto.size();) {
        if (resto[j].isLetter()) {
            qsizetype fine = j;
            while (fine < resto.size() && resto[fine].isLetter()) ++fine;
            if (!ParolaDiValore(resto.mid(j, fine - j).toString().toUpper(), cifre)) return false;
            j = fine;
        } else if (cifra(resto[j])) {
            cifre = true;
            ++j;
        } else if (segni.contains(resto[j])) {
            ++j;
        } else {
            return false;
        }
    }
    return true;
}

// A text of the memory (its bytes ANSI) as a field of tsv or csv, an
// apostrophe in front when ComeValore.
std::string Protetto(const Riga& riga, std::string_view ansi) {
    const QString testo = AnsiToUnicode(ansi);
    const std::string scritto = riga.Grezzo ? std::string(ansi) : testo.toStdString();
    return ComeValore(testo) ? "'" + scritto : scritto;
}

std::string CampoCsv(std::string_view testo) {
    if (testo.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(testo);
    std::string campo = "\"";
    for (const char c : testo) campo += c == '"' ? std::string("\"\"") : std::string(1, c);
    return campo + "\"";
}

// The control characters of a text (the memory's bytes ANSI) that a
// spreadsheet may lose, FORMATO's escapes left out (a tab, a line end in
// tsv), shown as \t, \n, \r or \x01; empty when it has none.
std::string Controlli(std::string_view ansi, Formato formato) {
    std::string trovati;
    const auto controllo = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F || ByteNonDefinito(c); };
    if (std::none_of(ansi.begin(), ansi.end(), controllo)) return trovati;  // the common case, at once
    for (const QChar c : AnsiToUnicode(ansi)) {
        if (c.category() != QChar::Other_Control) continue;
        if (formato == Formato::Tsv && (c == '\t' || c == '\n' || c == '\r')) continue;
        char nome[8];
        std::snprintf(nome, sizeof nome, "\\x%02X", unsigned(c.unicode()));
        const std::string visto = c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : nome;
        if (trovati.find(visto) == std::string::npos) trovati += (trovati.empty() ? "" : " ") + visto;
    }
    return trovati;
}

// Writes the memory's records in FORMATO to Esci, a block at a time. For a
// tsv and a csv, each text with a control character that a spreadsheet may
// lose is told on Avvisi, when given, with its record.
void ScriviElenco(const LettoreRecord& memoria, Formato formato, const Riga& riga,
                  const std::function<void(std::string_view)>& esci, std::FILE* avvisi = nullptr) {
    const auto avvisa = [&](std::int64_t numero, const char* quale, std::string_view ansi) {
        const std::string trovati = Controlli(ansi, formato);
        if (!trovati.empty())
            Scrivi(avvisi, "kvn: record " + std::to_string(numero) + ", " + quale +
                               ": ha caratteri che un foglio di calcolo può perdere e la finestra non scrive: " +
                               trovati + "\n");
    };
    std::string testo;
    if (formato == Formato::Csv) testo = "numero,domanda,risposta\n";
    if (formato == Formato::Json) testo = "[";
    bool primo = true;
    memoria.PerOgniBlocco([&](std::span<RecordMemoria> blocco, std::int64_t posto) {
        std::int64_t numero = posto + 1;
        for (const RecordMemoria& record : blocco) {
            if (avvisi != nullptr && (formato == Formato::Tsv || formato == Formato::Csv)) {
                avvisa(numero, "domanda", record.TestoDomanda());
                avvisa(numero, "risposta", record.TestoRisposta());
            }
            const std::string n = std::to_string(numero++);
            switch (formato) {
            case Formato::Tsv:
                testo += n + "\t" + CampoTsv(Protetto(riga, record.TestoDomanda())) + "\t" +
                         CampoTsv(Protetto(riga, record.TestoRisposta())) + "\n";
                break;
            case Formato::Csv:
                testo += n + "," + CampoCsv(Protetto(riga, record.TestoDomanda())) + "," +
                         CampoCsv(Protetto(riga, record.TestoRisposta())) + "\n";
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
    "In tsv e csv un testo che comincia con = + - o @, o che un foglio di calcolo\n"
    "leggerebbe come numero, data, ora, valuta, percentuale o valore logico (2.,\n"
    "0012, 1.000, 12/03/2024, FEB 1990, € 100, 50%, VERO), prende un apostrofo\n"
    "davanti, che il foglio tiene: così il testo non cambia, e importa lo toglie.\n"
    "esporta dice ogni testo con tabulazioni, a capo o caratteri di controllo,\n"
    "che un foglio di calcolo può perdere.";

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
    ScriviElenco(memoria.Lettore(), scelto, riga, [&](std::string_view testo) { scrittura.Scrivi(testo); }, stderr);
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

// Every line a row, an empty one too; the end of the last line is none.
std::vector<RigaTabella> LeggiTsv(const QString& testo) {
    std::vector<RigaTabella> righe;
    QStringList linee = testo.split('\n');
    if (linee.back().isEmpty()) linee.pop_back();
    int linea = 0;
    for (QString riga : linee) {
        ++linea;
        if (riga.endsWith('\r')) riga.chop(1);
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

    // Every row, an empty line too (one empty field).
    std::vector<RigaTabella> Righe() {
        std::vector<RigaTabella> righe;
        while (I < Testo.size()) righe.push_back(ProssimaRiga());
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

// Where a table's bytes are not UTF-8: the place of each byte that starts
// no whole character, and how many characters beyond ASCII are whole, the
// first of them as its bytes; with Posti, each of them as its place and
// length too.
struct LetturaUtf8 {
    std::vector<qsizetype> Sbagliati;
    qsizetype Oltre = 0;
    QByteArray Primo;
    std::vector<std::pair<qsizetype, int>> Interi;
};

LetturaUtf8 LeggiUtf8(const QByteArray& byte, bool posti = false) {
    LetturaUtf8 lettura;
    const auto b = [&](qsizetype i) { return i < byte.size() ? static_cast<unsigned char>(byte[i]) : 0u; };
    for (qsizetype i = 0; i < byte.size();) {
        const unsigned primo = b(i);
        if (primo < 0x80) {
            ++i;
            continue;
        }
        // The bytes the first opens (none for a byte that opens nothing),
        // and where the second must lie: no longer form than needed, no
        // surrogate, nothing past U+10FFFF.
        int lunghezza = 0;
        if (primo >= 0xC2 && primo <= 0xDF) lunghezza = 2;
        if (primo >= 0xE0 && primo <= 0xEF) lunghezza = 3;
        if (primo >= 0xF0 && primo <= 0xF4) lunghezza = 4;
        const unsigned minimo = primo == 0xE0 ? 0xA0 : primo == 0xF0 ? 0x90 : 0x80;
        const unsigned massimo = primo == 0xED ? 0x9F : primo == 0xF4 ? 0x8F : 0xBF;
        bool intero = lunghezza > 0 && b(i + 1) >= minimo && b(i + 1) <= massimo;
        for (int k = 2; intero && k < lunghezza; ++k) intero = b(i + k) >= 0x80 && b(i + k) <= 0xBF;
        if (intero) {
            if (lettura.Oltre++ == 0) lettura.Primo = byte.mid(i, lunghezza);
            if (posti) lettura.Interi.emplace_back(i, lunghezza);
            i += lunghezza;
        } else {
            lettura.Sbagliati.push_back(i);
            ++i;
        }
    }
    return lettura;
}

// Places in BYTE, in order, grouped by the line they are on (from 1): each
// line with what Nome makes of each of its places, one after the other.
template <class Posto>
std::vector<std::pair<int, std::string>> PerRiga(const QByteArray& byte, const std::vector<Posto>& posti,
                                                 const std::function<qsizetype(const Posto&)>& dove,
                                                 const std::function<std::string(const Posto&)>& nome) {
    std::vector<std::pair<int, std::string>> righe;
    int linea = 1;
    qsizetype contati = 0;  // the bytes whose line ends are counted
    for (const Posto& posto : posti) {
        linea += int(std::count(byte.begin() + contati, byte.begin() + dove(posto), '\n'));
        contati = dove(posto);
        if (righe.empty() || righe.back().first != linea)
            righe.emplace_back(linea, nome(posto));
        else
            righe.back().second += " " + nome(posto);
    }
    return righe;
}

// The bytes that are not UTF-8, by their lines, each as 0xE8.
std::vector<std::pair<int, std::string>> RigheSbagliate(const QByteArray& byte, const std::vector<qsizetype>& sbagliati) {
    return PerRiga<qsizetype>(
        byte, sbagliati, [](qsizetype posto) { return posto; },
        [&](qsizetype posto) {
            char esadecimale[8];
            std::snprintf(esadecimale, sizeof esadecimale, "0x%02X", static_cast<unsigned char>(byte[posto]));
            return std::string(esadecimale);
        });
}

// What of a file taken for code page 1252 would be UTF-8, by its lines:
// each character as code page 1252 and as UTF-8.
std::vector<std::pair<int, std::string>> RigheUtf8(const QByteArray& byte) {
    using Intero = std::pair<qsizetype, int>;
    return PerRiga<Intero>(
        byte, LeggiUtf8(byte, true).Interi, [](const Intero& intero) { return intero.first; },
        [&](const Intero& intero) {
            const QByteArray carattere = byte.mid(intero.first, intero.second);
            return "«" + AnsiToUnicode(carattere.toStdString()).toStdString() + "» (in UTF-8 «" +
                   QString::fromUtf8(carattere).toStdString() + "»)";
        });
}

// The table's text, and what its reading has to say in the report.
struct TestoTabella {
    QString Testo;
    std::vector<std::string> Resoconto;
};

// The table's text: UTF-8, or else code page 1252 as a Windows spreadsheet
// saves it, which is said. A file is taken for code page 1252 only when
// more of its bytes beyond ASCII are not UTF-8 than characters are: one
// that is UTF-8 but for some bytes (a byte changed, two files put
// together) is refused, its first such line named, for read as code page
// 1252 each of its characters beyond ASCII would change. Json and jsonl
// are UTF-8 by definition: never code page 1252. Codifica forces either;
// with utf-8 each byte that is not UTF-8 becomes "?", told with its line.
TestoTabella Decodifica(const Riga& riga, const QByteArray& byte, const QString& codifica, bool json,
                        const std::string& file) {
    if (riga.Grezzo) return {QString::fromLatin1(byte), {}};
    const QString chiesta = codifica.toLower();
    const bool cp1252 = chiesta == "cp1252" || chiesta == "windows-1252";
    const bool utf8 = chiesta == "utf-8" || chiesta == "utf8";
    if (!chiesta.isEmpty() && !cp1252 && !utf8)
        throw ErroreUso("codifica sconosciuta '" + codifica.toStdString() + "': utf-8 o cp1252.");
    if (cp1252 && json) throw ErroreUso("--codifica cp1252 non vale per json e jsonl: un file JSON è sempre UTF-8.");
    const auto inCp1252 = [&] { return AnsiToUnicode({byte.constData(), std::size_t(byte.size())}); };
    if (cp1252) return {inCp1252(), {}};

    const LetturaUtf8 lettura = LeggiUtf8(byte);
    const std::vector<qsizetype>& sbagliati = lettura.Sbagliati;
    if (sbagliati.empty()) return {QString::fromUtf8(byte), {}};
    if (!utf8 && !json && qsizetype(sbagliati.size()) > lettura.Oltre) {
        Scrivi(stderr, "kvn: " + file + " non è UTF-8: letto come code page 1252 (--codifica utf-8 per non farlo).\n");
        // What would read otherwise as UTF-8 is told all the same.
        if (lettura.Oltre > 0)
            for (const auto& [linea, caratteri] : RigheUtf8(byte))
                Scrivi(stderr, "kvn: riga " + std::to_string(linea) + ": in code page 1252 " + caratteri + "\n");
        return {inCp1252(), {file + ": non è UTF-8, letto come code page 1252\n"}};
    }
    const auto righe = RigheSbagliate(byte, sbagliati);
    if (!utf8) {
        const std::string dove =
            (sbagliati.size() == 1 ? "1 byte, alla riga "
                                   : std::to_string(sbagliati.size()) + " byte in " +
                                         Quanti(qsizetype(righe.size()), "riga", "righe") + ", il primo alla riga ") +
            std::to_string(righe.front().first) + " (" + righe.front().second.substr(0, 4) + ")";
        const std::string rimedio = "Con --codifica utf-8 ogni byte che non è UTF-8 diventa «?», detto con la sua riga";
        if (json)
            throw Exception(file + " non è UTF-8 in " + dove + ", e un file JSON è sempre UTF-8: non viene importato. " +
                            rimedio + ".");
        const std::string esempio = "«" + QString::fromUtf8(lettura.Primo).toStdString() + "» diventerebbe «" +
                                    AnsiToUnicode(lettura.Primo.toStdString()).toStdString() + "»";
        throw Exception(file + " è UTF-8 tranne " + dove +
                        ": non viene importato, perché, letti come code page 1252, i suoi " +
                        Quanti(lettura.Oltre, "carattere", "caratteri") + " oltre l'ASCII cambierebbero (" + esempio +
                        "). " + rimedio + "; con --codifica cp1252 tutto il file si legge come code page 1252.");
    }
    QString testo;
    qsizetype da = 0;
    for (const qsizetype posto : sbagliati) {
        testo += QString::fromUtf8(byte.constData() + da, posto - da) + '?';
        da = posto + 1;
    }
    testo += QString::fromUtf8(byte.constData() + da, byte.size() - da);
    for (const auto& [linea, esadecimali] : righe)
        Scrivi(stderr, "kvn: riga " + std::to_string(linea) + ": non è UTF-8, diventa «?»: " + esadecimali + "\n");
    const std::int64_t quanti = qsizetype(sbagliati.size());
    return {testo, {file + ": " + Quanti(quanti, "byte non UTF-8 diventato «?»", "byte non UTF-8 diventati «?»") + "\n"}};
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
    if (campo.startsWith('\'') && ComeValore(riga.Grezzo ? AnsiToUnicode(campo.toLatin1().toStdString()) : campo))
        campo.remove(0, 1);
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
std::vector<RigaTabella> RigheDi(Formato formato, const QString& testo, std::optional<QChar> separatore,
                                 const std::string& file) {
    switch (formato) {
    case Formato::Tsv: return LeggiTsv(testo);
    case Formato::Csv: return LettoreCsv(testo, file, separatore ? *separatore : SeparatoreDi(testo)).Righe();
    case Formato::Json:
    case Formato::Jsonl: break;
    }
    return LeggiJson(testo.toUtf8(), formato == Formato::Jsonl, file);
}

// Takes out the rows whose fields are all empty (an empty line, and a row
// of a spreadsheet whose cells were cleared, ";;"), and says how many.
std::int64_t SenzaVuote(std::vector<RigaTabella>& righe) {
    const auto vuota = [](const RigaTabella& riga) {
        return std::all_of(riga.Campi.begin(), riga.Campi.end(), [](const QString& campo) { return campo.isEmpty(); });
    };
    const auto tolte = std::remove_if(righe.begin(), righe.end(), vuota);
    const std::int64_t quante = righe.end() - tolte;
    righe.erase(tolte, righe.end());
    return quante;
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
                            "saltata; in un file numerato ogni riga ha il suo numero. Una riga senza\n"
                            "testi (vuota, o le celle svuotate di un foglio di calcolo, ;;) viene\n"
                            "saltata e contata. Il file è in UTF-8 o, se non lo è (un foglio di\n"
                            "calcolo di Windows), in code page 1252, e viene detto (con ogni riga\n"
                            "che si leggerebbe anche come UTF-8); un file UTF-8 tranne qualche byte\n"
                            "non è code page 1252: viene rifiutato, con la riga del primo di quei\n"
                            "byte (con --codifica utf-8 ognuno diventa «?»). json e jsonl sono\n"
                            "sempre UTF-8. I testi passano in code page 1252 e sono tagliati a 60\n"
                            "caratteri, e ogni carattere tagliato o sostituito viene detto con la\n"
                            "sua riga sullo standard error. Il separatore di un csv (virgola, punto\n"
                            "e virgola o tabulazione) si capisce dalla prima riga. Una riga\n"
                            "illeggibile ferma tutto: OUT non viene scritto. Il formato viene\n"
                            "dall'estensione di FILE o da --formato; json e jsonl si leggono come li\n"
                            "scrive kvn elenca. FILE - è lo standard input.\n\n") +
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
    const TestoTabella letto = Decodifica(riga, byte, analisi.Parser.value(codifica), !foglio, nome);
    std::vector<RigaTabella> righe = RigheDi(scelto, letto.Testo, SeparatoreChiesto(analisi, separatore), nome);
    const std::int64_t vuote = foglio ? SenzaVuote(righe) : 0;
    const bool numerate = foglio && RigheNumerate(righe);
    if (numerate) DiciOrdine(righe, nome);
    const Importati importati = RecordDi(riga, righe, foglio, numerate, nome);
    if (importati.Record.empty()) throw Exception(nome + " non ha nessuna riga da importare.");

    scrittura.Scrivi(importati.Record);
    scrittura.Conferma();
    for (const std::string& nota : letto.Resoconto) Scrivi(scrittura.Resoconto(), nota);
    if (vuote > 0)
        Scrivi(scrittura.Resoconto(), nome + ": " + Quanti(vuote, "riga vuota saltata", "righe vuote saltate") + "\n");
    if (importati.InMaiuscolo > 0)
        Scrivi(scrittura.Resoconto(), nome + ": " + Quanti(importati.InMaiuscolo, "testo portato", "testi portati") +
                                          " in maiuscolo, come li scrive la finestra\n");
    Scrivi(scrittura.Resoconto(), nomeUscita.toStdString() + ": " + std::to_string(importati.Record.size()) +
                                      " record da " + nome + "\n");
    return 0;
}
