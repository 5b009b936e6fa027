#include "stars/Internal.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_roots.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace stars {

using namespace detail;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kFwhmPerSigma = 2.3548200450309493; // 2 sqrt(2 ln 2)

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

// The step of a regular subgrid that leaves at most `most` of `area` pixels.
int SubgridStep(double area, std::size_t most)
{
    return area > double(most) ? int(std::ceil(std::sqrt(area / double(most)))) : 1;
}

// The first row or column at or after `from` on the subgrid through `through`.
int OnSubgrid(int from, int through, int step)
{
    const int r = (from - through) % step;
    return r == 0 ? from : from + (r > 0 ? step - r : -r);
}

template <class T>
Clipped AnnulusBackground(const Surroundings<T> &s, int px, int py, double inner, double outer)
{
    std::vector<double> values;
    const Box b = DiscBox(s.view(), px, py, outer);
    const int step = SubgridStep(M_PI * (outer * outer - inner * inner), kMostAnnulusValues);
    for (int y = OnSubgrid(b.y0, py, step); y <= b.y1; y += step)
        for (int x = OnSubgrid(b.x0, px, step); x <= b.x1; x += step) {
            const double d2 = double(x - px) * (x - px) + double(y - py) * (y - py);
            if (d2 < inner * inner || d2 > outer * outer)
                continue;
            const double v = s(x, y);
            if (!std::isnan(v))
                values.push_back(v);
        }
    return SigmaClip(values);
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

// A FWHM walked from a pixel `reach` px from the star's centre (beside a
// blank core) to the width of the Gaussian through both points:
// (reach + d)^2 - reach^2 = (FWHM / 2)^2 for a walked half-width d.
double FwhmBesideCore(double walked, double reach)
{
    if (!(reach > 0))
        return walked;
    const double far = reach + walked / 2;
    return 2 * std::sqrt(far * far - reach * reach);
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
        if (gsl_root_test_interval(gsl_root_fsolver_x_lower(solver.get()), gsl_root_fsolver_x_upper(solver.get()), 1e-6,
                                   0) == GSL_SUCCESS)
            break;
    }
    return gsl_root_fsolver_root(solver.get());
}

bool AllFinite(const Star &s)
{
    const double v[] = {s.x,    s.y,   s.momentX,        s.momentY, s.fwhm,      s.fwhmMajor,  s.fwhmMinor,
                        s.beta, s.hfr, s.apertureRadius, s.peak,    s.amplitude, s.background, s.noise,
                        s.flux, s.snr, s.roundness,      s.angle,   s.peakSnr};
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

// The pixels above `level` 8-connected to those of the 3 x 3 about (px, py),
// counted up to `enough`.
template <class T>
int AreaAbove(const View<T> &view, int px, int py, double level, int enough)
{
    std::unordered_set<long long> seen;
    std::vector<std::pair<int, int>> stack;
    auto visit = [&](int x, int y) {
        if (!view.contains(x, y) || !(double(view.at(x, y)) > level))
            return;
        if (seen.insert((long long)y * view.width + x).second)
            stack.emplace_back(x, y);
    };
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            visit(px + dx, py + dy);
    while (!stack.empty() && int(seen.size()) < enough) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (dx || dy)
                    visit(x + dx, y + dy);
    }
    return int(std::min<std::size_t>(seen.size(), std::size_t(enough)));
}

// The fits' starts: a round profile at the centroid, of the height found
// and the estimated FWHM; beside a blank core also one at the core's
// centre, as high as a Gaussian of that FWHM is there when it has the height
// found at the peak, coreReach px away.
std::vector<Shape> FitStarts(const Moments &mom, const BlankCore &core, double height, double fwhm, double coreReach)
{
    std::vector<Shape> starts(1);
    starts[0].amplitude = height;
    starts[0].x = mom.x;
    starts[0].y = mom.y;
    starts[0].l1 = starts[0].l3 = kFwhmPerSigma / fwhm;
    if (core.found) {
        Shape atCore = starts[0];
        atCore.x = core.x;
        atCore.y = core.y;
        const double sigma = fwhm / kFwhmPerSigma;
        atCore.amplitude = height * std::exp(std::min(coreReach * coreReach / (2 * sigma * sigma), 7.0));
        starts.push_back(atCore);
    }
    return starts;
}

