// Tivarda: the memory comes up first, then the application and its windows;
// at the end the windows go first, then the memory closes its file.
#include "platform/Forms.h"
#include "ui/Consigli.h"
#include "ui/Tivarda.h"

int main(int argc, char* argv[]) {
    try {
        const ModuloTivarda tivarda;
        TApplication applicazione(argc, argv);
        Application->CreateForm(Form1);  // the first made is the main window
        Application->CreateForm(FormConsigli);
        Application->Run();
    } catch (const std::exception& errore) {
        MostraErroreAvvio(argc, argv, MessaggioConMotivo(errore));
        return 1;
    }
    return 0;
}
