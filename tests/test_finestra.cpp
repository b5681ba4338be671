// The conversation window and the notes window, driven as a user would:
// typed keys, released Enter, mouse clicks. Runs on Qt's offscreen platform.
#include "ui/Consigli.h"
#include "ui/Perche.h"
#include "ui/Tivarda.h"

#include "core/TestoMemoria.h"
#include "platform/finestre/AnsiText.h"

#include "Prove.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>
#include <future>

#include <numeric>
#include <optional>
#include <set>

using prove::Cartella;
using prove::LeggiFile;
using prove::MemoriaIniziale;
using prove::NellaCartella;
using prove::Record;
using prove::ScriviFile;

// Readable failures for Qt's values.
void PrintTo(const QRect& r, std::ostream* os) { *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height(); }
void PrintTo(const QColor& c, std::ostream* os) { *os << c.name().toStdString(); }
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

QColor Rgb(TColor colore) { return QColor(colore & 0xFF, (colore >> 8) & 0xFF, (colore >> 16) & 0xFF); }

// Longer than a confirmation waits for the keyboard to be still before a
// key counts there.
constexpr int DopoUnOcchiata = 700;  // ms

// The ways to answer a Yes/No box, and whether each says Yes.
struct RispostaSiNo {
    const char* Nome;
    std::function<void(QMessageBox*)> Premi;
    bool Si;
};
const std::vector<RispostaSiNo> ModiDiRispondere = {
    {"Enter", [](QMessageBox* s) { QTest::qWait(DopoUnOcchiata); QTest::keyClick(s, Qt::Key_Return); }, false},
    {"Esc", [](QMessageBox* s) { QTest::qWait(DopoUnOcchiata); QTest::keyClick(s, Qt::Key_Escape); }, false},
    {"closed", [](QMessageBox* s) { s->close(); }, false},
    {"No", [](QMessageBox* s) { s->button(QMessageBox::No)->click(); }, false},
    {"Yes", [](QMessageBox* s) { s->button(QMessageBox::Yes)->click(); }, true},
};

// The window on a memory of its own, in a scratch working directory.
class Finestra : public ::testing::Test {
protected:
    void SetUp() override {
        // The window as laid out, whatever this screen's resolution.
        Screen->PixelsPerInch = 120;
        // What the user would read in the box, without its full stop.
        Application->OnException = [this](TObject*, const std::exception& e) {
            Errori.push_back(MessaggioConMotivo(e));
        };
    }
    void TearDown() override {
        Application->OnException = nullptr;
        Screen->PixelsPerInch = PixelsPerInchSchermo;
    }
    const int PixelsPerInchSchermo = Screen->PixelsPerInch;

    // Starts the program's side: the memory first (with these bytes, when
    // given), then the window.
    void Avvia(std::optional<std::string> memoria = std::nullopt) {
        if (memoria) ScriviFile(Dir / "memoria.kvn", *memoria);
        Modulo.emplace();
        Form.emplace();
        Consigli.emplace();
        FormConsigli = &*Consigli;
        Perche.emplace();
        FormPerche = &*Perche;
        Form->Show();
        QApplication::setActiveWindow(Form->Widget());
    }

    QLineEdit* Casella(TEdit* edit) { return static_cast<QLineEdit*>(edit->Widget()); }
    static void Manda(QWidget* widget, QEvent::Type tipo, int tasto, Qt::KeyboardModifiers modificatori = Qt::NoModifier,
                      bool ripetuto = false) {
        QKeyEvent evento(tipo, tasto, modificatori, QString(), ripetuto);
        QApplication::sendEvent(widget, &evento);
    }
    // Presses and releases the key in the control.
    static void Premi(TControl* controllo, int tasto, Qt::KeyboardModifiers modificatori = Qt::NoModifier) {
        Manda(controllo->Widget(), QEvent::KeyPress, tasto, modificatori);
        Manda(controllo->Widget(), QEvent::KeyRelease, tasto, modificatori);
    }
    // Types the text as key presses, any character, over the selection.
    static void Digita(QWidget* widget, const QString& testo) {
        for (int i = 0; i < testo.size(); ++i) {
            const int lunghezza = testo[i].isHighSurrogate() ? 2 : 1;
            QKeyEvent premuto(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, testo.mid(i, lunghezza));
            QApplication::sendEvent(widget, &premuto);
            i += lunghezza - 1;
        }
    }
    // Replaces the box's text by typing.
    void Scrivi(TEdit* edit, const QString& testo) {
        Casella(edit)->selectAll();
        QTest::keyClick(edit->Widget(), Qt::Key_Backspace);
        Digita(edit->Widget(), testo);
    }
    void Chiedi(const QString& domanda) {
        Scrivi(Form->EditDomanda, domanda);
        Premi(Form->EditDomanda, Qt::Key_Return);
    }
    void Insegna(const QString& risposta) {
        QTest::mouseClick(Form->SBCambiaRisposta->Widget(), Qt::LeftButton);
        Digita(Form->EditRisposta->Widget(), risposta);
        Premi(Form->EditRisposta, Qt::Key_Return);
    }
    std::vector<std::string> Discorso() {
        std::vector<std::string> righe;
        for (int i = 0; i < Form->Memo1->Lines.Count(); ++i) righe.push_back(Form->Memo1->Lines[i]);
        return righe;
    }
    // The answer box's background, as the screen shows it.
    QColor Sfondo() {
        const QImage immagine = Form->EditRisposta->Widget()->grab().toImage();
        return immagine.pixelColor(immagine.width() - 6, immagine.height() / 2);
    }
    std::string Memoria() { return LeggiFile(Dir / "memoria.kvn"); }
    // The portrait's "Cancella tutta la memoria...", confirmed with Yes.
    void CancellaConSi() {
        auto* tendina = Form->Image2->Widget()->findChild<QMenu*>();
        ASSERT_NE(tendina, nullptr);
        QTimer::singleShot(0, [] {
            auto* scatola = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(scatola, nullptr);
            scatola->button(QMessageBox::Yes)->click();
        });
        tendina->actions()[0]->trigger();
    }
    // The note shown under a box, if any; one taken away goes in a moment.
    static QString Avviso() {
        (void)QTest::qWaitFor([] { return !QToolTip::isVisible() || !QToolTip::text().isEmpty(); }, 2000);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }
    static bool SenzaAvviso() { return QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000); }

    Cartella Dir;
    NellaCartella Qui{Dir};
    std::optional<ModuloTivarda> Modulo;
    std::optional<TForm1> Form;  // goes before the memory
    std::optional<TFormConsigli> Consigli;
    std::optional<TFormPerche> Perche;
    std::vector<std::string> Errori;
};

QPlainTextEdit* Note(const TFormConsigli& consigli) { return static_cast<QPlainTextEdit*>(consigli.Memo1->Widget()); }

// The lines the notes' first line takes on screen.
int RigheAVideo(const TFormConsigli& consigli) { return Note(consigli)->document()->begin().layout()->lineCount(); }

// Lets the window settle after it was shown or resized.
void Aspetta() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace

TEST_F(Finestra, StartsAsLaidOutAt120PixelsPerInch) {
    Avvia();
    EXPECT_EQ(Memoria(), MemoriaIniziale());  // made before the window
    EXPECT_EQ(Form->Caption(), "Tivarda ver 1.0");
    EXPECT_EQ(Form->ClientWidth(), 613);
    EXPECT_EQ(Form->ClientHeight(), 452);
    EXPECT_EQ(Form->Widget()->minimumSize(), Form->Widget()->maximumSize());  // not resizable
    EXPECT_FALSE(Form->Widget()->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    struct Caso {
        TControl* Controllo;
        QRect Posto;
        std::string Suggerimento;
    } casi[] = {
        {Form->EditDomanda, {16, 48, 577, 28}, "Scrivi qui la tua domanda"},
        {Form->EditRisposta, {16, 104, 577, 28}, "Questa \xE8 la risposta di Tivarda"},
        {Form->SBCambiaRisposta, {272, 400, 41, 41}, "Modifica la risposta di tivarda a questa domanda (Alt+M)"},
        {Form->SpeedButton1, {336, 400, 41, 41}, "Buoni consigli (F1)"},
        {Form->BitBtn1, {448, 400, 105, 41}, "Manda Tivarda a dormire"},
        {Form->Memo1, {16, 144, 361, 249}, "Discorso "},
        {Form->Image1, {192, 8, 239, 34}, "www.parvolenti.example"},
        {Form->Image2, {400, 152, 193, 233}, "Questa \xE8 Tivarda nel suo ritratto migliore (Alt+T)"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Controllo->Name());
        EXPECT_EQ(caso.Controllo->Widget()->geometry(), caso.Posto);
        EXPECT_EQ(caso.Controllo->Hint(), caso.Suggerimento);
    }
    EXPECT_EQ(Form->Label1->Caption(), "Domanda");
    EXPECT_EQ(Form->Label2->Caption(), "Risposta");
    EXPECT_EQ(Form->LabelInfo->Caption(), "Info");
    EXPECT_FALSE(Form->LabelCliccaQui->Visible());
    EXPECT_TRUE(Form->SBCambiaRisposta->Enabled());
    EXPECT_TRUE(Form->EditRisposta->ReadOnly());
    EXPECT_EQ(Form->EditDomanda->Widget()->font().pixelSize(), 17);
    EXPECT_TRUE(Form->EditDomanda->Widget()->font().bold());
    EXPECT_EQ(Form->LabelInfo->Widget()->font().pixelSize(), 13);
    EXPECT_EQ(Casella(Form->EditDomanda)->palette().color(QPalette::Text), QColor(0, 0, 128));
    EXPECT_EQ(Discorso(), (std::vector<std::string>{"Parvolenti Tivarda ver 1.0",
                                                    "Tivarda \xE8 pronta a rispondere alle vostre ", "domande"}));
    EXPECT_EQ(Sfondo(), QApplication::palette().color(QPalette::Base));
    EXPECT_EQ(Form->ActiveControl(), Form->EditDomanda);
    EXPECT_EQ(Form->EditDomanda->Widget()->nextInFocusChain(), Form->EditRisposta->Widget());
    EXPECT_EQ(Form->EditRisposta->Widget()->nextInFocusChain(), Form->BitBtn1->Widget());
    EXPECT_EQ(Form->BitBtn1->Widget()->nextInFocusChain(), Form->Memo1->Widget());
    EXPECT_EQ(Form->SBCambiaRisposta->Widget()->focusPolicy(), Qt::NoFocus);
}

TEST_F(Finestra, ScalesToTheScreensResolution) {
    Modulo.emplace();
    for (const int ppi : {96, 120, 144}) {
        SCOPED_TRACE(ppi);
        Screen->PixelsPerInch = ppi;
        TForm1 form;
        // The window font follows the resolution; the rest its text height.
        const int altezzaFinestra = static_cast<int>(std::lround(13.0 * ppi / 120));
        EXPECT_EQ(form.LabelInfo->Widget()->font().pixelSize(), altezzaFinestra);
        QFont prima("MS Sans Serif"), dopo("MS Sans Serif");
        prima.setPixelSize(13);
        dopo.setPixelSize(altezzaFinestra);
        const double fattore =
            static_cast<double>(QFontMetrics(dopo).height()) / QFontMetrics(prima).height();
        const auto scala = [&](int v) { return static_cast<int>(std::lround(v * fattore)); };
        EXPECT_EQ(form.ClientWidth(), scala(613));
        EXPECT_EQ(form.ClientHeight(), scala(452));
        EXPECT_EQ(form.EditRisposta->Widget()->geometry(), QRect(scala(16), scala(104), scala(577), scala(28)));
        EXPECT_EQ(form.Memo1->Widget()->font().pixelSize(), scala(17));
        EXPECT_EQ(form.Widget()->pos(), QPoint(83, 154));  // the screen position stays
        if (ppi == 120) {
            EXPECT_EQ(form.ClientWidth(), 613);
        } else {
            EXPECT_NE(form.ClientWidth(), 613);
        }
    }
}

// At every resolution no visible control covers another: as started, with
// the label that points to the change-answer button, and while teaching.
TEST_F(Finestra, NoControlCoversAnother) {
    Modulo.emplace();
    for (const int ppi : {96, 120, 144}) {
        Screen->PixelsPerInch = ppi;
        TForm1 form;
        form.Show();
        const auto nessunaSovrapposizione = [&](const char* quando) {
            SCOPED_TRACE(std::to_string(ppi) + " ppi, " + quando);
            std::vector<QWidget*> visibili;
            for (QWidget* w : form.Widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (w->isVisibleTo(form.Widget())) visibili.push_back(w);
            ASSERT_GE(visibili.size(), 11u);
            for (std::size_t i = 0; i < visibili.size(); ++i) {
                EXPECT_TRUE(form.Widget()->rect().contains(visibili[i]->geometry())) << visibili[i]->objectName().toStdString();
                for (std::size_t j = i + 1; j < visibili.size(); ++j)
                    EXPECT_FALSE(visibili[i]->geometry().intersects(visibili[j]->geometry()))
                        << visibili[i]->objectName().toStdString() << " " << ::testing::PrintToString(visibili[i]->geometry())
                        << " and " << visibili[j]->objectName().toStdString() << " "
                        << ::testing::PrintToString(visibili[j]->geometry());
            }
        };
        nessunaSovrapposizione("as started");
        Premi(form.EditDomanda, Qt::Key_Return);
        ASSERT_TRUE(form.LabelCliccaQui->Visible());
        nessunaSovrapposizione("not understood");
        QTest::mouseClick(form.SBCambiaRisposta->Widget(), Qt::LeftButton);
        nessunaSovrapposizione("teaching");
    }
}

TEST_F(Finestra, AnswersShowTheirKind) {
    const std::string memoria = MemoriaIniziale() + Record("COME TI CHIAMI?", "TIVARDA");
    struct Caso {
        const char* Domanda;
        std::string Risposta;
        TColor Colore;
        bool Bottone;
        bool Etichetta;
        // What the answer box's hint, a screen reader's description of it,
        // says after "Questa \xE8 la risposta di Tivarda: ".
        std::string Suggerimento;
    } casi[] = {
        {"ciao", "CIAO, COME STAI?", clLime, false, false, "una risposta esatta, imparata per questa domanda"},
        {"come ti chiami?", "TIVARDA", clLime, false, false, "una risposta esatta, imparata per questa domanda"},
        {"ciao!", "CIAO, COME STAI?", clYellow, true, false,
         "una risposta simile, da una domanda che le somiglia; Tab e Invio la confermano"},
        {"tu come ti chiami", "TIVARDA", clYellow, true, false,
         "una risposta simile, da una domanda che le somiglia; Tab e Invio la confermano"},
        {"buongiorno", "NON HO CAPITO LA DOMANDA", clRed, true, true, "non ha capito la domanda"},
        {"", "NON HO CAPITO LA DOMANDA", clRed, true, true, "non ha capito la domanda"},
    };
    Avvia(memoria);
    QAccessibleInterface* risposta = QAccessible::queryAccessibleInterface(Form->EditRisposta->Widget());
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Domanda);
        Chiedi(caso.Domanda);
        const std::string domanda = Form->EditDomanda->Text();
        EXPECT_EQ(domanda, QString(caso.Domanda).toUpper().toStdString());
        EXPECT_EQ(Form->EditRisposta->Text(), caso.Risposta);
        EXPECT_EQ(Sfondo(), Rgb(caso.Colore));
        EXPECT_EQ(Form->SBCambiaRisposta->Enabled(), caso.Bottone);
        EXPECT_EQ(Form->LabelCliccaQui->Visible(), caso.Etichetta);
        const std::string suggerimento = "Questa \xE8 la risposta di Tivarda: " + caso.Suggerimento;
        EXPECT_EQ(Form->EditRisposta->Hint(), suggerimento);
        EXPECT_EQ(risposta->text(QAccessible::Description), AnsiToUnicode(suggerimento));
        const std::vector<std::string> righe = Discorso();
        ASSERT_GE(righe.size(), 2u);
        EXPECT_EQ(righe[righe.size() - 2], "Utente: " + domanda);
        EXPECT_EQ(righe.back(), "Tivarda: " + caso.Risposta);
        EXPECT_EQ(Casella(Form->EditDomanda)->selectedText().toStdString(), domanda);
        EXPECT_EQ(Form->ActiveControl(), Form->EditDomanda);
        EXPECT_EQ(Form->LabelInfo->Caption(), "Dimens Mem = 244 Byte");
    }
    EXPECT_TRUE(Form->EditRisposta->ReadOnly());
    EXPECT_EQ(Form->Label2->Caption(), "Risposta");
    EXPECT_TRUE(Errori.empty());
}

