// finestra_chiede [DOMANDA]: the program's start as tivarda makes it (the
// application, the memory, the three windows, the conversation shown), on
// Qt's offscreen platform; then, given a DOMANDA, it is asked as the user
// asks it (the text in the box, Enter released) and the answer printed;
// then the windows go and the memory closes, as at the program's end.
// Works on memoria.kvn in the working directory. For timing the window's
// start and its first answer as whole processes from outside.
#include "platform/finestre/Forms.h"
#include "ui/Consigli.h"
#include "ui/Perche.h"
#include "ui/Tivarda.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char* argv[]) {
    if (argc > 2) {
        std::fprintf(stderr, "uso: finestra_chiede [DOMANDA]\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TApplication applicazione(argc, argv);
    try {
        const ModuloTivarda tivarda;
        Application->CreateForm(Form1);
        Application->CreateForm(FormConsigli);
        Application->CreateForm(FormPerche);
        Form1->Show();
        if (argc == 2) {
            Form1->EditDomanda->SetText(argv[1]);
            Form1->EditDomandaKeyUp(Form1->EditDomanda, VK_RETURN, {});
            std::printf("%s\n", Form1->EditRisposta->Text().c_str());
        }
        Application->DestroyForms();
    } catch (const std::exception& errore) {
        std::fprintf(stderr, "finestra_chiede: %s\n", errore.what());
        return 1;
    }
    return 0;
}
