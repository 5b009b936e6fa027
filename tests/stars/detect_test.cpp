/*
 * Tests star detection on seeded synthetic images, both end to end and step by step. FieldOfStars
 * plants a known set of stars on a sloping, noisy sky, and the whole-frame tests compare
 * DetectStars' list against that truth by distance through Near. Further tests cover equal results
 * across thread counts, close pairs, clipped stars, empty and half-blank frames, extreme Options
 * and the SNR threshold. The last tests reach into stars::detail on tiny hand-made tables to check
 * run finding, labelling, the highest value, twin dropping and threshold keeping.
 */
#include "stars/Internal.h"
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

// NaN marks blank pixels here, and also stands in for an invalid threshold option.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One star as planted: its centre in px, its peak in units of the field noise, and its FWHM in px.
// Where only the position and FWHM are checked, the peak is left at 0.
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
    // Stars are placed by rejection: a draw that lands closer than `spacing` to an earlier star is
    // thrown away and drawn again. The loop therefore only ends if `count` stars at that spacing
    // fit in the frame.
    FieldOfStars(int width, int height, int count, double spacing, std::uint64_t seed) : image(width, height)
    {
        std::mt19937_64 gen(seed);
        // Centres keep 3 px from the left and top edges and 4 px from the right and bottom, so
        // every core lies on the image.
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
            // Drawing the logarithm evenly spreads the peaks by ratio; the midpoint draw gives
            // exp((ln 3 + ln 400) / 2), about 34.6 sigma.
            const double peak = std::exp(logPeak(gen));
            synthetic::AddStar(image, p, x, y, peak * kNoise, 20, 4);
            truth.push_back({x, y, peak, p.fwhm});
        }
        // Noise gets its own seed, seed + 1, so it does not repeat the stream that placed the
        // stars. The sky is added last and rises from 500 at (0, 0) to just under 800 at the far
        // corner, since x + y never reaches width + height.
        synthetic::AddNoise(image, 0, kNoise, seed + 1);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.at(x, y) += 500 + 300.0 * (x + y) / (width + height);
    }
};

// The distance must be strictly below `reach`.
bool Near(const Star &s, const TrueStar &t, double reach)
{
    return std::hypot(s.x - t.x, s.y - t.y) < reach;
}

TEST(DetectStars, FindsTheFieldAndLittleElse)
{
    // 300 stars at least 14 px apart on a 1024 x 1024 frame, seed 42.
    const FieldOfStars field(1024, 1024, 300, 14, 42);
    const auto found = DetectStars(field.image.view());

    int bright = 0, brightFound = 0;
    double worstBrightFwhm = 0;
    for (const TrueStar &t : field.truth) {
        // Completeness counts only stars above 10 sigma, and a star counts as found only if a
        // detection lies within 1 px of it.
        if (t.peakSigma <= 10)
            continue;
        ++bright;
        for (const Star &s : found)
            if (Near(s, t, 1.0)) {
                ++brightFound;
                // The FWHM error is relative and is measured only above 50 sigma. For example, 3.3
                // px measured against 3.0 px planted gives 0.1, which fails the check below.
                if (t.peakSigma > 50)
                    worstBrightFwhm = std::max(worstBrightFwhm, std::fabs(s.fwhm / t.fwhm - 1));
                break;
            }
    }
    // A detection is spurious only if no planted star lies within 2 px. This reach is looser than
    // the 1 px used for completeness, so a slightly displaced detection of a real star is not
    // counted against it.
    int spurious = 0;
    for (const Star &s : found) {
        bool real = false;
        for (const TrueStar &t : field.truth)
            real = real || Near(s, t, 2.0);
        spurious += !real;
    }
    const double completeness = double(brightFound) / bright;
    // An empty result gives a rate of 0 instead of dividing by zero.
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
        // Nothing in this field is clipped, so no star may carry the saturated flag.
        EXPECT_TRUE(std::isfinite(s.x) && std::isfinite(s.fwhm) && std::isfinite(s.hfr) && std::isfinite(s.snr));
        EXPECT_FALSE(s.saturated);
    }
}

