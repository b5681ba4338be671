// A table's reader for its format; a table refused with its line.
#include "tools/LettoreRighe.h"

#include "platform/sistema/FileStream.h"

void TabellaRotta(const std::string& file, std::int64_t linea, const std::string& motivo) {
    throw Exception(file + ", riga " + std::to_string(linea) + ": " + motivo);
}

std::unique_ptr<LettoreRighe> LettoreDi(Formato formato, Passata& passata, char separatore, std::size_t limite,
                                        const std::string& file, const std::optional<Ripresa>& da, std::int64_t fine) {
    switch (formato) {
    case Formato::Tsv: return LettoreTsv(passata, limite, da ? da->Linea : 0, fine);
    case Formato::Csv: return LettoreCsv(passata, limite, separatore, file, da ? da->Linea : 1, fine);
    case Formato::Jsonl: return LettoreJsonl(passata, file, da ? da->Linea : 0, fine);
    case Formato::Json: break;
    }
    return LettoreJson(passata, file, da, fine);
}
