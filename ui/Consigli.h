// The usage-notes window: the notes text in one box, shown modally by the
// conversation window's notes button. It is made hidden at start-up and
// lives until the program ends, so what the user types or resizes stays
// until then; nothing of it is saved.
#pragma once

#include "platform/finestre/Forms.h"

class TFormConsigli : public TForm {
public:
    TFormConsigli();

    TMemo* Memo1;
};

extern TFormConsigli* FormConsigli;
