#include "stars/Stars.h"
#include "tests/stars/synthetic.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using stars::DetectStars;
using stars::Options;
using stars::Star;
using synthetic::Image;
using synthetic::Profile;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct TrueStar {
    double x, y, peakSigma, fwhm;
};

// A field of `count` stars, Gaussian and Moffat (beta 2.5 to 4), FWHM 2.5
// to 4.5 px, peaks 3 to 400 times the noise (evenly in the logarithm), at
// least `spacing` px apart, on a sky sloping from 500 to 800 with noise 10.
struct FieldOfStars {
    static constexpr double kNoise = 10;
    Image image;
    std::vector<TrueStar> truth;
    FieldOfStars(int width, int height, int count, double spacing, std::uint64_t seed) : image(width, height)
    {
        std::mt19937_64 gen(seed);
        std::uniform_real_distribution<double> ux(3, width - 4), uy(3, height - 4), fwhm(2.5, 4.5), beta(2.5, 4),
            logPeak(std::log(3.0), std::log(400.0)), coin(0, 1);
        while (int(truth.size()) < count) {
            const double x = ux(gen), y = uy(gen);
            bool clear = true;
            for (const TrueStar &t : truth)
                clear = clear && std::hypot(t.x - x, t.y - y) >= spacing;
            if (!clear)
                continue;
            Profile p;
            p.moffat = coin(gen) < 0.5;
            p.beta = beta(gen);
            p.fwhm = fwhm(gen);
            const double peak = std::exp(logPeak(gen));
            synthetic::AddStar(image, p, x, y, peak * kNoise, 20, 4);
            truth.push_back({x, y, peak, p.fwhm});
        }
        synthetic::AddNoise(image, 0, kNoise, seed + 1);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.at(x, y) += 500 + 300.0 * (x + y) / (width + height);
    }
};

bool Near(const Star &s, const TrueStar &t, double reach) { return std::hypot(s.x - t.x, s.y - t.y) < reach; }

TEST(DetectStars, FindsTheFieldAndLittleElse)
{
    const FieldOfStars field(1024, 1024, 300, 14, 42);
    const auto found = DetectStars(field.image.view());

    int bright = 0, brightFound = 0;
    double worstBrightFwhm = 0;
    for (const TrueStar &t : field.truth) {
        if (t.peakSigma <= 10)
            continue;
        ++bright;
        for (const Star &s : found)
            if (Near(s, t, 1.0)) {
                ++brightFound;
                if (t.peakSigma > 50)
                    worstBrightFwhm = std::max(worstBrightFwhm, std::fabs(s.fwhm / t.fwhm - 1));
                break;
            }
    }
    int spurious = 0;
    for (const Star &s : found) {
        bool real = false;
        for (const TrueStar &t : field.truth)
            real = real || Near(s, t, 2.0);
        spurious += !real;
    }
    const double completeness = double(brightFound) / bright;
    const double spuriousRate = found.empty() ? 0 : double(spurious) / found.size();
    std::printf("[ measured ] %zu reported, above 10 sigma %d of %d found (%.1f%%), %d spurious (%.2f%%), "
                "worst FWHM error above 50 sigma %.1f%%\n",
                found.size(), brightFound, bright, 100 * completeness, spurious, 100 * spuriousRate,
                100 * worstBrightFwhm);
    EXPECT_GE(completeness, 0.95);
    EXPECT_LE(spuriousRate, 0.02);
    EXPECT_LT(worstBrightFwhm, 0.1);

    // Brightest first, nothing that is not a number.
    for (std::size_t i = 1; i < found.size(); ++i)
        EXPECT_GE(found[i - 1].flux, found[i].flux);
    for (const Star &s : found) {
        EXPECT_TRUE(std::isfinite(s.x) && std::isfinite(s.fwhm) && std::isfinite(s.hfr) && std::isfinite(s.snr));
        EXPECT_FALSE(s.saturated);
    }
}

// Every field of every star, bit for bit.
std::array<double, 18> Numbers(const Star &s)
{
    return {s.x,    s.y,   s.momentX,        s.momentY, s.fwhm,      s.fwhmMajor,  s.fwhmMinor, s.beta,  s.hfr,
            s.apertureRadius, s.peak, s.amplitude, s.background, s.noise, s.flux, s.snr, s.roundness, s.angle};
}

