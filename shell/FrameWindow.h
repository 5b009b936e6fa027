// The image window of a folded 16-bit frame, made the one way the FITS open
// command and the benchmark make it.
#pragma once

#include "ops/pixels/Frame.h"

#include <QString>

#include <functional>

class TChild;
class WindowHost;

struct FrameWindow {
    TChild *child = nullptr;
    pixels::FrameShown shown;
};

// Statistics, rendering and the window, made by `windows`: FilterI "2",
// automatic sizing off, Image at the frame's size in a client area of the
// main window's client size less 50 by less 100, the grey rendering drawn onto Image, the raw
// samples onto ImageZm, the caption when one is given; then the zoom and
// level boxes of the main window ("100.0%", the mean truncated, the
// minimum) and the window's fields Average, Minimum, DemX, DemY, ColN "1",
// ZomN "1.00" and UndoFlg "0".  `display` receives the 8-bit levels.
// A frame with nothing to scale shows as `flat` (pixels::Render).  Raises
// the floating-point error of a frame without samples with no window made;
// a failure after the window was made closes it again.
FrameWindow ShowFrameWindow(WindowHost &windows, Plane frame, Plane display, int width, int height,
                            const QString &caption = QString(), bool variance = false, int flat = pixels::kFlatLevel);

// A frame given as rows of raw samples (0 to 65535), as files are shown.
struct RawFrame {
    int width = 0, height = 0;
    pixels::RawRow row;                  // the samples of a row, on any thread
    std::function<int(int x, int y)> at; // one sample
};

// The window ShowFrameWindow makes, for a frame given as rows: the same
// statistics, fields, caption and pictures, byte for byte, worked row by
// row on every core and kept smaller where the bytes cannot change: Image
// holds the grey rendering at one byte a pixel until a command takes its
// rows, and ImageZm the raw samples only once a command reads them (the
// readout asks `frame.at` until then).  The samples `frame` reads must stay
// while the window shows them.
FrameWindow ShowRawFrameWindow(WindowHost &windows, const RawFrame &frame, const QString &caption, int flat);

// The same pictures and statistics shown in place in the frame window
// `child` (a plane of a cube): Image and ImageZm replaced, nothing else
// written.  Raises the floating-point error of a frame without samples with
// the window as it was.
pixels::FrameShown ShowRawFrameIn(TChild *child, const RawFrame &frame, int flat);
