// disegna: draws one of Tivarda's SVG pictures into the bitmap the program
// loads, and checks the file it wrote by reading it back.
//
//   disegna bmp8 DISEGNO.svg USCITA.bmp [LxA]   256-colour BMP (8 bits per pixel)
//   disegna bmp4 DISEGNO.svg USCITA.bmp [LxA]   16-colour BMP (4 bits per pixel)
//   disegna png  DISEGNO.svg USCITA.png [LxA]   PNG with alpha
//   disegna ingrandisci IMMAGINE USCITA.png VOLTE [--fondo RRGGBB]
//
// The size is the drawing's viewBox unless LxA gives another. A BMP has no
// alpha, so its drawing must paint every pixel. The 16-colour drawings are
// rendered without antialiasing and may use only the 16 standard colours;
// the colour of their bottom-left pixel is the one the program shows as
// transparent. "ingrandisci" makes an enlarged copy of any picture (an SVG
// or a bitmap) to look at; --fondo puts a colour behind its transparent
// parts, or in place of a 16-colour glyph's transparent colour.

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int EsitoErrore = 1;  // a picture could not be drawn, written or checked
constexpr int EsitoUso = 2;     // the command line is wrong

// The 16 standard colours, in the order every 16-colour palette uses.
constexpr std::array<QRgb, 16> Sedici = {
    0xff000000, 0xff800000, 0xff008000, 0xff808000,  // black, maroon, green, olive
    0xff000080, 0xff800080, 0xff008080, 0xffc0c0c0,  // navy, purple, teal, silver
    0xff808080, 0xffff0000, 0xff00ff00, 0xffffff00,  // grey, red, lime, yellow
    0xff0000ff, 0xffff00ff, 0xff00ffff, 0xffffffff,  // blue, fuchsia, aqua, white
};

void Di(const QString& testo) {
    std::fprintf(stderr, "disegna: %s\n", testo.toLocal8Bit().constData());
}

