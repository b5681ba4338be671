// tsv and csv: rows of fields, as a spreadsheet saves them and elenca writes them.
#include "tools/LettoreRighe.h"

#include <cstring>
#include <string_view>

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
        Riga->UltimoVuoto = Lunghezza == 0;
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
class Tsv : public LettoreRighe {
public:
    Tsv(Passata& passata, std::size_t limite) : P(passata), Raccolti(limite) {}

    bool Prossima(RigaLetta& riga) override {
        if (Finito) return false;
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
    std::int64_t Linea = 0;  // of the last row
    bool Finito = false;
};

// A csv read field by field, with the line it has come to: a quoted field
// may hold separators and line ends, and a quote doubled stands for one.
// Every row, an empty line too (one empty field).
class Csv : public LettoreRighe {
public:
    Csv(Passata& passata, std::size_t limite, char separatore, const std::string& file)
        : P(passata), Raccolti(limite), Separatore(separatore), File(file) {}

    bool Prossima(RigaLetta& riga) override {
        if (P.Guarda() < 0) return false;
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
    std::int64_t Linea = 1;  // the line it is on
};

}  // namespace

std::unique_ptr<LettoreRighe> LettoreTsv(Passata& passata, std::size_t limite) {
    return std::make_unique<Tsv>(passata, limite);
}

std::unique_ptr<LettoreRighe> LettoreCsv(Passata& passata, std::size_t limite, char separatore, const std::string& file) {
    return std::make_unique<Csv>(passata, limite, separatore, file);
}

namespace {

// The first line's separators outside quotes, counted a piece at a time.
struct Separatori {
    int Tab = 0, PuntoEVirgola = 0, Virgola = 0;
    bool Virgolette = false;

    // Counts up to the line's end; true once it is met.
    bool Conta(std::string_view pezzo) {
        for (const char c : pezzo) {
            if (c == '"') Virgolette = !Virgolette;
            if (Virgolette) continue;
            if (c == '\n') return true;
            Tab += c == '\t';
            PuntoEVirgola += c == ';';
            Virgola += c == ',';
        }
        return false;
    }
    char Scelto() const {
        if (Tab > PuntoEVirgola && Tab > Virgola) return '\t';
        if (PuntoEVirgola > Virgola) return ';';
        return ',';
    }
};

}  // namespace

char SeparatoreDi(const FileTabella& file, std::string_view inizio) {
    Separatori contati;
    if (contati.Conta(inizio) || static_cast<std::int64_t>(inizio.size()) >= file.Dimensione()) return contati.Scelto();
    // A first line longer than what is at hand: read from the start.
    contati = {};
    Passata passata(file, Utf8::Ignora, nullptr, nullptr, false);  // a line, most often: nothing to read ahead
    for (std::string_view davanti = passata.Davanti(); !davanti.empty(); davanti = passata.Davanti()) {
        if (contati.Conta(davanti)) break;
        passata.Prendi(davanti.size());
    }
    return contati.Scelto();
}
