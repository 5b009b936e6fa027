#include "stars/Internal.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_roots.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace stars {

using namespace detail;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kFwhmPerSigma = 2.3548200450309493; // 2 sqrt(2 ln 2)
constexpr int kMaxCutoutHalf = 40;
constexpr double kMaxAperture = 60;
constexpr double kMaxAnnulus = 200;

// The picture as one star sees it: blank and outside pixels read as NaN,
// and so, once Reach has been called, do the pixels within that reach that
// lie nearer to another star's peak than to this one's.  The neighbours'
// profiles to subtract are taken off every value.
template <class T>
class Surroundings {
public:
    Surroundings(const View<T> &view, double px, double py, const std::vector<Point> &others,
                 const std::vector<Fitted> &subtract)
        : view_(view), px_(px), py_(py), others_(others), subtract_(subtract)
    {
    }
    const View<T> &view() const { return view_; }
    // Masks with the peaks that can be nearer than this one to a pixel
    // within `reach` of the peak.
    void Reach(double reach)
    {
        active_.clear();
        const double limit = 2 * reach + 2;
        for (const Point &p : others_)
            if (std::hypot(p.x - px_, p.y - py_) <= limit)
                active_.push_back(p);
    }
    // The value as stored (NaN if blank or outside).
    double Raw(int x, int y) const
    {
        if (!view_.contains(x, y))
            return kNaN;
        const double v = double(view_.at(x, y));
        return std::isfinite(v) ? v : kNaN;
    }
    double operator()(int x, int y) const
    {
        double v = Raw(x, y);
        if (std::isnan(v) || Masked(x, y))
            return kNaN;
        for (const Fitted &f : subtract_)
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
    const std::vector<Point> &others_;
    const std::vector<Fitted> &subtract_;
    std::vector<Point> active_;
};

// The pixel rectangle covering the disc of radius r about (cx, cy), cut to
// the picture.
struct Box {
    int x0, y0, x1, y1; // inclusive
};
template <class T>
Box DiscBox(const View<T> &v, double cx, double cy, double r)
{
    return {std::max(0, int(std::floor(cx - r))), std::max(0, int(std::floor(cy - r))),
            std::min(v.width - 1, int(std::ceil(cx + r))), std::min(v.height - 1, int(std::ceil(cy + r)))};
}

template <class T>
Clipped AnnulusBackground(const Surroundings<T> &s, int px, int py, double inner, double outer)
{
    std::vector<double> values;
    const Box b = DiscBox(s.view(), px, py, outer);
    for (int y = b.y0; y <= b.y1; ++y)
        for (int x = b.x0; x <= b.x1; ++x) {
            const double d2 = double(x - px) * (x - px) + double(y - py) * (y - py);
            if (d2 < inner * inner || d2 > outer * outer)
                continue;
            const double v = s(x, y);
            if (!std::isnan(v))
                values.push_back(v);
        }
    return SigmaClip(values);
}

// FWHM estimate: the distance at which the values fall below half the
// peak's height, along the eight directions from the peak (linear between
// pixels), the median of the directions times two; NaN when no direction
// gets there before a blank pixel.
template <class T>
double WalkedFwhm(const Surroundings<T> &s, int px, int py, double height, double background)
{
    static const int dirs[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    double radii[8];
    int found = 0;
    for (const auto &d : dirs) {
        const double step = std::hypot(d[0], d[1]);
        double previous = height;
        for (int t = 1; t <= 2 * kMaxCutoutHalf; ++t) {
            const double v = s(px + t * d[0], py + t * d[1]);
            if (std::isnan(v))
                break;
            const double h = v - background;
            if (h < height / 2) {
                const double frac = previous > h ? (previous - height / 2) / (previous - h) : 0.5;
                radii[found++] = step * (t - 1 + std::clamp(frac, 0.0, 1.0));
                break;
            }
            previous = h;
        }
    }
    if (found == 0)
        return kNaN;
    std::sort(radii, radii + found);
    const double r = found % 2 ? radii[found / 2] : (radii[found / 2 - 1] + radii[found / 2]) / 2;
    return std::clamp(2 * r, 1.0, 2.0 * kMaxCutoutHalf);
}

// Intensity-weighted centroid and second moments of the positive
// background-subtracted values in a disc, the disc re-centred until it
// settles.
struct Moments {
    double x = 0, y = 0;
    double xx = 0, yy = 0, xy = 0;
};
template <class T>
Moments CentroidMoments(const Surroundings<T> &s, int px, int py, double radius, double background)
{
    Moments m;
    m.x = px;
    m.y = py;
    for (int round = 0; round < 10; ++round) {
        double sw = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        const Box b = DiscBox(s.view(), m.x, m.y, radius);
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = b.x0; x <= b.x1; ++x) {
                const double dx = x - m.x, dy = y - m.y;
                if (dx * dx + dy * dy > radius * radius)
                    continue;
                const double w = s(x, y) - background;
                if (!(w > 0))
                    continue;
                sw += w;
                sx += w * dx;
                sy += w * dy;
                sxx += w * dx * dx;
                syy += w * dy * dy;
                sxy += w * dx * dy;
            }
        if (!(sw > 0))
            break;
        const double ox = sx / sw, oy = sy / sw;
        m.xx = sxx / sw - ox * ox;
        m.yy = syy / sw - oy * oy;
        m.xy = sxy / sw - ox * oy;
        // Stay within the disc around the peak.
        const double nx = std::clamp(m.x + ox, px - radius, px + radius);
        const double ny = std::clamp(m.y + oy, py - radius, py + radius);
        const bool settled = std::fabs(nx - m.x) < 1e-3 && std::fabs(ny - m.y) < 1e-3;
        m.x = nx;
        m.y = ny;
        if (settled)
            break;
    }
    return m;
}

// Axes of the moments (less a pixel's own variance, 1/12), scaled so that
// their geometric mean is `fwhm`.
Axes MomentAxes(const Moments &m, double fwhm)
{
    const double a = m.xx - 1.0 / 12, c = m.yy - 1.0 / 12, b = m.xy;
    const double mean = (a + c) / 2, spread = std::hypot((a - c) / 2, b);
    Axes out{fwhm, fwhm, 0};
    if (!(mean - spread > 0))
        return out;
    const double ratio = std::sqrt((mean - spread) / (mean + spread)); // minor / major
    out.major = fwhm / std::sqrt(ratio);
    out.minor = fwhm * std::sqrt(ratio);
    out.angle = AxisAngle(2 * b, a - c);
    return out;
}

// The pixels of an aperture about (cx, cy): each pixel's corner relative
// to the centre, its background-subtracted value and its nearest and
// farthest squared distance from the centre, nearest first.  A pixel
// counts by the area of it inside the circle, its value spread evenly.
class Aperture {
public:
    Aperture(double cx, double cy) : cx_(cx), cy_(cy) {}
    // False (and nothing kept) when no part of the pixel lies within `radius`.
    bool Touches(int x, int y, double radius) const { return Near(x, y) < radius * radius; }
    void Add(int x, int y, double value)
    {
        const double x0 = x - 0.5 - cx_, y0 = y - 0.5 - cy_;
        const double fx = std::max(std::fabs(x0), std::fabs(x0 + 1)), fy = std::max(std::fabs(y0), std::fabs(y0 + 1));
        pixels_.push_back({Near(x, y), fx * fx + fy * fy, x0, y0, value});
    }
    void Sort()
    {
        std::sort(pixels_.begin(), pixels_.end(), [](const Pixel &a, const Pixel &b) { return a.near < b.near; });
    }
    // The sum of the values within radius r, and with `area` the area of
    // the pixels there.
    double Enclosed(double r, double *area = nullptr) const
    {
        const double r2 = r * r;
        double sum = 0, covered = 0;
        for (const Pixel &p : pixels_) {
            if (p.near >= r2)
                break;
            const double weight = p.far <= r2 ? 1.0 : CircleSquareOverlap(p.x0, p.y0, r);
            sum += weight * p.value;
            covered += weight;
        }
        if (area)
            *area = covered;
        return sum;
    }

private:
    double Near(int x, int y) const
    {
        const double x0 = x - 0.5 - cx_, y0 = y - 0.5 - cy_;
        const double nx = std::max({x0, 0.0, -(x0 + 1)}), ny = std::max({y0, 0.0, -(y0 + 1)});
        return nx * nx + ny * ny;
    }
    struct Pixel {
        double near, far, x0, y0, value;
    };
    double cx_, cy_;
    std::vector<Pixel> pixels_;
};

struct RootFree {
    void operator()(gsl_root_fsolver *s) const { gsl_root_fsolver_free(s); }
};

// The radius in (0, radius) at which the enclosed sum reaches half of the
// sum at `radius` (which must be positive), by Brent's method.
double HalfFluxRadius(const Aperture &ap, double radius, double total)
{
    struct Args {
        const Aperture *ap;
        double half;
    } args{&ap, total / 2};
    gsl_function f;
    f.function = [](double r, void *p) {
        const Args &a = *static_cast<const Args *>(p);
        return a.ap->Enclosed(r) - a.half;
    };
    f.params = &args;
    // The whole pixel radius below which it lies, then Brent's method
    // between the two.
    double lo = 0, hi = radius;
    for (double r = 1; r < radius; ++r) {
        if (ap.Enclosed(r) >= args.half) {
            hi = r;
            break;
        }
        lo = r;
    }
    std::unique_ptr<gsl_root_fsolver, RootFree> solver(gsl_root_fsolver_alloc(gsl_root_fsolver_brent));
    if (!solver || gsl_root_fsolver_set(solver.get(), &f, lo, hi) != GSL_SUCCESS)
        return kNaN;
    for (int i = 0; i < 100; ++i) {
        if (gsl_root_fsolver_iterate(solver.get()) != GSL_SUCCESS)
            return kNaN;
        if (gsl_root_test_interval(gsl_root_fsolver_x_lower(solver.get()), gsl_root_fsolver_x_upper(solver.get()),
                                   1e-6, 0) == GSL_SUCCESS)
            break;
    }
    return gsl_root_fsolver_root(solver.get());
}

bool AllFinite(const Star &s)
{
    const double v[] = {s.x,   s.y,         s.momentX,        s.momentY, s.fwhm,       s.fwhmMajor,
                        s.fwhmMinor, s.beta, s.hfr,     s.apertureRadius, s.peak,    s.amplitude,
                        s.background, s.noise, s.flux,    s.snr,            s.roundness, s.angle};
    for (double d : v)
        if (!std::isfinite(d))
            return false;
    return true;
}

std::optional<Star> Refuse(Refusal reason, Refusal *why)
{
    if (why)
        *why = reason;
    return std::nullopt;
}

} // namespace

