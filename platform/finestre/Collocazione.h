// Where a window goes on the screen, worked out from plain rectangles: the
// screen's free area, the frame around the window and what the window
// wishes. No widget and no window system here (QtCore only), so that every
// case can be tried in a table; platform/finestre/Cornice.cpp asks the
// window system and applies the answer.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

// The frame around a window as far as what the window system reports can be
// believed; no frame (all sides 0) otherwise. Until a window manager frames
// a window, and while a change of size is on its way, X reads the
// difference in size as a frame at the right and bottom: a frame has a side
// at the left or top, and no side thicker than a title bar.
QMargins CorniceCredibile(const QMargins& Riportata);

// Whether a report of a window at A, while it is being framed and was at
// Da, can be believed: a frame shifts a window by no more than a title bar
// each way. A report further away is one of a moment (X may report a window
// at the screen's corner while it is framed), and the window is where it was.
bool SpostamentoCredibile(const QPoint& Da, const QPoint& A);

// What a window wishes for its place and size.
struct Desiderio {
    QRect Cliente = {};   // its client area, where it is now
    QRect Disposta = {};  // the outer size and place laid out, frame included;
                          // empty when there is none, or no longer
    bool Ridimensionabile = false;
    QSize Minima = {};    // the smallest client area of a sizeable window
};

// The outer rectangle the window wishes with Cornice around it: the one laid
// out when there is one, else its client area with the frame around it.
QRect Esterno(const Desiderio& Finestra, const QMargins& Cornice);

// Where the client area goes with Cornice around it, on a screen whose
// free area is Area: the outer rectangle wished, when it lies wholly within
// the area; else moved in, no further than it must, a sizeable window
// first shrunk to the area (never below its smallest size).
QRect Collocazione(const Desiderio& Finestra, const QMargins& Cornice, const QRect& Area);
