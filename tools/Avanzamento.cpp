// The progress line of a long command on a terminal: rewritten a few times a second, cleared at the end.
#include "tools/Avanzamento.h"

#include "platform/sistema/FileNuovo.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <utility>

namespace {

// 12345678 as "12.345.678", as an Italian reader writes it.
std::string ConPunti(std::int64_t n) {
    const std::string cifre = std::to_string(n < 0 ? 0 : n);
    std::string scritto;
    for (std::size_t i = 0; i < cifre.size(); ++i) {
        if (i > 0 && (cifre.size() - i) % 3 == 0) scritto += '.';
        scritto += cifre[i];
    }
    return scritto;
}

std::string Durata(double secondi) {
    const auto s = static_cast<std::int64_t>(std::ceil(secondi));
    if (s < 60) return std::to_string(s) + " s";
    if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
    return std::to_string(s / 3600) + " h " + std::to_string(s % 3600 / 60) + " min";
}

bool StessoTerminale(int a, int b) {
    struct stat sa {}, sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino &&
           sa.st_rdev == sb.st_rdev;
}

// The columns of the line on the screen, for a signal that ends kvn: the
// shell's prompt must not come after a line that stays.
std::atomic<std::size_t> Mostrate{0};
constexpr std::size_t MassimoColonne = 512;

void PulisciAlSegnale() noexcept {
    static constexpr auto spazi = [] {
        std::array<char, MassimoColonne + 2> riga{};
        riga.fill(' ');
        riga.front() = riga.back() = '\r';
        return riga;
    }();
    const std::size_t colonne = Mostrate.load();
    if (colonne == 0) return;
    // "\r", the spaces over the line, "\r".
    [[maybe_unused]] const ssize_t ignorato = ::write(STDERR_FILENO, spazi.data(), colonne + 1);
    [[maybe_unused]] const ssize_t anche = ::write(STDERR_FILENO, spazi.data() + MassimoColonne + 1, 1);
}

}  // namespace

Avanzamento::Avanzamento(std::string cosa, std::int64_t totale, std::string unita, bool uscita)
    : Cosa(std::move(cosa)), Unita(std::move(unita)), Tutti(totale), Attivo(::isatty(STDERR_FILENO) == 1),
      Condiviso(Attivo && ::isatty(STDOUT_FILENO) == 1 && StessoTerminale(STDOUT_FILENO, STDERR_FILENO)) {
    if (uscita && Condiviso) Attivo = false;
    if (Attivo) FileNuovo::UltimoAlSegnale(PulisciAlSegnale);
}

std::string Avanzamento::Riga(const std::string& cosa, const std::string& unita, std::int64_t fatti,
                              std::int64_t totale, double secondi, std::size_t larghezza) {
    std::string quanti = ConPunti(fatti), cento, velocita, ancora;
    if (totale > 0) {
        const auto per = static_cast<int>(100.0 * static_cast<double>(fatti) / static_cast<double>(totale));
        cento = std::to_string(per > 100 ? 100 : per) + "%";
        quanti += " di " + ConPunti(totale) + " " + unita + " (" + cento + ")";
    } else {
        quanti += " " + unita;
    }
    if (secondi > 0 && fatti > 0) {
        const double alSecondo = static_cast<double>(fatti) / secondi;
        velocita = ", " + ConPunti(static_cast<std::int64_t>(alSecondo)) + " al secondo";
        if (totale > fatti) ancora = ", ancora " + Durata(static_cast<double>(totale - fatti) / alSecondo);
    }
    // On a narrow terminal the rate goes first, then the counts: what is
    // left to wait is what the line is for.
    const std::string breve = cento.empty() ? ConPunti(fatti) + " " + unita : cento;
    for (const std::string& riga : {cosa + ": " + quanti + velocita + ancora, cosa + ": " + quanti + ancora,
                                    cosa + ": " + breve + ancora, breve + ancora})
        if (larghezza == 0 || riga.size() <= larghezza) return riga;
    return breve.substr(0, larghezza);
}

void Avanzamento::Mostra(std::int64_t fatti) {
    const auto adesso = std::chrono::steady_clock::now();
    if (adesso < Prossima) return;
    Prossima = adesso + std::chrono::milliseconds(200);
    // A line as wide as the terminal would wrap, and "\r" would go back to
    // its last piece only: it must fit, short of the last column.
    winsize finestra{};
    const std::size_t larghezza =
        ::ioctl(STDERR_FILENO, TIOCGWINSZ, &finestra) == 0 && finestra.ws_col > 1 ? finestra.ws_col - 1u : 0;
    const std::string riga =
        Riga(Cosa, Unita, fatti, Tutti, std::chrono::duration<double>(adesso - Inizio).count(), larghezza);
    // Spaces over what is left of a longer line: no terminal codes needed.
    std::string scritto = "\r" + riga;
    if (riga.size() < Scritti) scritto.append(Scritti - riga.size(), ' ');
    Scritti = riga.size();
    std::fputs(scritto.c_str(), stderr);
    std::fflush(stderr);
    Mostrate = std::min(Scritti, MassimoColonne);
}

void Avanzamento::Cancella() {
    if (Scritti == 0) return;
    Mostrate = 0;
    std::fputs(("\r" + std::string(Scritti, ' ') + "\r").c_str(), stderr);
    std::fflush(stderr);
    Scritti = 0;
}

void Avanzamento::Pulisci() {
    if (Attivo && Condiviso) Cancella();
}

void Avanzamento::Chiudi() {
    if (!Attivo) return;
    Cancella();
    Attivo = false;
}