QString Colore(QRgb c) {
    return QString("%1,%2,%3").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

void Uso() {
    std::fputs(
        "Uso: disegna bmp8|bmp4|png DISEGNO.svg USCITA [LxA]\n"
        "     disegna ingrandisci IMMAGINE USCITA.png VOLTE [--fondo RRGGBB]\n"
        "  bmp8  BMP a 256 colori (8 bit per pixel)\n"
        "  bmp4  BMP a 16 colori (4 bit per pixel), senza antialiasing;\n"
        "        il colore del pixel in basso a sinistra è quello trasparente\n"
        "  png   PNG con canale alfa\n"
        "  ingrandisci  copia ingrandita di un disegno o di una bitmap, per guardarla\n",
        stderr);
}

std::optional<QSize> LeggiDimensione(const QString& testo) {
    const QStringList parti = testo.split('x');
    if (parti.size() != 2) return std::nullopt;
    bool okL = false, okA = false;
    const int l = parti[0].toInt(&okL), a = parti[1].toInt(&okA);
    if (!okL || !okA || l <= 0 || a <= 0 || l > 4096 || a > 4096) return std::nullopt;
    return QSize(l, a);
}

// Loads a drawing; says why when it cannot.
bool ApriDisegno(QSvgRenderer& disegno, const QString& nome) {
    const QFileInfo info(nome);
    if (!info.exists()) {
        Di(QString("il disegno %1 non esiste").arg(nome));
        return false;
    }
    if (!info.isFile() || !info.isReadable()) {
        Di(QString("non riesco a leggere il disegno %1").arg(nome));
        return false;
    }
    if (!disegno.load(nome) || !disegno.isValid()) {
        Di(QString("%1 non è un disegno SVG valido").arg(nome));
        return false;
    }
    return true;
}

// The drawing's own size in pixels: its viewBox, which must be whole.
std::optional<QSize> DimensioneDisegno(const QSvgRenderer& disegno, const QString& nome) {
    const QRectF vista = disegno.viewBoxF();
    const int l = qRound(vista.width()), a = qRound(vista.height());
    if (l <= 0 || a <= 0 || qAbs(vista.width() - l) > 1e-6 || qAbs(vista.height() - a) > 1e-6) {
        Di(QString("%1: il viewBox (%2 × %3) non dà una dimensione intera in pixel; indicala come LxA")
               .arg(nome).arg(vista.width()).arg(vista.height()));
        return std::nullopt;
    }
    return QSize(l, a);
}

QImage Rendi(QSvgRenderer& disegno, QSize dimensione) {
    QImage immagine(dimensione, QImage::Format_ARGB32_Premultiplied);
    immagine.fill(Qt::transparent);
    QPainter pittore(&immagine);
    disegno.render(&pittore, QRectF(QPointF(0, 0), QSizeF(dimensione)));
    pittore.end();
    return immagine.convertToFormat(QImage::Format_ARGB32);
}

// Without antialiasing: a pixel takes the colour at its centre, as an
// aliased fill would give it. The renderer always smooths its edges, so the
// drawing is drawn Campione times larger and each pixel reads the middle
// one of its Campione × Campione block, far from any edge on the pixel grid.
QImage RendiSenzaAntialiasing(QSvgRenderer& disegno, QSize dimensione) {
    constexpr int Campione = 9;  // odd, so one big pixel sits at the very centre
    const QImage grande = Rendi(disegno, dimensione * Campione);
    QImage immagine(dimensione, QImage::Format_ARGB32);
    for (int y = 0; y < dimensione.height(); ++y)
        for (int x = 0; x < dimensione.width(); ++x)
            immagine.setPixel(x, y, grande.pixel(x * Campione + Campione / 2, y * Campione + Campione / 2));
    return immagine;
}

// A BMP keeps no alpha: a pixel the drawing leaves uncovered would come out
// in whatever colour happens to be behind it.
bool Opaca(const QImage& immagine, const QString& nome) {
    for (int y = 0; y < immagine.height(); ++y)
        for (int x = 0; x < immagine.width(); ++x)
            if (qAlpha(immagine.pixel(x, y)) != 255) {
                Di(QString("%1: il pixel (%2, %3) non è coperto del tutto; una BMP non ha trasparenza, "
                           "il disegno deve dipingere ogni pixel (anche lo sfondo)")
                       .arg(nome).arg(x).arg(y));
                return false;
            }
    return true;
}

// --- 256 colours --------------------------------------------------------

struct Voce {
    QRgb Colore;
    std::uint32_t Volte;
};

// Median cut: splits the drawing's colours into at most 256 boxes, each
// becoming the average of the colours in it, weighted by how often they appear.
QList<QRgb> Tavolozza(const QImage& immagine) {
    QHash<QRgb, std::uint32_t> conta;
    for (int y = 0; y < immagine.height(); ++y)
        for (int x = 0; x < immagine.width(); ++x) ++conta[immagine.pixel(x, y) | 0xff000000];

    std::vector<Voce> voci;
    voci.reserve(conta.size());
    for (auto i = conta.cbegin(); i != conta.cend(); ++i) voci.push_back({i.key(), i.value()});
    std::sort(voci.begin(), voci.end(), [](const Voce& a, const Voce& b) { return a.Colore < b.Colore; });

    struct Scatola {
        std::size_t Inizio, Fine;  // [Inizio, Fine) in voci
    };
    auto canale = [](QRgb c, int k) { return k == 0 ? qRed(c) : k == 1 ? qGreen(c) : qBlue(c); };
    auto estensione = [&](const Scatola& s, int& piuLargo) {
        int migliore = -1;
        for (int k = 0; k < 3; ++k) {
            int minimo = 255, massimo = 0;
            for (std::size_t i = s.Inizio; i < s.Fine; ++i) {
                minimo = std::min(minimo, canale(voci[i].Colore, k));
                massimo = std::max(massimo, canale(voci[i].Colore, k));
            }
            if (massimo - minimo > migliore) {
                migliore = massimo - minimo;
                piuLargo = k;
            }
        }
        return migliore;
    };

    std::vector<Scatola> scatole{{0, voci.size()}};
    while (scatole.size() < 256) {
        // Split the box whose colours spread widest, weighted by its pixels.
        std::size_t scelta = scatole.size();
        double peggiore = 0;
        int canaleScelto = 0;
        for (std::size_t b = 0; b < scatole.size(); ++b) {
            if (scatole[b].Fine - scatole[b].Inizio < 2) continue;
            int k = 0;
            const int e = estensione(scatole[b], k);
            double pixel = 0;
            for (std::size_t i = scatole[b].Inizio; i < scatole[b].Fine; ++i) pixel += voci[i].Volte;
            const double peso = e * std::sqrt(pixel);
            if (e > 0 && peso > peggiore) {
                peggiore = peso;
                scelta = b;
                canaleScelto = k;
            }
        }
        if (scelta == scatole.size()) break;  // every colour has a box of its own
        const Scatola s = scatole[scelta];
        std::sort(voci.begin() + std::ptrdiff_t(s.Inizio), voci.begin() + std::ptrdiff_t(s.Fine),
                  [&](const Voce& a, const Voce& b) { return canale(a.Colore, canaleScelto) < canale(b.Colore, canaleScelto); });
        double totale = 0;
        for (std::size_t i = s.Inizio; i < s.Fine; ++i) totale += voci[i].Volte;
        double finora = 0;
        std::size_t taglio = s.Inizio + 1;
        for (std::size_t i = s.Inizio; i + 1 < s.Fine; ++i) {
            finora += voci[i].Volte;
            taglio = i + 1;
            if (finora * 2 >= totale) break;
        }
        scatole[scelta] = {s.Inizio, taglio};
        scatole.push_back({taglio, s.Fine});
    }

    QList<QRgb> tavolozza;
    for (const Scatola& s : scatole) {
        double r = 0, g = 0, b = 0, n = 0;
        for (std::size_t i = s.Inizio; i < s.Fine; ++i) {
            r += qRed(voci[i].Colore) * double(voci[i].Volte);
            g += qGreen(voci[i].Colore) * double(voci[i].Volte);
            b += qBlue(voci[i].Colore) * double(voci[i].Volte);
            n += voci[i].Volte;
        }
        tavolozza.push_back(qRgb(qRound(r / n), qRound(g / n), qRound(b / n)));
    }
    return tavolozza;
}

// How far apart two colours look, roughly: the eye minds green most, blue least.
long Distanza(QRgb a, QRgb b) {
    const long dr = qRed(a) - qRed(b), dg = qGreen(a) - qGreen(b), db = qBlue(a) - qBlue(b);
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

int Vicino(const QList<QRgb>& tavolozza, QRgb c) {
    int migliore = 0;
    long distanza = -1;
    for (int i = 0; i < tavolozza.size(); ++i) {
        const long d = Distanza(c, tavolozza[i]);
        if (distanza < 0 || d < distanza) {
            distanza = d;
            migliore = i;
        }
    }
    return migliore;
}

// Writes the whole file or leaves the old one as it was.
bool Salva(const QString& nome, const QByteArray* dati, const QImage* immagine, const char* formato) {
    QSaveFile file(nome);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok && dati) ok = file.write(*dati) == dati->size();
    if (ok && immagine) ok = immagine->save(&file, formato);
    if (ok) ok = file.commit();
    if (!ok) {
        Di(QString("non riesco a scrivere %1: %2").arg(nome, file.errorString()));
        file.cancelWriting();
    }
    return ok;
}

// Reads back the bits-per-pixel field of a BMP's header.
int BitPerPixel(const QString& nome) {
    QFile file(nome);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray testa = file.read(30);
    if (testa.size() < 30 || !testa.startsWith("BM")) return -1;
    return quint8(testa[28]) | (quint8(testa[29]) << 8);
}

// Reads the written file back, as the program will, and compares it with
// what was drawn.
bool Verifica(const QString& nome, const QImage& atteso, int bitAttesi) {
    QImageReader lettore(nome);
    const QImage letta = lettore.read();
    if (letta.isNull()) {
        Di(QString("%1: appena scritto, ma non si rilegge (%2)").arg(nome, lettore.errorString()));
        return false;
    }
    if (letta.size() != atteso.size()) {
        Di(QString("%1: si rilegge %2 × %3 invece di %4 × %5")
               .arg(nome).arg(letta.width()).arg(letta.height()).arg(atteso.width()).arg(atteso.height()));
        return false;
    }
    if (bitAttesi > 0 && BitPerPixel(nome) != bitAttesi) {
        Di(QString("%1: l'intestazione dice %2 bit per pixel invece di %3").arg(nome).arg(BitPerPixel(nome)).arg(bitAttesi));
        return false;
    }
    const QImage a = atteso.convertToFormat(QImage::Format_ARGB32), b = letta.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                Di(QString("%1: il pixel (%2, %3) si rilegge %4 invece di %5")
                       .arg(nome).arg(x).arg(y).arg(Colore(b.pixel(x, y)), Colore(a.pixel(x, y))));
                return false;
            }
    return true;
}

