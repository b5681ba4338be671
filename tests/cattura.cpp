// What the X display shows, for the tests that run under Xvfb:
//   cattura FILE.png [WINDOW]         saves the screen, or one window
//   cattura FILE.png WINDOW X Y W H   saves a part of it: of the screen (WINDOW
//                                     0), a window manager's frame around a client
//   cattura --colore X Y [WINDOW]     prints one pixel's colour as #rrggbb;
//                                     X and Y count from the window's corner
// WINDOW is an X window id, as xdotool prints it.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QScreen* schermo = QGuiApplication::primaryScreen();
    const auto numero = [&](int i) { return std::strtoull(argv[i], nullptr, 0); };
    const auto finestra = [&](int i) { return i < argc ? static_cast<WId>(numero(i)) : WId(0); };
    const bool colore = argc >= 2 && QByteArray(argv[1]) == "--colore";
    if (colore ? argc != 4 && argc != 5 : argc != 2 && argc != 3 && argc != 7) {
        std::fprintf(stderr,
                     "uso: cattura FILE.png [FINESTRA [X Y LARGHEZZA ALTEZZA]] | cattura --colore X Y [FINESTRA]\n");
        return 2;
    }
    if (colore) {
        const QImage punto =
            schermo->grabWindow(finestra(4), static_cast<int>(numero(2)), static_cast<int>(numero(3)), 1, 1).toImage();
        std::printf("%s\n", punto.pixelColor(0, 0).name().toLatin1().constData());
        return 0;
    }
    int x = 0, y = 0, larghezza = -1, altezza = -1;  // grabWindow's whole window
    if (argc == 7) {
        x = static_cast<int>(numero(3));
        y = static_cast<int>(numero(4));
        larghezza = static_cast<int>(numero(5));
        altezza = static_cast<int>(numero(6));
    }
    if (!schermo->grabWindow(finestra(2), x, y, larghezza, altezza).save(argv[1])) {
        std::fprintf(stderr, "cattura: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
