// Why an answer: the analyzer's explanation told as the window's user
// would put it.
#include "ui/Perche.h"

#include "core/TestoMemoria.h"

// Null until the window is made; the conversation window reaches Mostra through this pointer.
TFormPerche* FormPerche = nullptr;

namespace {

// A text of the memory between guillemets, in UTF-8.
std::string Tra(std::string_view ansi) { return "«" + Utf8DiAnsi(ansi) + "»"; }

std::string Parole(const ListaParole& lista) {
    std::string testo;
    // Empty words are skipped, and a space goes only between two written words, so the text never
    // starts or ends with a space and never doubles one.
    for (const std::string& parola : lista)
        if (!parola.empty()) testo += (testo.empty() ? "" : " ") + Tra(parola);
    return testo;
}

std::string Numero(std::int64_t n) { return std::to_string(n); }

// Only exactly 1 takes the singular: 1 gives "1 punto", while 0 and 2 give "0 punti" and "2
// punti".
std::string Punti(int n) { return Numero(n) + (n == 1 ? " punto" : " punti"); }

// The words the score walks, from the front of the list.
std::vector<std::string> Contate(const ListaParole& lista) {
    // The first ParoleContate(lista) words of the list, in order. Parole(S.ParoleDomanda) shows
    // every non-empty word, so the two lists can differ.
    return {lista.begin(), lista.begin() + ParoleContate(lista)};
}

// «A», «A» e «B», «A», «B» e «C».
std::string Elenco(const std::vector<std::string>& parole, std::size_t quante) {
    std::string testo;
    for (std::size_t i = 0; i < quante; ++i)
        testo += (i == 0 ? "" : i + 1 == quante ? " e " : ", ") + Tra(parole[i]);
    return testo;
}

// Where a stored question's count went: the words it has, one after the
// other, and the one it stopped at, or the point for ending with the last.
std::string ComeConta(const std::vector<std::string>& parole, int punti) {
    // The score is compared with the count of words. With the words A, B and C (n = 3): 4 points
    // means all three and nothing after C; 3 means all three but more after; 2 gives "ha «A» e
    // «B», poi non «C»".
    const auto n = static_cast<int>(parole.size());
    if (n == 0) return "nemmeno lei ha parole che contino";
    if (punti > n) return n == 1 ? "ha questa parola, e nessun'altra dopo" : "le ha tutte, e nessun'altra dopo l'ultima";
    if (punti == n) return n == 1 ? "ha questa parola, e altre dopo" : "le ha tutte, ma altre dopo l'ultima";
    // The branches above leave punti < n, so parole[punti] is the first word the stored question
    // lacks.
    return "ha " + Elenco(parole, static_cast<std::size_t>(punti)) + ", poi non " +
           Tra(parole[static_cast<std::size_t>(punti)]) + ": il conto si ferma lì";
}

// The explanation's lines in UTF-8, the memory's texts in them too:
// TestoPerche takes them to the window's code page all at once.
std::vector<std::string> RighePerche(const std::string& Domanda, const C_analizza::Spiegazione& S) {
    // The question the user typed, then a blank line. Every later branch also separates its
    // paragraphs with blank lines.
    std::vector<std::string> righe{"Hai chiesto: " + Tra(Domanda), ""};
    if (S.Esatta) {
        // An exact match reads its record from the front of Migliori, so that list must not be
        // empty here.
        const C_analizza::Candidato& esatto = S.Migliori.front();
        if (S.Tagliata)
            righe.push_back("Una coppia tiene solo i primi 60 caratteri di una domanda, e Tivarda ha imparato proprio i "
                            "primi 60 della tua, " + Tra(esatto.Letto.TestoDomanda()) + ": è la coppia numero " +
                            Numero(esatto.Record + 1) +
                            " della sua memoria, e la prima con questa domanda vince sempre.");
        else
            righe.push_back("Tivarda ha imparato proprio questa domanda: è la coppia numero " +
                            Numero(esatto.Record + 1) +
                            " della sua memoria, e la prima con questa domanda vince sempre.");
        righe.push_back("");
        righe.push_back("Per questo risponde " + Tra(S.Risposta) + ", una risposta esatta.");
        return righe;
    }
    // Without an exact match, S.Record is used as the number of stored questions, so 0 means an
    // empty memory.
    if (S.Record == 0) {
        righe.push_back("Tivarda non conosce ancora nessuna domanda.");
        righe.push_back("");
        righe.push_back("Per questo risponde " + Tra(S.Risposta) + ".");
        return righe;
    }
    righe.push_back(S.Record == 1 ? "Tivarda conosce una sola domanda, e non è proprio questa. Guarda allora se le "
                                    "somiglia."
                                  : "Fra le " + Numero(S.Record) +
                                        " domande che conosce, Tivarda non ha imparato proprio questa. Cerca allora "
                                        "quella che le somiglia di più.");
    righe.push_back("");
    const std::vector<std::string> parole = Contate(S.ParoleDomanda);
    const std::string tutte = Parole(S.ParoleDomanda);
    // The rule is told in one of three forms, for zero, one or several counted words, to match how
    // the score works for each.
    if (parole.empty()) {
        righe.push_back("La tua domanda non ha parole che contino (articoli, preposizioni e congiunzioni non "
                        "contano): un punto va soltanto a una domanda che non ne ha nemmeno lei.");
    } else if (parole.size() == 1) {
        righe.push_back("La parola che conta nella tua domanda è " + tutte + ".");
        righe.push_back("Una domanda che la contiene prende un punto, e uno in più se dopo di lei non ha altre "
                        "parole. A pari punti vince quella imparata prima.");
    } else {
        righe.push_back("Le parole che contano nella tua domanda, dalla più lunga: " + tutte + ".");
        righe.push_back("Ogni domanda che conosce prende un punto se contiene la prima, un altro se dopo di lei ha "
                        "anche la seconda, e così via: il conto si ferma alla prima parola che non ha. Se le ha "
                        "tutte e dopo l'ultima non ne ha altre, prende un punto in più. A pari punti vince quella imparata prima.");
    }
    righe.push_back("");
    // No candidate scored. The sentence names the longest counted word, because the count stops
    // there for every stored question.
    if (S.Migliori.empty()) {
        righe.push_back(parole.empty()      ? "Nessuna domanda che conosce è senza parole che contino: nessuna prende "
                                              "un punto."
                        : parole.size() == 1 ? "Nessuna domanda che conosce ha " + Tra(parole.front()) +
                                                   ": nessuna prende un punto."
                                             : "Nessuna domanda che conosce ha " + Tra(parole.front()) +
                                                   ", la parola più lunga: il conto si ferma lì per tutte, e "
                                                   "nessuna prende un punto.");
    } else {
        righe.push_back(S.Migliori.size() == 1 ? "La domanda più vicina:" : "Le domande più vicine:");
        for (const C_analizza::Candidato& c : S.Migliori) {
            const std::string risposta(c.Letto.TestoRisposta());
            // The first candidate gets "  * " and the others four spaces, so all the questions
            // line up under each other.
            righe.push_back(std::string(&c == &S.Migliori.front() ? "  * " : "    ") + Tra(c.Letto.TestoDomanda()) +
                            ", " + Punti(c.Punti) + " (" + ComeConta(parole, c.Punti) + "): risponde " +
                            (risposta.empty() ? "con una risposta vuota" : Tra(risposta)));
        }
        righe.push_back("");
        // This closing line is chosen by the answer's kind, not by the candidates. Any kind other
        // than a similar answer is told as the nearest question's empty answer.
        if (S.Tipo == RispostaSimile)
            righe.push_back("Per questo risponde " + Tra(S.Risposta) +
                            ", una risposta simile: Tab e Invio la confermano come risposta esatta a questa domanda.");
        else
            righe.push_back("La domanda più vicina ha una risposta vuota: Tivarda non sa che dire.");
    }
    // A "not understood" answer also ends with its reply here, whether or not any candidates were
    // listed.
    if (S.Tipo == NonCapito) righe.push_back("Per questo risponde " + Tra(S.Risposta) + ".");
    return righe;
}

}  // namespace

std::vector<std::string> TestoPerche(const std::string& Domanda, const C_analizza::Spiegazione& S) {
    std::vector<std::string> righe = RighePerche(Domanda, S);
    // Conversion happens once, after every line is built, so the literals and the memory's texts
    // (which Tra turned to UTF-8) reach the window's code page together.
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
    // The lines are joined with "\n" only between them, so there is no trailing newline and no
    // empty last line in the box.
    for (const std::string& riga : TestoPerche(Domanda, Spiegazione)) testo += (testo.empty() ? "" : "\n") + riga;
    Memo1->Lines.SetText(testo);
    // Returns only when the user closes the window; the text stays in the box until the next call
    // replaces it.
    ShowModal();
}
