// Saves what the X display shows: cattura FILE.png [X Y W H]
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    if (argc != 2 && argc != 6) {
        std::fprintf(stderr, "uso: cattura FILE.png [X Y LARGHEZZA ALTEZZA]\n");
        return 2;
    }
    QScreen* schermo = QGuiApplication::primaryScreen();
    const QPixmap immagine = argc == 6 ? schermo->grabWindow(0, std::atoi(argv[2]), std::atoi(argv[3]),
                                                            std::atoi(argv[4]), std::atoi(argv[5]))
                                       : schermo->grabWindow(0);
    if (!immagine.save(argv[1])) {
        std::fprintf(stderr, "cattura: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
