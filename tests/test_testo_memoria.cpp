// The memory's text in the core, against Qt: every character of code page
// 1252 both ways, the window's capitals for every character, and what a
// text loses on its way in (a "?", a capital, the cut at 60 characters,
// counted in characters, not in UTF-8's bytes). The window layer's
// adapter gives Qt's answers too.
#include "TestoQt.h"

#include "core/TestoMemoria.h"
#include "platform/finestre/AnsiText.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::string Byte(int quanti, char b) { return std::string(static_cast<std::size_t>(quanti), b); }

std::string Utf8Ripetuto(int quanti, std::string_view utf8) {
    std::string testo;
    for (int i = 0; i < quanti; ++i) testo += utf8;
    return testo;
}

// The characters to try: the Basic Multilingual Plane but the halves of
// surrogate pairs, and some beyond it.
std::vector<char32_t> Caratteri() {
    std::vector<char32_t> caratteri;
    for (char32_t c = 0; c < 0x10000; ++c)
        if (c < 0xD800 || c > 0xDFFF) caratteri.push_back(c);
    caratteri.insert(caratteri.end(), {0x10000, 0x10428, 0x1F600, 0x10FFFF});
    return caratteri;
}

QString Di(char32_t c) { return c < 0x10000 ? QString(QChar(static_cast<char16_t>(c))) : QString::fromUcs4(&c, 1); }

}  // namespace

TEST(TestoMemoria, EveryByteIsQtsCharacterAndBack) {
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        const char32_t qt = qt1252::DiQt().Carattere[static_cast<std::size_t>(b)];
        EXPECT_EQ(CarattereAnsi(byte), qt) << std::hex << b;
        EXPECT_EQ(ByteAnsi(qt), byte) << std::hex << b;
        EXPECT_EQ(ByteNonDefinito(byte), b >= 0x80 && b < 0xA0 && qt == char32_t(b)) << std::hex << b;
    }
    int nonDefiniti = 0;
    for (int b = 0; b < 256; ++b) nonDefiniti += ByteNonDefinito(static_cast<char>(b));
    EXPECT_EQ(nonDefiniti, 5);
}

// Each character has its byte, or "?", and its capital as Qt gives them;
// the window's adapter says the same of whole texts.
TEST(TestoMemoria, EachCharacterAsQtTakesIt) {
    for (const char32_t c : Caratteri()) {
        const QString testo = Di(c);
        const std::string qt = qt1252::InAnsi(testo);
        ASSERT_EQ(std::string(1, ByteAnsi(c)), qt) << std::hex << unsigned(c);
        ASSERT_EQ(InCodicePagina(c), qt != "?" || c == U'?') << std::hex << unsigned(c);
        const QString grande = qt1252::Maiuscole(testo);
        ASSERT_EQ(Maiuscola(c), grande.toUcs4().front()) << std::hex << unsigned(c);
        ASSERT_EQ(UnicodeToAnsi(testo), qt) << std::hex << unsigned(c);
        ASSERT_EQ(Maiuscole(testo), grande) << std::hex << unsigned(c);
    }
    std::string ogniByte;
    for (int b = 0; b < 256; ++b) ogniByte += static_cast<char>(b);
    EXPECT_EQ(AnsiToUnicode(ogniByte), qt1252::DaAnsi(ogniByte));
}

// Every byte goes to UTF-8 and comes back the same, the five undefined too;
// the program's own texts keep their small letters.
TEST(TestoMemoria, Utf8AndBackLosesNothing) {
    std::string ogniByte;
    for (int b = 0; b < 256; ++b) ogniByte += static_cast<char>(b);
    EXPECT_EQ(Utf8DiAnsi(ogniByte), qt1252::DaAnsi(ogniByte).toStdString());
    EXPECT_EQ(AnsiDiUtf8(Utf8DiAnsi(ogniByte)), ogniByte);
    EXPECT_EQ(AnsiDiUtf8("Questa è «lei» – 5 €, ł"), "Questa \xE8 \xABlei\xBB \x96 5 \x80, ?");
}

TEST(TestoMemoria, WhatATextLosesOnItsWayIn) {
    struct Caso {
        const char* Nome;
        std::string Utf8;
        std::string Ansi;
        std::vector<char32_t> Sostituiti;
        std::string Tolto;
        bool InMaiuscolo;
    } casi[] = {
        {"empty", "", "", {}, "", false},
        {"capitals in the code page", "perché ÿ œ", "PERCH\xC9 \x9F \x8C", {}, "", true},
        {"capitals from outside it", "ıſ", "IS", {}, "", true},
        {"no capital of their own", "ß µ 1", "\xDF \xB5 1", {}, "", false},
        {"outside the code page", "ł?\u2713😀", "???" "?", {U'ł', 0x2713, 0x1F600}, "", false},
        {"bad UTF-8, a byte at a time", "\xE2\x82" "A\xC0", "??A?", {0xFFFD, 0xFFFD, 0xFFFD}, "", false},
        {"sixty two-byte characters stay whole", Utf8Ripetuto(60, "è"), Byte(60, '\xC8'), {}, "", true},
        {"the sixty-first goes", Utf8Ripetuto(61, "È"), Byte(60, '\xC8'), {}, "\xC8", false},
        {"the cut after a three-byte character", Byte(59, 'A') + "€€x", Byte(59, 'A') + "\x80", {}, "\x80X", true},
        {"a character made ? past the cut", Byte(60, 'A') + "\u2713", Byte(60, 'A'), {0x2713}, "?", false},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.Nome);
        const TestoInMemoria campo = TestoPerCampo(caso.Utf8);
        EXPECT_EQ(campo.Ansi, caso.Ansi);
        EXPECT_EQ(campo.Sostituiti, caso.Sostituiti);
        EXPECT_EQ(campo.Tolto, caso.Tolto);
        EXPECT_EQ(campo.InMaiuscolo, caso.InMaiuscolo);
        // A question asked is never cut; the field holds what FaiRecord stores.
        const TestoInMemoria intero = TestoDaUtf8(caso.Utf8);
        EXPECT_EQ(intero.Ansi, caso.Ansi + caso.Tolto);
        EXPECT_EQ(Tagliato(intero.Ansi), !caso.Tolto.empty());
        EXPECT_EQ(NelCampo(intero.Ansi), FaiRecord(intero.Ansi, "").TestoDomanda());
    }
}
