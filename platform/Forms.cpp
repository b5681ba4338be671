#include "platform/Forms.h"

#include "platform/AnsiText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QSvgRenderer>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstdio>

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

namespace {

constexpr int PixelsPerInchLayout = 120;

// a * b / c, rounded to the nearest.
int MulDiv(int a, int b, int c) {
    return static_cast<int>(std::lround(static_cast<double>(a) * b / c));
}

// Runs a handler; whatever it raises goes to the application's handler.
template <class F> void Esegui(TObject* mittente, F&& gestore) {
    try {
        gestore();
    } catch (const std::exception& errore) {
        Application->HandleException(mittente, errore);
    }
}

// --- Colours and fonts ---------------------------------------------------

QColor Colore(TColor colore) {
    if (colore & 0x80000000u) {
        const QPalette tavolozza = QApplication::palette();
        switch (colore) {
        case clWindow: return tavolozza.color(QPalette::Base);
        case clWindowText: return tavolozza.color(QPalette::Text);
        case clHighlightText: return tavolozza.color(QPalette::HighlightedText);
        default: return tavolozza.color(QPalette::Button);  // clBtnFace
        }
    }
    return QColor(colore & 0xFF, (colore >> 8) & 0xFF, (colore >> 16) & 0xFF);
}

TColor ColoreDaNome(const QString& nome) {
    static const std::map<QString, TColor> nomi = {
        {"clNavy", clNavy},         {"clRed", clRed},       {"clLime", clLime},
        {"clYellow", clYellow},     {"clWindow", clWindow}, {"clWindowText", clWindowText},
        {"clHighlightText", clHighlightText}, {"clBtnFace", clBtnFace}};
    const auto trovato = nomi.find(nome);
    if (trovato == nomi.end()) throw Exception("Layout: unknown colour " + nome.toStdString());
    return trovato->second;
}

struct Carattere {
    QString Nome = "MS Sans Serif";
    int Altezza = 13;  // character height in pixels
    bool Grassetto = false;
    TColor Colore = clWindowText;

    QFont Font() const {
        QFont font(Nome);
        font.setPixelSize(Altezza);
        font.setBold(Grassetto);
        return font;
    }
};

Carattere LeggiCarattere(const QJsonObject& json) {
    Carattere carattere;
    carattere.Nome = json.value("Name").toString(carattere.Nome);
    carattere.Altezza = json.value("Height").toInt(carattere.Altezza);
    carattere.Grassetto = json.value("Style").toArray().contains(QJsonValue("fsBold"));
    if (json.contains("Color")) carattere.Colore = ColoreDaNome(json.value("Color").toString());
    return carattere;
}

// The height of a line of text in the font, as the scaling rule measures it.
int AltezzaTesto(const Carattere& carattere) { return QFontMetrics(carattere.Font()).height(); }

void ApplicaColoreTesto(QWidget* widget, TColor colore) {
    QPalette tavolozza = widget->palette();
    const QColor c = Colore(colore);
    tavolozza.setColor(QPalette::WindowText, c);
    tavolozza.setColor(QPalette::Text, c);
    tavolozza.setColor(QPalette::ButtonText, c);
    widget->setPalette(tavolozza);
}

// --- Key codes -----------------------------------------------------------

unsigned short CodiceTasto(int tasto) {
    switch (tasto) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Space: return VK_SPACE;
    default: break;
    }
    if ((tasto >= Qt::Key_0 && tasto <= Qt::Key_9) || (tasto >= Qt::Key_A && tasto <= Qt::Key_Z))
        return static_cast<unsigned short>(tasto);  // Qt's codes are the ASCII ones
    return 0;
}

TShiftState StatoMaiuscole(Qt::KeyboardModifiers modificatori) {
    TShiftState stato = 0;
    if (modificatori & Qt::ShiftModifier) stato |= ssShift;
    if (modificatori & Qt::AltModifier) stato |= ssAlt;
    if (modificatori & Qt::ControlModifier) stato |= ssCtrl;
    return stato;
}

