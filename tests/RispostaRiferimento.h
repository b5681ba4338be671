// The answering rule read the plain way, written against the analyzer's
// public record reading only: two passes over the memory, one record read
// and one split into new strings per record, with its own plain splitting
// and scoring. The suites and the benchmark hold Rispondi to it.
#pragma once

#include "core/Class_analizza.h"

#include <algorithm>
#include <cstdint>
#include <string>

inline void DividiParoleRiferimento(std::string_view Testo, ListaParole& Lista) {
    Lista.fill({});
    int voci = 0;
    std::size_t inizio = 0;  // start of the current piece
    for (std::size_t i = 0; i <= Testo.size() && voci < NumParole; ++i) {
        const bool fine = i == Testo.size();
        if (!fine && Separatori.find(Testo[i]) == std::string_view::npos) continue;
        const std::string_view pezzo = Testo.substr(inizio, i - inizio);
        // The last piece is stored whatever it is, even a stop word or empty.
        const bool esclusa = std::find(ParoleEscluse.begin(), ParoleEscluse.end(), pezzo) != ParoleEscluse.end();
        if (fine || !esclusa) Lista[voci++] = pezzo;
        inizio = i + 1;
    }
    // Longest first; words of equal length keep their order in the text.
    std::stable_sort(Lista.begin(), Lista.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

inline int PunteggioRiferimento(const ListaParole& ParoleDomanda, const ListaParole& ParoleMemoria) {
    // A stored place past the tenth reads as an empty place.
    static const std::string vuota;
    const auto memoria = [&](int s) -> const std::string& { return s < NumParole ? ParoleMemoria[s] : vuota; };

    int n = 0;  // the question's words, at most nine
    while (n < NumParole - 1 && !ParoleDomanda[n].empty()) ++n;

    int q = 0, s = 0, punti = 0;
    do {
        if (ParoleDomanda[q] == memoria(s)) {
            ++punti;
            ++q;
            ++s;
        } else if (memoria(++s).empty()) {
            break;
        }
    } while (q <= n);
    return punti;
}

// Vincitore, when given, gets the record whose answer decides: the exact
// one, else the best-scoring one, -1 when none scores.
inline void RispostaRiferimento(C_analizza& Memoria, const std::string& Domanda, TipoRisposta& Tipo,
                                std::string& Risposta, std::int64_t* Vincitore = nullptr) {
    std::int64_t vincitore = -1;
    // A record holds 60 bytes of question: a longer one is that of its first 60.
    const std::string_view esatta = std::string_view(Domanda).substr(0, MaxTesto);
    const std::int64_t record = Memoria.NumeroRecord();
    for (std::int64_t i = 0; i < record; ++i) {
        const RecordMemoria& letto = Memoria.LeggiRecord(i);
        if (letto.TestoDomanda() == esatta) {
            Tipo = RispostaEsatta;
            Risposta = letto.TestoRisposta();
            if (Vincitore) *Vincitore = i;
            return;
        }
    }

    ListaParole paroleDomanda, paroleMemoria;
    DividiParoleRiferimento(Domanda, paroleDomanda);
    int migliore = 0;
    std::string rispostaMigliore;
    const std::int64_t daPunteggiare = Memoria.NumeroRecord();
    for (std::int64_t i = 0; i < daPunteggiare; ++i) {
        const RecordMemoria& letto = Memoria.LeggiRecord(i);
        DividiParoleRiferimento(letto.TestoDomanda(), paroleMemoria);
        const int punti = PunteggioRiferimento(paroleDomanda, paroleMemoria);
        if (punti > migliore) {
            migliore = punti;
            rispostaMigliore = letto.TestoRisposta();
            vincitore = i;
        }
    }
    if (Vincitore) *Vincitore = vincitore;

    if (rispostaMigliore.empty()) {
        Tipo = NonCapito;
        Risposta = RispostaNonCapito;
    } else {
        Tipo = RispostaSimile;
        Risposta = rispostaMigliore;
    }
}