int ScriviBmp8(const QImage& immagine, const QString& uscita) {
    QList<QRgb> tavolozza = Tavolozza(immagine);
    const int usati = int(tavolozza.size());
    QImage indicizzata(immagine.size(), QImage::Format_Indexed8);
    QHash<QRgb, int> giaVisti;
    for (int y = 0; y < immagine.height(); ++y) {
        uchar* riga = indicizzata.scanLine(y);
        for (int x = 0; x < immagine.width(); ++x) {
            const QRgb c = immagine.pixel(x, y);
            auto i = giaVisti.constFind(c);
            if (i == giaVisti.cend()) i = giaVisti.insert(c, Vicino(tavolozza, c));
            riga[x] = uchar(*i);
        }
    }
    // A full 256-entry palette, as every 256-colour bitmap carries.
    while (tavolozza.size() < 256) tavolozza.push_back(qRgb(0, 0, 0));
    indicizzata.setColorTable(tavolozza);
    if (!Salva(uscita, nullptr, &indicizzata, "BMP")) return EsitoErrore;
    if (!Verifica(uscita, indicizzata, 8)) {
        QFile::remove(uscita);
        return EsitoErrore;
    }
    std::printf("%s: %d × %d, 8 bit per pixel, %d colori\n", qPrintable(uscita), immagine.width(), immagine.height(),
                usati);
    return 0;
}

