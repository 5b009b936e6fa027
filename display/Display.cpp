/*
 * Turns a frame of samples of any of ten numeric types into blue-green-red bytes. It chooses
 * display limits by a rule (min/max, zscale, a central percentile or manual values), maps each
 * value through a stretch to a level 0..255, and colours levels through a 256-entry table.
 * Summarise counts the finite values of each row and finds the extremes, and MinMaxLimits and
 * ZScaleLimits reuse that summary when given one. Prepared computes a level table once, at
 * construction: indexed by value for 8- and 16-bit integers, and by a bin of the scaled value
 * otherwise. Render then does one table lookup per output pixel.
 */
#include "display/Display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>

namespace display {

namespace {

// Calls f with a null pointer of the frame's sample type.
template <class F>
decltype(auto) visit(Sample s, F &&f)
{
    switch (s) {
    case Sample::UInt8:
        return f(static_cast<const uint8_t *>(nullptr));
    case Sample::Int8:
        return f(static_cast<const int8_t *>(nullptr));
    case Sample::Int16:
        return f(static_cast<const int16_t *>(nullptr));
    case Sample::UInt16:
        return f(static_cast<const uint16_t *>(nullptr));
    case Sample::Int32:
        return f(static_cast<const int32_t *>(nullptr));
    case Sample::UInt32:
        return f(static_cast<const uint32_t *>(nullptr));
    case Sample::Int64:
        return f(static_cast<const int64_t *>(nullptr));
    case Sample::UInt64:
        return f(static_cast<const uint64_t *>(nullptr));
    case Sample::Float32:
        return f(static_cast<const float *>(nullptr));
    // Float64, and any value outside the listed enumerators, reach the double call below, so every
    // path hands f a pointer and all returns share one type.
    case Sample::Float64:
        break;
    }
    return f(static_cast<const double *>(nullptr));
}

// Reads the frame's untyped data as T; T must match f.sample, which holds wherever the pointer's
// type comes from visit on that frame.
template <class T>
const T *valuesOf(const Frame &f)
{
    return static_cast<const T *>(f.data);
}

// Whether value i of the frame is blank.
template <class T>
inline bool blankAt(const Frame &f, const T *v, std::size_t i)
{
    // Floating values that are NaN or infinite count as blank even without a mask; for integers
    // only the mask, when present, decides.
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(v[i]))
            return true;
    }
    return f.blank && f.blank[i];
}

// True only for types where blankAt can report a blank without a mask, so an integer frame with no
// mask can skip blankAt in every loop.
template <class T>
constexpr bool kCanBeBlank = std::is_floating_point_v<T>;

// Names in enumeration order: NameOf indexes these lists by the enumerator's value and parseName
// turns a position back into an enumerator, so each list's order must follow its enumeration.
const std::vector<std::string> kStretchNames = {"linear", "log", "power", "sqrt", "squared", "asinh", "sinh", "histeq"};
const std::vector<std::string> kColormapNames = {"grey", "inverted-grey", "heat", "cool", "viridis", "magma"};
const std::vector<double> kPercentiles = {99.5, 99, 98, 97.5, 95, 90};

// %g gives the shortest form, 99.5 as "99.5" and 99 as "99"; LimitsNames, NameOf and ParseLimits
// all go through this one function, so their texts agree.
std::string percentText(double p)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", p);
    return text;
}

// numpy's linear interpolation between two neighbouring ranks.
double lerp(double a, double b, double t)
{
    // For t >= 0.5 the result is measured back from b, so t = 1 yields b exactly, where a + d * t
    // could miss it by rounding.
    const double d = b - a;
    return t >= 0.5 ? b - d * (1 - t) : a + d * t;
}

// The p-th percentile (0..100) of `v`, reordering it.
double percentile(std::vector<double> &v, double p)
{
    // v must not be empty, since n - 1 would wrap. Rank on the 0..n-1 scale: n = 5 and p = 90 give
    // rank 3.6 and below = 3, so the result lies 0.6 of the way from the 4th to the 5th smallest
    // value.
    const std::size_t n = v.size();
    const double rank = p / 100.0 * static_cast<double>(n - 1);
    std::size_t below = static_cast<std::size_t>(std::floor(rank));
    // p = 100 gives rank n - 1 exactly; this also caps any p above 100.
    if (below >= n - 1)
        below = n - 1;
    // nth_element puts the below-th smallest value in place with no smaller value after it, so the
    // next-ranked value is the minimum of the tail.
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(below), v.end());
    const double a = v[below];
    if (below + 1 >= n)
        return a;
    const double b = *std::min_element(v.begin() + static_cast<std::ptrdiff_t>(below) + 1, v.end());
    return lerp(a, b, rank - static_cast<double>(below));
}

} // namespace

// These accessors return the same static lists for the life of the program.
const std::vector<std::string> &StretchNames()
{
    return kStretchNames;
}
const std::vector<std::string> &ColormapNames()
{
    return kColormapNames;
}
const std::vector<double> &Percentiles()
{
    return kPercentiles;
}

