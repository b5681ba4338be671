// The texts a spreadsheet would read as formulas or values, in Unicode and
// in the memory's code page.
#include "tools/FoglioDiCalcolo.h"

#include "core/TestoMemoria.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>
#include <utility>

namespace {

const QStringList& Mesi() {
    static const QStringList mesi = QString::fromUtf8(
        "JANUARY FEBRUARY MARCH APRIL MAY JUNE JULY AUGUST SEPTEMBER OCTOBER NOVEMBER DECEMBER "
        "GENNAIO FEBBRAIO MARZO APRILE MAGGIO GIUGNO LUGLIO AGOSTO SETTEMBRE OTTOBRE NOVEMBRE DICEMBRE "
        "JANVIER FÉVRIER FEVRIER MARS AVRIL MAI JUIN JUILLET AOÛT AOUT SEPTEMBRE OCTOBRE NOVEMBRE DÉCEMBRE DECEMBRE "
        "JANUAR JÄNNER FEBRUAR MÄRZ MAERZ APRIL MAI JUNI JULI AUGUST SEPTEMBER OKTOBER NOVEMBER DEZEMBER "
        "ENERO FEBRERO MARZO ABRIL MAYO JUNIO JULIO AGOSTO SEPTIEMBRE SETIEMBRE OCTUBRE NOVIEMBRE DICIEMBRE")
                                          .split(' ');
    return mesi;
}

const QStringList& Giorni() {
    static const QStringList giorni = QString::fromUtf8(
        "MONDAY TUESDAY WEDNESDAY THURSDAY FRIDAY SATURDAY SUNDAY "
        "LUNEDÌ MARTEDÌ MERCOLEDÌ GIOVEDÌ VENERDÌ LUNEDI MARTEDI MERCOLEDI GIOVEDI VENERDI SABATO DOMENICA "
        "LUNDI MARDI MERCREDI JEUDI VENDREDI SAMEDI DIMANCHE "
        "MONTAG DIENSTAG MITTWOCH DONNERSTAG FREITAG SAMSTAG SONNABEND SONNTAG "
        "LUNES MARTES MIÉRCOLES MIERCOLES JUEVES VIERNES SÁBADO SABADO DOMINGO")
                                            .split(' ');
    return giorni;
}

// The words that may stand in a value anywhere: a month's name or its start
// from three letters ("SETT."), a day's from two ("LUN"), a currency's code.
const QSet<QString>& ParoleSempre() {
    static const QSet<QString> parole = [] {
        QSet<QString> tutte = {"MRZ", "EUR", "USD", "GBP", "CHF"};  // MRZ: März, as Germans shorten it
        for (const auto& [nomi, lettere] : {std::pair{Mesi(), 3}, std::pair{Giorni(), 2}})
            for (const QString& nome : nomi)
                for (qsizetype n = lettere; n <= nome.size(); ++n) tutte.insert(nome.left(n));
        return tutte;
    }();
    return parole;
}

// After a digit also AM and PM and their letters, the exponent's E, the T
// of an ISO date and time, the H of a French time.
const QSet<QString>& ParoleDopoCifre() {
    static const QSet<QString> parole = {"AM", "PM", "A", "P", "M", "E", "T", "H"};
    return parole;
}

const QStringList& Veri() {
    static const QStringList veri = {"TRUE", "FALSE", "VERO", "FALSO", "VRAI", "FAUX", "WAHR", "FALSCH", "VERDADERO"};
    return veri;
}

// Whether PAROLA (in capitals) may stand in a date, a time, a number or a
// currency as a spreadsheet reads them.
bool ParolaDiValore(const QString& parola, bool dopoCifre) {
    return ParoleSempre().contains(parola) || (dopoCifre && ParoleDopoCifre().contains(parola));
}

// What a number, a date, a time, a currency or a percentage may hold
// beside digits and words.
const QString& Segni() {
    static const QString segni = QString::fromUtf8(" \u00A0.,/-:'\u2019+()%‰$€£¥¢¤");
    return segni;
}

// Words as the memory's bytes; those the code page has not got no text of
// the memory holds.
std::unordered_set<std::string> InAnsi(const auto& parole) {
    std::unordered_set<std::string> insieme;
    for (const QString& parola : parole) {
        std::string ansi;
        bool tutta = true;
        for (const char32_t c : parola.toUcs4()) {
            tutta = tutta && InCodicePagina(c);
            ansi += ByteAnsi(c);
        }
        if (tutta) insieme.insert(ansi);
    }
    return insieme;
}

// ParolaDiValore's words as bytes, made when a text first needs them.
struct ParoleAnsi {
    std::unordered_set<std::string> Sempre = InAnsi(ParoleSempre()), DopoCifre = InAnsi(ParoleDopoCifre());
    std::size_t PiuLunga = 0;