// --- 16 colours ---------------------------------------------------------

void Metti16(QByteArray& b, int v) {
    b.append(char(v & 0xff));
    b.append(char((v >> 8) & 0xff));
}
void Metti32(QByteArray& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xff));
}

// Qt writes no 4-bit BMP, so this one is written by hand: file header,
// info header, the 16 colours, then the rows bottom up, two pixels a byte
// (the left one in the high half), each row padded to 4 bytes.
QByteArray Bmp4(const std::vector<std::uint8_t>& indici, int l, int a) {
    const int byteRiga = ((l * 4 + 31) / 32) * 4;
    const std::uint32_t inizioPixel = 14 + 40 + 16 * 4;
    const std::uint32_t pixel = std::uint32_t(byteRiga) * std::uint32_t(a);
    QByteArray b;
    b.append("BM");
    Metti32(b, inizioPixel + pixel);
    Metti32(b, 0);  // two reserved words
    Metti32(b, inizioPixel);
    Metti32(b, 40);
    Metti32(b, std::uint32_t(l));
    Metti32(b, std::uint32_t(a));  // positive: rows bottom up
    Metti16(b, 1);                 // planes
    Metti16(b, 4);                 // bits per pixel
    Metti32(b, 0);                 // no compression
    Metti32(b, pixel);
    Metti32(b, 3780);  // 96 pixels per inch, as pixels per metre
    Metti32(b, 3780);
    Metti32(b, 16);  // colours in the palette
    Metti32(b, 0);   // all of them matter
    for (QRgb c : Sedici) {
        b.append(char(qBlue(c)));
        b.append(char(qGreen(c)));
        b.append(char(qRed(c)));
        b.append(char(0));
    }
    for (int y = a - 1; y >= 0; --y) {
        QByteArray riga(byteRiga, '\0');
        for (int x = 0; x < l; ++x) {
            const std::uint8_t i = indici[std::size_t(y) * std::size_t(l) + std::size_t(x)];
            riga[x / 2] = char(quint8(riga[x / 2]) | (x % 2 == 0 ? i << 4 : i));
        }
        b.append(riga);
    }
    return b;
}