const std::vector<std::string> &LimitsNames()
{
    // Built once, on the first call: "minmax", "zscale", then the percentage texts in kPercentiles
    // order, the same texts ParseLimits accepts; manual limits have no name here.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n = {"minmax", "zscale"};
        for (double p : kPercentiles)
            n.push_back(percentText(p));
        return n;
    }();
    return names;
}

std::string NameOf(Stretch s)
{
    // The enumerator's value is used as an index unchecked, so s must be one of the listed
    // stretches; the same holds for colormaps below.
    return kStretchNames[static_cast<std::size_t>(s)];
}
std::string NameOf(Colormap c)
{
    return kColormapNames[static_cast<std::size_t>(c)];
}

std::string NameOf(const LimitsRule &r)
{
    switch (r.rule) {
    case Rule::MinMax:
        return "minmax";
    case Rule::ZScale:
        return "zscale";
    case Rule::Percentile:
        return percentText(r.percent);
    case Rule::Manual:
        break;
    }
    // Manual limits become the two bounds with nine significant digits, such as "0.5 1200";
    // ParseLimits does not accept this form.
    char text[64];
    std::snprintf(text, sizeof text, "%.9g %.9g", r.lo, r.hi);
    return text;
}

// The enumerator whose name (in the enumeration's order) is `name`.
template <class E>
bool parseName(const std::vector<std::string> &names, const std::string &name, E &out)
{
    // Linear search: the first equal name wins, and out is left untouched when none matches.
    for (std::size_t k = 0; k < names.size(); ++k)
        if (name == names[k]) {
            out = static_cast<E>(k);
            return true;
        }
    return false;
}

bool ParseStretch(const std::string &name, Stretch &out)
{
    return parseName(kStretchNames, name, out);
}

bool ParseColormap(const std::string &name, Colormap &out)
{
    return parseName(kColormapNames, name, out);
}

bool ParseLimits(const std::string &name, LimitsRule &out)
{
    if (name == "minmax") {
        out = LimitsRule{Rule::MinMax};
        return true;
    }
    if (name == "zscale") {
        out = LimitsRule{Rule::ZScale};
        return true;
    }
    // A percentage matches only the exact %g text of a listed value, so "99.0" or "80" are
    // rejected.
    for (double p : kPercentiles)
        if (name == percentText(p)) {
            out = LimitsRule{Rule::Percentile, p};
            return true;
        }
    return false;
}

const Rgb *Table(Colormap c)
{
    // The two grey ramps are built once, on first use, in a function-local static; the other maps
    // are the fixed tables. Every result has 256 entries, indexed by level.
    static const struct Greys {
        Rgb grey[256], inverted[256];
        Greys()
        {
            for (int k = 0; k < 256; ++k) {
                const auto g = static_cast<uint8_t>(k), i = static_cast<uint8_t>(255 - k);
                grey[k] = {g, g, g};
                inverted[k] = {i, i, i};
            }
        }
    } greys;
    switch (c) {
    case Colormap::Grey:
        return greys.grey;
    case Colormap::InvertedGrey:
        return greys.inverted;
    case Colormap::Heat:
        return kHeat;
    case Colormap::Cool:
        return kCool;
    case Colormap::Viridis:
        return kViridis;
    case Colormap::Magma:
        return kMagma;
    }
    // Reached only by a value outside the enumeration, which is shown in grey.
    return greys.grey;
}

// --- Limits -----------------------------------------------------------------

Summary Summarise(const Frame &f)
{
    // Rows run in parallel. Each row stores its own finite count in its own slot, and its extremes
    // join the frame's through the OpenMP min and max reductions.
    return visit(f.sample, [&](auto tag) {
        using T = std::remove_cv_t<std::remove_pointer_t<decltype(tag)>>;
        const T *v = valuesOf<T>(f);
        const int w = f.width, h = f.height;
        Summary s;
        // A negative height gives an empty list rather than a huge allocation.
        s.finiteInRow.assign(static_cast<std::size_t>(std::max(h, 0)), 0);
        // lo and hi move only when a row holds a finite value, so a frame with none leaves s.min
        // and s.max at their defaults.
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        // Decides per type whether blanks need checking at all; an integer frame without a mask
        // takes the faster loop seeded from the row's first value.
        const bool blanks = kCanBeBlank<T> || f.blank;
#pragma omp parallel for reduction(min : lo) reduction(max : hi) schedule(static)
        for (int y = 0; y < h; ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
            std::size_t c = 0;
            T a = w > 0 ? v[row] : T{}, b = a;
            if (!blanks) {
                for (int x = 0; x < w; ++x) {
                    a = std::min(a, v[row + static_cast<std::size_t>(x)]);
                    b = std::max(b, v[row + static_cast<std::size_t>(x)]);
                }
                c = static_cast<std::size_t>(w);
            } else {
                // Seeds for the blank-aware loop; lowest() is needed rather than min(), which for
                // a float is the smallest positive value.
                a = std::numeric_limits<T>::max();
                b = std::numeric_limits<T>::lowest();
                for (int x = 0; x < w; ++x) {
                    const std::size_t i = row + static_cast<std::size_t>(x);
                    if (blankAt(f, v, i))
                        continue;
                    a = std::min(a, v[i]);
                    b = std::max(b, v[i]);
                    ++c;
                }
            }
            s.finiteInRow[static_cast<std::size_t>(y)] = c;
            // A row that is entirely blank adds nothing; otherwise its seeds, the type's extremes,
            // would become the limits.
            if (c) {
                lo = std::min(lo, static_cast<double>(a));
                hi = std::max(hi, static_cast<double>(b));
            }
        }
        // The total is summed after the parallel loop, from the per-row counts, so it does not
        // depend on the thread schedule.
        for (std::size_t c : s.finiteInRow)
            s.finite += c;
        if (s.finite) {
            s.min = lo;
            s.max = hi;
        }
        return s;
    });
}

