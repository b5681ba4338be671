// The conversation window's handlers, and the analyzer made before the windows.
#include "ui/Tivarda.h"

#include "ui/Consigli.h"
#include "ui/Perche.h"

#include "core/Pronuncia.h"
#include "core/TestoMemoria.h"
#include "platform/finestre/Programmi.h"

#include <filesystem>
#include <string>

C_analizza* Analizzatore = nullptr;
TForm1* Form1 = nullptr;

namespace {

// The window's texts are written in UTF-8, a memory's text in them made
// UTF-8 too (Utf8DiAnsi), and go to the boxes' code page here; an ASCII
// text is the same in both.
std::string PerFinestra(std::string_view Utf8) { return AnsiDiUtf8(Utf8); }

// How each kind of answer shows: the answer box's colour, the change-answer
// button, the label that points to it, and the answer box's hint, which
// tells a screen reader what the colour tells; and what a screen reader
// says of the kind as the answer comes, the focus staying in the question.
struct Aspetto {
    TColor Colore;
    bool CambiaRisposta;
    bool CliccaQui;
    std::string Suggerimento;
    std::string Genere;
};

const Aspetto& AspettoDi(TipoRisposta tipo) {
    static const Aspetto esatta{clLime, false, false,
                                PerFinestra("Questa è la risposta di Tivarda: una risposta esatta, imparata per questa "
                                            "domanda"),
                                "Risposta esatta."},
        simile{clYellow, true, false,
               PerFinestra("Questa è la risposta di Tivarda: una risposta simile, da una domanda che le somiglia; Tab "
                           "e Invio la confermano"),
               PerFinestra("Risposta simile, da una domanda che le somiglia: Tab e Invio la confermano, Alt+M la "
                           "cambia.")},
        nonCapito{clRed, true, true, PerFinestra("Questa è la risposta di Tivarda: non ha capito la domanda"),
                  "Non ha capito la domanda: Alt+M per insegnarle la risposta."};
    return tipo == RispostaEsatta ? esatta : tipo == RispostaSimile ? simile : nonCapito;
}

// An answer as a screen reader tells it: who speaks, the answer (a
// sentence, with its full stop), its kind.
std::string DettaDaTivarda(std::string risposta, const std::string& genere) {
    risposta.erase(risposta.find_last_not_of(' ') + 1);  // a text cut at 60 may end in a space
    const bool chiusa = !risposta.empty() && std::string_view(".!?").find(risposta.back()) != std::string_view::npos;
    return "Tivarda: " + risposta + (chiusa ? " " : ". ") + genere;
}

// The voice's entry's tooltip while the voice can be had.
constexpr const char* SuggerimentoParla = "Tivarda legge ad alta voce ogni sua risposta";

constexpr const char* CaptionRisposta = "Risposta";
constexpr const char* CaptionNuovaRisposta = "Scrivi qui la nuova risposta";

bool Vuoto(const std::string& testo) { return testo.find_first_not_of(" \t") == std::string::npos; }

// A lesson's write, with the refusal of a file that is no memory in the
// user's words. Error texts are the system's encoding (UTF-8), as its own
// reasons and file names are, not the boxes' code page.
template <class F> void Scrivendo(const F& scrivi) {
    try {
        scrivi();
    } catch (const ENonMemoria&) {
        throw Exception(std::filesystem::absolute(Analizzatore->NomeFile()).string() +
                        " non è una memoria di Tivarda: lei non ci scrive niente, e il file resta com'è. "
                        "Spostalo altrove, e alla prossima partenza Tivarda si farà una memoria nuova.");
    }
}

// What the lesson stored that the boxes do not show: a text cut, a
// character the memory cannot hold.
std::string Differenze(const std::string& domanda, const std::string& risposta, bool sostituiti) {
    const bool domandaTagliata = Tagliato(domanda), rispostaTagliata = Tagliato(risposta);
    std::string avviso = domandaTagliata && rispostaTagliata ? "Domanda e risposta imparate tagliate a 60 caratteri."
                         : domandaTagliata                  ? "Domanda imparata tagliata a 60 caratteri."
                         : rispostaTagliata                 ? "Risposta imparata tagliata a 60 caratteri."
                                                            : "";
    if (sostituiti)
        avviso += std::string(avviso.empty() ? "" : "\n") +
                  "Un carattere che la memoria non può tenere è diventato «?».";
    return PerFinestra(avviso);
}

// A lesson as a screen reader is told it: what the memory now holds.
std::string Imparata(const std::string& domanda, const std::string& risposta) {
    return "Tivarda ha imparato: a " + std::string(NelCampo(domanda)) + " risponde " + std::string(NelCampo(risposta)) +
           ".";
}

// Where the memories go, and the size worth sending: smaller ones add
// little to the memory made from all of them.
constexpr const char* IndirizzoMemorie = "memoria@parvolenti.example";
constexpr std::int64_t MemoriaDaMandare = 40 * 1024;

}  // namespace

