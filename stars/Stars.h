// Star measurement on the values of a frame: one star near a given position,
// or every star of the frame.  Knows no Qt and no file format: it reads a
// row-major view of a frame's physical values (real or integer samples) or
// the grey values of a 24-bit bitmap.
//
// Coordinates are file pixel coordinates: x the column, y the row, both
// 0-based, row 0 the first stored row, the centre of each pixel at whole
// numbers (pixel (3, 4) covers 2.5 <= x < 3.5, 3.5 <= y < 4.5).
//
// A value that is not finite (NaN, an infinity) is a blank pixel: it enters
// no sum, fit, background or noise estimate.  Pixels outside the picture
// are treated the same way.
//
// The fits use GSL; the first measurement turns GSL's default error
// handler (which aborts the process) off for the whole process, and every
// GSL call here reads the status it returns instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace stars {

// A read-only view of a row-major picture; `stride` counts elements (not
// bytes) from one row to the next.  Instantiated for float and double and
// for the signed and unsigned integers of 8, 16, 32 and 64 bits (values are
// read as doubles: 64-bit integers beyond 2^53 are rounded).
template <class T>
struct View {
    const T *data = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;

    const T *row(int y) const { return data + y * stride; }
    T at(int x, int y) const { return data[y * stride + x]; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// The profile kept for a star.
enum class Model {
    Gaussian, // elliptical Gaussian
    Moffat,   // elliptical Moffat, with its beta
    Moments,  // both fits failed: FWHM from the half-maximum, shape from the second moments
};

// Why MeasureStar found no star.
enum class Refusal {
    Outside,      // the position lies outside the picture (or is not a number)
    NoSignal,     // nothing above threshold x noise in the search box, or no positive flux
    TooFewPixels, // too few valid pixels around the peak or in the annulus
    // An SNR below the threshold, and a peak the detection would not keep
    // either (not more than the threshold above the noise, or fewer than
    // minArea connected pixels above it): noise, not a star.
    BelowThreshold,
};

struct Options {
    // MeasureStar: the star is the brightest local peak (of 3 x 3 means)
    // in the square of side 2 * searchRadius + 1 around the given position.
    // Clamped to 1..100.
    int searchRadius = 10;
    // Background annulus radii in pixels around the peak.  0 (the
    // default) sizes them from the star: inner = max(8, 4 x FWHM estimate),
    // outer = inner + max(10, 2 x FWHM estimate), grown with the estimate
    // until it settles.  Both are limited to 600.
    double innerRadius = 0;
    double outerRadius = 0;
    // Detection and acceptance threshold, in sigma of the local noise: a
    // star's peak must stand more than this above the local background.
    // Clamped to 0..1e6.
    double threshold = 5;
    // DetectStars: fewest connected pixels (8-connected) above threshold
    // that make an object; MeasureStar: that keep a star of low SNR by its
    // peak.  Clamped to 1..10000.
    int minArea = 3;
    // DetectStars: side of the background mesh cells in pixels.  Clamped
    // to 8..1024 and to the picture.
    int meshSize = 64;
    // Pixels at or above this value are saturated: they are left out of
    // the fits and flag the star.  NaN (the default) means
    // SaturationLevel(view).
    double saturation = std::numeric_limits<double>::quiet_NaN();
    // Flux and HFR aperture radius = apertureScale x FWHM, at least 3 px,
    // at most 300 px.  Clamped to 1..10.
    double apertureScale = 3;
    // Electrons per data unit for the shot-noise term of the SNR; 0 (the
    // default) leaves the term out (the SNR then counts the background noise
    // only, which includes the sky's own shot noise).
    double gain = 0;
    // DetectStars: a local maximum inside an object becomes a star of its
    // own when the lowest point between it and every brighter star already
    // kept lies below (1 - deblendContrast) of its height and more than
    // 3 sigma (of the 3 x 3 mean) below it.  Clamped to 0..1.
    double deblendContrast = 0.1;
    // DetectStars: threads; 0 uses OpenMP's default, at most 64.  The
    // result does not depend on it.
    int threads = 0;
    // DetectStars: the most peaks measured; of more (a threshold in the
    // noise), the highest.  Clamped to 1..1000000.
    int maxCandidates = 100000;
};

struct Star {
    // Centre: the fitted profile's centre; the intensity-weighted centroid
    // (momentX, momentY) when no fit was kept.
    double x = 0, y = 0;
    // Intensity-weighted centroid of the background-subtracted values (the
    // fit's starting point).
    double momentX = 0, momentY = 0;
    // FWHM in pixels: the geometric mean of the two axes, and the axes
    // (major >= minor).  Gaussian: 2 sqrt(2 ln 2) sigma; Moffat:
    // 2 alpha sqrt(2^(1/beta) - 1).
    double fwhm = 0, fwhmMajor = 0, fwhmMinor = 0;
    Model model = Model::Moments;
    // Moffat beta; 0 for the other models.
    double beta = 0;
    // Half-flux radius in pixels, and the radius of the aperture it and the
    // flux were taken in.
    double hfr = 0;
    double apertureRadius = 0;
    // The highest valid value among the star's central 3 x 3 pixels, in
    // data units (background not subtracted), and the fitted amplitude above
    // the background (the highest background-subtracted value for Moments).
    double peak = 0;
    double amplitude = 0;
    // Local background (sigma-clipped median of the annulus) and the noise
    // there (1.4826 x its median absolute deviation; the standard deviation
    // when that is 0), in data units.
    double background = 0;
    double noise = 0;
    // Background-subtracted sum in the aperture, in data units.
    double flux = 0;
    // flux / sqrt(N noise^2 (1 + pi N / (2 Nsky)) + flux / gain), N the
    // aperture's area, Nsky the annulus pixels (last term only with a
    // gain); 0 when that variance is 0 (data without noise).
    double snr = 0;
    // Minor / major axis (1 = round), and the angle of the major axis in
    // degrees in [0, 180), measured from +x toward +y (counter-clockwise
    // when row 0 is drawn at the bottom, as a FITS frame is shown).
    double roundness = 1;
    double angle = 0;
    // A pixel of the star (within the fit's cutout) at or above the
    // saturation level.
    bool saturated = false;
    // Aperture pixels that were blank, outside the picture or nearer to
    // another star; the fitted profile stands in for them (nothing for
    // Moments).
    int substituted = 0;
    // The pixel at the star's centre is blank (a saturated core a pipeline
    // marked): the centre, FWHM and flux come from the profile fitted to
    // the wings.
    bool blankCore = false;
    // The peak's height above the background in noise (the detection's own
    // measure: it must exceed the threshold), and whether DetectStars kept
    // the star by it alone, its SNR lying below the threshold (a faint star
    // whose aperture holds more noise than its peak shows).
    double peakSnr = 0;
    bool keptByPeak = false;
};

// The star near (x, y):
// 1. the peak: the brightest local maximum of 3 x 3 means (of at least five
//    valid pixels) in the search box;
// 2. background and noise: the sigma-clipped median (3 sigma, up to five
//    rounds) of the annulus around the peak, and 1.4826 x the median
//    absolute deviation; there must be a peak more than threshold x noise
//    above the background, with a second pixel of its 3 x 3 more than half
//    that;
// 3. the intensity-weighted centroid of the positive background-subtracted
//    values within 1.5 x the estimated FWHM, re-centred until it settles;
// 4. an elliptical Gaussian and an elliptical Moffat fitted by non-linear
//    least squares (GSL, trust region with Levenberg-Marquardt steps, at most
//    30 iterations) to the background-subtracted values within 1.6 x the
//    estimated FWHM of the centroid (the background stays fixed; at most
//    8000 pixels, on a regular subgrid for large stars); saturated
//    pixels are left out; for stars narrower than 8 px the profiles are
//    integrated over each pixel.  The fit with the smaller residual variance
//    RSS / (pixels - parameters) is kept (6 parameters for the Gaussian, 7
//    for the Moffat); a fit that fails or leaves its bounds gives way to the
//    other; with neither (model Moments) the FWHM is twice the median
//    distance, along eight directions from the peak, at which the values
//    fall below half its height, and the axes' ratio and angle come from
//    the second moments.  Blank pixels that touch the peak and enclose the
//    star's centre (a blank core) give the fits a second start at their
//    centre, the cutout widened by the core; such a star is measured from
//    its wings by a profile or not at all (never from the moments, which
//    lean to one side of the core);
// 5. a centre that lies beyond the picture's edge (on any side) is no star:
//    only one side of it was seen;
// 6. flux and HFR in a circular aperture about the centre of radius
//    apertureScale x FWHM (3 to 300 px): each pixel counts by the exact
//    area of it inside the circle, its value spread evenly over it; the
//    HFR is the radius at which the enclosed sum reaches half the sum in the
//    aperture (Brent's method on that continuous growth curve), the pixels
//    beyond the radius where the fitted profile falls below the noise
//    taking the profile's value on that curve (the flux sums the pixels).  Blank and
//    outside pixels in the aperture take the fitted profile's value;
// 7. the rule of DetectStars' list: a star of SNR below the threshold is
//    kept by its peak (marked keptByPeak) only when the peak stands more
//    than the threshold above the noise and at least minArea 8-connected
//    pixels about it lie above background + threshold x noise (the
//    detection's objects); otherwise there is none (BelowThreshold).  Data
//    without noise (SNR 0 and noise 0) are kept unmarked.
// std::nullopt when there is no star there, with the reason in *why when
// given.
template <class T>
std::optional<Star> MeasureStar(const View<T> &view, double x, double y, const Options &options = {},
                                Refusal *why = nullptr);

// Every star of the frame:
// 1. a background and noise map: cells of meshSize, each the sigma-clipped
//    median and deviation of some 400 to 900 of its pixels, a 3 x 3 median
//    over the cells, bilinear between their centres;
// 2. threshold runs: the pixels more than threshold x noise above the map,
//    as runs of rows; a threshold that finds more than 4 194 304 runs (the
//    noise itself) is raised by half until they fit (16 times at most:
//    where the noise map is 0 raising it changes nothing, and no star is
//    found);
// 3. objects: 8-connected runs, at least minArea pixels;
// 4. their peaks: local maxima of the 3 x 3 means (blank pixels have none)
//    that stand apart from every brighter peak of the object
//    (deblendContrast); an object larger than 256 px or 65536 pixels is one
//    peak, its brightest pixel; of more than maxCandidates peaks, the
//    highest;
// 5. each peak measured as in MeasureStar (steps 2 to 6), the pixels nearer
//    to another peak set aside;
// 6. blends: a star that other stars' profiles reach into (a fifth of the
//    noise at its aperture's edge) is measured again with their fitted
//    profiles subtracted;
// 7. twins: two results closer than half a FWHM are one star, the brighter
//    kept;
// 8. every star kept has an SNR of at least the threshold, or is marked
//    keptByPeak: its peak stands more than the threshold above the noise
//    (data without noise, SNR 0 and noise 0, are kept unmarked).
// Brightest first, by flux; ties by y, then x.  The same result on any
// number of threads.
struct Detection {
    std::vector<Star> stars;
    // The threshold the runs were found at (the one asked for unless the
    // runs were capped), in sigma.
    double threshold = 0;
    // The peaks found and the number measured; `capped` when the threshold
    // was raised or peaks were left unmeasured.
    std::size_t candidates = 0, measured = 0;
    bool capped = false;
    // Stars whose SNR lies below the threshold: kept by their peak, or
    // (when the peak does not stand out either) left out.
    std::size_t keptByPeak = 0, belowThreshold = 0;
};
template <class T>
Detection DetectionOf(const View<T> &view, const Options &options = {});
// The stars of DetectionOf.
template <class T>
std::vector<Star> DetectStars(const View<T> &view, const Options &options = {});

// The saturation level when none is given: the largest finite value when
// at least two pixels hold it (a clipped sensor), otherwise the type's
// largest value for integers and +infinity (nothing saturated) for reals.
// One pass over the picture.
template <class T>
double SaturationLevel(const View<T> &view);

// The grey values of a 24-bit picture (bytes blue, green, red; rows
// `strideBytes` apart): (blue + green + red) / 3 per pixel, so a grey
// picture gives its bytes unchanged.  Saturation of such a picture is 255.
struct GreyPicture {
    std::vector<float> values;
    int width = 0;
    int height = 0;
    View<float> view() const { return {values.data(), width, height, width}; }
};
GreyPicture GreyValues(const uint8_t *data, int width, int height, std::ptrdiff_t strideBytes);

// Text of a refusal, e.g. "no star above the noise".
const char *RefusalText(Refusal why);
// "gaussian", "moffat" or "moments".
const char *ModelName(Model model);

} // namespace stars