    ParoleAnsi() {
        for (const auto* insieme : {&Sempre, &DopoCifre})
            for (const std::string& parola : *insieme) PiuLunga = std::max(PiuLunga, parola.size());
    }
};

const ParoleAnsi& Parole() {
    static const ParoleAnsi parole;
    return parole;
}

// ComeValore's view of each byte of the code page, and its truth values as bytes.
struct TabelleAnsi {
    enum Classe : unsigned char { Altro, Cifra, Lettera, Segno };
    std::array<Classe, 256> Classi{};
    std::array<bool, 256> Spazio{};
    // The byte of a character's capital as QString::toUpper makes it, or
    // -1 where that is no single character of the code page (ß is "SS"):
    // no word ComeValore knows has such a letter.
    std::array<int, 256> Maiuscola{};
    std::unordered_set<std::string> Logici;

    TabelleAnsi() {
        for (int b = 0; b < 256; ++b) {
            const auto i = static_cast<std::size_t>(b);
            const char32_t carattere = CarattereAnsi(static_cast<char>(b));
            const QString testo = QString::fromUcs4(&carattere, 1);
            const QChar c = testo.front();
            Classi[i] = c.isLetter() ? Lettera : (b >= '0' && b <= '9') ? Cifra : Segni().contains(c) ? Segno : Altro;
            Spazio[i] = c.isSpace();
            const QString grande = testo.toUpper();
            const bool intera = grande.size() == 1 && InCodicePagina(grande.front().unicode());
            Maiuscola[i] = intera ? static_cast<unsigned char>(ByteAnsi(grande.front().unicode())) : -1;
        }
        Logici = InAnsi(Veri());
    }

    // Ansi in capitals into Grande; false when a letter has no capital of
    // its own in the code page.
    bool InMaiuscolo(std::string_view ansi, std::string& grande) const {
        grande.clear();
        for (const char b : ansi) {
            const int m = Maiuscola[static_cast<unsigned char>(b)];
            if (m < 0) return false;
            grande += static_cast<char>(m);
        }
        return true;
    }
};

const TabelleAnsi& Tabelle() {
    static const TabelleAnsi tabelle;
    return tabelle;
}

}  // namespace

bool ComeValore(const QString& testo) {
    qsizetype i = 0;
    while (i < testo.size() && testo[i] == '\'') ++i;
    if (i == testo.size()) return false;
    const QChar primo = testo[i];
    if (primo == '=' || primo == '+' || primo == '-' || primo == '@') return true;
    const QStringView resto = QStringView(testo).mid(i);
    const auto cifra = [](QChar c) { return c >= '0' && c <= '9'; };
    if (std::none_of(resto.begin(), resto.end(), cifra)) {
        const QStringView parola = resto.trimmed();
        return parola.size() <= 9 && Veri().contains(parola.toString().toUpper());
    }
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
        } else if (Segni().contains(resto[j])) {
            ++j;
        } else {
            return false;
        }
    }
    return true;
}

bool ComeValoreAnsi(std::string_view ansi) {
    return ComeValoreAnsi(ansi, std::any_of(ansi.begin(), ansi.end(), [](char b) { return b >= '0' && b <= '9'; }));
}

bool ComeValoreAnsi(std::string_view ansi, bool conCifre) {
    std::size_t i = 0;
    while (i < ansi.size() && ansi[i] == '\'') ++i;
    if (i == ansi.size()) return false;
    const char primo = ansi[i];
    if (primo == '=' || primo == '+' || primo == '-' || primo == '@') return true;
    const std::string_view resto = ansi.substr(i);
    // Most texts end here: too long for a truth value, and no digit.
    if (!conCifre && resto.size() < 4) return false;
    const TabelleAnsi& t = Tabelle();
    std::string grande;
    if (!conCifre) {
        std::size_t inizio = 0, fine = resto.size();
        while (inizio < fine && t.Spazio[static_cast<unsigned char>(resto[inizio])]) ++inizio;
        while (fine > inizio && t.Spazio[static_cast<unsigned char>(resto[fine - 1])]) --fine;
        return fine - inizio <= 9 && fine - inizio >= 4 && t.InMaiuscolo(resto.substr(inizio, fine - inizio), grande) &&
               t.Logici.contains(grande);
    }
    const auto classe = [&](char b) { return t.Classi[static_cast<unsigned char>(b)]; };
    const ParoleAnsi& parole = Parole();
    bool cifre = false;  // before the byte at J
    for (std::size_t j = 0; j < resto.size();) {
        switch (classe(resto[j])) {
        case TabelleAnsi::Lettera: {
            std::size_t fine = j;
            while (fine < resto.size() && classe(resto[fine]) == TabelleAnsi::Lettera) ++fine;
            const std::string_view parola = resto.substr(j, fine - j);
            if (parola.size() > parole.PiuLunga || !t.InMaiuscolo(parola, grande) ||
                !(parole.Sempre.contains(grande) || (cifre && parole.DopoCifre.contains(grande))))
                return false;
            j = fine;
            break;
        }
        case TabelleAnsi::Cifra:
            cifre = true;
            ++j;
            break;
        case TabelleAnsi::Segno:
            ++j;
            break;
        case TabelleAnsi::Altro:
            return false;
        }
    }
    return true;
}
