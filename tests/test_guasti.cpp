// Faults made for real on this machine: programs killed at random moments
// while they teach, a file shortened while it is read, files and
// directories the user may not write.
#include "core/Class_analizza.h"

#include "Prove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

using prove::Cartella;
using prove::LeggiFile;
using prove::MemoriaIniziale;
using prove::Record;
using prove::ScriviFile;

namespace {

// A program started in a directory, its standard output (and, when asked,
// its error output) in a pipe.
class Processo {
public:
    Processo(const std::vector<std::string>& argomenti, const std::string& cartella, bool conErrori = false) {
        int tubo[2];
        if (::pipe(tubo) != 0) throw std::runtime_error("pipe failed");
        Pid = ::fork();
        if (Pid == 0) {
            ::dup2(tubo[1], STDOUT_FILENO);
            if (conErrori) ::dup2(tubo[1], STDERR_FILENO);
            ::close(tubo[0]);
            ::close(tubo[1]);
            ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
            if (::chdir(cartella.c_str()) != 0) _exit(99);
            std::vector<char*> argv;
            for (const std::string& a : argomenti) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            _exit(98);
        }
        ::close(tubo[1]);
        Uscita = tubo[0];
    }
    ~Processo() {
        if (Pid > 0) Uccidi();
        ::close(Uscita);
    }
    Processo(const Processo&) = delete;
    Processo& operator=(const Processo&) = delete;

    // Kills it with SIGKILL unless it has ended; its exit status, -1 when
    // a signal ended it.
    int Uccidi() {
        ::kill(Pid, SIGKILL);
        return Aspetta();
    }
    int Aspetta() {
        int stato = 0;
        ::waitpid(Pid, &stato, 0);
        Pid = -1;
        return WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
    }
    // Waits for a first line; false when none comes in time.
    bool AspettaRiga(int millisecondi) {
        while (Letto.find('\n') == std::string::npos) {
            pollfd attesa{Uscita, POLLIN, 0};
            if (::poll(&attesa, 1, millisecondi) <= 0 || !LeggiPezzo()) return false;
        }
        return true;
    }
    // Everything it printed, once it has ended.
    std::string Stampato() {
        while (LeggiPezzo()) {
        }
        return Letto;
    }

private:
    bool LeggiPezzo() {
        char pezzo[4096];
        const ssize_t letti = ::read(Uscita, pezzo, sizeof pezzo);
        if (letti <= 0) return false;
        Letto.append(pezzo, static_cast<std::size_t>(letti));
        return true;
    }

    pid_t Pid = -1;
    int Uscita = -1;
    std::string Letto;
};

std::string Lezione(long n) { return Record("DOMANDA " + std::to_string(n), "RISPOSTA " + std::to_string(n)); }

// Checks the memory after lessons "DOMANDA N" / "RISPOSTA N" taught in
// rising N, up to Ultima, some of them cut off by a kill: the default
// record, whole lessons in rising order with every confirmed one among
// them, then at most one torn lesson, the beginning of a lesson after the
// last whole one. Returns the number of the last whole lesson, -1 if none.
long VerificaMemoria(const std::string& percorso, const std::vector<long>& confermate, long ultima) {
    const std::string memoria = LeggiFile(percorso);
    EXPECT_EQ(memoria.substr(0, 122), MemoriaIniziale());
    std::vector<long> trovate;
    std::size_t dove = 122;
    for (; dove + 122 <= memoria.size(); dove += 122) {
        long n = trovate.empty() ? 0 : trovate.back() + 1;
        while (n <= ultima && Lezione(n) != memoria.substr(dove, 122)) ++n;
        if (n > ultima) {
            ADD_FAILURE() << "record " << dove / 122 << " is no lesson taught in order";
            return trovate.empty() ? -1 : trovate.back();
        }
        trovate.push_back(n);
    }
    for (const long n : confermate)
        EXPECT_TRUE(std::find(trovate.begin(), trovate.end(), n) != trovate.end()) << "confirmed lesson " << n << " lost";
    if (dove < memoria.size()) {
        const std::string coda = memoria.substr(dove);
        bool strappata = false;
        for (long n = trovate.empty() ? 0 : trovate.back() + 1; n <= ultima && !strappata; ++n)
            strappata = Lezione(n).starts_with(coda);
        EXPECT_TRUE(strappata) << "a tail of " << coda.size() << " bytes that is no torn lesson";
    }
    // It opens again at once: no lock outlives its holder.
    EXPECT_NO_THROW(C_analizza{percorso});
    return trovate.empty() ? -1 : trovate.back();
}

class Guasti : public ::testing::Test {
protected:
    void SetUp() override {
        ScriviFile(Memoria, MemoriaIniziale());
        // A failure names its seed; TIVARDA_SEME=N gives the same moments again.
        const char* dato = std::getenv("TIVARDA_SEME");
        const unsigned seme = dato ? static_cast<unsigned>(std::strtoul(dato, nullptr, 10)) : std::random_device{}();
        std::printf("random seed %u\n", seme);
        Caso.seed(seme);
    }
    std::chrono::microseconds Tra(std::chrono::microseconds da, std::chrono::microseconds a) {
        return std::chrono::microseconds(std::uniform_int_distribution<long>(da.count(), a.count())(Caso));
    }

