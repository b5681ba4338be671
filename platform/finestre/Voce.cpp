// Her voice on Qt's speech: a thread of its own owns the QTextToSpeech and
// does everything with it, from its making (which waits on the speech
// server for a second or more) to its end; the window's thread only posts
// calls to it and gets back what the voice has become. Nothing here waits
// on the speech server from the window's thread but the closing, and that
// for a bounded time.
#include "platform/finestre/AnsiText.h"
#include "platform/finestre/Forms.h"

#include <QLocale>
#include <QObject>
#include <QTextToSpeech>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {

// How long a sentence may take to be spoken before the voice is taken for
// lost: an engine that cannot reach its sound output stays speaking for
// ever. Generous, for a loaded machine: a sentence of the memory (at most
// 60 characters) takes some four seconds.
constexpr int AttesaProva = 15000;                // the first, silent sentence (the engine's module starts)
constexpr int AttesaFrase = 10000, PerCarattere = 250;
// How long the closing waits for the voice's thread to end.
constexpr unsigned long AttesaChiusura = 2000;

const char* const NessunMotore =
    "La voce non c'è: manca il motore di sintesi vocale di Qt (il pacchetto qt6-speech-speechd-plugin)";
const char* const NessunaVoceItaliana =
    "La voce non c'è: la sintesi vocale non ha una voce italiana (la dà il pacchetto speech-dispatcher-espeak-ng)";
const char* const NonSiSente =
    "La voce non c'è: la sintesi vocale non arriva in fondo a una frase, forse perché manca il server audio";
const char* const PersaParlando =
    "La voce si è fermata: la sintesi vocale non arriva più in fondo a una frase, forse perché il server audio non "
    "c'è più";

QString Utf8(const char* testo) { return QString::fromUtf8(testo); }

}  // namespace

// The voice's thread and what it alone touches.
class TVoce::Filo : public QThread {
public:
    // Posts Lavoro to the voice's thread.
    template <class F> void Esegui(F&& Lavoro) {
        QMetaObject::invokeMethod(Sede, std::forward<F>(Lavoro), Qt::QueuedConnection);
    }

    // Told, on the window's thread, what the voice has become: ready, or
    // gone with its reason.
    std::function<void(bool Pronta, const QString& Motivo)> Esito;
    QObject* Finestra = nullptr;  // on the window's thread: where Esito is called

    QObject* Sede = nullptr;  // lives in this thread: what calls are posted to

    // The voice's own state, touched in this thread alone.
    QTextToSpeech* Sintesi = nullptr;
    QTimer* Guardia = nullptr;
    enum class Fase { Preparazione, Prova, Pronta, Persa } Stato = Fase::Preparazione;
    std::optional<QString> InAttesa;  // asked while the voice was not ready yet
    double Volume = 1.0;

    void Prepara() {
        if (QTextToSpeech::availableEngines().isEmpty()) return Rinuncia(Utf8(NessunMotore));
        Sintesi = new QTextToSpeech(Sede);
        // An engine with voices, none for the desktop's language, starts
        // in error: what counts is whether it has an Italian one.
        const QList<QLocale> lingue = Sintesi->availableLocales();
        std::optional<QLocale> italiano;
        for (const QLocale& lingua : lingue)
            if (lingua.language() == QLocale::Italian && (!italiano || lingua.territory() == QLocale::Italy))
                italiano = lingua;
        if (!italiano && !lingue.isEmpty()) return Rinuncia(Utf8(NessunaVoceItaliana));
        if (italiano) Sintesi->setLocale(*italiano);
        if (Sintesi->state() == QTextToSpeech::Error || !italiano)
            return Rinuncia(Utf8("La voce non c'è: la sintesi vocale non parte (%1)").arg(Sintesi->errorString()));
        if (Sintesi->locale().language() != QLocale::Italian) return Rinuncia(Utf8(NessunaVoceItaliana));

        Guardia = new QTimer(Sede);
        Guardia->setSingleShot(true);
        QObject::connect(Guardia, &QTimer::timeout, Sede,
                         [this] { Rinuncia(Utf8(Stato == Fase::Prova ? NonSiSente : PersaParlando)); });
        QObject::connect(Sintesi, &QTextToSpeech::stateChanged, Sede, [this](QTextToSpeech::State stato) {
            CambiaStato(stato);
        });
        QObject::connect(Sintesi, &QTextToSpeech::errorOccurred, Sede,
                         [this](QTextToSpeech::ErrorReason, const QString& motivo) {
                             Rinuncia(Utf8(Stato == Fase::Prova ? "La voce non c'è: %1" : "La voce si è fermata: %1")
                                          .arg(motivo));
                         });
        // A silent sentence shows that the engine reaches its sound output:
        // one that cannot never comes back from speaking it.
        Volume = Sintesi->volume();
        Sintesi->setVolume(0.0);
        Stato = Fase::Prova;
        Guardia->start(AttesaProva);
        Sintesi->say(QStringLiteral("a"));
    }

