// Any text through DividiParole and Punteggio: the same words as the plain
// splitting, in the order they promise, and a score within its range.
//   input: a byte N, N bytes of a stored question, then the user's question
#include "Fuzz.h"
#include "RispostaRiferimento.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::DueParti parti(data, size);
    ListaParole domanda, memoria, attesa;
    C_analizza::DividiParole(parti.Resto, domanda);
    DividiParoleRiferimento(parti.Resto, attesa);
    if (domanda != attesa) {
        std::fprintf(stderr, "the words differ from the plain splitting\n");
        std::abort();
    }
    for (int i = 0; i < NumParole; ++i) {
        const std::string& parola = domanda[i];
        if (parola.find_first_of(Separatori) != std::string::npos) std::abort();
        if (i > 0 && parola.size() > domanda[i - 1].size()) std::abort();  // longest first, empty last
    }
    C_analizza::DividiParole(parti.Prima, memoria);
    const int punti = C_analizza::Punteggio(domanda, memoria);
    if (punti < 0 || punti > NumParole) std::abort();
    if (punti != PunteggioRiferimento(domanda, memoria)) {
        std::fprintf(stderr, "score %d, the plain scoring gives %d\n", punti, PunteggioRiferimento(domanda, memoria));
        std::abort();
    }
    return 0;
}
