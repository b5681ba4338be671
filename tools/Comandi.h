// kvn's commands. Each gets its own command line and returns the exit
// status; runtime failures come out as exceptions.
#pragma once

#include "tools/RigaComando.h"
#include "tools/ScritturaAtomica.h"

int Chiedi(const Riga& riga);
int Insegna(const Riga& riga);
int Spiega(const Riga& riga);

int Controlla(const Riga& riga);
int Unisci(const Riga& riga);
int Statistiche(const Riga& riga);

int Elenca(const Riga& riga);
int Esporta(const Riga& riga);
int Importa(const Riga& riga);

int Dimentica(const Riga& riga);
int Cancella(const Riga& riga);
