// Tivarda's memory and her answering rule: C_analizza grows the memory by
// the lessons, answers questions from it and explains its answers. It is
// the policy alone: the file is core/FileMemoria.h, the reading of the
// whole file core/LetturaMemoria.h, the index core/IndiceVivo.h, the record
// core/RecordMemoria.h, the word rule core/Parole.h.
#pragma once

#include "core/FileMemoria.h"
#include "core/IndiceVivo.h"
#include "core/LettoreRecord.h"
#include "core/Parole.h"
#include "core/RecordMemoria.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr const char* NomeFileMemoria = "memoria.kvn";

// The one record buffer: every record LeggiRecord reads lands here, every
// lesson is made here before it is written. All zero at start.
extern RecordMemoria BufferRecord;

class DomandaPronta;

enum TipoRisposta { RispostaEsatta = 1, RispostaSimile = 2, NonCapito = 3 };

constexpr const char* RispostaNonCapito = "NON HO CAPITO LA DOMANDA";

// Whether Risposta (code page 1252) is the answer she gives when she has
// not understood, in any case and between any spaces: never a lesson.
bool RispostaDiRipiego(std::string_view Risposta);

class C_analizza {
public:
    // LetturaScrittura: held exclusively, created with the default pair
    // when missing; SolaLettura: no lock, beside the program and any
    // writer, never created, never written.
    using Accesso = FileMemoria::Accesso;

    // Opens memoria.kvn in the working directory, creating it with the
    // default pair when it does not exist. Raises EFOpenError when the file
    // exists but cannot be held (another process has it, no rights, not a
    // regular file), EFCreateError or EWriteError when it cannot be made.
    C_analizza();
    explicit C_analizza(const std::string& NomeFile, Accesso Modo = Accesso::LetturaScrittura);
    ~C_analizza();
    C_analizza(const C_analizza&) = delete;
    C_analizza& operator=(const C_analizza&) = delete;

    // Impara and CancellaMemoria first follow the file's name, as it was
    // opened at start: when the name now belongs to another file (one moved
    // over it while the memory was held, say), that file is opened and held
    // in its place and used from then on, answers included; nothing is
    // created. When it cannot be held they raise EFOpenError and write
    // nothing anywhere.

    // Stores one lesson: both texts cut to 60 bytes, in a record whose other
    // bytes are zero, at the last record boundary (a stray tail is replaced),
    // flushed to disk before returning. Raises ENonMemoria, writing nothing,
    // when the file is no memory. On a failed write the file is put
    // back as it was and EWriteError is raised with the write's cause; when
    // it cannot be put back, the EWriteError says that the file may end in
    // a half record.
    void Impara(const std::string& Domanda, const std::string& Risposta);

    // The answer of the first record whose question equals Domanda as a
    // lesson stores it (cut to 60 bytes), if there is one: from the index
    // when one is ready and holds for the file as it is, else by one reading
    // of the whole file on every core, as Rispondi reads. Follows the file's
    // name as Impara does (EFOpenError). Raises EReadError.
    std::optional<std::string> RispostaImparata(const std::string& Domanda);

    // Puts a lesson in place of the answers Domanda has: every record whose
    // question equals Domanda as a lesson stores it is taken out and the
    // lesson (made as Impara makes it) is appended, in one rewrite of the
    // memory while it stays held; every other record keeps its bytes and its
    // order, and a stray tail goes. Rispondi then gives the lesson's answer,
    // exact, to the question as stored. When no record has that question,
    // the lesson is just appended, as by Impara. Follows the name and
    // refuses a file that is no memory (ENonMemoria) as Impara does.
    // The new memory takes the name only once it is whole and on the disk:
    // EFCreateError, EReadError or EWriteError leave the old one (unless
    // only the directory's sync after the rename failed: then the new one,
    // held from then on), and a power cut at any moment leaves the old
    // memory or the new one whole. A rewrite drops the index, which is made
    // again after the next question.
    void Sostituisci(const std::string& Domanda, const std::string& Risposta);

    // Cuts the memory back to its first record; a file holding no whole
    // record gets the default memory. Raises ENonMemoria when the first
    // record is damaged, EOSError when the file may not
    // grow to one record, EWriteError when the record cannot be written;
    // either way the file stays as it was.
    void CancellaMemoria();

    // Holds the file the name now belongs to, when it is not the one held,
    // as Impara does first. Raises EFOpenError when the name is gone or
    // cannot be held; the file held stays.
    void SeguiNome();

    // The name the memory was opened by, as given.
    const std::string& NomeFile() const { return Memoria.Nome(); }

    // The file's size in bytes, read from the file at each call.
    std::int64_t DimensioneMemoria() const;

