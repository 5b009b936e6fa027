// The display engine: limits found from the values as astropy finds them,
// the stretches through the level table against the formulas, blank
// pixels, zoomed parts, and the same bytes on one thread and on many.
#include "display/Display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

using display::Frame;
using display::Limits;
using display::Sample;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// 5000 values: a wave about 100 with an outlier every 97th value, the
// same series astropy's intervals were run on for the expected limits.
std::vector<double> series(bool withNaN)
{
    std::vector<double> v(5000);
    for (int i = 0; i < 5000; ++i) {
        v[i] = 100 + 10 * std::sin(i * 0.37) + (i % 97 == 0 ? 5000.0 : 0.0) + (i % 7) * 0.5;
        if (withNaN && i % 13 == 0)
            v[i] = kNaN;
    }
    return v;
}

Frame frameOf(const std::vector<double> &v, int w, int h)
{
    return Frame{v.data(), Sample::Float64, w, h, nullptr};
}

TEST(Limits, MatchAstropysIntervals)
{
    const std::vector<double> plain = series(false), holes = series(true);
    struct Case {
        const char *name;
        Limits found, expected;
    } cases[] = {
        {"zscale", display::ZScaleLimits(frameOf(plain, 100, 50)), {90.00119151837136, 151.63767111711223}},
        {"zscale with NaN", display::ZScaleLimits(frameOf(holes, 100, 50)), {90.00152139720284, 151.69450498692763}},
        {"99.5 % with NaN",
         display::PercentileLimits(frameOf(holes, 100, 50), 99.5),
         {90.02192256263011, 5109.145413517107}},
        {"90 % with NaN",
         display::PercentileLimits(frameOf(holes, 100, 50), 90),
         {91.2332871345551, 111.97974801134787}},
        // Too few samples to fit a line: the samples' extremes.
        {"zscale of 7", display::ZScaleLimits(frameOf(plain, 7, 1)), {104.11615431964962, 5100.0}},
        {"zscale of 3", display::ZScaleLimits(frameOf(plain, 3, 1)), {104.11615431964962, 5100.0}},
        {"minmax with NaN", display::MinMaxLimits(frameOf(holes, 100, 50)), {90.00090189867075, 5111.662098974792}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.found.lo, c.expected.lo, 1e-9 * std::abs(c.expected.lo));
        EXPECT_NEAR(c.found.hi, c.expected.hi, 1e-9 * std::abs(c.expected.hi));
    }
}

TEST(Limits, ZScaleWithBlankRowsAmongFullOnesAndAKeptSummary)
{
    // Row 3 blank and one infinite value: the samples skip them, rows
    // without a blank are taken straight from their places.
    std::vector<double> v = series(false);
    for (int i = 300; i < 400; ++i)
        v[i] = kNaN;
    v[2222] = INFINITY;
    const Frame f = frameOf(v, 100, 50);
    const display::Summary summary = display::Summarise(f);
    EXPECT_EQ(summary.finite, 5000u - 101u);
    EXPECT_EQ(summary.finiteInRow[3], 0u);
    for (const Limits &l : {display::ZScaleLimits(f), display::ZScaleLimits(f, &summary)}) {
        EXPECT_NEAR(l.lo, 90.00189153383694, 1e-9 * 90);
        EXPECT_NEAR(l.hi, 151.77054866342854, 1e-9 * 151);
    }
}

// numpy's percentile of `v`, worked out the plain way.
double naivePercentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const double rank = p / 100 * double(v.size() - 1);
    const std::size_t below = std::size_t(rank);
    if (below + 1 >= v.size())
        return v.back();
    const double t = rank - double(below);
    const double a = v[below], b = v[below + 1];
    return t >= 0.5 ? b - (b - a) * (1 - t) : a + (b - a) * t;
}