Limits MinMaxLimits(const Frame &f, const Summary *summary)
{
    // A caller's summary of this same frame saves a second full pass and is used unchanged.
    if (summary)
        return Limits{summary->min, summary->max};
    const Summary s = Summarise(f);
    return Limits{s.min, s.max};
}

namespace {

// Every stride-th finite value in storage order, from the first, at most
// `most` of them, as doubles.
std::vector<double> finiteSamples(const Frame &f, std::size_t most, const Summary *summary, bool *none)
{
    return visit(f.sample, [&](auto tag) {
        using T = std::remove_cv_t<std::remove_pointer_t<decltype(tag)>>;
        const T *v = valuesOf<T>(f);
        const std::size_t n = f.size();
        std::vector<double> out;
        if (!(kCanBeBlank<T> || f.blank)) {
            // The stride is floored and at least 1: n = 2500 and most = 1000 give stride 2, so
            // indices 0, 2, ..., 1998 yield 1000 samples.
            const std::size_t stride =
                static_cast<std::size_t>(std::max(1.0, static_cast<double>(n) / static_cast<double>(most)));
            for (std::size_t i = 0; i < n && out.size() < most; i += stride)
                out.push_back(static_cast<double>(v[i]));
            *none = out.empty();
            return out;
        }
        // The finite values of each row (from the summary, else counted),
        // then the rows the samples fall in.
        const int w = f.width, h = f.height;
        Summary counted;
        // Counts the finite values here when no summary was given.
        if (!summary) {
            counted = Summarise(f);
            summary = &counted;
        }
        const std::vector<std::size_t> &finite = summary->finiteInRow;
        const std::size_t count = summary->finite;
        *none = count == 0;
        // The same stride rule, applied to finite values only: 3500 finite values give stride 3.
        const std::size_t stride =
            static_cast<std::size_t>(std::max(1.0, static_cast<double>(count) / static_cast<double>(most)));
        std::size_t next = 0, seen = 0; // the finite index wanted next; finite values before row y
        // Whole rows whose finite values all lie before index next are passed over by their count,
        // without reading any pixel.
        for (int y = 0; y < h && out.size() < most && next < count; ++y) {
            const std::size_t inRow = finite[static_cast<std::size_t>(y)];
            if (next >= seen + inRow) {
                seen += inRow;
                continue;
            }
            const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
            // With every value of the row finite, finite index next sits at column next - seen.
            if (inRow == static_cast<std::size_t>(w)) {
                // No blank in the row: the samples straight from their places.
                for (; next < seen + inRow && out.size() < most; next += stride)
                    out.push_back(static_cast<double>(v[row + (next - seen)]));
                seen += inRow;
                continue;
            }
            // k counts the finite values through this row, so a sample is taken each time k
            // reaches next.
            std::size_t k = seen;
            for (int x = 0; x < w && out.size() < most; ++x) {
                if (blankAt(f, v, row + static_cast<std::size_t>(x)))
                    continue;
                if (k == next) {
                    out.push_back(static_cast<double>(v[row + static_cast<std::size_t>(x)]));
                    next += stride;
                }
                ++k;
            }
            seen += inRow;
        }
        return out;
    });
}

} // namespace