// Every field of every star, bit for bit.
std::array<double, 18> Numbers(const Star &s)
{
    // The doubles are compared by memcmp further down, so two NaNs with the same bits count as
    // equal, while +0 and -0 count as different.
    return {s.x,    s.y,   s.momentX,        s.momentY, s.fwhm,      s.fwhmMajor,  s.fwhmMinor,
            s.beta, s.hfr, s.apertureRadius, s.peak,    s.amplitude, s.background, s.noise,
            s.flux, s.snr, s.roundness,      s.angle};
}

void ExpectSameStars(const std::vector<Star> &a, const std::vector<Star> &b)
{
    // ASSERT returns from the helper on a size mismatch, before any star is indexed.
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
    // A spacing of only 6 px lets close pairs occur as well.
    const FieldOfStars field(700, 500, 150, 6, 9);
    // Blanks and a clipped star too, so that every path runs.
    Image img = field.image;
    // A blank column, 80 rows long, at x = 333.
    for (int y = 100; y < 180; ++y)
        img.at(333, y) = kNaN;
    Profile p;
    // A peak of 1e5 is clipped at 30000 below, which gives a flat-topped star.
    synthetic::AddStar(img, p, 600.3, 400.6, 1e5, 20);
    for (double &v : img.values)
        v = std::min(v, 30000.0);
    Options one, two;
    one.threads = 1;
    two.threads = 2;
    // The two runs see the same pixels, so both the values and the order of the stars must match
    // exactly.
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

// Each case gives a name, whether the profile is Moffat, the FWHM, the separation in px, the flux
// ratio of b to a, and the angle of the pair in degrees.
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
    // The pair sits symmetrically about (60.3, 60.6). For separation 6 at angle 0, a lies at x =
    // 57.3 and b at x = 63.3. Peaks are given in sigma and multiplied by the noise of 10 when
    // added.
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
    // The fainter star's FWHM is allowed 15% rather than 10%.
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
    // Only this star's peak of 2e5 passes the 40000 clip, so it is the only one expected to be
    // flagged.
    synthetic::AddStar(img, round, 50.2, 80.7, 2e5, 40);   // clipped below
    synthetic::AddStar(img, wide, 140.6, 60.1, 3e4, 60);   // bright, wide wings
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
        // Each planted star must match exactly one detection within 0.3 px, and there must be
        // three detections in all. A star broken into two pieces would fail both checks.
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

// These cover noise alone, flat frames, sizes down to a single pixel and a single row, and a frame
// that is wholly blank. A noise of 0 leaves the fill untouched.
const EmptyFrame kEmptyFrames[] = {
    {"NoisyFlat", 300, 200, 1000, 10}, {"ConstantZero", 64, 64, 0, 0}, {"ConstantLevel", 100, 30, 4096, 0},
    {"OnePixel", 1, 1, 5, 0},          {"OneRow", 50, 1, 5, 1},        {"ThreeByTwo", 3, 2, 5, 1},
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
    // The same frame as floats, with a row stride equal to the width. The float path must also
    // report no stars.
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
    // The left half is blanked after the noise is added. All three stars lie at x >= 130, so they
    // are clear of it.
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
    // Builds default Options with one field changed.
    auto with = [](auto set) {
        Options o;
        set(o);
        return o;
    };
    // `finds` says whether stars are still expected. Only the 1e300 threshold and the largest
    // minArea are expected to remove every star; in every other case stars must still come back,
    // each with a finite flux and HFR.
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

// Every star listed stands at least the threshold above the noise.
TEST(DetectStars, EveryStarListedHasAnSnrOfTheThresholdOrSaysWhy)
{
    const FieldOfStars field(400, 300, 80, 12, 91);
    for (const double threshold : {3.0, 5.0, 10.0}) {
        Options o;
        o.threshold = threshold;
        // The list from DetectionOf must match DetectStars in size, as checked at the end of the
        // loop. `threshold` echoes the option, and `keptByPeak` counts the stars that were kept by
        // their peak.
        const stars::Detection d = stars::DetectionOf(field.image.view(), o);
        EXPECT_FALSE(d.stars.empty());
        EXPECT_FALSE(d.capped);
        EXPECT_EQ(d.threshold, threshold);
        std::size_t byPeak = 0;
        for (const Star &s : d.stars) {
            // Its SNR, or the CSV's kept=peak and the peak's own height.
            if (s.keptByPeak) {
                ++byPeak;
                EXPECT_LT(s.snr, threshold);
                EXPECT_GT(s.peakSnr, threshold);
            } else {
                EXPECT_GE(s.snr, threshold) << s.x << " " << s.y;
            }
        }
        EXPECT_EQ(byPeak, d.keptByPeak);
        EXPECT_EQ(DetectStars(field.image.view(), o).size(), d.stars.size());
    }
}

// A threshold in the noise: the peaks are cut to the highest and the
// detection says so; the runs are capped by raising the threshold.
TEST(DetectStars, ThresholdsInTheNoiseStayBoundedAndSaySo)
{
    const FieldOfStars field(400, 300, 30, 20, 92);
    Options o;
    // At 0.5 sigma the noise alone yields more peaks than maxCandidates allows. The detection must
    // report the cap, the full candidate count and exactly 200 measured peaks.
    o.threshold = 0.5;
    o.maxCandidates = 200;
    const stars::Detection d = stars::DetectionOf(field.image.view(), o);
    EXPECT_TRUE(d.capped);
    EXPECT_GT(d.candidates, 200u);
    EXPECT_EQ(d.measured, 200u);
    EXPECT_LE(d.stars.size(), 200u);
    // The brightest stars are among the highest peaks (noise peaks beside
    // them take some of their pixels).
    int bright = 0, found = 0;
    for (const TrueStar &t : field.truth) {
        if (t.peakSigma < 50)
            continue;
        ++bright;
        for (const Star &s : d.stars)
            if (Near(s, t, 0.5)) {
                ++found;
                break;
            }
    }
    // At least 90% of the stars at 50 sigma or more must be found within 0.5 px. In integers, 9
    // found out of 10 gives 90 >= 90 and passes.
    EXPECT_GE(found * 10, bright * 9) << found << " of " << bright;

    // Runs: past `most`, none kept and `full`.
    const stars::View<double> v = field.image.view();
    auto sized = [&](double level) {
        // Each callback fills a whole row with one level. At -1e9 every pixel is above the
        // threshold, so each row forms a single run across the full width.
        return [&v, level](int, std::vector<double> &out) { out.assign(std::size_t(v.width), level); };
    };
    const stars::detail::RunsFound all = stars::detail::ThresholdRuns(v, sized(-1e9), 2, 1000000);
    EXPECT_FALSE(all.full);
    EXPECT_EQ(all.runs.size(), std::size_t(v.height)); // one run a row
    // With a limit of 100 below the 300 rows, the result is marked full and no run at all is kept.
    const stars::detail::RunsFound capped = stars::detail::ThresholdRuns(v, sized(-1e9), 2, 100);
    EXPECT_TRUE(capped.full);
    EXPECT_TRUE(capped.runs.empty());
}

// The steps of the detection on tiny tables.
TEST(DetectionSteps, ThresholdRunsLabelAndHighest)
{
    // 0 below, 1 above; rows top to bottom.
    const char *rows[] = {
        "11001",
        "01000",
        "00011",
        "10001",
    };
    // A '1' becomes 10 and a '0' becomes 0, and the threshold is 5 on every row.
    Image img(5, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            img.at(x, y) = rows[y][x] == '1' ? 10 : 0;
    // The blank at (4, 3) cuts the last run of row 3, so that row keeps only x = 0.
    img.at(4, 3) = kNaN; // blank: never above
    img.at(0, 0) = 12;
    const stars::detail::RunsFound found = stars::detail::ThresholdRuns(
        img.view(), [](int, std::vector<double> &out) { out.assign(5, 5.0); }, 1, 100);
    ASSERT_FALSE(found.full);
    // Runs come row by row and left to right, as y, x0 and x1 with both ends included. Row 0,
    // "11001", gives 0-1 and 4-4.
    const std::vector<std::array<int, 3>> expected = {{0, 0, 1}, {0, 4, 4}, {1, 1, 1}, {2, 3, 4}, {3, 0, 0}};
    ASSERT_EQ(found.runs.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(found.runs[i].y, expected[i][0]) << i;
        EXPECT_EQ(found.runs[i].x0, expected[i][1]) << i;
        EXPECT_EQ(found.runs[i].x1, expected[i][2]) << i;
    }
    EXPECT_EQ(found.highest.value, 12);
    EXPECT_EQ(found.highest.count, 1);
    // Level gives back its argument here because only one pixel holds the maximum. In the merged
    // case below, three pixels hold 7 and Level gives 7.
    EXPECT_EQ(found.highest.Level(99), 99); // one pixel holds it: not saturated

    // Objects: {0,0-1; 1,1} and {0,4; ... no} {2,3-4} and {3,0}; (0,4) and
    // (2,3) do not touch.
    const stars::detail::Labelled l = stars::detail::LabelObjects(found.runs);
    ASSERT_EQ(l.objects.size(), 4u);
    const long long areas[] = {3, 1, 2, 1};
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(l.objects[k].area, areas[k]) << k;
    EXPECT_EQ(l.objects[0].count, 2u);
    EXPECT_EQ(l.order[l.objects[0].first], 0);
    EXPECT_EQ(l.order[l.objects[0].first + 1], 2);
    EXPECT_EQ(l.objects[2].x0, 3);
    EXPECT_EQ(l.objects[2].x1, 4);

    // The highest value merged from pieces in any order.
    stars::detail::Highest a, b;
    // The merged count of 3 shows that neither NaN nor infinity is taken as the highest value. The
    // result is the same in either merge order.
    for (double v : {3.0, 7.0, kNaN, 7.0})
        a.Add(v);
    for (double v : {7.0, std::numeric_limits<double>::infinity(), 2.0})
        b.Add(v);
    stars::detail::Highest ab = a, ba = b;
    ab.Merge(b);
    ba.Merge(a);
    EXPECT_EQ(ab.value, 7);
    EXPECT_EQ(ab.count, 3);
    EXPECT_EQ(ba.value, 7);
    EXPECT_EQ(ba.count, 3);
    EXPECT_EQ(ab.Level(99), 7);
}

TEST(DetectionSteps, TwinsAndTheThreshold)
{
    auto star = [](double x, double y, double flux, double fwhm, double snr) {
        Star s;
        s.x = x;
        s.y = y;
        s.flux = flux;
        s.fwhm = fwhm;
        s.snr = snr;
        // A noise of 1 keeps these stars out of the zero-noise case tested below.
        s.noise = 1;
        return s;
    };
    // Brightest first; a fainter star within half the smaller FWHM is the
    // same star; 1 px at least.
    const std::vector<Star> twins =
        stars::detail::DropTwins({star(10, 10, 100, 4, 50), star(11.5, 10, 300, 4, 60), star(30, 30, 50, 1, 9),
                                  star(30.9, 30, 40, 1, 8), star(50, 50, 50, 4, 9), star(52.1, 50, 60, 4, 20)});
    ASSERT_EQ(twins.size(), 4u);
    EXPECT_EQ(twins[0].x, 11.5);
    EXPECT_EQ(twins[1].x, 52.1);
    EXPECT_EQ(twins[2].x, 30);
    EXPECT_EQ(twins[3].x, 50);

    // Below the threshold's SNR: kept by the peak, or dropped.
    std::vector<Star> list = {star(1, 1, 10, 3, 4.99), star(2, 2, 10, 3, 5), star(3, 3, 10, 3, 0),
                              star(4, 4, 10, 3, 4)};
    // Threshold 5: an SNR of exactly 5 passes. A peak SNR equal to 5 is not above it, so that star
    // is dropped. The survivors keep their order, and `kept` counts only the one kept by its peak.
    list[0].peakSnr = 5;    // not above: dropped
    list[2].noise = 0;      // data without noise: SNR 0, kept unmarked
    list[3].peakSnr = 5.01; // kept by its peak
    const stars::detail::BelowThreshold below = stars::detail::KeepAboveThreshold(list, 5);
    EXPECT_EQ(below.dropped, 1u);
    EXPECT_EQ(below.kept, 1u);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].x, 2);
    EXPECT_FALSE(list[0].keptByPeak);
    EXPECT_EQ(list[1].x, 3);
    EXPECT_FALSE(list[1].keptByPeak);
    EXPECT_EQ(list[2].x, 4);
    EXPECT_TRUE(list[2].keptByPeak);
}

} // namespace