// --- The widgets behind the controls ---------------------------------------

// Keeps a box's text to what code page 1252 holds, in capitals if asked.
class TestoAnsi : public QValidator {
public:
    TestoAnsi(bool maiuscole, QObject* padre) : QValidator(padre), Maiuscole(maiuscole) {}

    State validate(QString& testo, int&) const override {
        if (Maiuscole) {
            for (QChar& c : testo) {
                // Only a capital the code page has replaces its letter (ß stays).
                const QChar grande = c.toUpper();
                if (grande != c && UnicodeToAnsi(QString(grande)) != "?") c = grande;
            }
        }
        const QString ammesso = AnsiToUnicode(UnicodeToAnsi(testo));
        if (ammesso != testo) testo = ammesso;
        return Acceptable;
    }

private:
    bool Maiuscole;
};

class CasellaTesto : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    std::function<void(unsigned short, TShiftState)> Rilasciato;

protected:
    void keyReleaseEvent(QKeyEvent* evento) override {
        QLineEdit::keyReleaseEvent(evento);
        if (evento->isAutoRepeat() || !Rilasciato) return;  // held keys count once, on release
        Rilasciato(CodiceTasto(evento->key()), StatoMaiuscole(evento->modifiers()));
    }
    void focusInEvent(QFocusEvent* evento) override {
        QLineEdit::focusInEvent(evento);
        if (evento->reason() != Qt::MouseFocusReason) selectAll();
    }
};

class Chiudi : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* evento) override {
        if (evento->key() == Qt::Key_Return || evento->key() == Qt::Key_Enter) {
            if (!evento->isAutoRepeat()) click();
            return;
        }
        QPushButton::keyPressEvent(evento);
    }
};

class Cornice : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> AllaChiusura;
    // An outer size and place, frame included, to take at the first
    // showing; empty when the window is sized by its client area.
    QSize Esterno;
    QPoint Posto;

protected:
    void closeEvent(QCloseEvent* evento) override {
        QWidget::closeEvent(evento);
        Esterno = QSize();  // later showings keep whatever size the user gave it
        if (AllaChiusura) AllaChiusura();
    }
    // A window manager may frame a window a little after it is shown: then
    // the size is taken frameless at once and again when the frame shows.
    void showEvent(QShowEvent* evento) override {
        QWidget::showEvent(evento);
        if (Esterno.isEmpty()) return;
        if (PrendiEsterno()) return;
        auto* attesa = new QTimer(this);
        attesa->setInterval(10);
        QObject::connect(attesa, &QTimer::timeout, this, [this, attesa, volte = 0]() mutable {
            if (Esterno.isEmpty() || PrendiEsterno() || ++volte == 100) attesa->deleteLater();
        });
        attesa->start();
    }

private:
    // Sizes and places the window by its frame; false while it has none.
    bool PrendiEsterno() {
        const QSize cornice = frameGeometry().size() - size();
        resize(Esterno - cornice);
        move(Posto);
        return !cornice.isNull();
    }
};

// --- Pictures --------------------------------------------------------------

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

// A drawing rendered at its natural size on this screen.
QPixmap Disegno(const QString& nome, QSize& dimensione) {
    const QByteArray svg = LeggiRisorsa(nome);
    const QSizeF pollici = PolliciDisegno(svg);
    dimensione = QSize(static_cast<int>(std::lround(pollici.width() * Screen->PixelsPerInch)),
                       static_cast<int>(std::lround(pollici.height() * Screen->PixelsPerInch)));
    QSvgRenderer disegnatore(svg);
    const qreal rapporto = qApp->devicePixelRatio();
    QPixmap immagine(dimensione * rapporto);
    immagine.setDevicePixelRatio(rapporto);
    immagine.fill(Qt::transparent);
    QPainter pittore(&immagine);
    disegnatore.render(&pittore, QRectF(QPointF(0, 0), dimensione));
    return immagine;
}

