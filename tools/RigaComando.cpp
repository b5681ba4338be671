// kvn's command line: parsing, the texts' encoding, confirmation, JSON lines.
#include "tools/RigaComando.h"

#include "core/TestoMemoria.h"
#include "platform/sistema/Riprova.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <iostream>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Asked once for each stream: kvn never moves them.
bool AlTerminale(std::FILE* flusso) {
    // Each flag is taken on the first call and kept. A stream other than stdout or stderr is taken
    // as no terminal.
    static const bool uscita = ::isatty(STDOUT_FILENO) == 1, errori = ::isatty(STDERR_FILENO) == 1;
    return flusso == stdout ? uscita : flusso == stderr && errori;
}

// C0 controls but the line end and the tab, DEL, and the C1 controls
// (U+0080 to U+009F, "\xC2\x80" to "\xC2\x9F" in UTF-8), each as JSON
// writes it.
std::string Visibile(std::string_view testo) {
    // Bytes of 0x80 and above that are not a C1 pair pass through unchanged, so other UTF-8
    // characters stay as they are. Only the controls are rewritten.
    std::string visibile;
    for (std::size_t i = 0; i < testo.size(); ++i) {
        unsigned codice = static_cast<unsigned char>(testo[i]);
        // A C1 control is 0xC2 followed by a byte whose top three bits are 100 (0x80 to 0x9F). For
        // example "\xC2\x85" has 0x85 & 0xE0 == 0x80, while "\xC2\xA0" gives 0xA0 and is kept.
        const bool c1 = codice == 0xC2 && i + 1 < testo.size() && (static_cast<unsigned char>(testo[i + 1]) & 0xE0) == 0x80;
        if (c1) codice = static_cast<unsigned char>(testo[++i]);
        if (!c1 && ((codice >= 0x20 && codice != 0x7F) || codice == '\n' || codice == '\t')) {
            visibile += testo[i];
            continue;
        }
        switch (codice) {
        case '\b': visibile += "\\b"; break;
        case '\f': visibile += "\\f"; break;
        case '\r': visibile += "\\r"; break;
        default: {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", codice);
            visibile += escape;
        }
        }
    }
    return visibile;
}

}  // namespace

void Scrivi(std::FILE* flusso, std::string_view testo) {
    std::string visibile;
    // Messages are UTF-8: a file's name that is not is shown escaped.
    if (flusso == stderr) testo = visibile = NomeVisibile(testo);
    if (AlTerminale(flusso)) testo = visibile = Visibile(testo);
    // Errno is cleared so that ErroreUscita gets 0 rather than a stale code when fwrite fails
    // without setting it. A short write to stderr is let pass; only stdout raises.
    errno = 0;
    if (std::fwrite(testo.data(), 1, testo.size(), flusso) != testo.size() && flusso == stdout)
        throw ErroreUscita(errno);
}

void SvuotaUscita() {
    errno = 0;
    if (std::fflush(stdout) != 0) throw ErroreUscita(errno);
}

void ChiudiUscita() {
    SvuotaUscita();
    // An error met before, and kept by the stream, counts as well.
    const bool errore = std::ferror(stdout) != 0;
    errno = 0;
    if (std::fclose(stdout) != 0 || errore) throw ErroreUscita(errno);
}

// Valid UTF-8 runs are converted in one piece. A byte that ProssimoUtf8 rejects on its own (U+FFFD
// after advancing one byte) becomes the lone surrogate U+DC00 plus the byte. For example 0xE9
// becomes U+DCE9, while a real U+FFFD, three bytes long, is kept.
QString ArgomentoDaByte(std::string_view byte) {
    QString argomento;
    std::size_t intero = 0;  // where the UTF-8 not yet added begins
    const auto aggiungi = [&](std::size_t fino) {
        argomento += QString::fromUtf8(byte.data() + intero, static_cast<qsizetype>(fino - intero));
    };
    for (std::size_t i = 0; i < byte.size();) {
        const std::size_t da = i;
        if (ProssimoUtf8(byte, i) != 0xFFFD || i != da + 1) continue;
        aggiungi(da);
        argomento += QChar(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(byte[da])));
        intero = i;
    }
    aggiungi(byte.size());
    return argomento;
}

