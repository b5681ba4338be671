/*
 * Shared pieces of kvn's commands: converting texts and file names either as raw Latin-1 bytes
 * (Grezzo) or through code page 1252, option parsing with its help and usage errors, a yes/no
 * prompt, keys for pairs, a set of texts already seen, and an output file written aside and put in
 * place at the end. Analisi is built with the shared options a command wants, and Leggi must run
 * before the getters, which read the parsed values. ScritturaAtomica opens its file when built and
 * takes Scrivi calls; only its Conferma commits what was written, and an object destroyed without
 * it leaves the file as it was.
 */
#include "tools/Comune.h"

#include "platform/AnsiText.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>

#include <cstring>
#include <filesystem>
#include <iostream>

#include <unistd.h>

// Writes exactly testo's bytes, zero bytes included, with no newline and no conversion.
void Scrivi(std::FILE* flusso, std::string_view testo) {
    std::fwrite(testo.data(), 1, testo.size(), flusso);
}

// Grezzo keeps one byte per character as Latin-1 (U+0000 to U+00FF); otherwise the text goes
// through UnicodeToAnsi into code page 1252.
std::string Riga::Byte(const QString& testo) const {
    return Grezzo ? testo.toLatin1().toStdString() : UnicodeToAnsi(testo);
}

// File names use the system's local 8-bit encoding, or Latin-1 bytes under Grezzo.
std::string Riga::NomeFile(const QString& nome) const {
    return Grezzo ? nome.toLatin1().toStdString() : nome.toLocal8Bit().toStdString();
}

// The reverse of Byte, for printing: under Grezzo a stored text's bytes go out unchanged,
// otherwise code page 1252 becomes UTF-8.
std::string Riga::Testo(std::string_view ansi) const {
    return Grezzo ? std::string(ansi) : AnsiToUnicode(ansi).toUtf8().toStdString();
}

// A line read from input is taken as UTF-8 and brought to code page 1252, or kept as bytes under
// Grezzo.
std::string Riga::DaIngresso(const std::string& riga) const {
    return Grezzo ? riga : UnicodeToAnsi(QString::fromUtf8(riga.data(), qsizetype(riga.size())));
}

// Each bit of condivise adds its shared options; ConUscita adds both the output file and the force
// option.
Analisi::Analisi(const QString& descrizione, unsigned condivise) {
    Parser.setApplicationDescription(descrizione);
    Parser.addOption(Aiuto);
    if (condivise & ConMemoria) Parser.addOption(Memoria);
    if (condivise & ConGrezzo) Parser.addOption(Grezzo);
    if (condivise & ConUscita) Parser.addOptions({Uscita, Forza});
    if (condivise & ConConferma) Parser.addOption(Si);
}