namespace detail {

Options Sanitised(const Options &o)
{
    Options s = o;
    auto clampOr = [](double v, double lo, double hi, double fallback) {
        return std::isnan(v) ? fallback : std::clamp(v, lo, hi);
    };
    s.searchRadius = std::clamp(o.searchRadius, 1, 100);
    s.innerRadius = clampOr(o.innerRadius, 0, kMaxAnnulus, 0);
    s.outerRadius = clampOr(o.outerRadius, 0, kMaxAnnulus, 0);
    s.threshold = clampOr(o.threshold, 0, 1e6, 5);
    s.minArea = std::clamp(o.minArea, 1, 10000);
    s.meshSize = std::clamp(o.meshSize, 8, 1024);
    s.apertureScale = clampOr(o.apertureScale, 1, 10, 3);
    s.gain = clampOr(o.gain, 0, 1e12, 0);
    s.deblendContrast = clampOr(o.deblendContrast, 0, 1, 0.1);
    s.threads = std::clamp(o.threads, 0, 64);
    return s;
}

template <class T>
std::optional<Star> MeasureAt(const View<T> &view, int px, int py, const Options &o, double saturation,
                              const std::vector<Point> &others, const std::vector<Fitted> &subtract, Fitted *keptProfile,
                              Refusal *why)
{
    QuietGsl();
    Surroundings<T> s(view, px, py, others, subtract);
    const bool autoAnnulus = o.innerRadius <= 0 || o.outerRadius <= o.innerRadius;

    // The peak (as stored, and less the neighbours), a first background and
    // the star's size.
    double peak = -std::numeric_limits<double>::infinity(), top = peak;
    for (int y = py - 1; y <= py + 1; ++y)
        for (int x = px - 1; x <= px + 1; ++x) {
            if (const double v = s.Raw(x, y); v > peak)
                peak = v;
            if (const double v = s(x, y); v > top)
                top = v;
        }
    if (!std::isfinite(peak) || !std::isfinite(top))
        return Refuse(Refusal::TooFewPixels, why);
    double inner = autoAnnulus ? 8 : o.innerRadius, outer = autoAnnulus ? 12 : o.outerRadius;
    Clipped bg = AnnulusBackground(s, px, py, inner, outer);
    if (bg.count < 8)
        return Refuse(Refusal::TooFewPixels, why);
    double fwhmGuess = WalkedFwhm(s, px, py, top - bg.median, bg.median);
    if (std::isnan(fwhmGuess))
        fwhmGuess = 2;
    if (autoAnnulus) {
        const double in = std::min(std::max(8.0, 4 * fwhmGuess), kMaxAnnulus - 10);
        const double out = std::min(in + std::max(10.0, 2 * fwhmGuess), kMaxAnnulus);
        if (in != inner || out != outer) {
            inner = in;
            outer = out;
            bg = AnnulusBackground(s, px, py, inner, outer);
            if (bg.count < 8)
                return Refuse(Refusal::TooFewPixels, why);
        }
    }
    const double background = bg.median, noise = bg.sigma;

    // Something must stand out: the peak by threshold x noise, and a second
    // pixel of its 3 x 3 by half that.
    const double height = top - background;
    const double level = o.threshold * noise;
    int standing = 0;
    for (int y = py - 1; y <= py + 1; ++y)
        for (int x = px - 1; x <= px + 1; ++x)
            if (s(x, y) - background > level / 2)
                ++standing;
    if (!(height > level) || standing < 2)
        return Refuse(Refusal::NoSignal, why);
    // Without a half-maximum in sight (blanks around the peak), a first
    // width of 2 px for the windows and then that of the moments.
    double fwhmEstimate = WalkedFwhm(s, px, py, height, background);
    const bool walked = !std::isnan(fwhmEstimate);
    if (!walked)
        fwhmEstimate = fwhmGuess;

    const double cutout = std::clamp(1.6 * fwhmEstimate, 3.5, double(kMaxCutoutHalf));
    s.Reach(cutout + 1);
    const Moments mom = CentroidMoments(s, px, py, std::clamp(1.5 * fwhmEstimate, 2.0, double(kMaxCutoutHalf)),
                                        background);
    if (!walked)
        fwhmEstimate = std::clamp(kFwhmPerSigma * std::sqrt(std::max((mom.xx + mom.yy) / 2 - 1.0 / 12, 0.01)), 1.0,
                                  2.0 * kMaxCutoutHalf);

    // The fits' cutout: the pixels whose centres lie within 1.6 times the
    // estimated FWHM of the centroid.
    Samples samples;
    bool saturated = peak >= saturation;
    const Box box = DiscBox(view, mom.x, mom.y, cutout);
    for (int y = box.y0; y <= box.y1; ++y)
        for (int x = box.x0; x <= box.x1; ++x) {
            if ((x - mom.x) * (x - mom.x) + (y - mom.y) * (y - mom.y) > cutout * cutout)
                continue;
            const double v = s(x, y);
            if (std::isnan(v))
                continue;
            if (s.Raw(x, y) >= saturation) {
                saturated = true;
                continue;
            }
            samples.x.push_back(x);
            samples.y.push_back(y);
            samples.z.push_back(v - background);
        }

    // Both profiles, the better kept.
    Shape start;
    start.amplitude = height;
    start.x = mom.x;
    start.y = mom.y;
    start.l1 = start.l3 = kFwhmPerSigma / fwhmEstimate;
    const bool integrate = fwhmEstimate < 8;
    const double maxShift = std::max(2.0, fwhmEstimate);
    const double maxFwhm = 4 * cutout;
    const Fit gauss = FitProfile(Model::Gaussian, samples, start, integrate, maxShift, maxFwhm);
    Shape moffatStart = gauss.ok ? gauss.shape : start;
    moffatStart.beta = 3;
    {
        // Same FWHM along each axis: alpha = sigma 2 sqrt(2 ln 2) / (2 sqrt(2^(1/3) - 1)).
        const double shrink = 2 * std::sqrt(std::cbrt(2.0) - 1) / kFwhmPerSigma;
        moffatStart.l1 *= shrink;
        moffatStart.l2 *= shrink;
        moffatStart.l3 *= shrink;
    }
    const Fit moffat = FitProfile(Model::Moffat, samples, moffatStart, integrate, maxShift, maxFwhm);
    const double n = double(samples.size());
    const Fit *kept = nullptr;
    if (gauss.ok && moffat.ok)
        kept = moffat.rss / (n - moffat.parameters) < gauss.rss / (n - gauss.parameters) ? &moffat : &gauss;
    else if (gauss.ok)
        kept = &gauss;
    else if (moffat.ok)
        kept = &moffat;

    Star star;
    star.momentX = mom.x;
    star.momentY = mom.y;
    star.peak = peak;
    star.background = background;
    star.noise = noise;
    star.saturated = saturated;
    Axes axes;
    if (kept) {
        star.model = kept == &moffat ? Model::Moffat : Model::Gaussian;
        if (keptProfile)
            *keptProfile = {star.model, kept->shape};
        star.x = kept->shape.x;
        star.y = kept->shape.y;
        star.amplitude = kept->shape.amplitude;
        star.beta = star.model == Model::Moffat ? kept->shape.beta : 0;
        axes = ShapeAxes(star.model, kept->shape);
    } else {
        star.model = Model::Moments;
        star.x = mom.x;
        star.y = mom.y;
        star.amplitude = height;
        axes = MomentAxes(mom, fwhmEstimate);
    }
    star.fwhmMajor = axes.major;
    star.fwhmMinor = axes.minor;
    star.fwhm = std::sqrt(axes.major * axes.minor);
    star.roundness = axes.minor / axes.major;
    star.angle = axes.angle;

    // Flux and half-flux radius in the aperture, pixels taken as uniform
    // squares (each counts by its exact area inside the circle).
    const double radius = std::clamp(o.apertureScale * star.fwhm, 3.0, kMaxAperture);
    s.Reach(radius + 2);
    Aperture ap(star.x, star.y);
    const int r = int(std::ceil(radius)) + 1;
    const int ax = int(std::lround(star.x)), ay = int(std::lround(star.y));
    for (int y = ay - r; y <= ay + r; ++y)
        for (int x = ax - r; x <= ax + r; ++x) {
            if (!ap.Touches(x, y, radius))
                continue;
            double v = s(x, y);
            if (std::isnan(v)) {
                ++star.substituted;
                v = kept ? PixelProfile(star.model, kept->shape, x, y) : 0.0;
            } else {
                v -= background;
            }
            ap.Add(x, y, v);
        }
    ap.Sort();
    star.apertureRadius = radius;
    double area = 0;
    star.flux = ap.Enclosed(radius, &area);
    if (!(star.flux > 0))
        return Refuse(Refusal::NoSignal, why);
    star.hfr = HalfFluxRadius(ap, radius, star.flux);

    double variance = area * noise * noise * (1 + M_PI * area / (2 * bg.count));
    if (o.gain > 0)
        variance += star.flux / o.gain;
    star.snr = variance > 0 ? star.flux / std::sqrt(variance) : 0;

    if (!AllFinite(star))
        return Refuse(Refusal::NoSignal, why);
    return star;
}

#define INSTANTIATE(T)                                                                                                \
    template std::optional<Star> MeasureAt(const View<T> &, int, int, const Options &, double,                        \
                                           const std::vector<Point> &, const std::vector<Fitted> &, Fitted *, Refusal *);
TELVANE_STARS_SAMPLE_TYPES(INSTANTIATE)
#undef INSTANTIATE

} // namespace detail