    // Whole records in the file, taken afresh at each call.
    std::int64_t NumeroRecord() const;

    // Reads record Numero (from 0) into BufferRecord and returns it.
    // Raises EReadError when the record is not all there.
    const RecordMemoria& LeggiRecord(std::int64_t Numero);

    // The memory's whole records, for reading many at a time. Leaves
    // BufferRecord and the file's position alone.
    LettoreRecord Lettore() const { return Memoria.Lettore(); }

    // Fills Lista with the words of Testo: separators split, stop words
    // dropped, at most ten entries kept in text order, longest first.
    static void DividiParole(std::string_view Testo, ListaParole& Lista);

    // How many of the question's words, longest first, the stored
    // question holds in the same order (0 to 10).
    static int Punteggio(const ListaParole& ParoleDomanda, const ListaParole& ParoleMemoria);

    // Whether more questions may follow one: after the last one nothing is
    // made ready for the next.
    enum class Seguito { AltreDomande, Ultima };

    // Answers Domanda from the memory: the first record whose question
    // equals it as a lesson stores it (a question past 60 bytes equals the
    // record of its first 60, as taught), else the first best-scoring
    // record's answer, its score taken on the whole question, else
    // "NON HO CAPITO LA DOMANDA". Sets both results. Answers as the file is
    // now: by one reading of the whole file, shared out among the cores, or
    // from an index of it. The index is made on threads of its own after
    // the first question that others may follow, held up while a question
    // is read on every core; questions are read until it is ready (one that
    // comes right after another leaves it a core, and from the third in a
    // row on each first waits for it as long as three readings like the
    // last), and it is used only if the file has not changed since it was
    // begun. The last question (Ultima) begins no index and stops a making
    // under way. This analyzer's own lessons extend it; any other change
    // (another program's write, a clearing, a file replaced) drops it, and
    // it is made again after the next question. The file is always read
    // where it cannot be watched or would need an index of more than half
    // its size. One call at a time. Raises EReadError.
    void Rispondi(const std::string& Domanda, TipoRisposta& Tipo, std::string& Risposta,
                  Seguito Poi = Seguito::AltreDomande);

    // Waits until an index being made is ready or given up, for tests and
    // measurements; the next question takes it up.
    void AspettaIndice();
    // Whether the last question was answered from the index.
    bool DallIndice() const { return UltimaDallIndice; }

    // Why Rispondi answers Domanda as it does, by the same reading of the
    // whole file: the first record whose question equals it, or else the
    // question's words and the best Quanti records (best first, the earlier
    // of equals first) with their words and scores. Raises EReadError.
    struct Candidato {
        std::int64_t Record = 0;  // its place, from 0
        int Punti = 0;            // 0 for the exact record
        RecordMemoria Letto{};
        ListaParole Parole;       // its question's words
    };
    struct Spiegazione {
        TipoRisposta Tipo = NonCapito;
        std::string Risposta;
        std::int64_t Record = 0;  // records read
        bool Esatta = false;      // then Migliori holds the exact record alone
        bool Tagliata = false;    // exact by the question's first 60 bytes, the rest being past what a record holds
        ListaParole ParoleDomanda;
        std::vector<Candidato> Migliori;  // the first one gives the answer, if any
    };
    Spiegazione Spiega(const std::string& Domanda, std::size_t Quanti = 5) const;

private:
    // Writes Lezione at the end and lets the index take it in.
    void Aggiungi(const RecordMemoria& Lezione);
    // The first record whose question equals Domanda, read into Letto: its
    // place from 0, or -1 when none has it. From the index when it holds,
    // else by a reading.
    std::int64_t PrimaUguale(const DomandaPronta& Domanda, RecordMemoria& Letto);
    // The index, when one is ready and the file has not changed since it was
    // begun; else null.
    const IndiceRisposte* IndiceValido();
    // Starts making the index after a reading, when none is made or being made.
    void AvviaIndice();
    // Answers from the index, when there is one that holds for the file as
    // it is; false when the answer must come from a reading.
    bool RispondiDaIndice(const DomandaPronta& Domanda, TipoRisposta& Tipo, std::string& Risposta);

    FileMemoria Memoria;
    IndiceVivo Indice;  // after Memoria: its making reads the file, and stops first
    bool UltimaDallIndice = false;
    // When the last question ended, and how long its reading took: a
    // question that comes sooner gives way to the making of the index.
    std::chrono::steady_clock::time_point FineUltima{};
    std::chrono::steady_clock::duration DurataLettura{};
    int DomandeInFila = 0;  // how many such questions came one after another, up to the last
};
