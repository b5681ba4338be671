// importa's one way through a table: what the command asked decides how the
// table is read; the reading (tools/LetturaTabella.h) makes the records as
// the rows come and says what it found; this decides from that, and tells
// the user, in this order: what --codifica utf-8 made "?", how the table's
// encoding is taken, each line that would read as UTF-8 too, a separator
// wrongly named, a row the table's format refuses, the first number out of
// order, what each text lost and each row with no question in the rows'
// order, a table with no rows, and the row that stops everything.
//
// The table is read once when it is what it says it is: UTF-8 (or the
// encoding asked for), the records written to the new file as they are
// made, which goes in place only once the table is taken. A table guessed
// to be UTF-8 that turns out to be code page 1252 is read a second time,
// as code page 1252, once the first reading has looked at its UTF-8 to the
// end; the second reading also names its lines that would read as UTF-8.
#include "tools/Importazione.h"

#include "core/TestoMemoria.h"
#include "tools/LetturaTabella.h"
#include "tools/RigaComando.h"

#include <cstdio>
#include <exception>

namespace {

// --codifica's encoding, or --grezzo's bytes; none when the table's own
// bytes are to tell. Raises ErroreUso.
std::optional<Codifica> CodificaChiesta(bool grezzo, const QString& codifica, bool json) {
    if (grezzo) return Codifica::Byte;
    const QString nome = codifica.toLower();
    const bool cp1252 = nome == "cp1252" || nome == "windows-1252";
    const bool utf8 = nome == "utf-8" || nome == "utf8";
    if (!nome.isEmpty() && !cp1252 && !utf8)
        throw ErroreUso("codifica sconosciuta '" + codifica.toStdString() + "': utf-8 o cp1252.");
    if (cp1252 && json) throw ErroreUso("--codifica cp1252 non vale per json e jsonl: un file JSON è sempre UTF-8.");
    if (cp1252) return Codifica::Cp1252;
    if (utf8) return Codifica::Utf8;
    return std::nullopt;
}

// The table's encoding, from what its UTF-8 is: UTF-8, or else code page
// 1252 as a Windows spreadsheet saves it. A file is taken for code page
// 1252 only when more of its bytes beyond ASCII are not UTF-8 than
// characters are: one that is UTF-8 but for some bytes (a byte changed,
// two files put together) is refused (raised), its first such line named,
// for read as code page 1252 each of its characters beyond ASCII would
// change. Json and jsonl are UTF-8 by definition: never code page 1252.
Codifica Decidi(const EsameUtf8& letto, bool json, const std::string& nome) {
    if (letto.Sbagliati == 0) return Codifica::Utf8;
    if (!json && letto.Sbagliati > letto.Oltre) return Codifica::Cp1252;
    char primo[8];
    std::snprintf(primo, sizeof primo, "0x%02X", letto.PrimoSbagliato);
    const std::string dove = (letto.Sbagliati == 1 ? "1 byte, alla riga "
                                                   : std::to_string(letto.Sbagliati) + " byte in " +
                                                         Quanti(letto.RigheSbagliate, "riga", "righe") +
                                                         ", il primo alla riga ") +
                             std::to_string(letto.PrimaRiga) + " (" + primo + ")";
    const std::string rimedio = "Con --codifica utf-8 ogni byte che non è UTF-8 diventa «?», detto con la sua riga";
    if (json)
        throw Exception(nome + " non è UTF-8 in " + dove + ", e un file JSON è sempre UTF-8: non viene importato. " +
                        rimedio + ".");
    // Qt's UTF-8 reader drops a byte order mark that opens what it reads.
    const std::string comeUtf8 = letto.Primo == "\xEF\xBB\xBF" ? std::string() : letto.Primo;
    const std::string esempio = "«" + comeUtf8 + "» diventerebbe «" + Utf8DiAnsi(letto.Primo) + "»";
    throw Exception(nome + " è UTF-8 tranne " + dove +
                    ": non viene importato, perché, letti come code page 1252, i suoi " +
                    Quanti(letto.Oltre, "carattere", "caratteri") + " oltre l'ASCII cambierebbero (" + esempio +
                    "). " + rimedio + "; con --codifica cp1252 tutto il file si legge come code page 1252.");
}

// What a reading kept to be told, on the standard error.
void Dici(const Riserva& detti) {
    detti.PerOgni([](std::string_view pezzo) { Scrivi(stderr, pezzo); });
}

// A reading, and what it kept to be told.
struct Lettura {
    Letta Trovato;
    Riserva Avvisi;  // what each text lost
    Riserva Detti;   // what its UTF-8 check names
};

void Leggi(Lettura& lettura, const FileTabella& file, const ModoLettura& modo, ScritturaAtomica& scrittura,
           const std::string& nome) {
    Avanzamento avanzamento("importa", file.Dimensione(), "byte");
    lettura.Trovato = LeggiTabella(
        file, modo, [&](std::span<const RecordMemoria> record) { scrittura.Scrivi(record); }, lettura.Avvisi,
        lettura.Detti, avanzamento, nome);
}

}  // namespace

