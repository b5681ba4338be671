// The conversation window, and the program's one analyzer.
#pragma once

#include "core/Class_analizza.h"
#include "platform/finestre/Forms.h"

#include <memory>
#include <optional>
#include <string>

// The one analyzer. It exists from before the first window is made until
// after the last one is gone; the window uses it and never makes or frees it.
extern C_analizza* Analizzatore;

// Brings the window module up and down: making it opens memoria.kvn in the
// working directory (or creates it), raising the memory's error when it
// cannot; destroying it closes the file.
class ModuloTivarda {
public:
    ModuloTivarda();
    ~ModuloTivarda();
    ModuloTivarda(const ModuloTivarda&) = delete;
    ModuloTivarda& operator=(const ModuloTivarda&) = delete;

private:
    std::unique_ptr<C_analizza> Memoria;
};

class TForm1 : public TForm {
public:
    TForm1();

    TEdit* EditDomanda;
    TLabel* Label1;
    TEdit* EditRisposta;
    TLabel* Label2;
    TBitBtn* BitBtn1;
    TImage* Image1;
    TMemo* Memo1;
    TSpeedButton* SBCambiaRisposta;
    TImage* Image2;
    TSpeedButton* SpeedButton1;
    TLabel* LabelInfo;
    TLabel* LabelCliccaQui;
    TMenuItem* MIPerche;  // "Perché questa risposta?", in the portrait's menu and the question box's
    TMenuItem* MICorreggi;  // "Correggi questa risposta...", beside it
    TMenuItem* MIParla;  // "Tivarda parla": checked while she speaks her answers

    void EditDomandaKeyUp(TObject* Sender, unsigned short Key, TShiftState Shift);
    void SBCambiaRispostaClick(TObject* Sender);
    void EditRispostaKeyUp(TObject* Sender, unsigned short Key, TShiftState Shift);
    void SpeedButton1Click(TObject* Sender);
    // Offered in the portrait's context menu.
    void SBCancellaMemoriaClick(TObject* Sender);
    // Opens the user's mail program on a message to Parvolenti with the
    // memory attached (through xdg-email); a memory under 40 kb is sent only
    // when the user confirms. When no mail program can be opened, a box
    // tells where the file is, to be attached by hand.
    void SBMandaMemoriaClick(TObject* Sender);
    // Shows why the question last answered got its answer.
    void MIPercheClick(TObject* Sender);
    // Opens the answer box for a new answer to the question, whatever the
    // answer was: an exact one, whose button is off, is put right here.
    void MICorreggiClick(TObject* Sender);
    // Turns her voice on or off, as the entry now is: on, each answer is
    // read aloud as it appears, cutting short the one before.
    void MIParlaClick(TObject* Sender);
    // Starts with her voice on (tivarda --parla), as the entry would.
    void Parla();
    TVoce::Disponibile StatoVoce() const { return Voce->Stato(); }
    // Before the window closes: a lesson typed in the answer box and not
    // given (the memory does not answer the question with it) is dropped
    // only when the user says so; No, the default, keeps the window and
    // gives the answer box the focus.
    void FormCloseQuery(TObject* Sender, bool& CanClose);

private:
    // Enter in the answer box with a text the user typed (or was asked to
    // type): the lesson, refused when a text is empty, asked about when it
    // would take the place of an exact answer.
    void Insegna();
    void TornaAllaDomanda();
    // Opens the answer box for the answer to be taught.
    void ApriLezione();
    // Shows an answer as she gives it: its text, colour and hint; with
    // her voice on, she says it too.
    void MostraRisposta(TipoRisposta Tipo, const std::string& Risposta);
    // The voice's entry as the voice now is: disabled, off, with the
    // reason in its tooltip, once the voice is gone.
    void VoceCambiata(TObject* Sender);

    // Her voice, made with the window and ready a little later.
    std::unique_ptr<TVoce> Voce;

    // The question last answered with a similar answer, while that guess
    // is shown and not yet confirmed: Enter in the answer box, with
    // nothing typed, stores it as the exact answer, once.
    std::optional<std::string> DomandaSimile;
    // The question last answered, for "Perché questa risposta?".
    std::optional<std::string> UltimaDomanda;
};

extern TForm1* Form1;
