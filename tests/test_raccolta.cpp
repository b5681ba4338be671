// The work under unisci and statistiche, in-process, with hashes chosen to
// make texts collide: whatever the hash, distinct records whose hashes
// agree are all kept and counted apart, and true repeats still go. The
// counts and the joined file are held against a plain reading of the same
// records.
#include "tools/Statistiche.h"
#include "tools/Unisci.h"

#include "core/Class_analizza.h"
#include "Prove.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>

using prove::LeggiFile;
using prove::Record;
using prove::ScriviFile;

namespace {

struct UnHash {
    const char* Nome;
    FunzioneHash Funzione;
};

// The real hash, and hashes that tell texts apart poorly or not at all:
// one value for all, three by length, a hash's top bits alone (every
// search starts at one place), and a thousand values spread over the table.
const UnHash Scarsi[] = {
    {"the real hash", HashTesto},
    {"one hash for all", [](std::string_view, std::uint64_t) -> std::uint64_t { return 7; }},
    {"three hashes by length", [](std::string_view t, std::uint64_t s) -> std::uint64_t { return (t.size() + s) % 3; }},
    {"the top bits alone", [](std::string_view t, std::uint64_t s) { return HashTesto(t, s) >> 60 << 60; }},
    {"a thousand, spread", [](std::string_view t, std::uint64_t s) { return HashTesto(t, s) % 1000 * 0x9E3779B97F4A7C15u; }},
};

// Records from a few questions and answers, so that questions come again
// with other answers and pairs come again whole; among them texts that
// only their split tells apart ("AB" "C", "A" "BC"), empty answers, damaged
// lengths and dirty bytes after the texts, which a clean record with the
// same texts repeats.
std::vector<std::string> Records(std::size_t quanti, unsigned seme, int domande) {
    static const char* const parole[] = {"COME", "STAI", "IL", "CANE", "DOVE", "E", "ABITI", "PERCH\xC8", "DI", "TU"};
    std::mt19937 dado(seme);
    std::vector<std::string> records = {Record("AB", "C"), Record("A", "BC"), Record("ABC", ""), Record("", "ABC"),
                                        Record("A", "BC", -1, -1, 'x'), Record(std::string(60, 'L'), "R", 75),
                                        Record(std::string(60, 'L'), "R")};
    while (records.size() < quanti) {
        const int d = std::uniform_int_distribution<int>(0, domande - 1)(dado);
        std::string domanda;
        for (int n = d; n > 0 || domanda.empty(); n /= 10) domanda += std::string(domanda.empty() ? "" : " ") + parole[n % 10];
        domanda += d % 3 ? "?" : "";
        const int r = std::uniform_int_distribution<int>(0, 3)(dado);
        records.push_back(Record(domanda, r == 0 ? "" : "RISPOSTA " + std::to_string(r), -1, -1, r == 2 ? '\x55' : '\0'));
    }
    return records;
}

std::string_view Domanda(const std::string& record) {
    return std::string_view(record).substr(1, std::min<std::size_t>(static_cast<unsigned char>(record[0]), 60));
}
std::string_view Risposta(const std::string& record) {
    return std::string_view(record).substr(62, std::min<std::size_t>(static_cast<unsigned char>(record[61]), 60));
}

class Raccolta : public ::testing::Test {
protected:
    prove::Cartella Dir;
};

// unisci's join without repeats, on one thread for small inputs and on
// several for large ones, against a plain reading of the same records.
TEST_F(Raccolta, UnisciKeepsEveryDistinctRecordWhateverTheHash) {
    // Small: three inputs, an empty one and a stray tail among them,
    // repeats within an input and across inputs. Large: blocks enough for
    // every thread, a memory sent again in order across the first two
    // inputs' border, and repeats in random order, of records of any input
    // and of their own.
    const std::vector<std::string> pochi = Records(2500, 1, 60), molti = Records(30'000, 3, 20'000);
    std::vector<std::string> mescolati(molti.begin(), molti.begin() + 8000);
    std::shuffle(mescolati.begin(), mescolati.end(), std::mt19937(5));
    for (std::size_t i = 0; i < mescolati.size(); i += 3) mescolati[i] = molti[i * 3 % molti.size()];
    const auto pezzo = [](const std::vector<std::string>& da, std::size_t primo, std::size_t fine) {
        return std::vector<std::string>(da.begin() + static_cast<std::ptrdiff_t>(primo), da.begin() + static_cast<std::ptrdiff_t>(fine));
    };
    const struct {
        const char* Nome;
        std::vector<std::vector<std::string>> Ingressi;
        std::vector<UnHash> Hash;
    } casi[] = {
        {"small", {pezzo(pochi, 0, 1000), {}, pezzo(pochi, 1000, 2500)}, {std::begin(Scarsi), std::end(Scarsi)}},
        // Over several threads; hashes that crowd it only as far as time allows.
        {"large", {pezzo(molti, 0, 12'000), pezzo(molti, 12'000, 30'000), mescolati, pezzo(molti, 5000, 14'000)},
         {Scarsi[0], Scarsi[4]}},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        std::vector<std::string> nomi;
        for (std::size_t i = 0; i < caso.Ingressi.size(); ++i) {
            std::string file;
            for (const std::string& record : caso.Ingressi[i]) file += record;
            nomi.push_back(Dir / (std::string(caso.Nome) + std::to_string(i) + ".kvn"));
            ScriviFile(nomi.back(), file + (i == 0 ? "coda" : ""));
        }

        // The first record of each pair, cleaned, and what each input gave.
        std::set<std::pair<std::string_view, std::string_view>> viste;
        std::string attesa;
        std::vector<std::int64_t> presi(nomi.size()), doppioni(nomi.size());
        for (std::size_t i = 0; i < caso.Ingressi.size(); ++i)
            for (const std::string& record : caso.Ingressi[i]) {
                if (!viste.emplace(Domanda(record), Risposta(record)).second) {
                    ++doppioni[i];
                    continue;
                }
                attesa += Record(Domanda(record), Risposta(record));
                ++presi[i];
            }
        ASSERT_GT(doppioni[0], 0);
        ASSERT_GT(doppioni.back(), 500);

        for (const UnHash& hash : caso.Hash) {
            SCOPED_TRACE(hash.Nome);
            const std::string uscita = Dir / "unita.kvn";
            std::filesystem::remove(uscita);
            std::vector<Conti> conti;
            {
                ScritturaAtomica scrittura(uscita, false, nomi);
                conti = UnisciIngressi(ControllaIngressi(nomi), scrittura, true, "unita.kvn", nullptr, hash.Funzione);
                scrittura.Conferma();
            }
            const std::string unita = LeggiFile(uscita);
            EXPECT_EQ(unita.size(), attesa.size());
            EXPECT_TRUE(unita == attesa) << "the records kept or their order differ";
            ASSERT_EQ(conti.size(), nomi.size());
            for (std::size_t i = 0; i < nomi.size(); ++i) {
                EXPECT_EQ(conti[i].Presi, presi[i]) << nomi[i];
                EXPECT_EQ(conti[i].Doppioni, doppioni[i]) << nomi[i];
            }
            EXPECT_EQ(conti[0].Coda, 4);
        }
    }
}

// statistiche's counts, on one thread for a small memory and on several
// for a large one, against counts made record by record with the word rule.
TEST_F(Raccolta, StatisticheCountsExactlyWhateverTheHash) {
    const struct {
        const char* Nome;
        std::size_t Record;
        int Domande;
        std::vector<UnHash> Hash;
    } casi[] = {
        {"small", 2500, 60, {std::begin(Scarsi), std::end(Scarsi)}},
        // Over several threads; hashes that crowd it only as far as time allows.
        {"large", 70'000, 20'000, {Scarsi[0], Scarsi[4]}},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        const std::vector<std::string> records = Records(caso.Record, 2, caso.Domande);
        std::string file;
        std::set<std::string_view> domande;
        std::set<std::pair<std::string_view, std::string_view>> coppie;
        std::map<std::string, std::int64_t> parole;
        std::int64_t vuote = 0;
        ListaParole lista;
        for (const std::string& record : records) {
            file += record;
            domande.insert(Domanda(record));
            coppie.emplace(Domanda(record), Risposta(record));
            vuote += Risposta(record).empty();
            C_analizza::DividiParole(Domanda(record), lista);
            for (const std::string& parola : lista)
                if (!parola.empty() && !ParolaEsclusa(parola)) ++parole[parola];
        }
        ScriviFile(Dir / "m.kvn", file);
        const FileMemoria memoria(Dir / "m.kvn", FileMemoria::Accesso::SolaLettura);

        for (const UnHash& hash : caso.Hash) {
            SCOPED_TRACE(hash.Nome);
            const Statistica conti = ContaMemoria(memoria.Lettore(), nullptr, hash.Funzione, SIZE_MAX);
            EXPECT_EQ(conti.Letti, static_cast<std::int64_t>(records.size()));
            EXPECT_EQ(conti.DomandeDiverse, static_cast<std::int64_t>(domande.size()));
            EXPECT_EQ(conti.Doppi, static_cast<std::int64_t>(records.size() - coppie.size()));
            EXPECT_EQ(conti.RisposteVuote, vuote);
            const std::map<std::string, std::int64_t> contate(conti.Parole.begin(), conti.Parole.end());
            EXPECT_EQ(contate, parole);
            EXPECT_EQ(conti.Parole.size(), parole.size()) << "a word counted in two places";
            EXPECT_TRUE(std::is_sorted(conti.Parole.begin(), conti.Parole.end(), [](const auto& a, const auto& b) {
                return a.second != b.second ? a.second > b.second : a.first < b.first;
            }));
            if (hash.Funzione == HashTesto) {
                EXPECT_EQ(ContaMemoria(memoria.Lettore(), nullptr, hash.Funzione, 3).Parole,
                          decltype(conti.Parole)(conti.Parole.begin(), conti.Parole.begin() + 3));
            }
        }
    }
}

}  // namespace
