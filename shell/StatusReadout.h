// The viewer's status bar: the pixel under the mouse as the file counts it,
// its physical value and, where the header has a celestial WCS, its sky
// position; and the star measurement of the last click, which the crowded
// toolbar shows over its "ピクセル情報" label.  Made by the viewer only:
// the shipped layout has no status bar, and the toolbar's readouts stay as
// they are.
#pragma once

#include <QObject>
#include <QString>

class QLabel;
class QStatusBar;
class TChild;
class WindowHost;

class StatusReadout : public QObject {
    Q_OBJECT
public:
    // Fills the main window's status bar and follows every image window of
    // `windows`, those there now and those made later.
    StatusReadout(QStatusBar *bar, WindowHost &windows);

    // The text for the mouse at control position (x, y) over the window's
    // picture, empty outside it.  FITS windows: the 1-based column and row
    // of the file, the physical value with the file's precision ("blank"
    // for a blank pixel), RA and Dec (sexagesimal and degrees); benchmark
    // frames: the 0-based pixel and its raw sample; pictures: the 0-based
    // pixel and its red, green and blue.
    static QString TextAt(TChild *child, int x, int y);

    QLabel *PixelLabel() const { return pixel_; }
    QLabel *StarLabel() const { return star_; }
    // Puts a further measurement's field on the second line, after the
    // toolbar's star measurement.
    void AddStarField(QLabel *field);

private:
    void follow(TChild *child);

    QLabel *pixel_;
    QLabel *star_;
    class QHBoxLayout *stars_;
};
