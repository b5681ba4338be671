// What kvn's commands share: the command line, the encoding of texts,
// reading a memory block by block through the core, and writing a new file
// that replaces the old one only when whole.
#pragma once

#include "core/Class_analizza.h"

#include <QCommandLineParser>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

constexpr int EsitoErrore = 1;  // the memory could not be read or written, or was refused
constexpr int EsitoUso = 2;     // the command line is wrong

// A command line that cannot be carried out; main turns it into exit 2.
class ErroreUso : public Exception {
public:
    using Exception::Exception;
};

void Scrivi(std::FILE* flusso, std::string_view testo);

// What every command gets: its own arguments and the encoding they use.
struct Riga {
    QStringList Argomenti;  // "kvn COMANDO" first, then the command's own
    bool Grezzo;            // decoded as Latin-1, so toLatin1() gives the bytes back

    std::string Byte(const QString& testo) const;
    std::string NomeFile(const QString& nome) const;
    std::string Testo(std::string_view ansi) const;
    std::string DaIngresso(const std::string& riga) const;
};

// A parser that knows the options commands share. Every command has
// --help; the others only where asked for.
struct Analisi {
    enum Condivise : unsigned {
        Nessuna = 0,
        ConMemoria = 1,   // --memoria FILE
        ConGrezzo = 2,    // --grezzo
        ConUscita = 4,    // -o OUT and --forza
        ConConferma = 8,  // --si
    };

    QCommandLineParser Parser;
    QCommandLineOption Aiuto{{"h", "help"}, "Mostra questo aiuto."};
    QCommandLineOption Memoria{{"m", "memoria"}, "Il file di memoria; senza questa opzione, memoria.kvn nella cartella attuale.", "FILE", NomeFileMemoria};
    QCommandLineOption Grezzo{"grezzo", "Testi come byte del file, senza conversione da e verso UTF-8."};
    QCommandLineOption Uscita{{"o", "uscita"}, "Il file da scrivere.", "OUT"};
    QCommandLineOption Forza{"forza", "Sostituisce OUT se esiste già."};
    QCommandLineOption Si{"si", "Non chiede conferma."};

    Analisi(const QString& descrizione, unsigned condivise);

    // Parses the command's arguments. Returns an exit status when the
    // command is done already (help shown, or misuse reported).
    std::optional<int> Leggi(const Riga& riga);

    // The memory named by --memoria, or memoria.kvn.
    std::string FileMemoria(const Riga& riga) const;
    // The one optional FILE argument, or memoria.kvn; raises ErroreUso for more.
    std::string FileFacoltativo(const Riga& riga) const;
    // OUT as given to -o; raises ErroreUso when missing.
    QString FileUscita(const Riga& riga) const;

    // Asks DOMANDA unless --si answered it already; a no is told on the
    // standard error.
    bool Confermato(const std::string& domanda) const;
};

// Calls Fai(blocco, primo) for the memory's whole records, a block at a
// time, in file order; primo is the number (from 1) of the block's first
// record. Memory use stays the same whatever the file's size.
template <class Fai>
void PerOgniBlocco(C_analizza& memoria, Fai&& fai) {
    constexpr std::size_t RecordPerBlocco = 4096;
    std::vector<RecordMemoria> blocco(RecordPerBlocco);
    std::int64_t primo = 0;
    for (;;) {
        const std::size_t letti = memoria.LeggiRecord(primo, blocco.data(), blocco.size());
        if (letti > 0) fai(std::span<RecordMemoria>(blocco.data(), letti), primo + 1);
        if (letti < blocco.size()) return;
        primo += static_cast<std::int64_t>(letti);
    }
}

template <class Fai>  // Fai(const RecordMemoria&, std::int64_t numero)
void PerOgniRecord(C_analizza& memoria, Fai&& fai) {
    PerOgniBlocco(memoria, [&](std::span<RecordMemoria> blocco, std::int64_t primo) {
        for (const RecordMemoria& record : blocco) fai(record, primo++);
    });
}

// Bytes after the last whole record.
std::int64_t CodaSpaiata(const C_analizza& memoria);

// The record as it is read, rewritten as a lesson is: a length byte above
// 60 becomes 60, the bytes after the texts zero.
RecordMemoria RecordPulito(const RecordMemoria& record);

// Question and answer in one string, told apart by the question's length.
void ChiaveCoppia(const RecordMemoria& record, std::string& chiave);

// The texts met so far, each kept once: memory grows with the distinct
// texts, not with how often they come. An open-addressing table of hashes
// and places in one run of bytes, so a look-up is mostly one cache line.
class TestiVisti {
public:
    bool Nuovo(std::string_view testo);  // true the first time TESTO comes
    std::size_t Quanti() const { return Numero; }

private:
    struct Posto {
        std::uint64_t Hash = 0;
        std::uint64_t Inizio = 0;  // in Testi
        std::uint32_t Lunghezza = 0;
        bool Usato = false;
    };
    void Cresci();

    std::vector<Posto> Posti = std::vector<Posto>(1024);
    std::string Testi;
    std::size_t Numero = 0;
};

// «question» → «answer», for showing a record.
std::string Coppia(const Riga& riga, const RecordMemoria& record);

// Bytes that code page 1252 gives no character.
inline bool ByteNonDefinito(char byte) {
    const auto valore = static_cast<unsigned char>(byte);
    return valore == 0x81 || valore == 0x8D || valore == 0x8F || valore == 0x90 || valore == 0x9D;
}

// Whether Testo holds any of them. All of them have the top bit set, which
// most texts have nowhere: that is looked for first, eight bytes at a time.
inline bool HaByteNonDefiniti(std::string_view testo) {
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

// A new file written beside NOME and renamed over it only once whole and
// flushed to disk: a failed or interrupted write leaves any old NOME as it
// was. Without Conferma the new file is thrown away.
class ScritturaAtomica {
public:
    // Refuses (ErroreUso) to write over one of INGRESSI, and (Exception)
    // over an existing NOME unless FORZA. An existing NOME is locked
    // against other holders until the object goes; one that another
    // process holds raises EFOpenError. Raises EFCreateError when the new
    // file cannot be made.
    ScritturaAtomica(const std::string& nome, bool forza, const std::vector<std::string>& ingressi);
    // For a file held already by the caller (and so known to be no other's).
    explicit ScritturaAtomica(const std::string& nome);
    ~ScritturaAtomica();

    void Scrivi(std::string_view byte);  // raises EWriteError
    void Scrivi(std::span<const RecordMemoria> record);
    void Conferma();  // raises EWriteError; nothing replaced then

private:
    void Apri();
    [[noreturn]] void Fallita();

    std::string Nome;
    std::unique_ptr<TFileStream> Blocco;
    QSaveFile File;
};

// Asks DOMANDA and reads the answer from the standard input: true only
// for "s" or "si" ("sì", any case). End of input is a no.
bool Conferma(const std::string& domanda);

// One compact line of JSON.
std::string Json(const QJsonObject& oggetto);