    Cartella Dir;
    std::string Memoria = Dir / "memoria.kvn";
    std::mt19937 Caso;
};

using std::chrono::microseconds;
using std::chrono::milliseconds;

}  // namespace

TEST_F(Guasti, KvnKilledWhileItTeachesKeepsEveryConfirmedLesson) {
    const auto insegna = [&](long n) {
        return std::make_unique<Processo>(
            std::vector<std::string>{KVN, "insegna", "--", "DOMANDA " + std::to_string(n), "RISPOSTA " + std::to_string(n)},
            Dir.Percorso);
    };
    // How long a lesson takes, the quickest of a few once the program is in the cache.
    std::vector<long> confermate;
    auto durata = std::chrono::microseconds::max();
    for (long n = 0; n < 3; ++n) {
        const auto inizio = std::chrono::steady_clock::now();
        ASSERT_EQ(insegna(n)->Aspetta(), 0);
        durata = std::min(durata, std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now() - inizio));
        confermate.push_back(n);
    }

    int uccise = 0;
    for (long n = 3; n < 43; ++n) {
        SCOPED_TRACE(n);
        const auto kvn = insegna(n);
        std::this_thread::sleep_for(Tra(durata / 2, durata * 3 / 2));
        const int stato = kvn->Uccidi();
        ASSERT_TRUE(stato == 0 || stato == -1) << "kvn exited with " << stato;
        // The moments follow the machine's pace, so that some lessons end and some are cut.
        if (stato == 0) {
            confermate.push_back(n);
            durata = durata * 9 / 10;
        } else {
            ++uccise;
            durata = durata * 11 / 10;
        }
        VerificaMemoria(Memoria, confermate, n);
        if (HasFailure()) return;
    }
    EXPECT_GT(uccise, 0);
    EXPECT_GT(confermate.size(), 1u);
}

