// What the user sees of a frame: its physical values through a scale.
// A scale is limits (lo, hi) in the values' own units, a stretch of
// x = (v - lo) / (hi - lo) clipped to 0..1, and a colour table; the display
// level is the stretched value times 255 rounded to nearest, and the table
// gives its colour.  The limits and stretches are astropy.visualization's,
// with its default parameters.  No Qt.
#pragma once

#include "display/Colormaps.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace display {

// How the values are stored: one plane, row by row (row 0 first, x along
// the row), in one of these types.
enum class Sample { UInt8, Int8, Int16, UInt16, Int32, UInt32, Int64, UInt64, Float32, Float64 };

struct Frame {
    const void *data = nullptr;
    Sample sample = Sample::Float32;
    int width = 0, height = 0;
    // Optional blank flags (1 blank), width x height of them.  NaN and
    // infinite reals are blank too.
    const uint8_t *blank = nullptr;

    std::size_t size() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
};

enum class Stretch { Linear, Log, Power, Sqrt, Squared, Asinh, Sinh, HistEq };
enum class Rule { MinMax, ZScale, Percentile, Manual };
enum class Colormap { Grey, InvertedGrey, Heat, Cool, Viridis, Magma };

// How the limits are found: from the values (min-max, zscale, a
// percentile kept) or given in physical units.
struct LimitsRule {
    Rule rule = Rule::MinMax;
    double percent = 99.5; // Percentile: the share of the values kept
    double lo = 0, hi = 1; // Manual
    bool operator==(const LimitsRule &) const = default;
};

struct Limits {
    double lo = 0, hi = 1;
};

struct Scale {
    Stretch stretch = Stretch::Linear;
    LimitsRule limits;
    Colormap colormap = Colormap::Grey;
    bool operator==(const Scale &) const = default;
};

// The colour of a blank pixel (NaN, infinite, a BLANK value): a pure blue
// (0, 96, 255) that none of the colour tables shows, so that it cannot be
// taken for data nor for black.
inline constexpr Rgb kBlankColour{0, 96, 255};

// The names the words and menus use, in menu order.
const std::vector<std::string> &StretchNames();
const std::vector<std::string> &ColormapNames();
// The limit rules' names: minmax, zscale, then the percentiles 99.5 ... 90.
const std::vector<std::string> &LimitsNames();
const std::vector<double> &Percentiles();
std::string NameOf(Stretch s);
std::string NameOf(Colormap c);
// "minmax", "zscale", "99.5" ... or "LO HI" for given limits.
std::string NameOf(const LimitsRule &r);
bool ParseStretch(const std::string &name, Stretch &out);
bool ParseColormap(const std::string &name, Colormap &out);
// minmax, zscale or one of the percentiles.
bool ParseLimits(const std::string &name, LimitsRule &out);

// The colour table of a colour map.
const Rgb *Table(Colormap c);

// --- Limits -----------------------------------------------------------------
// Each ignores blank values; a frame without a finite value gives (0, 1).

// What one pass over a frame learns, kept with the frame so that limits
// found later need not read every value again: the finite values of each
// row, and the smallest and largest.
struct Summary {
    std::vector<std::size_t> finiteInRow;
    std::size_t finite = 0;
    double min = 0, max = 1; // (0, 1) without a finite value
};
Summary Summarise(const Frame &f);

// The smallest and largest finite value.
Limits MinMaxLimits(const Frame &f, const Summary *summary = nullptr);
// IRAF's zscale as astropy's ZScaleInterval computes it with its defaults:
// 1000 samples taken at a fixed stride through the finite values in
// storage order, contrast 0.25, a line fitted to the sorted samples with
// 2.5-sigma rejection (grown by 1 % of the samples), at most 5 rounds, at
// least half of the samples and 5 kept.
Limits ZScaleLimits(const Frame &f, const Summary *summary = nullptr);
// The (100 - percent) / 2 and 100 - (100 - percent) / 2 percentiles of the
// finite values, interpolated linearly between ranks as numpy's percentile
// does.  A frame of more than kPercentileSamples pixels is sampled: every
// k-th pixel in storage order, k = ceil(pixels / kPercentileSamples), from
// the first; its finite values are ranked.
inline constexpr std::size_t kPercentileSamples = std::size_t(1) << 17;
Limits PercentileLimits(const Frame &f, double percent);
// By the rule; `summary`, when given, is the frame's (Summarise).
Limits FindLimits(const Frame &f, const LimitsRule &rule, const Summary *summary = nullptr);

// How many finite values fall in each of `bins` equal steps from lo to hi
// (values outside are not counted; hi itself falls in the last step).
std::vector<std::size_t> Histogram(const Frame &f, double lo, double hi, int bins);

// Histogram equalisation ranks the values of frames up to this many
// pixels; a larger frame is sampled at every k-th pixel in storage order,
// k = ceil(pixels / kHistEqSamples), from the first.  (8- and 16-bit
// integers are always ranked whole.)
inline constexpr std::size_t kHistEqSamples = std::size_t(1) << 18;

// The stretch of x in 0..1 (not histogram equalisation, which depends on
// the values).
double Stretched(Stretch s, double x);

// --- Rendering --------------------------------------------------------------

// A scale made ready for one frame: its limits found and its level table
// built, so that re-rendering a part of the frame walks the pixels once.
class Prepared {
public:
    Prepared() = default;
    // Finds the limits by the scale's rule (with the frame's summary, when
    // given).
    Prepared(const Frame &f, const Scale &scale, const Summary *summary = nullptr);
    // Uses the given limits (for instance found once and kept).
    Prepared(const Frame &f, const Scale &scale, Limits limits);

    const Limits &limits() const { return limits_; }
    const Scale &scale() const { return scale_; }

    // The display level (0..255) of a value, and whether it is blank.
    int Level(double v) const;

    // Renders the part of the frame at (x, y), w x h file pixels, at a zoom
    // factor: the picture is floor(w * zoom) x floor(h * zoom) pixels (at
    // least 1 x 1), each showing the file pixel under its top left corner
    // (nearest-sample decimation below 1, repetition above).  Pixels are
    // written as blue, green, red, `stride` bytes from one row to the next.
    // Uses every core; the bytes do not depend on how many.
    void Render(int x, int y, int w, int h, double zoom, uint8_t *out, std::ptrdiff_t stride) const;
    static int ZoomedSize(int n, double zoom);

private:
    void build(const Frame &f);

    Frame frame_;
    Scale scale_;
    Limits limits_;
    // Levels by value for 8- and 16-bit integers (exact); otherwise by
    // position of x in 0..1 in `bins_` steps.
    bool byValue_ = false;
    long long valueOffset_ = 0; // level of value v at byValue_[v - offset]
    std::size_t bins_ = 0;
    double binScale_ = 0; // bins per physical unit
    std::vector<uint8_t> levels_;
};

} // namespace display
