// The layout reader on its own: what a broken layout says, and that every
// key of a layout reaches its description, or its value when left out.
// The windows built from the real layouts are tried in test_finestra.
#include "platform/finestre/Disposizione.h"
#include "platform/sistema/Exception.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

// Runs the reader under the name ":/layout/Prova.json" and returns the Exception's message. "(no
// error)" makes an accepted layout fail as a plain mismatch. An exception of any other type
// escapes and fails the test.
std::string Errore(const std::string& json) {
    try {
        DisposizioneDaTesto(json, ":/layout/Prova.json");
    } catch (const Exception& e) {
        return e.what();
    }
    return "(no error)";
}

// The colour cases cover the window, its font, a control and a control's font, and each message
// ends with the name read. A colour given as a number reads as an empty name, and so does a
// control without a Type. A TBitBtn is accepted only as a close button, so a missing Kind is
// refused like bkOK.
TEST(Disposizione, ABrokenLayoutSaysWhatIsWrong) {
    const struct {
        const char* Caso;
        const char* Json;
        const char* Messaggio;
    } casi[] = {
        {"an unknown window colour", R"({"Color": "clPink"})", "Layout: unknown colour clPink"},
        {"an unknown font colour", R"({"Font": {"Color": "clPink"}})", "Layout: unknown colour clPink"},
        {"a colour that is not a name", R"({"Controls": [{"Type": "TLabel", "Color": 7}]})", "Layout: unknown colour "},
        {"an unknown colour in a control's font",
         R"({"Controls": [{"Type": "TEdit", "Font": {"Color": "clPink"}}]})", "Layout: unknown colour clPink"},
        {"an unknown kind of control", R"({"Controls": [{"Type": "TButton"}]})", "Layout: unknown control kind TButton"},
        {"a control without a kind", R"({"Controls": [{"Name": "Label1"}]})", "Layout: unknown control kind "},
        {"a button that does not close", R"({"Controls": [{"Type": "TBitBtn", "Kind": "bkOK"}]})",
         "Layout: only close buttons are known"},
        {"a button of no kind", R"({"Controls": [{"Type": "TBitBtn"}]})", "Layout: only close buttons are known"},
    };
    for (const auto& caso : casi) EXPECT_EQ(Errore(caso.Json), caso.Messaggio) << caso.Caso;

    // Text that is not JSON: the layout's name, then the parser's reason.
    for (const char* json : {"", "{", R"({"Caption": "Tivarda",})", "{} x"}) {
        // For text that is not JSON, only the prefix is fixed and that some reason follows it,
        // since the parser's wording is not pinned. The cases are empty text, an unclosed object,
        // a trailing comma and text after a whole object.
        const std::string messaggio = Errore(json);
        const std::string inizio = "Broken layout :/layout/Prova.json: ";
        EXPECT_EQ(messaggio.substr(0, inizio.size()), inizio) << json;
        EXPECT_GT(messaggio.size(), inizio.size()) << json;
    }
}

// A bare layout name is looked up as the resource ":/layout/<name>.json", and that whole path is
// what the error names.
TEST(Disposizione, AMissingLayoutNamesItsResource) {
    try {
        LeggiDisposizione("Nessuna");
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Missing resource :/layout/Nessuna.json");
    }
}

