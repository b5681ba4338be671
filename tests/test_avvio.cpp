// The real tivarda at the command line: its options, a wrong argument, no
// screen. None of them may make or open the memory.
#include "Prove.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <thread>
#include <cstring>
#include <vector>

using prove::Cartella;
using prove::LeggiFile;

// The test's own environment, copied into each child with its screen variables taken out.
extern char** environ;

namespace {

// Stato holds the exit code, 128 plus the signal number for a killed child, -1 otherwise, and -2
// when the spawn itself fails; in that last case Errori carries the strerror text.
struct Esito {
    int Stato;
    std::string Uscita, Errori;
};

// Runs tivarda with Argomenti in Dir, with this environment less its
// screen, plus Aggiunte ("NAME=value"); its standard output goes to Uscita
// when given.
Esito Tivarda(const Cartella& dir, std::vector<std::string> argomenti, const std::vector<std::string>& aggiunte,
              const char* uscita = nullptr) {
    // DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are dropped before the case's own entries are
    // added, so a case such as DISPLAY=:7319 names the only display the child can see.
    std::vector<std::string> ambiente;
    for (char** voce = environ; *voce; ++voce) {
        const std::string_view v = *voce;
        if (!v.starts_with("DISPLAY=") && !v.starts_with("WAYLAND_DISPLAY=") && !v.starts_with("QT_QPA_PLATFORM="))
            ambiente.emplace_back(v);
    }
    ambiente.insert(ambiente.end(), aggiunte.begin(), aggiunte.end());
    // These char* point into the strings of ambiente and argomenti, which is why argomenti is
    // taken by value; neither vector may grow after this, or the pointers would dangle.
    std::vector<char*> envp, argv{const_cast<char*>(TIVARDA)};
    for (std::string& voce : ambiente) envp.push_back(voce.data());
    for (std::string& argomento : argomenti) argv.push_back(argomento.data());
    // posix_spawn needs both arrays to end with a null pointer.
    envp.push_back(nullptr);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    // Standard input comes from /dev/null, so a child that reads never waits on the test's
    // terminal.
    posix_spawn_file_actions_addopen(&azioni, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&azioni, 1, uscita ? uscita : (dir / ".uscita").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&azioni, 2, (dir / ".errori").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child runs inside the case's directory, so a memory it made under a relative name would
    // show up as dir / "memoria.kvn".
    posix_spawn_file_actions_addchdir_np(&azioni, dir.Percorso.c_str());
    pid_t pid = -1;
    const int errore = posix_spawn(&pid, TIVARDA, &azioni, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&azioni);
    // -2 can never be a real status, which is 0 to 255 or 128 plus a signal, so a failed spawn
    // stays apart from any answer.
    if (errore != 0) return {-2, "", std::strerror(errore)};
    int stato = 0;
    waitpid(pid, &stato, 0);
    // A child killed by SIGSEGV (signal 11) reports 139, the way a shell would.
    const int esito = WIFEXITED(stato) ? WEXITSTATUS(stato) : WIFSIGNALED(stato) ? 128 + WTERMSIG(stato) : -1;
    // With a chosen output path such as /dev/full, nothing is read back and Uscita stays empty.
    return {esito, uscita ? "" : LeggiFile(dir / ".uscita"), LeggiFile(dir / ".errori")};
}

}  // namespace

TEST(Avvio, OptionsAndWrongArgumentsAnswerWithoutAScreenOrAMemory) {
    const std::string nessunoSchermo =
        "tivarda: nessuno schermo su cui aprire la finestra (la variabile DISPLAY manca o non porta a uno schermo)\n";
    const struct {
        std::vector<std::string> Argomenti;
        std::vector<std::string> Ambiente;
        int Stato;
        std::string Uscita;  // its start
        std::string Errori;
    } casi[] = {
        {{"--help"}, {}, 0, "Utilizzo: tivarda [--parla | --help | --version]\n", ""},
        {{"--version"}, {}, 0, "tivarda 1.0\n", ""},
        {{"--aiuto"}, {}, 2, "", "tivarda: argomento non previsto '--aiuto' (tivarda --help per l'aiuto)\n"},
        {{"memoria.kvn"}, {"QT_QPA_PLATFORM=offscreen"}, 2, "",
         "tivarda: argomento non previsto 'memoria.kvn' (tivarda --help per l'aiuto)\n"},
        {{"--help", "--version"}, {}, 2, "", "tivarda: argomento non previsto '--version' (tivarda --help per l'aiuto)\n"},
        {{"--parla", "--help"}, {}, 2, "", "tivarda: argomento non previsto '--help' (tivarda --help per l'aiuto)\n"},
        {{"--help", "--parla"}, {}, 2, "", "tivarda: argomento non previsto '--parla' (tivarda --help per l'aiuto)\n"},
        {{"--parla", "--parla"}, {}, 2, "", "tivarda: argomento non previsto '--parla' (tivarda --help per l'aiuto)\n"},
        {{}, {}, 1, "", nessunoSchermo},
        {{"--parla"}, {}, 1, "", nessunoSchermo},  // the window's option, and no window to open
        {{}, {"DISPLAY=:7319"}, 1, "", nessunoSchermo},  // a display nobody serves
    };
    for (const auto& caso : casi) {
        std::string nome = "tivarda";
        // The trace reads like a shell line: for example, {"DISPLAY=:7319"} with no arguments
        // gives "DISPLAY=:7319 tivarda".
        for (const std::string& parola : caso.Ambiente) nome = parola + " " + nome;
        for (const std::string& parola : caso.Argomenti) nome += " " + parola;
        SCOPED_TRACE(nome);
        // Each case gets a fresh directory, so a memory left by one case cannot be blamed on
        // another.
        const Cartella dir;
        const Esito esito = Tivarda(dir, caso.Argomenti, caso.Ambiente);
        EXPECT_EQ(esito.Stato, caso.Stato);
        // An empty expected start means the child must write nothing at all; otherwise only the
        // start is compared, so more help text may follow.
        if (caso.Uscita.empty()) {
            EXPECT_EQ(esito.Uscita, "");
        } else {
            EXPECT_TRUE(esito.Uscita.starts_with(caso.Uscita)) << esito.Uscita;
        }
        EXPECT_EQ(esito.Errori, caso.Errori);
        EXPECT_FALSE(std::filesystem::exists(dir / "memoria.kvn")) << "a memory was made";
    }
}

TEST(Avvio, TheHelpFitsOneScreenAndNamesTheMemory) {
    const Cartella dir;
    const Esito esito = Tivarda(dir, {"--help"}, {});
    // Up to 24 newline characters are allowed, one per line of a 24-line terminal.
    EXPECT_LE(std::count(esito.Uscita.begin(), esito.Uscita.end(), '\n'), 24);
    EXPECT_NE(esito.Uscita.find("memoria.kvn"), std::string::npos);
    EXPECT_NE(esito.Uscita.find("--version"), std::string::npos);
}

TEST(Avvio, AnAnswerThatCannotBeWrittenSaysSo) {
    for (const char* opzione : {"--help", "--version"}) {
        SCOPED_TRACE(opzione);
        const Cartella dir;
        // Every write to /dev/full fails with ENOSPC, so the answer cannot be written: the child
        // must exit with 1 and name the cause.
        const Esito esito = Tivarda(dir, {opzione}, {}, "/dev/full");
        EXPECT_EQ(esito.Stato, 1);
        EXPECT_EQ(esito.Errori, "tivarda: l'uscita non si può scrivere: No space left on device\n");
    }
}

// Started with its standard descriptors closed, the window opens them on
// /dev/null first: the memory it holds never becomes the standard error,
// where Qt's warnings go.
TEST(Avvio, AClosedStandardDescriptorNeverBecomesTheMemory) {
    const Cartella dir;
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    // With 0, 1 and 2 closed, the child's first files opened would get the standard numbers.
    for (int descrittore = 0; descrittore <= 2; ++descrittore) posix_spawn_file_actions_addclose(&azioni, descrittore);
    posix_spawn_file_actions_addchdir_np(&azioni, dir.Percorso.c_str());
    // The offscreen platform lets the window open with no display; any inherited QT_QPA_PLATFORM
    // is skipped so it cannot take its place.
    std::vector<std::string> ambiente{"QT_QPA_PLATFORM=offscreen"};
    for (char** voce = environ; *voce; ++voce)
        if (!std::string_view(*voce).starts_with("QT_QPA_PLATFORM=")) ambiente.emplace_back(*voce);
    std::vector<char*> envp;
    for (std::string& voce : ambiente) envp.push_back(voce.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(TIVARDA), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, TIVARDA, &azioni, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&azioni);

    // Where each of the window's descriptors leads, once it holds its memory.
    const std::filesystem::path descrittori = "/proc/" + std::to_string(pid) + "/fd";
    const std::string memoria = dir / "memoria.kvn";
    std::map<int, std::string> aperti;
    // Polls up to 200 times, 50 ms apart (about 10 seconds), until some descriptor leads to the
    // memory.
    for (int prova = 0; prova < 200 && !std::ranges::any_of(aperti, [&](const auto& d) { return d.second == memoria; });
         ++prova) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Each round starts empty, so a descriptor closed since the last look does not linger.
        aperti.clear();
        // With an error_code, a missing /proc entry gives an empty listing and an empty link
        // instead of an exception.
        std::error_code errore;
        for (const auto& voce : std::filesystem::directory_iterator(descrittori, errore))
            aperti[std::stoi(voce.path().filename().string())] = std::filesystem::read_symlink(voce.path(), errore).string();
    }
    // The child is stopped and reaped before the checks.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    // operator[] yields an empty string for a descriptor that was never seen, so a descriptor left
    // closed fails here as "".
    for (int descrittore = 0; descrittore <= 2; ++descrittore) EXPECT_EQ(aperti[descrittore], "/dev/null") << descrittore;
    // The memory must be held on some descriptor above 2.
    EXPECT_TRUE(std::ranges::any_of(aperti, [&](const auto& d) { return d.first > 2 && d.second == memoria; }));
}
