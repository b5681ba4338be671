// The pictures: a picture control and a glyph button's glyph, each drawn
// from its SVG drawing at the screen's own pixels, and the bitmap where a
// drawing cannot be drawn.
#include "platform/finestre/FormsInterni.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QIconEngine>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <QToolButton>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

QByteArray LeggiRisorsa(const QString& nome) {
    QFile file(nome);
    if (!file.open(QIODevice::ReadOnly)) throw Exception("Missing resource " + nome.toStdString());
    return file.readAll();
}

// A drawing's size in inches, from its width and height in inches.
QSizeF PolliciDisegno(const QByteArray& svg) {
    QXmlStreamReader lettore(svg);
    while (lettore.readNextStartElement()) {
        if (lettore.name() != QLatin1String("svg")) break;
        const auto pollici = [&](const char* nome) {
            QString valore = lettore.attributes().value(nome).toString();
            if (!valore.endsWith("in")) return -1.0;
            valore.chop(2);
            return valore.toDouble();
        };
        const QSizeF dimensione(pollici("width"), pollici("height"));
        if (dimensione.width() > 0 && dimensione.height() > 0) return dimensione;
        break;
    }
    throw Exception("A drawing needs its width and height in inches");
}

// A drawing's natural size on this screen, from its size in inches.
QSize DimensioneNaturale(const QString& nome) {
    const QSizeF pollici = PolliciDisegno(LeggiRisorsa(nome));
    return QSize(static_cast<int>(std::lround(pollici.width() * Screen->PixelsPerInch)),
                 static_cast<int>(std::lround(pollici.height() * Screen->PixelsPerInch)));
}

// The drawing a picture is drawn from: the picture itself when it is an
// SVG, else the resource of the same name with ".svg". None when there is
// no such resource or it cannot be drawn: then the bitmap is shown.
std::shared_ptr<QSvgRenderer> DisegnoDi(const QString& figura) {
    const int punto = figura.lastIndexOf('.');
    QFile file(punto < 0 ? figura : figura.left(punto) + ".svg");
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    auto disegno = std::make_shared<QSvgRenderer>(file.readAll());
    if (!disegno->isValid() || disegno->defaultSize().isEmpty()) return nullptr;
    return disegno;
}

// Makes the colour of the bottom-left pixel clear, as a glyph wants.
void SfondoTrasparente(QImage& immagine) {
    immagine = immagine.convertToFormat(QImage::Format_ARGB32);
    const QRgb trasparente = immagine.pixel(0, immagine.height() - 1);
    for (int y = 0; y < immagine.height(); ++y)
        for (int x = 0; x < immagine.width(); ++x)
            if (immagine.pixel(x, y) == trasparente) immagine.setPixel(x, y, qRgba(0, 0, 0, 0));
}

// A glyph: Numero images side by side, the bottom-left pixel's colour clear.
std::vector<QPixmap> Glifi(const QString& nome, int numero) {
    QImage immagine;
    if (!immagine.loadFromData(LeggiRisorsa(nome))) throw Exception("Unreadable picture " + nome.toStdString());
    SfondoTrasparente(immagine);
    std::vector<QPixmap> glifi;
    const int larghezza = immagine.width() / numero;
    for (int i = 0; i < numero; ++i)
        glifi.push_back(QPixmap::fromImage(immagine.copy(i * larghezza, 0, larghezza, immagine.height())));
    return glifi;
}

// A glyph drawn from its drawing at the size asked for, which is the
// screen's own pixels: as sharp as the text at any scale. The drawing
// holds Numero images side by side; the second, when there is one, shows
// while the button is disabled, and the colour of the bottom-left pixel
// is clear. The drawings are pixel grids: drawn at a whole multiple of
// their size, where every edge falls between pixels, then brought to the
// size asked pixel by pixel, so that no edge blends into the clear colour.
class GlifoDisegnato : public QIconEngine {
public:
    GlifoDisegnato(std::shared_ptr<QSvgRenderer> disegno, int numero) : Disegno(std::move(disegno)), Numero(numero) {}

