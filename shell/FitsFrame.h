// FITS files in frame windows: the 16-bit frames the frame reader takes
// open as they always have, every other FITS image through the general
// reader; each window keeps the file's physical values, its header and its
// sky coordinates beside the raw samples every frame command reads.
#pragma once

#include "fitsimage/FitsImage.h"
#include "fitsimage/Sky.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>

class TChild;
class WindowHost;

struct FrameData {
    QString path;
    fitsimage::Info info;
    fitsimage::Values values;                  // the shown plane's physical values
    long long plane = 1;                       // the plane shown (1-based)
    bool hduChosen = false;                    // opened at a chosen HDU (its caption names it)
    std::shared_ptr<const fitsimage::Sky> sky; // null without a celestial WCS
    // Why the header gives no sky positions where it has world coordinates
    // that cannot be used (a malformed card, wcslib refusing them): the
    // words for the status bar.  Empty otherwise.
    std::string skyReason;
    bool plain = false; // opened by the 16-bit frame reader
    // The star measurement's saturation level, taken once (StarTools).
    mutable std::optional<double> saturation;
};

// Opens a FITS file into a new frame window (kind 2) made by `windows` and
// returns it.  A
// file the 16-bit frame reader takes gives exactly the window it always
// gave.  Any other FITS image is read by the general reader; its raw
// samples are the physical values mapped onto 0..65535 (RawSamples.h), and
// the display, statistics and fields follow as for every frame.  The
// caption names the file, and for a cube the plane shown.  A file that
// cannot be shown raises an error naming the file and the reason in words,
// with no window made; so does a frame whose planes and pictures would not
// fit in the free memory ("メモリを確保できません" and the sizes), checked
// before they are allocated.
TChild *OpenFitsFrame(WindowHost &windows, const QString &path);

// The same for the image of one HDU (0 the primary, as ListImagesApart
// counts) and one plane (1-based): the caption names the HDU ("m31.fits
// [1: SCI]") and, for a cube, the plane.
TChild *OpenFitsFrame(WindowHost &windows, const QString &path, int hdu, long long plane);

// Shows plane `plane` (1-based) of a cube's frame window in place: its
// values, raw samples and rendering are the plane's, the fields, boxes and
// caption follow as for a new frame.  Raises an error naming the reason
// (a plane out of range, a file changed or gone) and leaves the window as
// it was.
void ShowFitsPlane(WindowHost &windows, TChild *child, long long plane);

// The FITS data of a window, or null (a benchmark frame, a bitmap...).
const FrameData *FitsDataOf(const TChild *child);

// Why the FITS header of a window gives no sky positions where it has world
// coordinates that cannot be used (FrameData::skyReason), for the status
// bar to show; empty for any other window.
QString SkyNoteOf(const TChild *child);

// The raw samples a frame window keeps in ImageZm, row by row, as unsigned
// 16-bit values (std::bad_alloc when they cannot be had).
fitsimage::Values RawSampleValues(TChild *child);

// Whether a name asks for a FITS file: it ends in .fit, .fits or .fts, in
// any case.
bool IsFitsName(const QString &path);

// Writes the frame of a frame window as a FITS file, never destroying the
// file there when it cannot (a new file beside it replaces it only when
// complete): a window opened from FITS writes its physical values with the
// file's BITPIX, BSCALE, BZERO, BLANK and every other header card; any
// other frame window (a benchmark frame) its raw samples as unsigned 16-bit
// values (BITPIX 16, BZERO 32768).  A picture window (bitmap, pixmap,
// File > Open) raises an error saying FITS holds frames, and nothing is
// written; so does any failure, with the system's reason.
void SaveFitsFrame(TChild *child, const QString &path);
