// Teaches pairs through the real conversation window, on Qt's offscreen
// platform, until it is killed: for each lesson it asks the question,
// clicks the change-answer button and releases Enter on the answer, as the
// window's handlers receive them, then prints "IMPARATO N" once the lesson
// is stored. Works on memoria.kvn in the working directory.
//   guida_finestra FIRST   teaches "DOMANDA N" / "RISPOSTA N" from N = FIRST on
#include "ui/Tivarda.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: guida_finestra PRIMA\n");
        return 2;
    }
    const long prima = std::strtol(argv[1], nullptr, 10);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    try {
        const ModuloTivarda tivarda;
        TApplication applicazione(argc, argv);
        TForm1 form;
        form.Show();
        for (long n = prima;; ++n) {
            unsigned short invio = VK_RETURN;
            form.EditDomanda->SetText("DOMANDA " + std::to_string(n));
            form.EditDomandaKeyUp(form.EditDomanda, invio, {});
            form.SBCambiaRispostaClick(form.SBCambiaRisposta);
            form.EditRisposta->SetText("RISPOSTA " + std::to_string(n));
            form.EditRispostaKeyUp(form.EditRisposta, invio, {});
            std::printf("IMPARATO %ld\n", n);
            std::fflush(stdout);
        }
    } catch (const std::exception& errore) {
        std::fprintf(stderr, "guida_finestra: %s\n", errore.what());
        return 1;
    }
}