template <class T>
double SaturationLevel(const View<T> &view)
{
    double top = -std::numeric_limits<double>::infinity();
    long long count = 0;
    for (int y = 0; y < view.height; ++y) {
        const T *row = view.row(y);
        for (int x = 0; x < view.width; ++x) {
            const double v = double(row[x]);
            if (!std::isfinite(v) || v < top)
                continue;
            if (v > top) {
                top = v;
                count = 0;
            }
            ++count;
        }
    }
    return count >= 2 ? top : TypeCeiling<T>();
}

template <class T>
std::optional<Star> MeasureStar(const View<T> &view, double x, double y, const Options &options, Refusal *why)
{
    if (!view.data || view.width <= 0 || view.height <= 0 || !(x >= -0.5 && x < view.width - 0.5) ||
        !(y >= -0.5 && y < view.height - 0.5))
        return Refuse(Refusal::Outside, why);
    const Options o = Sanitised(options);
    const int cx = int(std::floor(x + 0.5)), cy = int(std::floor(y + 0.5));
    const int R = o.searchRadius;

    // 3 x 3 means (of the valid values, at least 5 of them) over the search
    // box and a margin of one pixel.
    const int x0 = std::max(0, cx - R - 1), x1 = std::min(view.width - 1, cx + R + 1);
    const int y0 = std::max(0, cy - R - 1), y1 = std::min(view.height - 1, cy + R + 1);
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    std::vector<double> means(std::size_t(w) * h, kNaN);
    for (int py = y0; py <= y1; ++py)
        for (int px = x0; px <= x1; ++px)
            if (const Mean3x3 m = MeanAround(view, px, py); m.count >= 5)
                means[std::size_t(py - y0) * w + (px - x0)] = m.mean;
    auto mean = [&](int px, int py) {
        return px < x0 || px > x1 || py < y0 || py > y1 ? kNaN : means[std::size_t(py - y0) * w + (px - x0)];
    };

    // The brightest local peak in the box; ties to the nearer, then the
    // earlier in the rows.
    int bx = -1, by = -1;
    double best = kNaN;
    long long bestDistance = 0;
    for (int py = std::max(0, cy - R); py <= std::min(view.height - 1, cy + R); ++py)
        for (int px = std::max(0, cx - R); px <= std::min(view.width - 1, cx + R); ++px) {
            const double m = mean(px, py);
            if (std::isnan(m))
                continue;
            bool local = true;
            for (int dy = -1; dy <= 1 && local; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if ((dx || dy) && mean(px + dx, py + dy) > m) {
                        local = false;
                        break;
                    }
            if (!local)
                continue;
            const long long d = (long long)(px - cx) * (px - cx) + (long long)(py - cy) * (py - cy);
            if (std::isnan(best) || m > best || (m == best && d < bestDistance)) {
                best = m;
                bestDistance = d;
                bx = px;
                by = py;
            }
        }
    if (bx < 0)
        return Refuse(Refusal::TooFewPixels, why);
    const double saturation = std::isnan(o.saturation) ? SaturationLevel(view) : o.saturation;
    return MeasureAt(view, bx, by, o, saturation, {}, {}, nullptr, why);
}

#define INSTANTIATE(T)                                                                                                \
    template std::optional<Star> MeasureStar(const View<T> &, double, double, const Options &, Refusal *);            \
    template double SaturationLevel(const View<T> &);
TELVANE_STARS_SAMPLE_TYPES(INSTANTIATE)
#undef INSTANTIATE

GreyPicture GreyValues(const uint8_t *data, int width, int height, std::ptrdiff_t strideBytes)
{
    GreyPicture g;
    if (!data || width <= 0 || height <= 0)
        return g;
    g.width = width;
    g.height = height;
    g.values.resize(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const uint8_t *p = data + y * strideBytes;
        float *out = g.values.data() + std::size_t(y) * width;
        for (int x = 0; x < width; ++x, p += 3)
            out[x] = float(p[0] + p[1] + p[2]) / 3.0f;
    }
    return g;
}

const char *RefusalText(Refusal why)
{
    switch (why) {
    case Refusal::Outside:
        return "position outside the picture";
    case Refusal::NoSignal:
        return "no star above the noise";
    case Refusal::TooFewPixels:
        return "too few valid pixels around the star";
    }
    return "no star";
}

const char *ModelName(Model model)
{
    switch (model) {
    case Model::Gaussian:
        return "gaussian";
    case Model::Moffat:
        return "moffat";
    case Model::Moments:
        return "moments";
    }
    return "moments";
}

} // namespace stars