ModuloTivarda::ModuloTivarda() : Memoria(std::make_unique<C_analizza>()) { Analizzatore = Memoria.get(); }

ModuloTivarda::~ModuloTivarda() { Analizzatore = nullptr; }

TForm1::TForm1() : TForm("Form1") {
    Lega(EditDomanda, "EditDomanda");
    Lega(Label1, "Label1");
    Lega(EditRisposta, "EditRisposta");
    Lega(Label2, "Label2");
    Lega(BitBtn1, "BitBtn1");
    Lega(Image1, "Image1");
    Lega(Memo1, "Memo1");
    Lega(SBCambiaRisposta, "SBCambiaRisposta");
    Lega(Image2, "Image2");
    Lega(SpeedButton1, "SpeedButton1");
    Lega(LabelInfo, "LabelInfo");
    Lega(LabelCliccaQui, "LabelCliccaQui");
    Lega(MIPerche, "MIPerche");
    Lega(MICorreggi, "MICorreggi");
    Lega(MIParla, "MIParla");
    Gestore("EditDomandaKeyUp", &TForm1::EditDomandaKeyUp);
    Gestore("SBCambiaRispostaClick", &TForm1::SBCambiaRispostaClick);
    Gestore("EditRispostaKeyUp", &TForm1::EditRispostaKeyUp);
    Gestore("SpeedButton1Click", &TForm1::SpeedButton1Click);
    Gestore("SBCancellaMemoriaClick", &TForm1::SBCancellaMemoriaClick);
    Gestore("SBMandaMemoriaClick", &TForm1::SBMandaMemoriaClick);
    Gestore("MIPercheClick", &TForm1::MIPercheClick);
    Gestore("MICorreggiClick", &TForm1::MICorreggiClick);
    Gestore("MIParlaClick", &TForm1::MIParlaClick);
    Collega();
    MIParla->SetHint(SuggerimentoParla);
    Voce = std::make_unique<TVoce>();
    Voce->OnChange = [this](TObject* Sender) { VoceCambiata(Sender); };
    OnCloseQuery = [this](TObject* Sender, bool& CanClose) { FormCloseQuery(Sender, CanClose); };
}

void TForm1::EditDomandaKeyUp(TObject*, unsigned short Key, TShiftState) {
    EditRisposta->Avvisa("");  // a note on the last lesson goes with the next key
    if (Key != VK_RETURN) return;
    Memo1->Lines.Add("Utente: " + EditDomanda->Text());
    TipoRisposta tipo;
    std::string risposta;
    Analizzatore->Rispondi(EditDomanda->Text(), tipo, risposta);
    MostraRisposta(tipo, risposta);
    SBCambiaRisposta->SetEnabled(AspettoDi(tipo).CambiaRisposta);
    LabelCliccaQui->SetVisible(AspettoDi(tipo).CliccaQui);
    DomandaSimile.reset();
    if (tipo == RispostaSimile) DomandaSimile = EditDomanda->Text();
    UltimaDomanda = EditDomanda->Text();
    MIPerche->SetEnabled(true);
    MICorreggi->SetEnabled(true);
    Memo1->Lines.Add("Tivarda: " + EditRisposta->Text());
    EditDomanda->SelectAll();
    LabelInfo->SetCaption("Dimens Mem = " + std::to_string(Analizzatore->DimensioneMemoria()) + " Byte");
    Annuncia(DettaDaTivarda(risposta, AspettoDi(tipo).Genere));
}