// A glyph: Numero images side by side, the bottom-left pixel's colour clear.
std::vector<QPixmap> Glifi(const QString& nome, int numero) {
    QImage immagine;
    if (!immagine.loadFromData(LeggiRisorsa(nome))) throw Exception("Unreadable picture " + nome.toStdString());
    immagine = immagine.convertToFormat(QImage::Format_ARGB32);
    const QRgb trasparente = immagine.pixel(0, immagine.height() - 1);
    for (int y = 0; y < immagine.height(); ++y)
        for (int x = 0; x < immagine.width(); ++x)
            if (immagine.pixel(x, y) == trasparente) immagine.setPixel(x, y, qRgba(0, 0, 0, 0));
    std::vector<QPixmap> glifi;
    const int larghezza = immagine.width() / numero;
    for (int i = 0; i < numero; ++i)
        glifi.push_back(QPixmap::fromImage(immagine.copy(i * larghezza, 0, larghezza, immagine.height())));
    return glifi;
}

}  // namespace

// --- Controls --------------------------------------------------------------

bool TControl::Visible() const { return W->isVisibleTo(W->window()); }
void TControl::SetVisible(bool Value) { W->setVisible(Value); }
bool TControl::Enabled() const { return W->isEnabled(); }
void TControl::SetEnabled(bool Value) { W->setEnabled(Value); }
std::string TControl::Hint() const { return UnicodeToAnsi(W->toolTip()); }

void TControl::SetColor(TColor Value) {
    QPalette tavolozza = W->palette();
    tavolozza.setColor(qobject_cast<QLineEdit*>(W) || qobject_cast<QPlainTextEdit*>(W) ? QPalette::Base
                                                                                        : QPalette::Window,
                       Colore(Value));
    W->setPalette(tavolozza);
}

std::string TLabel::Caption() const { return UnicodeToAnsi(static_cast<QLabel*>(Widget())->text()); }

void TLabel::SetCaption(const std::string& Value) {
    auto* etichetta = static_cast<QLabel*>(Widget());
    etichetta->setText(AnsiToUnicode(Value));
    etichetta->adjustSize();  // grows to the right from its left edge
}

std::string TEdit::Text() const { return UnicodeToAnsi(static_cast<QLineEdit*>(Widget())->text()); }

void TEdit::SetText(const std::string& Value) {
    // Text put in by the program is shown as it is; only typing is changed.
    auto* casella = static_cast<QLineEdit*>(Widget());
    const QValidator* filtro = casella->validator();
    casella->setValidator(nullptr);
    casella->setText(AnsiToUnicode(Value));
    casella->setValidator(filtro);
}

bool TEdit::ReadOnly() const { return static_cast<QLineEdit*>(Widget())->isReadOnly(); }
void TEdit::SetReadOnly(bool Value) { static_cast<QLineEdit*>(Widget())->setReadOnly(Value); }
void TEdit::SelectAll() { static_cast<QLineEdit*>(Widget())->selectAll(); }
void TEdit::SetFocus() { Widget()->setFocus(Qt::OtherFocusReason); }

int TStrings::Count() const {
    const QTextDocument* testo = static_cast<QPlainTextEdit*>(Box)->document();
    return testo->isEmpty() ? 0 : testo->blockCount();
}

std::string TStrings::operator[](int Index) const {
    return UnicodeToAnsi(static_cast<QPlainTextEdit*>(Box)->document()->findBlockByNumber(Index).text());
}

void TStrings::Add(const std::string& Line) {
    auto* casella = static_cast<QPlainTextEdit*>(Box);
    casella->appendPlainText(AnsiToUnicode(Line));
    casella->verticalScrollBar()->setValue(casella->verticalScrollBar()->maximum());
}

// --- Forms -------------------------------------------------------------------