    QPixmap pixmap(const QSize& dimensione, QIcon::Mode modo, QIcon::State) override {
        if (dimensione.isEmpty()) return QPixmap();
        const QSize propria = Dimensione();
        const int volte = std::max(1, static_cast<int>(std::ceil(std::max(
                                          static_cast<double>(dimensione.width()) / propria.width(),
                                          static_cast<double>(dimensione.height()) / propria.height()))));
        const bool spento = modo == QIcon::Disabled;
        const int quale = spento && Numero > 1 ? 1 : 0;
        QImage striscia(propria.width() * Numero * volte, propria.height() * volte, QImage::Format_ARGB32);
        striscia.fill(Qt::transparent);
        {
            QPainter pittore(&striscia);
            Disegno->render(&pittore);
        }
        SfondoTrasparente(striscia);
        const QImage immagine = striscia.copy(quale * propria.width() * volte, 0, propria.width() * volte,
                                              propria.height() * volte);
        QPixmap glifo =
            QPixmap::fromImage(immagine.scaled(dimensione, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        if (spento && Numero == 1) {  // greyed as the style greys any icon
            QStyleOption opzione;
            glifo = QApplication::style()->generatedIconPixmap(QIcon::Disabled, glifo, &opzione);
        }
        return glifo;
    }
    void paint(QPainter* pittore, const QRect& posto, QIcon::Mode modo, QIcon::State stato) override {
        const qreal rapporto = pittore->device()->devicePixelRatio();
        QPixmap glifo = pixmap(posto.size() * rapporto, modo, stato);
        glifo.setDevicePixelRatio(rapporto);
        pittore->drawPixmap(posto, glifo);
    }
    QIconEngine* clone() const override { return new GlifoDisegnato(*this); }

    // One image's size as laid out.
    QSize Dimensione() const { return QSize(Disegno->defaultSize().width() / Numero, Disegno->defaultSize().height()); }

private:
    std::shared_ptr<QSvgRenderer> Disegno;
    int Numero;
};

// A picture control. A drawing is drawn each time at the screen's own
// resolution, so that it is as sharp as the text at any scale; the label's
// bitmap (shown as it is, or stretched) is what shows without one.
class Figura : public QLabel {
public:
    using QLabel::QLabel;
    std::shared_ptr<QSvgRenderer> Disegno;

protected:
    void paintEvent(QPaintEvent* evento) override {
        if (!Disegno) return QLabel::paintEvent(evento);
        QRect posto = contentsRect();
        if (!hasScaledContents())  // where the label would put its bitmap
            posto = QStyle::alignedRect(layoutDirection(), alignment(), pixmap().deviceIndependentSize().toSize(), posto);
        QPainter pittore(this);
        Disegno->render(&pittore, QRectF(posto));
    }
};

}  // namespace

QLabel* NuovaFigura(const std::string& Picture, bool Stretch, QWidget* Padre, bool& Naturale) {
    auto* immagine = new Figura(Padre);
    const QString figura = QString::fromStdString(Picture);
    immagine->Disegno = DisegnoDi(figura);
    Naturale = figura.endsWith(".svg");
    if (Naturale) {
        if (!immagine->Disegno) throw Exception("Unreadable drawing " + Picture);
        const QSize naturale = DimensioneNaturale(figura);
        QPixmap bitmap(naturale);  // what the label holds, for those who ask it
        bitmap.fill(Qt::transparent);
        {
            QPainter pittore(&bitmap);
            immagine->Disegno->render(&pittore, QRectF(bitmap.rect()));
        }
        immagine->setPixmap(bitmap);
        immagine->setScaledContents(true);
        immagine->resize(naturale);
    } else {
        QPixmap bitmap;
        if (!bitmap.loadFromData(LeggiRisorsa(figura))) throw Exception("Unreadable picture " + Picture);
        immagine->setPixmap(bitmap);
        immagine->setScaledContents(Stretch);
    }
    return immagine;
}

void MettiGlifo(QToolButton* Bottone, const std::string& Glyph, int NumGlyphs) {
    const QString glifo = QString::fromStdString(Glyph);
    if (auto disegno = DisegnoDi(glifo)) {
        auto* disegnato = new GlifoDisegnato(std::move(disegno), NumGlyphs);
        Bottone->setIconSize(disegnato->Dimensione());
        Bottone->setIcon(QIcon(disegnato));
    } else {
        const std::vector<QPixmap> glifi = Glifi(glifo, NumGlyphs);
        QIcon icona(glifi[0]);
        if (glifi.size() > 1) icona.addPixmap(glifi[1], QIcon::Disabled);
        Bottone->setIcon(icona);
        Bottone->setIconSize(glifi[0].size());
    }
}