TEST_F(Finestra, EnterAsksOnReleaseAndHoldingItAsksOnce) {
    Avvia();
    Scrivi(Form->EditDomanda, "ciao");
    const std::size_t prima = Discorso().size();
    // Held, Enter goes down once, then the window system repeats it in pairs.
    QWidget* domanda = Form->EditDomanda->Widget();
    Manda(domanda, QEvent::KeyPress, Qt::Key_Return);
    for (int i = 0; i < 2; ++i) {
        Manda(domanda, QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, true);
        Manda(domanda, QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, true);
    }
    Premi(Form->EditDomanda, Qt::Key_Escape);
    EXPECT_EQ(Discorso().size(), prima);
    Manda(domanda, QEvent::KeyRelease, Qt::Key_Return);
    EXPECT_EQ(Discorso().size(), prima + 2);
    Premi(Form->EditDomanda, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(Discorso().size(), prima + 4);
    Premi(Form->EditDomanda, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(Discorso().size(), prima + 6);
    Manda(domanda, QEvent::KeyRelease, Qt::Key_Return);  // no press of its own
    EXPECT_EQ(Discorso().size(), prima + 6);
    EXPECT_TRUE(Form->Visible());  // Enter does not press the close button
}

// Enter pressed in a window that closes on the press, then released over
// the conversation: neither a question nor a lesson.
TEST_F(Finestra, AReleaseActsOnlyWhereItsPressWasReceived) {
    Avvia();
    QWindow* conversazione = Form->Widget()->windowHandle();
    const auto inScatola = [] {
        QTimer::singleShot(0, [] {
            auto* scatola = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(scatola, nullptr);
            QTest::keyPress(scatola, Qt::Key_Return);
            if (scatola->isVisible()) scatola->done(QMessageBox::Cancel);  // a failure leaves it open
        });
    };
    struct Caso {
        const char* Nome;
        const char* Domanda;
        std::function<void()> PremiAltrove;
    } casi[] = {
        {"the clearing box", "chi sei",
         [&] {
             inScatola();
             Form->Image2->Widget()->findChild<QMenu*>()->actions()[0]->trigger();
         }},
        {"the error box", "dove abiti",
         [&] {
             inScatola();
             Application->ShowException(EWriteError(ENOSPC));
         }},
        {"the notes", "quanti anni hai",
         [&] {
             QTimer::singleShot(0, [&] {
                 QTest::keyPress(Consigli->Widget()->windowHandle(), Qt::Key_Return);
                 Consigli->Close();
             });
             QTest::mouseClick(Form->SpeedButton1->Widget(), Qt::LeftButton);
         }},
    };
    for (const bool insegnando : {false, true}) {
        for (const Caso& caso : casi) {
            SCOPED_TRACE(std::string(caso.Nome) + (insegnando ? ", teaching" : ", asking"));
            Chiedi(caso.Domanda);
            TEdit* casella = insegnando ? Form->EditRisposta : Form->EditDomanda;
            if (insegnando) {
                QTest::mouseClick(Form->SBCambiaRisposta->Widget(), Qt::LeftButton);
                Digita(casella->Widget(), "una elfa");
            }
            const std::string memoria = Memoria();
            const std::size_t righe = Discorso().size();
            caso.PremiAltrove();
            Aspetta();
            ASSERT_EQ(Form->ActiveControl(), casella);
            QTest::keyRelease(conversazione, Qt::Key_Return);
            EXPECT_EQ(Memoria(), memoria);
            EXPECT_EQ(Discorso().size(), righe);
            EXPECT_EQ(Form->Label2->Caption(), insegnando ? "Scrivi qui la nuova risposta" : "Risposta");
            // A whole press here still acts.
            QTest::keyClick(conversazione, Qt::Key_Return);
            if (insegnando) EXPECT_EQ(Memoria(), memoria + Record(Form->EditDomanda->Text(), "UNA ELFA"));
            else EXPECT_EQ(Discorso().size(), righe + 2);
        }
    }

    // Enter went down in the question box; the change-answer button then
    // took the focus to the answer box: the release there teaches nothing.
    Chiedi("come ti chiami");
    const std::string memoria = Memoria();
    QTest::keyPress(conversazione, Qt::Key_Return);
    QTest::mouseClick(Form->SBCambiaRisposta->Widget(), Qt::LeftButton);
    QTest::keyRelease(conversazione, Qt::Key_Return);
    EXPECT_EQ(Memoria(), memoria);
    EXPECT_EQ(Form->Label2->Caption(), "Scrivi qui la nuova risposta");
}

TEST_F(Finestra, TeachingAnAnswerStoresThePairAndItComesBackExact) {
    Avvia();
    Chiedi("come ti chiami");
    EXPECT_EQ(Form->EditRisposta->Text(), "NON HO CAPITO LA DOMANDA");

    QTest::mouseClick(Form->SBCambiaRisposta->Widget(), Qt::LeftButton);
    EXPECT_FALSE(Form->EditRisposta->ReadOnly());
    EXPECT_EQ(Form->EditRisposta->Text(), "");
    EXPECT_EQ(Form->ActiveControl(), Form->EditRisposta);
    EXPECT_EQ(Form->Label2->Caption(), "Scrivi qui la nuova risposta");
    EXPECT_EQ(Sfondo(), Rgb(clRed));  // keeps its colour

    const std::size_t righe = Discorso().size();
    QTest::keyClicks(Form->EditRisposta->Widget(), "tivarda");
    Premi(Form->EditRisposta, Qt::Key_Return);
    EXPECT_EQ(Memoria(), MemoriaIniziale() + Record("COME TI CHIAMI", "TIVARDA"));
    EXPECT_EQ(Form->Label2->Caption(), "Risposta");
    EXPECT_EQ(Form->ActiveControl(), Form->EditDomanda);
    EXPECT_EQ(Casella(Form->EditDomanda)->selectedText(), "COME TI CHIAMI");
    EXPECT_EQ(Discorso().size(), righe);                          // no transcript line
    EXPECT_EQ(Form->LabelInfo->Caption(), "Dimens Mem = 122 Byte");  // until the next answer
    EXPECT_FALSE(Form->EditRisposta->ReadOnly());
    EXPECT_TRUE(Form->LabelCliccaQui->Visible());

    Premi(Form->EditDomanda, Qt::Key_Return);
    EXPECT_EQ(Form->EditRisposta->Text(), "TIVARDA");
    EXPECT_EQ(Sfondo(), Rgb(clLime));
    EXPECT_EQ(Form->LabelInfo->Caption(), "Dimens Mem = 244 Byte");
    EXPECT_FALSE(Form->EditRisposta->ReadOnly());  // stays editable for the run
}

TEST_F(Finestra, TeachingFromEveryMode) {
    Avvia();
    std::string attesa = MemoriaIniziale();
    Chiedi("chi sei");
    Insegna("una elfa");
    attesa += Record("CHI SEI", "UNA ELFA");

    // From then on the box stays editable: a text typed over a later answer teaches.
    Chiedi("dove vivi");
    Scrivi(Form->EditRisposta, "nel bosco");
    Premi(Form->EditRisposta, Qt::Key_Return);
    attesa += Record("DOVE VIVI", "NEL BOSCO");

    // A question changed between asking and teaching is stored changed.
    Chiedi("come stai");
    Scrivi(Form->EditDomanda, "come stai tu");
    Insegna("bene");
    attesa += Record("COME STAI TU", "BENE");
    EXPECT_EQ(Memoria(), attesa);
    EXPECT_TRUE(Errori.empty());
}

// Tab and Enter in the answer box, with nothing typed, confirm a guess: the
// pair shown becomes the question's exact answer, once. After any other
// answer, or a question changed since, they store nothing, whether the box
// is still read-only or editable after a first lesson; the focus goes back
// all the same.
TEST_F(Finestra, EnterWithNothingTypedConfirmsOnlyAGuess) {
    Avvia();
    std::string attesa = MemoriaIniziale();
    const auto tabEInvio = [&](bool solaLettura) {
        QTest::keyClick(Form->EditDomanda->Widget(), Qt::Key_Tab);
        EXPECT_EQ(Form->ActiveControl(), Form->EditRisposta);
        Premi(Form->EditRisposta, Qt::Key_Return);
        EXPECT_EQ(Form->ActiveControl(), Form->EditDomanda);
        EXPECT_TRUE(Casella(Form->EditDomanda)->hasSelectedText() || Form->EditDomanda->Text().empty());
        EXPECT_EQ(Form->EditRisposta->ReadOnly(), solaLettura);
        EXPECT_EQ(Form->Label2->Caption(), "Risposta");
    };
    struct Passo {
        const char* Nome;
        bool SolaLettura;
        QString Simile, Cambiata;  // a guessed question, and one changed after its guess
    } passi[] = {{"read-only", true, "ciao!", "buongiorno"}, {"editable", false, "ciao ciao", "buonasera"}};
    for (const Passo& passo : passi) {
        SCOPED_TRACE(passo.Nome);
        if (!passo.SolaLettura) {
            Chiedi("come ti chiami");
            Insegna("tivarda");
            attesa += Record("COME TI CHIAMI", "TIVARDA");
        }
        struct Caso {
            const char* Nome;
            std::function<void()> Prima;
            std::string Aggiunto;  // what the keys store
        } casi[] = {
            {"before any question or after a lesson", [] {}, ""},
            {"not understood", [&] { Chiedi("quanti anni hai"); }, ""},
            {"exact", [&] { Chiedi("ciao"); }, ""},
            {"a guess", [&] { Chiedi(passo.Simile); }, Record(passo.Simile.toUpper().toStdString(), "CIAO, COME STAI?")},
            {"the same guess again", [] {}, ""},
            {"a guess for a question changed since",
             [&] {
                 Chiedi(passo.Simile + "!");
                 Scrivi(Form->EditDomanda, passo.Cambiata);
             },
             ""},
        };
        for (const Caso& caso : casi) {
            SCOPED_TRACE(caso.Nome);
            caso.Prima();
            tabEInvio(passo.SolaLettura);
            attesa += caso.Aggiunto;
            EXPECT_EQ(Memoria(), attesa);
        }
        // The confirmed guess now comes back exact.
        Chiedi(passo.Simile);
        EXPECT_EQ(Sfondo(), Rgb(clLime));
    }
    EXPECT_TRUE(Errori.empty());
}

// A lesson with an empty or blank question or answer is refused where the
// user looks, and the window stays as it was, ready for the missing text.
TEST_F(Finestra, EmptyLessonsAreRefusedAndSaySo) {
    Avvia();
    const QString domandaVuota = "Scrivi prima la domanda: a una domanda vuota Tivarda non impara risposte.";
    const QString rispostaVuota = "Scrivi la risposta: una risposta vuota non si impara.";
    const QString nonCapito =
        "«NON HO CAPITO LA DOMANDA» è quello che Tivarda dice quando non capisce: non si impara come risposta.";
    struct Caso {
        const char* Nome;
        QString Domanda;  // asked first, unless null
        QString Risposta;
        QString Avviso;
    } casi[] = {
        {"before any question", QString(), "niente", domandaVuota},
        {"a question of blanks", "   ", "niente", domandaVuota},
        {"nothing typed", "come stai", "", rispostaVuota},
        {"an answer of blanks", "come stai", "  ", rispostaVuota},
        {"her answer when she has not understood", "come stai", "non ho capito la domanda", nonCapito},
        {"in any case, between blanks", "come stai", " Non Ho Capito La DOMANDA  ", nonCapito},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        if (!caso.Domanda.isNull()) Chiedi(caso.Domanda);
        Insegna(caso.Risposta);
        EXPECT_EQ(Avviso(), caso.Avviso);
        EXPECT_EQ(Memoria(), MemoriaIniziale());
        EXPECT_EQ(Form->Label2->Caption(), "Scrivi qui la nuova risposta");
        EXPECT_EQ(Form->ActiveControl(), Form->EditRisposta);
        EXPECT_FALSE(Form->EditRisposta->ReadOnly());
    }
    // The text typed then is the lesson, and the notice goes.
    Scrivi(Form->EditRisposta, "bene");
    Premi(Form->EditRisposta, Qt::Key_Return);
    EXPECT_EQ(Memoria(), MemoriaIniziale() + Record("COME STAI", "BENE"));
    EXPECT_TRUE(SenzaAvviso());
    EXPECT_TRUE(Errori.empty());
}

// What a lesson stores and the boxes do not show is told in a note under
// the answer box, which the next key takes away.
TEST_F(Finestra, ALessonCutOrChangedSaysSo) {
    Avvia();
    const QString lunga = QString(58, 'A') + " E POI";
    const QString cambiato = "Un carattere che la memoria non può tenere è diventato «?».";
    struct Caso {
        const char* Nome;
        QString Domanda, Risposta;
        QString Avviso;
    } casi[] = {
        {"whole", "uno", "uno", QString()},
        {"a long answer", "due", lunga, "Risposta imparata tagliata a 60 caratteri."},
        {"a long question", lunga, "tre", "Domanda imparata tagliata a 60 caratteri."},
        {"both long", QString(60, 'B') + "X", lunga, "Domanda e risposta imparate tagliate a 60 caratteri."},
        {"a character the memory lacks", "quattro", "\u0142\u00f2d\u017a", cambiato},
        {"in the question", "cinque \U0001F600", "cinque", cambiato},
        {"cut and changed", "sei", lunga + "\u0142", "Risposta imparata tagliata a 60 caratteri.\n" + cambiato},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        Chiedi(caso.Domanda);
        EXPECT_TRUE(SenzaAvviso());
        Insegna(caso.Risposta);
        EXPECT_EQ(Avviso(), caso.Avviso);
        EXPECT_EQ(Form->ActiveControl(), Form->EditDomanda);
        // The next key takes the note away, be it no Enter.
        Premi(Form->EditDomanda, Qt::Key_End);
        EXPECT_TRUE(SenzaAvviso());
    }
    EXPECT_EQ(Memoria().size(), 8u * 122);
    EXPECT_TRUE(Errori.empty());
}

// A lesson for a question that has an exact answer takes its place, once
// the user says so: every record with the question goes, the others keep
// their order, and the new pair comes last.
TEST_F(Finestra, ALessonForAnAnsweredQuestionTakesItsPlaceOnlyWhenConfirmed) {
    const std::string prima = MemoriaIniziale() + Record("QUANTI ANNI HAI?", "HO 3 ANI") + Record("A", "B") +
                              Record("QUANTI ANNI HAI?", "VECCHIA");
    Avvia(prima);
    Chiedi("come ti chiami");
    Insegna("tivarda");  // the answer box is editable from now on
    const std::string imparata = prima + Record("COME TI CHIAMI", "TIVARDA");

    for (const RispostaSiNo& caso : ModiDiRispondere) {
        SCOPED_TRACE(caso.Nome);
        Chiedi("quanti anni hai?");
        EXPECT_EQ(Form->EditRisposta->Text(), "HO 3 ANI");
        EXPECT_FALSE(Form->SBCambiaRisposta->Enabled());
        Form->EditRisposta->SetFocus();
        Scrivi(Form->EditRisposta, "ho tre anni");
        QString domanda;
        std::string mostrata, detta;
        QTimer::singleShot(0, [&] {
            auto* scatola = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(scatola, nullptr);
            domanda = scatola->text();
            mostrata = Form->EditRisposta->Text();
            detta = Form->EditRisposta->Hint();
            EXPECT_EQ(scatola->defaultButton(), scatola->button(QMessageBox::No));
            caso.Premi(scatola);
            if (scatola->isVisible()) scatola->done(QMessageBox::Cancel);  // a failure leaves it open
        });
        Premi(Form->EditRisposta, Qt::Key_Return);
        EXPECT_EQ(domanda, "Tivarda risponde già «HO 3 ANI» a questa domanda. Vuoi che d'ora in poi risponda «HO TRE "
                           "ANNI»?");
        // Until the answer is changed the box shows the one she gives.
        const std::string esatta = "Questa \xE8 la risposta di Tivarda: una risposta esatta, imparata per questa domanda";
        EXPECT_EQ(mostrata, "HO 3 ANI");
        EXPECT_EQ(detta, esatta);
        if (!caso.Si) {
            EXPECT_EQ(Memoria(), imparata);
            EXPECT_EQ(Form->ActiveControl(), Form->EditDomanda);
            EXPECT_EQ(Form->EditRisposta->Text(), "HO 3 ANI");
            EXPECT_EQ(Sfondo(), Rgb(clLime));
            EXPECT_EQ(QAccessible::queryAccessibleInterface(Form->EditRisposta->Widget())->text(QAccessible::Description),
                      AnsiToUnicode(esatta));
            EXPECT_EQ(Form->Label2->Caption(), "Risposta");
            continue;
        }
        EXPECT_EQ(Form->EditRisposta->Text(), "HO TRE ANNI");
        EXPECT_EQ(Sfondo(), Rgb(clLime));
        EXPECT_EQ(Memoria(), MemoriaIniziale() + Record("A", "B") + Record("COME TI CHIAMI", "TIVARDA") +
                                 Record("QUANTI ANNI HAI?", "HO TRE ANNI"));
        EXPECT_EQ(Form->ActiveControl(), Form->EditDomanda);
    }
    Chiedi("quanti anni hai?");
    EXPECT_EQ(Form->EditRisposta->Text(), "HO TRE ANNI");
    EXPECT_EQ(Sfondo(), Rgb(clLime));

    // Typing the answer she gives already changes nothing and asks nothing.
    const std::string dopo = Memoria();
    Scrivi(Form->EditRisposta, "ho tre anni");
    Premi(Form->EditRisposta, Qt::Key_Return);
    EXPECT_EQ(Memoria(), dopo);
    EXPECT_EQ(Form->ActiveControl(), Form->EditDomanda);
    EXPECT_TRUE(Errori.empty());
}

// From the first question, the portrait's "Correggi questa risposta..."
// opens the answer box for a new answer, even after an exact one, whose
// button stays off; the lesson then asks before it takes the old one's place.
TEST_F(Finestra, AnExactAnswerIsCorrectedFromThePortraitsMenu) {
    Avvia();
    auto* tendina = Form->Image2->Widget()->findChild<QMenu*>();
    ASSERT_NE(tendina, nullptr);
    QAction* correggi = tendina->actions().back();
    ASSERT_EQ(correggi->text(), "Correggi questa risposta...");
    EXPECT_FALSE(correggi->isEnabled());  // nothing answered yet
    Chiedi("ciao");
    EXPECT_EQ(Sfondo(), Rgb(clLime));
    EXPECT_FALSE(Form->SBCambiaRisposta->Enabled());
    ASSERT_TRUE(correggi->isEnabled());
    correggi->trigger();
    EXPECT_FALSE(Form->EditRisposta->ReadOnly());
    EXPECT_EQ(Form->EditRisposta->Text(), "");
    EXPECT_EQ(Form->Label2->Caption(), "Scrivi qui la nuova risposta");
    EXPECT_EQ(Form->ActiveControl(), Form->EditRisposta);
    EXPECT_FALSE(Form->SBCambiaRisposta->Enabled());
    Digita(Form->EditRisposta->Widget(), "salve");
    QString domanda;
    QTimer::singleShot(0, [&] {
        auto* scatola = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(scatola, nullptr);
        domanda = scatola->text();
        scatola->button(QMessageBox::Yes)->click();
    });
    Premi(Form->EditRisposta, Qt::Key_Return);
    EXPECT_EQ(domanda, "Tivarda risponde già «CIAO, COME STAI?» a questa domanda. Vuoi che d'ora in poi risponda "
                       "«SALVE»?");
    EXPECT_EQ(Memoria(), Record("CIAO", "SALVE"));
    Chiedi("ciao");
    EXPECT_EQ(Form->EditRisposta->Text(), "SALVE");
    EXPECT_EQ(Sfondo(), Rgb(clLime));
    EXPECT_FALSE(Form->SBCambiaRisposta->Enabled());

    // After a guess it does what the button does: a lesson for the question.
    Chiedi("ciao!");
    EXPECT_TRUE(Form->SBCambiaRisposta->Enabled());
    correggi->trigger();
    Digita(Form->EditRisposta->Widget(), "ehi");
    Premi(Form->EditRisposta, Qt::Key_Return);
    EXPECT_EQ(Memoria(), Record("CIAO", "SALVE") + Record("CIAO!", "EHI"));
    EXPECT_TRUE(Errori.empty());
}

// A guess whose text is her answer for a question not understood (a pair
// taught elsewhere) is not confirmed into the memory either.
TEST_F(Finestra, HerAnswerForAQuestionNotUnderstoodIsNeverConfirmed) {
    const std::string memoria = MemoriaIniziale() + Record("CANE", "non ho capito la domanda");
    Avvia(memoria);
    Chiedi("come ti chiami");
    Insegna("tivarda");
    Chiedi("cane!");
    ASSERT_EQ(Form->EditRisposta->Text(), "non ho capito la domanda");
    EXPECT_EQ(Sfondo(), Rgb(clYellow));
    QTest::keyClick(Form->EditDomanda->Widget(), Qt::Key_Tab);
    ASSERT_EQ(Form->ActiveControl(), Form->EditRisposta);
    Premi(Form->EditRisposta, Qt::Key_Return);
    EXPECT_EQ(Memoria(), memoria + Record("COME TI CHIAMI", "TIVARDA"));
    EXPECT_EQ(Form->ActiveControl(), Form->EditDomanda);
    EXPECT_TRUE(Errori.empty());
}

// The explanation's words, from the analyzer's findings on small memories:
// the steps of the rule as they went, in Italian for every count.
TEST_F(Finestra, TheExplanationTellsTheRulesStepsAsTheyWent) {
    const std::string lunga = "PERCHE IL CIELO DI SERA SI FA ROSSO QUANDO IL SOLE TRAMONTA DIETRO LE MONTAGNE";
    struct Caso {
        const char* Nome;
        std::string Memoria, Domanda;
        std::vector<std::string> Righe;  // each found among the explanation's lines
        std::vector<std::string> Mai;    // each found in none
    } casi[] = {
        {"one question, which has not the longest word", MemoriaIniziale(), "CIAO BELLA",
         {"Tivarda conosce una sola domanda, e non è proprio questa. Guarda allora se le somiglia.",
          "Le parole che contano nella tua domanda, dalla più lunga: «BELLA» «CIAO».",
          "Nessuna domanda che conosce ha «BELLA», la parola più lunga: il conto si ferma lì per tutte, e nessuna "
          "prende un punto.",
          "Per questo risponde «NON HO CAPITO LA DOMANDA»."},
         {"Fra le 1 domande", "Nessuna domanda che conosce prende un punto."}},
        {"one word", MemoriaIniziale() + Record("CANE NERO", "BAU"), "CANE?",
         {"Fra le 2 domande che conosce, Tivarda non ha imparato proprio questa. Cerca allora quella che le somiglia "
          "di più.",
          "La parola che conta nella tua domanda è «CANE».", "La domanda più vicina:",
          "  * «CANE NERO», 1 punto (ha questa parola, e altre dopo): risponde «BAU»"},
         {"Le domande più vicine:"}},
        {"where each count stopped",
         MemoriaIniziale() + Record("STAI BENE OGGI", "A") + Record("COME STAI", "B") + Record("COME STAI OGGI", "C"),
         "COME STAI OGGI?",
         {"Le domande più vicine:", "  * «COME STAI OGGI», 4 punti (le ha tutte, e nessun'altra dopo l'ultima): risponde «C»",
          "    «COME STAI», 2 punti (ha «COME» e «STAI», poi non «OGGI»: il conto si ferma lì): risponde «B»"},
         {}},
        {"no memory at all", "", "CIAO",
         {"Tivarda non conosce ancora nessuna domanda.", "Per questo risponde «NON HO CAPITO LA DOMANDA»."},
         {"Fra le 0"}},
        {"a long question, exact by its first 60", MemoriaIniziale() + Record(lunga.substr(0, 60), "PER LA LUCE"),
         lunga,
         {"Una coppia tiene solo i primi 60 caratteri di una domanda, e Tivarda ha imparato proprio i primi 60 della "
          "tua, «" + lunga.substr(0, 60) + "»: è la coppia numero 2 della sua memoria, e la prima con questa "
          "domanda vince sempre.",
          "Per questo risponde «PER LA LUCE», una risposta esatta."},
         {}},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        ScriviFile(Dir / "spiegata.kvn", caso.Memoria);
        const C_analizza memoria(Dir / "spiegata.kvn", C_analizza::Accesso::SolaLettura);
        std::vector<std::string> righe;
        for (const std::string& riga : TestoPerche(caso.Domanda, memoria.Spiega(caso.Domanda)))
            righe.push_back(Utf8DiAnsi(riga));
        std::string tutte;
        for (const std::string& riga : righe) tutte += riga + "\n";
        for (const std::string& attesa : caso.Righe)
            EXPECT_NE(std::find(righe.begin(), righe.end(), attesa), righe.end()) << attesa << "\nin:\n" << tutte;
        for (const std::string& mai : caso.Mai) EXPECT_EQ(tutte.find(mai), std::string::npos) << mai;
    }
}

// "Perché questa risposta?" tells, for the question last answered, what
// the rule found: the record that has it, or the words and the nearest
// questions. It waits for a first answer, and Esc closes it.
TEST_F(Finestra, WhyThisAnswerTellsWhatTheRuleFound) {
    Avvia(MemoriaIniziale() + Record("COME STAI?", "BENE") + Record("DOVE STAI?", ""));
    auto* tendina = Form->Image2->Widget()->findChild<QMenu*>();
    ASSERT_NE(tendina, nullptr);
    QAction* perche = tendina->actions()[3];
    EXPECT_FALSE(perche->isEnabled());

    const auto spiegazione = [&] {
        QString testo;
        QTimer::singleShot(0, [&] {
            QWidget* finestra = FormPerche->Widget();
            ASSERT_TRUE(finestra->isVisible());
            EXPECT_EQ(finestra->windowTitle(), "Perché questa risposta?");
            testo = static_cast<QPlainTextEdit*>(FormPerche->Memo1->Widget())->toPlainText();
            QApplication::setActiveWindow(finestra);  // as a window manager would
            QTest::keyClick(finestra, Qt::Key_Escape);
            if (finestra->isVisible()) FormPerche->Close();  // a failure leaves it open
        });
        perche->trigger();
        EXPECT_FALSE(FormPerche->Visible());
        return testo;
    };
    Chiedi("ciao");
    ASSERT_TRUE(perche->isEnabled());
    EXPECT_EQ(spiegazione(), "Hai chiesto: «CIAO»\n\nTivarda ha imparato proprio questa domanda: è la coppia numero 1 "
                             "della sua memoria, e la prima con questa domanda vince sempre.\n\nPer questo risponde "
                             "«CIAO, COME STAI?», una risposta esatta.");
    Chiedi("come stai oggi");
    const QString simile = spiegazione();
    EXPECT_TRUE(simile.contains("Fra le 3 domande che conosce")) << simile.toStdString();
    EXPECT_TRUE(simile.contains("dalla più lunga: «COME» «STAI» «OGGI».")) << simile.toStdString();
    EXPECT_TRUE(simile.contains("  * «COME STAI?», 2 punti (ha «COME» e «STAI», poi non «OGGI»: il conto si ferma lì): "
                                "risponde «BENE»")) << simile.toStdString();
    EXPECT_TRUE(simile.endsWith("Per questo risponde «BENE», una risposta simile: Tab e Invio la confermano come "
                                "risposta esatta a questa domanda."))
        << simile.toStdString();
    Chiedi("dove stai");
    EXPECT_TRUE(spiegazione().endsWith("La domanda più vicina ha una risposta vuota: Tivarda non sa che dire.\nPer "
                                       "questo risponde «NON HO CAPITO LA DOMANDA»."));
    EXPECT_TRUE(Errori.empty());
}

// A text longer than its box shows from its first character, as when the
// keyboard takes the caret to the start: the answer set by the program, the
// question selected after it is asked, the answer selected by Tab.
TEST_F(Finestra, LongTextsShowTheirStart) {
    const std::string risposta = "FACCIO LA MAGA DI PROFESSIONE E RISPONDO A TUTTE LE DOMANDE";
    Avvia(MemoriaIniziale() + Record("CHI SEI", risposta));
    const int lampeggio = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);  // a caret that stays as it is between two pictures
    // What the box shows once the keys move its caret.
    using Tasti = std::initializer_list<std::pair<int, Qt::KeyboardModifiers>>;
    const auto vista = [](TEdit* edit, Tasti tasti) {
        for (const auto& [tasto, modificatori] : tasti) Manda(edit->Widget(), QEvent::KeyPress, tasto, modificatori);
        return edit->Widget()->grab().toImage();
    };
    const Tasti dallInizio{{Qt::Key_End, Qt::NoModifier}, {Qt::Key_Home, Qt::ShiftModifier}};
    const Tasti dallaFine{{Qt::Key_Home, Qt::NoModifier}, {Qt::Key_End, Qt::ShiftModifier}};
    Chiedi("chi sei");
    ASSERT_EQ(Form->EditRisposta->Text(), risposta);
    Aspetta();
    const QImage mostrata = vista(Form->EditRisposta, {});
    EXPECT_EQ(mostrata, vista(Form->EditRisposta, {{Qt::Key_Home, Qt::NoModifier}}));
    EXPECT_NE(mostrata, vista(Form->EditRisposta, {{Qt::Key_End, Qt::NoModifier}}));  // too long for the box

    QTest::keyClick(Form->EditDomanda->Widget(), Qt::Key_Tab);
    ASSERT_EQ(Form->ActiveControl(), Form->EditRisposta);
    EXPECT_EQ(Casella(Form->EditRisposta)->selectedText().toStdString(), risposta);
    const QImage selezionata = vista(Form->EditRisposta, {});
    EXPECT_EQ(selezionata, vista(Form->EditRisposta, dallInizio));
    EXPECT_NE(selezionata, vista(Form->EditRisposta, dallaFine));

    Form->EditDomanda->SetFocus();
    const QString lunga = "PERCH\u00c9 RISPONDI SEMPRE A TUTTE LE DOMANDE DI QUESTO MONDO";
    Chiedi(lunga);
    const QImage domanda = vista(Form->EditDomanda, {});
    EXPECT_EQ(domanda, vista(Form->EditDomanda, dallInizio));
    EXPECT_NE(domanda, vista(Form->EditDomanda, dallaFine));
    EXPECT_EQ(Casella(Form->EditDomanda)->selectedText(), lunga);
    QApplication::setCursorFlashTime(lampeggio);
}

TEST_F(Finestra, BoxesHoldCapitalsInTheMemorysCodePage) {
    Avvia();
    struct Caso {
        QString Scritto;
        std::string Tenuto;  // code page 1252
    } casi[] = {
        {"perch\u00e9 pi\u00f9 \u00df", "PERCH\xC9 PI\xD9 \xDF"},  // ß has no capital of its own
        {"\u20ac \u00ff", "\x80 \x9F"},                           // € stays, ÿ becomes Ÿ
        {"\u03a9 \U0001F600 \u4e2d", "? ? ?"},                     // not in the code page
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Tenuto);
        Scrivi(Form->EditDomanda, caso.Scritto);
        EXPECT_EQ(Form->EditDomanda->Text(), caso.Tenuto);
        QApplication::clipboard()->setText(caso.Scritto);
        Casella(Form->EditRisposta)->setReadOnly(false);
        Casella(Form->EditRisposta)->clear();
        Casella(Form->EditRisposta)->paste();
        EXPECT_EQ(Form->EditRisposta->Text(), caso.Tenuto);
    }
    Premi(Form->EditRisposta, Qt::Key_Return);
    EXPECT_EQ(Memoria(), MemoriaIniziale() + Record("? ? ?", "? ? ?"));
}