TEST(Limits, PercentilesOfALargeFrameComeFromEveryKthPixel)
{
    // 500 x 400 = 200000 pixels: every second one is ranked (k = 2), the
    // blank ones left out.
    const int w = 500, h = 400;
    std::mt19937 random(5);
    std::lognormal_distribution<double> value(5, 1);
    std::vector<float> v(std::size_t(w) * h);
    for (float &x : v)
        x = float(value(random));
    for (std::size_t i = 0; i < v.size(); i += 7)
        v[i] = NAN;
    ASSERT_GT(v.size(), display::kPercentileSamples);
    const std::size_t k = (v.size() + display::kPercentileSamples - 1) / display::kPercentileSamples;
    ASSERT_EQ(k, 2u);
    std::vector<double> sample;
    for (std::size_t i = 0; i < v.size(); i += k)
        if (std::isfinite(v[i]))
            sample.push_back(v[i]);
    const Frame f{v.data(), Sample::Float32, w, h, nullptr};
    for (double p : display::Percentiles()) {
        const Limits l = display::PercentileLimits(f, p);
        EXPECT_DOUBLE_EQ(l.lo, naivePercentile(sample, (100 - p) / 2)) << p;
        EXPECT_DOUBLE_EQ(l.hi, naivePercentile(sample, 100 - (100 - p) / 2)) << p;
    }
}

TEST(Limits, BlankFlagsAndEmptyFrames)
{
    // Integers with blank flags: the flagged values take no part.
    const int16_t v[6] = {-32768, 5, 7, 3, -32768, 9};
    const uint8_t blank[6] = {1, 0, 0, 0, 1, 0};
    const Frame f{v, Sample::Int16, 3, 2, blank};
    const Limits mm = display::MinMaxLimits(f);
    EXPECT_EQ(mm.lo, 3);
    EXPECT_EQ(mm.hi, 9);
    const Limits p = display::PercentileLimits(f, 90); // 5 % and 95 % of 3 5 7 9
    EXPECT_DOUBLE_EQ(p.lo, 3.3);
    EXPECT_DOUBLE_EQ(p.hi, 8.7);
    // Nothing finite: (0, 1) from every rule, and every pixel blank.
    const double nan[4] = {kNaN, kNaN, INFINITY, -INFINITY};
    const Frame none{nan, Sample::Float64, 2, 2, nullptr};
    for (const display::LimitsRule &r :
         {display::LimitsRule{display::Rule::MinMax}, display::LimitsRule{display::Rule::ZScale},
          display::LimitsRule{display::Rule::Percentile, 95}}) {
        const Limits l = display::FindLimits(none, r);
        EXPECT_EQ(l.lo, 0);
        EXPECT_EQ(l.hi, 1);
    }
    const display::Prepared prepared(none, display::Scale{});
    uint8_t out[12];
    prepared.Render(0, 0, 2, 2, 1.0, out, 6);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(out[3 * k + 0], display::kBlankColour.b);
        EXPECT_EQ(out[3 * k + 1], display::kBlankColour.g);
        EXPECT_EQ(out[3 * k + 2], display::kBlankColour.r);
    }
}

// The level of a value straight from the formula, as astropy computes it.
int directLevel(display::Stretch s, double v, Limits l)
{
    const double span = l.hi - l.lo != 0 ? l.hi - l.lo : 1;
    return static_cast<int>(std::nearbyint(display::Stretched(s, (v - l.lo) / span) * 255));
}