// Every key with a value other than the one it takes when left out, so
// that a key read under a wrong name shows.
TEST(Disposizione, EveryKeyReachesTheDescription) {
    // Every value differs from its left-out value, checked by the next test, so a key read under a
    // wrong name fails here.
    const Disposizione d = DisposizioneDaTesto(R"({
      "Name": "FormProva", "Caption": "Città", "Left": 1, "Top": 2, "Width": 300, "Height": 200,
      "ClientWidth": 290, "ClientHeight": 170, "BorderStyle": "bsSingle",
      "BorderIcons": ["biSystemMenu", "biMinimize", "biMaximize"], "Color": "clYellow",
      "Font": {"Name": "Arial", "Height": 15, "Style": ["fsBold"], "Color": "clRed"},
      "ShowHint": true, "PixelsPerInch": 96,
      "Controls": [
        {"Type": "TEdit", "Name": "Edit1", "Left": 3, "Top": 4, "Width": 50, "Height": 20,
         "Font": {"Name": "Courier", "Height": 11, "Color": "clLime"}, "Color": "clNavy", "Hint": "Perché",
         "Enabled": false, "Visible": false, "TabOrder": 5, "Align": "alClient",
         "Caption": "Etichetta", "AutoSize": false, "FocusControl": "Edit2", "Text": "Testo", "CharCase": "ecUpperCase", "ReadOnly": true,
         "PopupMenuOf": "Image1",
         "Lines": ["Uno", "Due è"], "WordWrap": false, "ScrollBars": "ssVertical",
         "Picture": ":/pictures/x.bmp", "Stretch": true,
         "PopupMenu": [{"Caption": "Voce", "OnClick": "VoceClick"}, {"Caption": "Muta"}],
         "Glyph": ":/pictures/g.bmp", "NumGlyphs": 2, "ShortCut": "Alt+M", "OnClick": "Edit1Click",
         "OnKeyUp": "Edit1KeyUp"},
        {"Type": "TMemo"}, {"Type": "TLabel"}, {"Type": "TImage"}, {"Type": "TSpeedButton"},
        {"Type": "TBitBtn", "Kind": "bkClose"}
      ]})",
                                               "prova");
    EXPECT_EQ(d.Nome, "FormProva");
    // The Caption is kept as the file's UTF-8 bytes, not converted.
    EXPECT_EQ(d.Caption, "Citt\xc3\xa0");  // UTF-8, as in the file
    EXPECT_EQ(d.Left, 1);
    EXPECT_EQ(d.Top, 2);
    // Esterno is optional: it is empty in a layout that gives neither Width nor Height.
    ASSERT_TRUE(d.Esterno);
    EXPECT_EQ(d.Esterno->Width, 300);
    EXPECT_EQ(d.Esterno->Height, 200);
    EXPECT_EQ(d.ClientWidth, 290);
    EXPECT_EQ(d.ClientHeight, 170);
    // BorderStyle bsSingle becomes BordoFisso. Each name in the BorderIcons list sets its own
    // flag.
    EXPECT_TRUE(d.BordoFisso);
    EXPECT_TRUE(d.MenuSistema && d.Riduci && d.Ingrandisci);
    EXPECT_EQ(d.Color, clYellow);
    EXPECT_EQ(d.Font.Nome, "Arial");
    EXPECT_EQ(d.Font.Altezza, 15);
    EXPECT_TRUE(d.Font.Grassetto);
    EXPECT_EQ(d.Font.Colore, clRed);
    EXPECT_TRUE(d.ShowHint);
    EXPECT_EQ(d.PixelsPerInch, 96);

    // The order of Controls is kept: the TEdit first, then the five bare controls checked at the
    // end.
    ASSERT_EQ(d.Controlli.size(), 6u);
    const DescrizioneControllo& c = d.Controlli[0];
    EXPECT_EQ(c.Tipo, TipoControllo::TEdit);
    EXPECT_EQ(c.Nome, "Edit1");
    // The four numbers are compared as one vector, so a failure shows them all together.
    EXPECT_EQ(std::vector<int>({c.Left, c.Top, c.Width, c.Height}), std::vector<int>({3, 4, 50, 20}));
    ASSERT_TRUE(c.Font);
    EXPECT_EQ(c.Font->Nome, "Courier");
    EXPECT_EQ(c.Font->Altezza, 11);
    // The control's font gives no Style and is not bold, though the window's font is bold, so a
    // control's font does not inherit the window's style.
    EXPECT_FALSE(c.Font->Grassetto);
    EXPECT_EQ(c.Font->Colore, clLime);
    EXPECT_EQ(c.Color, clNavy);
    EXPECT_EQ(c.Hint, "Perch\xc3\xa9");
    EXPECT_FALSE(c.Enabled);
    EXPECT_FALSE(c.Visible);
    EXPECT_EQ(c.TabOrder, 5);
    // Align alClient becomes the RiempieCliente flag.
    EXPECT_TRUE(c.RiempieCliente);
    EXPECT_EQ(c.Caption, "Etichetta");
    EXPECT_FALSE(c.AutoSize);
    EXPECT_EQ(c.FocusControl, "Edit2");
    EXPECT_EQ(c.Text, "Testo");
    // CharCase ecUpperCase becomes Maiuscole, and below, ScrollBars ssVertical becomes
    // BarraVerticale.
    EXPECT_TRUE(c.Maiuscole);
    EXPECT_TRUE(c.ReadOnly);
    EXPECT_EQ(c.MenuDi, "Image1");
    EXPECT_EQ(c.Lines, std::vector<std::string>({"Uno", "Due \xc3\xa8"}));
    EXPECT_FALSE(c.WordWrap);
    EXPECT_TRUE(c.BarraVerticale);
    EXPECT_EQ(c.Picture, ":/pictures/x.bmp");
    EXPECT_TRUE(c.Stretch);
    ASSERT_EQ(c.PopupMenu.size(), 2u);
    EXPECT_EQ(c.PopupMenu[0].Caption, "Voce");
    EXPECT_EQ(c.PopupMenu[0].OnClick, "VoceClick");
    EXPECT_EQ(c.PopupMenu[1].OnClick, "");  // still an entry: binding it asks for a handler
    EXPECT_EQ(c.Glyph, ":/pictures/g.bmp");
    EXPECT_EQ(c.NumGlyphs, 2);
    EXPECT_EQ(c.ShortCut, "Alt+M");
    EXPECT_EQ(c.OnClick, "Edit1Click");
    EXPECT_EQ(c.OnKeyUp, "Edit1KeyUp");

    const TipoControllo tipi[] = {TipoControllo::TMemo, TipoControllo::TLabel, TipoControllo::TImage,
                                  TipoControllo::TSpeedButton, TipoControllo::TBitBtn};
    // i + 1 skips the TEdit at index 0. The TBitBtn passes only because its Kind is bkClose.
    for (std::size_t i = 0; i < std::size(tipi); ++i) EXPECT_EQ(d.Controlli[i + 1].Tipo, tipi[i]) << i;
}