TEST_F(Finestra, TheTranscriptKeepsItsNewLinesAtTheEndAndInView) {
    Avvia();
    auto* casella = static_cast<QPlainTextEdit*>(Form->Memo1->Widget());
    casella->moveCursor(QTextCursor::Start);
    QTest::keyClicks(casella, "scritto a mano");
    for (int i = 0; i < 30; ++i) Chiedi("ciao");
    const std::vector<std::string> righe = Discorso();
    EXPECT_EQ(righe.front(), "scritto a manoParvolenti Tivarda ver 1.0");
    EXPECT_EQ(righe.back(), "Tivarda: CIAO, COME STAI?");
    EXPECT_GT(casella->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(casella->verticalScrollBar()->value(), casella->verticalScrollBar()->maximum());
}

TEST_F(Finestra, AFailingLessonShowsTheErrorAndTheWindowGoesOn) {
    Avvia();
    std::string attesa = MemoriaIniziale();
    // The disk fills within the record (a short write) or right before it (a refused one).
    struct Caso {
        const char* Domanda;
        rlim_t Spazio;
    } casi[] = {{"come stai", 50}, {"chi sei", 0}};
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Domanda);
        Errori.clear();
        Chiedi(caso.Domanda);
        {
            const prove::LimiteFile discoPieno(attesa.size() + caso.Spazio);
            Insegna("bene");
        }
        EXPECT_EQ(Errori, std::vector<std::string>{"Stream write error: File too large"});
        EXPECT_EQ(Memoria(), attesa);
        EXPECT_EQ(Form->Label2->Caption(), "Scrivi qui la nuova risposta");
        EXPECT_EQ(Form->ActiveControl(), Form->EditRisposta);

        Premi(Form->EditRisposta, Qt::Key_Return);  // room again
        attesa += Record(QString(caso.Domanda).toUpper().toStdString(), "BENE");
        EXPECT_EQ(Memoria(), attesa);
        EXPECT_EQ(Form->Label2->Caption(), "Risposta");
    }
}

