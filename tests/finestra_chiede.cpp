// finestra_chiede [--parla] [DOMANDA]: the program's start as tivarda makes
// it (the application, the memory, the three windows, the conversation
// shown; with --parla her voice on, its engine being made), on
// Qt's offscreen platform; then, given a DOMANDA, it is asked as the user
// asks it (the text in the box, Enter released) and the answer printed.
// Then it ends at once: what the user meets is the window up and the
// answer shown, and the closing (the windows going, the index's making
// stopped) comes only when the user closes the window. Works on
// memoria.kvn in the working directory. For timing the window's start and
// its first answer as whole processes from outside.
#include "platform/finestre/Forms.h"
#include "ui/Consigli.h"
#include "ui/Perche.h"
#include "ui/Tivarda.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

int main(int argc, char* argv[]) {
    const bool parla = argc > 1 && std::strcmp(argv[1], "--parla") == 0;
    const char* domanda = argc > 1 + parla ? argv[1 + parla] : nullptr;
    if (argc > 2 + parla) {
        std::fprintf(stderr, "uso: finestra_chiede [--parla] [DOMANDA]\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TApplication applicazione(argc, argv);
    try {
        const ModuloTivarda tivarda;
        Application->CreateForm(Form1);
        if (parla) Form1->Parla();
        Application->CreateForm(FormConsigli);
        Application->CreateForm(FormPerche);
        Form1->Show();
        if (domanda) {
            Form1->EditDomanda->SetText(domanda);
            Form1->EditDomandaKeyUp(Form1->EditDomanda, VK_RETURN, {});
            std::printf("%s\n", Form1->EditRisposta->Text().c_str());
        }
        std::fflush(stdout);
        std::_Exit(0);
    } catch (const std::exception& errore) {
        std::fprintf(stderr, "finestra_chiede: %s\n", errore.what());
        return 1;
    }
    return 0;
}
