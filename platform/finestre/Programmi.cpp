// Other programs started from the windows, by posix_spawnp, and looked for
// now and then from the event loop until they end.
#include "platform/finestre/Programmi.h"

#include "platform/finestre/AnsiText.h"
#include "platform/sistema/Riprova.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <memory>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// How often an ended program is looked for: it only has to come before the
// user wonders.
constexpr int IntervalloControllo = 100;  // milliseconds

}  // namespace

void AvviaProgramma(const std::string& Programma, const std::vector<std::string>& Argomenti,
                    std::function<void(bool Riuscito)> Fine) {
    std::vector<char*> argv{const_cast<char*>(Programma.c_str())};
    for (const std::string& argomento : Argomenti) argv.push_back(const_cast<char*>(argomento.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp reports a program that cannot be run (missing, no rights).
    if (::posix_spawnp(&pid, Programma.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        QTimer::singleShot(0, [Fine] { Fine(false); });
        return;
    }
    // The program may take its time (a mail program may stay open): the
    // window goes on, and its end is looked for now and then.
    auto* controllo = new QTimer(QCoreApplication::instance());
    QObject::connect(controllo, &QTimer::timeout, controllo, [controllo, pid, Fine] {
        int stato = 0;
        const pid_t finito = Sistema::Riprova([&] { return ::waitpid(pid, &stato, WNOHANG); });
        if (finito == 0) return;  // still running
        controllo->stop();
        controllo->deleteLater();
        Fine(finito == pid && WIFEXITED(stato) && WEXITSTATUS(stato) == 0);
    });
    controllo->start(IntervalloControllo);
}

std::string PercorsoCompleto(const std::string& NomeFile) {
    return UnicodeToAnsi(QFileInfo(QString::fromLocal8Bit(NomeFile)).absoluteFilePath());
}