TEST(Stretches, KnownPointsOfEachCurve)
{
    // y at x = 0.5 worked out from astropy's definitions and defaults.
    struct Case {
        display::Stretch s;
        double half;
    } cases[] = {
        {display::Stretch::Linear, 0.5},
        {display::Stretch::Log, std::log(501.0) / std::log(1001.0)},
        {display::Stretch::Power, (std::sqrt(1000.0) - 1) / 999},
        {display::Stretch::Sqrt, std::sqrt(0.5)},
        {display::Stretch::Squared, 0.25},
        {display::Stretch::Asinh, std::asinh(5.0) / std::asinh(10.0)},
        {display::Stretch::Sinh, std::sinh(1.5) / std::sinh(3.0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(display::NameOf(c.s));
        EXPECT_NEAR(display::Stretched(c.s, 0.5), c.half, 1e-15);
        EXPECT_EQ(display::Stretched(c.s, -3), 0);
        EXPECT_NEAR(display::Stretched(c.s, 7), 1, 1e-15);
    }
}

TEST(Rendering, TableIsWithinOneLevelOfTheFormula)
{
    // Reals and 32-bit integers go through the level table, 16-bit values
    // through a table by value (exact).
    std::mt19937 random(7);
    std::normal_distribution<double> sky(1000, 30);
    const int w = 300, h = 200;
    std::vector<float> reals(w * h);
    std::vector<int32_t> ints(w * h);
    std::vector<uint16_t> shorts(w * h);
    for (int i = 0; i < w * h; ++i) {
        const double v = sky(random) + (i % 211 == 0 ? 20000 : 0);
        reals[i] = static_cast<float>(v);
        ints[i] = static_cast<int32_t>(v);
        shorts[i] = static_cast<uint16_t>(v);
    }
    const Frame frames[] = {{reals.data(), Sample::Float32, w, h, nullptr},
                            {ints.data(), Sample::Int32, w, h, nullptr},
                            {shorts.data(), Sample::UInt16, w, h, nullptr}};
    std::vector<uint8_t> out(static_cast<std::size_t>(w) * h * 3);
    for (const Frame &f : frames) {
        for (int s = 0; s <= static_cast<int>(display::Stretch::Sinh); ++s) {
            const display::Stretch stretch = static_cast<display::Stretch>(s);
            SCOPED_TRACE(display::NameOf(stretch) + " on sample type " + std::to_string(static_cast<int>(f.sample)));
            const display::Prepared p(f, display::Scale{stretch, {display::Rule::ZScale}});
            p.Render(0, 0, w, h, 1.0, out.data(), w * 3);
            int worst = 0;
            for (int i = 0; i < w * h; ++i) {
                const double v = f.sample == Sample::Float32 ? reals[i]
                                 : f.sample == Sample::Int32 ? ints[i]
                                                             : shorts[i];
                const int want = directLevel(stretch, v, p.limits());
                worst = std::max(worst, std::abs(out[3 * i] - want));
                if (f.sample == Sample::UInt16) {
                    ASSERT_EQ(out[3 * i], want) << "value " << v;
                }
            }
            EXPECT_LE(worst, 1);
        }
    }
}

TEST(Rendering, HistogramEqualisationRanksTheValues)
{
    // 16-bit values: the level is (values at or below, clipped to the
    // limits, - 1) / (values - 1), exactly.
    const uint16_t v[8] = {10, 10, 20, 30, 30, 30, 40, 50};
    const Frame f{v, Sample::UInt16, 8, 1, nullptr};
    const display::Scale scale{display::Stretch::HistEq, {display::Rule::Manual, 0, 15, 45}};
    const display::Prepared p(f, scale);
    uint8_t out[24];
    p.Render(0, 0, 8, 1, 1.0, out, 24);
    // 10 clips to the lower limit, 50 to the upper; astropy's HistEqStretch gives the same.
    const int expected[8] = {36, 36, 73, 182, 182, 182, 219, 255};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[3 * i], expected[i]) << "pixel " << i;
    // Reals: the same ranks, through the fine histogram.
    const float r[8] = {10, 10, 20, 30, 30, 30, 40, 50};
    const display::Prepared q(Frame{r, Sample::Float32, 8, 1, nullptr}, scale);
    q.Render(0, 0, 8, 1, 1.0, out, 24);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[3 * i], expected[i]) << "pixel " << i;
}

