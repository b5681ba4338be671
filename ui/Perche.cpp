// Why an answer: the analyzer's explanation told as the window's user
// would put it.
#include "ui/Perche.h"

#include "core/TestoMemoria.h"

TFormPerche* FormPerche = nullptr;

namespace {

// A text of the memory between guillemets, in UTF-8.
std::string Tra(std::string_view ansi) { return "«" + Utf8DiAnsi(ansi) + "»"; }

std::string Parole(const ListaParole& lista) {
    std::string testo;
    for (const std::string& parola : lista)
        if (!parola.empty()) testo += (testo.empty() ? "" : " ") + Tra(parola);
    return testo;
}

std::string Numero(std::int64_t n) { return std::to_string(n); }

// The explanation's lines in UTF-8, the memory's texts in them too:
// TestoPerche takes them to the window's code page all at once.
std::vector<std::string> RighePerche(const std::string& Domanda, const C_analizza::Spiegazione& S) {
    std::vector<std::string> righe{"Hai chiesto: " + Tra(Domanda), ""};
    if (S.Esatta) {
        const C_analizza::Candidato& esatto = S.Migliori.front();
        righe.push_back("Tivarda ha imparato proprio questa domanda: è la coppia numero " + Numero(esatto.Record + 1) +
                        " della sua memoria, e la prima con questa domanda vince sempre.");
        righe.push_back("");
        righe.push_back("Per questo risponde " + Tra(S.Risposta) + ", una risposta esatta.");
        return righe;
    }
    righe.push_back("Fra le " + Numero(S.Record) +
                    " domande che conosce, Tivarda non ha imparato proprio questa. Cerca allora quella che le "
                    "somiglia di più.");
    righe.push_back("");
    const std::string parole = Parole(S.ParoleDomanda);
    righe.push_back(parole.empty() ? "La tua domanda non ha parole che contino (articoli, preposizioni e congiunzioni "
                                     "non contano)."
                                   : "Le parole che contano nella tua domanda, dalla più lunga: " + parole + ".");
    righe.push_back("Ogni domanda che conosce prende un punto per ciascuna di queste parole che contiene, cominciando "
                    "dalla più lunga, una dopo l'altra nello stesso ordine; un punto in più se finisce con "
                    "l'ultima. A pari punti vince quella imparata prima.");
    righe.push_back("");
    if (S.Migliori.empty()) {
        righe.push_back("Nessuna domanda che conosce prende un punto.");
    } else {
        righe.push_back("Le domande più vicine:");
        for (const C_analizza::Candidato& c : S.Migliori) {
            const std::string risposta(c.Letto.TestoRisposta());
            righe.push_back(std::string(&c == &S.Migliori.front() ? "  * " : "    ") + Tra(c.Letto.TestoDomanda()) +
                            ", " + Numero(c.Punti) + (c.Punti == 1 ? " punto" : " punti") + ": risponde " +
                            (risposta.empty() ? "con una risposta vuota" : Tra(risposta)));
        }
        righe.push_back("");
        if (S.Tipo == RispostaSimile)
            righe.push_back("Per questo risponde " + Tra(S.Risposta) +
                            ", una risposta simile: Tab e Invio la confermano come risposta esatta a questa domanda.");
        else
            righe.push_back("La domanda più vicina ha una risposta vuota: Tivarda non sa che dire.");
    }
    if (S.Tipo == NonCapito) righe.push_back("Per questo risponde " + Tra(S.Risposta) + ".");
    return righe;
}

}  // namespace

std::vector<std::string> TestoPerche(const std::string& Domanda, const C_analizza::Spiegazione& S) {
    std::vector<std::string> righe = RighePerche(Domanda, S);
    for (std::string& riga : righe) riga = AnsiDiUtf8(riga);
    return righe;
}

TFormPerche::TFormPerche() : TForm("Perche") {
    Lega(Memo1, "Memo1");
    Lega(BitBtn1, "BitBtn1");
    Collega();
}

void TFormPerche::Mostra(const std::string& Domanda, const C_analizza::Spiegazione& Spiegazione) {
    std::string testo;
    for (const std::string& riga : TestoPerche(Domanda, Spiegazione)) testo += (testo.empty() ? "" : "\n") + riga;
    Memo1->Lines.SetText(testo);
    ShowModal();
}
