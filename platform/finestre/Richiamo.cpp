// A second start on a file the program holds already calls the first: the
// program that holds the file listens on a local socket named after the
// file's device and inode, in the user's runtime directory (which only the
// user can enter); a start that finds the file held connects, asks, and
// the first brings its main window to the front.
#include "platform/finestre/Forms.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QWidget>

#include <sys/stat.h>

namespace {

constexpr const char Domanda[] = "MOSTRA\n", Risposta[] = "MOSTRATA\n";
constexpr int AttesaMassima = 3000;  // ms: a running program answers at once

// The socket for the file File names now; empty when the file cannot be
// looked at or there is no runtime directory.
QString NomeRichiamo(const std::string& File) {
    struct stat info {};
    if (::stat(File.c_str(), &info) != 0) return {};
    // Without one the desktop gives, none: Qt's stand-in in /tmp is
    // announced on standard error at every start.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return {};
    const QString cartella = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (cartella.isEmpty()) return {};
    return cartella + QStringLiteral("/tivarda-%1-%2").arg(quint64(info.st_dev)).arg(quint64(info.st_ino));
}

// The main form in front: restored when minimised, raised, activated, and
// the box it waits for, if any, in front of it.
void InPrimoPiano() {
    TForm* form = Application ? Application->MainForm() : nullptr;
    if (!form) return;
    QWidget* finestra = form->Widget();
    if (finestra->isMinimized()) finestra->showNormal();
    finestra->raise();
    finestra->activateWindow();
    if (QWidget* modale = QApplication::activeModalWidget(); modale && modale != finestra) {
        modale->raise();
        modale->activateWindow();
    }
}

}  // namespace

void TApplication::RispondiPer(const std::string& File) {
    const QString nome = NomeRichiamo(File);
    if (nome.isEmpty()) return;
    delete Richiamo;
    auto* server = new QLocalServer(App.get());
    Richiamo = server;
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a program killed on this file: the file is held
    // here now, so no other program answers for it.
    if (!server->listen(nome)) {
        QLocalServer::removeServer(nome);
        if (!server->listen(nome)) return;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket* chiamata = server->nextPendingConnection()) {
            QObject::connect(chiamata, &QLocalSocket::disconnected, chiamata, &QObject::deleteLater);
            QObject::connect(chiamata, &QLocalSocket::readyRead, chiamata, [chiamata] {
                if (!chiamata->canReadLine()) return;
                if (chiamata->readLine() == Domanda) {
                    InPrimoPiano();
                    chiamata->write(Risposta);
                    chiamata->flush();
                }
                chiamata->disconnectFromServer();
            });
        }
    });
}

bool ChiamaChiTiene(const std::string& File) {
    const QString nome = NomeRichiamo(File);
    if (nome.isEmpty()) return false;
    QLocalSocket chiamata;
    chiamata.connectToServer(nome);
    if (!chiamata.waitForConnected(AttesaMassima)) return false;
    chiamata.write(Domanda);
    if (!chiamata.waitForBytesWritten(AttesaMassima)) return false;
    while (!chiamata.canReadLine())
        if (!chiamata.waitForReadyRead(AttesaMassima)) return false;
    return chiamata.readLine() == Risposta;
}