TEST_F(Guasti, TheWindowKilledWhileItTeachesKeepsEveryConfirmedLesson) {
    const Cartella runtime;  // Qt's own scratch place, private as it wants it
    ::setenv("XDG_RUNTIME_DIR", runtime.Percorso.c_str(), 1);
    std::vector<long> confermate;
    long prossima = 0;
    for (int giro = 0; giro < 12; ++giro) {
        SCOPED_TRACE(giro);
        Processo guida({GUIDA, std::to_string(prossima)}, Dir.Percorso);
        // Mostly while it teaches; every third time while it starts.
        if (giro % 3 == 2) {
            std::this_thread::sleep_for(Tra(microseconds(0), milliseconds(150)));
        } else {
            ASSERT_TRUE(guida.AspettaRiga(30000)) << "no lesson confirmed";
            if (giro == 0) {
                // The tool on the memory the window holds is refused as a
                // writer, and reads it beside the window as it teaches.
                Processo kvn({KVN, "insegna", "CANE", "BAU"}, Dir.Percorso, true);
                EXPECT_EQ(kvn.Aspetta(), 1);
                EXPECT_EQ(kvn.Stampato(), "kvn: Cannot open file memoria.kvn: in uso da un altro programma\n");
                Processo chiedi({KVN, "chiedi", "DOMANDA 0"}, Dir.Percorso, true);
                EXPECT_EQ(chiedi.Aspetta(), 0);
                EXPECT_EQ(chiedi.Stampato(), "1\tRISPOSTA 0\n");
                Processo elenca({KVN, "elenca"}, Dir.Percorso, true);
                EXPECT_EQ(elenca.Aspetta(), 0);
                EXPECT_EQ(elenca.Stampato().substr(0, 40), "1\tCIAO\tCIAO, COME STAI?\n2\tDOMANDA 0\tRISP");
            }
            std::this_thread::sleep_for(Tra(microseconds(0), milliseconds(100)));
        }
        guida.Uccidi();
        long ultimaStampata = prossima - 1;
        std::istringstream righe(guida.Stampato());
        for (std::string parola; righe >> parola;) {
            long n = -1;
            righe >> n;
            ASSERT_EQ(parola, "IMPARATO");
            ASSERT_EQ(n, ultimaStampata + 1);
            confermate.push_back(ultimaStampata = n);
        }
        const long ultimaIntera = VerificaMemoria(Memoria, confermate, ultimaStampata + 1);
        if (HasFailure()) return;
        prossima = std::max(ultimaIntera, ultimaStampata) + 1;
    }
    EXPECT_GT(confermate.size(), 10u);
}

TEST_F(Guasti, AFileShortenedWhileItIsReadGivesAnAnswerFromWhatIsLeftOrAnError) {
    // Large enough to be read in many blocks and by more than one thread.
    constexpr long Lezioni = 40000;
    std::string tutto = MemoriaIniziale();
    for (long n = 1; n < Lezioni; ++n) tutto += Lezione(n);
    ScriviFile(Memoria, tutto);
    C_analizza analizzatore(Memoria);
    const int file = ::open(Memoria.c_str(), O_WRONLY);
    ASSERT_GE(file, 0);

    // Each question three times: read from the file, then the index made,
    // then answered from it.
    const auto tre = [&](const std::string& domanda, const std::function<void(TipoRisposta, const std::string&)>& esito) {
        for (int volta = 0; volta < 3; ++volta) {
            TipoRisposta tipo{};
            std::string risposta;
            try {
                analizzatore.Rispondi(domanda, tipo, risposta);
            } catch (const EReadError&) {
                continue;  // a clear error is a fair outcome
            }
            esito(tipo, risposta);
        }
    };
    const auto inizio = std::chrono::steady_clock::now();
    tre("DOMANDA 1", [](TipoRisposta, const std::string&) {});
    const auto durata = std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now() - inizio);

    for (int giro = 0; giro < 30; ++giro) {
        const long chiesta = giro % 3 == 0 ? Lezioni : std::uniform_int_distribution<long>(1, Lezioni - 1)(Caso);
        const std::size_t resta = std::uniform_int_distribution<std::size_t>(0, tutto.size())(Caso);
        SCOPED_TRACE("lesson " + std::to_string(chiesta) + ", " + std::to_string(resta) + " bytes left");
        std::thread taglia([&, pausa = Tra(microseconds(0), durata)] {
            std::this_thread::sleep_for(pausa);
            ASSERT_EQ(::ftruncate(file, static_cast<off_t>(resta)), 0);
        });
        // The record asked for, or the first scoring one ("DOMANDA" alone),
        // or none at all: what the file held at some moment.
        tre("DOMANDA " + std::to_string(chiesta), [&](TipoRisposta tipo, const std::string& risposta) {
            const bool cera = chiesta < Lezioni;
            const bool perso = resta < static_cast<std::size_t>(chiesta + 1) * 122;
            const bool nessuna = resta < 2 * 122;
            if (tipo == RispostaEsatta)
                EXPECT_TRUE(cera && risposta == "RISPOSTA " + std::to_string(chiesta)) << risposta;
            else if (tipo == RispostaSimile)
                EXPECT_TRUE((!cera || perso) && risposta == "RISPOSTA 1") << risposta;
            else
                EXPECT_TRUE(nessuna && risposta == RispostaNonCapito) << risposta;
        });
        taglia.join();
        ASSERT_EQ(::pwrite(file, tutto.data() + resta, tutto.size() - resta, static_cast<off_t>(resta)),
                  static_cast<ssize_t>(tutto.size() - resta));
        if (HasFailure()) break;
    }
    ::close(file);
}

