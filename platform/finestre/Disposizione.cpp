// Reading a window's layout file (JSON) into its plain description. A key
// the file leaves out takes the value the description starts with; a
// colour, a kind of control and a kind of button must be ones the library
// knows.
#include "platform/finestre/Disposizione.h"

#include "platform/sistema/Exception.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

namespace {

// A missing value, or one that is not text, gives an empty string.
std::string Stringa(const QJsonValue& valore) { return valore.toString().toStdString(); }

// Knows only the eight names in the table, matched exactly. Any other name raises Exception,
// including the empty name that a missing or non-text value gives.
TColor ColoreDaNome(const QString& nome) {
    static const std::map<QString, TColor> nomi = {
        {"clNavy", clNavy},         {"clRed", clRed},       {"clLime", clLime},
        {"clYellow", clYellow},     {"clWindow", clWindow}, {"clWindowText", clWindowText},
        {"clHighlightText", clHighlightText}, {"clBtnFace", clBtnFace}};
    const auto trovato = nomi.find(nome);
    if (trovato == nomi.end()) throw Exception("Layout: unknown colour " + nome.toStdString());
    return trovato->second;
}

// An absent "Color" gives none, so the caller keeps its own default. A present one must name a
// known colour, or this raises.
std::optional<TColor> ColoreSeDato(const QJsonObject& json) {
    if (!json.contains("Color")) return std::nullopt;
    return ColoreDaNome(json.value("Color").toString());
}

// Starts from the description's defaults, and each key the object holds replaces one. The default
// passed to toString and toInt also covers a key of the wrong type. Bold only when the "Style"
// array holds "fsBold"; other styles are ignored. For example, {"Height": 16} gives "MS Sans
// Serif", 16, not bold, clWindowText.
DescrizioneCarattere LeggiCarattere(const QJsonObject& json) {
    DescrizioneCarattere carattere;
    carattere.Nome = json.value("Name").toString(QString::fromStdString(carattere.Nome)).toStdString();
    carattere.Altezza = json.value("Height").toInt(carattere.Altezza);
    carattere.Grassetto = json.value("Style").toArray().contains(QJsonValue("fsBold"));
    carattere.Colore = ColoreSeDato(json).value_or(carattere.Colore);
    return carattere;
}

// None when the key is absent. A present value that is not text gives an empty name, not none.
std::optional<std::string> Gestore(const QJsonObject& json, const char* evento) {
    if (!json.contains(evento)) return std::nullopt;
    return Stringa(json.value(evento));
}

// Same rule as the colours: an unknown or missing "Type" raises.
TipoControllo LeggiTipo(const QString& tipo) {
    static const std::map<QString, TipoControllo> tipi = {
        {"TLabel", TipoControllo::TLabel},           {"TEdit", TipoControllo::TEdit},
        {"TMemo", TipoControllo::TMemo},             {"TImage", TipoControllo::TImage},
        {"TSpeedButton", TipoControllo::TSpeedButton}, {"TBitBtn", TipoControllo::TBitBtn}};
    const auto trovato = tipi.find(tipo);
    if (trovato == tipi.end()) throw Exception("Layout: unknown control kind " + tipo.toStdString());
    return trovato->second;
}

// Every field is read whatever the kind, so a kind's unused fields keep their defaults unless the
// file sets them. A missing place or size is 0.
DescrizioneControllo LeggiControllo(const QJsonObject& c) {
    DescrizioneControllo d;
    // The kind is checked first, so an unknown kind stops the read before any other field.
    d.Tipo = LeggiTipo(c.value("Type").toString());
    // A TBitBtn with no "Kind" raises too.
    if (d.Tipo == TipoControllo::TBitBtn && c.value("Kind").toString() != "bkClose")
        throw Exception("Layout: only close buttons are known");
    d.Nome = Stringa(c.value("Name"));
    d.Left = c.value("Left").toInt();
    d.Top = c.value("Top").toInt();
    d.Width = c.value("Width").toInt();
    d.Height = c.value("Height").toInt();
    // Without "Font" the control has none and uses the window's.
    if (c.contains("Font")) d.Font = LeggiCarattere(c.value("Font").toObject());
    d.Color = ColoreSeDato(c);
    d.Hint = Stringa(c.value("Hint"));
    d.Enabled = c.value("Enabled").toBool(d.Enabled);
    d.Visible = c.value("Visible").toBool(d.Visible);
    // Without "TabOrder" the control stays out of the Tab order. A present non-number reads as 0.
    if (c.contains("TabOrder")) d.TabOrder = c.value("TabOrder").toInt();
    d.RiempieCliente = c.value("Align").toString() == "alClient";

    d.Caption = Stringa(c.value("Caption"));
    d.AutoSize = c.value("AutoSize").toBool(d.AutoSize);
    d.FocusControl = Stringa(c.value("FocusControl"));

    d.Text = Stringa(c.value("Text"));
    d.Maiuscole = c.value("CharCase").toString() == "ecUpperCase";
    d.ReadOnly = c.value("ReadOnly").toBool(d.ReadOnly);
    d.MenuDi = Stringa(c.value("PopupMenuOf"));

    // A line that is not text becomes an empty line.
    for (const QJsonValue riga : c.value("Lines").toArray()) d.Lines.push_back(Stringa(riga));
    d.WordWrap = c.value("WordWrap").toBool(d.WordWrap);
    d.BarraVerticale = c.value("ScrollBars").toString() == "ssVertical";

    d.Picture = Stringa(c.value("Picture"));
    d.Stretch = c.value("Stretch").toBool(d.Stretch);
    for (const QJsonValue valore : c.value("PopupMenu").toArray()) {
        const QJsonObject voce = valore.toObject();
        // Initialises VoceMenu's fields in their declared order: Caption, OnClick, Nome, Enabled
        // (true when absent), Checkable (false when absent).
        d.PopupMenu.push_back({Stringa(voce.value("Caption")), Stringa(voce.value("OnClick")), Stringa(voce.value("Name")),
                               voce.value("Enabled").toBool(true), voce.value("Checkable").toBool(false)});
    }

    d.Glyph = Stringa(c.value("Glyph"));
    d.NumGlyphs = c.value("NumGlyphs").toInt(d.NumGlyphs);
    d.ShortCut = Stringa(c.value("ShortCut"));
    d.Cancel = c.value("Cancel").toBool(d.Cancel);

    d.OnClick = Gestore(c, "OnClick");
    d.OnKeyUp = Gestore(c, "OnKeyUp");
    return d;
}

Disposizione LeggiForm(const QJsonObject& json) {
    Disposizione d;
    // A missing "Font" reads as an empty object, so the window gets the default font.
    d.Font = LeggiCarattere(json.value("Font").toObject());
    // A missing "Color" reads as clBtnFace.
    d.Color = ColoreDaNome(json.value("Color").toString("clBtnFace"));
    d.Nome = Stringa(json.value("Name"));
    d.Caption = Stringa(json.value("Caption"));
    d.Left = json.value("Left").toInt();
    d.Top = json.value("Top").toInt();
    d.ClientWidth = json.value("ClientWidth").toInt();
    d.ClientHeight = json.value("ClientHeight").toInt();
    // Only "Width" decides the outer size. A missing "Height" then gives 0.
    if (json.contains("Width")) d.Esterno = Disposizione::Misura{json.value("Width").toInt(), json.value("Height").toInt()};
    d.BordoFisso = json.value("BorderStyle").toString() == "bsSingle";
    // Without "BorderIcons" the window has no system menu, minimise or maximise button.
    const QJsonArray icone = json.value("BorderIcons").toArray();
    d.MenuSistema = icone.contains(QJsonValue("biSystemMenu"));
    d.Riduci = icone.contains(QJsonValue("biMinimize"));
    d.Ingrandisci = icone.contains(QJsonValue("biMaximize"));
    d.PixelsPerInch = json.value("PixelsPerInch").toInt(d.PixelsPerInch);
    d.ShowHint = json.value("ShowHint").toBool(d.ShowHint);
    // Controls keep the file's order. The first bad control raises and ends the whole read.
    for (const QJsonValue voce : json.value("Controls").toArray()) d.Controlli.push_back(LeggiControllo(voce.toObject()));
    return d;
}

}  // namespace

Disposizione DisposizioneDaTesto(const std::string& Testo, const std::string& Origine) {
    QJsonParseError problema{};
    // Text that parses to a JSON array gives an empty object, and so a layout of defaults with no
    // controls.
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(Testo), &problema).object();
    if (problema.error != QJsonParseError::NoError)
        throw Exception("Broken layout " + Origine + ": " + problema.errorString().toStdString());
    return LeggiForm(json);
}

Disposizione LeggiDisposizione(const std::string& Nome) {
    // For example, "Main" gives ":/layout/Main.json". That path is also the name used in the parse
    // error's message.
    const std::string risorsa = ":/layout/" + Nome + ".json";
    QFile file(QString::fromStdString(risorsa));
    if (!file.open(QIODevice::ReadOnly)) throw Exception("Missing resource " + risorsa);
    return DisposizioneDaTesto(file.readAll().toStdString(), risorsa);
}