Limits ZScaleLimits(const Frame &f, const Summary *summary)
{
    // Takes up to 1000 finite samples and sorts them, then fits value against rank with a straight
    // line while rejecting outliers. If enough samples survive, it narrows the sample range to the
    // median plus or minus the slope, divided by the contrast, over the ranks.
    constexpr std::size_t nSamples = 1000;
    constexpr double contrast = 0.25, maxReject = 0.5, krej = 2.5;
    constexpr int minNpixels = 5, maxIterations = 5;

    bool none = false;
    std::vector<double> s = finiteSamples(f, nSamples, summary, &none);
    // A frame with no finite value gets the fixed range 0..1.
    if (none || s.empty())
        return Limits{0, 1};
    std::sort(s.begin(), s.end());
    const std::size_t npix = s.size();
    double vmin = s.front(), vmax = s.back();
    // At least 5 samples, or half of them, must stay good for the fit to be used: 1000 samples
    // need 500.
    const std::size_t minpix =
        std::max<std::size_t>(minNpixels, static_cast<std::size_t>(static_cast<double>(npix) * maxReject));
    // Rejection spreads over 1% of the samples, at least 1: 1000 samples give ngrow 10, so after 4
    // and before 5.
    const std::size_t ngrow = std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<double>(npix) * 0.01));
    // A rejected sample rejects its neighbours from `before` below to
    // `after` above it (numpy's convolution of the flags with ngrow ones,
    // the "same" part).
    const std::size_t after = (ngrow - 1) / 2, before = ngrow - 1 - after;
    std::vector<char> bad(npix, 0), grown(npix);
    std::vector<double> flat(npix);
    // lastNgood starts above ngood so that the first round runs whenever enough samples exist;
    // later rounds stop once a round rejects nothing new.
    std::size_t ngood = npix, lastNgood = npix + 1;
    double slope = 0;
    for (int round = 0; round < maxIterations; ++round) {
        if (ngood >= lastNgood || ngood < minpix)
            break;
        // Least-squares line through the good samples (x their rank).
        double sx = 0, sy = 0, m = 0;
        for (std::size_t i = 0; i < npix; ++i)
            if (!bad[i]) {
                sx += static_cast<double>(i);
                sy += s[i];
                m += 1;
            }
        // m is at least minpix here, never zero, because the round would otherwise have stopped.
        const double mx = sx / m, my = sy / m;
        double sxx = 0, sxy = 0;
        for (std::size_t i = 0; i < npix; ++i)
            if (!bad[i]) {
                const double dx = static_cast<double>(i) - mx;
                sxx += dx * dx;
                sxy += dx * (s[i] - my);
            }
        slope = sxx > 0 ? sxy / sxx : 0;
        const double intercept = my - slope * mx;
        double mean = 0;
        for (std::size_t i = 0; i < npix; ++i) {
            // Residuals are computed for every sample, rejected ones too, since the threshold test
            // below covers all samples.
            flat[i] = s[i] - (slope * static_cast<double>(i) + intercept);
            if (!bad[i])
                mean += flat[i];
        }
        mean /= m;
        double var = 0;
        for (std::size_t i = 0; i < npix; ++i)
            if (!bad[i])
                var += (flat[i] - mean) * (flat[i] - mean);
        // The threshold is 2.5 standard deviations of the good residuals, in the population form
        // that divides by m.
        const double threshold = krej * std::sqrt(var / m);
        // Flags are only ever set, never cleared, so ngood can only fall from round to round.
        for (std::size_t i = 0; i < npix; ++i)
            if (flat[i] < -threshold || flat[i] > threshold)
                bad[i] = 1;
        // grown[i] is set when any flag lies in ranks i - before through i + after, clipped to the
        // ends of the sorted samples.
        for (std::size_t i = 0; i < npix; ++i) {
            const std::size_t from = i >= before ? i - before : 0, to = std::min(npix - 1, i + after);
            char any = 0;
            for (std::size_t k = from; k <= to && !any; ++k)
                any = bad[k];
            grown[i] = any;
        }
        bad.swap(grown);
        lastNgood = ngood;
        ngood = static_cast<std::size_t>(std::count(bad.begin(), bad.end(), 0));
    }
    // With too few survivors, the limits stay the smallest and largest sample.
    if (ngood >= minpix) {
        // Dividing by contrast 0.25 makes the slope four times steeper, so the range is four times
        // wider than the fitted line alone.
        if (contrast > 0)
            slope /= contrast;
        // Halving in integers: 1000 samples give center 499.
        const double center = static_cast<double>((npix - 1) / 2);
        const double median = npix % 2 ? s[npix / 2] : (s[npix / 2 - 1] + s[npix / 2]) / 2;
        // Both ends are clipped to the sample extremes. With 1000 samples, median 100 and slope
        // 0.02 after contrast: vmin = 100 - 498 * 0.02 = 90.04, vmax = 100 + 501 * 0.02 = 110.02.
        vmin = std::max(vmin, median - (center - 1) * slope);
        vmax = std::min(vmax, median + (static_cast<double>(npix) - center) * slope);
    }
    return Limits{vmin, vmax};
}