int ScriviBmp4(const QImage& immagine, const QString& disegno, const QString& uscita) {
    const int l = immagine.width(), a = immagine.height();
    std::vector<std::uint8_t> indici(std::size_t(l) * std::size_t(a));
    std::array<bool, 16> usato{};
    for (int y = 0; y < a; ++y)
        for (int x = 0; x < l; ++x) {
            // A point where an edge runs right through a pixel's centre is a
            // blend of two colours: it takes the nearer standard one. Any
            // other colour is a fault in the drawing.
            const QRgb c = immagine.pixel(x, y);
            const auto trovato = std::min_element(Sedici.begin(), Sedici.end(), [c](QRgb p, QRgb q) {
                return Distanza(c, p) < Distanza(c, q);
            });
            if (std::abs(qRed(c) - qRed(*trovato)) > 40 || std::abs(qGreen(c) - qGreen(*trovato)) > 40 ||
                std::abs(qBlue(c) - qBlue(*trovato)) > 40) {
                Di(QString("%1: il pixel (%2, %3) è %4, che non è uno dei 16 colori standard")
                       .arg(disegno).arg(x).arg(y).arg(Colore(c)));
                return EsitoErrore;
            }
            const auto i = std::uint8_t(trovato - Sedici.begin());
            indici[std::size_t(y) * std::size_t(l) + std::size_t(x)] = i;
            usato[i] = true;
        }

    const QByteArray dati = Bmp4(indici, l, a);
    if (!Salva(uscita, &dati, nullptr, nullptr)) return EsitoErrore;
    QImage scritta(l, a, QImage::Format_ARGB32);
    for (int y = 0; y < a; ++y)
        for (int x = 0; x < l; ++x) scritta.setPixel(x, y, Sedici[indici[std::size_t(y) * std::size_t(l) + std::size_t(x)]]);
    if (!Verifica(uscita, scritta, 4)) {
        QFile::remove(uscita);
        return EsitoErrore;
    }
    std::printf("%s: %d × %d, 4 bit per pixel, %d colori, trasparente %s\n", qPrintable(uscita), l, a,
                int(std::count(usato.begin(), usato.end(), true)), qPrintable(Colore(scritta.pixel(0, a - 1))));
    return 0;
}

// --- PNG and enlarged copies --------------------------------------------

int ScriviPng(const QImage& immagine, const QString& uscita) {
    if (!Salva(uscita, nullptr, &immagine, "PNG")) return EsitoErrore;
    if (!Verifica(uscita, immagine, 0)) {
        QFile::remove(uscita);
        return EsitoErrore;
    }
    std::printf("%s: %d × %d, PNG con alfa\n", qPrintable(uscita), immagine.width(), immagine.height());
    return 0;
}

