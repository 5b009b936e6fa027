// The image window of a folded 16-bit frame, made the one way the FITS open
// command and the benchmark make it.
#pragma once

#include "ops/pixels/Frame.h"

#include <QString>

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