// Reverses ArgomentoDaByte for U+DC80 to U+DCFF only: U+DCE9 gives the byte 0xDCE9 - 0xDC00 =
// 0xE9. The text between escapes goes out as UTF-8.
std::string ByteDiArgomento(const QString& argomento) {
    std::string byte;
    qsizetype intero = 0;
    const auto aggiungi = [&](qsizetype fino) { byte += argomento.mid(intero, fino - intero).toStdString(); };
    for (qsizetype i = 0; i < argomento.size(); ++i) {
        const char16_t c = argomento[i].unicode();
        // The low half of a real pair can fall in U+DC80..U+DCFF. It is skipped here so it is not
        // taken as an escaped byte.
        if (QChar::isHighSurrogate(c) && i + 1 < argomento.size() && argomento[i + 1].isLowSurrogate()) {
            ++i;  // a character past U+FFFF
            continue;
        }
        if (c < 0xDC80 || c > 0xDCFF) continue;
        aggiungi(i);
        byte += static_cast<char>(c - 0xDC00);
        intero = i + 1;
    }
    aggiungi(argomento.size());
    return byte;
}

// Uses the same per-byte rule as ArgomentoDaByte, but shows a rejected byte as an uppercase
// "\xNN": 0xE9 gives "\xE9". The buffer of 5 fits the four characters and the terminator.
std::string NomeVisibile(std::string_view nome) {
    std::string visibile;
    visibile.reserve(nome.size());
    for (std::size_t i = 0; i < nome.size();) {
        const std::size_t da = i;
        if (ProssimoUtf8(nome, i) != 0xFFFD || i != da + 1) {
            visibile.append(nome.substr(da, i - da));
            continue;
        }
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(nome[da]));
        visibile += escape;
    }
    return visibile;
}

std::string Riga::Byte(const QString& testo) const {
    // In raw mode each character is one Latin-1 byte. Otherwise the argument's own bytes are
    // restored and converted from UTF-8 to the memory's Ansi text.
    return Grezzo ? testo.toLatin1().toStdString() : TestoDaUtf8(ByteDiArgomento(testo)).Ansi;
}

std::string Riga::NomeFile(const QString& nome) const {
    return Grezzo ? nome.toLatin1().toStdString() : ByteDiArgomento(nome);
}

std::string Riga::Mostra(const QString& nome) const { return NomeVisibile(NomeFile(nome)); }

// Raw mode shows the memory's bytes as they are; otherwise they are converted from Ansi to UTF-8.
std::string Riga::Testo(std::string_view ansi) const { return Grezzo ? std::string(ansi) : Utf8DiAnsi(ansi); }

std::string Riga::DaIngresso(const std::string& riga) const {
    if (Grezzo) return riga;
    // A byte order mark opening the line is no part of the question.
    std::string_view testo = riga;
    if (testo.starts_with("\xEF\xBB\xBF")) testo.remove_prefix(3);
    return TestoDaUtf8(testo).Ansi;
}

// Returns an empty string when nothing was replaced or cut, so Scrivi then writes nothing. With
// inByte the cut tail is shown as its raw bytes.
std::string Perdite(const TestoInMemoria& testo, const std::string& dove, bool inByte) {
    std::string perdite;
    if (!testo.Sostituiti.empty()) {
        perdite += dove + ": non c'è in code page 1252, diventa «?»:";
        for (const char32_t carattere : testo.Sostituiti) {
            perdite += " «";
            AggiungiUtf8(perdite, carattere);
            perdite += "»";
        }
        perdite += "\n";
    }
    if (!testo.Tolto.empty())
        perdite += dove + ": tagliata a 60 caratteri, tolto «" + (inByte ? testo.Tolto : Utf8DiAnsi(testo.Tolto)) + "»\n";
    return perdite;
}

