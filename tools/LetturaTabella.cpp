// Reading a table file in blocks: the file, its UTF-8, one reading, the rows.
#include "tools/LetturaTabella.h"

#include "platform/sistema/FileStream.h"
#include "platform/sistema/Riprova.h"
#include "tools/CodicePagina.h"
#include "tools/RigaComando.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

void TabellaRotta(const std::string& file, std::int64_t linea, const std::string& motivo) {
    throw Exception(file + ", riga " + std::to_string(linea) + ": " + motivo);
}

// --- the file ----------------------------------------------------------------

namespace {

constexpr std::string_view Bom = "\xEF\xBB\xBF";

// A file of kvn's own with no name, for a copy: in the temporary
// directory, or in memory where that cannot have one.
int FileSenzaNome(const std::string& nome) {
    std::error_code errore;
    const std::filesystem::path cartella = std::filesystem::temp_directory_path(errore);
    int fd = errore ? -1 : Sistema::Riprova([&] { return ::open(cartella.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
    if (fd < 0) fd = ::memfd_create("kvn-tabella", MFD_CLOEXEC);
    if (fd < 0) throw EFCreateError("(copia di " + nome + ")", errno);
    return fd;
}

}  // namespace

FileTabella::FileTabella(const std::string& nome, bool saltaBom) {
    const bool ingresso = nome == "-";
    Fd = ingresso ? STDIN_FILENO : Sistema::Riprova([&] { return ::open(nome.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
    if (Fd < 0) throw EFOpenError(nome, errno);
    const auto chiudi = [&] {
        if (!ingresso) ::close(Fd);
    };
    if (::fstat(Fd, &Stato) != 0) {
        const int causa = errno;
        chiudi();
        throw EReadError(causa);
    }
    if (S_ISDIR(Stato.st_mode)) {
        chiudi();
        throw EFOpenError(nome, EISDIR);
    }
    if (S_ISREG(Stato.st_mode)) {
        // The standard input is read from where it stands.
        const off_t qui = ingresso ? ::lseek(Fd, 0, SEEK_CUR) : 0;
        Inizio = qui < 0 ? 0 : qui;
        Fine = std::max<std::int64_t>(Inizio, Stato.st_size);
        if (ingresso) Fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (Fd < 0) throw EReadError(errno);
    } else {
        // A pipe is read once: a copy is read as often as needed.
        const int copia = FileSenzaNome(nome);
        std::unique_ptr<char[]> blocco(new char[1 << 16]);
        try {
            for (;;) {
                const ssize_t letti = Sistema::Riprova([&] { return ::read(Fd, blocco.get(), 1 << 16); });
                if (letti < 0) throw EReadError(errno);
                if (letti == 0) break;
                for (ssize_t scritti = 0; scritti < letti;) {
                    const ssize_t fatti = Sistema::Riprova(
                        [&] { return ::write(copia, blocco.get() + scritti, static_cast<std::size_t>(letti - scritti)); });
                    if (fatti < 0) throw EWriteError(errno);
                    scritti += fatti;
                }
                Fine += letti;
            }
        } catch (...) {
            ::close(copia);
            chiudi();
            throw;
        }
        chiudi();
        Fd = copia;
        Copia = true;
    }
    char inizio[3];
    try {
        if (saltaBom && Leggi(0, inizio, 3) == 3 && std::string_view(inizio, 3) == Bom) Inizio += 3;
    } catch (...) {
        ::close(Fd);
        throw;
    }
}

FileTabella::~FileTabella() {
    if (Fd >= 0) ::close(Fd);
}

std::size_t FileTabella::Leggi(std::int64_t posto, char* dove, std::size_t quanti) const {
    std::size_t letti = 0;
    while (letti < quanti && Inizio + posto + static_cast<std::int64_t>(letti) < Fine) {
        const auto resto = static_cast<std::size_t>(Fine - Inizio - posto) - letti;
        const ssize_t fatti = Sistema::Riprova([&] {
            return ::pread(Fd, dove + letti, std::min(quanti - letti, resto),
                           static_cast<off_t>(Inizio + posto + static_cast<std::int64_t>(letti)));
        });
        if (fatti < 0) throw EReadError(errno);
        if (fatti == 0) break;  // it shrank
        letti += static_cast<std::size_t>(fatti);
    }
    return letti;
}

bool FileTabella::Cambiato() const {
    if (Copia) return false;
    struct stat ora {};
    if (::fstat(Fd, &ora) != 0) return true;
    return ora.st_size != Stato.st_size || ora.st_mtim.tv_sec != Stato.st_mtim.tv_sec ||
           ora.st_mtim.tv_nsec != Stato.st_mtim.tv_nsec;
}

// --- one reading -------------------------------------------------------------

namespace {

constexpr std::size_t DimBlocco = 1 << 20;
constexpr std::size_t Margine = 64;  // simdjson reads up to this far past a text
static_assert(Margine >= simdjson::SIMDJSON_PADDING);

// The length of the UTF-8 character byte B opens, or 0 for a byte that opens none.
int LunghezzaUtf8(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// Whether the LUNGHEZZA bytes at P are a whole character: no longer form
// than needed, no surrogate, nothing past U+10FFFF. Bytes past FINE are none.
bool Intero(const unsigned char* p, const unsigned char* fine, int lunghezza) {
    if (lunghezza == 0 || fine - p < lunghezza) return false;
    const unsigned minimo = p[0] == 0xE0 ? 0xA0 : p[0] == 0xF0 ? 0x90 : 0x80;
    const unsigned massimo = p[0] == 0xED ? 0x9F : p[0] == 0xF4 ? 0x8F : 0xBF;
    if (p[1] < minimo || p[1] > massimo) return false;
    for (int k = 2; k < lunghezza; ++k)
        if (p[k] < 0x80 || p[k] > 0xBF) return false;
    return true;
}

// Where a block that the file goes on after should end so that no character
// is cut: before a first byte whose character would not fit.
std::size_t SenzaCarattereTagliato(const char* byte, std::size_t quanti) {
    for (std::size_t indietro = 1; indietro <= 3 && indietro <= quanti; ++indietro) {
        const auto b = static_cast<unsigned char>(byte[quanti - indietro]);
        if (b < 0x80) return quanti;
        if (b >= 0xC0) return static_cast<std::size_t>(LunghezzaUtf8(b)) > indietro ? quanti - indietro : quanti;
    }
    return quanti;
}

std::string Esadecimale(unsigned char b) {
    char testo[8];
    std::snprintf(testo, sizeof testo, "0x%02X", b);
    return testo;
}

}  // namespace

namespace {

// A block as large as what is left of the table, and a byte more, so that
// the first reading finds its end; a megabyte at the most.
std::size_t DimPer(const FileTabella& file, std::int64_t inizio) {
    const std::int64_t resto = std::max<std::int64_t>(0, file.Dimensione() - inizio);
    return static_cast<std::size_t>(std::min<std::int64_t>(resto + 1, static_cast<std::int64_t>(DimBlocco)));
}

}  // namespace

Passata::Passata(const FileTabella& file, Utf8 modo, EsameUtf8* esame, std::int64_t inizio, bool avanti)
    : File(file), Modo(modo), Esame(esame), Dim(DimPer(file, inizio)), Blocco(new char[Dim + Margine]),
      Posto(inizio), Fino(inizio) {
    // One block holds the rest: nothing to read ahead.
    if (avanti && Dim == DimBlocco) {
        Libero.reset(new char[Dim + Margine]);
        Filo = std::thread([this] { Leggi(); });
    }
}

Passata::~Passata() {
    if (!Filo.joinable()) return;
    {
        const std::lock_guard chiave(Chiave);
        Basta = true;
    }
    Cambiato.notify_all();
    Filo.join();
}

std::size_t Passata::Leggi(char* blocco) {
    const std::size_t letti = File.Leggi(Fino, blocco, Dim);
    const bool fine = letti < Dim || Fino + static_cast<std::int64_t>(letti) >= File.Dimensione();
    const std::size_t presi = Modo == Utf8::Ignora || fine ? letti : SenzaCarattereTagliato(blocco, letti);
    std::memset(blocco + presi, ' ', Margine);
    if (Modo != Utf8::Ignora) Guarda(blocco, presi);
    if (presi == 0) DiciRiga();  // the end
    Fino += static_cast<std::int64_t>(presi);
    return presi;
}

void Passata::Leggi() {
    for (;;) {
        std::unique_ptr<char[]> blocco;
        {
            std::unique_lock chiave(Chiave);
            Cambiato.wait(chiave, [&] { return Libero || Basta; });
            if (Basta) return;
            blocco = std::move(Libero);
        }
        std::size_t presi = 0;
        std::exception_ptr errore;
        try {
            presi = Leggi(blocco.get());
        } catch (...) {
            errore = std::current_exception();
        }
        const std::lock_guard chiave(Chiave);
        Letto = std::move(blocco);
        LettiQuanti = presi;
        LettoFino = Fino;
        Errore = errore;
        Finito = presi == 0 || errore;
        Cambiato.notify_all();
        if (Finito) return;
    }
}

void Passata::Carica() {
    if (!Filo.joinable()) {
        Da = 0;
        A = Leggi(Blocco.get());
        Posto = Fino;
        return;
    }
    std::unique_lock chiave(Chiave);
    if (!Letto && Finito && !Errore) {
        Da = A = 0;  // the end, again
        return;
    }
    Cambiato.wait(chiave, [&] { return Letto != nullptr; });
    if (Errore) std::rethrow_exception(Errore);
    Libero = std::exchange(Blocco, std::move(Letto));
    Da = 0;
    A = LettiQuanti;
    Posto = LettoFino;
    Cambiato.notify_all();
}

void Passata::FinoInFondo() {
    while (!Davanti().empty()) Prendi(A - Da);
}

// The block's UTF-8, as the reading's mode asks.
void Passata::Guarda(char* byte, std::size_t quanti) {  // on the reading thread
    const auto* u = reinterpret_cast<unsigned char*>(byte);
    const auto* fine = u + quanti;
    Contati = 0;
    const auto linea = [&](std::size_t i) {
        Linea += std::count(byte + Contati, byte + i, '\n');
        Contati = i;
        return Linea;
    };
    for (std::size_t i = 0; i < quanti;) {
        // ASCII, eight bytes at a time.
        if (i + 8 <= quanti) {
            std::uint64_t otto;
            std::memcpy(&otto, byte + i, 8);
            if ((otto & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char b = u[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        const int lunghezza = LunghezzaUtf8(b);
        if (Intero(u + i, fine, lunghezza)) {
            const std::string_view carattere(byte + i, static_cast<std::size_t>(lunghezza));
            if (Modo == Utf8::DiciInteri) {
                if (linea(i) != LineaDetta) DiciRiga();
                LineaDetta = Linea;
                // Qt's UTF-8 reader drops a byte order mark that opens what it reads.
                const std::string utf8 = carattere == Bom ? std::string() : std::string(carattere);
                Detti += (Detti.empty() ? "" : " ") + ("«" + Utf8DiAnsi(carattere) + "» (in UTF-8 «" + utf8 + "»)");
            } else if (Esame && Esame->Oltre++ == 0) {
                Esame->Primo = carattere;
            }
            i += static_cast<std::size_t>(lunghezza);
            continue;
        }
        if (Modo == Utf8::Esamina || Modo == Utf8::Ripara) {
            const std::int64_t riga = linea(i);
            if (Esame->Sbagliati++ == 0) {
                Esame->PrimaRiga = riga;
                Esame->PrimoSbagliato = b;
            }
            if (riga != LineaDetta) {
                ++Esame->RigheSbagliate;
                DiciRiga();
                LineaDetta = riga;
            }
            if (Modo == Utf8::Ripara) Detti += (Detti.empty() ? "" : " ") + Esadecimale(b);
        }
        if (Modo == Utf8::Ripara || Modo == Utf8::Aggiusta) byte[i] = '?';
        ++i;
    }
    linea(quanti);
}

void Passata::DiciRiga() {
    if (Detti.empty()) return;
    const std::string cosa = Modo == Utf8::DiciInteri ? ": in code page 1252 " : ": non è UTF-8, diventa «?»: ";
    Scrivi(stderr, "kvn: riga " + std::to_string(LineaDetta) + cosa + Detti + "\n");
    Detti.clear();
}

// --- the rows ----------------------------------------------------------------

namespace {

// Where the first A or B lies in the N bytes at P (N when neither does),
// eight bytes at a time: rows are short, and a call of memchr for each
// field costs more than the search.
std::size_t PrimoDi(const char* p, std::size_t n, char a, char b) {
    constexpr std::uint64_t uni = 0x0101010101010101ULL, alti = 0x8080808080808080ULL;
    const std::uint64_t conA = uni * static_cast<unsigned char>(a), conB = uni * static_cast<unsigned char>(b);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t otto;
        std::memcpy(&otto, p + i, 8);
        const std::uint64_t x = otto ^ conA, y = otto ^ conB;
        if ((((x - uni) & ~x) | ((y - uni) & ~y)) & alti) break;
    }
    for (; i < n; ++i)
        if (p[i] == a || p[i] == b) return i;
    return n;
}

// The fields of a tsv or csv row as they come, in pieces: the first three
// kept up to Limite bytes, every one counted.
class Campi {
public:
    explicit Campi(std::size_t limite) : Limite(limite) {}

    void Inizia(RigaLetta& riga, std::int64_t linea) {
        Riga = &riga;
        riga.Linea = linea;
        riga.NumeroCampi = 0;
        riga.Vuota = true;
        riga.Oltre = false;
        Nuovo();
    }
    void Aggiungi(std::string_view pezzo) {
        if (pezzo.empty()) return;
        if (Riga->NumeroCampi < 3) {
            std::string& campo = Riga->Campi[static_cast<std::size_t>(Riga->NumeroCampi)];
            if (campo.size() < Limite) campo.append(pezzo.substr(0, Limite - campo.size()));
            if (Lunghezza + pezzo.size() > LimiteRiga) Riga->Oltre = true;
        }
        Lunghezza += pezzo.size();
        Ultimo = pezzo.back();
    }
    void Aggiungi(char c) { Aggiungi(std::string_view(&c, 1)); }
    // Ends the field; with SenzaCr, a carriage return at its end goes.
    void Chiudi(bool senzaCr, bool escape) {
        const bool tenuto = Riga->NumeroCampi < 3;
        std::string* campo = tenuto ? &Riga->Campi[static_cast<std::size_t>(Riga->NumeroCampi)] : nullptr;
        if (senzaCr && Lunghezza > 0 && Ultimo == '\r') {
            if (tenuto && campo->size() == Lunghezza) campo->pop_back();
            --Lunghezza;
        }
        if (Lunghezza > 0) Riga->Vuota = false;
        if (tenuto && escape) SenzaEscape(*campo);
        ++Riga->NumeroCampi;
        Nuovo();
    }

private:
    void Nuovo() {
        Lunghezza = 0;
        Ultimo = 0;
        if (Riga->NumeroCampi < 3) Riga->Campi[static_cast<std::size_t>(Riga->NumeroCampi)].clear();
    }

    // A tsv field as it was before export: \t, \n, \r and \\ undone; a lone
    // backslash stays as it is.
    static void SenzaEscape(std::string& campo) {
        if (campo.find('\\') == std::string::npos) return;
        std::size_t scritti = 0;
        for (std::size_t i = 0; i < campo.size(); ++i) {
            const char dopo = i + 1 < campo.size() ? campo[i + 1] : '\0';
            const char sostituto = dopo == 't' ? '\t' : dopo == 'n' ? '\n' : dopo == 'r' ? '\r' : dopo == '\\' ? '\\' : '\0';
            if (campo[i] == '\\' && sostituto != '\0') {
                campo[scritti++] = sostituto;
                ++i;
            } else {
                campo[scritti++] = campo[i];
            }
        }
        campo.resize(scritti);
    }

    const std::size_t Limite;
    RigaLetta* Riga = nullptr;
    std::size_t Lunghezza = 0;  // of the field so far, kept or not
    char Ultimo = 0;
};

// Every line a row, an empty one too; the end of the last line is none.
// Fields are split at tabs; a carriage return that ends a line goes.
class LettoreTsv : public LettoreRighe {
public:
    LettoreTsv(Passata& passata, std::size_t limite, std::int64_t linea, std::int64_t fine)
        : P(passata), Raccolti(limite), Linea(linea), Fine(fine) {}

    std::optional<Ripresa> Qui() const override { return Ripresa{P.Fatti(), Linea}; }

    bool Prossima(RigaLetta& riga) override {
        if (Finito || P.Fatti() >= Fine) return false;
        Raccolti.Inizia(riga, ++Linea);
        bool letto = false;
        for (;;) {
            const std::string_view davanti = P.Davanti();
            if (davanti.empty()) {
                Finito = true;
                if (!letto) return false;
                Raccolti.Chiudi(true, true);
                return true;
            }
            letto = true;
            std::size_t da = 0;
            for (;;) {
                const std::size_t k = da + PrimoDi(davanti.data() + da, davanti.size() - da, '\t', '\n');
                Raccolti.Aggiungi(davanti.substr(da, k - da));
                if (k == davanti.size()) {
                    P.Prendi(davanti.size());
                    break;
                }
                if (davanti[k] == '\t') {
                    Raccolti.Chiudi(false, true);
                    da = k + 1;
                    continue;
                }
                P.Prendi(k + 1);
                Raccolti.Chiudi(true, true);
                return true;
            }
        }
    }

private:
    Passata& P;
    Campi Raccolti;
    std::int64_t Linea;  // of the last row
    const std::int64_t Fine;
    bool Finito = false;
};

// A csv read field by field, with the line it has come to: a quoted field
// may hold separators and line ends, and a quote doubled stands for one.
// Every row, an empty line too (one empty field).
class LettoreCsv : public LettoreRighe {
public:
    LettoreCsv(Passata& passata, std::size_t limite, char separatore, const std::string& file, std::int64_t linea,
               std::int64_t fine)
        : P(passata), Raccolti(limite), Separatore(separatore), File(file), Linea(linea), Fine(fine) {}

    std::optional<Ripresa> Qui() const override { return Ripresa{P.Fatti(), Linea}; }

    bool Prossima(RigaLetta& riga) override {
        if (P.Fatti() >= Fine || P.Guarda() < 0) return false;
        Raccolti.Inizia(riga, Linea);
        // Fields up to the line's end ("\n", "\r\n" or a lone "\r" after
        // quotes), which is passed.
        for (;;) {
            if (P.Guarda() == '"')
                CampoTraVirgolette(riga.Linea);
            else
                CampoSemplice();
            if (P.Guarda() != Separatore) break;
            P.Prendi(1);
        }
        if (P.Guarda() == '\r') P.Prendi(1);
        if (P.Guarda() == '\n') P.Prendi(1);
        ++Linea;
        return true;
    }

private:
    // Up to the separator or the line's end, without a "\r" before it.
    void CampoSemplice() {
        for (;;) {
            const std::string_view davanti = P.Davanti();
            if (davanti.empty()) break;
            const std::size_t k = PrimoDi(davanti.data(), davanti.size(), Separatore, '\n');
            Raccolti.Aggiungi(davanti.substr(0, k));
            P.Prendi(k);
            if (k < davanti.size()) break;
        }
        Raccolti.Chiudi(true, false);
    }

    // From the opening quote to the closing one; the row's own line names
    // quotes never closed.
    void CampoTraVirgolette(std::int64_t lineaRiga) {
        P.Prendi(1);
        for (;;) {
            const std::string_view davanti = P.Davanti();
            if (davanti.empty()) TabellaRotta(File, lineaRiga, "virgolette aperte e mai chiuse");
            const std::size_t k = PrimoDi(davanti.data(), davanti.size(), '"', '\n');
            Raccolti.Aggiungi(davanti.substr(0, k));
            P.Prendi(k);
            if (k == davanti.size()) continue;
            const char c = davanti[k];
            P.Prendi(1);
            if (c == '"' && P.Guarda() != '"') break;
            if (c == '"') P.Prendi(1);  // the second of two
            if (c == '\n') ++Linea;
            Raccolti.Aggiungi(c);
        }
        const int dopo = P.Guarda();
        if (dopo >= 0 && dopo != Separatore && dopo != '\n' && dopo != '\r')
            TabellaRotta(File, Linea, "dopo le virgolette chiuse serve il separatore o la fine della riga");
        Raccolti.Chiudi(false, false);
    }

    Passata& P;
    Campi Raccolti;
    const char Separatore;
    const std::string File;
    std::int64_t Linea;  // the line it is on
    const std::int64_t Fine;
};

// --- JSON --------------------------------------------------------------------

const char* const NonOggetto = "serve un oggetto con i testi «domanda» e «risposta»";

// A text Qt read, in UTF-8 as the memory's conversion takes it: a lone
// half of a surrogate pair as U+FFFD, as QString::toUcs4 makes it.
std::string Utf8Di(const QString& testo) {
    std::string utf8;
    for (const char32_t c : testo.toUcs4()) AggiungiUtf8(utf8, c);
    return utf8;
}

// An object's domanda and risposta, as Qt reads it; false when it is no
// object with those texts.
bool DaOggetto(const QJsonValue& valore, RigaLetta& riga) {
    const QJsonObject oggetto = valore.toObject();
    if (!valore.isObject() || !oggetto.value("domanda").isString() || !oggetto.value("risposta").isString()) return false;
    riga.Campi[0] = Utf8Di(oggetto.value("domanda").toString());
    riga.Campi[1] = Utf8Di(oggetto.value("risposta").toString());
    riga.NumeroCampi = 2;
    riga.Vuota = false;
    return true;
}

// An object read by simdjson where it reads it as Qt's reader would: an
// object of texts, whole numbers, truth values and nulls (the last of two
// keys counts, as in Qt), domanda and risposta among its texts, no byte
// order mark anywhere (Qt's reader drops one that opens a text). Anything
// else is left to Qt, which also says what is wrong. Testo must have
// simdjson's margin after it.
bool Veloce(simdjson::dom::parser& lettore, std::string_view testo, RigaLetta& riga) {
    if (testo.find(Bom) != std::string_view::npos) return false;
    simdjson::dom::object oggetto;
    if (lettore.parse(testo.data(), testo.size(), false).get_object().get(oggetto) != simdjson::SUCCESS) return false;
    std::string_view domanda, risposta;
    bool conDomanda = false, conRisposta = false;
    for (const simdjson::dom::key_value_pair campo : oggetto) {
        switch (campo.value.type()) {
        case simdjson::dom::element_type::STRING:
        case simdjson::dom::element_type::INT64:
        case simdjson::dom::element_type::UINT64:
        case simdjson::dom::element_type::BOOL:
        case simdjson::dom::element_type::NULL_VALUE: break;
        default: return false;  // a fraction (Qt refuses some simdjson takes), an array, an object
        }
        const bool stringa = campo.value.is_string();
        if (campo.key == "domanda") {
            conDomanda = stringa;
            if (stringa) domanda = campo.value.get_string().value_unsafe();
        } else if (campo.key == "risposta") {
            conRisposta = stringa;
            if (stringa) risposta = campo.value.get_string().value_unsafe();
        }
    }
    if (!conDomanda || !conRisposta) return false;
    riga.Campi[0] = domanda;
    riga.Campi[1] = risposta;
    riga.NumeroCampi = 2;
    riga.Vuota = false;
    return true;
}

// One JSON object a line; lines of blanks only are skipped.
class LettoreJsonl : public LettoreRighe {
public:
    LettoreJsonl(Passata& passata, const std::string& file, std::int64_t linea, std::int64_t fine)
        : P(passata), File(file), Linea(linea), Fine(fine) {}

    std::optional<Ripresa> Qui() const override { return Ripresa{P.Fatti(), Linea}; }

    bool Prossima(RigaLetta& riga) override {
        for (;;) {
            std::string_view linea;
            if (!ProssimaLinea(linea)) return false;
            ++Linea;
            if (Lunga) TabellaRotta(File, Linea, "una riga di oltre 1 MB: un record ne occupa poche centinaia di byte");
            const auto bianco = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
            if (std::all_of(linea.begin(), linea.end(), bianco)) continue;
            riga.Linea = Linea;
            if (Veloce(Lettore, linea, riga)) return true;
            QJsonParseError errore{};
            const QJsonDocument documento =
                QJsonDocument::fromJson(QByteArray(linea.data(), static_cast<qsizetype>(linea.size())), &errore);
            if (errore.error != QJsonParseError::NoError)
                TabellaRotta(File, Linea, "JSON illeggibile: " + errore.errorString().toStdString());
            if (!DaOggetto(documento.isObject() ? QJsonValue(documento.object()) : QJsonValue(), riga))
                TabellaRotta(File, Linea, NonOggetto);
            return true;
        }
    }

private:
    // The next line, without its end: in the block where it lies whole,
    // else gathered (up to the limit: Lunga says a line went past it).
    // As QByteArray::split gives them: after the last line end, one more,
    // empty.
    bool ProssimaLinea(std::string_view& linea) {
        if (Finito || P.Fatti() >= Fine) return false;
        Riporto.clear();
        Lunga = false;
        for (;;) {
            const std::string_view davanti = P.Davanti();
            if (davanti.empty()) {
                Finito = true;
                break;
            }
            const auto* a = static_cast<const char*>(std::memchr(davanti.data(), '\n', davanti.size()));
            const std::size_t fine = a ? static_cast<std::size_t>(a - davanti.data()) : davanti.size();
            if (Riporto.size() + fine > LimiteRiga) Lunga = true;
            if (a && Riporto.empty() && !Lunga) {
                linea = davanti.substr(0, fine);  // simdjson's margin: the block's bytes after it
                P.Prendi(fine + 1);
                return true;
            }
            if (!Lunga) Riporto.append(davanti.substr(0, fine));
            P.Prendi(a ? fine + 1 : fine);
            if (a) break;
        }
        const std::size_t lunghezza = Riporto.size();
        Riporto.append(Margine, ' ');
        linea = std::string_view(Riporto).substr(0, lunghezza);
        return true;
    }

    Passata& P;
    const std::string File;
    simdjson::dom::parser Lettore;
    std::string Riporto;
    std::int64_t Linea;  // of the last line
    const std::int64_t Fine;
    bool Lunga = false;
    bool Finito = false;
};

// A JSON list of objects, read an element at a time the way Qt's reader
// reads the whole list (its checks and its messages, in the same order):
// a syntax error anywhere stops everything, with Qt's words for it; an
// element that is no object with the two texts is named by its place once
// the whole list has been read.
class LettoreJson : public LettoreRighe {
public:
    // From the start of the file, or from the start of an object of the
    // list (after its comma), Posto objects before it, to before Fine.
    LettoreJson(Passata& passata, const std::string& file, const std::optional<Ripresa>& da, std::int64_t fine)
        : P(passata), File(file), Limite(fine) {
        if (!da) return;
        Stato = Elementi;
        Posto = da->Linea;
    }

    std::optional<Ripresa> Qui() const override {
        if (Stato != Elementi) return std::nullopt;
        return Ripresa{P.Fatti(), Posto};
    }

    bool Prossima(RigaLetta& riga) override {
        if (Stato == Fatto) return false;
        if (Stato == Chiuso) return Chiudi();
        if (Stato == Inizio) {
            // Qt's reader skips a byte order mark of its own.
            if (P.Davanti().substr(0, 3) == Bom && P.Davanti().size() > 3) P.Prendi(3);
            Spazi();
            if (P.Guarda() == '{') NonElenco();
            if (P.Guarda() != '[') Rotto(QJsonParseError::IllegalValue);
            P.Prendi(1);
            if (!Spazi()) Rotto(QJsonParseError::UnterminatedArray);
            if (P.Guarda() == ']') {
                P.Prendi(1);
                return Chiudi();
            }
            Stato = Elementi;
        }
        for (;;) {
            if (P.Fatti() >= Limite) return false;
            if (!Spazi()) Rotto(QJsonParseError::UnterminatedArray);
            const bool preso = Elemento(riga);
            const int dopo = Token();
            if (dopo == ']') {
                Stato = Chiuso;
                return preso || Chiudi();
            }
            if (dopo != ',') Rotto(Spazi() ? QJsonParseError::MissingValueSeparator : QJsonParseError::UnterminatedArray);
            if (preso) return true;
        }
    }

private:
    enum { Inizio, Elementi, Chiuso, Fatto } Stato = Inizio;

    [[noreturn]] void Rotto(QJsonParseError::ParseError errore) {
        QJsonParseError qt{};
        qt.error = errore;
        throw Exception(File + ": serve un elenco JSON di oggetti (" + qt.errorString().toStdString() + ")");
    }

    // After the list: only blanks, then an element that was no object is named.
    bool Chiudi() {
        Stato = Fatto;
        if (Spazi()) Rotto(QJsonParseError::GarbageAtEnd);
        if (Sbagliato > 0) TabellaRotta(File, Sbagliato, NonOggetto);
        return false;
    }

    // Qt's blanks; false at the end.
    bool Spazi() {
        for (int c = P.Guarda(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = P.Guarda()) P.Prendi(1);
        return P.Guarda() >= 0;
    }

    // The next byte past blanks, taken; 0 at the end or for one that is
    // not of JSON's structure.
    int Token() {
        if (!Spazi()) return 0;
        const int c = P.Guarda();
        P.Prendi(1);
        return std::string_view("[{:,]}\"").find(static_cast<char>(c)) == std::string_view::npos ? 0 : c;
    }

    // The whole file is one object: never a list, and Qt's reason when it
    // is no JSON either.
    [[noreturn]] void NonElenco() {
        Raccogli('{');
        QJsonParseError errore{};
        QJsonDocument::fromJson(QByteArray(Testo.data(), static_cast<qsizetype>(Testo.size())), &errore);
        if (errore.error == QJsonParseError::NoError && Spazi()) errore.error = QJsonParseError::GarbageAtEnd;
        if (errore.error != QJsonParseError::NoError) Rotto(errore.error);
        throw Exception(File + ": serve un elenco JSON di oggetti");
    }

    // The value that starts here, into Riga when it is an object with the
    // two texts; false when it is none (the first such is remembered).
    bool Elemento(RigaLetta& riga) {
        const int primo = P.Guarda();
        if (primo == ',') Rotto(QJsonParseError::IllegalValue);
        if (primo == ']' || primo == '}') Rotto(QJsonParseError::MissingObject);
        ++Posto;
        riga.Linea = Posto;
        if (primo == '{' && SuUnaRiga(riga)) return true;
        const bool intero = Raccogli(static_cast<char>(primo));
        if (intero && primo == '{') {
            const std::size_t lunghezza = Testo.size();
            Testo.append(Margine, ' ');
            const bool letto = Veloce(Lettore, std::string_view(Testo).substr(0, lunghezza), riga);
            Testo.resize(lunghezza);
            if (letto) return true;
        }
        // Qt reads it where it stands in the list, as it reads the whole list.
        const QByteArray inElenco = "[" + QByteArray(Testo.data(), static_cast<qsizetype>(Testo.size())) + (intero ? "]" : "");
        QJsonParseError errore{};
        const QJsonDocument documento = QJsonDocument::fromJson(inElenco, &errore);
        if (errore.error != QJsonParseError::NoError) Rotto(errore.error);
        if (DaOggetto(documento.array().isEmpty() ? QJsonValue() : documento.array().first(), riga)) return true;
        if (Sbagliato == 0) Sbagliato = Posto;
        return false;
    }

    // An object alone on its line, as elenca writes it ("{...}," or
    // "{...}"), read there without gathering it: when simdjson reads the
    // line up to its comma as one object, that object is the whole value.
    bool SuUnaRiga(RigaLetta& riga) {
        const std::string_view davanti = P.Davanti();
        const std::size_t fine = davanti.find('\n');
        if (fine == std::string_view::npos) return false;
        std::string_view oggetto = davanti.substr(0, fine);
        const auto togliSpazi = [&] {
            while (!oggetto.empty() && (oggetto.back() == ' ' || oggetto.back() == '\t' || oggetto.back() == '\r'))
                oggetto.remove_suffix(1);
        };
        togliSpazi();
        if (!oggetto.empty() && oggetto.back() == ',') oggetto.remove_suffix(1);
        togliSpazi();
        if (!Veloce(Lettore, oggetto, riga)) return false;  // the block's bytes after it are simdjson's margin
        P.Prendi(oggetto.size());
        return true;
    }

    // The bytes of the value that opens with Primo into Testo: an object or
    // a list to its matching close, a text to its closing quote, anything
    // else up to JSON's next structure or blank. False when the file ends
    // first. A value past the limit stops everything: it is no record.
    bool Raccogli(char primo) {
        Testo.clear();
        int profondita = 0;
        bool inTesto = false, escape = false;
        const bool contenitore = primo == '{' || primo == '[';
        for (;;) {
            const std::string_view davanti = P.Davanti();
            if (davanti.empty()) return false;
            std::size_t k = 0;
            bool finito = false;
            for (; k < davanti.size() && !finito; ++k) {
                const char c = davanti[k];
                if (inTesto) {
                    if (escape)
                        escape = false;
                    else if (c == '\\')
                        escape = true;
                    else if (c == '"')
                        inTesto = false, finito = !contenitore;
                } else if (c == '"' && (contenitore || k + Testo.size() == 0)) {
                    inTesto = true;
                } else if (contenitore && (c == '{' || c == '[')) {
                    ++profondita;
                } else if (contenitore && (c == '}' || c == ']')) {
                    finito = --profondita == 0;
                } else if (!contenitore && std::string_view(" \t\n\r,]}[{\":").find(c) != std::string_view::npos) {
                    finito = true;
                    --k;  // not its own
                }
            }
            Testo.append(davanti.substr(0, k));
            P.Prendi(k);
            if (Testo.size() > LimiteRiga)
                TabellaRotta(File, Posto, "un oggetto che non finisce entro 1 MB: un record ne occupa poche centinaia di byte");
            if (finito) return true;
        }
    }

    Passata& P;
    const std::string File;
    simdjson::dom::parser Lettore;
    std::string Testo;  // the value being read
    const std::int64_t Limite;  // where its rows end
    std::int64_t Posto = 0;
    std::int64_t Sbagliato = 0;  // the first element that is no object with the texts
};

}  // namespace

std::unique_ptr<LettoreRighe> LettoreDi(Formato formato, Passata& passata, char separatore, std::size_t limite,
                                        const std::string& file, const std::optional<Ripresa>& da, std::int64_t fine) {
    switch (formato) {
    case Formato::Tsv: return std::make_unique<LettoreTsv>(passata, limite, da ? da->Linea : 0, fine);
    case Formato::Csv: return std::make_unique<LettoreCsv>(passata, limite, separatore, file, da ? da->Linea : 1, fine);
    case Formato::Jsonl: return std::make_unique<LettoreJsonl>(passata, file, da ? da->Linea : 0, fine);
    case Formato::Json: break;
    }
    return std::make_unique<LettoreJson>(passata, file, da, fine);
}

char SeparatoreDi(const FileTabella& file) {
    Passata passata(file, Utf8::Ignora, nullptr, 0, false);  // a line, most often: nothing to read ahead
    int tab = 0, puntoEVirgola = 0, virgola = 0;
    bool virgolette = false;
    for (std::string_view davanti = passata.Davanti(); !davanti.empty(); davanti = passata.Davanti()) {
        for (std::size_t k = 0; k < davanti.size(); ++k) {
            const char c = davanti[k];
            if (c == '"') virgolette = !virgolette;
            if (virgolette) continue;
            if (c == '\n') {
                davanti = {};
                break;
            }
            tab += c == '\t';
            puntoEVirgola += c == ';';
            virgola += c == ',';
        }
        if (davanti.empty()) break;
        passata.Prendi(davanti.size());
    }
    if (tab > puntoEVirgola && tab > virgola) return '\t';
    if (puntoEVirgola > virgola) return ';';
    return ',';
}
