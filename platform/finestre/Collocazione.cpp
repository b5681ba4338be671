// Where a window goes on the screen: the frame and the moves that can be
// believed, the outer rectangle wished and its place within the screen's
// free area.
#include "platform/finestre/Collocazione.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int TitoloMassimo = 64;  // no side of a frame is thicker than a title bar

QSize Spessore(const QMargins& cornice) {
    return QSize(cornice.left() + cornice.right(), cornice.top() + cornice.bottom());
}

}  // namespace

QMargins CorniceCredibile(const QMargins& Riportata) {
    const auto lato = [](int spessore) { return spessore >= 0 && spessore <= TitoloMassimo; };
    const bool credibile = (Riportata.left() > 0 || Riportata.top() > 0) && lato(Riportata.left()) &&
                           lato(Riportata.top()) && lato(Riportata.right()) && lato(Riportata.bottom());
    return credibile ? Riportata : QMargins();
}

bool SpostamentoCredibile(const QPoint& Da, const QPoint& A) {
    const QPoint scarto = A - Da;
    return std::abs(scarto.x()) <= TitoloMassimo && std::abs(scarto.y()) <= TitoloMassimo;
}

QRect Esterno(const Desiderio& Finestra, const QMargins& Cornice) {
    if (!Finestra.Disposta.isEmpty()) return Finestra.Disposta;
    return QRect(Finestra.Cliente.topLeft() - QPoint(Cornice.left(), Cornice.top()),
                 Finestra.Cliente.size() + Spessore(Cornice));
}

QRect Collocazione(const Desiderio& Finestra, const QMargins& Cornice, const QRect& Area) {
    QRect fuori = Esterno(Finestra, Cornice);
    if (!Area.contains(fuori)) {
        if (Finestra.Ridimensionabile)
            fuori.setSize(fuori.size().boundedTo(Area.size()).expandedTo(Finestra.Minima + Spessore(Cornice)));
        // The nearest start that keeps the whole length within the area, or
        // the area's own start when the length is longer than the area.
        const auto dentro = [](int inizio, int lunghezza, int primo, int oltre) {
            return std::max(primo, std::min(inizio, oltre - lunghezza));
        };
        fuori.moveTo(dentro(fuori.left(), fuori.width(), Area.left(), Area.right() + 1),
                     dentro(fuori.top(), fuori.height(), Area.top(), Area.bottom() + 1));
    }
    return QRect(fuori.topLeft() + QPoint(Cornice.left(), Cornice.top()), fuori.size() - Spessore(Cornice));
}