std::string Riga::PerMemoria(const QString& testo, const std::string& dove, std::FILE* avvisi) const {
    TestoInMemoria inMemoria;
    if (Grezzo) {
        // Raw mode does no conversion: the Latin-1 bytes are only cut to the field.
        inMemoria.Ansi = testo.toLatin1().toStdString();
        TagliaACampo(inMemoria);
    } else {
        inMemoria = TestoPerCampo(ByteDiArgomento(testo));
    }
    Scrivi(avvisi, Perdite(inMemoria, dove, Grezzo));
    return inMemoria.Ansi;
}

const Analisi::Opzioni& Analisi::Condivise() {
    // Built once on the first call and shared by every Analisi.
    static const Opzioni opzioni;
    return opzioni;
}

// Help is always offered. The other options depend on the bits of condivise, which are kept in
// Scelte for later checks such as SoloLettura.
Analisi::Analisi(const QString& descrizione, unsigned condivise) : Scelte(condivise) {
    Parser.setApplicationDescription(descrizione);
    Parser.addOption(Aiuto);
    if (condivise & ConMemoria) Parser.addOption(Memoria);
    if (condivise & ConGrezzo) Parser.addOption(Grezzo);
    if (condivise & ConUscita) Parser.addOptions({Uscita, Forza});
    if (condivise & ConConferma) Parser.addOption(Si);
}

namespace {

// An option's name as it was typed: Qt gives it without its dashes.
std::string ComeScritta(const Riga& riga, const QString& nome) {
    // Only arguments before "--" are searched. If the option was typed long ("--nome" or
    // "--nome=…"), that form is given back. Otherwise a one-letter name is shown with one dash:
    // "x" gives "-x".
    const QString lunga = "--" + nome;
    for (const QString& argomento : riga.Argomenti.mid(1)) {
        if (argomento == "--") break;
        if (argomento == lunga || argomento.startsWith(lunga + "=")) return lunga.toStdString();
    }
    return (nome.size() == 1 ? "-" : "--") + nome.toStdString();
}

}  // namespace

std::optional<int> Analisi::Leggi(const Riga& riga) {
    const bool letta = Parser.parse(riga.Argomenti);
    std::string errore;
    // An unknown option gets kvn's own message, naming the option as typed, instead of Qt's error
    // text.
    if (!letta && !Parser.unknownOptionNames().isEmpty())
        errore = "opzione sconosciuta '" + ComeScritta(riga, Parser.unknownOptionNames().front()) + "'.";
    else if (!letta)
        errore = Parser.errorText().toStdString();
    // Qt would keep the last value of an option given twice.
    for (const QString& nome : letta ? Parser.optionNames() : QStringList())
        if (errore.empty() && Parser.values(nome).size() > 1) errore = ComeScritta(riga, nome) + " si dà una volta sola.";
    // Returns EsitoUso after a usage error, 0 after the help, and nullopt when the command should
    // go on.
    if (!errore.empty()) {
        Scrivi(stderr, "kvn: " + errore + "\n");
        Scrivi(stderr, "Prova: " + riga.Argomenti.front().toStdString() + " --help\n");
        return EsitoUso;
    }
    if (Parser.isSet(Aiuto)) {
        // Qt names the executable's path; the help names the command.
        QString aiuto = Parser.helpText();
        aiuto.replace(QCoreApplication::arguments().constFirst(), riga.Argomenti.front());
        Scrivi(stdout, aiuto.toStdString());
        return 0;
    }
    return std::nullopt;
}

