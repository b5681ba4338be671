// Where a window goes, on plain rectangles: which frame and which moves are
// believed, and where the client area goes within the screen's free area. The real
// windows are placed under Xvfb and openbox by schermo_xvfb.sh.
#include "platform/finestre/Collocazione.h"

#include <gtest/gtest.h>

#include <ostream>

// gtest calls these overloads when an EXPECT_EQ on a QRect or QMargins fails, so the message shows
// "x,y wxh" or "left top right bottom" rather than raw bytes.
void PrintTo(const QRect& r, std::ostream* os) { *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height(); }
void PrintTo(const QMargins& m, std::ostream* os) {
    *os << m.left() << " " << m.top() << " " << m.right() << " " << m.bottom();
}

namespace {

// The rule the cases pin: a frame is believed only when no side is negative, none is above 64, and
// the left or the top side is nonzero. A believed frame comes back unchanged and any other comes
// back as no frame, so {0, 0, 4, 31} is dropped although every side is in range.
TEST(Collocazione, OnlyAFrameWithASideAtTheLeftOrTopAndNoneThickerThanATitleBarIsBelieved) {
    const struct {
        const char* Caso;
        QMargins Riportata;
        bool Creduta;
    } casi[] = {
        {"no frame", {0, 0, 0, 0}, false},
        {"a frame as openbox draws it", {1, 20, 1, 5}, true},
        {"a title bar alone", {0, 24, 0, 0}, true},
        {"a border at the left alone", {2, 0, 0, 0}, true},
        {"sides of a title bar's thickness", {64, 64, 64, 64}, true},
        {"a size on its way, read as a frame at the right and bottom", {0, 0, 4, 31}, false},
        {"a side thicker than a title bar", {1, 65, 1, 1}, false},
        {"a side thicker than a title bar at the bottom", {1, 20, 1, 200}, false},
        {"a side of less than nothing", {-1, 20, 1, 1}, false},
    };
    // The expected value is the reported frame itself, so a believed frame must never be trimmed
    // or rounded.
    for (const auto& caso : casi)
        EXPECT_EQ(CorniceCredibile(caso.Riportata), caso.Creduta ? caso.Riportata : QMargins()) << caso.Caso;
}

// Each axis may shift by at most 64 in either direction: (252,134) to (188,198) moves -64 and +64
// and is believed. (252,134) to (252,199) moves 65 down, and (83,81) to (0,0) moves 83 left, so
// both are refused.
TEST(Collocazione, AMoveReportedWhileAWindowIsFramedIsBelievedAsFarAsAFrameShiftsIt) {
    const struct {
        const char* Caso;
        QPoint Da, A;
        bool Creduto;
    } casi[] = {
        {"shifted by its frame", {83, 154}, {84, 174}, true},
        {"shifted by a title bar each way", {252, 134}, {188, 198}, true},
        {"further than a title bar", {252, 134}, {252, 199}, false},
        {"at the screen's corner for a moment", {83, 81}, {0, 0}, false},
    };
    for (const auto& caso : casi) EXPECT_EQ(SpostamentoCredibile(caso.Da, caso.A), caso.Creduto) << caso.Caso;
}

TEST(Collocazione, TheClientAreaGoesWhereTheWishedOuterRectangleFitsTheFreeArea) {
    // nessuna is zero margins, a window whose frame is not known yet.
    const QMargins cornice(1, 20, 1, 5), nessuna;
    const QRect schermo(0, 0, 1280, 824);
    const struct {
        const char* Caso;
        // A wish gives either Disposta, the laid-out outer rectangle, or Cliente, the client area.
        // Ridimensionabile and Minima decide whether an outer rectangle too tall for the area is
        // shrunk.
        Desiderio Finestra;
        QMargins Cornice;
        QRect Area;
        QRect Cliente;
    } casi[] = {
        {"laid out: its outer size and place, the frame within",
         {.Disposta = {252, 134, 339, 467}}, cornice, schermo, {253, 154, 337, 442}},
        {"laid out, no frame yet: the client area is all of it",
         {.Disposta = {252, 134, 339, 467}}, nessuna, schermo, {252, 134, 339, 467}},
        {"sized by its client area, within the area: stays",
         {.Cliente = {84, 174, 450, 331}}, cornice, schermo, {84, 174, 450, 331}},
        {"past the bottom: up no further than it must",
         {.Cliente = {83, 600, 450, 331}}, cornice, schermo, {83, 488, 450, 331}},
        {"past the left and the top: to the area's corner, its frame within",
         {.Cliente = {-100, -50, 450, 331}}, cornice, schermo, {1, 20, 450, 331}},
        {"taller than the area and of fixed size: its top at the area's",
         {.Cliente = {83, 154, 450, 900}}, cornice, schermo, {83, 20, 450, 900}},
        {"taller than the area and sizeable: shrunk to it",
         {.Disposta = {252, 134, 678, 934}, .Ridimensionabile = true, .Minima = {100, 100}}, cornice, schermo, {253, 20, 676, 799}},
        {"sizeable, never below its smallest size",
         {.Disposta = {0, 0, 339, 467}, .Ridimensionabile = true, .Minima = {250, 250}}, cornice, {0, 0, 300, 200}, {1, 20, 298, 250}},
        {"a panel at the top: below it",
         {.Cliente = {83, 10, 450, 331}}, nessuna, {0, 30, 1280, 794}, {83, 30, 450, 331}},
        {"a second screen at the right: within it",
         {.Cliente = {2000, 154, 450, 331}}, nessuna, {1280, 0, 800, 600}, {1630, 154, 450, 331}},
    };
    // Worked case "past the bottom": the client (83,600) 450x331 in a (1,20,1,5) frame is an outer
    // rectangle of height 356. The area ends at 824, so the outer top goes to 824-356=468 and the
    // client top to 468+20=488. For "never below its smallest size" the client height stays at
    // Minima's 250 although only 200-25=175 would fit.
    for (const auto& caso : casi)
        EXPECT_EQ(Collocazione(caso.Finestra, caso.Cornice, caso.Area), caso.Cliente) << caso.Caso;
}

// The outer rectangle wished picks the screen the window goes on.
TEST(Collocazione, TheWishedOuterRectangleIsTheLaidOutOneElseTheClientAreaInItsFrame) {
    const QMargins cornice(1, 20, 1, 5);
    // When Disposta is given, it wins over Cliente.
    EXPECT_EQ(Esterno({.Cliente = {84, 174, 450, 331}, .Disposta = {252, 134, 339, 467}}, cornice), QRect(252, 134, 339, 467));
    // Without Disposta the client area grows by the frame: 84-1=83, 174-20=154, 450+1+1=452,
    // 331+20+5=356.
    EXPECT_EQ(Esterno({.Cliente = {84, 174, 450, 331}}, cornice), QRect(83, 154, 452, 356));
}

}  // namespace
