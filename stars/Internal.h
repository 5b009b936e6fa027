// Pieces shared by the measurement and the detection; not for callers.
#pragma once

#include "stars/Stars.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

// Every sample type a View is instantiated for: X(type) for each.
// clang-format off
#define TELVANE_STARS_SAMPLE_TYPES(X) \
    X(float) X(double) \
    X(std::int8_t) X(std::uint8_t) X(std::int16_t) X(std::uint16_t) \
    X(std::int32_t) X(std::uint32_t) X(std::int64_t) X(std::uint64_t)
// clang-format on

namespace stars::detail {

// The saturation level when the data give no shared maximum: the type's
// largest value for integers, nothing for reals.
template <class T>
double TypeCeiling()
{
    if constexpr (std::is_integral_v<T>)
        return double(std::numeric_limits<T>::max());
    else
        return std::numeric_limits<double>::infinity();
}

// Sigma-clipped median: up to `iterations` rounds of median m and
// s = 1.4826 x median |v - m| (the standard deviation when that is 0),
// each keeping the values within k s of m, until a round keeps them all.
// `values` is reordered (and shortened to the kept values).
struct Clipped {
    double median = 0;
    double sigma = 0;
    int count = 0; // values kept; 0 when `values` was empty
};
Clipped SigmaClip(std::vector<double> &values, double k = 3.0, int iterations = 5);

// Area of the unit square [x0, x0 + 1] x [y0, y0 + 1] inside the circle of
// radius r about the origin (exact, 0..1).
double CircleSquareOverlap(double x0, double y0, double r);

// The mean of the valid values of the 3 x 3 pixels around (x, y) that lie
// in the picture, and how many there were (0: no mean).
struct Mean3x3 {
    double mean = 0;
    int count = 0;
};
template <class T>
Mean3x3 MeanAround(const View<T> &view, int x, int y)
{
    double sum = 0;
    int n = 0;
    for (int yy = std::max(0, y - 1); yy <= std::min(view.height - 1, y + 1); ++yy)
        for (int xx = std::max(0, x - 1); xx <= std::min(view.width - 1, x + 1); ++xx)
            if (const double v = double(view.at(xx, yy)); std::isfinite(v)) {
                sum += v;
                ++n;
            }
    return {n ? sum / n : 0.0, n};
}

// Turns GSL's default error handler (which aborts the process) off, once:
// every GSL call here reads the returned status instead.
void QuietGsl();

// The options with every typed number brought into its documented range.
Options Sanitised(const Options &o);

// An elliptical profile: amplitude, centre, the lower triangle of the
// Cholesky factor of Q's matrix (Q = (l1 dx + l2 dy)^2 + (l3 dy)^2), and
// beta for the Moffat (unused for the Gaussian).
//   Gaussian: A exp(-Q / 2)      Moffat: A (1 + Q)^-beta
struct Shape {
    double amplitude = 0;
    double x = 0, y = 0;
    double l1 = 1, l2 = 0, l3 = 1;
    double beta = 0;
};
double ProfileAt(Model model, const Shape &s, double x, double y);
// The profile integrated over the pixel centred at (x, y) (2 x 2
// Gauss-Legendre points).
double PixelProfile(Model model, const Shape &s, double x, double y);

// Half the angle of (x, y) in degrees, in [0, 180): the axis of a 2 x 2
// symmetric matrix [[a, b], [b, c]] from atan2(2 b, a - c).
double AxisAngle(double y, double x);

// Axes (FWHM, major >= minor) and the major axis's angle in degrees,
// [0, 180), from +x toward +y.
struct Axes {
    double major = 0, minor = 0, angle = 0;
};
Axes ShapeAxes(Model model, const Shape &s);

// Background-subtracted pixel values around a star: pixel centres and
// values, the points a fit is made on.
struct Samples {
    std::vector<double> x, y, z;
    void clear() { x.clear(), y.clear(), z.clear(); }
    std::size_t size() const { return z.size(); }
};

// A non-linear least-squares fit of the profile to the samples from
// `start`.  With `integrate` the profile is integrated over each pixel
// (the Gaussian as a sampled Gaussian less a pixel's 1/12 px^2 variance,
// the Moffat by 2 x 2 Gauss-Legendre points); otherwise it is sampled at
// the pixel centres.  ok is false when the fit failed or left the bounds
// around `start` (the centre moved by more than `maxShift`, axes outside
// 0.5 .. `maxFwhm`, beta outside 1 .. 100).
struct Fit {
    bool ok = false;
    Shape shape;
    double rss = 0; // sum of squared residuals
    int parameters = 0;
};
Fit FitProfile(Model model, const Samples &samples, const Shape &start, bool integrate, double maxShift,
               double maxFwhm);

// The highest finite value of a picture and how many pixels hold it: the
// saturation level of a clipped sensor.  Pieces of a picture are added
// value by value or merged, in any order.
struct Highest {
    double value = -std::numeric_limits<double>::infinity();
    long long count = 0;
    void Add(double v)
    {
        if (!(v >= value) || !std::isfinite(v))
            return;
        if (v > value) {
            value = v;
            count = 0;
        }
        ++count;
    }
    void Merge(const Highest &h)
    {
        if (h.count == 0 || h.value < value)
            return;
        if (h.value > value) {
            *this = h;
            return;
        }
        count += h.count;
    }
    // The level when at least two pixels hold the highest value, otherwise
    // `ceiling` (nothing saturated).
    double Level(double ceiling) const { return count >= 2 ? value : ceiling; }
};

// Where a star is measured from: the options (sanitised) and the
// saturation level (resolved).
struct Setting {
    Options options;
    double saturation = std::numeric_limits<double>::infinity();
};

// A neighbouring star's place, and its fitted profile.
constexpr double kNeighbourReach = 130;
struct Point {
    double x, y;
};
struct Fitted {
    Model model = Model::Moments; // Moments: no profile
    Shape shape;
};

// The stars around the one measured: pixels nearer to one of `others` (the
// peaks of neighbouring stars) than to the star's own peak count as blank
// inside the fits' cutout and the aperture (the annulus relies on its
// clipping instead); `others` need only hold the peaks within
// kNeighbourReach.  The profiles in `subtract` (neighbours measured before)
// are taken off every value read, sampled at the pixel centres.
struct Neighbours {
    std::span<const Point> others;
    std::span<const Fitted> subtract;
};

// The picture as one star sees it: blank and outside pixels read as NaN,
// and so, once Reach has been called, do the pixels within that reach that
// lie nearer to another star's peak than to this one's.  The neighbours'
// profiles are taken off every value.
template <class T>
class Surroundings {
public:
    Surroundings(const View<T> &view, double px, double py, const Neighbours &near = {})
        : view_(view), px_(px), py_(py), near_(near)
    {
    }
    const View<T> &view() const { return view_; }
    // Masks with the peaks that can be nearer than this one to a pixel
    // within `reach` of the peak.
    void Reach(double reach)
    {
        active_.clear();
        const double limit = 2 * reach + 2;
        for (const Point &p : near_.others)
            if (std::hypot(p.x - px_, p.y - py_) <= limit)
                active_.push_back(p);
    }
    // The value as stored (NaN if blank or outside).
    double Raw(int x, int y) const
    {
        if (!view_.contains(x, y))
            return std::numeric_limits<double>::quiet_NaN();
        const double v = double(view_.at(x, y));
        return std::isfinite(v) ? v : std::numeric_limits<double>::quiet_NaN();
    }
    // A pixel of the picture that holds no value.
    bool Blank(int x, int y) const { return view_.contains(x, y) && !std::isfinite(double(view_.at(x, y))); }
    double operator()(int x, int y) const
    {
        double v = Raw(x, y);
        if (std::isnan(v) || Masked(x, y))
            return std::numeric_limits<double>::quiet_NaN();
        for (const Fitted &f : near_.subtract)
            v -= ProfileAt(f.model, f.shape, x, y);
        return v;
    }

private:
    bool Masked(int x, int y) const
    {
        const double own = (x - px_) * (x - px_) + (y - py_) * (y - py_);
        for (const Point &p : active_)
            if ((x - p.x) * (x - p.x) + (y - p.y) * (y - p.y) < own)
                return true;
        return false;
    }
    const View<T> &view_;
    double px_, py_;
    Neighbours near_;
    std::vector<Point> active_;
};

// ---------------------------------------------------------------------------
// The steps of one star's measurement, in their order.  Each reads the
// picture through the star's Surroundings.

// The highest value of the 3 x 3 pixels about the peak as stored (`peak`)
// and less the neighbours (`top`); -infinity where none is valid.
struct PeakValues {
    double peak, top;
};
template <class T>
PeakValues PeakOf(const Surroundings<T> &s, int px, int py);

// The blank pixels that hold a star's core: the 8-connected blank pixels
// (not outside the picture) that touch the 3 x 3 about the peak, when they
// stay within kMaxCoreRadius of it (a larger blank region is no core).
// Their centroid and the radius of a disc of their area.
constexpr int kMaxCoreRadius = 25;
struct BlankCore {
    bool found = false;
    double x = 0, y = 0;
    double radius = 0;
    int pixels = 0;
};
template <class T>
BlankCore BlankCoreAt(const Surroundings<T> &s, int px, int py);

// Background: the sigma-clipped median of an annulus about the peak and
// the noise there.  Given radii are used as they are; otherwise the annulus
// starts at 8 to 12 px and follows the star: inner = max(8, 4 x FWHM),
// outer = inner + max(10, 2 x FWHM), the FWHM walked from the peak above
// the background found so far, until the annulus stops growing (at most
// kMaxAnnulus).  Annuli of more than kMostAnnulusValues pixels are read on
// a regular subgrid.  Nothing when fewer than 8 pixels were valid.
constexpr double kMaxAnnulus = 600;
constexpr std::size_t kMostAnnulusValues = 40000;
struct Background {
    double level = 0, noise = 0;
    int count = 0;
    double inner = 0, outer = 0;
    double fwhm = 2; // the last FWHM walked above it (2 when none was)
};
template <class T>
std::optional<Background> BackgroundOf(const Surroundings<T> &s, int px, int py, double top, const Options &o);

// The signal check: the peak more than threshold x noise above the
// background, and a second pixel of its 3 x 3 more than half that.
template <class T>
bool StandsOut(const Surroundings<T> &s, int px, int py, double top, const Background &bg, double threshold);

// FWHM estimate: the distance at which the values fall below half the
// peak's height, along the eight directions from the peak (linear between
// pixels), the median of the directions times two; NaN when no direction
// gets there before a blank pixel.
constexpr int kMaxWalk = 200;
template <class T>
double WalkedFwhm(const Surroundings<T> &s, int px, int py, double height, double background);

// The fits' cutout: the background-subtracted values of the valid pixels
// whose centres lie within `radius` of (cx, cy), saturated ones left out
// (and noted).  A cutout of more than kMostFitSamples pixels is taken on a
// regular subgrid through the pixel nearest the centre.
constexpr double kMaxCutout = 160;
constexpr std::size_t kMostFitSamples = 8000;
struct Cutout {
    Samples samples;
    bool saturated = false;
};
template <class T>
Cutout CutoutOf(const Surroundings<T> &s, double cx, double cy, double radius, double background, double saturation);

// The best profile: an elliptical Gaussian and an elliptical Moffat fitted
// from each start (the Moffat from the Gaussian's result, or the start),
// the fit of the smallest residual variance RSS / (n - parameters) kept;
// Moments when none was acceptable.  `fwhm` is the estimate the starts are
// sized from (profiles narrower than 8 px are integrated over the pixels).
struct FitLimits {
    bool integrate = false;
    double maxShift = 2;
    double maxFwhm = 14;
};
Fitted BestProfile(const Samples &samples, const std::vector<Shape> &starts, const FitLimits &limits);

// Flux and half-flux radius in a circular aperture about (cx, cy): each
// pixel counts by the exact area of it inside the circle, its value less
// the background spread evenly over it; blank, outside and masked pixels
// take the profile's value (0 for Moments) and are counted.
constexpr double kMaxAperture = 300;
struct ApertureSums {
    double flux = 0, hfr = 0, area = 0;
    int substituted = 0;
};
// The half-flux radius follows the noise: on its growth curve the pixels
// whose centres lie beyond `dataRadius` take the profile's value (with a
// profile; the flux always sums the pixels).
template <class T>
ApertureSums ApertureOf(const Surroundings<T> &s, double cx, double cy, double radius, double background,
                        const Fitted &profile, double dataRadius = std::numeric_limits<double>::infinity());
// The radius beyond which the profile stays below the noise.
double NoiseRadius(const Fitted &profile, double noise, double radius);

// The measurement of one star whose brightest pixel (of 3 x 3 means) is
// (px, py), the steps above in turn, with the stars around it.
struct Measured {
    std::optional<Star> star;
    Fitted profile; // the profile kept; Moments when none
    Refusal why = Refusal::NoSignal;
};
template <class T>
Measured MeasureAt(const View<T> &view, int px, int py, const Setting &setting, const Neighbours &near = {});

// ---------------------------------------------------------------------------
// The steps of the detection that need no background map.

// A stretch of pixels above threshold in one row.
struct RowRun {
    int y, x0, x1; // inclusive
};

// The runs of pixels above the threshold of their row (`thresholdRow(y,
// out)` fills out[x] for every x; blank pixels are never above it), rows in
// order, and the picture's highest value on the way.  `full` (and no runs)
// when there were more than `most`: the runs of blocks of rows are dropped
// as soon as their count passes it.
struct RunsFound {
    std::vector<RowRun> runs;
    Highest highest;
    bool full = false;
};
template <class T>
RunsFound ThresholdRuns(const View<T> &view, const std::function<void(int, std::vector<double> &)> &thresholdRow,
                        int threads, std::size_t most);

// Objects: runs of neighbouring rows that touch (8-connected), numbered by
// their first run; the runs of object k are order[first, first + count).
struct Object {
    std::size_t first = 0, count = 0;
    long long area = 0;
    int x0 = std::numeric_limits<int>::max(), y0 = std::numeric_limits<int>::max(), x1 = -1, y1 = -1;
};
struct Labelled {
    std::vector<int> order;
    std::vector<Object> objects;
};
Labelled LabelObjects(const std::vector<RowRun> &runs);

// Brightest first (by flux; ties by y, then x), and of two stars closer
// than half the smaller FWHM (at least 1 px) the brighter only.
std::vector<Star> DropTwins(std::vector<Star> found);

// The stars whose SNR lies below the threshold: marked keptByPeak when the
// peak stands more than the threshold above the noise, else dropped (but
// for data without noise, SNR 0 and noise 0).  How many of each.
inline bool SnrBelow(const Star &s, double threshold)
{
    return s.snr < threshold && !(s.snr == 0 && s.noise == 0);
}
struct BelowThreshold {
    std::size_t kept = 0, dropped = 0;
};
BelowThreshold KeepAboveThreshold(std::vector<Star> &found, double threshold);

} // namespace stars::detail