// Three outcomes: EsitoUso after a parse error, 0 after the help is printed, and nullopt when the
// command should go on; the getters below rely on a successful parse.
std::optional<int> Analisi::Leggi(const Riga& riga) {
    if (!Parser.parse(riga.Argomenti)) {
        Scrivi(stderr, "kvn: " + Parser.errorText().toStdString() + "\n");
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

std::string Analisi::FileMemoria(const Riga& riga) const {
    return riga.NomeFile(Parser.value(Memoria));
}

std::string Analisi::FileFacoltativo(const Riga& riga) const {
    const QStringList file = Parser.positionalArguments();
    // More than one positional argument is a usage error, and mid(4) drops the first four
    // characters of the command's name in the message; with none, the default memory file is used.
    if (file.size() > 1)
        throw ErroreUso(riga.Argomenti.front().mid(4).toStdString() + " legge un solo FILE.");
    return file.isEmpty() ? std::string(NomeFileMemoria) : riga.NomeFile(file.front());
}

QString Analisi::FileUscita(const Riga& riga) const {
    if (!Parser.isSet(Uscita))
        throw ErroreUso(riga.Argomenti.front().mid(4).toStdString() + " vuole -o OUT, il file da scrivere.");
    return Parser.value(Uscita);
}

// The --si option skips the prompt; a refusal prints that nothing changed and returns false.
bool Analisi::Confermato(const std::string& domanda) const {
    if (Parser.isSet(Si) || Conferma(domanda)) return true;
    Scrivi(stderr, "kvn: annullato, la memoria non è cambiata.\n");
    return false;
}

// Bytes past the last whole record: a memory of three records plus 5 bytes gives 5, and a size
// that is a multiple of DimRecord gives 0.
std::int64_t CodaSpaiata(const C_analizza& memoria) {
    return memoria.DimensioneMemoria() % DimRecord;
}

RecordMemoria RecordPulito(const RecordMemoria& record) {
    return FaiRecord(record.TestoDomanda(), record.TestoRisposta());
}

// The question's length as the first byte keeps the boundary between the two texts: ("AB", "C")
// gives \x02ABC and ("A", "BC") gives \x01ABC, so the two keys differ. assign reuses chiave's
// storage across calls.
void ChiaveCoppia(const RecordMemoria& record, std::string& chiave) {
    const std::string_view domanda = record.TestoDomanda();
    chiave.assign(1, static_cast<char>(domanda.size()));
    chiave += domanda;
    chiave += record.TestoRisposta();
}

// Open addressing with linear probing: the hash picks a slot, and an equal hash is confirmed
// against the stored text, so a duplicate returns false and only a new text is appended to Testi.
// The mask needs Posti's size to be a power of two, and Cresci keeps that by doubling.
bool TestiVisti::Nuovo(std::string_view testo) {
    const std::uint64_t hash = std::hash<std::string_view>{}(testo);
    const std::size_t maschera = Posti.size() - 1;
    std::size_t i = hash & maschera;
    for (; Posti[i].Usato; i = (i + 1) & maschera) {
        const Posto& posto = Posti[i];
        if (posto.Hash == hash && std::string_view(Testi).substr(posto.Inizio, posto.Lunghezza) == testo)
            return false;
    }
    Posti[i] = {hash, Testi.size(), static_cast<std::uint32_t>(testo.size()), true};
    Testi += testo;
    if (++Numero * 2 > Posti.size()) Cresci();  // kept at most half full
    return true;
}

// Swaps in a table twice the size and places each used slot again by its stored hash; the texts in
// Testi stay where they are, because slots hold only offsets into it.
void TestiVisti::Cresci() {
    std::vector<Posto> vecchi(Posti.size() * 2);
    vecchi.swap(Posti);
    const std::size_t maschera = Posti.size() - 1;
    for (const Posto& posto : vecchi) {
        if (!posto.Usato) continue;
        std::size_t i = posto.Hash & maschera;
        while (Posti[i].Usato) i = (i + 1) & maschera;
        Posti[i] = posto;
    }
}

std::string Coppia(const Riga& riga, const RecordMemoria& record) {
    return "«" + riga.Testo(record.TestoDomanda()) + "» → «" + riga.Testo(record.TestoRisposta()) + "»";
}

ScritturaAtomica::ScritturaAtomica(const std::string& nome, bool forza,
                                   const std::vector<std::string>& ingressi)
    : Nome(nome) {
    namespace fs = std::filesystem;
    std::error_code errore;
    // symlink_status counts a link as existing even when it points nowhere; with an error code, a
    // failed equivalent counts as a different file.
    if (fs::exists(fs::symlink_status(nome, errore))) {
        for (const std::string& ingresso : ingressi)
            if (fs::equivalent(nome, ingresso, errore))
                throw ErroreUso(nome + " è uno dei file da leggere: scegli un altro file da scrivere.");
        if (!forza) throw Exception(nome + " esiste già: --forza lo sostituisce.");
        // Held by the program or another kvn: not replaced behind its back.
        try {
            Blocco = std::make_unique<TFileStream>(nome, fmOpenRead | fmShareExclusive);
        } catch (const EFOpenError& rifiuto) {
            // A file removed since the check is simply created; any other refusal to open it is
            // thrown again.
            if (!rifiuto.NotFound()) throw;
        }
    }
    Apri();
}

ScritturaAtomica::ScritturaAtomica(const std::string& nome) : Nome(nome) { Apri(); }

// When the object is closed without Conferma, the write is cancelled, so the target keeps its old
// contents.
ScritturaAtomica::~ScritturaAtomica() {
    if (File.isOpen()) File.cancelWriting();
}

void ScritturaAtomica::Apri() {
    File.setFileName(QFile::decodeName(QByteArray::fromStdString(Nome)));
    if (!File.open(QIODevice::WriteOnly)) throw EFCreateError(Nome);
}

// The cause is read first, while it still describes the failed call; the write is then cancelled
// before the throw.
void ScritturaAtomica::Fallita() {
    const std::string motivo = File.errorString().toStdString();
    File.cancelWriting();
    throw Exception(EWriteError().Message + " (" + Nome + ": " + motivo + ")");
}

// A short write counts as a failure and cancels the whole file.
void ScritturaAtomica::Scrivi(std::string_view byte) {
    if (File.write(byte.data(), static_cast<qint64>(byte.size())) != static_cast<qint64>(byte.size()))
        Fallita();
}

// The records go out as their raw in-memory bytes, so RecordMemoria's layout is what lands in the
// file.
void ScritturaAtomica::Scrivi(std::span<const RecordMemoria> record) {
    Scrivi(std::string_view(reinterpret_cast<const char*>(record.data()), record.size_bytes()));
}

// Flush, then commit: only a successful commit replaces the target, and either failure cancels the
// write and throws.
void ScritturaAtomica::Conferma() {
    if (!File.flush() || !File.commit()) Fallita();
}

// Anything but s, si or sì, trimmed and in any case, counts as no, and so does the end of input.
bool Conferma(const std::string& domanda) {
    Scrivi(stdout, domanda + " [s/N] ");
    std::fflush(stdout);
    std::string risposta;
    const bool letta = static_cast<bool>(std::getline(std::cin, risposta));
    if (!letta || !::isatty(STDIN_FILENO)) Scrivi(stdout, "\n");  // the terminal echoed none
    if (!letta) return false;
    const QString parola = QString::fromUtf8(risposta).trimmed().toLower();
    return parola == "s" || parola == "si" || parola == QString::fromUtf8("sì");
}

// The object as compact JSON on one line.
std::string Json(const QJsonObject& oggetto) {
    return QJsonDocument(oggetto).toJson(QJsonDocument::Compact).toStdString();
}
