// The conversation window's handlers, and the analyzer made before the windows.
#include "ui/Tivarda.h"

#include "ui/Consigli.h"

#include "platform/finestre/Programmi.h"

#include <filesystem>
#include <string>

C_analizza* Analizzatore = nullptr;
TForm1* Form1 = nullptr;

namespace {

// How each kind of answer shows: the answer box's colour, the change-answer
// button, the label that points to it, and the answer box's hint, which
// tells a screen reader what the colour tells.
struct Aspetto {
    TColor Colore;
    bool CambiaRisposta;
    bool CliccaQui;
    const char* Suggerimento;
};

const Aspetto& AspettoDi(TipoRisposta tipo) {
    static const Aspetto esatta{clLime, false, false,
                                "Questa \xE8 la risposta di Tivarda: una risposta esatta, imparata per questa domanda"},
        simile{clYellow, true, false,
               "Questa \xE8 la risposta di Tivarda: una risposta simile, da una domanda che le somiglia; Tab e Invio "
               "la confermano"},
        nonCapito{clRed, true, true, "Questa \xE8 la risposta di Tivarda: non ha capito la domanda"};
    return tipo == RispostaEsatta ? esatta : tipo == RispostaSimile ? simile : nonCapito;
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
    Gestore("EditDomandaKeyUp", &TForm1::EditDomandaKeyUp);
    Gestore("SBCambiaRispostaClick", &TForm1::SBCambiaRispostaClick);
    Gestore("EditRispostaKeyUp", &TForm1::EditRispostaKeyUp);
    Gestore("SpeedButton1Click", &TForm1::SpeedButton1Click);
    Gestore("SBCancellaMemoriaClick", &TForm1::SBCancellaMemoriaClick);
    Gestore("SBMandaMemoriaClick", &TForm1::SBMandaMemoriaClick);
    Collega();
}

void TForm1::EditDomandaKeyUp(TObject*, unsigned short Key, TShiftState) {
    if (Key != VK_RETURN) return;
    Memo1->Lines.Add("Utente: " + EditDomanda->Text());
    TipoRisposta tipo;
    std::string risposta;
    Analizzatore->Rispondi(EditDomanda->Text(), tipo, risposta);
    EditRisposta->SetText(risposta);
    const Aspetto& aspetto = AspettoDi(tipo);
    EditRisposta->SetColor(aspetto.Colore);
    EditRisposta->SetHint(aspetto.Suggerimento);
    SBCambiaRisposta->SetEnabled(aspetto.CambiaRisposta);
    LabelCliccaQui->SetVisible(aspetto.CliccaQui);
    DomandaSimile.reset();
    if (tipo == RispostaSimile) DomandaSimile = EditDomanda->Text();
    Memo1->Lines.Add("Tivarda: " + EditRisposta->Text());
    EditDomanda->SelectAll();
    LabelInfo->SetCaption("Dimens Mem = " + std::to_string(Analizzatore->DimensioneMemoria()) + " Byte");
}

void TForm1::SBCambiaRispostaClick(TObject*) {
    EditRisposta->SetReadOnly(false);
    EditRisposta->SetText("");
    EditRisposta->SetFocus();
    Label2->SetCaption("Scrivi qui la nuova risposta");
}

void TForm1::EditRispostaKeyUp(TObject*, unsigned short Key, TShiftState) {
    if (Key != VK_RETURN) return;
    // The read-only box only confirms a guess for the question it answers:
    // an exact answer is there already, and "not understood" is no answer.
    const bool conferma = EditRisposta->ReadOnly();
    if (!conferma || DomandaSimile == EditDomanda->Text()) {
        Analizzatore->Impara(EditDomanda->Text(), EditRisposta->Text());
        if (conferma) DomandaSimile.reset();
    }
    EditDomanda->SelectAll();
    EditDomanda->SetFocus();
    Label2->SetCaption("Risposta");
}

void TForm1::SpeedButton1Click(TObject*) { FormConsigli->ShowModal(); }

void TForm1::SBCancellaMemoriaClick(TObject*) {
    if (MessageDlg("Sei sicuro di voler cancellare tutta la memoria di Tivarda?", mbYes | mbNo) == mrYes)
        Analizzatore->CancellaMemoria();
}

void TForm1::SBMandaMemoriaClick(TObject*) {
    const std::int64_t dimensione = Analizzatore->DimensioneMemoria();
    if (dimensione < MemoriaDaMandare &&
        MessageDlg("La memoria di Tivarda \xE8 di " + std::to_string(dimensione) +
                       " byte: a Parvolenti servono memorie di almeno 40 kb (" + std::to_string(MemoriaDaMandare) +
                       " byte). Vuoi mandarla lo stesso?",
                   mbYes | mbNo) != mrYes)
        return;
    const std::string allegato = std::filesystem::absolute(Analizzatore->NomeFile()).string();
    const std::string percorso = PercorsoCompleto(Analizzatore->NomeFile());
    AvviaProgramma("xdg-email", {"--subject", "Memoria di Tivarda", "--attach", allegato, IndirizzoMemorie},
                   [percorso](bool riuscito) {
                       if (!riuscito)
                           ShowMessage("Non si \xE8 potuto aprire il programma di posta. La memoria di Tivarda \xE8 "
                                       "il file\n\n" + percorso + "\n\nAllegalo a mano a un messaggio per " +
                                       IndirizzoMemorie + ".");
                   });
}