void TForm1::MostraRisposta(TipoRisposta Tipo, const std::string& Risposta) {
    const Aspetto& aspetto = AspettoDi(Tipo);
    EditRisposta->SetText(Risposta);
    EditRisposta->SetColor(aspetto.Colore);
    EditRisposta->SetHint(aspetto.Suggerimento);
    if (MIParla->Checked()) Voce->Parla(Pronuncia(Risposta));
}

void TForm1::MIParlaClick(TObject*) {
    if (!MIParla->Checked()) Voce->Taci();
}

void TForm1::Parla() {
    if (MIParla->Enabled()) MIParla->SetChecked(true);
}

void TForm1::VoceCambiata(TObject*) {
    if (Voce->Stato() != TVoce::Disponibile::Assente) return;
    MIParla->SetChecked(false);
    MIParla->SetEnabled(false);
    MIParla->SetHint(Voce->Motivo());
}

void TForm1::SBCambiaRispostaClick(TObject*) { ApriLezione(); }

void TForm1::MICorreggiClick(TObject*) { ApriLezione(); }

void TForm1::ApriLezione() {
    EditRisposta->Avvisa("");
    EditRisposta->SetReadOnly(false);
    EditRisposta->SetText("");
    EditRisposta->SetFocus();
    Label2->SetCaption(CaptionNuovaRisposta);
    EditRisposta->SetHint("Scrivi qui la nuova risposta di Tivarda, poi premi Invio");
}

void TForm1::EditRispostaKeyUp(TObject*, unsigned short Key, TShiftState) {
    EditRisposta->Avvisa("");  // a note goes with the next key, and Enter may bring another
    if (Key != VK_RETURN) return;
    // A text typed, or asked for by the change-answer button, is a lesson.
    if (EditRisposta->Modified() || Label2->Caption() == CaptionNuovaRisposta) return Insegna();
    // With nothing typed the box shows her own answer: storing it again
    // would teach nothing, and "not understood" is no answer. Only a guess
    // shown for the question it answers is confirmed as its exact answer.
    if (DomandaSimile == EditDomanda->Text() && !RispostaDiRipiego(EditRisposta->Text())) {
        Scrivendo([this] { Analizzatore->Impara(EditDomanda->Text(), EditRisposta->Text()); });
        DomandaSimile.reset();
        Annuncia(Imparata(EditDomanda->Text(), EditRisposta->Text()));
    }
    TornaAllaDomanda();
}

void TForm1::Insegna() {
    const std::string domanda = EditDomanda->Text();
    const std::string risposta = EditRisposta->Text();
    if (Vuoto(domanda))
        return EditRisposta->Avvisa("Scrivi prima la domanda: a una domanda vuota Tivarda non impara risposte.");
    if (Vuoto(risposta)) return EditRisposta->Avvisa("Scrivi la risposta: una risposta vuota non si impara.");
    if (RispostaDiRipiego(risposta))
        return EditRisposta->Avvisa(PerFinestra("«" + std::string(RispostaNonCapito) +
                                                "» è quello che Tivarda dice quando non capisce: non si impara "
                                                "come risposta."));
    const std::string nuova(NelCampo(risposta));
    if (const std::optional<std::string> vecchia = Analizzatore->RispostaImparata(domanda)) {
        if (*vecchia != nuova) {
            // The first record with the question wins: a lesson after it
            // would never be given, so it can only take its place. Until
            // it does, the box shows the answer she gives.
            MostraRisposta(RispostaEsatta, *vecchia);
            Label2->SetCaption(CaptionRisposta);
            if (MessageDlg(PerFinestra("Tivarda risponde già «" + Utf8DiAnsi(*vecchia) +
                                       "» a questa domanda. Vuoi che d'ora in poi risponda «" + Utf8DiAnsi(nuova) + "»?"),
                           mbYes | mbNo) != mrYes) {
                TornaAllaDomanda();
                return Annuncia(PerFinestra("Lezione lasciata: Tivarda risponde ancora «" + Utf8DiAnsi(*vecchia) +
                                            "»."));
            }
            Scrivendo([&] { InAttesa([&] { Analizzatore->Sostituisci(domanda, risposta); }); });
            MostraRisposta(RispostaEsatta, nuova);
        }
    } else {
        Scrivendo([&] { Analizzatore->Impara(domanda, risposta); });
    }
    DomandaSimile.reset();
    TornaAllaDomanda();
    EditRisposta->SetHint(PerFinestra("Questa è la risposta che Tivarda ha appena imparato per questa domanda"));
    Annuncia(Imparata(domanda, risposta));
    EditRisposta->Avvisa(Differenze(domanda, risposta, EditDomanda->Sostituiti() || EditRisposta->Sostituiti()));
}