TEST(Rendering, ColourTablesBlanksAndZoom)
{
    // 4 x 4 values 0..15, pixel 5 blank by flag.
    std::vector<int32_t> v(16);
    std::vector<uint8_t> blank(16, 0);
    for (int i = 0; i < 16; ++i)
        v[i] = i;
    blank[5] = 1;
    const Frame f{v.data(), Sample::Int32, 4, 4, blank.data()};
    const display::Scale grey{
        display::Stretch::Linear, {display::Rule::Manual, 0, 0, 15}, display::Colormap::InvertedGrey};
    const display::Prepared p(f, grey);
    // Half size: every second pixel of every second row.
    uint8_t half[2 * 2 * 3];
    p.Render(0, 0, 4, 4, 0.5, half, 6);
    const int picks[4] = {0, 2, 8, 10};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(half[3 * k], 255 - static_cast<int>(std::nearbyint(picks[k] / 15.0 * 255))) << k;
    // Double size of the part at (1, 1), 2 x 2: each pixel twice, the blank
    // one in the blank colour.
    uint8_t twice[4 * 4 * 3];
    p.Render(1, 1, 2, 2, 2.0, twice, 12);
    EXPECT_EQ(twice[0], display::kBlankColour.b);
    EXPECT_EQ(twice[12 + 3 + 2], display::kBlankColour.r);
    EXPECT_EQ(twice[6], 255 - static_cast<int>(std::nearbyint(6 / 15.0 * 255)));
    // A colour table: the level's entry, blue green red.
    const display::Prepared heat(
        f, display::Scale{display::Stretch::Linear, {display::Rule::Manual, 0, 0, 15}, display::Colormap::Viridis});
    uint8_t one[3];
    heat.Render(3, 3, 1, 1, 1.0, one, 3);
    EXPECT_EQ(one[0], display::kViridis[255].b);
    EXPECT_EQ(one[1], display::kViridis[255].g);
    EXPECT_EQ(one[2], display::kViridis[255].r);
    // No table holds the blank colour.
    for (const std::string &name : display::ColormapNames()) {
        display::Colormap c;
        ASSERT_TRUE(display::ParseColormap(name, c));
        for (int k = 0; k < 256; ++k) {
            const display::Rgb e = display::Table(c)[k];
            EXPECT_FALSE(e.r == display::kBlankColour.r && e.g == display::kBlankColour.g &&
                         e.b == display::kBlankColour.b)
                << name << " " << k;
        }
    }
}

TEST(Rendering, SameBytesOnOneThreadAndOnMany)
{
#ifdef _OPENMP
    std::mt19937 random(3);
    std::uniform_real_distribution<float> u(-5, 500);
    const int w = 517, h = 389;
    std::vector<float> v(static_cast<std::size_t>(w) * h);
    for (float &x : v)
        x = u(random);
    v[1234] = NAN;
    const Frame f{v.data(), Sample::Float32, w, h, nullptr};
    for (display::Stretch s : {display::Stretch::Asinh, display::Stretch::HistEq}) {
        const display::Scale scale{s, {display::Rule::Percentile, 99}, display::Colormap::Magma};
        std::vector<uint8_t> many(static_cast<std::size_t>(w) * h * 3), one(many.size());
        const display::Prepared a(f, scale);
        a.Render(0, 0, w, h, 1.0, many.data(), w * 3);
        const int threads = omp_get_max_threads();
        omp_set_num_threads(1);
        const display::Prepared b(f, scale);
        b.Render(0, 0, w, h, 1.0, one.data(), w * 3);
        omp_set_num_threads(threads);
        EXPECT_EQ(a.limits().lo, b.limits().lo);
        EXPECT_EQ(a.limits().hi, b.limits().hi);
        EXPECT_EQ(many, one);
    }
#else
    GTEST_SKIP() << "built without OpenMP";
#endif
}

TEST(Names, EveryNameReadsBack)
{
    for (const std::string &n : display::StretchNames()) {
        display::Stretch s;
        ASSERT_TRUE(display::ParseStretch(n, s));
        EXPECT_EQ(display::NameOf(s), n);
    }
    for (const std::string &n : display::LimitsNames()) {
        display::LimitsRule r;
        ASSERT_TRUE(display::ParseLimits(n, r));
        EXPECT_EQ(display::NameOf(r), n);
    }
    display::Stretch s;
    display::LimitsRule r;
    EXPECT_FALSE(display::ParseStretch("Log", s));
    EXPECT_FALSE(display::ParseLimits("99.9", r));
    EXPECT_EQ(display::NameOf(display::LimitsRule{display::Rule::Manual, 0, -1.5, 1234.56789}), "-1.5 1234.56789");
}

} // namespace
