// 16-bit frames on their way to the screen: statistics on the sampling
// grid, the 8-bit grey rendering and the raw-sample encoding.  Shared by the
// benchmark's display stage and the FITS open command.
#pragma once

#include "ops/pixels/Rows.h"
#include "core/plane.h"
#include "core/plane_owner.h"
#include "core/vector_unit.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pixels {

// Statistics on the grid x, y = 10, 14, 18, ... while below the side - 10.
// A frame of 20 samples or fewer in either direction has no grid: its
// statistics are taken over every sample instead.
struct FrameStatistics {
    double sum = 0;
    double count = 0;
    double mean = 0; // sum / count; NaN for a frame without samples
    int minimum = 65536;
};
// Sum, count, minimum and mean; x outer, y inner.  No check: a frame
// without samples leaves a mean of 0 / 0 for the caller's check.
FrameStatistics GridStatistics(Plane frame, int width, int height);
// The sum of (sample - mean)^2 over the same samples divided by count - 1.
double GridVariance(Plane frame, int width, int height, double mean);

// Raises the floating-point error of the mean's division when there were
// no samples (0 / 0: invalid operation).
void CheckMean(const FrameStatistics &st);

// The level of a frame with nothing to scale (its sampled mean equals its
// sampled minimum: a bias, a dark, a flat of one value): the mean's level.
// A frame whose values are all blank shows the blank level instead.
constexpr int kFlatLevel = 50;
constexpr int kBlankLevel = 0;

// display[x][y] = ((frame - minimum) * 50, an integer product) / (mean -
// minimum) in reals, truncated toward zero and limited to 0..255; x outer,
// y inner.  A mean equal to the minimum leaves nothing to divide by: the
// minimum shows as `flat`, a sample above it as 255 and one below as 0 (the
// limits of the quotient).
void Render(Plane frame, Plane display, int width, int height, int minimum, double mean, int flat = kFlatLevel);

// Rows outer, pixels inner: grey from the display plane (blue = green = red),
// or the raw samples of the frame (blue 0, green v div 256, red v mod 256).
// The picture must be width x height.
void FillGrey(Plane display, const Rows24 &out);
void FillRaw(Plane frame, const Rows24 &out);

// Rows outer, pixels inner: the low bytes of blue[x][y], green[x][y] and
// red[x][y] as the pixel's three bytes.
void FillColor(Plane red, Plane green, Plane blue, const Rows24 &out);

// A 16-bit sample v kept in a pixel, and back.
inline void EncodeRawSample(uint8_t *pixel, int v)
{
    pixel[0] = 0;
    pixel[1] = static_cast<uint8_t>(v / 256);
    pixel[2] = static_cast<uint8_t>(v - 256 * (v / 256));
}
inline int DecodeRawSample(const uint8_t *pixel)
{
    return pixel[1] * 256 + pixel[2];
}

// A frame given row by row as raw samples (0 to 65535), for the frame
// windows of files: the statistics, the grey levels and the raw encoding
// above, worked row-major on every core, to exactly the same numbers and
// bytes as the planes give.  `row(y, out)` writes the `width` samples of
// row y into `out`; it is called from several threads at once.
using RawRow = std::function<void(int y, uint16_t *out)>;
// GridStatistics of the frame (the same samples, sum, count and minimum).
FrameStatistics RowStatistics(int width, int height, const RawRow &row);
// The levels Render gives, one byte a pixel, row y at grey + y * stride.
void RenderRows(int width, int height, const RawRow &row, int minimum, double mean, int flat, uint8_t *grey,
                std::ptrdiff_t stride);
// The raw encoding FillRaw gives, into a width x height picture.
void EncodeRows(int width, int height, const RawRow &row, const Rows24 &out);

// Reads a 16-bit FITS file into `frame` and folds its samples by 32768, as
// every frame window shows them.  The reader's status: 1 with its message
// line and `frame` untouched when it refuses the file.  `bzero` and `cards`
// (when given) receive the file's BZERO and the header cards read (at most
// kFitsHeaderCards of them, 80 characters each).
int ReadFoldedFrame(const char *path, PlaneOwner &frame, double *bzero = nullptr, std::string *cards = nullptr);

// What the frame sequence found in a frame.
struct FrameShown {
    FrameStatistics statistics;
    double variance = std::nan(""); // when asked for
};

// The sequence that brings a folded 16-bit frame to the screen, shared by
// the FITS open command, the benchmark's display stage and the measurements
// of both: statistics on the grid (every sample when the frame has no grid),
// the sample variance when asked, the 8-bit rendering into
// `display`, then the grey picture and the raw samples through the one
// 24-bit picture that `screen` makes; a frame with nothing to scale shows
// as `flat` (Render).  A frame without samples raises the error of its
// mean's division before anything of the screen is made.  The screen:
//   Rows24 screen.Picture()  a width x height picture
//   void screen.ShowGrey()   it holds the grey rendering
//   void screen.ShowRaw()    it now holds the raw samples
// The vector unit is settled after the screen's code, before each fill.
template <class Screen>
FrameShown ShowFrame(Plane frame, Plane display, int width, int height, bool variance, Screen &screen,
                     int flat = kFlatLevel)
{
    FrameShown shown;
    FrameStatistics &st = shown.statistics;
    st = GridStatistics(frame, width, height);
    CheckMean(st);
    if (variance)
        shown.variance = GridVariance(frame, width, height, st.mean);
    Render(frame, display, width, height, st.minimum, st.mean, flat);
    const Rows24 rows = screen.Picture();
    settle_vector_unit();
    FillGrey(display, rows);
    screen.ShowGrey();
    settle_vector_unit();
    FillRaw(frame, rows);
    screen.ShowRaw();
    return shown;
}

// A screen of plain memory for the sequence: the picture is made as the
// form library makes bitmaps (all white) and nothing is shown.  The same
// pixel work as a window's, for measuring it without windows.
class BufferScreen {
public:
    BufferScreen(int width, int height) : width_(width), height_(height) {}
    Rows24 Picture()
    {
        bytes_.assign(static_cast<size_t>(width_) * height_ * 3, 0xff);
        return {bytes_.data(), std::ptrdiff_t(width_) * 3, width_, height_};
    }
    void ShowGrey() {}
    void ShowRaw() {}
    const std::vector<uint8_t> &Bytes() const { return bytes_; }

private:
    int width_, height_;
    std::vector<uint8_t> bytes_;
};

// The error a real division q = a / b raises when b is zero: invalid
// operation for 0 / 0 (or NaN), division by zero otherwise.
[[noreturn]] void RaiseDivision(double a);

} // namespace pixels
