// A form once built (its building is in Costruttore.cpp): its handlers
// connected, shown, shown modally, closed, and its controls found.
#include "platform/finestre/FormsInterni.h"

#include "platform/finestre/AnsiText.h"

#include <QApplication>
#include <QEventLoop>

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
    Show();
    ciclo.exec();
    finestra->AllaChiusura = primaChiusura;
    if (prima && prima->isVisible()) prima->activateWindow();
}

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
