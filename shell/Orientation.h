// The viewer's "北を上": FITS frame windows shown as the FITS convention
// and the astronomer's tools have it, row 1 of the file at the bottom and,
// where the header's celestial WCS says east would then lie to the right,
// mirrored left to right so that east lies to the left.  Only the view
// turns (TImage's turn): the bitmaps every command reads and writes stay
// as they are, and the readouts, the star under a click, the star marks,
// the pixel table and moving around all refer to the file's pixel shown
// under the mouse.  Windows without FITS data are never turned.
#pragma once

#include "forms/Image.h"

#include <QObject>

#include <memory>

class QAction;
class QMenu;
class QSettings;
class TChild;
class WindowHost;
struct FrameData;

namespace fitsimage {
class Sky;
}

// Whether a frame of width x height is shown with east on the right when
// its row 1 is at the bottom: the pixel-to-sky Jacobian near the middle has
// a positive determinant (RA and Dec taken at neighbouring pixels).  False
// where the sky has no position there.
bool EastOnRight(const fitsimage::Sky &sky, int width, int height);

// How a window with FITS data `d` is turned with north up: top to bottom
// always, left to right where EastOnRight.  Not turned without data.
forms::TImage::Turn NorthUpTurn(const FrameData *d);

class Orientation : public QObject {
    Q_OBJECT
public:
    // Adds "北を上" to the display menu `viewMenu` and turns every FITS
    // window of `windows` (those there now and those made later) while it
    // is checked; owned by `windows`.
    Orientation(QMenu *viewMenu, WindowHost &windows);
    ~Orientation() override;

    QAction *NorthUpAction = nullptr;
    bool NorthUp() const;
    // As the menu item does: every FITS window shown anew, each keeping the
    // file pixel at the middle of its view.
    void SetNorthUp(bool on);

    // Keeps the choice in `settings` from now on, and takes it from there
    // now.
    void Remember(std::unique_ptr<QSettings> settings);

private:
    void follow(TChild *child);

    WindowHost &windows_;
    std::unique_ptr<QSettings> settings_;
    bool northUp_ = false; // what the windows show (the action's check, once it has been acted on)
};
