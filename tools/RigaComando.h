// kvn's command line: the commands' options and arguments, the encoding
// of the texts they take and print, the exit statuses, and asking the user
// to confirm.
#pragma once

#include "core/Class_analizza.h"
#include "core/TestoMemoria.h"

#include <QCommandLineParser>
#include <QJsonObject>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

constexpr int EsitoErrore = 1;  // the memory could not be read or written, or was refused
constexpr int EsitoUso = 2;     // the command line is wrong

// A command line that cannot be carried out; main turns it into exit 2.
class ErroreUso : public Exception {
public:
    using Exception::Exception;
};

// Standard output that could not be written: a full disk, a closed pipe.
// Main reports it in one line, quietly for a pipe its reader closed.
class ErroreUscita : public Exception {
public:
    explicit ErroreUscita(int errore, const std::string& messaggio = "l'uscita non si può scrivere")
        : Exception(messaggio, errore) {}
    bool PipaChiusa() const { return Error == EPIPE; }
};

// A memory that a command would write or join is no memory (see
// PuoEssereMemoria): "NOME non è una memoria di Tivarda (...): non viene toccato."
class ErroreNonMemoria : public Exception {
public:
    explicit ErroreNonMemoria(const std::string& nome, const std::string& esito = "non viene toccato")
        : Exception(nome + " non è una memoria di Tivarda (il primo record non è intero, o ha una lunghezza oltre "
                           "60): " + esito + ".") {}
};

// Writes Testo to Flusso. For the standard output, raises ErroreUscita
// when the bytes cannot be written; the standard error is written as it can.
// On a terminal, control characters (but line ends and tabs) are written
// as JSON escapes them, "\u001b": texts from strangers' memories may hold
// what a terminal would obey.
void Scrivi(std::FILE* flusso, std::string_view testo);
// Pushes out what the standard output holds; raises ErroreUscita.
void SvuotaUscita();
// Pushes out and closes the standard output; raises ErroreUscita.
void ChiudiUscita();

// What every command gets: its own arguments and the encoding they use.
struct Riga {
    QStringList Argomenti;  // "kvn COMANDO" first, then the command's own
    bool Grezzo;            // decoded as Latin-1, so toLatin1() gives the bytes back;
                            // else as ArgomentoDaByte does

    // A text for the memory: in capitals as the window's boxes take it, in
    // code page 1252; with --grezzo, the bytes as they came.
    std::string Byte(const QString& testo) const;
    // A file's name as the system takes it: the bytes it was typed with.
    std::string NomeFile(const QString& nome) const;
    // The same name for a message: as typed, each byte that is not UTF-8
    // written \xE0 (see NomeVisibile).
    std::string Mostra(const QString& nome) const;
    std::string Testo(std::string_view ansi) const;
    std::string DaIngresso(const std::string& riga) const;
    // The command's name, "elenca", for its messages.
    std::string Comando() const { return Argomenti.front().mid(4).toStdString(); }
    // Testo as the memory takes it: in code page 1252, cut to 60 characters
    // as a lesson is. Each character that becomes "?" and each cut is told
    // on Avvisi, after Dove ("riga 3, domanda").
    std::string PerMemoria(const QString& testo, const std::string& dove, std::FILE* avvisi) const;
};

// A word of the command line as the Riga keeps it: UTF-8 decoded, each
// byte that starts no UTF-8 character kept as a lone surrogate
// U+DC80..U+DCFF, which no UTF-8 text holds, so that ByteDiArgomento gives
// the very bytes back. File names are bytes: a Latin-1 "citt\xE0.kvn" stays
// that file.
QString ArgomentoDaByte(std::string_view byte);
std::string ByteDiArgomento(const QString& argomento);

// Name for a message: each byte that starts no UTF-8 character written as
// \xE0, the rest as it is.
std::string NomeVisibile(std::string_view nome);

// What Testo lost on its way into the memory, a line for each loss after
// Dove ("kvn: riga 3, domanda"): the characters made "?", and the cut,
// shown in UTF-8 or, InByte (--grezzo), as the bytes came.
std::string Perdite(const TestoInMemoria& testo, const std::string& dove, bool inByte = false);