TEST_F(Finestra, ARefusedClearingShowsTheErrorAndKeepsTheMemory) {
    const std::string corta(40, 'X');  // no whole record: clearing must grow it to one
    Avvia(corta);
    {
        const prove::LimiteFile discoPieno(100);
        CancellaConSi();
    }
    ASSERT_EQ(Errori.size(), 1u);
    EXPECT_EQ(Errori[0], "System Error. Code: 27. File too large");
    EXPECT_EQ(Memoria(), corta);
    Chiedi("ciao");  // the window goes on
    EXPECT_EQ(Form->EditRisposta->Text(), "NON HO CAPITO LA DOMANDA");
}

TEST_F(Finestra, AMemoryReplacedUnderTheWindowGetsTheLessonsOrAnErrorAndNothingWritten) {
    const std::string altra = MemoriaIniziale() + Record("CANE", "BAU");
    Avvia();
    // cp altra.kvn t && mv t memoria.kvn, while the window runs.
    ScriviFile(Dir / "t", altra);
    std::filesystem::rename(Dir / "t", Dir / "memoria.kvn");
    Chiedi("come ti chiami");
    Insegna("tivarda");
    EXPECT_TRUE(Errori.empty());
    EXPECT_EQ(Memoria(), altra + Record("COME TI CHIAMI", "TIVARDA"));
    Chiedi("cane");
    EXPECT_EQ(Form->EditRisposta->Text(), "BAU");
    EXPECT_EQ(Form->LabelInfo->Caption(), "Dimens Mem = 366 Byte");

    // Gone, the name gives an error box; nothing is made nor written.
    std::filesystem::rename(Dir / "memoria.kvn", Dir / "tenuta");
    Chiedi("gatto");
    Insegna("miao");
    ASSERT_EQ(Errori.size(), 1u);
    EXPECT_EQ(Errori[0], "Cannot open file memoria.kvn: non esiste");
    EXPECT_FALSE(std::filesystem::exists(Dir / "memoria.kvn"));
    EXPECT_EQ(LeggiFile(Dir / "tenuta"), altra + Record("COME TI CHIAMI", "TIVARDA"));
}

// A file that is no memory (a text here) is answered from, never written:
// lessons and the clearing say so in the error box and leave it as it is.
TEST_F(Finestra, AFileThatIsNoMemoryIsNeverWritten) {
    std::string testo;
    while (testo.size() < 300) testo += "Caro diario, oggi ho parlato con Tivarda.\n";
    testo.resize(300);
    Avvia(testo);
    Chiedi("come stai");
    EXPECT_EQ(Form->EditRisposta->Text(), "NON HO CAPITO LA DOMANDA");
    const std::string rifiuto = (std::filesystem::current_path() / "memoria.kvn").string() +
                                " non è una memoria di Tivarda: lei non ci scrive niente, e il file resta com'è. "
                                "Spostalo altrove, e alla prossima partenza Tivarda si farà una memoria nuova.";
    Insegna("bene");
    EXPECT_EQ(Errori, std::vector<std::string>{rifiuto});
    EXPECT_EQ(Form->Label2->Caption(), "Scrivi qui la nuova risposta");  // the lesson is still there to keep

    Errori.clear();
    CancellaConSi();
    EXPECT_EQ(Errori, std::vector<std::string>{rifiuto});
    EXPECT_EQ(Memoria(), testo);
}

// Sending follows the memory's name as lessons do: a file put in its place
// is the one sent, and a memory that is gone sends nothing.
TEST_F(Finestra, SendingAMemoryGoneOrReplacedFollowsItsName) {
    const Cartella posta;
    const std::string argomenti = posta / "argomenti";
    ScriviFile(posta / "xdg-email", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argomenti + "'\n");
    std::filesystem::permissions(posta / "xdg-email", std::filesystem::perms::owner_all);
    const std::string percorso = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (posta.Percorso.string() + ":" + percorso).c_str(), 1);
    Avvia();
    auto* tendina = Form->Image2->Widget()->findChild<QMenu*>();
    ASSERT_NE(tendina, nullptr);
    std::vector<QString> scatole;
    QTimer risponditore;
    QObject::connect(&risponditore, &QTimer::timeout, [&] {
        if (auto* scatola = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            scatole.push_back(scatola->text());
            scatola->button(QMessageBox::No)->click();
        }
    });
    risponditore.start(20);

    ScriviFile(Dir / "t", MemoriaIniziale() + Record("CANE", "BAU"));
    std::filesystem::rename(Dir / "t", Dir / "memoria.kvn");
    tendina->actions()[1]->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !scatole.empty(); }, 5000));
    ASSERT_EQ(scatole.size(), 1u);
    EXPECT_TRUE(scatole[0].startsWith("La memoria di Tivarda è di 244 byte")) << scatole[0].toStdString();

    std::filesystem::remove(Dir / "memoria.kvn");
    tendina->actions()[1]->trigger();
    QTest::qWait(300);  // room for a box or a mail program that must not come
    ::setenv("PATH", percorso.c_str(), 1);
    EXPECT_EQ(scatole.size(), 1u);
    EXPECT_EQ(Errori, std::vector<std::string>{"Cannot open file memoria.kvn: non esiste"});
    EXPECT_FALSE(std::filesystem::exists(argomenti));
}

TEST_F(Finestra, TheErrorBoxShowsTheMessageAndItsReasonWithAFullStop) {
    Avvia();
    Application->OnException = nullptr;
    QString titolo, testo;
    QMessageBox::Icon icona{};
    QTimer::singleShot(0, [&] {
        auto* scatola = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(scatola, nullptr);
        titolo = scatola->windowTitle();
        testo = scatola->text();
        icona = scatola->icon();
        scatola->button(QMessageBox::Ok)->click();
    });
    Application->HandleException(nullptr, EWriteError(ENOSPC));
    EXPECT_EQ(titolo, "test_finestra");
    EXPECT_EQ(testo, "Stream write error: No space left on device.");
    EXPECT_EQ(icona, QMessageBox::Critical);
    EXPECT_EQ(TestoErrore("Cannot open file memoria.kvn"), "Cannot open file memoria.kvn.");
    EXPECT_EQ(TestoErrore("Gi\xE0 finito."), "Gi\xE0 finito.");
}

