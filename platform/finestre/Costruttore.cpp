// Building a form from its layout (platform/finestre/Disposizione.h): the
// window, then each control in the layout's order, scaled to the screen;
// then what joins controls (labels and the controls they name, menus lent
// from one control to another), the control that fills the window, the Tab
// order, and the window's border, size and place.
#include "platform/finestre/FormsInterni.h"

#include "platform/finestre/Disposizione.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

namespace {

// a * b / c, rounded to the nearest.
int MulDiv(int a, int b, int c) { return static_cast<int>(std::lround(static_cast<double>(a) * b / c)); }

// Runs a handler; whatever it raises goes to the application's handler.
template <class F> void Esegui(TObject* mittente, F&& gestore) {
    try {
        gestore();
    } catch (const std::exception& errore) {
        Application->HandleException(mittente, errore);
    }
}

QFont Font(const DescrizioneCarattere& carattere) {
    QFont font(QString::fromStdString(carattere.Nome));
    font.setPixelSize(carattere.Altezza);
    font.setBold(carattere.Grassetto);
    return font;
}

// The height of a line of text in the font, as the scaling rule measures it.
int AltezzaTesto(const DescrizioneCarattere& carattere) { return QFontMetrics(Font(carattere)).height(); }

void ApplicaColoreTesto(QWidget* widget, TColor colore) {
    QPalette tavolozza = widget->palette();
    const QColor c = Colore(colore);
    tavolozza.setColor(QPalette::WindowText, c);
    tavolozza.setColor(QPalette::Text, c);
    tavolozza.setColor(QPalette::ButtonText, c);
    widget->setPalette(tavolozza);
}

// A label sized to its caption keeps to the width laid out for it: where
// the face in use draws the caption wider, a narrower cut of the face does,
// and only when the narrowest is still too wide, a smaller size.
void Adatta(QWidget* etichetta, int larghezza) {
    QFont font = etichetta->font();
    const auto prova = [&] {
        etichetta->setFont(font);
        etichetta->adjustSize();
        return etichetta->width() <= larghezza;
    };
    if (prova()) return;
    for (const int stretto : {QFont::SemiCondensed, QFont::Condensed}) {
        font.setStretch(stretto);
        if (prova()) return;
    }
    while (font.pixelSize() > 1) {
        font.setPixelSize(font.pixelSize() - 1);
        if (prova()) return;
    }
}

}  // namespace

// Builds a form's window and controls from its layout's description, scaled
// to the screen. Until the form takes them over, the window it made (and
// with it every control's widget) is deleted with it.
class TForm::Costruttore {
public:
    Costruttore(TForm& form, const Disposizione& disposizione) : Form(form), D(disposizione) {
        // The scaling rule: the window font follows the screen's resolution;
        // the rest follows that font's text height. The text height as laid
        // out is measured with the face in use, so a stand-in face at the
        // layout's resolution leaves the window exactly as laid out.
        CarattereFinestra = D.Font;
        Prima = AltezzaTesto(CarattereFinestra);
        CarattereFinestra.Altezza = MulDiv(CarattereFinestra.Altezza, Screen->PixelsPerInch, D.PixelsPerInch);
        Dopo = AltezzaTesto(CarattereFinestra);
    }

    void Costruisci() {
        Finestra = NuovaFinestra();
        for (const DescrizioneControllo& c : D.Controlli) Controllo(c);
        for (const DescrizioneControllo& c : D.Controlli) Etichetta(c);
        for (const DescrizioneControllo& c : D.Controlli) AltreVoci(c);
        Riempimento();
        OrdineTab();
        Bordo();
    }

    // What the form takes over.
    std::unique_ptr<Cornice> Finestra;
    std::vector<std::unique_ptr<TControl>> Controlli;
    std::vector<std::unique_ptr<TMenuItem>> Voci;
    std::vector<Evento> Eventi;

private:
    int Scala(int valore) const { return MulDiv(valore, Dopo, Prima); }

    // The window: its name, caption, font and colours.
    std::unique_ptr<Cornice> NuovaFinestra() const {
        auto finestra = std::make_unique<Cornice>();
        finestra->setObjectName(QString::fromStdString(D.Nome));
        finestra->setWindowTitle(QString::fromStdString(D.Caption));
        finestra->setFont(Font(CarattereFinestra));
        finestra->setAutoFillBackground(true);
        QPalette tavolozza = finestra->palette();
        tavolozza.setColor(QPalette::Window, Colore(D.Color));
        finestra->setPalette(tavolozza);
        ApplicaColoreTesto(finestra.get(), CarattereFinestra.Colore);
        return finestra;
    }