void TForm1::TornaAllaDomanda() {
    EditDomanda->SelectAll();
    EditDomanda->SetFocus();
    Label2->SetCaption(CaptionRisposta);
}

void TForm1::SpeedButton1Click(TObject*) { FormConsigli->ShowModal(); }

void TForm1::SBCancellaMemoriaClick(TObject*) {
    if (MessageDlg("Sei sicuro di voler cancellare tutta la memoria di Tivarda?", mbYes | mbNo) == mrYes)
        Scrivendo([] { Analizzatore->CancellaMemoria(); });
}

void TForm1::SBMandaMemoriaClick(TObject*) {
    Analizzatore->SeguiNome();  // the file sent is the one the name gives now
    const std::int64_t dimensione = Analizzatore->DimensioneMemoria();
    if (dimensione < MemoriaDaMandare &&
        MessageDlg(PerFinestra("La memoria di Tivarda è di " + std::to_string(dimensione) +
                               " byte: a Parvolenti servono memorie di almeno 40 kb (" +
                               std::to_string(MemoriaDaMandare) + " byte). Vuoi mandarla lo stesso?"),
                   mbYes | mbNo) != mrYes)
        return;
    const std::string allegato = std::filesystem::absolute(Analizzatore->NomeFile()).string();
    const std::string percorso = PercorsoCompleto(Analizzatore->NomeFile());
    AvviaProgramma("xdg-email", {"--subject", "Memoria di Tivarda", "--attach", allegato, IndirizzoMemorie},
                   [percorso](bool riuscito) {
                       if (!riuscito)
                           ShowMessage(PerFinestra("Non si è potuto aprire il programma di posta. La memoria di "
                                                   "Tivarda è il file\n\n" + Utf8DiAnsi(percorso) +
                                                   "\n\nAllegalo a mano a un messaggio per " + IndirizzoMemorie + "."));
                   });
}

void TForm1::FormCloseQuery(TObject*, bool& CanClose) {
    if (!EditRisposta->Modified() || Vuoto(EditRisposta->Text())) return;
    bool imparata = false;
    try {
        imparata = Analizzatore->RispostaImparata(EditDomanda->Text()) == std::string(NelCampo(EditRisposta->Text()));
    } catch (const std::exception&) {
        // A memory that cannot be read now: the lesson may not be in it.
    }
    if (imparata) return;
    CanClose = MessageDlg(PerFinestra("Tivarda non ha ancora imparato la risposta che hai scritto, «" +
                                      Utf8DiAnsi(EditRisposta->Text()) +
                                      "»: la impara con Invio nella casella della risposta. Vuoi chiudere lo "
                                      "stesso, senza insegnargliela?"),
                          mbYes | mbNo) == mrYes;
    if (!CanClose) EditRisposta->SetFocus();
}

void TForm1::MIPercheClick(TObject*) {
    if (!UltimaDomanda) return;
    FormPerche->Mostra(*UltimaDomanda, Analizzatore->Spiega(*UltimaDomanda));
}