// Builds a form's window and controls from its layout, scaled to the screen.
class TForm::Costruttore {
public:
    Costruttore(TForm& form, const QJsonObject& layout) : Form(form), Json(layout) {
        // The scaling rule: the window font follows the screen's resolution;
        // the rest follows that font's text height. The text height as laid
        // out is measured with the face in use, so a stand-in face at the
        // layout's resolution leaves the window exactly as laid out.
        CarattereFinestra = LeggiCarattere(Json.value("Font").toObject());
        Prima = AltezzaTesto(CarattereFinestra);
        const int ppiLayout = Json.value("PixelsPerInch").toInt(PixelsPerInchLayout);
        CarattereFinestra.Altezza = MulDiv(CarattereFinestra.Altezza, Screen->PixelsPerInch, ppiLayout);
        Dopo = AltezzaTesto(CarattereFinestra);
        Suggerimenti = Json.value("ShowHint").toBool(false);
    }

    void Costruisci() {
        Finestra = new Cornice;
        Form.Finestra = Finestra;
        Finestra->setObjectName(Json.value("Name").toString());
        Finestra->setWindowTitle(Json.value("Caption").toString());
        Finestra->setFont(CarattereFinestra.Font());
        Finestra->setAutoFillBackground(true);
        QPalette tavolozza = Finestra->palette();
        tavolozza.setColor(QPalette::Window, Colore(ColoreDaNome(Json.value("Color").toString("clBtnFace"))));
        Finestra->setPalette(tavolozza);
        ApplicaColoreTesto(Finestra, CarattereFinestra.Colore);

        for (const QJsonValue voce : Json.value("Controls").toArray()) Controllo(voce.toObject());
        if (Riempie) {
            auto* disposizione = new QVBoxLayout(Finestra);
            disposizione->setContentsMargins(0, 0, 0, 0);
            disposizione->addWidget(Riempie);
        }
        OrdineTab();
        Bordo();
    }

private:
    int Scala(int valore) const { return MulDiv(valore, Dopo, Prima); }

    void Controllo(const QJsonObject& c) {
        const QString tipo = c.value("Type").toString();
        const std::string nome = c.value("Name").toString().toStdString();
        std::unique_ptr<TControl> controllo;
        Naturale = false;
        if (tipo == "TLabel") controllo = std::make_unique<TLabel>(new QLabel(c.value("Caption").toString(), Finestra), nome);
        else if (tipo == "TEdit") controllo = Casella(c, nome);
        else if (tipo == "TMemo") controllo = Righe(c, nome);
        else if (tipo == "TImage") controllo = Immagine(c, nome);
        else if (tipo == "TSpeedButton") controllo = BottoneVeloce(c, nome);
        else if (tipo == "TBitBtn") controllo = BottoneChiudi(c, nome);
        else throw Exception("Layout: unknown control kind " + tipo.toStdString());

        QWidget* widget = controllo->Widget();
        widget->setObjectName(c.value("Name").toString());
        Carattere carattere = CarattereFinestra;
        if (c.contains("Font")) {
            carattere = LeggiCarattere(c.value("Font").toObject());
            carattere.Altezza = Scala(carattere.Altezza);
            ApplicaColoreTesto(widget, carattere.Colore);
        }
        widget->setFont(carattere.Font());
        const QRect posto(Scala(c.value("Left").toInt()), Scala(c.value("Top").toInt()), Scala(c.value("Width").toInt()),
                          Scala(c.value("Height").toInt()));
        if (Naturale) widget->move(posto.topLeft());  // a drawing keeps its natural size
        else widget->setGeometry(posto);
        if (tipo == "TLabel" && c.value("AutoSize").toBool(true)) widget->adjustSize();
        if (c.value("Align").toString() == "alClient") Riempie = widget;  // fills the client area as it resizes

        const bool casella = tipo == "TEdit" || tipo == "TMemo";
        controllo->SetColor(c.contains("Color") ? ColoreDaNome(c.value("Color").toString()) : casella ? clWindow : clBtnFace);
        if (!casella && c.contains("Color")) widget->setAutoFillBackground(true);
        if (Suggerimenti && c.contains("Hint")) widget->setToolTip(c.value("Hint").toString());
        widget->setEnabled(c.value("Enabled").toBool(true));
        widget->setVisible(c.value("Visible").toBool(true));
        if (c.contains("TabOrder")) Tab.emplace_back(c.value("TabOrder").toInt(), widget);
        Form.Controlli.push_back(std::move(controllo));
    }