Limits PercentileLimits(const Frame &f, double percent)
{
    std::vector<double> v = visit(f.sample, [&](auto tag) {
        using T = std::remove_cv_t<std::remove_pointer_t<decltype(tag)>>;
        const T *p = valuesOf<T>(f);
        const std::size_t n = f.size();
        // The step rounds up, so at most kPercentileSamples values are read; with n at 2.5 times
        // the cap, step is 3.
        const std::size_t step = n > kPercentileSamples ? (n + kPercentileSamples - 1) / kPercentileSamples : 1;
        const std::ptrdiff_t m = static_cast<std::ptrdiff_t>((n + step - 1) / step);
        std::vector<double> out(static_cast<std::size_t>(m));
        std::size_t kept = 0;
        // Only the blank-free path runs in parallel, where slot k is fixed; the blank path packs
        // values serially because kept grows as it goes.
        if (!(kCanBeBlank<T> || f.blank)) {
#pragma omp parallel for schedule(static)
            for (std::ptrdiff_t k = 0; k < m; ++k)
                out[static_cast<std::size_t>(k)] = static_cast<double>(p[static_cast<std::size_t>(k) * step]);
            kept = out.size();
        } else {
            for (std::size_t i = 0; i < n; i += step)
                if (!blankAt(f, p, i))
                    out[kept++] = static_cast<double>(p[i]);
        }
        out.resize(kept);
        return out;
    });
    // With every sampled value blank, the range is 0..1.
    if (v.empty())
        return Limits{0, 1};
    // percent 99 gives lower 0.5 and upper 99.5; the second call works on the order the first
    // left, as any order serves.
    const double lower = (100 - percent) * 0.5, upper = 100 - lower;
    const double lo = percentile(v, lower);
    const double hi = percentile(v, upper);
    return Limits{lo, hi};
}

Limits FindLimits(const Frame &f, const LimitsRule &rule, const Summary *summary)
{
    // Percentile limits read the frame themselves and ignore the summary; Manual, and any unlisted
    // rule, return the rule's own bounds.
    switch (rule.rule) {
    case Rule::MinMax:
        return MinMaxLimits(f, summary);
    case Rule::ZScale:
        return ZScaleLimits(f, summary);
    case Rule::Percentile:
        return PercentileLimits(f, rule.percent);
    case Rule::Manual:
        break;
    }
    return Limits{rule.lo, rule.hi};
}

std::vector<std::size_t> Histogram(const Frame &f, double lo, double hi, int bins)
{
    std::vector<std::size_t> counts(static_cast<std::size_t>(std::max(bins, 0)), 0);
    // No bins, or an empty, reversed or NaN range (which fails hi > lo), gives all-zero counts.
    if (bins <= 0 || !(hi > lo))
        return counts;
    const double scale = bins / (hi - lo);
    visit(f.sample, [&](auto tag) {
        using T = std::remove_cv_t<std::remove_pointer_t<decltype(tag)>>;
        const T *v = valuesOf<T>(f);
        const std::size_t n = f.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (blankAt(f, v, i))
                continue;
            const double d = static_cast<double>(v[i]);
            // Values outside lo..hi, and the blanks above, are left out; both ends count.
            if (d < lo || d > hi)
                continue;
            const double t = (d - lo) * scale;
            // hi itself falls into the last bin: with lo 0, hi 10 and 5 bins, 10 gives t = 5 and
            // lands in bin 4, while 3.9 lands in bin 1.
            counts[t >= bins ? static_cast<std::size_t>(bins - 1) : static_cast<std::size_t>(t)] += 1;
        }
    });
    return counts;
}

double Stretched(Stretch s, double x)
{
    // Each curve maps 0 to 0 and 1 to 1 over the clamped input: Sqrt maps 0.25 to 0.5, and Squared
    // maps 0.5 to 0.25.
    x = std::clamp(x, 0.0, 1.0);
    switch (s) {
    case Stretch::Linear:
        return x;
    case Stretch::Log:
        return std::log(x * 1000.0 + 1.0) / std::log(1000.0 + 1.0);
    case Stretch::Power:
        return (std::pow(1000.0, x) - 1) / (1000.0 - 1.0);
    case Stretch::Sqrt:
        return std::sqrt(x);
    case Stretch::Squared:
        return x * x;
    case Stretch::Asinh:
        return std::asinh(x / 0.1) / std::asinh(1.0 / 0.1);
    case Stretch::Sinh:
        return std::sinh(x / (1.0 / 3.0)) / std::sinh(1.0 / (1.0 / 3.0));
    case Stretch::HistEq:
        // Equalisation depends on the data, so it is the identity here; Prepared builds its curve
        // from the frame.
        break;
    }
    return x;
}

// --- Rendering --------------------------------------------------------------

