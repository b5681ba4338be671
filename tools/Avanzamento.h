// How far a long command has gone, on standard error when that is a
// terminal: records done of the total, the rate and the time left, on one
// line rewritten a few times a second and cleared at the end. Nothing shows
// for work done within a second, nor when standard error is not a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

class Avanzamento {
public:
    // Cosa names the work ("unisci"); Totale counts what is to be done, in
    // Unita ("record", "righe"), 0 when not known. Uscita: the command writes
    // its results to standard output as it goes, so nothing shows when that
    // is the same terminal.
    Avanzamento(std::string Cosa, std::int64_t Totale, std::string Unita = "record", bool Uscita = false);
    ~Avanzamento() { Chiudi(); }
    Avanzamento(const Avanzamento&) = delete;
    Avanzamento& operator=(const Avanzamento&) = delete;

    // Fatti of Totale are done. Cheap: it looks at the clock, and writes
    // at most five times a second.
    void Fatti(std::int64_t Fatti) {
        if (Attivo) Mostra(Fatti);
    }
    // A larger total, when more work turns up (another input).
    void Totale(std::int64_t Totale) { Tutti = Totale; }
    // Clears the line for a moment when standard output is the same
    // terminal, before the command writes a line of its own there; the
    // next Fatti shows it again.
    void Pulisci();
    // Clears the line, before the command writes its report.
    void Chiudi();

    // The line shown for Fatti of Totale after Secondi, in at most
    // Larghezza columns (0: any): the rate and then the counts give way
    // before the percentage and the time left do.
    static std::string Riga(const std::string& Cosa, const std::string& Unita, std::int64_t Fatti,
                            std::int64_t Totale, double Secondi, std::size_t Larghezza = 0);

    // How long work goes on before its first line shows: a second, so that
    // quick work shows none. A test that runs commands in-process sets it
    // to nothing, to see their lines on any input.
    static inline std::chrono::milliseconds Attesa{1000};

private:
    void Mostra(std::int64_t fatti);
    void Cancella();  // the line, when one is shown

    std::string Cosa;
    std::string Unita;
    std::int64_t Tutti;
    bool Attivo;
    bool Condiviso;           // standard output is the same terminal
    std::size_t Scritti = 0;  // length of the line on the screen
    std::chrono::steady_clock::time_point Inizio = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point Prossima = Inizio + Attesa;
};
