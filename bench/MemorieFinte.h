// Memories of Italian-like questions and answers for the benchmarks: common
// words far more often than rare ones, a few stop words, and one exact match
// three quarters of the way in. The same size always gives the same file.
#pragma once

#include "core/RecordMemoria.h"

#include <cstddef>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace finte {

// The word pool that Zipf draws from: words nearer the front come out far more often, so the order
// of the list sets how common each word is.
inline const char* const Parole[] = {
    "COME", "DOVE", "QUANDO", "PERCHE", "CHI", "COSA", "QUALE", "QUANTI", "QUANTO", "SEI", "STAI", "HAI",
    "FAI", "VUOI", "PUOI", "SAI", "ABITI", "VIVI", "LAVORI", "STUDI", "MANGI", "DORMI", "GIOCHI", "PARLI",
    "TI", "PIACE", "PIACCIONO", "CHIAMI", "CHIAMA", "ANNI", "NOME", "CASA", "CITTA", "PAESE", "SCUOLA",
    "LAVORO", "FAMIGLIA", "MADRE", "PADRE", "FRATELLO", "SORELLA", "AMICO", "AMICI", "CANE", "GATTO",
    "MUSICA", "LIBRO", "LIBRI", "FILM", "SPORT", "CALCIO", "SQUADRA", "TEMPO", "OGGI", "DOMANI", "IERI",
    "SERA", "MATTINA", "NOTTE", "ESTATE", "INVERNO", "MARE", "MONTAGNA", "VIAGGIO", "TRENO", "MACCHINA",
    "COMPUTER", "TELEFONO", "INTERNET", "PROGRAMMA", "MEMORIA", "DOMANDA", "RISPOSTA", "ITALIA", "ROMA",
    "MILANO", "NAPOLI", "TORINO", "FIRENZE", "VENEZIA", "BOLOGNA", "PIZZA", "PASTA", "CAFFE", "VINO",
    "COLORE", "PREFERITO", "PREFERITA", "BELLO", "BELLA", "BRAVO", "BRAVA", "GRANDE", "PICCOLO", "NUOVO",
    "VECCHIO", "ROSSO", "VERDE", "AZZURRO", "NERO", "BIANCO", "FELICE", "TRISTE", "STANCO", "CONTENTO",
    "MOLTO", "POCO", "SEMPRE", "MAI", "ANCORA", "GIA", "ADESSO", "SUBITO", "DAVVERO", "FORSE", "PROPRIO",
    "ANCHE", "NON", "SI", "NO", "MA", "TUO", "TUA", "MIO", "MIA", "SUO", "SUA", "NOSTRO", "VOSTRO",
    "FARE", "ANDARE", "VENIRE", "ESSERE", "AVERE", "DIRE", "PENSARE", "SAPERE", "VEDERE", "SENTIRE",
    "CONOSCI", "RICORDI", "CREDI", "PENSI", "SENTI", "VEDI", "CAPISCI", "ASCOLTI", "LEGGI", "SCRIVI",
    "STORIA", "GEOGRAFIA", "MATEMATICA", "SCIENZA", "ARTE", "CUCINA", "GIARDINO", "FINESTRA", "STRADA"};
// Stop words, drawn with even odds and for about one word in four, as Frase chooses with Tira(4)
// == 0.
inline const char* const Escluse[] = {"IL", "LA", "LO", "I", "LE", "GLI", "UN", "UNA", "DI", "DA", "IN", "CON",
                               "PER", "CHE", "E", "A", "DEL", "DELLA", "SU", "TRA"};

// Common words far more often than rare ones, as in real talk.
class Testi {
public:
    // The seed alone fixes every draw, so the same seed always gives the same sentences.
    explicit Testi(unsigned seme) : Caso(seme) {}

    // The word count is drawn from minimo to massimo, both included; a word after the first is
    // preceded by ", " one time in eight.
    std::string Frase(int minimo, int massimo, bool domanda) {
        std::string frase;
        const int quante = std::uniform_int_distribution<int>(minimo, massimo)(Caso);
        for (int i = 0; i < quante; ++i) {
            if (i > 0) frase += Tira(8) == 0 ? ", " : " ";
            frase += Tira(4) == 0 ? Escluse[Tira(std::size(Escluse))] : Parole[Zipf()];
        }
        // Four questions in five end with "?", so some matches must work without it.
        if (domanda) frase += Tira(5) == 0 ? "" : "?";
        // The cut keeps the text within MaxTesto characters, even if it falls inside a word.
        return frase.substr(0, MaxTesto);
    }

private:
    // Uniform over 0 to n - 1, so n must be at least 1; the calls here pass 4, 5, 8 and the size
    // of Escluse.
    std::size_t Tira(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(Caso); }
    // Squaring a uniform u pushes indices toward zero: u below 0.5 gives u² below 0.25, so half of
    // all draws land in the first quarter of Parole; since u is below 1, the index stays below the
    // size.
    std::size_t Zipf() {
        const double u = std::uniform_real_distribution<double>(0, 1)(Caso);
        return static_cast<std::size_t>(u * u * std::size(Parole));
    }
    std::mt19937 Caso;
};

inline const char* const DomandaEsatta = "CHI HA SCRITTO LA DIVINA COMMEDIA?";
inline const char* const DomandaSimile = "DOVE ABITA ADESSO LA TUA FAMIGLIA";
inline const char* const DomandaIgnota = "SAI DIRMI CHE ORE SONO A TIMBUCTU, TIVARDA?";

// Writes a memory of RECORD records to NOME. Raises std::runtime_error
// when it cannot be written.
inline void ScriviMemoria(const std::string& nome, int record) {
    std::ofstream file(nome, std::ios::binary);
    // Seeded with the record count, which is why the same size always gives the same file.
    Testi testi(static_cast<unsigned>(record));
    for (int i = 0; i < record; ++i) {
        // Exactly one record is the exact match: for 1000 records it is record 750; for 1 record
        // it is record 0; for 0 records there is none.
        const bool esatta = i == record * 3 / 4;
        const std::string domanda = esatta ? DomandaEsatta : testi.Frase(2, 9, true);
        const std::string risposta = esatta ? "DANTE ALIGHIERI" : testi.Frase(1, 10, false);
        const RecordMemoria r = FaiRecord(domanda, risposta);
        // Each record goes out as its raw bytes, DimRecord of them, one right after the other.
        file.write(reinterpret_cast<const char*>(&r), DimRecord);
    }
    file.close();
    // A failed open or write leaves the stream failed, so this one check after close covers all of
    // them.
    if (!file) throw std::runtime_error("cannot write " + nome);
}

}  // namespace finte