namespace {

// The x whose stretch is y (0 < y < 1), for every stretch but histogram
// equalisation.
double Unstretched(Stretch s, double y)
{
    // Each case inverts the matching Stretched formula: for Sqrt, 0.25 gives 0.5 and 0.5 gives
    // back 0.25. Linear and HistEq return y unchanged.
    switch (s) {
    case Stretch::Linear:
        break;
    case Stretch::Log:
        return (std::exp(y * std::log(1000.0 + 1.0)) - 1.0) / 1000.0;
    case Stretch::Power:
        return std::log(y * (1000.0 - 1.0) + 1.0) / std::log(1000.0);
    case Stretch::Sqrt:
        return y * y;
    case Stretch::Squared:
        return std::sqrt(y);
    case Stretch::Asinh:
        return 0.1 * std::sinh(y * std::asinh(1.0 / 0.1));
    case Stretch::Sinh:
        return std::asinh(y * std::sinh(3.0)) / 3.0;
    case Stretch::HistEq:
        break;
    }
    return y;
}

// Levels by position: kLevels steps of x for a monotonic stretch, more for
// histogram equalisation, whose curve can rise steeply where most values
// lie.
constexpr std::size_t kLevels = 65536;
// 262144 steps.
constexpr std::size_t kHistEqLevels = std::size_t(1) << 18;

inline int levelOf(double stretched)
{
    // Rounds to the nearest of 0..255 and clips outside values: 0.5 gives 127.5, which nearbyint
    // in the default mode rounds to the even 128.
    const double l = std::nearbyint(stretched * 255.0);
    return l <= 0 ? 0 : l >= 255 ? 255 : static_cast<int>(l);
}

} // namespace

// Finds limits by the scale's rule, then builds through the other constructor.
Prepared::Prepared(const Frame &f, const Scale &scale, const Summary *summary)
    : Prepared(f, scale, FindLimits(f, scale.limits, summary))
{
}

Prepared::Prepared(const Frame &f, const Scale &scale, Limits limits) : frame_(f), scale_(scale), limits_(limits)
{
    // build runs in the body, after limits_ and scale_ have been set.
    build(f);
}

