// The usage-notes window, built from its layout.
#include "ui/Consigli.h"

TFormConsigli* FormConsigli = nullptr;

TFormConsigli::TFormConsigli() : TForm("Consigli") {
    Lega(Memo1, "Memo1");
    Collega();
}
