// A window's layout as its layout file gives it, in plain values: the
// window's caption, border, sizes and place, colour and font, and its
// controls in the file's order. Sizes and places are as laid out, before
// any scaling to the screen; texts are UTF-8, as in the file. The form
// builds its window from this (platform/finestre/Costruttore.cpp); nothing
// here knows Qt.
#pragma once

#include "platform/finestre/Colori.h"

#include <optional>
#include <string>
#include <vector>

struct DescrizioneCarattere {
    std::string Nome = "MS Sans Serif";
    int Altezza = 13;  // character height in pixels
    bool Grassetto = false;
    TColor Colore = clWindowText;
};

// The kinds of control a layout may hold, named as the controls are.
enum class TipoControllo { TLabel, TEdit, TMemo, TImage, TSpeedButton, TBitBtn };

// An entry of a picture's pop-up menu and the handler of its click.
struct VoceMenu {
    std::string Caption;
    std::string OnClick;  // empty when the layout names none
    std::string Nome;     // empty when the window does not reach the entry
    bool Enabled = true;
    bool Checkable = false;  // on or off, shown by a check mark
};

// A control. A field that a kind does not use is left as it comes.
struct DescrizioneControllo {
    TipoControllo Tipo = TipoControllo::TLabel;
    std::string Nome;
    int Left = 0, Top = 0, Width = 0, Height = 0;
    std::optional<DescrizioneCarattere> Font;  // none: the window's own
    std::optional<TColor> Color;               // none: the kind's own
    std::string Hint;                          // shown when the window shows hints
    bool Enabled = true;
    bool Visible = true;
    std::optional<int> TabOrder;  // none: out of the Tab order
    bool RiempieCliente = false;  // aligned to fill the client area

    std::string Caption;  // TLabel
    bool AutoSize = true;  // TLabel: sized to its caption
    std::string FocusControl;  // TLabel: the control it names, empty for none

    std::string Text;  // TEdit
    bool Maiuscole = false;  // TEdit: letters become capitals
    bool ReadOnly = false;   // TEdit, TMemo
    std::string MenuDi;      // TEdit: a control whose pop-up menu's entries its own context menu adds

    std::vector<std::string> Lines;  // TMemo
    bool WordWrap = true;            // TMemo
    bool BarraVerticale = false;     // TMemo: a vertical scroll bar, always shown

    std::string Picture;  // TImage: a resource; a drawing (.svg) takes its natural size
    bool Stretch = false;  // TImage: a bitmap fills the control
    std::vector<VoceMenu> PopupMenu;  // TImage

    std::string Glyph;  // TSpeedButton: a resource
    int NumGlyphs = 1;  // TSpeedButton: pictures side by side in the glyph
    // TSpeedButton: the key that clicks it ("Alt+M", "F1"); TImage: the key
    // that opens its pop-up menu; empty for none.
    std::string ShortCut;

    bool Cancel = false;  // TBitBtn: Esc anywhere in its window presses it

    // The handlers the layout names for the control's events.
    std::optional<std::string> OnClick;  // TSpeedButton, TBitBtn
    std::optional<std::string> OnKeyUp;  // TEdit
};

struct Disposizione {
    std::string Nome;
    std::string Caption;
    int Left = 0, Top = 0;
    int ClientWidth = 0, ClientHeight = 0;
    // An outer size, frame included, that the window keeps at every
    // resolution; none when the client area sizes the window.
    struct Misura {
        int Width = 0, Height = 0;
    };
    std::optional<Misura> Esterno;
    bool BordoFisso = false;  // a single border: the user cannot resize it
    bool MenuSistema = false, Riduci = false, Ingrandisci = false;  // title-bar buttons
    TColor Color = clBtnFace;
    DescrizioneCarattere Font;
    int PixelsPerInch = 120;  // the resolution it was laid out at
    bool ShowHint = false;
    std::vector<DescrizioneControllo> Controlli;
};

// Reads the layout ":/layout/<Nome>.json" compiled into the program.
// Raises Exception when it is missing, is not JSON, or names a colour, a
// kind of control or a kind of button that the library does not know.
Disposizione LeggiDisposizione(const std::string& Nome);

// The same from the layout's text; Origine names it in the messages.
Disposizione DisposizioneDaTesto(const std::string& Testo, const std::string& Origine);