Importati ImportaTabella(const FileTabella& file, Formato formato, bool grezzo, const QString& codifica,
                         const std::function<std::optional<char>()>& separatoreChiesto, ScritturaAtomica& scrittura,
                         const std::string& nome) {
    const bool json = formato == Formato::Json || formato == Formato::Jsonl;
    const std::optional<Codifica> chiesta = CodificaChiesta(grezzo, codifica, json);
    // A UTF-16 table is read as the UTF-8 it was turned into, never as bytes.
    if (!file.Utf16().empty() && grezzo)
        throw Exception(nome + " è " + file.Utf16() + ": --grezzo ne prenderebbe i byte così come sono; senza " +
                        "--grezzo viene letto come UTF-16.");
    if (!file.Utf16().empty() && chiesta == Codifica::Cp1252)
        throw Exception(nome + " è " + file.Utf16() + ", non code page 1252: senza --codifica viene letto come UTF-16.");
    // A separator wrongly named is told after the encoding's refusal, and
    // before the rows'.
    std::optional<char> separatore;
    std::exception_ptr separatoreSbagliato;
    try {
        separatore = separatoreChiesto();
    } catch (const ErroreUso&) {
        separatoreSbagliato = std::current_exception();
    }
    // The records are written as they are made, and taken back when the
    // table is refused or read again: the standard output keeps them until then.
    scrittura.Trattieni();

    // The first reading: as asked, or as UTF-8 until a byte says otherwise.
    ModoLettura modo;
    modo.Tipo = formato;
    modo.Lettura = chiesta.value_or(Codifica::Utf8);
    modo.Controllo = !chiesta ? Utf8::Esamina : *chiesta == Codifica::Utf8 ? Utf8::Ripara : Utf8::Ignora;
    modo.Separatore = separatore.value_or(0);
    modo.ConRecord = !separatoreSbagliato;
    Lettura prima;
    Leggi(prima, file, modo, scrittura, nome);
    Dici(prima.Detti);

    Importati importati;
    if (!file.Utf16().empty()) importati.Resoconto.push_back(nome + ": " + file.Utf16() + ", letto come tale\n");
    const EsameUtf8& letto = prima.Trovato.Esame;
    const Lettura* decisa = &prima;
    Lettura seconda;
    if (!chiesta && Decidi(letto, json, nome) == Codifica::Cp1252) {
        Scrivi(stderr, "kvn: " + nome + " non è UTF-8: letto come code page 1252 (--codifica utf-8 per non farlo).\n");
        importati.Resoconto.push_back(nome + ": non è UTF-8, letto come code page 1252\n");
        // Read again as code page 1252, where what would read otherwise as
        // UTF-8 is told all the same.
        scrittura.Ritira();
        modo.Lettura = Codifica::Cp1252;
        modo.Controllo = letto.Oltre > 0 ? Utf8::DiciInteri : Utf8::Ignora;
        modo.Separatore = prima.Trovato.Separatore;
        if (modo.Controllo == Utf8::DiciInteri || !separatoreSbagliato) {
            Leggi(seconda, file, modo, scrittura, nome);
            Dici(seconda.Detti);
            decisa = &seconda;
        }
    }
    if (chiesta == Codifica::Utf8 && letto.Sbagliati > 0)
        importati.Resoconto.push_back(
            nome + ": " + Quanti(letto.Sbagliati, "byte non UTF-8 diventato «?»", "byte non UTF-8 diventati «?»") + "\n");
    if (separatoreSbagliato) std::rethrow_exception(separatoreSbagliato);

    const Letta& trovato = decisa->Trovato;
    if (trovato.Errore) std::rethrow_exception(trovato.Errore);
    if (trovato.Righe && trovato.Righe->Ordine) {
        const ControlloRighe::FuoriOrdine& fuori = *trovato.Righe->Ordine;
        Scrivi(stderr, "kvn: " + nome + ", riga " + std::to_string(fuori.Linea) + ": il numero " +
                           std::to_string(fuori.Numero) + " viene dopo il " + std::to_string(fuori.Precedente) +
                           ": i record vanno nell'ordine del file, non dei numeri.\n");
    }
    if (trovato.Record == 0) {
        Dici(decisa->Avvisi);
        throw Exception(nome + " non ha nessuna riga da importare" +
                        (trovato.SenzaDomanda > 0 ? ": " +
                                                        Quanti(trovato.SenzaDomanda, "riga ha", "righe hanno") +
                                                        " una risposta ma non la domanda."
                                                  : "."));
    }
    // What the texts lost, up to a row that stops everything.
    Dici(decisa->Avvisi);
    if (trovato.Righe && trovato.Righe->Rottura) {
        const ControlloRighe::Rotta& rotta = *trovato.Righe->Rottura;
        throw Exception(nome + ", riga " + std::to_string(rotta.Linea) + ": " + rotta.Motivo);
    }
    importati.Record = trovato.Fatti;
    importati.Vuote = trovato.Vuote;
    importati.SenzaDomanda = trovato.SenzaDomanda;
    if (trovato.SenzaDomanda > 0)
        importati.Resoconto.push_back(
            nome + ": " + Quanti(trovato.SenzaDomanda, "riga senza domanda saltata", "righe senza domanda saltate") + "\n");
    importati.InMaiuscolo = trovato.InMaiuscolo;
    return importati;
}
