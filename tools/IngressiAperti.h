// The inputs of unisci as its threads read them: each input checked again
// when it is opened, the very file of the size checked (the join of a file
// that changed is refused), the inputs kept open as far as the descriptors
// allow, and the records read back by their place among all the inputs'
// records.
#pragma once

#include "core/FileMemoria.h"
#include "core/Mutex.h"
#include "core/RecordMemoria.h"
#include "platform/sistema/Exception.h"
#include "tools/Unisci.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

// A join of a file that changed under it would be neither the file before
// nor the one after.
[[noreturn]] inline void Cambiato(const Ingresso& ingresso, std::int64_t byte, const std::string& uscita) {
    const std::string quanto = byte == ingresso.Byte ? std::string()
                                                     : " (" + std::to_string(ingresso.Byte) + " byte, poi " +
                                                           std::to_string(byte) + ")";
    throw Exception(ingresso.Nome + " è cambiato mentre veniva letto" + quanto + ": " + uscita + " non viene scritto.");
}
inline void NonCambiato(const Ingresso& ingresso, std::int64_t letti, std::int64_t byte, const std::string& uscita) {
    if (letti != ingresso.Record || byte != ingresso.Byte) Cambiato(ingresso, byte, uscita);
}

// The file Nome names now, its size and its times into Ora; false when the
// name cannot be looked up.
inline bool ComeOra(const std::string& nome, Ingresso& ora) {
    struct stat info {};
    if (::stat(nome.c_str(), &info) != 0) return false;
    ora.Dispositivo = static_cast<std::uint64_t>(info.st_dev);
    ora.Nodo = static_cast<std::uint64_t>(info.st_ino);
    ora.Byte = info.st_size;
    ora.Scritto = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
    ora.Toccato = info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec;
    return true;
}

// Raises Exception unless Memoria, opened again by the input's name, is the
// very file that was checked, of the size it had: a file moved over the
// name since would be another memory.
inline void Stesso(const Ingresso& ingresso, const FileMemoria& memoria, const std::string& uscita) {
    Ingresso ora;
    if (!ComeOra(ingresso.Nome, ora) || !memoria.File().NameStillHeld() || ora.Dispositivo != ingresso.Dispositivo ||
        ora.Nodo != ingresso.Nodo)
        Cambiato(ingresso, ingresso.Byte, uscita);
    NonCambiato(ingresso, memoria.Lettore().NumeroRecord(), memoria.Dimensione(), uscita);
}

// The descriptors a join may hold for its inputs: as many as the process
// may open, less room for everything else, and at most 1024.
inline std::size_t DescrittoriIngressi() {
    rlimit limite{};
    if (::getrlimit(RLIMIT_NOFILE, &limite) != 0 || limite.rlim_cur == RLIM_INFINITY) return 1024;
    return static_cast<std::size_t>(std::clamp<rlim_t>(limite.rlim_cur, 32, 1040) - 16);
}

// The inputs, open for reading by any thread, each opened and checked when
// first wanted and then kept: at most Massimo at once, the one used longest
// ago let go for another (opened again, and checked again, when it is
// wanted again), so that a join of many inputs never runs out of file
// descriptors. A thread keeps a few in hand, so that one let go stays open
// until it lets it go too: Massimo and InMano::Posti for each thread at most.
class IngressiAperti {
public:
    // One thread's inputs in hand, input i in place i % Posti: those of the
    // blocks it reads and of the records it reads back, without asking the
    // other threads each time.
    struct InMano {
        static constexpr std::size_t Posti = 8;
        std::size_t Quale[Posti] = {SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX};
        std::shared_ptr<const FileMemoria> File[Posti];
    };

    IngressiAperti(const std::vector<Ingresso>& ingressi, const std::string& uscita, std::size_t massimo)
        : Ingressi(ingressi), Uscita(uscita), Massimo(std::max<std::size_t>(massimo, 1)), Aperti(ingressi.size()) {
        std::uint64_t inizio = 0;
        for (const Ingresso& ingresso : ingressi) {
            Inizi.push_back(inizio);
            inizio += static_cast<std::uint64_t>(ingresso.Record);
        }
    }

    // The place of input I's first record among all the inputs' records.
    std::uint64_t Inizio(std::size_t i) const { return Inizi[i]; }

    // Input I, from Mano when it is there. Raises EFOpenError, or
    // Exception when it is not the file that was checked.
    const FileMemoria& Di(std::size_t i, InMano& mano) {
        const std::size_t dove = i % InMano::Posti;
        if (mano.Quale[dove] != i) {
            mano.File[dove] = Apri(i);
            mano.Quale[dove] = i;
        }
        return *mano.File[dove];
    }

    // Reads up to Quanti records from Posto on, within its input; returns how
    // many. Raises Exception when the file has shrunk since it was checked.
    std::size_t Leggi(std::uint64_t posto, RecordMemoria* dove, std::size_t quanti, InMano& mano) {
        const auto i = static_cast<std::size_t>(std::upper_bound(Inizi.begin(), Inizi.end(), posto) - Inizi.begin() - 1);
        const FileMemoria& memoria = Di(i, mano);
        const std::uint64_t dentro = posto - Inizi[i];
        quanti = static_cast<std::size_t>(std::min<std::uint64_t>(quanti, static_cast<std::uint64_t>(Ingressi[i].Record) - dentro));
        if (const std::size_t letti = memoria.Lettore().Leggi(static_cast<std::int64_t>(dentro), dove, quanti)) return letti;
        // Gone: the file has shrunk since it was checked.
        NonCambiato(Ingressi[i], memoria.Lettore().NumeroRecord(), memoria.Dimensione(), Uscita);
        return 0;
    }

private:
    std::shared_ptr<const FileMemoria> Apri(std::size_t i) {
        const Tenuto tenuto(Guardia);
        Aperto& aperto = Aperti[i];
        if (!aperto.File) {
            if (QuantiAperti == Massimo) {
                Aperto* vecchio = nullptr;
                for (Aperto& altro : Aperti)
                    if (altro.File && (!vecchio || altro.Usato < vecchio->Usato)) vecchio = &altro;
                vecchio->File.reset();
                --QuantiAperti;
            }
            auto memoria = std::make_shared<const FileMemoria>(Ingressi[i].Nome, FileMemoria::Accesso::SolaLettura);
            Stesso(Ingressi[i], *memoria, Uscita);
            aperto.File = std::move(memoria);
            ++QuantiAperti;
        }
        aperto.Usato = ++Orologio;
        return aperto.File;
    }

    struct Aperto {
        std::shared_ptr<const FileMemoria> File;
        std::uint64_t Usato = 0;
    };
    const std::vector<Ingresso>& Ingressi;
    const std::string& Uscita;
    const std::size_t Massimo;
    std::vector<std::uint64_t> Inizi;
    Mutex Guardia;
    std::vector<Aperto> Aperti GUARDED_BY(Guardia);
    std::size_t QuantiAperti GUARDED_BY(Guardia) = 0;
    std::uint64_t Orologio GUARDED_BY(Guardia) = 0;
};
