// Any bytes as a memory file, any question: Rispondi must neither crash nor
// answer otherwise than the plain record-by-record reading of the rule,
// whether it reads the file or answers from its index; and the explanation
// of the answer must name the record that gave it.
//   input: a byte N, N bytes of question, then the memory file
#include "Fuzz.h"
#include "RispostaRiferimento.h"

#include <cstdio>

namespace {

void Confronta(C_analizza& memoria, const std::string& domanda, const char* come) {
    TipoRisposta tipo{}, attesoTipo{};
    std::string risposta, attesa;
    std::int64_t vincitore = -1;
    memoria.Rispondi(domanda, tipo, risposta);
    RispostaRiferimento(memoria, domanda, attesoTipo, attesa, &vincitore);
    if (tipo != attesoTipo || risposta != attesa) {
        std::fprintf(stderr, "%s: answered %d \"%s\", the rule gives %d \"%s\"\n", come, tipo, risposta.c_str(),
                     attesoTipo, attesa.c_str());
        std::abort();
    }

    // The explanation gives the same answer, from the same winner, the best first.
    const C_analizza::Spiegazione spiegazione = memoria.Spiega(domanda);
    const auto& migliori = spiegazione.Migliori;
    const bool daVincitore = migliori.empty() ? vincitore < 0 : migliori.front().Record == vincitore;
    bool ordinati = true;
    for (std::size_t i = 1; i < migliori.size(); ++i)
        ordinati = ordinati && (migliori[i - 1].Punti > migliori[i].Punti ||
                                (migliori[i - 1].Punti == migliori[i].Punti && migliori[i - 1].Record < migliori[i].Record));
    if (spiegazione.Tipo != tipo || spiegazione.Risposta != risposta || spiegazione.Esatta != (tipo == RispostaEsatta) ||
        !daVincitore || !ordinati) {
        std::fprintf(stderr, "%s: the explanation gives %d \"%s\" from %zu records, Rispondi %d \"%s\"\n", come,
                     spiegazione.Tipo, spiegazione.Risposta.c_str(), migliori.size(), tipo, risposta.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::DueParti parti(data, size);
    const std::string domanda(parti.Prima);
    C_analizza memoria(fuzz::File("memoria.kvn", parti.Resto));
    Confronta(memoria, domanda, "reading the file");  // the index is begun after it
    memoria.AspettaIndice();
    Confronta(memoria, domanda, "from the index just made");  // the file stayed as it was
    Confronta(memoria, domanda, "from the index");
    // A question of the file's own, exact where the file has one.
    if (memoria.NumeroRecord() > 0) {
        const std::string sua(memoria.LeggiRecord(memoria.NumeroRecord() - 1).TestoDomanda());
        Confronta(memoria, sua, "the last record's question");
    }
    return 0;
}
