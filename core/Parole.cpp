// The word rule's search for a whole word in a text.
#include "core/Parole.h"

bool ContieneParola(std::string_view Testo, std::string_view Parola) {
    for (std::size_t i = Testo.find(Parola); i != std::string_view::npos; i = Testo.find(Parola, i + 1))
        if (ParolaIntera(Testo, i, Parola)) return true;
    return false;
}
