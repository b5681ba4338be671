// The index of a memory: made from one reading of its records, asked for the
// first record of a question and for the record that wins by score.
#include "core/IndiceRisposte.h"

#include "core/Classifica.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

namespace {

constexpr std::uint32_t Assente = std::numeric_limits<std::uint32_t>::max();

// Both halves of the product of X and a fixed odd number, folded together:
// every bit of X reaches every bit of the result.
std::uint64_t Mescola(std::uint64_t x) {
    __extension__ using Doppio = unsigned __int128;
    const Doppio prodotto = static_cast<Doppio>(x) * 0x9E3779B97F4A7C15u;
    return static_cast<std::uint64_t>(prodotto >> 64) ^ static_cast<std::uint64_t>(prodotto);
}

// A text's fingerprint, eight bytes at a time: words and questions are
// short, and a general string hash costs several times more on them.
std::uint64_t Impronta(std::string_view testo) {
    std::uint64_t impronta = 0x243F6A8885A308D3u ^ testo.size();
    std::size_t i = 0;
    for (; i + 8 <= testo.size(); i += 8) {
        std::uint64_t otto;
        std::memcpy(&otto, testo.data() + i, 8);
        impronta = Mescola(impronta ^ otto);
    }
    if (i < testo.size()) {
        std::uint64_t resto = 0;
        std::memcpy(&resto, testo.data() + i, testo.size() - i);
        impronta = Mescola(impronta ^ resto);
    }
    return Mescola(impronta ^ 0x13198A2E03707344u);
}

template <class V>
std::size_t ByteDi(const V& v) {
    return v.size() * sizeof(typename V::value_type);
}

// Counts turned in place into the starts they give, one more at the end.
template <class V>
void InInizi(V& conti) {
    std::uint32_t inizio = 0;
    for (std::uint32_t& conto : conti) inizio += std::exchange(conto, inizio);
}

}  // namespace

std::string_view IndiceRisposte::Dizionario::Parola(std::uint32_t numero) const {
    return {Testi.data() + Inizi[numero], Inizi[numero + 1] - Inizi[numero]};
}

std::size_t IndiceRisposte::Dizionario::Cerca(std::string_view parola, std::size_t impronta) const {
    return Posti.Cerca(impronta, [&](std::uint32_t numero) { return Parola(numero) == parola; });
}

std::uint32_t IndiceRisposte::Dizionario::Numero(std::string_view parola) const {
    if (parola.empty()) return 0;
    const std::uint32_t numero = Posti[Cerca(parola, Impronta(parola))];
    return numero != 0 ? numero : Assente;
}

std::uint32_t IndiceRisposte::Dizionario::Aggiungi(std::string_view parola) {
    if (parola.empty()) return 0;
    const std::size_t posto = Cerca(parola, Impronta(parola));
    if (Posti[posto] != 0) return Posti[posto];

    const auto numero = static_cast<std::uint32_t>(Parole() + 1);  // numbers from 1
    Testi.insert(Testi.end(), parola.begin(), parola.end());
    Inizi.push_back(static_cast<std::uint32_t>(Testi.size()));
    Posti.Occupa(posto, numero, [this](std::uint32_t n) { return Impronta(Parola(n)); });
    return numero;
}

std::size_t IndiceRisposte::Dizionario::Byte() const { return ByteDi(Testi) + ByteDi(Inizi) + Posti.Byte(); }

std::size_t IndiceRisposte::Byte() const {
    return Parole.Byte() + ByteDi(InizioSecchio) + ByteDi(Voci) + ByteDi(InizioLista) + ByteDi(ParoleRecord) +
           ByteDi(InizioElenco) + ByteDi(Elenchi) + ByteDi(Aggiunti);
}