void ExpectSameStars(const std::vector<Star> &a, const std::vector<Star> &b)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto fa = Numbers(a[i]), fb = Numbers(b[i]);
        EXPECT_EQ(std::memcmp(fa.data(), fb.data(), sizeof(double) * fa.size()), 0) << "star " << i;
        EXPECT_EQ(a[i].model, b[i].model) << "star " << i;
        EXPECT_EQ(a[i].saturated, b[i].saturated) << "star " << i;
        EXPECT_EQ(a[i].substituted, b[i].substituted) << "star " << i;
    }
}

TEST(DetectStars, OneThreadAndTwoThreadsGiveTheSameStars)
{
    const FieldOfStars field(700, 500, 150, 6, 9);
    // Blanks and a clipped star too, so that every path runs.
    Image img = field.image;
    for (int y = 100; y < 180; ++y)
        img.at(333, y) = kNaN;
    Profile p;
    synthetic::AddStar(img, p, 600.3, 400.6, 1e5, 20);
    for (double &v : img.values)
        v = std::min(v, 30000.0);
    Options one, two;
    one.threads = 1;
    two.threads = 2;
    const auto a = DetectStars(img.view(), one);
    const auto b = DetectStars(img.view(), two);
    ASSERT_GT(a.size(), 100u);
    ExpectSameStars(a, b);
}

// Close pairs come apart at their two maxima.
struct PairCase {
    const char *name;
    bool moffat;
    double fwhm, separation, ratio, angle;
};

const PairCase kPairs[] = {
    {"EqualTwoFwhmApart", false, 3, 6, 1, 0},
    {"HalfAsBrightDiagonal", false, 3, 6.5, 0.5, 45},
    {"FaintMoffatNeighbour", true, 3.5, 8, 0.2, 100},
    {"WideEqualMoffats", true, 4, 10, 1, 160},
};

class Pairs : public ::testing::TestWithParam<PairCase> {};

TEST_P(Pairs, SplitIntoTwoStars)
{
    const PairCase &c = GetParam();
    Image img(121, 121);
    Profile p;
    p.moffat = c.moffat;
    p.fwhm = c.fwhm;
    p.beta = 3;
    const double t = c.angle * M_PI / 180;
    const TrueStar a{60.3 - c.separation / 2 * std::cos(t), 60.6 - c.separation / 2 * std::sin(t), 300, c.fwhm};
    const TrueStar b{60.3 + c.separation / 2 * std::cos(t), 60.6 + c.separation / 2 * std::sin(t), 300 * c.ratio,
                     c.fwhm};
    synthetic::AddStar(img, p, a.x, a.y, a.peakSigma * 10, 60);
    synthetic::AddStar(img, p, b.x, b.y, b.peakSigma * 10, 60);
    synthetic::AddNoise(img, 200, 10, 17);
    const auto found = DetectStars(img.view());
    ASSERT_EQ(found.size(), 2u);
    // The brighter first (equal pairs: either).
    const bool swapped = c.ratio == 1 && !Near(found[0], a, 0.5);
    const Star &first = swapped ? found[1] : found[0], &second = swapped ? found[0] : found[1];
    EXPECT_TRUE(Near(first, a, 0.1)) << first.x - a.x << " " << first.y - a.y;
    EXPECT_TRUE(Near(second, b, 0.1)) << second.x - b.x << " " << second.y - b.y;
    EXPECT_NEAR(first.fwhm, c.fwhm, 0.1 * c.fwhm);
    EXPECT_NEAR(second.fwhm, c.fwhm, 0.15 * c.fwhm);
}

INSTANTIATE_TEST_SUITE_P(CloseStars, Pairs, ::testing::ValuesIn(kPairs),
                         [](const auto &tested) { return std::string(tested.param.name); });

// One star, however bright or flat-topped, is one star.
TEST(DetectStars, BrightAndSaturatedStarsStayWholeAndAreFlagged)
{
    Image img(200, 160);
    Profile round, wide;
    round.fwhm = 3;
    wide.moffat = true;
    wide.fwhm = 6;
    wide.beta = 2.5;
    synthetic::AddStar(img, round, 50.2, 80.7, 2e5, 40);  // clipped below
    synthetic::AddStar(img, wide, 140.6, 60.1, 3e4, 60);  // bright, wide wings
    synthetic::AddStar(img, round, 120.4, 130.3, 800, 40); // ordinary
    synthetic::AddNoise(img, 300, 10, 23);
    for (double &v : img.values)
        v = std::min(v, 40000.0);
    const auto found = DetectStars(img.view());
    ASSERT_EQ(found.size(), 3u);
    const TrueStar expected[] = {{50.2, 80.7, 0, 3}, {140.6, 60.1, 0, 6}, {120.4, 130.3, 0, 3}};
    const bool saturated[] = {true, false, false};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        int matches = 0;
        for (const Star &s : found)
            if (Near(s, expected[i], 0.3)) {
                ++matches;
                EXPECT_EQ(s.saturated, saturated[i]);
                EXPECT_NEAR(s.fwhm, expected[i].fwhm, 0.1 * expected[i].fwhm);
            }
        EXPECT_EQ(matches, 1);
    }
}