    // A control of the layout, made as its kind is, then given its place,
    // look, hint and state.
    void Controllo(const DescrizioneControllo& c) {
        Naturale = false;
        std::unique_ptr<TControl> controllo = Crea(c);
        QWidget* widget = controllo->Widget();
        widget->setObjectName(QString::fromStdString(c.Nome));
        Colloca(c, widget);
        const bool casella = c.Tipo == TipoControllo::TEdit || c.Tipo == TipoControllo::TMemo;
        controllo->SetColor(c.Color ? *c.Color : casella ? clWindow : clBtnFace);
        if (!casella && c.Color) widget->setAutoFillBackground(true);
        Suggerimento(c, *controllo);
        widget->setEnabled(c.Enabled);
        widget->setVisible(c.Visible);
        if (c.TabOrder) Tab.emplace_back(*c.TabOrder, widget);
        Controlli.push_back(std::move(controllo));
    }

    std::unique_ptr<TControl> Crea(const DescrizioneControllo& c) {
        switch (c.Tipo) {
        case TipoControllo::TLabel:
            return std::make_unique<TLabel>(new QLabel(QString::fromStdString(c.Caption), Finestra.get()), c.Nome);
        case TipoControllo::TEdit: return Casella(c);
        case TipoControllo::TMemo: return Righe(c);
        case TipoControllo::TImage: return Immagine(c);
        case TipoControllo::TSpeedButton: return BottoneVeloce(c);
        case TipoControllo::TBitBtn: return BottoneChiudi(c);
        }
        throw Exception("Layout: control " + c.Nome + " of no known kind");
    }

    // The control's font and its place and size, scaled.
    void Colloca(const DescrizioneControllo& c, QWidget* widget) {
        DescrizioneCarattere carattere = CarattereFinestra;
        if (c.Font) {
            carattere = *c.Font;
            carattere.Altezza = Scala(carattere.Altezza);
            ApplicaColoreTesto(widget, carattere.Colore);
        }
        widget->setFont(Font(carattere));
        const QRect posto(Scala(c.Left), Scala(c.Top), Scala(c.Width), Scala(c.Height));
        if (Naturale) widget->move(posto.topLeft());  // a drawing keeps its natural size
        else widget->setGeometry(posto);
        if (c.Tipo == TipoControllo::TLabel && c.AutoSize) Adatta(widget, posto.width());
        if (c.RiempieCliente) Riempie = widget;  // fills the client area as it resizes
    }

    // The hint, which names the key that does the same, as the tooltip when
    // the window shows hints; and what a screen reader says of the control:
    // its description is its hint; its name is its own text (labels, the
    // close button), else the label that names it, else its hint, and a
    // control that is the whole window takes the window's caption. The
    // control keeps how its hint shows, for a hint the program gives it.
    void Suggerimento(const DescrizioneControllo& c, TControl& controllo) {
        QWidget* widget = controllo.Widget();
        if (!c.ShortCut.empty())
            controllo.TastoSuggerito =
                QKeySequence(QString::fromStdString(c.ShortCut)).toString(QKeySequence::NativeText).toStdString();
        controllo.SuggerimentoVisibile = D.ShowHint;
        const bool testoProprio = c.Tipo == TipoControllo::TLabel || c.Tipo == TipoControllo::TBitBtn;
        const bool nominato = std::any_of(D.Controlli.begin(), D.Controlli.end(),
                                          [&](const DescrizioneControllo& e) { return e.FocusControl == c.Nome; });
        controllo.NomeDalSuggerimento = !testoProprio && !nominato;
        if (!c.Hint.empty()) controllo.Suggerisci(QString::fromStdString(c.Hint));
        else if (controllo.NomeDalSuggerimento && c.RiempieCliente)
            widget->setAccessibleName(QString::fromStdString(D.Caption));
    }

    // A label that names a control lends it its caption, as it reads then.
    void Etichetta(const DescrizioneControllo& c) {
        if (c.FocusControl.empty()) return;
        auto* etichetta = Finestra->findChild<QLabel*>(QString::fromStdString(c.Nome), Qt::FindDirectChildrenOnly);
        QWidget* nominato = Finestra->findChild<QWidget*>(QString::fromStdString(c.FocusControl), Qt::FindDirectChildrenOnly);
        if (!etichetta || !nominato) throw Exception("Layout: no control " + c.FocusControl + " for label " + c.Nome);
        etichetta->setBuddy(nominato);
    }