std::unique_ptr<IndiceRisposte> IndiceRisposte::Costruisci(const LettoreRecord& Memoria, std::size_t Limite,
                                                           const std::function<bool()>& Continua) {
    const auto fermato = [&Continua] { return Continua && !Continua(); };
    // Every count and offset below fits 32 bits, with room for the block
    // read between two looks at the size.
    Limite = std::min<std::size_t>(Limite, std::numeric_limits<std::uint32_t>::max() / 2);
    const auto record = static_cast<std::size_t>(Memoria.NumeroRecord());
    if (record > Limite / sizeof(std::uint32_t)) return nullptr;
    auto indice = std::unique_ptr<IndiceRisposte>(new IndiceRisposte);

    // The one reading of the file: fingerprints and word lists.
    Lista<std::uint64_t> impronte;
    impronte.reserve(record);
    indice->InizioLista.reserve(record + 1);
    indice->ParoleRecord.reserve(record * 5);
    ListaVista parole;
    std::size_t letti = 0;
    bool troppo = false;
    Memoria.PerOgniBlocco([&](std::span<RecordMemoria> blocco, std::int64_t) {
        for (const RecordMemoria& letto : blocco) {
            const std::string_view domanda = letto.TestoDomanda();
            impronte.push_back(Impronta(domanda));
            Dividi(domanda, parole);
            if (parole[0].empty() && indice->PrimaSenzaParole < 0)
                indice->PrimaSenzaParole = static_cast<std::int64_t>(letti);
            for (int p = 0; p < NumParole && !parole[p].empty(); ++p)
                indice->ParoleRecord.push_back(indice->Parole.Aggiungi(parole[p]));
            indice->InizioLista.push_back(static_cast<std::uint32_t>(indice->ParoleRecord.size()));
            ++letti;
        }
        troppo = indice->Byte() + ByteDi(impronte) > Limite;
        return !troppo && !fermato();
    });
    if (troppo || fermato()) return nullptr;
    indice->Letti = letti;

    // Buckets of about two stored questions each, their entries in file order.
    std::size_t secchi = 1;
    while (2 * secchi < letti) secchi *= 2;
    indice->MascheraSecchi = secchi - 1;
    indice->InizioSecchio.assign(secchi + 1, 0);
    for (const std::uint64_t impronta : impronte) ++indice->InizioSecchio[impronta & indice->MascheraSecchi];
    InInizi(indice->InizioSecchio);
    indice->Voci.resize(letti);
    {
        std::vector<std::uint32_t> prossima(indice->InizioSecchio.begin(), indice->InizioSecchio.end() - 1);
        for (std::size_t r = 0; r < letti; ++r)
            indice->Voci[prossima[impronte[r] & indice->MascheraSecchi]++] = {
                static_cast<std::uint32_t>(impronte[r] >> 32), static_cast<std::uint32_t>(r)};
    }
    Lista<std::uint64_t>().swap(impronte);
    if (fermato()) return nullptr;

    // The records of each word, a record once even when it holds the word twice.
    constexpr std::size_t RecordPerControllo = 1 << 16;  // a millisecond or so between two asks of Continua
    const auto ogniParola = [&](auto&& fai) {
        for (std::size_t r = 0; r < letti; ++r) {
            if (r % RecordPerControllo == 0 && fermato()) return;
            const ParoleNumerate lista = indice->ParoleDi(static_cast<std::uint32_t>(r));
            for (int p = 0; p < lista.Quante; ++p)
                if (std::find(lista.Parole, lista.Parole + p, lista.Parole[p]) == lista.Parole + p)
                    fai(lista.Parole[p], static_cast<std::uint32_t>(r));
        }
    };
    indice->InizioElenco.assign(indice->Parole.Parole() + 2, 0);
    ogniParola([&](std::uint32_t parola, std::uint32_t) { ++indice->InizioElenco[parola]; });
    InInizi(indice->InizioElenco);
    if (fermato()) return nullptr;
    if (indice->Byte() + std::size_t{indice->InizioElenco.back()} * sizeof(std::uint32_t) > Limite) return nullptr;
    indice->Elenchi.resize(indice->InizioElenco.back());
    {
        std::vector<std::uint32_t> prossimo(indice->InizioElenco.begin(), indice->InizioElenco.end() - 1);
        ogniParola([&](std::uint32_t parola, std::uint32_t r) { indice->Elenchi[prossimo[parola]++] = r; });
    }
    if (fermato()) return nullptr;
    return indice;
}

ParoleNumerate IndiceRisposte::ParoleDi(std::uint32_t record) const {
    const std::uint32_t inizio = InizioLista[record];
    return {ParoleRecord.data() + inizio, static_cast<int>(InizioLista[record + 1] - inizio)};
}

