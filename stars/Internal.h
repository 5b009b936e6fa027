// Pieces shared by the measurement and the detection; not for callers.
#pragma once

#include "stars/Stars.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

// Every sample type a View is instantiated for: X(type) for each.
#define TELVANE_STARS_SAMPLE_TYPES(X)                                                                                 \
    X(float) X(double) X(std::int8_t) X(std::uint8_t) X(std::int16_t) X(std::uint16_t) X(std::int32_t)                \
        X(std::uint32_t) X(std::int64_t) X(std::uint64_t)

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

// The measurement of one star whose brightest pixel (of 3 x 3 means) is
// (px, py).  `options` sanitised, `saturation` resolved.
// - Pixels nearer to one of `others` (the peaks of neighbouring stars) than
//   to (px, py) count as blank inside the fits' cutout and the aperture
//   (the annulus relies on its clipping instead); `others` need only hold
//   the peaks within kNeighbourReach of (px, py).
// - The profiles in `subtract` (neighbours measured before) are taken off
//   every value read, sampled at the pixel centres.
// The profile kept, if any, goes to *kept.
constexpr double kNeighbourReach = 130;
struct Point {
    double x, y;
};
struct Fitted {
    Model model = Model::Moments; // Moments: no profile
    Shape shape;
};
template <class T>
std::optional<Star> MeasureAt(const View<T> &view, int px, int py, const Options &options, double saturation,
                              const std::vector<Point> &others, const std::vector<Fitted> &subtract, Fitted *kept,
                              Refusal *why);

} // namespace stars::detail
