// One JSON object of a table, a record's two texts: read by simdjson where
// it reads it as Qt's reader would, else by Qt, which also says what is wrong.
#pragma once

#include "tools/LettoreRighe.h"

#include <QJsonValue>
#include <QString>

#include <simdjson.h>

#include <optional>
#include <string>
#include <string_view>

static_assert(MargineBlocco >= simdjson::SIMDJSON_PADDING);

extern const char* const NonOggetto;

// A text Qt read, in UTF-8 as the memory's conversion takes it: a lone
// half of a surrogate pair as U+FFFD, as QString::toUcs4 makes it.
std::string Utf8Di(const QString& Testo);

// An object's domanda and risposta, as Qt reads it; false when it is no
// object with those texts.
bool DaOggetto(const QJsonValue& Valore, RigaLetta& Riga);

// An object read by simdjson where it reads it as Qt's reader would: an
// object of texts, whole numbers, truth values and nulls, no name twice,
// domanda and risposta among its texts, no byte order mark anywhere (Qt's
// reader drops one that opens a text). Anything else is left to Qt
// (false), once JsonSbagliato has passed it. Testo must have simdjson's
// margin after it.
bool Veloce(simdjson::dom::parser& Lettore, std::string_view Testo, RigaLetta& Riga);

// Where a text stops being JSON, and why in the user's words.
struct ErroreJson {
    std::size_t Posto;  // the byte, from 0
    std::string Motivo;
};

// The first fault of Testo as one JSON value with blanks around it (a
// byte order mark may open it), by JSON's own grammar, which Qt's reader
// bends: numbers such as "1." or ".5", escapes such as \a or \x41, a
// control character or a lone half of a surrogate pair in a text, a name
// twice in one object. None when Testo is JSON.
std::optional<ErroreJson> JsonSbagliato(std::string_view Testo);