    // A box whose context menu shows another control's entries too.
    void AltreVoci(const DescrizioneControllo& c) {
        if (c.MenuDi.empty()) return;
        auto* casella = Finestra->findChild<CasellaTesto*>(QString::fromStdString(c.Nome), Qt::FindDirectChildrenOnly);
        QWidget* altro = Finestra->findChild<QWidget*>(QString::fromStdString(c.MenuDi), Qt::FindDirectChildrenOnly);
        QMenu* voci = altro ? altro->findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
        if (!casella || !voci) throw Exception("Layout: no pop-up menu of " + c.MenuDi + " for " + c.Nome);
        casella->AltreVoci = voci;
    }

    // The control aligned to the client area fills it as the window resizes.
    void Riempimento() {
        if (!Riempie) return;
        auto* disposizione = new QVBoxLayout(Finestra.get());
        disposizione->setContentsMargins(0, 0, 0, 0);
        disposizione->addWidget(Riempie);
    }

    void OrdineTab() {
        std::stable_sort(Tab.begin(), Tab.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 1; i < Tab.size(); ++i) QWidget::setTabOrder(Tab[i - 1].second, Tab[i].second);
        if (!Tab.empty()) Tab.front().second->setFocus(Qt::OtherFocusReason);
    }

    // Title-bar buttons, border and size; the screen position as laid out.
    void Bordo() {
        Qt::WindowFlags bandiere = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (D.MenuSistema) bandiere |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (D.Riduci) bandiere |= Qt::WindowMinimizeButtonHint;
        if (D.Ingrandisci) bandiere |= Qt::WindowMaximizeButtonHint;
        Finestra->setWindowFlags(bandiere);
        const QSize cliente(Scala(D.ClientWidth), Scala(D.ClientHeight));
        if (D.Esterno) {
            // An outer size as laid out, at any resolution. Until the window
            // is framed on screen, its frame is taken to be the layout's.
            Finestra->Disposta = QRect(D.Left, D.Top, D.Esterno->Width, D.Esterno->Height);
            Finestra->resize(QSize(D.ClientWidth, D.ClientHeight));
        } else if (D.BordoFisso) {
            Finestra->setFixedSize(cliente);
        } else {
            Finestra->resize(cliente);
        }
        Finestra->move(D.Left, D.Top);
        Finestra->AllaChiusura = [form = &Form] {
            if (Application && Application->MainForm() == form) QCoreApplication::quit();
        };
        // A query that fails shows its error and keeps the window open this
        // time: nothing is lost unasked.
        Finestra->PuoChiudere = [form = &Form] {
            if (!form->OnCloseQuery) return true;
            bool puo = true, chiesto = false;
            Esegui(form, [&] {
                form->OnCloseQuery(form, puo);
                chiesto = true;
            });
            return chiesto && puo;
        };
    }

    // --- The kinds of control ---

    // The layout names the handler of a control's click; Collega sets it.
    void Click(const std::optional<std::string>& gestore, TNotifyEvent& campo) {
        if (gestore) Eventi.push_back({*gestore, [&campo](const TNotifyEvent& g) { campo = g; }, {}});
    }

    std::unique_ptr<TControl> Casella(const DescrizioneControllo& c) {
        auto* casella = new CasellaTesto(QString::fromStdString(c.Text), Finestra.get());
        casella->setValidator(new TestoAnsi(c.Maiuscole, casella));
        casella->setReadOnly(c.ReadOnly);
        QObject::connect(casella, &QLineEdit::textEdited, casella, [casella] { casella->Scritto = true; });
        auto edit = std::make_unique<TEdit>(casella, c.Nome);
        if (c.OnKeyUp)
            Eventi.push_back({*c.OnKeyUp, {}, [e = edit.get()](const TKeyEvent& gestore) { e->OnKeyUp = gestore; }});
        casella->Rilasciato = [e = edit.get()](unsigned short tasto) {
            if (e->OnKeyUp) Esegui(e, [&] { e->OnKeyUp(e, tasto, TShiftState()); });
        };
        return edit;
    }

