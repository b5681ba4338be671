// The window that tells why Tivarda gave an answer: the record that has the
// question, or the question's words and the questions nearest to it, in the
// user's words. Made hidden at start-up, shown modally from the portrait's
// menu and the question box's.
#pragma once

#include "core/Class_analizza.h"
#include "platform/finestre/Forms.h"

#include <string>

class TFormPerche : public TForm {
public:
    TFormPerche();

    TMemo* Memo1;
    TBitBtn* BitBtn1;

    // Shows, until it is closed, why Domanda is answered as Spiegazione says.
    void Mostra(const std::string& Domanda, const C_analizza::Spiegazione& Spiegazione);
};

extern TFormPerche* FormPerche;

// The explanation's text, in lines (code page 1252).
std::vector<std::string> TestoPerche(const std::string& Domanda, const C_analizza::Spiegazione& Spiegazione);
