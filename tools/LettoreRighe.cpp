// A table's reader for its format; a table refused with its line.
#include "tools/LettoreRighe.h"

#include "platform/sistema/FileStream.h"

// Builds "file, riga N: motivo" and throws it as an Exception, so it never returns, as its
// [[noreturn]] declaration requires.
void TabellaRotta(const std::string& file, std::int64_t linea, const std::string& motivo) {
    throw Exception(file + ", riga " + std::to_string(linea) + ": " + motivo);
}

// The same message with ", byte N" after the line number, where N is the byte within that line.
void TabellaRotta(const std::string& file, std::int64_t linea, std::int64_t byte, const std::string& motivo) {
    throw Exception(file + ", riga " + std::to_string(linea) + ", byte " + std::to_string(byte) + ": " + motivo);
}

// Only the csv reader takes the separator, and only tsv and csv take the field limit.
std::unique_ptr<LettoreRighe> LettoreDi(Formato formato, Passata& passata, char separatore, std::size_t limite,
                                        const std::string& file) {
    switch (formato) {
    case Formato::Tsv: return LettoreTsv(passata, limite);
    case Formato::Csv: return LettoreCsv(passata, limite, separatore, file);
    case Formato::Jsonl: return LettoreJsonl(passata, file);
    case Formato::Json: break;
    }
    // Reached by Formato::Json and by any value outside the four cases, so a reader is always
    // returned.
    return LettoreJson(passata, file);
}