TEST_F(Finestra, ThePortraitsMenuClearsTheMemoryOnlyWhenConfirmed) {
    const std::string memoria = MemoriaIniziale() + Record("A", "B") + Record("C", "D");
    Avvia(memoria);
    auto* tendina = Form->Image2->Widget()->findChild<QMenu*>();
    ASSERT_NE(tendina, nullptr);
    ASSERT_EQ(tendina->actions().size(), 5);
    EXPECT_EQ(tendina->actions()[0]->text(), QString("Cancella tutta la memoria..."));
    EXPECT_EQ(tendina->actions()[1]->text(), QString("Manda la memoria a Parvolenti..."));
    EXPECT_EQ(tendina->actions()[2]->text(), QString("Tivarda parla"));
    EXPECT_TRUE(tendina->actions()[2]->isCheckable());
    EXPECT_FALSE(tendina->actions()[2]->isChecked());
    EXPECT_EQ(tendina->actions()[3]->text(), QString("Perché questa risposta?"));
    EXPECT_EQ(tendina->actions()[4]->text(), QString("Correggi questa risposta..."));
    // Only Yes clears: Enter takes the default button, which is No.
    for (const RispostaSiNo& caso : ModiDiRispondere) {
        SCOPED_TRACE(caso.Nome);
        QString domanda;
        QTimer::singleShot(0, [&] {
            auto* scatola = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(scatola, nullptr);
            domanda = scatola->text();
            EXPECT_EQ(scatola->icon(), QMessageBox::Warning);
            EXPECT_EQ(scatola->defaultButton(), scatola->button(QMessageBox::No));
            caso.Premi(scatola);
            if (scatola->isVisible()) scatola->done(QMessageBox::Cancel);  // a failure leaves it open
        });
        tendina->actions()[0]->trigger();
        EXPECT_EQ(domanda, "Sei sicuro di voler cancellare tutta la memoria di Tivarda?");
        EXPECT_EQ(Memoria(), caso.Si ? MemoriaIniziale() : memoria);
    }
}

// The portrait's menu from the keyboard alone: Alt+T, which the portrait's
// hint names, opens it wherever the focus is, and the question box's own
// menu ends with the same entries: Shift+F10 here, the menu key under
// Xvfb (X makes it the menu's own event). The clearing they lead to is
// answered with keys too.
TEST_F(Finestra, ThePortraitsMenuOpensFromTheKeyboard) {
    const std::string memoria = MemoriaIniziale() + Record("A", "B");
    Avvia(memoria);
    QWindow* finestra = Form->Widget()->windowHandle();
    const auto tendina = [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); };
    struct Caso {
        const char* Nome;
        TControl* Fuoco;
        Qt::Key Tasto;
        Qt::KeyboardModifiers Modificatori;
        int Voci;  // in the menu that opens
        bool Cancella;  // Yes to the clearing box, else Esc
    } casi[] = {
        {"Alt+T in the question box", Form->EditDomanda, Qt::Key_T, Qt::AltModifier, 5, false},
        {"Alt+T in the transcript", Form->Memo1, Qt::Key_T, Qt::AltModifier, 5, false},
        {"Shift+F10 in the question box", Form->EditDomanda, Qt::Key_F10, Qt::ShiftModifier, 0, true},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        // Back from the last box: a window manager would give the window the keyboard again.
        QApplication::setActiveWindow(Form->Widget());
        caso.Fuoco->Widget()->setFocus();
        QTest::keyClick(finestra, caso.Tasto, caso.Modificatori);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tendina() != nullptr; }, 2000));
        QMenu* menu = tendina();
        const QList<QAction*> voci = menu->actions();
        if (caso.Voci) EXPECT_EQ(voci.size(), caso.Voci);
        else EXPECT_GT(voci.size(), 5);  // the box's own entries first
        ASSERT_GE(voci.size(), 5);
        QAction* cancella = voci[voci.size() - 5];
        EXPECT_EQ(cancella->text(), "Cancella tutta la memoria...");
        EXPECT_EQ(voci[voci.size() - 4]->text(), "Manda la memoria a Parvolenti...");
        EXPECT_EQ(voci[voci.size() - 3]->text(), "Tivarda parla");
        EXPECT_EQ(voci[voci.size() - 2]->text(), "Perché questa risposta?");
        EXPECT_EQ(voci.back()->text(), "Correggi questa risposta...");
        // Its tooltip shows in this menu too: it says why when the entry is off.
        EXPECT_TRUE(menu->toolTipsVisible());
        for (int i = 0; i < 20 && menu->activeAction() != cancella; ++i) QTest::keyClick(menu, Qt::Key_Down);
        ASSERT_EQ(menu->activeAction(), cancella);
        QString domanda;
        QTimer::singleShot(0, [&] {
            auto* scatola = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(scatola, nullptr);
            domanda = scatola->text();
            QApplication::setActiveWindow(scatola);  // as a window manager would
            QTest::qWait(DopoUnOcchiata);
            if (caso.Cancella) {  // Tab to Yes, then Space
                QAbstractButton* si = scatola->button(QMessageBox::Yes);
                for (int i = 0; i < 4 && QApplication::focusWidget() != si; ++i)
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            } else {
                QTest::keyClick(scatola, Qt::Key_Escape);
            }
            if (scatola->isVisible()) scatola->done(QMessageBox::Cancel);  // a failure leaves it open
        });
        QTest::keyClick(menu, Qt::Key_Return);
        EXPECT_EQ(domanda, "Sei sicuro di voler cancellare tutta la memoria di Tivarda?");
        EXPECT_EQ(Memoria(), caso.Cancella ? MemoriaIniziale() : memoria);
        EXPECT_EQ(tendina(), nullptr);
    }
    EXPECT_TRUE(Errori.empty());
}

// A confirmation that changes the memory is answered only on purpose: a
// letter alone answers nothing, and no key counts before the keyboard has
// been still for a moment since the box came up (keys typed on from
// before it showed); then Alt and the letter, Tab and Space, a click do.
TEST_F(Finestra, AConfirmationIsAnsweredOnlyOnPurpose) {
    const std::string memoria = MemoriaIniziale() + Record("A", "B");
    const auto tasto = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        return [k, m](QMessageBox*) { QTest::keyClick(QApplication::focusWidget(), k, m); };
    };
    const auto tabSi = [](QMessageBox* s) {
        for (int i = 0; i < 4 && QApplication::focusWidget() != s->button(QMessageBox::Yes); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    };
    struct Caso {
        const char* Nome;
        bool Guarda;  // the keyboard still for a moment before the keys
        std::function<void(QMessageBox*)> Premi;
        bool Aperta;  // the box still waits for an answer
        bool Si;
    } casi[] = {
        {"s at once", false, tasto(Qt::Key_S), true, false},
        {"Alt+S at once", false, tasto(Qt::Key_S, Qt::AltModifier), true, false},
        {"Tab and Space at once", false, tabSi, true, false},
        {"Enter at once", false, tasto(Qt::Key_Return), true, false},
        {"s after a look", true, tasto(Qt::Key_S), true, false},
        {"y after a look", true, tasto(Qt::Key_Y), true, false},
        {"n after a look", true, tasto(Qt::Key_N), true, false},
        {"keys that go on typing",  // each one makes the wait start again
         false,
         [](QMessageBox*) {
             for (int i = 0; i < 4; ++i) {
                 QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
                 QTest::qWait(DopoUnOcchiata / 2);
             }
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
         },
         true, false},
        {"Alt+S after a look", true, tasto(Qt::Key_S, Qt::AltModifier), false, true},
        {"Tab to Yes and Space after a look", true, tabSi, false, true},
        {"Enter after a look", true, tasto(Qt::Key_Return), false, false},
        {"a click at once", false, [](QMessageBox* s) { s->button(QMessageBox::Yes)->click(); }, false, true},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        ScriviFile(Dir / "memoria.kvn", memoria);
        Form.reset();
        Modulo.reset();
        Avvia();
        bool aperta = false;
        QTimer::singleShot(0, [&] {
            auto* scatola = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(scatola, nullptr);
            QApplication::setActiveWindow(scatola);  // as a window manager would
            if (caso.Guarda) QTest::qWait(DopoUnOcchiata);
            caso.Premi(scatola);
            // A button's key clicks it a moment later.
            aperta = !QTest::qWaitFor([&] { return !scatola->isVisible(); }, 300);
            if (scatola->isVisible()) scatola->done(QMessageBox::Cancel);
        });
        Form->SBCancellaMemoriaClick(nullptr);
        EXPECT_EQ(aperta, caso.Aperta);
        EXPECT_EQ(Memoria(), caso.Si ? MemoriaIniziale() : memoria);
    }
}

// Closing the window with a lesson typed and not given asks, No the
// default; No keeps the window and gives the lesson's box the focus. A
// lesson given, or none typed, closes at once.
TEST_F(Finestra, ClosingWithALessonNotGivenAsksFirst) {
    Avvia();
    // Closes the window as Chiudi does, answering the box with Risposta if
    // one comes; the box's text, empty when none came.
    const auto chiudi = [&](const std::function<void()>& come, const RispostaSiNo* risposta) {
        QString domanda;
        bool attesa = true;
        QTimer::singleShot(0, [&] {
            if (!attesa) return;
            auto* scatola = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!scatola) return;
            domanda = scatola->text();
            EXPECT_EQ(scatola->defaultButton(), scatola->button(QMessageBox::No));
            if (risposta) risposta->Premi(scatola);
            if (scatola->isVisible()) scatola->done(QMessageBox::Cancel);
        });
        come();
        attesa = false;
        Aspetta();
        return domanda;
    };
    const auto tabEInvio = [&] {
        Form->EditRisposta->SetFocus();
        QTest::keyClick(Form->EditRisposta->Widget(), Qt::Key_Tab);
        EXPECT_EQ(Form->ActiveControl(), Form->BitBtn1);
        QTest::keyClick(Form->BitBtn1->Widget(), Qt::Key_Return);
    };
    const auto perChiusura = [&] { Form->Close(); };  // the window manager's, Alt+F4
    const QString attesa = "Tivarda non ha ancora imparato la risposta che hai scritto, «BENE GRAZIE»: la impara con "
                           "Invio nella casella della risposta. Vuoi chiudere lo stesso, senza insegnargliela?";

    Chiedi("come stai bene");
    QTest::mouseClick(Form->SBCambiaRisposta->Widget(), Qt::LeftButton);
    EXPECT_EQ(chiudi(perChiusura, nullptr), "");  // nothing typed yet: closed at once
    EXPECT_FALSE(Form->Visible());
    Form->Show();
    QApplication::setActiveWindow(Form->Widget());
    Form->EditRisposta->SetFocus();
    Digita(Form->EditRisposta->Widget(), "bene grazie");
    for (const RispostaSiNo& caso : ModiDiRispondere) {
        if (caso.Si) continue;
        SCOPED_TRACE(caso.Nome);
        EXPECT_EQ(chiudi(tabEInvio, &caso), attesa);
        EXPECT_TRUE(Form->Visible());
        EXPECT_EQ(Form->ActiveControl(), Form->EditRisposta);
        EXPECT_EQ(Form->EditRisposta->Text(), "BENE GRAZIE");
        EXPECT_EQ(chiudi(perChiusura, &caso), attesa);
        EXPECT_TRUE(Form->Visible());
    }
    EXPECT_EQ(Memoria(), MemoriaIniziale());
    // Given, the lesson is safe: closing asks nothing.
    Premi(Form->EditRisposta, Qt::Key_Return);
    EXPECT_EQ(Memoria(), MemoriaIniziale() + Record("COME STAI BENE", "BENE GRAZIE"));
    EXPECT_EQ(chiudi(tabEInvio, nullptr), "");
    EXPECT_FALSE(Form->Visible());

    // Yes closes and drops the lesson, as asked.
    Form->Show();
    QApplication::setActiveWindow(Form->Widget());
    Chiedi("e tu");
    QTest::mouseClick(Form->SBCambiaRisposta->Widget(), Qt::LeftButton);
    Digita(Form->EditRisposta->Widget(), "anche");
    const RispostaSiNo& si = ModiDiRispondere.back();
    ASSERT_TRUE(si.Si);
    EXPECT_FALSE(chiudi(perChiusura, &si).isEmpty());
    EXPECT_FALSE(Form->Visible());
    EXPECT_EQ(Memoria(), MemoriaIniziale() + Record("COME STAI BENE", "BENE GRAZIE"));
    EXPECT_TRUE(Errori.empty());
}

// The button with the focus wears a frame of the highlight colour, in the
// window and in its boxes; without the focus it has none.
TEST_F(Finestra, TheFocusedButtonIsPlainlyVisible) {
    Avvia();
    const auto segnato = [](QWidget* bottone) {
        const QImage immagine = bottone->grab().toImage();
        const QColor evidenza = bottone->palette().color(QPalette::Active, QPalette::Highlight);
        return immagine.pixelColor(2, immagine.height() / 2) == evidenza &&
               immagine.pixelColor(immagine.width() / 2, 2) == evidenza &&
               immagine.pixelColor(immagine.width() - 3, immagine.height() / 2) == evidenza &&
               immagine.pixelColor(immagine.width() / 2, immagine.height() - 3) == evidenza;
    };
    QWidget* chiudi = Form->BitBtn1->Widget();
    EXPECT_FALSE(segnato(chiudi));
    Form->EditDomanda->SetFocus();
    QTest::keyClick(Form->EditDomanda->Widget(), Qt::Key_Tab);
    QTest::keyClick(Form->EditRisposta->Widget(), Qt::Key_Tab);
    ASSERT_EQ(Form->ActiveControl(), Form->BitBtn1);
    EXPECT_TRUE(segnato(chiudi));

    bool no = false, si = false, siConFuoco = false;
    QTimer::singleShot(0, [&] {
        auto* scatola = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(scatola, nullptr);
        QApplication::setActiveWindow(scatola);
        no = segnato(scatola->button(QMessageBox::No));  // the default has the focus
        si = segnato(scatola->button(QMessageBox::Yes));
        scatola->button(QMessageBox::Yes)->setFocus(Qt::TabFocusReason);
        siConFuoco = segnato(scatola->button(QMessageBox::Yes));
        scatola->done(QMessageBox::No);
    });
    Form->SBCancellaMemoriaClick(nullptr);
    EXPECT_TRUE(no);
    EXPECT_FALSE(si);
    EXPECT_TRUE(siConFuoco);
}