    std::unique_ptr<TControl> Righe(const DescrizioneControllo& c) {
        auto* casella = new QPlainTextEdit(Finestra.get());
        QStringList righe;
        for (const std::string& riga : c.Lines) righe << QString::fromStdString(riga);
        casella->setPlainText(righe.join('\n'));
        casella->setLineWrapMode(c.WordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        casella->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        casella->setVerticalScrollBarPolicy(c.BarraVerticale ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        casella->setTabChangesFocus(true);  // Tab moves on; Enter makes a new line
        casella->setReadOnly(c.ReadOnly);
        return std::make_unique<TMemo>(casella, c.Nome);
    }

    std::unique_ptr<TControl> Immagine(const DescrizioneControllo& c) {
        QLabel* immagine = NuovaFigura(c.Picture, c.Stretch, Finestra.get(), Naturale);
        auto controllo = std::make_unique<TImage>(immagine, c.Nome);
        if (!c.PopupMenu.empty()) Tendina(c, immagine, controllo.get());
        return controllo;
    }

    // A picture's pop-up menu: on a right click, and on its key while the
    // window is active, wherever its focus is.
    void Tendina(const DescrizioneControllo& c, QLabel* immagine, TImage* mittente) {
        auto* tendina = new QMenu(immagine);
        MenuAccessibile(tendina);
        tendina->setToolTipsVisible(true);  // an entry's hint says why it is disabled
        for (const VoceMenu& voce : c.PopupMenu) {
            QAction* azione = tendina->addAction(QString::fromStdString(voce.Caption));
            azione->setEnabled(voce.Enabled);
            azione->setCheckable(voce.Checkable);
            if (!voce.Nome.empty()) Voci.push_back(std::make_unique<TMenuItem>(azione, voce.Nome));
            Eventi.push_back({voce.OnClick,
                              [azione, mittente](const TNotifyEvent& gestore) {
                                  QObject::connect(azione, &QAction::triggered, azione, [gestore, mittente] {
                                      Esegui(mittente, [&] { gestore(mittente); });
                                  });
                              },
                              {}});
        }
        immagine->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(immagine, &QWidget::customContextMenuRequested, tendina,
                         [immagine, tendina](const QPoint& punto) { tendina->popup(immagine->mapToGlobal(punto)); });
        if (c.ShortCut.empty()) return;
        auto* tasto = new QShortcut(QKeySequence(QString::fromStdString(c.ShortCut)), Finestra.get());
        QObject::connect(tasto, &QShortcut::activated, tendina, [immagine, tendina] {
            ApriMenu(tendina, immagine->mapToGlobal(immagine->rect().center()), true);
        });
    }

    std::unique_ptr<TControl> BottoneVeloce(const DescrizioneControllo& c) {
        // The key works while the window is active, wherever its focus is.
        auto* bottone = new Glifo(QKeySequence(QString::fromStdString(c.ShortCut)), Finestra.get());
        bottone->setFocusPolicy(Qt::NoFocus);
        MettiGlifo(bottone, c.Glyph, c.NumGlyphs);
        auto veloce = std::make_unique<TSpeedButton>(bottone, c.Nome);
        Click(c.OnClick, veloce->OnClick);
        QObject::connect(bottone, &QToolButton::clicked, bottone, [v = veloce.get()] {
            if (v->OnClick) Esegui(v, [&] { v->OnClick(v); });
        });
        return veloce;
    }

    // The layout's close buttons; no other kind of button gets this far.
    std::unique_ptr<TControl> BottoneChiudi(const DescrizioneControllo& c) {
        auto* bottone = new Chiudi(QStringLiteral("&Close"), Finestra.get());
        bottone->setIcon(bottone->style()->standardIcon(QStyle::SP_DialogCloseButton));
        bottone->setAutoDefault(false);  // Enter elsewhere leaves it alone
        SegnaFuoco(bottone);
        if (c.Cancel) {
            auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), Finestra.get());
            QObject::connect(esc, &QShortcut::activated, bottone, &QPushButton::click);
        }
        auto chiudi = std::make_unique<TBitBtn>(bottone, c.Nome);
        Click(c.OnClick, chiudi->OnClick);
        QObject::connect(bottone, &QPushButton::clicked, bottone, [form = &Form, b = chiudi.get()] {
            Esegui(b, [&] {
                if (b->OnClick) b->OnClick(b);
                form->Close();
            });
        });
        return chiudi;
    }

    TForm& Form;
    const Disposizione& D;
    DescrizioneCarattere CarattereFinestra;  // scaled to the screen
    int Prima = 0, Dopo = 0;  // the window font's text height as laid out and now
    bool Naturale = false;  // the control being built has its own size
    QWidget* Riempie = nullptr;  // the control that fills the client area
    std::vector<std::pair<int, QWidget*>> Tab;
};

TForm::TForm(const std::string& Layout) {
    const Disposizione disposizione = LeggiDisposizione(Layout);
    Costruttore costruttore(*this, disposizione);
    costruttore.Costruisci();
    Controlli = std::move(costruttore.Controlli);
    Voci = std::move(costruttore.Voci);
    Eventi = std::move(costruttore.Eventi);
    Finestra = costruttore.Finestra.release();
}
