// kvn's command line: parsing, the texts' encoding, confirmation, JSON lines.
#include "tools/RigaComando.h"

#include "platform/finestre/AnsiText.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <iostream>

#include <unistd.h>

void Scrivi(std::FILE* flusso, std::string_view testo) {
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

std::string Riga::Byte(const QString& testo) const {
    return Grezzo ? testo.toLatin1().toStdString() : UnicodeToAnsi(Maiuscole(testo));
}

std::string Riga::NomeFile(const QString& nome) const {
    return Grezzo ? nome.toLatin1().toStdString() : nome.toLocal8Bit().toStdString();
}

std::string Riga::Testo(std::string_view ansi) const {
    return Grezzo ? std::string(ansi) : AnsiToUnicode(ansi).toUtf8().toStdString();
}

std::string Riga::DaIngresso(const std::string& riga) const {
    return Grezzo ? riga : UnicodeToAnsi(Maiuscole(QString::fromUtf8(riga.data(), qsizetype(riga.size()))));
}

std::string Riga::PerMemoria(const QString& testo, const std::string& dove, std::FILE* avvisi) const {
    std::string ansi = Byte(testo);
    if (!Grezzo) {
        const auto caratteri = testo.toUcs4();  // one byte each in ansi
        std::string sostituiti;
        for (std::size_t i = 0; i < ansi.size(); ++i) {
            const char32_t carattere = caratteri[qsizetype(i)];
            if (ansi[i] == '?' && carattere != U'?')
                sostituiti += " «" + QString::fromUcs4(&carattere, 1).toStdString() + "»";
        }
        if (!sostituiti.empty())
            Scrivi(avvisi, dove + ": non c'è in code page 1252, diventa «?»:" + sostituiti + "\n");
    }
    if (ansi.size() > MaxTesto) {
        Scrivi(avvisi, dove + ": tagliata a 60 caratteri, tolto «" + Testo(ansi.substr(MaxTesto)) + "»\n");
        ansi.resize(MaxTesto);
    }
    return ansi;
}

const Analisi::Opzioni& Analisi::Condivise() {
    static const Opzioni opzioni;
    return opzioni;
}

Analisi::Analisi(const QString& descrizione, unsigned condivise) {
    Parser.setApplicationDescription(descrizione);
    Parser.addOption(Aiuto);
    if (condivise & ConMemoria) Parser.addOption(Memoria);
    if (condivise & ConGrezzo) Parser.addOption(Grezzo);
    if (condivise & ConUscita) Parser.addOptions({Uscita, Forza});
    if (condivise & ConConferma) Parser.addOption(Si);
}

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
    const bool memoria = Parser.optionNames().contains("m") || Parser.optionNames().contains("memoria");
    if (file.size() + (memoria ? 1 : 0) > 1)
        throw ErroreUso(riga.Argomenti.front().mid(4).toStdString() + " legge un solo FILE (o --memoria FILE).");
    if (memoria) return FileMemoria(riga);
    return file.isEmpty() ? std::string(NomeFileMemoria) : riga.NomeFile(file.front());
}

QString Analisi::FileUscita(const Riga& riga) const {
    if (!Parser.isSet(Uscita))
        throw ErroreUso(riga.Argomenti.front().mid(4).toStdString() + " vuole -o OUT, il file da scrivere.");
    return Parser.value(Uscita);
}

bool Analisi::Confermato(const std::string& domanda) const {
    if (Parser.isSet(Si) || Conferma(domanda)) return true;
    Scrivi(stderr, "kvn: annullato, la memoria non è cambiata.\n");
    return false;
}

std::string Coppia(const Riga& riga, const RecordMemoria& record) {
    return "«" + riga.Testo(record.TestoDomanda()) + "» → «" + riga.Testo(record.TestoRisposta()) + "»";
}

bool Conferma(const std::string& domanda) {
    Scrivi(stdout, domanda + " [s/N] ");
    SvuotaUscita();
    std::string risposta;
    const bool letta = static_cast<bool>(std::getline(std::cin, risposta));
    if (!letta || !::isatty(STDIN_FILENO)) Scrivi(stdout, "\n");  // the terminal echoed none
    if (!letta) return false;
    const QString parola = QString::fromUtf8(risposta).trimmed().toLower();
    return parola == "s" || parola == "si" || parola == QString::fromUtf8("sì");
}

std::string Quanti(std::int64_t n, const char* singolare, const char* plurale) {
    return std::to_string(n) + " " + (n == 1 ? singolare : plurale);
}

std::string Json(const QJsonObject& oggetto) {
    return QJsonDocument(oggetto).toJson(QJsonDocument::Compact).toStdString();
}
