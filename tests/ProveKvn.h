// Runs the real kvn executable in a scratch directory.
#pragma once

#include "Prove.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace prove {

struct Esito {
    int Stato;  // the exit status; -1 when a signal ended kvn
    std::string Uscita, Errori;
    int Segnale = 0;           // the signal that ended kvn, if one did
    long MassimoResidente = 0; // the most memory kvn held at once, in KB
};

// Runs kvn with ARGOMENTI in the scratch directory, INGRESSO on its
// standard input. LimiteFile, when set, is the largest file kvn may write,
// as under ulimit -f; LimiteAperti the most files it may hold open, as
// under ulimit -n.
class Kvn : public ::testing::Test {
protected:
    Esito Esegui(std::vector<std::string> argomenti, const std::string& ingresso = "") {
        return Attendi(Avvia(std::move(argomenti), ingresso));
    }

    // Starts kvn as Esegui does and returns its process without waiting.
    // With Tubo, its standard input is a pipe instead, whose writing end
    // Tubo receives.
    pid_t Avvia(std::vector<std::string> argomenti, const std::string& ingresso = "", int* tubo = nullptr) {
        ScriviFile(Dir / ".ingresso", ingresso);
        ScriviFile(Dir / ".uscita", "");  // an earlier run's output is not this one's
        int pipaIngresso[2] = {-1, -1};
        if (tubo && pipe2(pipaIngresso, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        // A terminal is a pseudo-terminal in raw mode: its bytes come back as written.
        termios grezzo{};
        cfmakeraw(&grezzo);
        Terminale = -1;
        const pid_t figlio = Uscita == DoveUscita::Terminale ? forkpty(&Terminale, nullptr, &grezzo, nullptr) : fork();
        if (figlio == 0) {
            if (chdir(Dir.Percorso.c_str()) != 0) _exit(99);
            for (const auto& [nome, valore] : Ambiente) setenv(nome.c_str(), valore.c_str(), 1);
            dup2(tubo ? pipaIngresso[0] : open(".ingresso", O_RDONLY), 0);
            if (tubo) close(pipaIngresso[1]);
            if (Uscita == DoveUscita::Terminale) {
                // forkpty made the terminal the standard output already.
            } else if (Uscita == DoveUscita::PipaChiusa) {
                int pipa[2];
                if (pipe(pipa) != 0) _exit(96);
                close(pipa[0]);
                dup2(pipa[1], 1);
            } else {
                dup2(open(Uscita == DoveUscita::Pieno ? "/dev/full" : ".uscita", O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            }
            dup2(open(".errori", O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            if (LimiteFile != RLIM_INFINITY) {
                // As a shell leaves it: kvn itself must keep the limit from killing it.
                std::signal(SIGXFSZ, SIG_DFL);
                const rlimit limite{LimiteFile, LimiteFile};
                if (setrlimit(RLIMIT_FSIZE, &limite) != 0) _exit(97);
            }
            if (LimiteAperti != RLIM_INFINITY) {
                const rlimit limite{LimiteAperti, LimiteAperti};
                if (setrlimit(RLIMIT_NOFILE, &limite) != 0) _exit(95);
            }
            std::vector<char*> argv{const_cast<char*>(KVN)};
            for (std::string& argomento : argomenti) argv.push_back(argomento.data());
            argv.push_back(nullptr);
            execv(KVN, argv.data());
            _exit(98);
        }
        if (tubo) {
            close(pipaIngresso[0]);
            *tubo = pipaIngresso[1];
        }
        return figlio;
    }

    // Waits for kvn started by Avvia to end.
    Esito Attendi(pid_t figlio) {
        std::string scritto;
        if (Terminale >= 0) {
            // Read as it comes, so that kvn never waits on a full terminal;
            // the end is an error once kvn has closed it.
            char blocco[4096];
            for (ssize_t letti; (letti = read(Terminale, blocco, sizeof blocco)) > 0;) scritto.append(blocco, std::size_t(letti));
            close(Terminale);
            Terminale = -1;
        }
        int stato = 0;
        rusage uso{};
        wait4(figlio, &stato, 0, &uso);
        if (Uscita == DoveUscita::File) scritto = LeggiFile(Dir / ".uscita");
        return {WIFEXITED(stato) ? WEXITSTATUS(stato) : -1, scritto, LeggiFile(Dir / ".errori"),
                WIFSIGNALED(stato) ? WTERMSIG(stato) : 0, uso.ru_maxrss};
    }

    // The names in the scratch directory, kvn's own plumbing left out.
    std::vector<std::string> FileNellaCartella() const {
        std::vector<std::string> nomi;
        for (const auto& voce : std::filesystem::directory_iterator(Dir.Percorso)) {
            const std::string nome = voce.path().filename().string();
            if (nome != ".ingresso" && nome != ".uscita" && nome != ".errori") nomi.push_back(nome);
        }
        std::sort(nomi.begin(), nomi.end());
        return nomi;
    }

    Cartella Dir;
    std::string Memoria = Dir / "memoria.kvn";
    rlim_t LimiteFile = RLIM_INFINITY;
    rlim_t LimiteAperti = RLIM_INFINITY;
    // Where the standard output goes: a file read back, a full device, a
    // pipe whose reader is gone, or a terminal read back.
    enum class DoveUscita { File, Pieno, PipaChiusa, Terminale } Uscita = DoveUscita::File;
    // Variables set in kvn's environment, over the test's own.
    std::vector<std::pair<std::string, std::string>> Ambiente;
    int Terminale = -1;  // the pseudo-terminal of the kvn Avvia started, while it runs
};

}  // namespace prove
