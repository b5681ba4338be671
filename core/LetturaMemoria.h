// The reading of the whole memory for one question: the file read once, in
// blocks claimed in file order by threads on every core, for the first
// record whose question equals it and the best-scoring others.
#pragma once

#include "core/CercaParola.h"
#include "core/Classifica.h"
#include "core/LettoreRecord.h"
#include "core/Parole.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The user's question, made ready to be held against many records.
class DomandaPronta {
public:
    explicit DomandaPronta(std::string_view testo) : Testo(testo), Esatta(testo.substr(0, MaxTesto)) {
        Dividi(Testo, Parole);
        Massimo = ParoleContate(Parole) + 1;  // every word found, and the empty place after them
        Cerca = CercaMigliore();
    }

    // A stored question holds at most 60 bytes: a longer question is the
    // lesson that stored its first 60, and equals that.
    bool Uguale(const RecordMemoria& record) const { return record.TestoDomanda() == Esatta; }
    // Whether the question was held to a record by its first 60 bytes only.
    bool Tagliata() const { return Esatta.size() < Testo.size(); }

    // A score above Punti means the question's words 0 to Punti were all
    // found, so the stored question must hold each of them whole; the
    // empty place after the last word has no such test.
    bool PuoSuperare(std::string_view testo, int punti) const {
        for (int i = 1; i <= punti && i < NumParole && !Parole[i].empty(); ++i)
            if (!ContieneParola(testo, Parole[i])) return false;
        return true;
    }

    std::string_view Testo;   // whole: its words are scored
    std::string_view Esatta;  // its first 60 bytes, as a lesson stores it
    ListaVista Parole;
    FunzioneCerca Cerca;
    int Massimo;  // the highest score any record can reach
};

// A scored record, kept whole so that its answer can be given.
struct Punteggiato {
    std::int64_t Record;
    int Punti;
    RecordMemoria Letto;
};

// What a reading of the memory found: its first exact match, else its best
// few scores.
struct Esito {
    explicit Esito(std::size_t migliori) : Migliori(migliori) {}

    std::int64_t Esatta = -1;
    RecordMemoria LettaEsatta{};
    Classifica<Punteggiato> Migliori;
};

// Reads the whole file once, in blocks, on every core but Lasciati: the
// first exact match among its first Record records, else the best Migliori
// scores. Raises what a read raised, unless an exact match comes before the
// block that could not be read.
Esito LeggiMemoria(const LettoreRecord& Lettore, const DomandaPronta& Domanda, std::int64_t Record,
                   std::size_t Migliori, unsigned Lasciati = 0);
