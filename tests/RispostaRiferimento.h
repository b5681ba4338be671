// The answering rule read the plain way, written against the analyzer's
// public operations only: two passes over the memory, one record read and
// one split per record. The suites and the benchmark hold Rispondi to it.
#pragma once

#include "core/Class_analizza.h"

#include <cstdint>
#include <string>

inline void RispostaRiferimento(C_analizza& Memoria, const std::string& Domanda, TipoRisposta& Tipo,
                                std::string& Risposta) {
    const std::int64_t record = Memoria.NumeroRecord();
    for (std::int64_t i = 0; i < record; ++i) {
        const RecordMemoria& letto = Memoria.LeggiRecord(i);
        if (letto.TestoDomanda() == Domanda) {
            Tipo = RispostaEsatta;
            Risposta = letto.TestoRisposta();
            return;
        }
    }

    ListaParole paroleDomanda, paroleMemoria;
    C_analizza::DividiParole(Domanda, paroleDomanda);
    int migliore = 0;
    std::string rispostaMigliore;
    const std::int64_t daPunteggiare = Memoria.NumeroRecord();
    for (std::int64_t i = 0; i < daPunteggiare; ++i) {
        const RecordMemoria& letto = Memoria.LeggiRecord(i);
        C_analizza::DividiParole(letto.TestoDomanda(), paroleMemoria);
        const int punti = C_analizza::Punteggio(paroleDomanda, paroleMemoria);
        if (punti > migliore) {
            migliore = punti;
            rispostaMigliore = letto.TestoRisposta();
        }
    }

    if (rispostaMigliore.empty()) {
        Tipo = NonCapito;
        Risposta = RispostaNonCapito;
    } else {
        Tipo = RispostaSimile;
        Risposta = rispostaMigliore;
    }
}
