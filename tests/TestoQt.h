// Code page 1252 and the window's capitals as Qt alone makes them (its
// windows-1252 converter, QChar::toUpper): what the memory's text in the
// core must agree with.
#pragma once

#include <QList>
#include <QString>
#include <QStringDecoder>

#include <array>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qt1252 {

// The code page's 256 characters and their bytes, read once from Qt. A byte
// Qt leaves undefined reads as the control character of its own number.
struct Tabella {
    std::array<char32_t, 256> Carattere{};
    std::map<char32_t, char> Byte;

    Tabella() {
        QStringDecoder decoder("windows-1252");
        if (!decoder.isValid()) throw std::runtime_error("Qt has no windows-1252");
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            const QString letto = decoder.decode(QByteArrayView(&byte, 1));
            Carattere[static_cast<std::size_t>(b)] = letto.isEmpty() ? char32_t(b) : letto.toUcs4().front();
            Byte.emplace(Carattere[static_cast<std::size_t>(b)], byte);
        }
    }
};

inline const Tabella& DiQt() {
    static const Tabella tabella;
    return tabella;
}

inline QString DaAnsi(std::string_view ansi) {
    std::u32string testo;
    for (const char b : ansi) testo.push_back(DiQt().Carattere[static_cast<unsigned char>(b)]);
    return QString::fromUcs4(testo.data(), static_cast<qsizetype>(testo.size()));
}

// "?" for each character the code page has not got.
inline std::string InAnsi(const QString& testo) {
    std::string ansi;
    for (const char32_t c : testo.toUcs4()) {
        const auto trovato = DiQt().Byte.find(c);
        ansi += trovato == DiQt().Byte.end() ? '?' : trovato->second;
    }
    return ansi;
}

// Each UTF-16 unit's capital where the code page has it.
inline QString Maiuscole(QString testo) {
    for (QChar& c : testo) {
        const QChar grande = c.toUpper();
        if (grande != c && DiQt().Byte.contains(grande.unicode())) c = grande;
    }
    return testo;
}

}  // namespace qt1252