// Long work under InAttesa: the windows go on drawing under the busy
// cursor, and keys, clicks and closings meanwhile are dropped, not applied
// afterwards; the work's error comes to the caller.
TEST_F(Finestra, LongWorkLeavesTheWindowDrawnAndTakesNoInput) {
    Avvia();
    Chiedi("ciao");
    ASSERT_EQ(Form->ActiveControl(), Form->EditDomanda);
    for (const bool fallisce : {false, true}) {
        SCOPED_TRACE(fallisce ? "failing" : "ending");
        std::promise<void> via;
        std::shared_future<void> partenza = via.get_future().share();
        int disegni = 0;
        bool occupato = false, ancoraAperta = false;
        struct Disegni : QObject {
            int* Conta;
            explicit Disegni(int* conta) : Conta(conta) {}
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) ++*Conta;
                return false;
            }
        } contaDisegni(&disegni);
        QTimer::singleShot(0, [&] {
            occupato = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            Form->EditDomanda->Widget()->installEventFilter(&contaDisegni);
            Form->EditDomanda->Widget()->update();
            Aspetta();
            Form->EditDomanda->Widget()->removeEventFilter(&contaDisegni);
            Digita(Form->EditDomanda->Widget(), "durante");
            Premi(Form->EditDomanda, Qt::Key_Return);
            QTest::mouseClick(Form->SBCambiaRisposta->Widget(), Qt::LeftButton);
            QTest::keyClick(Form->Widget()->windowHandle(), Qt::Key_M, Qt::AltModifier);
            Form->Close();
            ancoraAperta = Form->Visible();
            via.set_value();
        });
        const auto lavoro = [&] {
            partenza.wait();
            if (fallisce) throw Exception("Stream write error", ENOSPC);
        };
        if (fallisce) EXPECT_THROW(InAttesa(lavoro), Exception);
        else EXPECT_NO_THROW(InAttesa(lavoro));
        Aspetta();
        EXPECT_TRUE(occupato);
        EXPECT_GT(disegni, 0);
        EXPECT_TRUE(ancoraAperta);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(Form->EditDomanda->Text(), "CIAO");
        EXPECT_EQ(Discorso().size(), 5u);  // no question asked meanwhile
        EXPECT_TRUE(Form->EditRisposta->ReadOnly());
        EXPECT_EQ(Form->Label2->Caption(), "Risposta");
        EXPECT_EQ(Form->ActiveControl(), Form->EditDomanda);
        EXPECT_TRUE(Form->Visible());
    }
}

// Sending the memory from the portrait's menu, with a stand-in xdg-email
// first on PATH that keeps its arguments, one a line, and exits as told.
TEST_F(Finestra, ThePortraitsMenuSendsTheMemoryThroughTheMailProgramOrSaysWhereItIs) {
    std::string grande = MemoriaIniziale();
    for (int i = 0; grande.size() < 40 * 1024; ++i) grande += Record("DOMANDA " + std::to_string(i), "RISPOSTA");
    const std::string piccola = MemoriaIniziale() + Record("CANE", "BAU");
    enum Posta { Riesce, Fallisce, Manca };
    const struct {
        const char* Nome;
        const std::string& Memoria;
        Posta Programma;
        QMessageBox::StandardButton Risposta;  // to the question about a small memory
        bool Mandata;
    } casi[] = {
        {"40 kb, sent at once", grande, Riesce, QMessageBox::NoButton, true},
        {"small, not sent after No", piccola, Riesce, QMessageBox::No, false},
        {"small, sent after Yes", piccola, Riesce, QMessageBox::Yes, true},
        {"mail program fails", grande, Fallisce, QMessageBox::NoButton, true},
        {"no mail program", grande, Manca, QMessageBox::NoButton, false},
    };
    const char* const percorsoPrima = std::getenv("PATH");
    const std::string percorso = percorsoPrima ? percorsoPrima : "";
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        const Cartella posta;
        const std::string argomenti = posta / "argomenti";
        if (caso.Programma != Manca) {
            ScriviFile(posta / "xdg-email", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argomenti + "'\nexit " +
                                                (caso.Programma == Riesce ? "0" : "1") + "\n");
            std::filesystem::permissions(posta / "xdg-email", std::filesystem::perms::owner_all);
        }
        const std::string cartellaPosta = posta.Percorso.string();
        ::setenv("PATH", (caso.Programma == Manca ? cartellaPosta : cartellaPosta + ":" + percorso).c_str(), 1);
        Avvia(caso.Memoria);
        auto* tendina = Form->Image2->Widget()->findChild<QMenu*>();
        ASSERT_NE(tendina, nullptr);

        std::vector<QString> scatole;  // what each box said, in order
        QTimer risponditore;
        QObject::connect(&risponditore, &QTimer::timeout, [&] {
            auto* scatola = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!scatola) return;
            scatole.push_back(scatola->text());
            scatola->button(scatola->button(QMessageBox::Ok) ? QMessageBox::Ok : caso.Risposta)->click();
        });
        risponditore.start(20);
        tendina->actions()[1]->trigger();
        const bool boxAtteso = caso.Programma != Riesce && caso.Risposta != QMessageBox::No;
        const std::size_t scatoleAttese = (caso.Risposta != QMessageBox::NoButton) + boxAtteso;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return scatole.size() >= scatoleAttese && (!caso.Mandata || std::filesystem::exists(argomenti)); },
            10000));
        QTest::qWait(300);  // room for a box that must not come
        ::setenv("PATH", percorso.c_str(), 1);

        const std::string memoria = (std::filesystem::current_path() / "memoria.kvn").string();
        EXPECT_EQ(LeggiFile(argomenti), caso.Mandata ? "--subject\nMemoria di Tivarda\n--attach\n" + memoria +
                                                            "\nmemoria@parvolenti.example\n"
                                                      : "");
        ASSERT_EQ(scatole.size(), scatoleAttese);
        if (caso.Risposta != QMessageBox::NoButton) {
            EXPECT_EQ(scatole[0], QString("La memoria di Tivarda è di 244 byte: a Parvolenti servono memorie di almeno "
                                          "40 kb (40960 byte). Vuoi mandarla lo stesso?"));
        }
        if (boxAtteso) {
            EXPECT_EQ(scatole.back(), "Non si è potuto aprire il programma di posta. La memoria di Tivarda è il "
                                      "file\n\n" + QString::fromStdString(memoria) +
                                      "\n\nAllegalo a mano a un messaggio per memoria@parvolenti.example.");
        }
        EXPECT_EQ(Memoria(), caso.Memoria);
        Perche.reset();
        Consigli.reset();
        Form.reset();
        Modulo.reset();
    }
}

// On an Italian desktop the stock buttons read Italian; the program's own
// texts stay as they are.
TEST_F(Finestra, StockButtonsReadTheDesktopsLanguage) {
    Avvia();
    QStringList bottoni;
    QString testo;
    QTimer::singleShot(0, [&] {
        auto* scatola = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(scatola, nullptr);
        for (QAbstractButton* b : scatola->buttons()) bottoni << b->text();
        testo = scatola->text();
        scatola->button(QMessageBox::No)->click();
    });
    Form->SBCancellaMemoriaClick(nullptr);
    bottoni.sort();
    EXPECT_EQ(bottoni, (QStringList{"&No", "&S\u00ec"}));
    EXPECT_EQ(testo, "Sei sicuro di voler cancellare tutta la memoria di Tivarda?");
    EXPECT_EQ(static_cast<QPushButton*>(Form->BitBtn1->Widget())->text(), "&Close");
}

TEST_F(Finestra, TheCloseButtonClosesByClickEnterAndSpace) {
    Modulo.emplace();
    struct Caso {
        const char* Nome;
        std::function<void(TForm1&)> Azione;
        bool Chiude;
    } casi[] = {
        {"click", [](TForm1& f) { QTest::mouseClick(f.BitBtn1->Widget(), Qt::LeftButton); }, true},
        {"Enter on it",
         [](TForm1& f) {
             f.BitBtn1->Widget()->setFocus();
             QTest::keyClick(f.BitBtn1->Widget(), Qt::Key_Return);
         },
         true},
        {"Space on it",
         [](TForm1& f) {
             f.BitBtn1->Widget()->setFocus();
             QTest::keyClick(f.BitBtn1->Widget(), Qt::Key_Space);
         },
         true},
        {"Enter and Esc elsewhere",
         [](TForm1& f) {
             QTest::keyClick(f.EditDomanda->Widget(), Qt::Key_Return);
             QTest::keyClick(f.EditDomanda->Widget(), Qt::Key_Escape);
             QTest::keyClick(f.Memo1->Widget(), Qt::Key_Escape);
         },
         false},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        TForm1 form;
        form.Show();
        QApplication::setActiveWindow(form.Widget());
        caso.Azione(form);
        EXPECT_EQ(!form.Visible(), caso.Chiude);
    }
    const TForm1 form;
    auto* bottone = static_cast<QPushButton*>(form.BitBtn1->Widget());
    EXPECT_EQ(bottone->text(), "&Close");
    EXPECT_EQ(bottone->shortcut().toString(), "Alt+C");  // pressed for real in the test under Xvfb
    EXPECT_FALSE(bottone->icon().isNull());
}

TEST_F(Finestra, AModalFormRunsUntilItIsClosed) {
    Avvia();
    TForm1 modale;
    bool bloccante = false;
    QTimer::singleShot(0, [&] {
        bloccante = QApplication::activeModalWidget() == modale.Widget();
        modale.Close();
    });
    modale.ShowModal();
    EXPECT_TRUE(bloccante);
    EXPECT_FALSE(modale.Visible());
}

// The glyph buttons answer to their keys, wherever the focus is, on the
// press itself: keys typed straight after, with no pause for the event
// loop, go where the click put the focus. A disabled button's key does
// nothing at all.
TEST_F(Finestra, TheGlyphButtonsActOnTheirKeysAtOnce) {
    Avvia();
    Chiedi("come ti chiami");
    QWindow* finestra = Form->Widget()->windowHandle();
    const auto digita = [&](const char* testo) {
        for (const char* c = testo; *c; ++c) QTest::keyClick(finestra, *c);
    };
    QTest::keyClick(finestra, Qt::Key_M, Qt::AltModifier);
    digita("tivarda");
    EXPECT_EQ(Form->EditDomanda->Text(), "COME TI CHIAMI");
    EXPECT_EQ(Form->EditRisposta->Text(), "TIVARDA");
    EXPECT_EQ(Form->ActiveControl(), Form->EditRisposta);
    EXPECT_EQ(Form->Label2->Caption(), "Scrivi qui la nuova risposta");
    QTest::keyClick(finestra, Qt::Key_Return);
    EXPECT_EQ(Memoria(), MemoriaIniziale() + Record("COME TI CHIAMI", "TIVARDA"));

    // The notes are up, and closed again, before F1 is done with.
    bool aperti = false;
    QTimer attesa;
    QObject::connect(&attesa, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() != Consigli->Widget()) return;
        aperti = true;
        Consigli->Close();
    });
    attesa.start(10);
    QTest::keyClick(finestra, Qt::Key_F1);
    EXPECT_TRUE(aperti);
    attesa.stop();
    EXPECT_EQ(Form->EditDomanda->Text(), "COME TI CHIAMI");  // F1 typed nothing

    Chiedi("ciao");
    ASSERT_FALSE(Form->SBCambiaRisposta->Enabled());
    QTest::keyClick(finestra, Qt::Key_M, Qt::AltModifier);
    EXPECT_EQ(Form->EditDomanda->Text(), "CIAO");
    EXPECT_EQ(Casella(Form->EditDomanda)->selectedText(), "CIAO");
    EXPECT_EQ(Form->EditRisposta->Text(), "CIAO, COME STAI?");
    EXPECT_EQ(Form->Label2->Caption(), "Risposta");
    EXPECT_EQ(Form->ActiveControl(), Form->EditDomanda);
}

// What a screen reader reads of each control, through Qt's accessibility.
TEST_F(Finestra, EveryControlHasANameAndADescriptionForScreenReaders) {
    Avvia();
    struct Caso {
        QWidget* Widget;
        QString Nome, Descrizione;
    } casi[] = {
        {Form->EditDomanda->Widget(), "Domanda", "Scrivi qui la tua domanda"},
        {Form->EditRisposta->Widget(), "Risposta", "Questa \u00e8 la risposta di Tivarda"},
        {Form->SBCambiaRisposta->Widget(), "Modifica la risposta di tivarda a questa domanda",
         "Modifica la risposta di tivarda a questa domanda (Alt+M)"},
        {Form->SpeedButton1->Widget(), "Buoni consigli", "Buoni consigli (F1)"},
        {Form->BitBtn1->Widget(), "Close", "Manda Tivarda a dormire"},
        {Form->Memo1->Widget(), "Discorso", "Discorso "},
        {Form->Image1->Widget(), "www.parvolenti.example", "www.parvolenti.example"},
        {Form->Image2->Widget(), "Questa \u00e8 Tivarda nel suo ritratto migliore",
         "Questa \u00e8 Tivarda nel suo ritratto migliore (Alt+T)"},
        {Form->Label1->Widget(), "Domanda", ""},
        {Form->LabelCliccaQui->Widget(), "Clicca qui per modificare la risposta -->", ""},
        {Consigli->Memo1->Widget(), "Consigli per l'uso", ""},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Widget->objectName().toStdString());
        QAccessibleInterface* accessibile = QAccessible::queryAccessibleInterface(caso.Widget);
        ASSERT_NE(accessibile, nullptr);
        EXPECT_EQ(accessibile->text(QAccessible::Name), caso.Nome);
        EXPECT_EQ(accessibile->text(QAccessible::Description), caso.Descrizione);
    }
    // A box is named by its label as the label reads now.
    QTest::mouseClick(Form->SBCambiaRisposta->Widget(), Qt::LeftButton);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Form->EditRisposta->Widget())->text(QAccessible::Name),
              "Scrivi qui la nuova risposta");
    // Every control in both windows has a name.
    for (const TForm* form : {static_cast<const TForm*>(&*Form), static_cast<const TForm*>(&*Consigli)})
        for (QWidget* w : form->Widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            EXPECT_FALSE(QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name).isEmpty())
                << w->objectName().toStdString();
}

