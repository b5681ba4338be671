// A form once built (its building is in Costruttore.cpp): its handlers
// connected, shown, shown modally, closed, and its controls found.
#include "platform/finestre/FormsInterni.h"

#include "platform/finestre/AnsiText.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>

#include <optional>

namespace {

// While a modal window stops another, the two are minimised and brought
// back together: minimised alone, the modal one would leave on the screen
// a window that takes no keys, with no sign of why (KDE gives every window
// a minimise button, and GNOME minimises from the keyboard).
class InsiemeAllaModale : public QObject {
public:
    InsiemeAllaModale(QWidget* LaModale, QWidget* LaFermata) : Modale(LaModale), Ferma(LaFermata) {
        Modale->installEventFilter(this);
        Ferma->installEventFilter(this);
    }
    ~InsiemeAllaModale() override {
        Modale->removeEventFilter(this);
        Ferma->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* Oggetto, QEvent* Evento) override {
        if (Evento->type() != QEvent::WindowStateChange) return false;
        if (Oggetto == Modale && Modale->isMinimized() && !Ferma->isMinimized()) {
            Ferma->showMinimized();
        } else if (Oggetto == Modale && !Modale->isMinimized() && Ferma->isMinimized()) {
            Ferma->showNormal();
            Modale->raise();
            Modale->activateWindow();
        } else if (Oggetto == Ferma && !Ferma->isMinimized() && Modale->isMinimized()) {
            Modale->showNormal();
            Modale->raise();
            Modale->activateWindow();
        }
        return false;
    }

private:
    QWidget* Modale;
    QWidget* Ferma;
};

}  // namespace

TForm::~TForm() { delete Finestra; }

void TForm::Collega() {
    for (const Evento& evento : Eventi) {
        if (evento.CollegaClick) {
            const auto gestore = GestoriClick.find(evento.Gestore);
            if (gestore == GestoriClick.end()) throw Exception("Layout: no handler " + evento.Gestore);
            evento.CollegaClick(gestore->second);
        } else {
            const auto gestore = GestoriTasti.find(evento.Gestore);
            if (gestore == GestoriTasti.end()) throw Exception("Layout: no handler " + evento.Gestore);
            evento.CollegaTasto(gestore->second);
        }
    }
}

std::string TForm::Caption() const { return UnicodeToAnsi(Finestra->windowTitle()); }
int TForm::ClientWidth() const { return Finestra->width(); }
int TForm::ClientHeight() const { return Finestra->height(); }
bool TForm::Visible() const { return Finestra->isVisible(); }

void TForm::Show() {
    Finestra->show();
    Finestra->activateWindow();
}

void TForm::Close() { Finestra->close(); }

void TForm::ShowModal() {
    QWidget* prima = QApplication::activeWindow();  // gets the input back at the end
    QEventLoop ciclo;
    auto* finestra = static_cast<Cornice*>(Finestra);
    const auto primaChiusura = finestra->AllaChiusura;
    finestra->AllaChiusura = [&] {
        if (primaChiusura) primaChiusura();
        ciclo.quit();
    };
    finestra->setWindowModality(Qt::ApplicationModal);
    std::optional<InsiemeAllaModale> insieme;
    if (prima && prima != finestra) insieme.emplace(finestra, prima);
    Show();
    ciclo.exec();
    insieme.reset();
    finestra->AllaChiusura = primaChiusura;
    if (prima && prima->isVisible()) prima->activateWindow();
}

void TForm::Annuncia(const std::string& Testo) { ::Annuncia(Finestra, AnsiToUnicode(Testo)); }

TControl* TForm::ActiveControl() const {
    const QWidget* fuoco = Finestra->focusWidget();
    for (const auto& controllo : Controlli)
        if (controllo->Widget() == fuoco) return controllo.get();
    return nullptr;
}

TControl* TForm::FindComponent(const std::string& Name) const {
    for (const auto& controllo : Controlli)
        if (controllo->Name() == Name) return controllo.get();
    return nullptr;
}

TMenuItem* TForm::FindMenuItem(const std::string& Name) const {
    for (const auto& voce : Voci)
        if (voce->Name() == Name) return voce.get();
    return nullptr;
}