// What a layout that says nearly nothing is read as.
TEST(Disposizione, KeysLeftOutTakeTheirUsualValues) {
    // A control font given as {} still fills every field with the usual values: MS Sans Serif,
    // clWindowText.
    const Disposizione d = DisposizioneDaTesto(R"({"Controls": [{"Type": "TMemo", "Font": {}}]})", "prova");
    EXPECT_FALSE(d.Esterno);
    EXPECT_FALSE(d.BordoFisso);
    EXPECT_FALSE(d.MenuSistema || d.Riduci || d.Ingrandisci);
    // The window's usual values are clBtnFace, MS Sans Serif of height 13, clWindowText and 120
    // pixels per inch.
    EXPECT_EQ(d.Color, clBtnFace);
    EXPECT_EQ(d.Font.Nome, "MS Sans Serif");
    EXPECT_EQ(d.Font.Altezza, 13);
    EXPECT_FALSE(d.Font.Grassetto);
    EXPECT_EQ(d.Font.Colore, clWindowText);
    EXPECT_FALSE(d.ShowHint);
    EXPECT_EQ(d.PixelsPerInch, 120);

    ASSERT_EQ(d.Controlli.size(), 1u);
    const DescrizioneControllo& c = d.Controlli[0];
    ASSERT_TRUE(c.Font);  // given, though empty: not the window's
    EXPECT_EQ(c.Font->Nome, "MS Sans Serif");
    EXPECT_EQ(c.Font->Colore, clWindowText);
    // Color, TabOrder, OnClick and OnKeyUp are optional and stay empty when left out. A popup menu
    // entry's OnClick is a plain empty string instead.
    EXPECT_FALSE(c.Color);
    EXPECT_TRUE(c.Enabled);
    EXPECT_TRUE(c.Visible);
    EXPECT_FALSE(c.TabOrder);
    EXPECT_FALSE(c.RiempieCliente);
    EXPECT_TRUE(c.AutoSize);
    EXPECT_FALSE(c.Maiuscole);
    EXPECT_FALSE(c.ReadOnly);
    EXPECT_EQ(c.MenuDi, "");
    // WordWrap, AutoSize, Enabled and Visible default to true, and NumGlyphs to 1.
    EXPECT_TRUE(c.WordWrap);
    EXPECT_FALSE(c.BarraVerticale);
    EXPECT_FALSE(c.Stretch);
    EXPECT_TRUE(c.PopupMenu.empty());
    EXPECT_EQ(c.NumGlyphs, 1);
    EXPECT_EQ(c.FocusControl, "");
    EXPECT_EQ(c.ShortCut, "");
    EXPECT_FALSE(c.OnClick);
    EXPECT_FALSE(c.OnKeyUp);

    // A layout that is JSON but not an object reads as an empty one.
    EXPECT_TRUE(DisposizioneDaTesto("[1, 2]", "prova").Controlli.empty());
}

}  // namespace
