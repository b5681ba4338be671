// Tivarda: the memory comes up first, then the application and its windows;
// at the end the windows go first, then the memory closes its file.
#include "platform/Forms.h"
#include "ui/Consigli.h"
#include "ui/Tivarda.h"

#include <csignal>

int main(int argc, char* argv[]) {
    // Past a file-size limit a write must fail as on a full disk, so that
    // the lesson is undone, rather than kill the program halfway.
    std::signal(SIGXFSZ, SIG_IGN);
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