namespace {

// What Da gives until its end, into a file in memory with no name, gone
// when kvn ends, however it ends; returns the copy's name. Raises
// EFCreateError, EReadError or EWriteError.
std::string CopiaInMemoria(int da) {
    // The copy's descriptor is never closed, so the file stays open for the rest of the run. It is
    // reopened by the returned /proc path.
    const int copia = ::memfd_create("kvn-ingresso", MFD_CLOEXEC);
    if (copia < 0) throw EFCreateError("(copia dell'ingresso)", errno);
    // The input is copied in 64 KiB blocks.
    char blocco[1 << 16];
    for (;;) {
        const ssize_t letti = Sistema::Riprova([&] { return ::read(da, blocco, sizeof blocco); });
        if (letti < 0) throw EReadError(errno);
        if (letti == 0) break;
        // A write may take only part of the block, so writing goes on from where it stopped until
        // the whole read is out.
        for (ssize_t scritti = 0; scritti < letti;) {
            const ssize_t fatti = Sistema::Riprova([&] { return ::write(copia, blocco + scritti, std::size_t(letti - scritti)); });
            if (fatti < 0) throw EWriteError(errno);
            scritti += fatti;
        }
    }
    return "/proc/self/fd/" + std::to_string(copia);
}

// Whether Info is of a file read once, as it comes: a pipe, a FIFO
// (<(zcat m.kvn.gz)), a socket. A device is not: one such as /dev/zero
// never ends, and is refused as no file when it is opened.
bool LettoUnaVolta(const struct stat& info) { return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode); }

}  // namespace

// An empty name is refused. A memory only to be read goes through DaLeggere. A memory to be
// changed cannot be "-" or a pipe or socket.
std::string Analisi::NomeMemoria(const Riga& riga, const QString& nome) const {
    if (nome.isEmpty()) throw ErroreUso(riga.Comando() + " vuole il nome di una memoria: il nome è vuoto.");
    if (Scelte & SoloLettura) return DaLeggere(nome == "-" ? "-" : riga.NomeFile(nome));
    if (nome == "-")
        throw ErroreUso(riga.Comando() +
                        " cambia la memoria: - (lo standard input) vale solo per una memoria da leggere.");
    const std::string file = riga.NomeFile(nome);
    struct stat info {};
    // A name that cannot be looked up, such as a memory not yet made, is passed on as it is.
    if (::stat(file.c_str(), &info) == 0 && LettoUnaVolta(info))
        throw ErroreUso(riga.Comando() + " cambia la memoria: " + file +
                        " non è un file (una pipe vale solo per una memoria da leggere).");
    return file;
}

std::string Analisi::FileMemoria(const Riga& riga) const {
    return NomeMemoria(riga, Parser.value(Memoria));
}

std::string Analisi::FileFacoltativo(const Riga& riga) const {
    const QStringList file = Parser.positionalArguments();
    const bool memoria = Parser.isSet(Memoria);
    // At most one of a positional FILE and --memoria is allowed. With neither, NomeFileMemoria is
    // used.
    if (file.size() + (memoria ? 1 : 0) > 1) throw ErroreUso(riga.Comando() + " legge un solo FILE (o --memoria FILE).");
    if (memoria) return FileMemoria(riga);
    return NomeMemoria(riga, file.isEmpty() ? QString(NomeFileMemoria) : file.front());
}

QString Analisi::FileUscita(const Riga& riga) const {
    if (!Parser.isSet(Uscita)) throw ErroreUso(riga.Comando() + " vuole -o OUT, il file da scrivere.");
    if (Parser.value(Uscita).isEmpty())
        throw ErroreUso(riga.Comando() + " vuole -o OUT, il file da scrivere: il nome è vuoto.");
    return Parser.value(Uscita);
}

QString Analisi::MemoriaInUscita(const Riga& riga) const {
    QString nome = FileUscita(riga);
    // Writing "-" is refused only when stdout is a terminal; a file or pipe is accepted.
    if (nome == "-" && ::isatty(STDOUT_FILENO) == 1)
        throw ErroreUso(riga.Comando() +
                        " scrive una memoria, che su un terminale non si legge: -o FILE, oppure lo standard "
                        "output in un file o in una pipe (| kvn elenca -).");
    return nome;
}

