// A frame window's values shown through a scale (display/Display.h):
// limits, a stretch and a colour table chosen by the user re-render the
// window's displayed picture from its physical values.  The first view of
// a window stays what opening it drew; the base picture and the level
// buttons and fields keep their behaviour on whatever is shown.
#pragma once

#include "display/Display.h"

#include <QImage>
#include <QString>

#include <memory>
#include <optional>

class TChild;

// What a frame window shows its values through, once a scale was chosen.
struct ShownScale {
    display::Scale scale;
    display::Limits limits; // the limits found when it was applied
};

// The values a window's scale works on: a FITS window's physical values,
// a benchmark frame's samples (stored + BZERO, 0..65535); none for a
// picture window.  `keep` holds them while the frame is in use.
struct FrameValues {
    display::Frame frame;
    std::shared_ptr<const void> keep;
};
std::optional<FrameValues> FrameValuesOf(TChild *child);

// The scale a window shows, or none while it shows its first view.
std::optional<ShownScale> ShownScaleOf(const TChild *child);
// The scale a new choice builds on: the shown one, else linear, min-max,
// grey.
display::Scale CurrentScale(const TChild *child);

// Finds the limits and renders the whole frame into the displayed picture
// at its own size (the zoom keeps stretching it as before).  Raises
// forms::Exception, saying why, for a window without frame values.
void ApplyScale(TChild *child, const display::Scale &scale);

// Writes the displayed picture as PNG, JPEG (.jpg, .jpeg) or TIFF (.tif,
// .tiff) by the name's extension, any other name as PNG, through a new
// file beside the target that replaces it only when complete; a target
// that is not a regular file is refused.  False with the reason in words
// on failure, the target as it was.
bool SavePictureFile(const QImage &picture, const QString &path, QString *reason);
// The Qt image format SavePictureFile writes for a name ("png", "jpeg",
// "tiff"), or null for one it does not write (.bmp, .fits ...).
const char *PictureFormatFor(const QString &path);