void Prepared::build(const Frame &f)
{
    const double lo = limits_.lo, hi = limits_.hi;
    // x = (v - lo) / (hi - lo); equal limits leave v - lo as it is.
    const double span = hi - lo != 0 ? hi - lo : 1.0;
    // 8- and 16-bit integers get one table entry per possible value, so a level needs no
    // arithmetic on the value.
    const bool small = f.sample == Sample::UInt8 || f.sample == Sample::Int8 || f.sample == Sample::UInt16 ||
                       f.sample == Sample::Int16;
    const bool histeq = scale_.stretch == Stretch::HistEq;
    if (small) {
        byValue_ = true;
        // The offset moves signed ranges to start at index 0: Int8 -128 goes to index 0 and 127 to
        // index 255.
        valueOffset_ = f.sample == Sample::Int8 ? -128 : f.sample == Sample::Int16 ? -32768 : 0;
        const std::size_t count = f.sample == Sample::UInt8 || f.sample == Sample::Int8 ? 256 : 65536;
        levels_.assign(count, 0);
        if (!histeq) {
            const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(count);
#pragma omp parallel for schedule(static)
            for (std::ptrdiff_t k = 0; k < n; ++k) {
                const double v = static_cast<double>(static_cast<long long>(k) + valueOffset_);
                levels_[static_cast<std::size_t>(k)] =
                    static_cast<uint8_t>(levelOf(Stretched(scale_.stretch, (v - lo) / span)));
            }
            return;
        }
        // Histogram equalisation over the finite values: a value's level is
        // (how many values lie at or below it, clipped to the limits, - 1)
        // / (values - 1).
        std::vector<std::size_t> counts(count, 0);
        // Only the mask can blank an integer. if constexpr keeps the index expression out of the
        // wider and floating types, which never reach this branch.
        visit(f.sample, [&](auto tag) {
            using T = std::remove_cv_t<std::remove_pointer_t<decltype(tag)>>;
            if constexpr (sizeof(T) <= 2 && !std::is_floating_point_v<T>) {
                const T *v = valuesOf<T>(f);
                const std::size_t n = f.size();
                for (std::size_t i = 0; i < n; ++i)
                    if (!(f.blank && f.blank[i]))
                        ++counts[static_cast<std::size_t>(static_cast<long long>(v[i]) - valueOffset_)];
            }
        });
        std::size_t total = 0;
        for (std::size_t c : counts)
            total += c;
        std::size_t atLo = 0; // values at or below lo
        for (std::size_t k = 0; k < count; ++k)
            if (static_cast<double>(static_cast<long long>(k) + valueOffset_) <= lo)
                atLo += counts[k];
        std::size_t cum = 0;
        // Values at or below lo share the count of all values at or below lo, and values at or
        // above hi get the total. With values {10, 20, 20, 30}, lo 10 and hi 30, the levels are 0
        // for 10, 2/3 of 255 = 170 for 20, and 255 for 30.
        for (std::size_t k = 0; k < count; ++k) {
            cum += counts[k];
            const double v = static_cast<double>(static_cast<long long>(k) + valueOffset_);
            const double x = (v - lo) / span;
            const std::size_t atOrBelow = x <= 0 ? atLo : x >= 1 ? total : cum;
            // One finite value or none puts every entry at the top level; entries before the first
            // counted value get -1 and clip to 0.
            const double F = total > 1 ? (static_cast<double>(atOrBelow) - 1) / static_cast<double>(total - 1) : 1.0;
            levels_[k] = static_cast<uint8_t>(levelOf(std::clamp(F, 0.0, 1.0)));
        }
        return;
    }
    byValue_ = false;
    // Other types are looked up by bin: t = (v - lo) * binScale_. The extra entry at index bins_
    // holds values at or above hi.
    bins_ = histeq ? kHistEqLevels : kLevels;
    binScale_ = static_cast<double>(bins_) / span;
    levels_.assign(bins_ + 1, 0);
    if (!histeq) {
        // The stretch rises: map the ranges of x once.  Level l starts where
        // the stretch reaches (l - 0.5) / 255; a step takes the level of its
        // middle.
        double starts[257];
        // starts[l] is the x at which level l begins: for Linear, level 1 starts at 0.5 / 255,
        // about 0.00196.
        for (int l = 1; l <= 255; ++l)
            starts[l] = Unstretched(scale_.stretch, (l - 0.5) / 255.0);
        starts[256] = std::numeric_limits<double>::infinity();
        int level = 0;
        // Both the starts and the middles rise, so level only moves upward, and one pass covers
        // all bins.
        for (std::size_t k = 0; k < bins_; ++k) {
            const double middle = (static_cast<double>(k) + 0.5) / static_cast<double>(bins_);
            while (level < 255 && starts[level + 1] <= middle)
                ++level;
            levels_[k] = static_cast<uint8_t>(level);
        }
        // The entry for values at or above hi takes the top of the stretch directly.
        levels_[bins_] = static_cast<uint8_t>(levelOf(Stretched(scale_.stretch, 1.0)));
        return;
    }
    // Histogram equalisation on a fine histogram of x: a value's level is
    // (values in its step and below - 1) / (values - 1), exact where no
    // two different values share a step; values at or beyond the limits
    // count as x = 0 or 1.
    // A frame of more than kHistEqSamples pixels is counted at every k-th
    // pixel in storage order, as the percentiles are.
    std::vector<uint32_t> counts(bins_ + 1, 0); // at most kHistEqSamples each
    // Each thread's counts are whole numbers, so the sums below come out the same whatever the
    // order in which threads add them.
    std::size_t total = 0;
    visit(f.sample, [&](auto tag) {
        using T = std::remove_cv_t<std::remove_pointer_t<decltype(tag)>>;
        const T *v = valuesOf<T>(f);
        const std::size_t n = f.size();
        // The same rounded-up step as the percentiles, with its own cap.
        const std::size_t step = n > kHistEqSamples ? (n + kHistEqSamples - 1) / kHistEqSamples : 1;
        const std::ptrdiff_t samples = static_cast<std::ptrdiff_t>((n + step - 1) / step);
        const std::size_t last = bins_;
        const double scale = binScale_;
        // Each thread counts its share of the samples, then adds its counts
        // in: whole numbers, the same in any order.
#pragma omp parallel
        {
            std::vector<uint32_t> mine(last + 1, 0);
            std::size_t myTotal = 0;
#pragma omp for schedule(static)
            for (std::ptrdiff_t s = 0; s < samples; ++s) {
                const std::size_t i = static_cast<std::size_t>(s) * step;
                if (blankAt(f, v, i))
                    continue;
                ++myTotal;
                const double t = (static_cast<double>(v[i]) - lo) * scale;
                // Values at or below lo go to bin 0 and values at or above hi to the last entry,
                // matching Level and Render.
                ++mine[t <= 0 ? 0 : t >= static_cast<double>(last) ? last : static_cast<std::size_t>(t)];
            }
#pragma omp critical
            {
                total += myTotal;
                for (std::size_t k = 0; k <= last; ++k)
                    counts[k] += mine[k];
            }
        }
    });
    std::size_t cum = 0;
    const double denominator = total > 1 ? static_cast<double>(total - 1) : 1.0;
    // The level of bin k is (samples through bin k - 1) / (total - 1): with 101 samples and 51
    // through bin k, that is 0.5, level 128.
    for (std::size_t k = 0; k <= bins_; ++k) {
        cum += counts[k];
        const double atOrBelow = static_cast<double>(cum);
        levels_[k] = static_cast<uint8_t>(levelOf(std::clamp((atOrBelow - 1) / denominator, 0.0, 1.0)));
    }
}

int Prepared::Level(double v) const
{
    // Returns -1 for NaN or infinite values and, in value mode, for values with no entry;
    // otherwise it gives the level Render uses. It does not consult the blank mask.
    if (!std::isfinite(v))
        return -1;
    if (byValue_) {
        const long long k = static_cast<long long>(v) - valueOffset_;
        if (k < 0 || static_cast<std::size_t>(k) >= levels_.size())
            return -1;
        return levels_[static_cast<std::size_t>(k)];
    }
    const double t = (v - limits_.lo) * binScale_;
    const std::size_t k = t <= 0 ? 0 : t >= static_cast<double>(bins_) ? bins_ : static_cast<std::size_t>(t);
    return levels_[k];
}