// Frames without stars: an empty list, no error.
struct EmptyFrame {
    const char *name;
    int width, height;
    double fill;
    double noise;
};

const EmptyFrame kEmptyFrames[] = {
    {"NoisyFlat", 300, 200, 1000, 10},
    {"ConstantZero", 64, 64, 0, 0},
    {"ConstantLevel", 100, 30, 4096, 0},
    {"OnePixel", 1, 1, 5, 0},
    {"OneRow", 50, 1, 5, 1},
    {"ThreeByTwo", 3, 2, 5, 1},
    {"AllBlank", 80, 60, kNaN, 0},
};

class Empty : public ::testing::TestWithParam<EmptyFrame> {};

TEST_P(Empty, HasNoStars)
{
    const EmptyFrame &c = GetParam();
    Image img(c.width, c.height, c.fill);
    if (c.noise > 0)
        synthetic::AddNoise(img, 0, c.noise, 3);
    EXPECT_TRUE(DetectStars(img.view()).empty());
    const std::vector<float> f = img.floats();
    EXPECT_TRUE(DetectStars(stars::View<float>{f.data(), c.width, c.height, c.width}).empty());
}

INSTANTIATE_TEST_SUITE_P(Frames, Empty, ::testing::ValuesIn(kEmptyFrames),
                         [](const auto &tested) { return std::string(tested.param.name); });

TEST(DetectStars, StarsBesideABlankHalf)
{
    Image img(200, 100);
    Profile p;
    p.fwhm = 3;
    const TrueStar stars[] = {{130.3, 50.6, 0, 3}, {170.8, 20.2, 0, 3}, {150.1, 90.4, 0, 3}};
    for (const TrueStar &s : stars)
        synthetic::AddStar(img, p, s.x, s.y, 2000, 20);
    synthetic::AddNoise(img, 100, 10, 5);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < 100; ++x)
            img.at(x, y) = kNaN;
    const auto found = DetectStars(img.view());
    ASSERT_EQ(found.size(), 3u);
    for (const TrueStar &s : stars) {
        int matches = 0;
        for (const Star &f : found)
            matches += Near(f, s, 0.1);
        EXPECT_EQ(matches, 1) << s.x << " " << s.y;
    }
}

// Typed numbers that scale the work are held to their ranges.
TEST(DetectStars, ExtremeOptionsStayBounded)
{
    const FieldOfStars field(300, 200, 20, 20, 77);
    struct Case {
        const char *name;
        Options options;
        bool finds;
    };
    auto with = [](auto set) {
        Options o;
        set(o);
        return o;
    };
    const Case cases[] = {
        {"huge mesh", with([](Options &o) { o.meshSize = std::numeric_limits<int>::max(); }), true},
        {"negative mesh", with([](Options &o) { o.meshSize = -5; }), true},
        {"threshold NaN", with([](Options &o) { o.threshold = kNaN; }), true},
        {"huge threshold", with([](Options &o) { o.threshold = 1e300; }), false},
        {"negative area", with([](Options &o) { o.minArea = -1; }), true},
        {"huge area", with([](Options &o) { o.minArea = std::numeric_limits<int>::max(); }), false},
        {"huge annulus", with([](Options &o) { o.innerRadius = 1e9, o.outerRadius = 1e12; }), true},
        {"huge aperture", with([](Options &o) { o.apertureScale = 1e9; }), true},
        {"many threads", with([](Options &o) { o.threads = std::numeric_limits<int>::max(); }), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = DetectStars(field.image.view(), c.options);
        EXPECT_EQ(!found.empty(), c.finds);
        for (const Star &s : found)
            EXPECT_TRUE(std::isfinite(s.flux) && std::isfinite(s.hfr));
    }
}

} // namespace