std::string DaLeggere(const std::string& nome) {
    // Each of them read once: a second reading would find it empty.
    static std::set<std::pair<dev_t, ino_t>> letti;
    struct stat info {};
    if (nome == "-") {
        static bool ingresso = false;
        if (ingresso) throw ErroreUso("lo standard input (-) si legge una volta sola.");
        ingresso = true;
        // When stdin is a pipe, its identity is recorded so that naming the same pipe again by
        // path is refused. Stdin is copied even when it is a plain file.
        if (::fstat(STDIN_FILENO, &info) == 0 && LettoUnaVolta(info)) letti.emplace(info.st_dev, info.st_ino);
        return CopiaInMemoria(STDIN_FILENO);
    }
    // A plain file is read where it is; one that cannot be looked up is
    // left to its opening to say why.
    if (::stat(nome.c_str(), &info) != 0 || !LettoUnaVolta(info)) return nome;
    if (!letti.emplace(info.st_dev, info.st_ino).second) throw ErroreUso(nome + " si legge una volta sola.");
    // Waits, as a reader of a FIFO does, for its writer.
    const int da = Sistema::Riprova([&] { return ::open(nome.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
    if (da < 0) throw EFOpenError(nome, errno);
    // The descriptor is closed whether the copy succeeds or raises.
    try {
        const std::string copia = CopiaInMemoria(da);
        ::close(da);
        return copia;
    } catch (...) {
        ::close(da);
        throw;
    }
}

// A backslash is doubled so a reader can tell a typed "\t" from an escaped tab: "a<tab>b\" becomes
// "a\tb\\".
std::string CampoTsv(std::string_view testo) {
    std::string campo;
    for (const char c : testo) {
        switch (c) {
        case '\\': campo += "\\\\"; break;
        case '\t': campo += "\\t"; break;
        case '\n': campo += "\\n"; break;
        case '\r': campo += "\\r"; break;
        default: campo += c;
        }
    }
    return campo;
}

bool Analisi::Confermato(const std::string& domanda) const {
    // With the Si option the question is not asked at all.
    if (Parser.isSet(Si) || Conferma(domanda)) return true;
    Scrivi(stderr, "kvn: annullato, la memoria non è cambiata.\n");
    return false;
}

std::string Coppia(const Riga& riga, const RecordMemoria& record) {
    return "«" + riga.Testo(record.TestoDomanda()) + "» → «" + riga.Testo(record.TestoRisposta()) + "»";
}

bool Conferma(const std::string& domanda) {
    Scrivi(stdout, domanda + " [s/N] ");
    // The prompt is flushed before reading, so it shows before input is awaited.
    SvuotaUscita();
    std::string risposta;
    const bool letta = static_cast<bool>(std::getline(std::cin, risposta));
    // At end of input, or when input is not a terminal, the newline that no echo gave is written
    // so the next output starts on its own line.
    if (!letta || !::isatty(STDIN_FILENO)) Scrivi(stdout, "\n");  // the terminal echoed none
    if (!letta) return false;
    // After trimming and lowering case, only "s", "si" and "sì" confirm. An empty answer or end of
    // input means no.
    const QString parola = QString::fromUtf8(risposta).trimmed().toLower();
    return parola == "s" || parola == "si" || parola == QString::fromUtf8("sì");
}

std::string Quanti(std::int64_t n, const char* singolare, const char* plurale) {
    // Only exactly 1 takes the singular: Quanti(1, "riga", "righe") gives "1 riga", and 0 gives "0
    // righe".
    return std::to_string(n) + " " + (n == 1 ? singolare : plurale);
}

std::string Json(const QJsonObject& oggetto) {
    // Compact output puts the object on one line.
    return QJsonDocument(oggetto).toJson(QJsonDocument::Compact).toStdString();
}

QStringList Analisi::FileDaLeggere(const Riga& riga) const {
    const QStringList file = Parser.positionalArguments();
    // At least one positional FILE is required.
    if (file.isEmpty()) throw ErroreUso(riga.Comando() + " vuole almeno un FILE.");
    return file;
}