    // The layout names the handler of a control's click; Collega sets it.
    void Click(const QJsonObject& c, const char* evento, TNotifyEvent& campo) {
        if (c.contains(evento))
            Form.Eventi.push_back({c.value(evento).toString().toStdString(),
                                   [&campo](const TNotifyEvent& gestore) { campo = gestore; }, {}});
    }

    std::unique_ptr<TControl> Casella(const QJsonObject& c, const std::string& nome) {
        auto* casella = new CasellaTesto(c.value("Text").toString(), Finestra);
        casella->setValidator(new TestoAnsi(c.value("CharCase").toString() == "ecUpperCase", casella));
        casella->setReadOnly(c.value("ReadOnly").toBool(false));
        auto edit = std::make_unique<TEdit>(casella, nome);
        if (c.contains("OnKeyUp"))
            Form.Eventi.push_back({c.value("OnKeyUp").toString().toStdString(), {},
                                   [e = edit.get()](const TKeyEvent& gestore) { e->OnKeyUp = gestore; }});
        casella->Rilasciato = [e = edit.get()](unsigned short tasto, TShiftState stato) {
            if (e->OnKeyUp) Esegui(e, [&] { e->OnKeyUp(e, tasto, stato); });
        };
        return edit;
    }

    std::unique_ptr<TControl> Righe(const QJsonObject& c, const std::string& nome) {
        auto* casella = new QPlainTextEdit(Finestra);
        QStringList righe;
        for (const QJsonValue riga : c.value("Lines").toArray()) righe << riga.toString();
        casella->setPlainText(righe.join('\n'));
        casella->setLineWrapMode(c.value("WordWrap").toBool(true) ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        casella->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        casella->setVerticalScrollBarPolicy(c.value("ScrollBars").toString() == "ssVertical" ? Qt::ScrollBarAlwaysOn
                                                                                             : Qt::ScrollBarAlwaysOff);
        casella->setTabChangesFocus(true);  // Tab moves on; Enter makes a new line
        return std::make_unique<TMemo>(casella, nome);
    }

    std::unique_ptr<TControl> Immagine(const QJsonObject& c, const std::string& nome) {
        auto* immagine = new QLabel(Finestra);
        const QString figura = c.value("Picture").toString();
        if (figura.endsWith(".svg")) {
            // A drawing is shown at its natural size, whatever the layout says.
            QSize naturale;
            immagine->setPixmap(Disegno(figura, naturale));
            immagine->resize(naturale);
            Naturale = true;
        } else {
            QPixmap bitmap;
            if (!bitmap.loadFromData(LeggiRisorsa(figura))) throw Exception("Unreadable picture " + figura.toStdString());
            immagine->setPixmap(bitmap);
            immagine->setScaledContents(c.value("Stretch").toBool(false));
        }
        auto controllo = std::make_unique<TImage>(immagine, nome);
        const QJsonArray menu = c.value("PopupMenu").toArray();
        if (!menu.isEmpty()) {
            auto* tendina = new QMenu(immagine);
            for (const QJsonValue voce : menu) {
                QAction* azione = tendina->addAction(voce.toObject().value("Caption").toString());
                Form.Eventi.push_back({voce.toObject().value("OnClick").toString().toStdString(),
                                       [azione, mittente = controllo.get()](const TNotifyEvent& gestore) {
                                           QObject::connect(azione, &QAction::triggered, azione, [gestore, mittente] {
                                               Esegui(mittente, [&] { gestore(mittente); });
                                           });
                                       },
                                       {}});
            }
            immagine->setContextMenuPolicy(Qt::CustomContextMenu);
            QObject::connect(immagine, &QWidget::customContextMenuRequested, tendina,
                             [immagine, tendina](const QPoint& punto) { tendina->popup(immagine->mapToGlobal(punto)); });
        }
        return controllo;
    }

    std::unique_ptr<TControl> BottoneVeloce(const QJsonObject& c, const std::string& nome) {
        auto* bottone = new QToolButton(Finestra);
        bottone->setFocusPolicy(Qt::NoFocus);
        const std::vector<QPixmap> glifi = Glifi(c.value("Glyph").toString(), c.value("NumGlyphs").toInt(1));
        QIcon icona(glifi[0]);
        if (glifi.size() > 1) icona.addPixmap(glifi[1], QIcon::Disabled);
        bottone->setIcon(icona);
        bottone->setIconSize(glifi[0].size());
        auto veloce = std::make_unique<TSpeedButton>(bottone, nome);
        Click(c, "OnClick", veloce->OnClick);
        QObject::connect(bottone, &QToolButton::clicked, bottone, [v = veloce.get()] {
            if (v->OnClick) Esegui(v, [&] { v->OnClick(v); });
        });
        return veloce;
    }

    std::unique_ptr<TControl> BottoneChiudi(const QJsonObject& c, const std::string& nome) {
        if (c.value("Kind").toString() != "bkClose") throw Exception("Layout: only close buttons are known");
        auto* bottone = new Chiudi(QStringLiteral("&Close"), Finestra);
        bottone->setIcon(bottone->style()->standardIcon(QStyle::SP_DialogCloseButton));
        bottone->setAutoDefault(false);  // Enter and Esc elsewhere leave it alone
        auto chiudi = std::make_unique<TBitBtn>(bottone, nome);
        Click(c, "OnClick", chiudi->OnClick);
        QObject::connect(bottone, &QPushButton::clicked, bottone, [this_form = &Form, b = chiudi.get()] {
            Esegui(b, [&] {
                if (b->OnClick) b->OnClick(b);
                this_form->Close();
            });
        });
        return chiudi;
    }

    void OrdineTab() {
        std::stable_sort(Tab.begin(), Tab.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 1; i < Tab.size(); ++i) QWidget::setTabOrder(Tab[i - 1].second, Tab[i].second);
        if (!Tab.empty()) Tab.front().second->setFocus(Qt::OtherFocusReason);
    }

    // Title-bar buttons, border and size; the screen position as laid out.
    void Bordo() {
        Qt::WindowFlags bandiere = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        const QJsonArray icone = Json.value("BorderIcons").toArray();
        if (icone.contains(QJsonValue("biSystemMenu"))) bandiere |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (icone.contains(QJsonValue("biMinimize"))) bandiere |= Qt::WindowMinimizeButtonHint;
        if (icone.contains(QJsonValue("biMaximize"))) bandiere |= Qt::WindowMaximizeButtonHint;
        Finestra->setWindowFlags(bandiere);
        const QSize cliente(Scala(Json.value("ClientWidth").toInt()), Scala(Json.value("ClientHeight").toInt()));
        if (Json.contains("Width")) {
            // An outer size as laid out, at any resolution. Until the window
            // is framed on screen, its frame is taken to be the layout's.
            Finestra->Esterno = QSize(Json.value("Width").toInt(), Json.value("Height").toInt());
            Finestra->Posto = QPoint(Json.value("Left").toInt(), Json.value("Top").toInt());
            Finestra->resize(QSize(Json.value("ClientWidth").toInt(), Json.value("ClientHeight").toInt()));
        } else if (Json.value("BorderStyle").toString() == "bsSingle") {
            Finestra->setFixedSize(cliente);
        } else {
            Finestra->resize(cliente);
        }
        Finestra->move(Json.value("Left").toInt(), Json.value("Top").toInt());
        Finestra->AllaChiusura = [form = &Form] {
            if (Application && Application->MainForm() == form) QCoreApplication::quit();
        };
    }

    TForm& Form;
    const QJsonObject& Json;
    Carattere CarattereFinestra;
    int Prima = 0, Dopo = 0;  // the window font's text height as laid out and now
    bool Suggerimenti = false;
    bool Naturale = false;  // the control being built has its own size
    QWidget* Riempie = nullptr;  // the control that fills the client area
    Cornice* Finestra = nullptr;
    std::vector<std::pair<int, QWidget*>> Tab;
};

TForm::TForm(const std::string& Layout) {
    const QString nome = ":/layout/" + QString::fromStdString(Layout) + ".json";
    QJsonParseError problema{};
    const QJsonObject json = QJsonDocument::fromJson(LeggiRisorsa(nome), &problema).object();
    if (problema.error != QJsonParseError::NoError)
        throw Exception("Broken layout " + nome.toStdString() + ": " + problema.errorString().toStdString());
    try {
        Costruttore(*this, json).Costruisci();
    } catch (...) {
        delete Finestra;  // no destructor runs for a half-made form
        throw;
    }
}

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

int TForm::ShowModal() {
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
    return mrCancel;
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

// --- Dialogs and the application ---------------------------------------------

int MessageDlg(const std::string& Msg, TMsgDlgType, TMsgDlgButtons Buttons) {
    QMessageBox::StandardButtons bottoni;
    if (Buttons & mbYes) bottoni |= QMessageBox::Yes;
    if (Buttons & mbNo) bottoni |= QMessageBox::No;
    QMessageBox scatola(QMessageBox::Warning, AnsiToUnicode(Application->Title()), AnsiToUnicode(Msg), bottoni);
    scatola.setEscapeButton(QMessageBox::No);  // closing the box answers No
    return scatola.exec() == QMessageBox::Yes ? mrYes : mrNo;
}

std::string TestoErrore(const std::string& Message) {
    return !Message.empty() && Message.back() == '.' ? Message : Message + ".";
}

TApplication::TApplication(int& argc, char** argv) {
    // The layouts name the classic face; a free one stands in where it is missing.
    QFont::insertSubstitutions("MS Sans Serif", {"DejaVu Sans", "Liberation Sans"});
    App = std::make_unique<QApplication>(argc, argv);
    App->setQuitOnLastWindowClosed(false);  // the main form's closing ends the loop
    App->setWindowIcon(QIcon(":/MAINICON"));
    Schermo.PixelsPerInch = static_cast<int>(std::lround(App->primaryScreen()->logicalDotsPerInchY()));
    Screen = &Schermo;
    Application = this;
}

TApplication::~TApplication() {
    while (!Forms.empty()) Forms.pop_back();
    Application = nullptr;
    Screen = nullptr;
}

void TApplication::AggiungiForm(std::unique_ptr<TForm> Form) { Forms.push_back(std::move(Form)); }

void TApplication::Run() {
    if (MainForm()) MainForm()->Show();
    App->exec();
}

std::string TApplication::Title() const {
    return UnicodeToAnsi(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
}

void TApplication::HandleException(TObject* Sender, const std::exception& E) {
    if (OnException) OnException(Sender, E);
    else ShowException(E);
}

void TApplication::ShowException(const std::exception& E) {
    const QString testo = QString::fromLocal8Bit(TestoErrore(MessaggioConMotivo(E)));
    QMessageBox scatola(QMessageBox::Critical, AnsiToUnicode(Title()), testo, QMessageBox::Ok);
    scatola.exec();
}

void MostraErroreAvvio(int argc, char** argv, const std::string& Message) {
    const std::string titolo = QFileInfo(QString::fromLocal8Bit(argv[0])).completeBaseName().toStdString();
    std::fprintf(stderr, "%s: %s\n", titolo.c_str(), Message.c_str());
    // A box only where somebody can see it and close it.
    const QString piattaforma = qEnvironmentVariable("QT_QPA_PLATFORM");
    const bool schermo = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!schermo || piattaforma.startsWith("offscreen") || piattaforma.startsWith("minimal")) return;
    QApplication app(argc, argv);
    QMessageBox scatola(QMessageBox::Critical, QString::fromStdString(titolo),
                        QString::fromLocal8Bit(TestoErrore(Message)), QMessageBox::Ok);
    scatola.exec();
}
