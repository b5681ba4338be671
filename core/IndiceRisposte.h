// What a memory's records hold, kept in memory so that a question is
// answered without reading the whole file: the first record of each stored
// question, found by a fingerprint of its text, and each record's word list
// as word numbers, with the records that hold each word. It is made from one
// reading of the file and knows nothing of later changes but the records its
// owner adds at the end: its owner drops it whenever the file may have
// changed otherwise.
#pragma once

#include "core/AreaGrande.h"
#include "core/Parole.h"
#include "core/LettoreRecord.h"
#include "core/RecordMemoria.h"
#include "core/TabellaAperta.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class IndiceRisposte {
    template <class T>
    using Lista = std::vector<T, AllocatoreGrande<T>>;

public:
    // Asked by each of the making's threads (Filo, from 0: the caller's
    // thread is 0) before each part of the work it takes, every few
    // milliseconds: false to stop. It may hold the thread up meanwhile.
    using Permesso = std::function<bool(unsigned Filo)>;

    // How the making is shared out: Fili threads, the caller's among them
    // (0: one a core, fewer for a small memory), each taking RecordPerParte
    // records at a time (0: a few milliseconds of work). The index made is
    // the same whatever the sharing.
    struct Divisione {
        unsigned Fili = 0;
        std::size_t RecordPerParte = 0;
    };

    // Reads the memory's whole records once, in parts shared among the
    // threads; a file that has shrunk meanwhile just gives fewer. Returns
    // null when the index would take more than Limite bytes (a memory of
    // very many distinct words), or when Continua says false. Raises
    // EReadError.
    static std::unique_ptr<IndiceRisposte> Costruisci(const LettoreRecord& Memoria, std::size_t Limite,
                                                      const Permesso& Continua, Divisione Come);
    static std::unique_ptr<IndiceRisposte> Costruisci(const LettoreRecord& Memoria, std::size_t Limite,
                                                      const Permesso& Continua = {}) {
        return Costruisci(Memoria, Limite, Continua, Divisione{});
    }

    // The records it knows: those read, then those added.
    std::int64_t Record() const { return static_cast<std::int64_t>(Letti + Aggiunti.size()); }

    // Takes in Nuovo as the record after the last one it knows (a lesson
    // just written). False, and nothing taken, once so many have been added
    // that an index made anew would answer faster.
    bool Aggiungi(const RecordMemoria& Nuovo);

    // The first record whose question may be Testo (at most 60 bytes), -1
    // when surely none is. Only fingerprints are kept: the record must be
    // read to be sure, and when it holds another question, the first record
    // that holds Testo is to be found otherwise.
    std::int64_t Uguale(std::string_view Testo) const;

    // The record that wins for the question's ordered word list (the
    // highest score above 0, the first of equals), and its score; -1 and 0
    // when no record scores.
    struct Migliore {
        std::int64_t Record = -1;
        int Punti = 0;
    };
    Migliore Punteggia(const ListaVista& Domanda) const;

    // The room its tables fill, in bytes.
    std::size_t Byte() const;

private:
    class Costruzione;

    class Dizionario {
    public:
        // The word's number, from 1; 0 for the empty word, Assente for a word
        // not in the dictionary.
        std::uint32_t Numero(std::string_view parola) const;
        // The word's number, given a new one if it has none; Impronta is the
        // word's fingerprint.
        std::uint32_t Aggiungi(std::string_view parola);
        std::uint32_t Aggiungi(std::string_view parola, std::uint64_t impronta);
        std::size_t Parole() const { return Inizi.size() - 2; }  // the empty word aside
        std::size_t Byte() const;

    private:
        std::size_t Cerca(std::string_view parola, std::size_t impronta) const;
        std::string_view Parola(std::uint32_t numero) const;

        Lista<char> Testi;                  // every word's bytes, back to back
        Lista<std::uint32_t> Inizi{0, 0};  // word n is Testi[Inizi[n], Inizi[n + 1])
        TabellaAperta<std::uint32_t> Posti{16};  // the word numbers, by the words' fingerprints
    };

    ParoleNumerate ParoleDi(std::uint32_t record) const;
    std::pair<const std::uint32_t*, const std::uint32_t*> RecordCon(std::uint32_t parola) const;
    // The winner among the records read, for the question as word numbers.
    Migliore PunteggiaLetti(const ListaNumeri& domanda) const;

    Dizionario Parole;

    // Stored questions by fingerprint: the fingerprint's low bits choose a
    // bucket, whose entries keep the high bits and the record, in file order.
    struct Voce {
        std::uint32_t Impronta;
        std::uint32_t Record;
    };
    std::uint64_t MascheraSecchi = 0;
    FilaGrande<std::uint32_t> InizioSecchio;  // bucket b is Voci[InizioSecchio[b], InizioSecchio[b + 1])
    FilaGrande<Voce> Voci;

    // Each record's words, longest first, without the empty places.
    FilaGrande<std::uint32_t> InizioLista;  // record r's are ParoleRecord[InizioLista[r], InizioLista[r + 1])
    FilaGrande<std::uint32_t> ParoleRecord;

    // The records holding each word, in file order, each once.
    FilaGrande<std::uint32_t> InizioElenco;  // word n's are Elenchi[InizioElenco[n], InizioElenco[n + 1])
    FilaGrande<std::uint32_t> Elenchi;

    std::int64_t PrimaSenzaParole = -1;  // the first record whose question has no word
    std::size_t Letti = 0;               // the records read

    // The records added after the reading, in file order: few, so each is
    // looked at in turn.
    struct Aggiunto {
        std::uint64_t Impronta;
        ListaNumeri Parole;  // its question's words, longest first, then 0s
    };
    std::vector<Aggiunto> Aggiunti;
};