// A parser that knows the options commands share. Every command has
// --help; the others only where asked for.
struct Analisi {
    enum Condivise : unsigned {
        Nessuna = 0,
        ConMemoria = 1,   // --memoria FILE
        ConGrezzo = 2,    // --grezzo
        ConUscita = 4,    // -o OUT and --forza
        ConConferma = 8,  // --si
        SoloLettura = 16, // the memory is only read: "-" names the standard input
    };

    // The shared options are the same for every command: made once.
    struct Opzioni {
        QCommandLineOption Aiuto{{"h", "help"}, "Mostra questo aiuto."};
        QCommandLineOption Memoria{{"m", "memoria"}, "Il file di memoria; senza questa opzione, memoria.kvn nella cartella attuale.", "FILE", NomeFileMemoria};
        QCommandLineOption Grezzo{"grezzo", "Testi come byte del file, senza conversione da e verso UTF-8."};
        QCommandLineOption Uscita{{"o", "uscita"}, "Il file da scrivere.", "OUT"};
        QCommandLineOption Forza{"forza", "Sostituisce OUT se esiste già."};
        QCommandLineOption Si{"si", "Non chiede conferma."};
    };
    static const Opzioni& Condivise();

    QCommandLineParser Parser;
    const QCommandLineOption& Aiuto = Condivise().Aiuto;
    const QCommandLineOption& Memoria = Condivise().Memoria;
    const QCommandLineOption& Grezzo = Condivise().Grezzo;
    const QCommandLineOption& Uscita = Condivise().Uscita;
    const QCommandLineOption& Forza = Condivise().Forza;
    const QCommandLineOption& Si = Condivise().Si;

    Analisi(const QString& descrizione, unsigned condivise);

    // Parses the command's arguments. Returns an exit status when the
    // command is done already (help shown, or misuse reported: an unknown
    // option, or one with a value given twice).
    std::optional<int> Leggi(const Riga& riga);

    // The memory named by --memoria, or memoria.kvn. For a command that
    // only reads, "-" is the standard input's copy, and a FIFO's or a
    // pipe's is read whole the same way (see DaLeggere); raises ErroreUso
    // for them in any other command, and for an empty name.
    std::string FileMemoria(const Riga& riga) const;
    // The one optional FILE argument, or --memoria FILE, or memoria.kvn, as
    // FileMemoria gives it; raises ErroreUso for more than one.
    std::string FileFacoltativo(const Riga& riga) const;
    // OUT as given to -o; raises ErroreUso when missing or empty.
    QString FileUscita(const Riga& riga) const;
    // The same for a memory to write, whose bytes are no text: "-" is
    // refused when the standard output is a terminal.
    QString MemoriaInUscita(const Riga& riga) const;
    // The FILE arguments of a command that wants at least one; raises
    // ErroreUso when there is none.
    QStringList FileDaLeggere(const Riga& riga) const;

    // Asks DOMANDA unless --si answered it already; a no is told on the
    // standard error.
    bool Confermato(const std::string& domanda) const;

private:
    std::string NomeMemoria(const Riga& riga, const QString& nome) const;
    unsigned Scelte;  // the shared options and SoloLettura
};

// A file to read: Nome itself when it is a plain file (or cannot be looked
// up: its opening tells why); for "-", the standard input, and for a FIFO,
// a pipe or a socket, what it gives read whole into a file of its own,
// which stays open while kvn runs. Returns the name to open. Raises
// ErroreUso when one of those comes a second time, EFOpenError when it
// cannot be opened, EReadError or EWriteError when the copy fails.
std::string DaLeggere(const std::string& nome);

// A text as a tsv field: a tab, a line end or a backslash written \t, \n,
// \r, \\, so that a line holds one record.
std::string CampoTsv(std::string_view testo);

// «question» → «answer», for showing a record.
std::string Coppia(const Riga& riga, const RecordMemoria& record);

// Asks DOMANDA and reads the answer from the standard input: true only
// for "s" or "si" ("sì", any case). End of input is a no.
bool Conferma(const std::string& domanda);

// "1 record preso", "2 record presi": N with its singular or plural.
std::string Quanti(std::int64_t n, const char* singolare, const char* plurale);

// One compact line of JSON.
std::string Json(const QJsonObject& oggetto);