namespace {

// kvn started in Cartella with its standard output on Uscita and its error
// output in Errori, not waited for.
pid_t AvviaKvn(const std::vector<std::string>& argomenti, const std::string& cartella, int uscita, int errori) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // As a shell starts a command in the foreground, whatever it left to this test.
        std::signal(SIGINT, SIG_DFL);
        ::dup2(uscita, STDOUT_FILENO);
        ::dup2(errori, STDERR_FILENO);
        ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
        if (::chdir(cartella.c_str()) != 0) _exit(99);
        std::vector<char*> argv{const_cast<char*>(KVN)};
        for (const std::string& a : argomenti) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(KVN, argv.data());
        _exit(98);
    }
    return pid;
}

// How a process ended: its exit status, or the signal that ended it.
struct Fine {
    int Stato = -1;
    int Segnale = 0;
};
Fine AttendiKvn(pid_t pid) {
    int stato = 0;
    ::waitpid(pid, &stato, 0);
    return WIFEXITED(stato) ? Fine{WEXITSTATUS(stato), 0} : Fine{-1, WIFSIGNALED(stato) ? WTERMSIG(stato) : 0};
}

// Whether Pid is still running (it is not reaped).
bool InCorso(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// Waits as long as Pid runs, up to ten seconds, for Fatto.
template <class F>
bool AspettaChe(pid_t pid, F&& fatto) {
    for (auto fino = std::chrono::steady_clock::now() + std::chrono::seconds(10); std::chrono::steady_clock::now() < fino;) {
        if (fatto()) return true;
        if (!InCorso(pid)) return fatto();
    }
    return false;
}

struct stat Stat(const std::string& percorso) {
    struct stat info {};
    ::stat(percorso.c_str(), &info);
    return info;
}

// A change made by kvn, a SIGTERM sent at chosen moments: at random before
// the change, during it or after, and once the change shows on the disk.
// Whatever the moment, either nothing changed and kvn ended by the signal,
// or the change is whole and kvn finished and said so.
struct CambiamentoInterrotto {
    std::vector<std::string> Comando;
    std::string Prima;                      // the memory before
    std::function<bool(const std::string&)> Fatto;  // whether the memory, read, shows the change whole
    // Whether the change shows in the memory's stat, now against before.
    std::function<bool(const struct stat&, const struct stat&)> Visto;
    std::string Detto;                      // what kvn says last, once it is done
};

}  // namespace

