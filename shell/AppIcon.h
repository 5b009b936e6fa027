// The program's icon: a navy disc with a yellow four-spiked star, laid out on
// a 32 x 32 grid.  The main window and the About box draw it at 32 pixels;
// the desktop's icon theme gets it at other sizes and as SVG, drawn from the
// same geometry (packaging/make_icon.cpp).
#pragma once

#include <QPixmap>
#include <QRgb>

namespace appicon {

constexpr int kGrid = 32;

// The disc: its bounding square on the grid.
constexpr int kDiscLeft = 1;
constexpr int kDiscTop = 1;
constexpr int kDiscSide = 30;
constexpr QRgb kDiscColour = qRgb(0, 0, 128);

// The star with its four spikes, clockwise from the top spike's tip.
struct GridPoint {
    int x, y;
};
constexpr GridPoint kStar[] = {{16, 4}, {18, 14}, {28, 16}, {18, 18}, {16, 28}, {14, 18}, {4, 16}, {14, 14}};
constexpr QRgb kStarColour = qRgb(255, 255, 0);

// The icon drawn side x side pixels large, the grid scaled to fit, on a
// transparent ground.
QPixmap Draw(int side);

} // namespace appicon