int Ingrandisci(const QStringList& argomenti) {
    // IMMAGINE USCITA VOLTE [--fondo RRGGBB]
    if (argomenti.size() != 3 && !(argomenti.size() == 5 && argomenti[3] == "--fondo")) {
        Uso();
        return EsitoUso;
    }
    bool ok = false;
    const int volte = argomenti[2].toInt(&ok);
    if (!ok || volte < 1 || volte > 64) {
        Di(QString("VOLTE dev'essere un intero da 1 a 64, non «%1»").arg(argomenti[2]));
        return EsitoUso;
    }
    std::optional<QColor> fondo;
    if (argomenti.size() == 5) {
        fondo = QColor::fromString(QString("#") + argomenti[4]);
        if (!fondo->isValid() || argomenti[4].size() != 6) {
            Di(QString("--fondo vuole un colore RRGGBB, non «%1»").arg(argomenti[4]));
            return EsitoUso;
        }
    }

    const QString nome = argomenti[0];
    QImage grande;
    if (nome.endsWith(".svg", Qt::CaseInsensitive)) {
        // A drawing is drawn big, not enlarged: that shows the shapes themselves.
        QSvgRenderer disegno;
        if (!ApriDisegno(disegno, nome)) return EsitoErrore;
        const QSizeF vista = disegno.viewBoxF().size();
        grande = Rendi(disegno, (vista * volte).toSize());
    } else {
        QImageReader lettore(nome);
        QImage immagine = lettore.read();
        if (immagine.isNull()) {
            Di(QString("non riesco a leggere %1: %2").arg(nome, lettore.errorString()));
            return EsitoErrore;
        }
        if (fondo && immagine.format() == QImage::Format_Indexed8 && immagine.colorCount() <= 16) {
            // A 16-colour glyph: its bottom-left pixel names the transparent colour.
            const int chiave = immagine.pixelIndex(0, immagine.height() - 1);
            immagine.setColor(chiave, fondo->rgb());
        }
        grande = immagine.convertToFormat(QImage::Format_ARGB32)
                     .scaled(immagine.size() * volte, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    if (fondo) {
        QImage dietro(grande.size(), QImage::Format_ARGB32);
        dietro.fill(*fondo);
        QPainter pittore(&dietro);
        pittore.drawImage(0, 0, grande);
        pittore.end();
        grande = dietro;
    }
    return Salva(argomenti[1], nullptr, &grande, "PNG") ? 0 : EsitoErrore;
}

}  // namespace

int main(int argc, char* argv[]) {
    // No window is ever shown: fonts and painting need no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication applicazione(argc, argv);
    QStringList argomenti = QGuiApplication::arguments();
    argomenti.removeFirst();

    if (argomenti.size() == 1 && (argomenti[0] == "--help" || argomenti[0] == "-h")) {
        Uso();
        return 0;
    }
    if (argomenti.isEmpty()) {
        Uso();
        return EsitoUso;
    }
    const QString formato = argomenti.takeFirst();
    if (formato == "ingrandisci") return Ingrandisci(argomenti);
    if (formato != "bmp8" && formato != "bmp4" && formato != "png") {
        Di(QString("formato sconosciuto «%1»").arg(formato));
        Uso();
        return EsitoUso;
    }
    if (argomenti.size() < 2 || argomenti.size() > 3) {
        Uso();
        return EsitoUso;
    }

    const QString nomeDisegno = argomenti[0], uscita = argomenti[1];
    QSvgRenderer disegno;
    if (!ApriDisegno(disegno, nomeDisegno)) return EsitoErrore;
    std::optional<QSize> dimensione;
    if (argomenti.size() == 3) {
        dimensione = LeggiDimensione(argomenti[2]);
        if (!dimensione) {
            Di(QString("dimensione «%1» non valida: scrivi LARGHEZZAxALTEZZA, per esempio 32x16").arg(argomenti[2]));
            return EsitoUso;
        }
    } else {
        dimensione = DimensioneDisegno(disegno, nomeDisegno);
        if (!dimensione) return EsitoErrore;
    }

    const bool sedici = formato == "bmp4";
    const QImage immagine = sedici ? RendiSenzaAntialiasing(disegno, *dimensione) : Rendi(disegno, *dimensione);
    if (formato == "png") return ScriviPng(immagine, uscita);
    if (!Opaca(immagine, nomeDisegno)) return EsitoErrore;
    return sedici ? ScriviBmp4(immagine, nomeDisegno, uscita) : ScriviBmp8(immagine, uscita);
}