// What the window's notifications tell a screen reader: each showing of a
// control whose role is a notification, with what it says then. (Qt's
// accessibility events reach no one offscreen; a screen reader speaks a
// notification as it is shown.)
class Ascolto : public QObject {
public:
    Ascolto() { qApp->installEventFilter(this); }
    ~Ascolto() override { qApp->removeEventFilter(this); }
    // What was told since the last call, in order; each is told once the
    // event that made it is handled.
    std::vector<QString> Notifiche() {
        QCoreApplication::processEvents();
        return std::exchange(Detti, {});
    }

protected:
    bool eventFilter(QObject* oggetto, QEvent* evento) override {
        if (evento->type() == QEvent::Show) {
            QAccessibleInterface* i = QAccessible::queryAccessibleInterface(oggetto);
            if (i && i->role() == QAccessible::Notification && i->state().invisible == false)
                Detti.push_back(i->text(QAccessible::Name));
        }
        return false;
    }

private:
    std::vector<QString> Detti;
};

// Each answer, with its kind, each note and each lesson are told to a
// screen reader as they come, in one notification each, while the focus
// stays where the user is.
TEST_F(Finestra, AScreenReaderIsToldEachAnswerAndNoteWhereTheFocusIs) {
    Avvia();
    Ascolto ascolto;
    struct Caso {
        QString Domanda, Detto;
    } casi[] = {
        {"ciao", "Tivarda: CIAO, COME STAI? Risposta esatta."},
        {"ciao!", "Tivarda: CIAO, COME STAI? Risposta simile, da una domanda che le somiglia: Tab e Invio la "
                  "confermano, Alt+M la cambia."},
        {"chi sei", "Tivarda: NON HO CAPITO LA DOMANDA. Non ha capito la domanda: Alt+M per insegnarle la risposta."},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Domanda.toStdString());
        Chiedi(caso.Domanda);
        EXPECT_EQ(ascolto.Notifiche(), std::vector<QString>{caso.Detto});
        EXPECT_EQ(Form->ActiveControl(), Form->EditDomanda);
    }
    Insegna("");
    EXPECT_EQ(ascolto.Notifiche(), std::vector<QString>{"Scrivi la risposta: una risposta vuota non si impara."});
    Digita(Form->EditRisposta->Widget(), QString(70, 'x'));
    Premi(Form->EditRisposta, Qt::Key_Return);
    EXPECT_EQ(ascolto.Notifiche(), std::vector<QString>{"Tivarda ha imparato: a CHI SEI risponde " + QString(60, 'X') +
                                                        ". Risposta imparata tagliata a 60 caratteri."});
    EXPECT_EQ(Form->ActiveControl(), Form->EditDomanda);
    Chiedi("come va");
    ascolto.Notifiche();
    Insegna("bene \u0142");
    EXPECT_EQ(ascolto.Notifiche(), std::vector<QString>{"Tivarda ha imparato: a COME VA risponde BENE ?. Un carattere "
                                                        "che la memoria non pu\u00f2 tenere \u00e8 diventato "
                                                        "\u00ab?\u00bb."});
}

// The portrait's menu opened from the keyboard says so, is its picture's
// child while it is open, and an Alt pressed in it (a screen reader hands
// back the Alt of Alt+T late) leaves it open.
TEST_F(Finestra, ThePortraitsMenuIsFoundUnderItAndAltLeavesItOpen) {
    Avvia();
    Ascolto ascolto;
    auto* tendina = Form->Image2->Widget()->findChild<QMenu*>();
    ASSERT_NE(tendina, nullptr);
    QAccessibleInterface* ritratto = QAccessible::queryAccessibleInterface(Form->Image2->Widget());
    const int figli = ritratto->childCount();
    QTest::keyClick(Form->Widget(), Qt::Key_T, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tendina->isVisible(); }, 2000));
    const QList<QAction*> azioni = tendina->actions();
    const auto voci = std::count_if(azioni.begin(), azioni.end(),
                                    [](const QAction* voce) { return voce->isEnabled() && !voce->isSeparator(); });
    ASSERT_GT(voci, 1);
    EXPECT_EQ(ascolto.Notifiche(), std::vector<QString>{QString("Menu aperto, %1 voci da scegliere: le frecce le "
                                                                "leggono, Invio ne sceglie una, Esc lo chiude.")
                                                            .arg(voci)});
    ASSERT_EQ(ritratto->childCount(), figli + 1);
    QAccessibleInterface* menu = ritratto->child(figli);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->object(), tendina);
    EXPECT_EQ(ritratto->indexOfChild(menu), figli);
    EXPECT_EQ(menu->childCount(), tendina->actions().size());
    QTest::keyClick(tendina, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tendina->isVisible(); }, 2000));
    // An entry that cannot be chosen says why, where the arrows never go.
    if (!QTest::qWaitFor([&] { return !Form->MIParla->Enabled(); }, 20000))
        GTEST_SKIP() << "a voice is at hand here: no entry is disabled with its reason";
    ascolto.Notifiche();
    QTest::keyClick(Form->Widget(), Qt::Key_T, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tendina->isVisible(); }, 2000));
    const std::vector<QString> detti = ascolto.Notifiche();
    ASSERT_EQ(detti.size(), 1u);
    EXPECT_TRUE(detti[0].endsWith(" \u00abTivarda parla\u00bb non si pu\u00f2 scegliere: " +
                                  AnsiToUnicode(Form->MIParla->Hint()) + "."))
        << detti[0].toStdString();
    Manda(tendina, QEvent::KeyPress, Qt::Key_Alt);
    Manda(tendina, QEvent::KeyRelease, Qt::Key_Alt);
    EXPECT_TRUE(tendina->isVisible());
    QTest::keyClick(tendina, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tendina->isVisible(); }, 2000));
    EXPECT_EQ(ritratto->childCount(), figli);
}

// A screen reader hands the keys typed right after the Enter that chose an
// entry back to the menu, once it has closed: they go where the keyboard
// is now, and the menu's entry is not chosen again.
TEST_F(Finestra, KeysHandedBackToAClosedMenuGoWhereTheKeyboardIs) {
    Avvia();
    auto* tendina = Form->Image2->Widget()->findChild<QMenu*>();
    ASSERT_NE(tendina, nullptr);
    int scelte = 0;
    QObject::connect(tendina->actions().back(), &QAction::triggered, [&] { ++scelte; });
    Chiedi("ciao");
    QTest::keyClick(Form->Widget(), Qt::Key_T, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tendina->isVisible(); }, 2000));
    QTest::keyClick(tendina, Qt::Key_Up);
    QTest::keyClick(tendina, Qt::Key_Return);
    ASSERT_FALSE(tendina->isVisible());
    ASSERT_EQ(scelte, 1);
    ASSERT_EQ(Form->ActiveControl(), Form->EditRisposta);
    // As when X's word that the menu held the keyboard comes after it closed.
    QApplication::setActiveWindow(tendina);
    ASSERT_EQ(QApplication::activeWindow(), tendina);
    Digita(tendina, "salve");
    EXPECT_EQ(Form->EditRisposta->Text(), "SALVE");
    QString domanda;
    QTimer::singleShot(0, [&] {
        auto* scatola = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(scatola, nullptr);
        domanda = scatola->text();
        scatola->button(QMessageBox::No)->click();
    });
    Manda(tendina, QEvent::KeyPress, Qt::Key_Return);
    Manda(tendina, QEvent::KeyRelease, Qt::Key_Return);
    EXPECT_EQ(domanda, "Tivarda risponde già «CIAO, COME STAI?» a questa domanda. Vuoi che d'ora in poi risponda "
                       "«SALVE»?");
    EXPECT_EQ(scelte, 1);
    EXPECT_EQ(Memoria(), MemoriaIniziale());
    EXPECT_TRUE(Errori.empty());
}

// A hint the program gives shows as the layout's would: as the tooltip
// only where the form shows hints, naming the control's key, and as the
// name of a control that no label or text of its own names.
TEST_F(Finestra, AHintGivenByTheProgramShowsAsTheLayoutsDo) {
    Avvia();
    struct Caso {
        TControl* Controllo;
        std::string Suggerimento;
        QString Tooltip, Descrizione, Nome;
    } casi[] = {
        {Form->SBCambiaRisposta, "Cambia la risposta", "Cambia la risposta (Alt+M)", "Cambia la risposta (Alt+M)",
         "Cambia la risposta"},
        {Form->EditRisposta, "La risposta \xE8 qui", "La risposta \u00e8 qui", "La risposta \u00e8 qui", "Risposta"},
        {Form->BitBtn1, "Dormi ", "Dormi ", "Dormi ", "Close"},
        {Consigli->Memo1, "Leggi ", "", "Leggi ", "Leggi"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Controllo->Name());
        caso.Controllo->SetHint(caso.Suggerimento);
        QAccessibleInterface* accessibile = QAccessible::queryAccessibleInterface(caso.Controllo->Widget());
        EXPECT_EQ(caso.Controllo->Widget()->toolTip(), caso.Tooltip);
        EXPECT_EQ(accessibile->text(QAccessible::Description), caso.Descrizione);
        EXPECT_EQ(accessibile->text(QAccessible::Name), caso.Nome);
    }
}

// What a screen reader is told of what the eyes see: both windows are
// frames; the answer box is read-only and not editable until it is opened
// for a lesson, and then editable; its text reads either way, and what a
// screen reader writes goes in as typing would.
TEST_F(Finestra, ScreenReadersTellTheWindowsAndWhetherTheAnswerBoxCanBeWritten) {
    Avvia();
    for (const TForm* form : {static_cast<const TForm*>(&*Form), static_cast<const TForm*>(&*Consigli)})
        EXPECT_EQ(QAccessible::queryAccessibleInterface(form->Widget())->role(), QAccessible::Window)
            << form->Caption();
    QAccessibleInterface* domanda = QAccessible::queryAccessibleInterface(Form->EditDomanda->Widget());
    QAccessibleInterface* risposta = QAccessible::queryAccessibleInterface(Form->EditRisposta->Widget());
    EXPECT_EQ(risposta->role(), QAccessible::EditableText);
    EXPECT_TRUE(domanda->state().editable);
    EXPECT_FALSE(domanda->state().readOnly);
    ASSERT_NE(risposta->textInterface(), nullptr);
    ASSERT_NE(risposta->editableTextInterface(), nullptr);
    EXPECT_TRUE(risposta->state().readOnly);
    EXPECT_FALSE(risposta->state().editable);
    EXPECT_EQ(risposta->textInterface()->characterCount(), 0);

    Chiedi("chi sei");
    QAccessibleTextInterface* testo = risposta->textInterface();
    EXPECT_EQ(testo->text(0, testo->characterCount()), "NON HO CAPITO LA DOMANDA");
    EXPECT_EQ(risposta->text(QAccessible::Value), "NON HO CAPITO LA DOMANDA");
    int inizio = 0, fine = 0;  // -2: at the caret, which a text set shows from its start
    EXPECT_EQ(testo->textAtOffset(-2, QAccessible::WordBoundary, &inizio, &fine), "NON");
    // Each character where the box draws it, left to right, and found there.
    QRect prima;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const QRect carattere = testo->characterRect(i);
        EXPECT_TRUE(risposta->rect().contains(carattere.center()));
        EXPECT_EQ(testo->offsetAtPoint(carattere.center()), i);
        if (i > 0) {
            EXPECT_GE(carattere.left(), prima.right());
        }
        prima = carattere;
    }
    risposta->editableTextInterface()->insertText(0, "no");
    risposta->setText(QAccessible::Value, "no");
    EXPECT_EQ(Form->EditRisposta->Text(), "NON HO CAPITO LA DOMANDA");

    QTest::mouseClick(Form->SBCambiaRisposta->Widget(), Qt::LeftButton);
    EXPECT_TRUE(risposta->state().editable);
    EXPECT_FALSE(risposta->state().readOnly);
    risposta->editableTextInterface()->insertText(0, "tivarda");
    risposta->editableTextInterface()->replaceText(0, 1, "\u00e8");
    EXPECT_EQ(Form->EditRisposta->Text(), "\xC8IVARDA");
    EXPECT_EQ(testo->text(0, testo->characterCount()), "\u00c8IVARDA");
    Premi(Form->EditRisposta, Qt::Key_Return);
    EXPECT_EQ(Memoria(), MemoriaIniziale() + Record("CHI SEI", "\xC8IVARDA"));
    EXPECT_TRUE(risposta->state().editable);  // the box stays writable after a lesson
}