TEST_F(Guasti, ASignalDuringOrAfterAChangeLetsTheCommandFinishAndSaySo) {
    std::string lunga = MemoriaIniziale();
    for (long n = 1; n < 50000; ++n) lunga += Lezione(n);
    const std::string poche = MemoriaIniziale() + Lezione(1) + Lezione(2);
    const CambiamentoInterrotto casi[] = {
        {{"cancella", "--si"}, lunga, [](const std::string& m) { return m == MemoriaIniziale(); },
         [](const struct stat& s, const struct stat&) { return s.st_size == 122; }, "memoria.kvn: resta il primo record (122 byte)\n"},
        // No exact answer: the lesson is appended.
        {{"insegna", "--sostituisci", "CANE", "BAU"}, poche,
         [&](const std::string& m) { return m == poche + Record("CANE", "BAU"); },
         [&](const struct stat& s, const struct stat&) { return s.st_size == static_cast<off_t>(poche.size() + 122); },
         std::to_string(poche.size() + 122) + "\n"},
        // An exact answer: the memory is written anew and put in place.
        {{"insegna", "--sostituisci", "DOMANDA 1", "NUOVA"}, lunga,
         [&](const std::string& m) { return m.size() == lunga.size() && m.ends_with(Record("DOMANDA 1", "NUOVA")); },
         [](const struct stat& s, const struct stat& prima) { return s.st_ino != prima.st_ino; },
         std::to_string(lunga.size()) + "\n"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.Comando[0] + " " + caso.Comando.back());
        // How long the whole command takes here.
        ScriviFile(Memoria, caso.Prima);
        const Cartella uscite;
        const int nulla = ::open("/dev/null", O_WRONLY);
        auto inizio = std::chrono::steady_clock::now();
        ASSERT_EQ(AttendiKvn(AvviaKvn(caso.Comando, Dir.Percorso, nulla, nulla)).Stato, 0);
        const auto durata = std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now() - inizio);
        for (int giro = 0; giro < 12; ++giro) {
            SCOPED_TRACE(giro);
            ScriviFile(Memoria, caso.Prima);
            const struct stat prima = Stat(Memoria);
            const std::string nome = uscite / std::to_string(giro);
            const int uscita = ::open(nome.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const pid_t kvn = AvviaKvn(caso.Comando, Dir.Percorso, uscita, nulla);
            ::close(uscita);
            // Every other time at once when the change shows on the disk.
            if (giro % 2 == 0)
                AspettaChe(kvn, [&] { return caso.Visto(Stat(Memoria), prima); });
            else
                std::this_thread::sleep_for(Tra(microseconds(0), durata));
            ::kill(kvn, SIGTERM);
            const Fine fine = AttendiKvn(kvn);
            const std::string memoria = LeggiFile(Memoria);
            if (memoria == caso.Prima) {
                EXPECT_EQ(fine.Segnale, SIGTERM) << "nothing changed, yet kvn ended with " << fine.Stato;
            } else {
                EXPECT_TRUE(caso.Fatto(memoria)) << "the memory is neither the old one nor the changed one";
                EXPECT_EQ(fine.Stato, 0) << "the change is made, yet kvn ended by signal " << fine.Segnale;
                EXPECT_TRUE(LeggiFile(nome).ends_with(caso.Detto)) << LeggiFile(nome);
            }
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Percorso), {}), 1) << "a new file stayed behind";
            if (HasFailure()) return;
        }
        ::close(nulla);
    }
}

// Once the change is made, a first signal waits for kvn to say so, however
// long that takes (here its output is a full pipe); a second one ends it at
// once, the change kept.
TEST_F(Guasti, OnceTheChangeIsMadeASecondSignalEndsKvnAtOnce) {
    for (const bool secondo : {false, true}) {
        SCOPED_TRACE(secondo ? "a second signal" : "the output read");
        ScriviFile(Memoria, MemoriaIniziale());
        int tubo[2];
        ASSERT_EQ(::pipe2(tubo, O_CLOEXEC | O_NONBLOCK), 0);
        const std::string pieno(4096, 'x');
        while (::write(tubo[1], pieno.data(), pieno.size()) > 0) {
        }
        while (::write(tubo[1], "x", 1) > 0) {
        }
        ::fcntl(tubo[1], F_SETFL, 0);  // kvn's writes wait
        const int nulla = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t kvn = AvviaKvn({"insegna", "CANE", "BAU"}, Dir.Percorso, tubo[1], nulla);
        ::close(nulla);
        ::close(tubo[1]);
        ASSERT_TRUE(AspettaChe(kvn, [&] { return Stat(Memoria).st_size == 244; }));
        // Held on its output, after the lesson.
        std::this_thread::sleep_for(milliseconds(50));
        ::kill(kvn, SIGTERM);
        std::this_thread::sleep_for(milliseconds(100));
        EXPECT_TRUE(InCorso(kvn)) << "the first signal ended kvn after the lesson was made";
        if (secondo) {
            ::kill(kvn, SIGINT);
            const Fine fine = AttendiKvn(kvn);
            EXPECT_EQ(fine.Segnale, SIGINT);
        } else {
            std::string letto;
            char blocco[65536];
            ::fcntl(tubo[0], F_SETFL, 0);
            for (ssize_t n; (n = ::read(tubo[0], blocco, sizeof blocco)) > 0;) letto.append(blocco, std::size_t(n));
            const Fine fine = AttendiKvn(kvn);
            EXPECT_EQ(fine.Stato, 0) << fine.Segnale;
            EXPECT_TRUE(letto.ends_with("x244\n")) << letto.substr(letto.size() - std::min<std::size_t>(letto.size(), 20));
        }
        ::close(tubo[0]);
        EXPECT_EQ(LeggiFile(Memoria), MemoriaIniziale() + Record("CANE", "BAU"));
    }
}