std::pair<const std::uint32_t*, const std::uint32_t*> IndiceRisposte::RecordCon(std::uint32_t parola) const {
    if (parola + std::size_t{1} >= InizioElenco.size()) return {nullptr, nullptr};  // a word only added records hold
    return {Elenchi.data() + InizioElenco[parola], Elenchi.data() + InizioElenco[parola + 1]};
}

std::int64_t IndiceRisposte::Uguale(std::string_view Testo) const {
    const std::uint64_t impronta = Impronta(Testo);
    const std::uint64_t secchio = impronta & MascheraSecchi;
    const auto alta = static_cast<std::uint32_t>(impronta >> 32);
    for (std::uint32_t v = InizioSecchio[secchio]; v < InizioSecchio[secchio + 1]; ++v)
        if (Voci[v].Impronta == alta) return Voci[v].Record;
    for (std::size_t a = 0; a < Aggiunti.size(); ++a)
        if (Aggiunti[a].Impronta == impronta) return static_cast<std::int64_t>(Letti + a);
    return -1;
}

bool IndiceRisposte::Aggiungi(const RecordMemoria& Nuovo) {
    // Each added record is scored at every question: past a few, an index
    // made anew answers faster.
    constexpr std::size_t MassimoAggiunti = 128;
    if (Aggiunti.size() >= MassimoAggiunti) return false;
    const std::string_view domanda = Nuovo.TestoDomanda();
    Aggiunto aggiunto{Impronta(domanda), {}};
    ListaVista parole;
    Dividi(domanda, parole);
    for (int p = 0; p < NumParole && !parole[p].empty(); ++p) aggiunto.Parole[p] = Parole.Aggiungi(parole[p]);
    Aggiunti.push_back(aggiunto);
    return true;
}

IndiceRisposte::Migliore IndiceRisposte::Punteggia(const ListaVista& Domanda) const {
    ListaNumeri domanda;
    for (int i = 0; i < NumParole; ++i) domanda[i] = Parole.Numero(Domanda[i]);
    Migliore migliore = PunteggiaLetti(domanda);
    // An added record comes after every record read, and after the ones
    // added before it: it wins only by a higher score.
    for (std::size_t a = 0; a < Aggiunti.size(); ++a)
        if (const int punti = Punti(domanda, Aggiunti[a].Parole); punti > migliore.Punti)
            migliore = {static_cast<std::int64_t>(Letti + a), punti};
    return migliore;
}

IndiceRisposte::Migliore IndiceRisposte::PunteggiaLetti(const ListaNumeri& domanda) const {
    const int massimo = ParoleContate(domanda) + 1;  // every word found, and the empty place after them

    Classifica<Migliore> migliori;
    const auto vincitore = [&] { return migliori.Vincitore() ? *migliori.Vincitore() : Migliore{}; };
    // A question with no word scores 1 against a stored one with none, and
    // 0 against any other.
    if (domanda[0] == 0) {
        if (PrimaSenzaParole >= 0) migliori.Proponi({PrimaSenzaParole, 1});
        return vincitore();
    }
    // Only the records holding the longest word score, met in file order.
    // To beat a score of P, a record must hold every word of places 1 to P
    // as well, so the walk goes on along the shortest list of the words
    // needed so far.
    if (domanda[0] == Assente) return vincitore();
    auto [qui, fine] = RecordCon(domanda[0]);
    while (qui < fine) {
        const std::uint32_t record = *qui++;
        const int punti = Punti(domanda, ParoleDi(record));
        if (punti <= migliori.Soglia()) continue;
        migliori.Proponi({record, punti});
        if (punti >= massimo) break;
        for (int i = 1; i <= punti && i < NumParole && domanda[i] != 0; ++i) {
            if (domanda[i] == Assente) return vincitore();
            const auto [inizio, termine] = RecordCon(domanda[i]);
            const std::uint32_t* dopo = std::upper_bound(inizio, termine, record);
            if (termine - dopo < fine - qui) {
                qui = dopo;
                fine = termine;
            }
        }
    }
    return vincitore();
}