// The star's centre and shape: the profile's, or without one the moments'
// (the FWHM the estimate, the axes' ratio and angle the moments').
void TakeShape(Star &star, const Fitted &kept, const Moments &mom, double height, double fwhmEstimate)
{
    star.model = kept.model;
    Axes axes;
    if (kept.model != Model::Moments) {
        star.x = kept.shape.x;
        star.y = kept.shape.y;
        star.amplitude = kept.shape.amplitude;
        star.beta = kept.model == Model::Moffat ? kept.shape.beta : 0;
        axes = ShapeAxes(kept.model, kept.shape);
    } else {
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
}

// flux / sqrt(N noise^2 (1 + pi N / (2 Nsky)) + flux / gain); 0 for a
// variance of 0.
double SignalToNoise(const ApertureSums &sums, const Background &bg, double gain)
{
    double variance = sums.area * bg.noise * bg.noise * (1 + M_PI * sums.area / (2 * bg.count));
    if (gain > 0)
        variance += sums.flux / gain;
    return variance > 0 ? sums.flux / std::sqrt(variance) : 0;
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
    s.maxCandidates = std::clamp(o.maxCandidates, 1, 1000000);
    return s;
}

template <class T>
PeakValues PeakOf(const Surroundings<T> &s, int px, int py)
{
    PeakValues p{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (int y = py - 1; y <= py + 1; ++y)
        for (int x = px - 1; x <= px + 1; ++x) {
            if (const double v = s.Raw(x, y); v > p.peak)
                p.peak = v;
            if (const double v = s(x, y); v > p.top)
                p.top = v;
        }
    return p;
}

template <class T>
BlankCore BlankCoreAt(const Surroundings<T> &s, int px, int py)
{
    BlankCore core;
    constexpr int R = kMaxCoreRadius;
    constexpr int side = 2 * R + 1;
    std::vector<char> seen;
    std::vector<std::pair<int, int>> stack;
    auto visit = [&](int x, int y) {
        if (std::abs(x - px) > R || std::abs(y - py) > R || !s.Blank(x, y))
            return true;
        if (seen.empty())
            seen.assign(std::size_t(side) * side, 0);
        char &mark = seen[std::size_t(y - py + R) * side + (x - px + R)];
        if (mark)
            return true;
        mark = 1;
        // A blank pixel on the limit: a blank region, not a core.
        if (std::abs(x - px) == R || std::abs(y - py) == R)
            return false;
        stack.push_back({x, y});
        return true;
    };
    for (int y = py - 1; y <= py + 1; ++y)
        for (int x = px - 1; x <= px + 1; ++x)
            if (!visit(x, y))
                return {};
    double sx = 0, sy = 0;
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        sx += x;
        sy += y;
        ++core.pixels;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if ((dx || dy) && !visit(x + dx, y + dy))
                    return {};
    }
    if (core.pixels == 0)
        return {};
    core.x = sx / core.pixels;
    core.y = sy / core.pixels;
    core.radius = std::sqrt(core.pixels / M_PI);
    // The star's centre lies in it: the pixel at the centroid is blank.
    core.found = s.Blank(int(std::lround(core.x)), int(std::lround(core.y)));
    return core;
}

template <class T>
double WalkedFwhm(const Surroundings<T> &s, int px, int py, double height, double background)
{
    static const int dirs[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    double radii[8];
    int found = 0;
    for (const auto &d : dirs) {
        const double step = std::hypot(d[0], d[1]);
        double previous = height;
        for (int t = 1; t <= kMaxWalk; ++t) {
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
    return std::clamp(2 * r, 1.0, double(kMaxWalk));
}

template <class T>
std::optional<Background> BackgroundOf(const Surroundings<T> &s, int px, int py, double top, const Options &o)
{
    const bool automatic = o.innerRadius <= 0 || o.outerRadius <= o.innerRadius;
    Background bg;
    bg.inner = automatic ? 8 : o.innerRadius;
    bg.outer = automatic ? 12 : o.outerRadius;
    Clipped cl = AnnulusBackground(s, px, py, bg.inner, bg.outer);
    // Sized from the star until it stops growing: the first walk sees the
    // background of 8 to 12 px, which lies inside a large star.
    for (int round = 0; cl.count >= 8 && round < 8; ++round) {
        const double guess = WalkedFwhm(s, px, py, top - cl.median, cl.median);
        bg.fwhm = std::isnan(guess) ? 2 : guess;
        if (!automatic)
            break;
        const double in = std::min(std::max(8.0, 4 * bg.fwhm), kMaxAnnulus - 10);
        const double out = std::min(in + std::max(10.0, 2 * bg.fwhm), kMaxAnnulus);
        if ((in == bg.inner && out == bg.outer) || (round > 0 && !(in > 1.25 * bg.inner)))
            break;
        bg.inner = in;
        bg.outer = out;
        cl = AnnulusBackground(s, px, py, bg.inner, bg.outer);
    }
    if (cl.count < 8)
        return std::nullopt;
    bg.level = cl.median;
    bg.noise = cl.sigma;
    bg.count = cl.count;
    return bg;
}

template <class T>
bool StandsOut(const Surroundings<T> &s, int px, int py, double top, const Background &bg, double threshold)
{
    const double level = threshold * bg.noise;
    int standing = 0;
    for (int y = py - 1; y <= py + 1; ++y)
        for (int x = px - 1; x <= px + 1; ++x)
            if (s(x, y) - bg.level > level / 2)
                ++standing;
    return top - bg.level > level && standing >= 2;
}

template <class T>
Cutout CutoutOf(const Surroundings<T> &s, double cx, double cy, double radius, double background, double saturation)
{
    Cutout c;
    const Box box = DiscBox(s.view(), cx, cy, radius);
    const int step = SubgridStep(M_PI * radius * radius, kMostFitSamples);
    const int gx = int(std::lround(cx)), gy = int(std::lround(cy));
    for (int y = OnSubgrid(box.y0, gy, step); y <= box.y1; y += step)
        for (int x = OnSubgrid(box.x0, gx, step); x <= box.x1; x += step) {
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > radius * radius)
                continue;
            const double v = s(x, y);
            if (std::isnan(v))
                continue;
            if (s.Raw(x, y) >= saturation) {
                c.saturated = true;
                continue;
            }
            c.samples.x.push_back(x);
            c.samples.y.push_back(y);
            c.samples.z.push_back(v - background);
        }
    return c;
}

Fitted BestProfile(const Samples &samples, const std::vector<Shape> &starts, const FitLimits &limits)
{
    const double n = double(samples.size());
    Fitted best;
    double bestVariance = 0;
    auto consider = [&](Model model, const Fit &fit) {
        if (!fit.ok)
            return;
        const double variance = fit.rss / (n - fit.parameters);
        if (best.model == Model::Moments || variance < bestVariance) {
            best = {model, fit.shape};
            bestVariance = variance;
        }
    };
    for (const Shape &start : starts) {
        const Fit gauss =
            FitProfile(Model::Gaussian, samples, start, limits.integrate, limits.maxShift, limits.maxFwhm);
        Shape moffatStart = gauss.ok ? gauss.shape : start;
        moffatStart.beta = 3;
        // Same FWHM along each axis: alpha = sigma 2 sqrt(2 ln 2) / (2 sqrt(2^(1/3) - 1)).
        const double shrink = 2 * std::sqrt(std::cbrt(2.0) - 1) / kFwhmPerSigma;
        moffatStart.l1 *= shrink;
        moffatStart.l2 *= shrink;
        moffatStart.l3 *= shrink;
        const Fit moffat =
            FitProfile(Model::Moffat, samples, moffatStart, limits.integrate, limits.maxShift, limits.maxFwhm);
        consider(Model::Gaussian, gauss);
        consider(Model::Moffat, moffat);
    }
    return best;
}

template <class T>
ApertureSums ApertureOf(const Surroundings<T> &s, double cx, double cy, double radius, double background,
                        const Fitted &profile, double dataRadius)
{
    ApertureSums sums;
    const bool model = profile.model != Model::Moments;
    const bool follow = model && dataRadius < radius;
    Aperture ap(cx, cy), growth(cx, cy);
    const int r = int(std::ceil(radius)) + 1;
    const int ax = int(std::lround(cx)), ay = int(std::lround(cy));
    for (int y = ay - r; y <= ay + r; ++y)
        for (int x = ax - r; x <= ax + r; ++x) {
            if (!ap.Touches(x, y, radius))
                continue;
            double v = s(x, y);
            if (std::isnan(v)) {
                ++sums.substituted;
                v = model ? PixelProfile(profile.model, profile.shape, x, y) : 0.0;
            } else {
                v -= background;
            }
            ap.Add(x, y, v);
            if (follow)
                growth.Add(x, y,
                           (x - cx) * (x - cx) + (y - cy) * (y - cy) > dataRadius * dataRadius
                               ? PixelProfile(profile.model, profile.shape, x, y)
                               : v);
        }
    ap.Sort();
    sums.flux = ap.Enclosed(radius, &sums.area);
    if (follow) {
        growth.Sort();
        const double total = growth.Enclosed(radius);
        sums.hfr = total > 0 ? HalfFluxRadius(growth, radius, total) : kNaN;
    } else {
        sums.hfr = sums.flux > 0 ? HalfFluxRadius(ap, radius, sums.flux) : kNaN;
    }
    return sums;
}

// The radius beyond which the profile stays below the noise (along its
// major axis, in steps of a tenth of a pixel): where the growth curve takes
// the profile instead of the noisy pixels.
double NoiseRadius(const Fitted &profile, double noise, double radius)
{
    if (profile.model == Model::Moments || !(noise > 0))
        return radius;
    const Axes axes = ShapeAxes(profile.model, profile.shape);
    const double t = axes.angle * M_PI / 180, ux = std::cos(t), uy = std::sin(t);
    for (double d = 0; d < radius; d += 0.1)
        if (ProfileAt(profile.model, profile.shape, profile.shape.x + d * ux, profile.shape.y + d * uy) < noise)
            return d;
    return radius;
}

template <class T>
Measured MeasureAt(const View<T> &view, int px, int py, const Setting &setting, const Neighbours &near)
{
    QuietGsl();
    const Options &o = setting.options;
    Measured out;
    auto refuse = [&out](Refusal why) {
        out.star.reset();
        out.profile = {};
        out.why = why;
        return out;
    };
    Surroundings<T> s(view, px, py, near);

    // The peak (as stored, and less the neighbours), the background and the
    // signal check.
    const PeakValues peak = PeakOf(s, px, py);
    if (!std::isfinite(peak.peak) || !std::isfinite(peak.top))
        return refuse(Refusal::TooFewPixels);
    const BlankCore core = BlankCoreAt(s, px, py);
    const std::optional<Background> bg = BackgroundOf(s, px, py, peak.top, o);
    if (!bg)
        return refuse(Refusal::TooFewPixels);
    const double background = bg->level;
    if (!StandsOut(s, px, py, peak.top, *bg, o.threshold))
        return refuse(Refusal::NoSignal);
    const double height = peak.top - background;

    // The star's size: walked from the peak (beside a blank core, from its
    // edge), else from the moments.
    const double coreReach = core.found ? std::hypot(px - core.x, py - core.y) : 0.0;
    double fwhmEstimate = WalkedFwhm(s, px, py, height, background);
    const bool walked = !std::isnan(fwhmEstimate);
    fwhmEstimate = walked ? FwhmBesideCore(fwhmEstimate, coreReach) : bg->fwhm;
    const double cutout = std::clamp(1.6 * fwhmEstimate, 3.5, kMaxCutout) + coreReach;
    s.Reach(cutout + 1);
    const Moments mom = CentroidMoments(s, px, py, std::clamp(1.5 * fwhmEstimate, 2.0, kMaxCutout), background);
    if (!walked)
        fwhmEstimate = std::clamp(kFwhmPerSigma * std::sqrt(std::max((mom.xx + mom.yy) / 2 - 1.0 / 12, 0.01)), 1.0,
                                  double(kMaxWalk));

    // The fits on the cutout about the centroid (about the blank core's
    // centre when there is one, where a second start is made).
    const double cx = core.found ? core.x : mom.x, cy = core.found ? core.y : mom.y;
    const Cutout cut = CutoutOf(s, cx, cy, cutout, background, setting.saturation);
    FitLimits limits;
    limits.integrate = fwhmEstimate < 8;
    limits.maxShift = std::max(2.0, fwhmEstimate);
    limits.maxFwhm = 4 * cutout;
    const Fitted kept = BestProfile(cut.samples, FitStarts(mom, core, height, fwhmEstimate, coreReach), limits);
    // Without a profile, the moments of a star with a blank core, or cut by
    // the picture's edge, lean to one side of it: no measurement rather
    // than a wrong one.
    if (kept.model == Model::Moments) {
        if (core.found)
            return refuse(Refusal::TooFewPixels);
        if (mom.x - cutout < -0.5 || mom.y - cutout < -0.5 || mom.x + cutout > view.width - 0.5 ||
            mom.y + cutout > view.height - 0.5)
            return refuse(Refusal::Outside);
    }

    Star star;
    star.momentX = mom.x;
    star.momentY = mom.y;
    star.peak = peak.peak;
    star.background = background;
    star.noise = bg->noise;
    star.peakSnr = bg->noise > 0 ? height / bg->noise : 0;
    star.saturated = peak.peak >= setting.saturation || cut.saturated;
    TakeShape(star, kept, mom, height, fwhmEstimate);
    // A centre beyond the picture's edge is a guess from one side of the
    // star: on either side, no star.
    if (!(star.x >= -0.5 && star.x < view.width - 0.5 && star.y >= -0.5 && star.y < view.height - 0.5))
        return refuse(Refusal::Outside);
    star.blankCore = s.Blank(int(std::lround(star.x)), int(std::lround(star.y)));

    // Flux and half-flux radius in the aperture.
    const double radius = std::clamp(o.apertureScale * star.fwhm, 3.0, kMaxAperture);
    s.Reach(radius + 2);
    const ApertureSums sums =
        ApertureOf(s, star.x, star.y, radius, background, kept, NoiseRadius(kept, bg->noise, radius));
    star.apertureRadius = radius;
    star.substituted = sums.substituted;
    star.flux = sums.flux;
    if (!(star.flux > 0))
        return refuse(Refusal::NoSignal);
    star.hfr = sums.hfr;
    star.snr = SignalToNoise(sums, *bg, o.gain);

    if (!AllFinite(star))
        return refuse(Refusal::NoSignal);
    out.star = star;
    out.profile = kept;
    return out;
}

#define INSTANTIATE(T)                                                                                                 \
    template PeakValues PeakOf(const Surroundings<T> &, int, int);                                                     \
    template BlankCore BlankCoreAt(const Surroundings<T> &, int, int);                                                 \
    template double WalkedFwhm(const Surroundings<T> &, int, int, double, double);                                     \
    template std::optional<Background> BackgroundOf(const Surroundings<T> &, int, int, double, const Options &);       \
    template bool StandsOut(const Surroundings<T> &, int, int, double, const Background &, double);                    \
    template Cutout CutoutOf(const Surroundings<T> &, double, double, double, double, double);                         \
    template ApertureSums ApertureOf(const Surroundings<T> &, double, double, double, double, const Fitted &, double); \
    template Measured MeasureAt(const View<T> &, int, int, const Setting &, const Neighbours &);
TELVANE_STARS_SAMPLE_TYPES(INSTANTIATE)
#undef INSTANTIATE

} // namespace detail

template <class T>
double SaturationLevel(const View<T> &view)
{
    Highest highest;
    for (int y = 0; y < view.height; ++y) {
        const T *row = view.row(y);
        for (int x = 0; x < view.width; ++x)
            highest.Add(double(row[x]));
    }
    return highest.Level(TypeCeiling<T>());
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
    const Measured m = MeasureAt(view, bx, by, {o, saturation});
    if (!m.star)
        return Refuse(m.why, why);
    // The list's rule: a faint star only by a peak the detection would keep.
    Star star = *m.star;
    if (SnrBelow(star, o.threshold)) {
        if (!(star.peakSnr > o.threshold) ||
            AreaAbove(view, bx, by, star.background + o.threshold * star.noise, o.minArea) < o.minArea)
            return Refuse(Refusal::BelowThreshold, why);
        star.keptByPeak = true;
    }
    return star;
}

#define INSTANTIATE(T)                                                                                                 \
    template std::optional<Star> MeasureStar(const View<T> &, double, double, const Options &, Refusal *);             \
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
    case Refusal::BelowThreshold:
        return "SNR below the threshold";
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