namespace {

// Programs run as a normal user, without root's power over file modes;
// skipped where root cannot become one.
class SenzaPermessi : public ::testing::Test {
protected:
    static constexpr const char* Utente = "65534";  // nobody

    void SetUp() override {
        if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "running as root without setpriv: file modes cannot be tried";
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);  // a start-up error as a line, no box
        // The application comes up before the memory: it gets the runtime
        // directory of a session, as a desktop gives it, so that Qt has
        // nothing to say about it.
        if (::geteuid() == 0 && ::chown(Sessione.Percorso.c_str(), 65534, 65534) != 0) FAIL() << "chown failed";
        ::setenv("XDG_RUNTIME_DIR", Sessione.Percorso.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }
    std::pair<int, std::string> Esegui(std::vector<std::string> argomenti) {
        if (::geteuid() == 0)
            argomenti.insert(argomenti.begin(), {"/usr/bin/setpriv", std::string("--reuid=") + Utente,
                                                 std::string("--regid=") + Utente, "--clear-groups"});
        Processo programma(argomenti, Dir.Percorso, true);
        const int stato = programma.Aspetta();
        return {stato, programma.Stampato()};
    }
    std::vector<std::string> Nomi() const {
        std::vector<std::string> nomi;
        for (const auto& voce : std::filesystem::directory_iterator(Dir.Percorso))
            nomi.push_back(voce.path().filename().string());
        return nomi;
    }
    void Permessi(const std::string& percorso, std::filesystem::perms permessi) {
        std::filesystem::permissions(percorso, permessi);
    }

    Cartella Dir, Sessione;
    std::string Memoria = Dir / "memoria.kvn";
};

}  // namespace

TEST_F(SenzaPermessi, AReadOnlyMemoryIsNamedAndLeftAlone) {
    using std::filesystem::perms;
    ScriviFile(Memoria, MemoriaIniziale());
    Permessi(Memoria, perms::owner_read | perms::group_read | perms::others_read);
    Permessi(Dir.Percorso, perms::all);  // the directory is the user's to write: nothing may replace the file
    EXPECT_EQ(Esegui({TIVARDA}),
              std::make_pair(1, std::string("tivarda: Cannot open file memoria.kvn: permesso negato\n")));
    EXPECT_EQ(Esegui({KVN, "insegna", "CANE", "BAU"}),
              std::make_pair(1, std::string("kvn: Cannot open file memoria.kvn: permesso negato\n")));
    // Reading needs no more than reading.
    EXPECT_EQ(Esegui({KVN, "chiedi", "CIAO"}), std::make_pair(0, std::string("1\tCIAO, COME STAI?\n")));
    EXPECT_EQ(LeggiFile(Memoria), MemoriaIniziale());
    EXPECT_EQ(Nomi(), std::vector<std::string>{"memoria.kvn"});
}

TEST_F(SenzaPermessi, ADirectoryThatCannotBeWrittenGetsNoMemory) {
    using std::filesystem::perms;
    Permessi(Dir.Percorso, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                               perms::others_exec);
    EXPECT_EQ(Esegui({TIVARDA}),
              std::make_pair(1, std::string("tivarda: Cannot create file memoria.kvn: permesso negato\n")));
    EXPECT_EQ(Esegui({KVN, "insegna", "CANE", "BAU"}),
              std::make_pair(1, std::string("kvn: Cannot create file memoria.kvn: permesso negato\n")));
    EXPECT_TRUE(Nomi().empty());
}

