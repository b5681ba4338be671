// What the X display shows, for the tests that run under Xvfb:
//   cattura FILE.png [X Y WIDTH HEIGHT]   saves the screen or a part of it
//   cattura --colore X Y                  prints one pixel's colour as #rrggbb
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QScreen* schermo = QGuiApplication::primaryScreen();
    const auto numero = [&](int i) { return std::atoi(argv[i]); };
    if (argc == 4 && QByteArray(argv[1]) == "--colore") {
        const QImage punto = schermo->grabWindow(0, numero(2), numero(3), 1, 1).toImage();
        std::printf("%s\n", punto.pixelColor(0, 0).name().toLatin1().constData());
        return 0;
    }
    if (argc != 2 && argc != 6) {
        std::fprintf(stderr, "uso: cattura FILE.png [X Y LARGHEZZA ALTEZZA] | cattura --colore X Y\n");
        return 2;
    }
    const QPixmap immagine = argc == 6 ? schermo->grabWindow(0, numero(2), numero(3), numero(4), numero(5))
                                       : schermo->grabWindow(0);
    if (!immagine.save(argv[1])) {
        std::fprintf(stderr, "cattura: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