    void CambiaStato(QTextToSpeech::State stato) {
        if (stato == QTextToSpeech::Error) {
            const QString motivo = Sintesi->errorString();
            return Rinuncia(Utf8(Stato == Fase::Prova ? "La voce non c'è: %1" : "La voce si è fermata: %1").arg(motivo));
        }
        if (Stato == Fase::Pronta && stato == QTextToSpeech::Speaking && !Guardia->isActive())
            Guardia->start(AttesaFrase);
        if (stato != QTextToSpeech::Ready) return;
        Guardia->stop();
        if (Stato != Fase::Prova) return;
        Sintesi->setVolume(Volume);
        Stato = Fase::Pronta;
        Riferisci(true, {});
        if (InAttesa) Parla(*std::exchange(InAttesa, std::nullopt));
    }

    void Parla(const QString& testo) {
        if (Stato == Fase::Persa) return;
        if (Stato != Fase::Pronta) {
            InAttesa = testo;
            return;
        }
        // The sentence being spoken, if any, is cut short for the new one.
        if (Sintesi->state() != QTextToSpeech::Ready) Sintesi->stop(QTextToSpeech::BoundaryHint::Immediate);
        if (testo.trimmed().isEmpty()) return;
        Guardia->start(AttesaFrase + PerCarattere * static_cast<int>(testo.size()));
        Sintesi->say(testo);
    }

    void Taci() {
        InAttesa.reset();
        if (Stato == Fase::Pronta && Sintesi->state() != QTextToSpeech::Ready) {
            Sintesi->stop(QTextToSpeech::BoundaryHint::Immediate);
            Guardia->stop();
        }
    }

    // The voice is given up for good: the engine is no longer called.
    void Rinuncia(const QString& motivo) {
        if (Stato == Fase::Persa) return;
        Stato = Fase::Persa;
        InAttesa.reset();
        if (Guardia) Guardia->stop();
        // The engine goes now, here: one that never reached its server
        // tries again as it ends, which the window's closing must not wait for.
        if (Sintesi) {
            QObject::disconnect(Sintesi, nullptr, Sede, nullptr);
            Sintesi->deleteLater();
            Sintesi = nullptr;
        }
        Riferisci(false, motivo);
    }

    void Riferisci(bool pronta, const QString& motivo) {
        QMetaObject::invokeMethod(
            Finestra, [this, pronta, motivo] { if (Esito) Esito(pronta, motivo); }, Qt::QueuedConnection);
    }

protected:
    void run() override {
        exec();
        // An engine whose server no longer answers may hold its end up:
        // the closing waits for it only a while.
        delete Sede;
    }
};

TVoce::TVoce() : F(std::make_unique<Filo>()), Ricevente(new QObject) {
    F->Finestra = Ricevente;
    F->Sede = new QObject;
    F->Sede->moveToThread(F.get());
    F->Esito = [this](bool pronta, const QString& motivo) {
        StatoVoce = pronta ? Disponibile::Pronta : Disponibile::Assente;
        MotivoAssenza = UnicodeToAnsi(motivo);
        if (OnChange) OnChange(this);
    };
    F->Esegui([f = F.get()] { f->Prepara(); });
    F->start(QThread::LowPriority);
}

TVoce::~TVoce() {
    F->Esito = nullptr;  // read on this thread alone
    F->quit();
    if (F->wait(AttesaChiusura)) {
        delete Ricevente;
        return;
    }
    // The engine does not let its thread go: the thread, and what it may
    // still report to, are left to the program's end, which takes them;
    // kept here, in a list never destroyed, they are left on purpose, not
    // lost.
    std::fprintf(stderr, "tivarda: la sintesi vocale non ha risposto in tempo; la finestra si chiude senza aspettarla\n");
    static auto* lasciati = new std::vector<std::pair<Filo*, QObject*>>;
    lasciati->emplace_back(F.release(), Ricevente);
}

void TVoce::Parla(const std::string& Testo) {
    if (StatoVoce == Disponibile::Assente) return;
    F->Esegui([f = F.get(), testo = AnsiToUnicode(Testo)] { f->Parla(testo); });
}

void TVoce::Taci() {
    if (StatoVoce == Disponibile::Assente) return;
    F->Esegui([f = F.get()] { f->Taci(); });
}