// A file another user may not write is not replaced by a new one of
// theirs, whatever the directory allows: the command refuses as a writer
// in place would be refused. One they may write (a group's) is replaced,
// open for writing whatever its rights; one in a sticky directory that the
// system will not let them replace is refused in the user's words. Root
// replaces any.
TEST_F(SenzaPermessi, AFileTheUserMayNotWriteIsNotReplaced) {
    using std::filesystem::perms;
    const std::string memoria = MemoriaIniziale() + Record("CANE", "BAU");
    ScriviFile(Dir / "S.kvn", memoria);
    ScriviFile(Dir / "t.tsv", "CANE\tBAU\n");
    const struct Caso {
        const char* Nome;
        uid_t Utente;
        gid_t Gruppo;
        perms Diritti;
        perms Cartella;
        const char* Errore;  // "" when it is replaced
    } casi[] = {
        {"R", 0, 0, perms(0644), perms::all, "Cannot open file %s: permesso negato"},
        {"O", 65534, 65534, perms(0444), perms::all, "Cannot open file %s: permesso negato"},
        {"G", 0, 65534, perms(0464), perms::all, ""},
        {"T", 0, 0, perms(0666), perms::all | perms::sticky_bit, "Cannot create file %s: permesso negato"},
    };
    for (const Caso& caso : casi) {
        const std::vector<std::vector<std::string>> comandi = {
            {KVN, "unisci", "--forza", "-o", std::string(caso.Nome) + ".kvn", "S.kvn"},
            {KVN, "importa", "--forza", "t.tsv", "-o", std::string(caso.Nome) + ".kvn"},
            {KVN, "esporta", "--forza", "-m", "S.kvn", "-o", std::string(caso.Nome) + ".tsv"},
        };
        for (const auto& comando : comandi) {
            const std::string nome = comando[comando[1] == "unisci" ? 4 : comando.size() - 1];
            SCOPED_TRACE(comando[1] + " " + nome);
            const std::string prima = "vecchio";
            ScriviFile(Dir / nome, prima);
            ASSERT_EQ(::chown((Dir / nome).c_str(), caso.Utente, caso.Gruppo), 0);
            Permessi(Dir / nome, caso.Diritti);
            Permessi(Dir.Percorso, caso.Cartella);
            const auto [stato, detto] = Esegui(comando);
            const struct stat dopo = [&] {
                struct stat info {};
                ::stat((Dir / nome).c_str(), &info);
                return info;
            }();
            if (*caso.Errore) {
                char atteso[200];
                std::snprintf(atteso, sizeof atteso, caso.Errore, nome.c_str());
                EXPECT_EQ(stato, 1);
                EXPECT_EQ(detto, "kvn: " + std::string(atteso) + "\n");
                EXPECT_EQ(LeggiFile(Dir / nome), prima);
                EXPECT_EQ(dopo.st_uid, caso.Utente);
            } else {
                EXPECT_EQ(stato, 0) << detto;
                EXPECT_NE(LeggiFile(Dir / nome), prima);
                EXPECT_EQ(dopo.st_gid, caso.Gruppo);
            }
            EXPECT_EQ(dopo.st_mode & 07777, static_cast<mode_t>(caso.Diritti));
            EXPECT_EQ(Nomi().size(), 3u) << "a new file stayed behind";
            std::filesystem::remove(Dir / nome);
        }
    }
    if (::geteuid() != 0) return;
    ScriviFile(Dir / "R.kvn", "vecchio");
    Permessi(Dir / "R.kvn", perms(0444));
    Processo root({KVN, "unisci", "--forza", "-o", "R.kvn", "S.kvn"}, Dir.Percorso, true);
    EXPECT_EQ(root.Aspetta(), 0) << root.Stampato();
    EXPECT_EQ(LeggiFile(Dir / "R.kvn"), memoria);
    EXPECT_EQ(std::filesystem::status(Dir / "R.kvn").permissions(), perms(0444));
}