// Drawn at any scale, the glyphs keep their look as laid out: their size,
// the bottom-left colour clear, the greyed picture while disabled; at the
// laid-out scale they are their bitmaps, pixel for pixel.
TEST_F(Finestra, GlyphsShowTheirPicturesWithTheBottomLeftColourClear) {
    Avvia();
    struct Caso {
        TSpeedButton* Bottone;
        const char* Bitmap;
        QSize Dimensione;
    } casi[] = {
        {Form->SBCambiaRisposta, ":/pictures/cambia_risposta.bmp", {16, 16}},
        {Form->SpeedButton1, ":/pictures/consigli.bmp", {32, 32}},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Bottone->Name());
        auto* bottone = static_cast<QToolButton*>(caso.Bottone->Widget());
        ASSERT_EQ(bottone->iconSize(), caso.Dimensione);
        QImage bitmap = QImage(caso.Bitmap).convertToFormat(QImage::Format_ARGB32);
        const QRgb trasparente = bitmap.pixel(0, bitmap.height() - 1);
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x)
                if (bitmap.pixel(x, y) == trasparente) bitmap.setPixel(x, y, qRgba(0, 0, 0, 0));
        const QImage normale = bottone->icon().pixmap(caso.Dimensione, 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(normale, bitmap.copy(QRect(QPoint(), caso.Dimensione)));
        const auto colori = [](const QImage& immagine) {
            std::set<QRgb> tutti;
            for (int y = 0; y < immagine.height(); ++y)
                for (int x = 0; x < immagine.width(); ++x) tutti.insert(immagine.pixel(x, y));
            return tutti;
        };
        for (const qreal rapporto : {1.0, 1.25, 1.5, 2.0}) {
            SCOPED_TRACE(rapporto);
            const QImage glifo = bottone->icon().pixmap(caso.Dimensione, rapporto).toImage().convertToFormat(QImage::Format_ARGB32);
            EXPECT_EQ(glifo.size(), caso.Dimensione * rapporto);
            EXPECT_EQ(glifo.pixelColor(0, glifo.height() - 1).alpha(), 0);
            // No edge blends into the clear colour: only the glyph's own colours.
            EXPECT_EQ(colori(glifo), colori(normale));
            EXPECT_NE(glifo, bottone->icon().pixmap(caso.Dimensione, rapporto, QIcon::Disabled).toImage());
        }
    }
    // The disabled picture is the glyph's own second one.
    QImage cambia = QImage(":/pictures/cambia_risposta.bmp").convertToFormat(QImage::Format_ARGB32);
    const QImage spento = static_cast<QToolButton*>(Form->SBCambiaRisposta->Widget())
                              ->icon().pixmap(QSize(16, 16), 1.0, QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(spento.pixel(8, 8), cambia.pixel(24, 8));
    EXPECT_TRUE(static_cast<QLabel*>(Form->Image2->Widget())->hasScaledContents());
}

// A picture whose drawing cannot be drawn, or that has none, shows its
// bitmap as laid out.
TEST_F(Finestra, WithoutADrawingThePicturesAreTheirBitmaps) {
    const TForm prova("ProvaFigure");
    auto* glifo = static_cast<QToolButton*>(prova.FindComponent("Glifo")->Widget());
    EXPECT_EQ(glifo->iconSize(), QSize(16, 16));
    const QImage bitmap = QImage(":/prove/rotto.bmp").convertToFormat(QImage::Format_ARGB32);
    const QImage normale = glifo->icon().pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(normale.pixel(8, 8), bitmap.pixel(8, 8));
    EXPECT_EQ(normale.pixelColor(0, 15).alpha(), 0);
    EXPECT_EQ(glifo->icon().pixmap(QSize(16, 16), 2.0).size(), QSize(16, 16));  // a bitmap has no more pixels
    auto* ritratto = static_cast<QLabel*>(prova.FindComponent("Ritratto")->Widget());
    EXPECT_TRUE(ritratto->hasScaledContents());
    EXPECT_EQ(ritratto->pixmap().size(), QSize(152, 173));
    EXPECT_EQ(ritratto->geometry(), QRect(10, 10, 193, 233));
}

namespace {

// How sharp a picture's edges are: the mean of its largest steps in grey
// between neighbouring pixels, as many as the picture is wide and high. A
// bitmap scaled up spreads each step over more pixels; a drawing keeps it
// within one at any scale.
double Nitidezza(const QImage& immagine) {
    const QImage grigio = immagine.convertToFormat(QImage::Format_Grayscale8);
    std::vector<int> salti;
    for (int y = 1; y < grigio.height(); ++y)
        for (int x = 1; x < grigio.width(); ++x) {
            const int qui = qGray(grigio.pixel(x, y));
            salti.push_back(std::abs(qui - qGray(grigio.pixel(x - 1, y))));
            salti.push_back(std::abs(qui - qGray(grigio.pixel(x, y - 1))));
        }
    const std::size_t quanti = std::min<std::size_t>(salti.size(), grigio.width() + grigio.height());
    std::partial_sort(salti.begin(), salti.begin() + quanti, salti.end(), std::greater<>());
    return std::accumulate(salti.begin(), salti.begin() + quanti, 0.0) / quanti;
}

// A part of a control as a screen of one pixel a point shows it, on white.
QImage AScalaUno(QWidget* controllo, const QRect& parte) {
    QImage immagine(parte.size(), QImage::Format_ARGB32);
    immagine.fill(Qt::white);
    controllo->render(&immagine, QPoint(), QRegion(parte));
    return immagine;
}

// The same as this screen shows it.
QImage AQuestaScala(QWidget* controllo, const QRect& parte) {
    QImage immagine(parte.size() * controllo->devicePixelRatio(), QImage::Format_ARGB32);
    immagine.setDevicePixelRatio(controllo->devicePixelRatio());
    immagine.fill(Qt::white);
    QPainter(&immagine).drawPixmap(0, 0, controllo->grab(parte));
    return immagine;
}

}  // namespace

// The portrait and the glyphs are as sharp at twice the scale as at the
// scale laid out, as the text is: drawn at the screen's pixels, not scaled
// up. Run on a screen at twice the scale (QT_SCALE_FACTOR=2).
TEST_F(Finestra, PicturesAreAsSharpAtTwiceTheScale) {
    Avvia();
    Aspetta();
    if (Form->Widget()->devicePixelRatio() < 2) GTEST_SKIP() << "needs a screen at twice the scale";
    const auto glifo = [](TSpeedButton* b) {
        auto* bottone = static_cast<QToolButton*>(b->Widget());
        return QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, bottone->iconSize(), bottone->rect());
    };
    struct Caso {
        TControl* Controllo;
        QRect Parte;
    } casi[] = {
        {Form->Image2, Form->Image2->Widget()->rect()},
        {Form->SBCambiaRisposta, glifo(Form->SBCambiaRisposta)},
        {Form->SpeedButton1, glifo(Form->SpeedButton1)},
        {Form->Label1, Form->Label1->Widget()->rect()},  // the text, for comparison
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Controllo->Name());
        const double uno = Nitidezza(AScalaUno(caso.Controllo->Widget(), caso.Parte));
        const double due = Nitidezza(AQuestaScala(caso.Controllo->Widget(), caso.Parte));
        EXPECT_GT(due, 0.8 * uno);
    }
}

TEST_F(Finestra, TheNotesAreMadeHiddenInASizeableWindowOfFixedOuterSize) {
    Avvia();
    const TFormConsigli& consigli = *Consigli;
    QWidget* finestra = consigli.Widget();
    EXPECT_FALSE(consigli.Visible());
    EXPECT_EQ(consigli.Caption(), "Consigli per l'uso");
    EXPECT_EQ(finestra->pos(), QPoint(252, 134));
    EXPECT_NE(finestra->minimumSize(), finestra->maximumSize());
    for (const Qt::WindowType bottone : {Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                                         Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint})
        EXPECT_TRUE(finestra->windowFlags() & bottone) << bottone;
    QPlainTextEdit* note = Note(consigli);
    EXPECT_FALSE(note->isReadOnly());
    EXPECT_EQ(note->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(note->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(note->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_TRUE(note->toolTip().isEmpty());

    // The text: 67 lines, 13 of them empty (the last four), none past 47.
    const TStrings& righe = consigli.Memo1->Lines;
    ASSERT_EQ(righe.Count(), 67);
    int vuote = 0;
    for (int i = 0; i < righe.Count(); ++i) {
        vuote += righe[i].empty();
        EXPECT_LE(righe[i].size(), 47u) << righe[i];
    }
    EXPECT_EQ(vuote, 13);
    for (int i = 63; i < 67; ++i) EXPECT_EQ(righe[i], "") << i;
    EXPECT_NE(note->toPlainText().indexOf("La punteggiatura è ininfluente: ( ,  ; ? ! )."), -1);
    EXPECT_NE(note->toPlainText().indexOf("memoria@parvolenti.example"), -1);

    // Shown, it is 339 by 467 at every resolution, while its fonts follow the screen.
    for (const int ppi : {96, 120, 144}) {
        SCOPED_TRACE(ppi);
        Screen->PixelsPerInch = ppi;
        TFormConsigli scalata;
        scalata.Show();
        Aspetta();
        EXPECT_EQ(scalata.Widget()->frameGeometry().size(), QSize(339, 467));
        EXPECT_EQ(Note(scalata)->geometry(), scalata.Widget()->rect());
        const int altezza = Note(scalata)->font().pixelSize();
        if (ppi == 120) EXPECT_EQ(altezza, 17);
        else EXPECT_EQ(altezza < 17, ppi < 120) << altezza;
    }
}

TEST_F(Finestra, TheNotesBoxFillsTheWindowAndRewrapsWhenItIsResized) {
    Avvia();
    Consigli->Show();
    Aspetta();
    const int righe = RigheAVideo(*Consigli);
    Consigli->Widget()->resize(200, 300);
    Aspetta();
    EXPECT_EQ(Note(*Consigli)->geometry(), QRect(0, 0, 200, 300));
    EXPECT_GT(RigheAVideo(*Consigli), righe);
}

// A size or place given to the notes while they are still being placed
// (on a busy machine the placement goes on for seconds, until a window
// manager frames them) is theirs from then on: the placement only keeps
// them on the screen.
TEST_F(Finestra, TheNotesKeepASizeOrPlaceGivenWhileTheyAreBeingPlaced) {
    const struct Caso {
        const char* Nome;
        std::optional<QPoint> Posto;
        std::optional<QSize> Dimensione;
    } casi[] = {
        {"resized", {}, QSize(200, 300)},
        {"moved", QPoint(100, 50), {}},
        {"moved and resized", QPoint(300, 200), QSize(250, 320)},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        TFormConsigli consigli;
        consigli.Show();
        QWidget* finestra = consigli.Widget();
        const QPoint posto = caso.Posto.value_or(finestra->pos());  // the frame's corner
        const QSize dimensione = caso.Dimensione.value_or(finestra->size());
        if (caso.Posto) finestra->move(posto);
        if (caso.Dimensione) finestra->resize(dimensione);
        QTest::qWait(300);  // thirty of the placement's ticks
        EXPECT_EQ(finestra->pos(), posto);
        EXPECT_EQ(finestra->size(), dimensione);
    }

    // Moved partly off the screen, they come back no further than they must.
    TFormConsigli consigli;
    consigli.Show();
    QWidget* finestra = consigli.Widget();
    const QSize dimensione = finestra->size();
    finestra->move(-500, 50);
    QTest::qWait(300);
    EXPECT_EQ(finestra->pos(), QPoint(finestra->screen()->availableGeometry().left(), 50));
    EXPECT_EQ(finestra->size(), dimensione);
}

TEST_F(Finestra, TheNotesButtonShowsTheNotesModallyAndGivesTheInputBack) {
    Avvia();
    Chiedi("COME TI CHIAMI");  // not understood: the change-answer button is on
    QWindow* conversazione = Form->Widget()->windowHandle();
    const QPoint cambia = Form->SBCambiaRisposta->Widget()->geometry().center();
    bool modale = false, fuoco = false, aperta = false;
    QString note;
    std::vector<std::string> discorso;
    QTimer::singleShot(0, [&] {
        modale = QApplication::activeModalWidget() == Consigli->Widget();
        fuoco = Consigli->ActiveControl() == Consigli->Memo1;
        // Keys come as the window system sends them: Esc and Enter do not close it.
        QWindow* finestra = Consigli->Widget()->windowHandle();
        QTest::keyClick(finestra, Qt::Key_Escape);
        QTest::keyClick(finestra, Qt::Key_Return);
        QTest::keyClick(finestra, Qt::Key_X);
        aperta = Consigli->Visible();
        note = Note(*Consigli)->toPlainText();
        // The conversation window takes neither keys nor clicks meanwhile.
        QTest::keyClick(conversazione, Qt::Key_Return);
        QTest::mouseClick(conversazione, Qt::LeftButton, {}, cambia);
        discorso = Discorso();
        Consigli->Close();
    });
    QTest::mouseClick(Form->SpeedButton1->Widget(), Qt::LeftButton);
    EXPECT_TRUE(modale);
    EXPECT_TRUE(fuoco);
    EXPECT_TRUE(aperta);
    EXPECT_TRUE(note.startsWith("\nxTivarda")) << note.left(20).toStdString();
    EXPECT_EQ(discorso.size(), 5u);
    EXPECT_TRUE(Form->EditRisposta->ReadOnly());
    EXPECT_FALSE(Consigli->Visible());

    // Back in the conversation window, the same click acts.
    Aspetta();
    EXPECT_EQ(QApplication::activeWindow(), Form->Widget());
    QTest::mouseClick(conversazione, Qt::LeftButton, {}, cambia);
    EXPECT_FALSE(Form->EditRisposta->ReadOnly());
}

TEST_F(Finestra, TheNotesKeepTheirTextSizeAndPlaceUntilTheProgramEnds) {
    Avvia();
    const auto mostra = [&](const std::function<void()>& intanto) {
        QTimer::singleShot(0, [&] {
            Aspetta();
            intanto();
            Consigli->Close();
        });
        QTest::mouseClick(Form->SpeedButton1->Widget(), Qt::LeftButton);
    };
    mostra([&] {
        Note(*Consigli)->setPlainText("I MIEI APPUNTI");
        Consigli->Widget()->setGeometry(300, 200, 250, 320);
    });
    QString testo;
    QRect posto;
    mostra([&] {
        testo = Note(*Consigli)->toPlainText();
        posto = Consigli->Widget()->geometry();
    });
    EXPECT_EQ(testo, "I MIEI APPUNTI");
    EXPECT_EQ(posto, QRect(300, 200, 250, 320));
    // Nothing of them is saved: a new start shows the notes as made.
    EXPECT_EQ(TFormConsigli().Memo1->Lines.Count(), 67);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Percorso), std::filesystem::directory_iterator()), 1);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LANGUAGE", "it");  // an Italian desktop, for Qt's own texts
    TApplication applicazione(argc, argv);
    return RUN_ALL_TESTS();
}
