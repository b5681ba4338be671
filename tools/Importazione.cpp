// importa's work on a table: its first reading, which decides how it is
// read and whether it can be, and the second, which makes the records.
//
// The table is read twice, a block at a time, so that what is held never
// grows with the table: the first reading looks at everything that may
// refuse it (its UTF-8, its quotes, its JSON, its rows) and at the
// numbers' order, and marks places between rows; the second takes up the
// table from those places on several threads at once, and writes the
// records in order as the pieces are made. A table refused leaves nothing
// written. On the standard error, what the encoding and the order of the
// numbers call for comes first, then what each text lost, in the rows'
// order, up to a row that stops everything.
#include "tools/Importazione.h"

#include "core/TestoMemoria.h"
#include "tools/Avanzamento.h"
#include "tools/FoglioDiCalcolo.h"
#include "tools/InOrdine.h"
#include "tools/RigaComando.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <exception>
#include <utility>
#include <vector>

namespace {

// A field's bytes as text, read as Codifica.
QString InUnicode(std::string_view byte, Codifica codifica) {
    switch (codifica) {
    case Codifica::Cp1252: return QString::fromStdString(Utf8DiAnsi(byte));
    case Codifica::Byte: return QString::fromLatin1(byte.data(), static_cast<qsizetype>(byte.size()));
    case Codifica::Utf8: break;
    }
    // Not QString::fromUtf8 or fromUcs4: they drop a byte order mark that
    // opens the field, and a field is no text's start.
    QString testo;
    testo.reserve(static_cast<qsizetype>(byte.size()));
    for (std::size_t i = 0; i < byte.size();) {
        const char32_t c = ProssimoUtf8(byte, i);
        if (c < 0x10000) {
            testo += QChar(static_cast<char16_t>(c));
        } else {
            testo += QChar(QChar::highSurrogate(c));
            testo += QChar(QChar::lowSurrogate(c));
        }
    }
    return testo;
}

bool Ascii(std::string_view byte) {
    return std::all_of(byte.begin(), byte.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A table's first field as a number, as QString::trimmed().toLongLong()
// reads it: spaces around, a sign, digits.
std::optional<qlonglong> NumeroDi(std::string_view campo, Codifica codifica) {
    if (!Ascii(campo)) {
        bool numero = false;
        const qlonglong n = InUnicode(campo, codifica).trimmed().toLongLong(&numero);
        return numero ? std::optional(n) : std::nullopt;
    }
    const auto spazio = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!campo.empty() && spazio(campo.front())) campo.remove_prefix(1);
    while (!campo.empty() && spazio(campo.back())) campo.remove_suffix(1);
    const bool piu = !campo.empty() && campo.front() == '+';
    if (piu) campo.remove_prefix(1);
    if (campo.empty() || (piu && (campo.front() < '0' || campo.front() > '9'))) return std::nullopt;
    qlonglong n = 0;
    const auto [fine, errore] = std::from_chars(campo.data(), campo.data() + campo.size(), n);
    if (errore != std::errc() || fine != campo.data() + campo.size()) return std::nullopt;
    return n;
}

// Whether a table's first field is a record number (or empty, as a new
// row of a spreadsheet may have it).
bool NumeroO(std::string_view campo, Codifica codifica) {
    if (Ascii(campo)) {
        const bool bianco = std::all_of(campo.begin(), campo.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
        if (bianco) return true;
    } else if (InUnicode(campo, codifica).trimmed().isEmpty()) {
        return true;
    }
    return NumeroDi(campo, codifica).has_value();
}

bool Intestazione(const RigaLetta& letta, Codifica codifica) {
    if (letta.NumeroCampi != 2 && letta.NumeroCampi != 3) return false;
    QStringList nomi;
    for (std::size_t i = 0; i < letta.Tenuti(); ++i) nomi << InUnicode(letta.Campi[i], codifica).trimmed().toLower();
    return nomi == QStringList{"numero", "domanda", "risposta"} || nomi == QStringList{"domanda", "risposta"} ||
           nomi == QStringList{"number", "question", "answer"} || nomi == QStringList{"question", "answer"};
}

// What the first reading finds in the rows of a tsv or csv, read as one
// Codifica: the rows that make records, the empty ones, the header, the
// numbers' order and the first row that makes no record.
struct Righe {
    explicit Righe(Codifica lettura) : Lettura(lettura) {}

    Codifica Lettura;
    std::int64_t Record = 0;
    std::int64_t Vuote = 0;
    bool Vista = false;  // the first row with a text
    bool Intestazione = false;
    bool Numerate = false;
    std::optional<qlonglong> Precedente;
    std::string Ordine;                  // said on the standard error
    std::optional<std::int64_t> Rotta;   // the record it would have been
    std::string Motivo;                  // why

    // The first field as a number, the same in every reading when it is ASCII.
    struct Numero {
        std::optional<qlonglong> Valore;
        bool NumeroO;
    };
    static std::optional<Numero> SeAscii(const RigaLetta& letta) {
        if (letta.Vuota || !Ascii(letta.Campi[0])) return std::nullopt;
        return Numero{NumeroDi(letta.Campi[0], Codifica::Utf8), NumeroO(letta.Campi[0], Codifica::Utf8)};
    }

    void Guarda(const RigaLetta& letta, const std::optional<Numero>& ascii, const std::string& file) {
        if (letta.Vuota) {
            ++Vuote;
            return;
        }
        const std::string_view primo = letta.Campi[0];
        const auto numeroO = [&] { return ascii ? ascii->NumeroO : NumeroO(primo, Lettura); };
        if (!Vista) {
            // A header names the columns, and goes; without one, the first row tells.
            Vista = true;
            Intestazione = ::Intestazione(letta, Lettura);
            Numerate = letta.NumeroCampi == 3 && (Intestazione || numeroO());
            if (Intestazione) return;
        }
        // Rows sorted by another column go in as they come, not as numbered:
        // said once, at the first number not above the one before.
        if (Numerate && Ordine.empty()) {
            const std::optional<qlonglong> n = ascii ? ascii->Valore : NumeroDi(primo, Lettura);
            if (n && Precedente && *n <= *Precedente)
                Ordine = "kvn: " + file + ", riga " + std::to_string(letta.Linea) + ": il numero " + std::to_string(*n) +
                         " viene dopo il " + std::to_string(*Precedente) +
                         ": i record vanno nell'ordine del file, non dei numeri.\n";
            if (n) Precedente = n;
        }
        if (!Rotta) {
            std::string motivo;
            if (letta.NumeroCampi == 3 && !numeroO())
                motivo = "il primo di tre campi non è un numero: servono numero, domanda e risposta, o domanda e risposta";
            else if (letta.NumeroCampi == 2 && Numerate)
                motivo = "ci sono 2 campi, ma in questo file ogni riga comincia con il suo numero: servono numero, "
                         "domanda e risposta";
            else if (letta.NumeroCampi != 2 && letta.NumeroCampi != 3)
                motivo = "ci sono " + std::to_string(letta.NumeroCampi) +
                         " campi: servono domanda e risposta, con o senza il numero davanti";
            if (!motivo.empty()) {
                Rotta = Record;
                Motivo = file + ", riga " + std::to_string(letta.Linea) + ": " + motivo;
            }
        }
        ++Record;
    }
};

// What importa knows of its table after the first reading.
struct Esame {
    Codifica Lettura = Codifica::Utf8;
    bool Aggiusta = false;     // bytes that are not UTF-8 become "?"
    bool SecondoBom = false;   // a second byte order mark goes, as Qt's UTF-8 reader drops it
    char Separatore = ',';
    std::int64_t Record = 0;
    std::optional<Righe> DiFoglio;  // tsv and csv
    std::vector<std::string> Resoconto;
    // Where the second reading may be taken up on several threads at once:
    // the first row with a text ends the first piece, a megabyte or so
    // each of the others.
    std::vector<Ripresa> Pezzi;
};

bool ConBom(Passata& passata) { return passata.Davanti().substr(0, 3) == "\xEF\xBB\xBF"; }

// Reads the table once, as Codifica would read it: every row through
// Righe (for each way of reading it still open), every error of a tsv's or
// csv's quotes, of JSON, and of a field too long for a record, kept in
// Errore. The UTF-8 is looked at to the end whatever is found.
std::int64_t PrimaLettura(const FileTabella& file, Formato formato, Utf8 modo, EsameUtf8* esame, bool secondoBom,
                          char separatore, std::vector<Righe>& righe, std::exception_ptr& errore,
                          std::vector<Ripresa>& pezzi, const std::string& nome) {
    constexpr std::int64_t Pezzo = 1 << 20;
    Passata passata(file, modo, esame);
    if (secondoBom && ConBom(passata)) passata.Prendi(3);
    Avanzamento avanzamento("importa, controllo", file.Dimensione(), "byte");
    const bool foglio = formato == Formato::Tsv || formato == Formato::Csv;
    std::int64_t record = 0;
    pezzi.clear();
    try {
        // Only what the checks need of each field: the rows are not kept.
        const auto lettore = LettoreDi(formato, passata, separatore, foglio ? 1 << 16 : LimiteRiga, nome);
        RigaLetta letta;
        std::optional<std::int64_t> lunga;
        bool vista = false;  // a row with a text: the header, if any, is behind
        while (lettore->Prossima(letta)) {
            if (letta.Oltre && !lunga) lunga = letta.Linea;
            const auto ascii = Righe::SeAscii(letta);
            for (Righe& lettura : righe) lettura.Guarda(letta, ascii, nome);
            ++record;
            if (record % 4096 == 0) avanzamento.Fatti(passata.Fatti());
            const bool prima = !vista && !letta.Vuota;
            vista = vista || !letta.Vuota;
            if (prima || (vista && passata.Fatti() - (pezzi.empty() ? 0 : pezzi.back().Posto) >= Pezzo))
                if (const auto qui = lettore->Qui()) pezzi.push_back(*qui);
        }
        if (lunga) TabellaRotta(nome, *lunga, "un campo di oltre 1 MB: un testo della memoria ha al più 60 caratteri");
    } catch (const Exception&) {
        errore = std::current_exception();
        passata.FinoInFondo();
    }
    return record;
}

// The table's encoding, from what the first reading found: UTF-8, or else
// code page 1252 as a Windows spreadsheet saves it, which is said. A
// file is taken for code page 1252 only when more of its bytes beyond
// ASCII are not UTF-8 than characters are: one that is UTF-8 but for
// some bytes (a byte changed, two files put together) is refused, its
// first such line named, for read as code page 1252 each of its
// characters beyond ASCII would change. Json and jsonl are UTF-8 by
// definition: never code page 1252.
void Decidi(const FileTabella& file, const EsameUtf8& letto, bool json, Esame& esame, const std::string& nome) {
    if (letto.Sbagliati == 0) return;
    if (!json && letto.Sbagliati > letto.Oltre) {
        esame.Lettura = Codifica::Cp1252;
        Scrivi(stderr, "kvn: " + nome + " non è UTF-8: letto come code page 1252 (--codifica utf-8 per non farlo).\n");
        // What would read otherwise as UTF-8 is told all the same.
        if (letto.Oltre > 0) Passata(file, Utf8::DiciInteri).FinoInFondo();
        esame.Resoconto.push_back(nome + ": non è UTF-8, letto come code page 1252\n");
        return;
    }
    char primo[8];
    std::snprintf(primo, sizeof primo, "0x%02X", letto.PrimoSbagliato);
    const std::string dove = (letto.Sbagliati == 1 ? "1 byte, alla riga "
                                                   : std::to_string(letto.Sbagliati) + " byte in " +
                                                         Quanti(letto.RigheSbagliate, "riga", "righe") +
                                                         ", il primo alla riga ") +
                             std::to_string(letto.PrimaRiga) + " (" + primo + ")";
    const std::string rimedio = "Con --codifica utf-8 ogni byte che non è UTF-8 diventa «?», detto con la sua riga";
    if (json)
        throw Exception(nome + " non è UTF-8 in " + dove + ", e un file JSON è sempre UTF-8: non viene importato. " +
                        rimedio + ".");
    // Qt's UTF-8 reader drops a byte order mark that opens what it reads.
    const std::string comeUtf8 = letto.Primo == "\xEF\xBB\xBF" ? std::string() : letto.Primo;
    const std::string esempio = "«" + comeUtf8 + "» diventerebbe «" + Utf8DiAnsi(letto.Primo) + "»";
    throw Exception(nome + " è UTF-8 tranne " + dove +
                    ": non viene importato, perché, letti come code page 1252, i suoi " +
                    Quanti(letto.Oltre, "carattere", "caratteri") + " oltre l'ASCII cambierebbero (" + esempio +
                    "). " + rimedio + "; con --codifica cp1252 tutto il file si legge come code page 1252.");
}

// The first reading: how the table is to be read, and whether it can be.
// Raises for a table refused; says on the standard error how the table is
// read, then the first number out of order.
Esame Esamina(bool grezzo, const FileTabella& file, Formato formato, const QString& codifica,
              const std::function<std::optional<char>()>& separatoreChiesto, const std::string& nome) {
    Esame esame;
    const bool json = formato == Formato::Json || formato == Formato::Jsonl;
    const bool foglio = !json;
    std::optional<Codifica> chiesta;
    if (grezzo) {
        chiesta = Codifica::Byte;
    } else {
        const QString nomeCodifica = codifica.toLower();
        const bool cp1252 = nomeCodifica == "cp1252" || nomeCodifica == "windows-1252";
        const bool utf8 = nomeCodifica == "utf-8" || nomeCodifica == "utf8";
        if (!nomeCodifica.isEmpty() && !cp1252 && !utf8)
            throw ErroreUso("codifica sconosciuta '" + codifica.toStdString() + "': utf-8 o cp1252.");
        if (cp1252 && json) throw ErroreUso("--codifica cp1252 non vale per json e jsonl: un file JSON è sempre UTF-8.");
        if (cp1252) chiesta = Codifica::Cp1252;
        if (utf8) chiesta = Codifica::Utf8;
    }
    // A separator wrongly named is told after the encoding's refusal, and
    // before the rows'.
    std::optional<char> separatore;
    std::exception_ptr separatoreSbagliato;
    try {
        separatore = separatoreChiesto();
    } catch (const ErroreUso&) {
        separatoreSbagliato = std::current_exception();
    }
    if (formato == Formato::Csv) esame.Separatore = separatore ? *separatore : SeparatoreDi(file);

    // A guess reads as either until the UTF-8 is known.
    std::vector<Righe> righe;
    if (foglio) {
        if (chiesta)
            righe.emplace_back(*chiesta);
        else
            righe = {Righe(Codifica::Utf8), Righe(Codifica::Cp1252)};
    }
    const Utf8 modo = !chiesta ? Utf8::Esamina : *chiesta == Codifica::Utf8 ? Utf8::Ripara : Utf8::Ignora;
    EsameUtf8 letto;
    std::exception_ptr errore;
    esame.SecondoBom = json || chiesta == Codifica::Utf8;
    esame.Record =
        PrimaLettura(file, formato, modo, &letto, esame.SecondoBom, esame.Separatore, righe, errore, esame.Pezzi, nome);
    if (chiesta) {
        esame.Lettura = *chiesta;
    } else {
        Decidi(file, letto, json, esame, nome);
        // Read as UTF-8 after all, a second byte order mark goes: read again so.
        if (foglio && esame.Lettura == Codifica::Utf8) {
            Passata inizio(file, Utf8::Ignora);
            if (ConBom(inizio)) {
                esame.SecondoBom = true;
                righe = {Righe(Codifica::Utf8)};
                errore = nullptr;
                esame.Record = PrimaLettura(file, formato, Utf8::Ignora, nullptr, true, esame.Separatore, righe, errore,
                                            esame.Pezzi, nome);
            }
        }
    }
    if (chiesta == Codifica::Utf8 && letto.Sbagliati > 0) {
        esame.Aggiusta = true;
        esame.Resoconto.push_back(nome + ": " +
                                  Quanti(letto.Sbagliati, "byte non UTF-8 diventato «?»", "byte non UTF-8 diventati «?»") +
                                  "\n");
    }
    if (separatoreSbagliato) std::rethrow_exception(separatoreSbagliato);
    if (errore) std::rethrow_exception(errore);
    if (foglio) {
        const auto scelte = std::find_if(righe.begin(), righe.end(), [&](const Righe& r) { return r.Lettura == esame.Lettura; });
        esame.DiFoglio = *scelte;
        esame.Record = esame.DiFoglio->Record;
        if (!esame.DiFoglio->Ordine.empty()) Scrivi(stderr, esame.DiFoglio->Ordine);
    }
    if (esame.Record == 0) throw Exception(nome + " non ha nessuna riga da importare.");
    return esame;
}

// What the memory makes of each byte of code page 1252, and of each ASCII
// byte of UTF-8: PerMemoria's table, at hand.
const std::array<ByteInMemoria, 256>& PerMemoriaDiByte() {
    static const std::array<ByteInMemoria, 256> tabella = [] {
        std::array<ByteInMemoria, 256> voci{};
        for (int b = 0; b < 256; ++b) voci[static_cast<std::size_t>(b)] = PerMemoria(CarattereAnsi(static_cast<char>(b)));
        return voci;
    }();
    return tabella;
}

// One text of the table as the memory takes it, as Riga::PerMemoria takes
// it, without the export's guard: in code page 1252, in capitals, cut to 60
// characters, each character that becomes "?" and each cut told in
// Avvisi (for the standard error) after its row and Quale ("kvn: riga 3,
// domanda"). InMaiuscolo: whether a letter went in as its capital.
std::string InMemoria(std::string_view campo, Codifica codifica, bool foglio, std::int64_t linea, const char* quale,
                      bool& inMaiuscolo, std::string& avvisi) {
    const auto dove = [&] { return "kvn: riga " + std::to_string(linea) + ", " + quale; };
    std::string ansi;
    inMaiuscolo = false;
    const bool apostrofo = foglio && !campo.empty() && campo.front() == '\'' &&
                           (codifica != Codifica::Utf8 || Ascii(campo) ? ComeValoreAnsi(campo)
                                                                       : ComeValore(InUnicode(campo, codifica)));
    if (apostrofo) campo.remove_prefix(1);
    if (codifica == Codifica::Byte) {
        ansi = campo;
        if (ansi.size() > MaxTesto) {
            avvisi += dove() + ": tagliata a 60 caratteri, tolto «" + ansi.substr(MaxTesto) + "»\n";
            ansi.resize(MaxTesto);
        }
        return ansi;
    }
    const auto& diByte = PerMemoriaDiByte();
    ansi.resize(campo.size());  // a byte for each character: never more than the field's bytes
    std::size_t scritti = 0;
    std::string sostituiti;
    for (std::size_t i = 0; i < campo.size();) {
        const auto b = static_cast<unsigned char>(campo[i]);
        if (b < 0x80 || codifica == Codifica::Cp1252) {
            // Every character of the code page has its byte.
            const ByteInMemoria inMemoria = diByte[b];
            inMaiuscolo = inMaiuscolo || inMemoria.InMaiuscolo;
            ansi[scritti++] = inMemoria.Byte;
            ++i;
            continue;
        }
        const char32_t c = ProssimoUtf8(campo, i);
        const ByteInMemoria inMemoria = PerMemoria(c);
        inMaiuscolo = inMaiuscolo || inMemoria.InMaiuscolo;
        ansi[scritti++] = inMemoria.Byte;
        if (inMemoria.Sostituito && c != U'?') {
            sostituiti += " «";
            AggiungiUtf8(sostituiti, c);
            sostituiti += "»";
        }
    }
    ansi.resize(scritti);
    if (!sostituiti.empty()) avvisi += dove() + ": non c'è in code page 1252, diventa «?»:" + sostituiti + "\n";
    if (ansi.size() > MaxTesto) {
        avvisi += dove() + ": tagliata a 60 caratteri, tolto «" + Utf8DiAnsi(std::string_view(ansi).substr(MaxTesto)) + "»\n";
        ansi.resize(MaxTesto);
    }
    return ansi;
}

// A row's two texts as the memory takes them, into Record; what they lost
// into Avvisi.
struct Conversione {
    Codifica Lettura;
    bool Foglio;

    void operator()(const RigaLetta& letta, std::vector<RecordMemoria>& record, std::string& avvisi,
                    std::int64_t& inMaiuscolo) const {
        // The number in front drops.
        const std::size_t domanda = letta.NumeroCampi == 3 ? 1 : 0;
        bool maiuscolo = false;
        const std::string inDomanda = InMemoria(letta.Campi[domanda], Lettura, Foglio, letta.Linea, "domanda", maiuscolo, avvisi);
        inMaiuscolo += maiuscolo;
        const std::string inRisposta =
            InMemoria(letta.Campi[domanda + 1], Lettura, Foglio, letta.Linea, "risposta", maiuscolo, avvisi);
        inMaiuscolo += maiuscolo;
        record.push_back(FaiRecord(inDomanda, inRisposta));
    }
};

// A piece of the table, from one of the first reading's Pezzi to the next,
// made into records.
struct PezzoFatto {
    std::vector<RecordMemoria> Record;
    std::string Avvisi;
    std::int64_t InMaiuscolo = 0;
    std::int64_t Vuote = 0;
};

// The second reading: each row a record, in order, written as they come.
// The table's pieces are read and made into records on threads of their
// own, a few pieces ahead, while this one writes them out. Each text cut or
// changed on its way into code page 1252 is told on the standard error
// (the standard output is the report), with its row, in the rows' order.
void SecondaLettura(const FileTabella& file, Formato formato, const Esame& esame, ScritturaAtomica& scrittura,
                    const std::string& nome, Importati& importati) {
    const bool foglio = esame.DiFoglio.has_value();
    const Conversione converti{esame.Lettura, foglio};
    const auto fai = [&](PezzoFatto& pezzo, std::int64_t i) {
        const auto posto = static_cast<std::size_t>(i);
        const std::optional<Ripresa> da = i == 0 ? std::nullopt : std::optional(esame.Pezzi[posto - 1]);
        const std::int64_t fine = posto < esame.Pezzi.size() ? esame.Pezzi[posto].Posto : INT64_MAX;
        Passata passata(file, esame.Aggiusta ? Utf8::Aggiusta : Utf8::Ignora, nullptr, da ? da->Posto : 0, false);
        if (i == 0 && esame.SecondoBom && ConBom(passata)) passata.Prendi(3);
        const auto lettore = LettoreDi(formato, passata, esame.Separatore, LimiteRiga, nome, da, fine);
        pezzo = {};
        RigaLetta letta;
        bool vista = i > 0;  // the header, if any, ends the first piece
        while (lettore->Prossima(letta)) {
            if (foglio) {
                if (letta.Vuota) {
                    ++pezzo.Vuote;
                    continue;
                }
                if (!std::exchange(vista, true) && esame.DiFoglio->Intestazione) continue;
            }
            converti(letta, pezzo.Record, pezzo.Avvisi, pezzo.InMaiuscolo);
        }
    };
    Avanzamento avanzamento("importa", esame.Record, "righe");
    InOrdine<PezzoFatto> pezzi(static_cast<std::int64_t>(esame.Pezzi.size()) + 1, fai);
    pezzi.PerOgni([&](const PezzoFatto& pezzo) {
        if (!pezzo.Avvisi.empty()) Scrivi(stderr, pezzo.Avvisi);
        scrittura.Scrivi(pezzo.Record);
        importati.Record += static_cast<std::int64_t>(pezzo.Record.size());
        importati.Vuote += pezzo.Vuote;
        importati.InMaiuscolo += pezzo.InMaiuscolo;
        avanzamento.Fatti(importati.Record);
        return true;
    });
    avanzamento.Chiudi();
}

// A row the first reading found to make no record stops everything there:
// what is said of the rows before it is said, and nothing is written.
[[noreturn]] void FinoAllaRotta(const FileTabella& file, Formato formato, const Esame& esame, const std::string& nome) {
    Passata passata(file, esame.Aggiusta ? Utf8::Aggiusta : Utf8::Ignora);
    if (esame.SecondoBom && ConBom(passata)) passata.Prendi(3);
    const auto lettore = LettoreDi(formato, passata, esame.Separatore, LimiteRiga, nome);
    const Conversione converti{esame.Lettura, true};
    const Righe& righe = *esame.DiFoglio;
    std::vector<RecordMemoria> record;
    std::string avvisi;
    std::int64_t inMaiuscolo = 0, fatti = 0;
    RigaLetta letta;
    bool vista = false;
    while (fatti < *righe.Rotta && lettore->Prossima(letta)) {
        if (letta.Vuota) continue;
        if (!std::exchange(vista, true) && righe.Intestazione) continue;
        converti(letta, record, avvisi, inMaiuscolo);
        if (!avvisi.empty()) Scrivi(stderr, std::exchange(avvisi, {}));
        record.clear();
        ++fatti;
    }
    throw Exception(righe.Motivo);
}

}  // namespace

Importati ImportaTabella(const FileTabella& file, Formato formato, bool grezzo, const QString& codifica,
                         const std::function<std::optional<char>()>& separatoreChiesto, ScritturaAtomica& scrittura,
                         const std::string& nome) {
    const Esame esame = Esamina(grezzo, file, formato, codifica, separatoreChiesto, nome);
    if (esame.DiFoglio && esame.DiFoglio->Rotta) FinoAllaRotta(file, formato, esame, nome);
    Importati importati;
    importati.Resoconto = esame.Resoconto;
    SecondaLettura(file, formato, esame, scrittura, nome, importati);
    return importati;
}