int Prepared::ZoomedSize(int n, double zoom)
{
    // floor(n * zoom), kept within 1..1e9: n = 3 at zoom 0.5 gives 1, and at zoom 0.1 it gives 0,
    // raised to 1.
    const double z = std::floor(static_cast<double>(n) * zoom);
    return z < 1 ? 1 : z > 1e9 ? 1000000000 : static_cast<int>(z);
}

void Prepared::Render(int x0, int y0, int w, int h, double zoom, uint8_t *out, std::ptrdiff_t stride) const
{
    const Frame &f = frame_;
    // The origin is clamped into the frame and the size to what remains, so only the inside part
    // of a rectangle is drawn; an empty frame, or a zoom that is not positive (or is NaN), draws
    // nothing.
    x0 = std::clamp(x0, 0, std::max(0, f.width - 1));
    y0 = std::clamp(y0, 0, std::max(0, f.height - 1));
    w = std::clamp(w, 0, f.width - x0);
    h = std::clamp(h, 0, f.height - y0);
    if (w <= 0 || h <= 0 || !(zoom > 0))
        return;
    const int ow = ZoomedSize(w, zoom), oh = ZoomedSize(h, zoom);
    // The file column of each picture column, and row of each row.
    std::vector<int> column(static_cast<std::size_t>(ow)), row(static_cast<std::size_t>(oh));
    // Nearest neighbour, capped at the last column: at zoom 2, picture columns 0 and 1 show x0,
    // and columns 2 and 3 show x0 + 1.
    for (int i = 0; i < ow; ++i)
        column[static_cast<std::size_t>(i)] = x0 + std::min(w - 1, static_cast<int>(std::floor(i / zoom)));
    for (int j = 0; j < oh; ++j)
        row[static_cast<std::size_t>(j)] = y0 + std::min(h - 1, static_cast<int>(std::floor(j / zoom)));
    // The colour of each step, looked up once here.
    const Rgb *map = Table(scale_.colormap);
    // A fine histogram-equalisation table stays as levels (a quarter of
    // the bytes, so that it keeps in the cache) and takes the colour of its
    // level; coarser ones are turned into colours at once.
    const bool twoSteps = levels_.size() > kLevels + 1;
    std::vector<Rgb> colours(twoSteps ? 0 : levels_.size());
    for (std::size_t k = 0; k < colours.size(); ++k)
        colours[k] = map[levels_[k]];
    const Rgb *table = colours.data();
    const uint8_t *levels = levels_.data();
    const std::size_t lastBin = bins_;
    const double lo = limits_.lo, binScale = binScale_;
    const long long offset = valueOffset_;
    const bool byValue = byValue_;
    // At zoom 1, column[i] equals x0 + i, so the table read is skipped.
    const bool direct = zoom == 1.0;
    visit(f.sample, [&](auto tag) {
        using T = std::remove_cv_t<std::remove_pointer_t<decltype(tag)>>;
        const T *v = valuesOf<T>(f);
        const bool blanks = kCanBeBlank<T> || f.blank;
#pragma omp parallel for schedule(static)
        for (int j = 0; j < oh; ++j) {
            const std::size_t base =
                static_cast<std::size_t>(row[static_cast<std::size_t>(j)]) * static_cast<std::size_t>(f.width);
            const T *src = v + base;
            uint8_t *o = out + static_cast<std::ptrdiff_t>(j) * stride;
            for (int i = 0; i < ow; ++i, o += 3) {
                const int sx = direct ? x0 + i : column[static_cast<std::size_t>(i)];
                // Blank pixels, from the mask or from non-finite floats, get the blank colour.
                if (blanks && blankAt(f, v, base + static_cast<std::size_t>(sx))) {
                    o[0] = kBlankColour.b;
                    o[1] = kBlankColour.g;
                    o[2] = kBlankColour.r;
                    continue;
                }
                std::size_t k;
                // Value-indexed tables serve the 8- and 16-bit integers, and the rest use the same
                // bin formula as Level; the void casts silence captures that one instantiation
                // does not use.
                if constexpr (sizeof(T) <= 2 && !std::is_floating_point_v<T>) {
                    (void)lastBin, (void)lo, (void)binScale, (void)byValue;
                    k = static_cast<std::size_t>(static_cast<long long>(src[sx]) - offset);
                } else {
                    (void)offset;
                    const double t = (static_cast<double>(src[sx]) - lo) * binScale;
                    k = t <= 0 ? 0 : t >= static_cast<double>(lastBin) ? lastBin : static_cast<std::size_t>(t);
                }
                const Rgb c = twoSteps ? map[levels[k]] : table[k];
                o[0] = c.b;
                o[1] = c.g;
                o[2] = c.r;
            }
        }
    });
}

} // namespace display
