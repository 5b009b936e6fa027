/*
 * Tests MeasureStar, which turns a click on a picture into one measured star or a refusal with its
 * reason, on synthetic frames whose truth is known: round and elongated Gaussian and Moffat stars,
 * empty frames, blanks, edges, saturation, large stars and faint ones. Each test builds an Image
 * with the synthetic helpers, drawing the star first and adding background and noise after, then
 * reads it through a stars::View and checks position, FWHM, HFR, background, noise, SNR and flags
 * against the drawn profile. Several tests also run DetectStars on the same frame and require it
 * to list the same star, or none, with identical numbers. Further tests pin SaturationLevel,
 * GreyValues and the agreement of every sample type and row stride.
 */
#include "stars/Stars.h"
#include "tests/stars/synthetic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using stars::MeasureStar;
using stars::Model;
using stars::Refusal;
using stars::Star;
using synthetic::Image;
using synthetic::Profile;

// Every noisy frame sits on this level; the tests expect the measured background within 1.5 of it.
constexpr double kBackground = 1000;
// One sigma of the added noise; star amplitudes are given in multiples of it, so a peak of 200
// sigma is 2000 above the background.
constexpr double kNoise = 10;
// Marks blank pixels and, in the refusal cases, a click that is not a number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A frame large enough for the annulus, one star in its middle.
struct OneStar {
    Profile profile;
    // The true centre, with pixel centres at whole numbers, so the fractional offsets given to the
    // constructor are offsets from a pixel centre.
    double x, y;
    Image image;
    // Draws the star before adding the noise, so the noise falls on the star's pixels too; extra
    // widens both sides beyond the size Side gives.
    OneStar(const Profile &p, double fx, double fy, double peakSigma, std::uint64_t seed, int extra = 0)
        : profile(p), image(Side(p) + extra, Side(p) + extra)
    {
        // Integer division puts the centre on the middle pixel of the odd side: for FWHM 2.5 the
        // side is 57 and the star sits at 28 + fx.
        x = image.width / 2 + fx;
        y = image.height / 2 + fy;
        // The amplitude is peakSigma times kNoise; passing the frame width as the last argument
        // lets the profile reach the whole frame, as the zero-frame test's limit of 7 px shows by
        // contrast.
        synthetic::AddStar(image, p, x, y, peakSigma * kNoise, image.width);
        synthetic::AddNoise(image, kBackground, kNoise, seed);
    }
    // An odd side of 2 ceil(7 FWHM + 10) + 1 pixels leaves room for the automatic annulus: FWHM
    // 2.5 gives 2 * 28 + 1 = 57, FWHM 10 gives 161.
    static int Side(const Profile &p) { return 2 * int(std::ceil(7 * p.fwhm + 10)) + 1; }
};

// Checks what every returned star must hold whatever its profile: all fifteen numbers finite, the
// major FWHM not below the minor, roundness in (0, 1] and the angle in [0, 180).
void ExpectSane(const Star &s)
{
    const double v[] = {s.x,         s.y,          s.fwhm,  s.fwhmMajor, s.fwhmMinor, s.beta,      s.hfr,  s.peak,
                        s.amplitude, s.background, s.noise, s.flux,      s.snr,       s.roundness, s.angle};
    for (double d : v)
        EXPECT_TRUE(std::isfinite(d));
    EXPECT_GE(s.fwhmMajor, s.fwhmMinor);
    EXPECT_GT(s.roundness, 0);
    EXPECT_LE(s.roundness, 1);
    EXPECT_GE(s.angle, 0);
    EXPECT_LT(s.angle, 180);
}

// ---------------------------------------------------------------------------
// Accuracy on stars with known truth.

struct AccuracyCase {
    const char *name;
    // True for a Moffat profile, whose beta is then used; Gaussian cases leave beta at 0.
    bool moffat;
    double fwhm, beta;
    double fx, fy; // offset of the centre from a pixel centre
    // Peak above the background, in noise sigmas.
    double peakSigma;
    // Noise seed, distinct per case so each frame is reproducible and the cases do not share one
    // noise pattern.
    std::uint64_t seed;
};

// Gaussian and Moffat stars from FWHM 2.5 to 10, two of them faint at 50 sigma; the offset (0.5,
// 0.5) puts a centre on a pixel corner.
const AccuracyCase kAccuracy[] = {
    {"Gauss2_5", false, 2.5, 0, 0.23, -0.41, 200, 1},
    {"Gauss2_5Faint", false, 2.5, 0, -0.37, 0.12, 50, 2},
    {"Gauss3_5", false, 3.5, 0, 0.5, 0.5, 200, 3},
    {"Gauss5", false, 5, 0, -0.11, 0.31, 100, 4},
    {"Gauss7", false, 7, 0, 0.44, -0.06, 100, 5},
    {"Gauss10", false, 10, 0, -0.29, -0.48, 100, 6},
    {"Moffat2_5Beta2_5", true, 2.5, 2.5, 0.17, 0.33, 200, 7},
    {"Moffat2_5Beta4", true, 2.5, 4, -0.45, 0.21, 200, 8},
    {"Moffat4Beta3", true, 4, 3, 0.08, -0.27, 200, 9},
    {"Moffat4Beta3Faint", true, 4, 3, 0.36, 0.44, 50, 10},
    {"Moffat6Beta2_5", true, 6, 2.5, -0.21, -0.38, 100, 11},
    {"Moffat6Beta4", true, 6, 4, 0.5, 0.0, 100, 12},
    {"Moffat10Beta2_5", true, 10, 2.5, 0.31, 0.12, 100, 13},
    {"Moffat10Beta3_5", true, 10, 3.5, -0.07, 0.49, 100, 14},
};

class Accuracy : public ::testing::TestWithParam<AccuracyCase> {};

TEST_P(Accuracy, CentroidFwhmAndHfrMatchTheTruth)
{
    const AccuracyCase &c = GetParam();
    Profile p;
    p.moffat = c.moffat;
    p.fwhm = c.fwhm;
    p.beta = c.beta;
    const OneStar one(p, c.fx, c.fy, c.peakSigma, c.seed);
    // The click lands a pixel and a half off the star.
    const auto star = MeasureStar(one.image.view(), one.x + 1.4, one.y - 1.6);
    ASSERT_TRUE(star.has_value());
    ExpectSane(*star);
    // Errors are relative to the drawn truth: a FWHM of 2.55 for 2.5 is +2 % and passes the
    // Gaussian limit.
    const double centroidError = std::hypot(star->x - one.x, star->y - one.y);
    const double fwhmError = star->fwhm / c.fwhm - 1;
    // The true HFR is taken from the helper with the sub-pixel offset rather than from a closed
    // formula.
    const double trueHfr = synthetic::TrueHfr(p, c.fx, c.fy);
    const double hfrError = star->hfr / trueHfr - 1;
    // Prints the errors so a run shows how close each case comes, not only whether it passed.
    std::printf("[ measured ] %-18s centroid %.4f px  fwhm %+.2f%%  hfr %+.2f%%  %s beta %.2f  snr %.0f\n", c.name,
                centroidError, 100 * fwhmError, 100 * hfrError, stars::ModelName(star->model), star->beta, star->snr);
    EXPECT_LT(centroidError, 0.05);
    // Gaussian widths must come within 3 %, Moffat widths within 5 %.
    EXPECT_LT(std::fabs(fwhmError), c.moffat ? 0.05 : 0.03);
    EXPECT_LT(std::fabs(hfrError), 0.05);
    EXPECT_NEAR(star->background, kBackground, 1.5);
    EXPECT_NEAR(star->noise, kNoise, 1.0);
    EXPECT_NEAR(star->roundness, 1, 0.05);
    EXPECT_FALSE(star->saturated);
    // Nothing is blank or off the frame here, so no pixel may be replaced by the fitted profile.
    EXPECT_EQ(star->substituted, 0);
    // The Moffat model and its beta are held to only for bright Moffat stars; faint ones may end
    // up with another model. The beta band is 35 % of the truth, so 4 must come out within 1.4.
    if (c.moffat && c.peakSigma >= 100) {
        EXPECT_EQ(star->model, Model::Moffat);
        EXPECT_NEAR(star->beta, c.beta, 0.35 * c.beta);
    }
}

// Names each instance after its case, so a failure reads with the case name instead of an index.
INSTANTIATE_TEST_SUITE_P(Profiles, Accuracy, ::testing::ValuesIn(kAccuracy),
                         [](const auto &tested) { return std::string(tested.param.name); });

// ---------------------------------------------------------------------------
// Elongated stars: roundness and the angle of the major axis.

struct ShapeCase {
    const char *name;
    bool moffat;
    // ratio is what the roundness must match and the inverse of the major over minor FWHM; angle
    // is the major axis direction in degrees.
    double fwhm, ratio, angle;
};

// Angles 100 and 170 exercise the fold about 180 degrees; ratio 0.5 is the most elongated case.
const ShapeCase kShapes[] = {
    {"GaussAlongX", false, 4, 0.6, 0},
    {"GaussThirtyDegrees", false, 4, 0.7, 30},
    {"GaussSteep", false, 5, 0.5, 100},
    {"MoffatFortyFive", true, 4, 0.6, 45},
    {"MoffatNearlyVertical", true, 5, 0.75, 170},
};

class Elongated : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(Elongated, RoundnessAndAngle)
{
    const ShapeCase &c = GetParam();
    Profile p;
    p.moffat = c.moffat;
    p.fwhm = c.fwhm;
    p.beta = 3;
    p.ratio = c.ratio;
    p.angle = c.angle;
    // The same bright offset and seed for every shape, so only the profile differs between cases.
    const OneStar one(p, 0.2, -0.3, 200, 77);
    const auto star = MeasureStar(one.image.view(), one.x, one.y);
    ASSERT_TRUE(star.has_value());
    ExpectSane(*star);
    EXPECT_NEAR(star->roundness, c.ratio, 0.03);
    // Axis directions repeat every 180 degrees, so the difference is folded: measured 179 against
    // truth 0 gives fmod 179, then min(179, 1) = 1.
    double d = std::fmod(std::fabs(star->angle - c.angle), 180.0);
    d = std::min(d, 180 - d);
    EXPECT_LT(d, 2.0) << star->angle;
    // The single FWHM must stay within 5 % of the profile's nominal FWHM even for elongated stars.
    EXPECT_NEAR(star->fwhm / c.fwhm, 1, 0.05);
    // The axis ratio must match within 8 % relative: for ratio 0.6, 1.667 plus or minus 0.133.
    EXPECT_NEAR(star->fwhmMajor / star->fwhmMinor, 1 / c.ratio, 0.08 / c.ratio);
}

INSTANTIATE_TEST_SUITE_P(Shapes, Elongated, ::testing::ValuesIn(kShapes),
                         [](const auto &tested) { return std::string(tested.param.name); });

// ---------------------------------------------------------------------------
// No star: the answer is a reason, not a number.

struct EmptyCase {
    const char *name;
    int width, height;
    double fill;  // every pixel (NaN: blank)
    double noise; // 0: none
    double clickX, clickY;
    Refusal expected;
};

// On a 64-pixel side, clicks at -0.6 and 63.5 count as outside, as do NaN and 1e300. A flat frame,
// noisy or exact, is NoSignal; a single pixel or a wholly blank frame is TooFewPixels.
const EmptyCase kEmpty[] = {
    {"NoisyFlatFrame", 101, 101, 500, 10, 50, 50, Refusal::NoSignal},
    {"ConstantZero", 64, 64, 0, 0, 30, 30, Refusal::NoSignal},
    {"ConstantLevel", 64, 64, 1234.5, 0, 10, 50, Refusal::NoSignal},
    {"OnePixel", 1, 1, 7, 0, 0, 0, Refusal::TooFewPixels},
    {"AllBlank", 40, 30, kNaN, 0, 20, 15, Refusal::TooFewPixels},
    {"ClickLeftOfPicture", 64, 64, 100, 1, -0.6, 10, Refusal::Outside},
    {"ClickBelowPicture", 64, 64, 100, 1, 10, 63.5, Refusal::Outside},
    {"ClickNotANumber", 64, 64, 100, 1, kNaN, 10, Refusal::Outside},
    {"ClickHuge", 64, 64, 100, 1, 1e300, 10, Refusal::Outside},
};

class NoStar : public ::testing::TestWithParam<EmptyCase> {};

TEST_P(NoStar, IsRefusedWithItsReason)
{
    const EmptyCase &c = GetParam();
    // Every pixel gets the fill; the noise is added about a level of 0, so the fill stays the
    // frame's mean.
    Image img(c.width, c.height, c.fill);
    if (c.noise > 0)
        synthetic::AddNoise(img, 0, c.noise, 5);
    // Starts at Outside, so the cases expecting Outside pass whether or not the call writes the
    // reason; only the other cases prove it was written.
    Refusal why = Refusal::Outside;
    // {} leaves the options at their defaults; the last argument receives the reason for the
    // refusal.
    EXPECT_FALSE(MeasureStar(img.view(), c.clickX, c.clickY, {}, &why).has_value());
    EXPECT_EQ(why, c.expected) << stars::RefusalText(why);
}

INSTANTIATE_TEST_SUITE_P(Frames, NoStar, ::testing::ValuesIn(kEmpty),
                         [](const auto &tested) { return std::string(tested.param.name); });

// One pixel 4900 above a flat, noise-free 100 is refused as NoSignal, not measured as a point-like
// star.
TEST(NoStar, SingleHotPixelIsNoStar)
{
    Image img(64, 64, 100);
    img.at(30, 30) = 5000;
    Refusal why = Refusal::Outside;
    EXPECT_FALSE(MeasureStar(img.view(), 30, 30, {}, &why).has_value());
    EXPECT_EQ(why, Refusal::NoSignal);
}

TEST(NoStar, StarWalledInByBlanksIsRefused)
{
    Profile p;
    p.fwhm = 3;
    const OneStar one(p, 0.1, 0.2, 200, 6);
    Image img = one.image;
    const int cx = int(std::lround(one.x)), cy = int(std::lround(one.y));
    // A 9 by 9 square about the star's rounded pixel stays valid; everything else, annulus
    // included, is blanked, and the refusal must be TooFewPixels.
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (std::abs(x - cx) > 4 || std::abs(y - cy) > 4)
                img.at(x, y) = kNaN;
    Refusal why = Refusal::Outside;
    EXPECT_FALSE(MeasureStar(img.view(), one.x, one.y, {}, &why).has_value());
    EXPECT_EQ(why, Refusal::TooFewPixels);
}

TEST(NoStar, NoiseFreeStarOnZeroIsAStarWithoutSnr)
{
    Image img(64, 64, 0);
    Profile p;
    p.fwhm = 3;
    // Nothing beyond 7 px: the annulus sees zeros only.
    synthetic::AddStar(img, p, 31.3, 30.8, 1000, 7);
    // The star is still returned: with zero noise the SNR is reported as 0 rather than as a
    // division by zero.
    const auto star = MeasureStar(img.view(), 31, 31);
    ASSERT_TRUE(star.has_value());
    // With no noise at all the centroid must come within 0.01 px.
    EXPECT_NEAR(star->x, 31.3, 0.01);
    EXPECT_NEAR(star->fwhm, 3, 0.03);
    EXPECT_EQ(star->noise, 0);
    EXPECT_EQ(star->snr, 0);
}

// The list's SNR rule, applied to one star: a star of SNR at least the
// threshold is a star; below it, only by a peak the detection keeps (more
// than the threshold above the noise, over at least minArea pixels); a
// spike of noise (one pixel far up, one beside it half as far) is none.
// Each is measured as DetectStars lists it, or is missing from its list.
TEST(SnrRule, AFaintStarIsKeptByItsPeakAndNoiseIsNoStar)
{
    struct Case {
        const char *name;
        double amplitude; // of a round Gaussian of FWHM 3, in sigma (0: none)
        double spike[2];  // two pixels raised by these, in sigma
        bool star, byPeak;
    };
    // The bright star is 100 sigma, the faint one 10 sigma; the spike adds 100 to pixel (60, 60)
    // and 45 to (61, 60) with no star under it.
    const Case cases[] = {
        {"bright", 100, {0, 0}, true, false},
        {"faint, kept by its peak", 10, {0, 0}, true, true},
        {"a spike of noise", 0, {10, 4.5}, false, false},
    };
    for (const Case &c : cases) {
        // Default fill; background and noise are added after the star and the spike.
        Image img(121, 121);
        const double x = 60.3, y = 60.4;
        // {false, 3.0} is a round Gaussian of FWHM 3; the spike lines below run for every case,
        // adding nothing where its values are 0.
        if (c.amplitude > 0)
            synthetic::AddStar(img, {false, 3.0}, x, y, c.amplitude * kNoise, 15);
        img.at(60, 60) += c.spike[0] * kNoise;
        img.at(61, 60) += c.spike[1] * kNoise;
        synthetic::AddNoise(img, kBackground, kNoise, 17);
        Refusal why = Refusal::Outside;
        const auto star = MeasureStar(img.view(), 60, 60, {}, &why);
        // The list of the whole frame must hold exactly the measured star, or nothing.
        const std::vector<Star> listed = stars::DetectStars(img.view());
        // ASSERT stops the case before the star is dereferenced when its presence is wrong.
        ASSERT_EQ(star.has_value(), c.star) << c.name << ": " << stars::RefusalText(why);
        ASSERT_EQ(listed.size(), c.star ? 1u : 0u) << c.name;
        if (!c.star) {
            EXPECT_EQ(why, Refusal::BelowThreshold) << c.name;
            continue;
        }
        EXPECT_EQ(star->keptByPeak, c.byPeak) << c.name << " snr " << star->snr;
        // Ties keptByPeak to an SNR below 5, so the default threshold acts as 5 here.
        EXPECT_EQ(star->snr < 5, c.byPeak) << c.name << " snr " << star->snr;
        // The list's own numbers.
        EXPECT_EQ(star->x, listed[0].x) << c.name;
        EXPECT_EQ(star->y, listed[0].y) << c.name;
        EXPECT_EQ(star->fwhm, listed[0].fwhm) << c.name;
        EXPECT_EQ(star->flux, listed[0].flux) << c.name;
        EXPECT_EQ(star->snr, listed[0].snr) << c.name;
        EXPECT_EQ(star->keptByPeak, listed[0].keptByPeak) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Where the star meets the picture's limits: blanks, edges, saturation.

struct DamageCase {
    const char *name;
    double fx, fy;    // star position relative to the frame's middle
    int blankFrom[2]; // a blank rectangle: from (x, y) relative to the star's pixel
    int blankSize[2]; // its size (0: none)
    bool atLeftEdge;  // move the star 1.3 px from the left edge
    bool atCorner;    // move it near the top-left corner
};

// Blanks beside the core, a full column three pixels right crossing the wing, a 40 by 40 block
// beyond (+2, +2), then a star 1.3 px from the left edge and one at (2.2, 1.7) with part of it off
// the frame.
const DamageCase kDamage[] = {
    {"BlankBesideCore", 0.2, 0.1, {1, -1}, {1, 2}, false, false},
    {"BlankColumnThroughWing", -0.3, 0.4, {3, -40}, {1, 80}, false, false},
    {"BlankQuarter", 0.1, -0.2, {2, 2}, {40, 40}, false, false},
    {"LeftEdge", 0, 0.25, {0, 0}, {0, 0}, true, false},
    {"Corner", 0, 0, {0, 0}, {0, 0}, false, true},
};

class Damaged : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Damaged, MeasuredFromTheValidPixels)
{
    const DamageCase &c = GetParam();
    Profile p;
    p.moffat = true;
    p.fwhm = 4;
    p.beta = 3;
    // A bright Moffat of FWHM 4 and beta 3, amplitude 2000 (200 sigma), drawn over the whole
    // frame.
    Image img(121, 121);
    double x = 60 + c.fx, y = 60 + c.fy;
    if (c.atLeftEdge)
        x = 1.3;
    if (c.atCorner)
        x = 2.2, y = 1.7;
    synthetic::AddStar(img, p, x, y, 2000, 121);
    synthetic::AddNoise(img, kBackground, kNoise, 21);
    // Blanks are placed relative to the star's rounded pixel; the bounds check drops any part that
    // would fall off the frame.
    const int sx = int(std::lround(x)), sy = int(std::lround(y));
    for (int j = 0; j < c.blankSize[1]; ++j)
        for (int i = 0; i < c.blankSize[0]; ++i) {
            const int bx = sx + c.blankFrom[0] + i, by = sy + c.blankFrom[1] + j;
            if (bx >= 0 && by >= 0 && bx < img.width && by < img.height)
                img.at(bx, by) = kNaN;
        }
    const auto star = MeasureStar(img.view(), x, y);
    ASSERT_TRUE(star.has_value());
    ExpectSane(*star);
    std::printf("[ measured ] %-22s centroid %.4f px  fwhm %+.2f%%  %s substituted %d\n", c.name,
                std::hypot(star->x - x, star->y - y), 100 * (star->fwhm / 4 - 1), stars::ModelName(star->model),
                star->substituted);
    EXPECT_LT(std::hypot(star->x - x, star->y - y), 0.1);
    EXPECT_NEAR(star->fwhm, 4, 0.2);
    // Every case loses pixels, to blanks or to the frame edge, so the measurement must have filled
    // some from the fit.
    EXPECT_GT(star->substituted, 0);
    // The fitted profile stands in for the missing pixels: the flux is
    // near that of the whole star (A pi alpha^2 / (beta - 1)).
    const double alpha = 4 / (2 * std::sqrt(std::pow(2.0, 1 / 3.0) - 1));
    const double wholeFlux = 2000 * M_PI * alpha * alpha / 2;
    EXPECT_NEAR(star->flux / wholeFlux, 1, 0.08);
}

INSTANTIATE_TEST_SUITE_P(Stars, Damaged, ::testing::ValuesIn(kDamage),
                         [](const auto &tested) { return std::string(tested.param.name); });

// A core of blank pixels, as pipelines mark saturated cores: the star is
// measured from its wings (and flagged), wherever the click lands near it.
struct BlankCoreCase {
    const char *name;
    bool moffat;
    double fwhm;
    int coreRadius; // blank where (dx^2 + dy^2) <= r^2 + 1 about the star's pixel
    double clickDx, clickDy;
};

// Radius 0 blanks one pixel, 1 a 3 by 3 square, 2 a 5 by 5 square without its corners (21 pixels);
// clicks land up to 5.7 px from the star.
const BlankCoreCase kBlankCores[] = {
    {"OnePixelGauss", false, 4, 0, 0, 0},          {"ThreeAcrossMoffat", true, 4, 1, 2, -1},
    {"FiveAcrossMoffat", true, 4, 2, -3, 1},       {"SevenAcrossMoffat", true, 4, 3, 0.5, 4},
    {"SevenAcrossWideGauss", false, 8, 3, -4, -4}, {"ElevenAcrossWideMoffat", true, 10, 5, 3, 3},
};

class BlankCores : public ::testing::TestWithParam<BlankCoreCase> {};

TEST_P(BlankCores, MeasuredFromTheWingsAndFlagged)
{
    const BlankCoreCase &c = GetParam();
    Profile p;
    p.moffat = c.moffat;
    p.fwhm = c.fwhm;
    p.beta = 3;
    // Not const: the core is blanked in place.
    OneStar one(p, 0.3, -0.2, 300, 31);
    const int sx = int(std::lround(one.x)), sy = int(std::lround(one.y));
    // The + 1 widens the disc: for r = 1 the corners (1 + 1 = 2) pass, so the whole 3 by 3 goes;
    // for r = 2 corners at 8 exceed 5 and stay.
    for (int dy = -c.coreRadius; dy <= c.coreRadius; ++dy)
        for (int dx = -c.coreRadius; dx <= c.coreRadius; ++dx)
            if (dx * dx + dy * dy <= c.coreRadius * c.coreRadius + 1)
                one.image.at(sx + dx, sy + dy) = kNaN;
    const auto star = MeasureStar(one.image.view(), one.x + c.clickDx, one.y + c.clickDy);
    ASSERT_TRUE(star.has_value());
    ExpectSane(*star);
    std::printf("[ measured ] %-22s centroid %.4f px  fwhm %+.2f%%  %s\n", c.name,
                std::hypot(star->x - one.x, star->y - one.y), 100 * (star->fwhm / c.fwhm - 1),
                stars::ModelName(star->model));
    EXPECT_LT(std::hypot(star->x - one.x, star->y - one.y), 0.1);
    EXPECT_NEAR(star->fwhm / c.fwhm, 1, 0.05);
    // A blank core must still be fitted with a profile, not left to the moments.
    EXPECT_NE(star->model, Model::Moments);
    EXPECT_TRUE(star->blankCore);
    EXPECT_GT(star->substituted, 0);
    // The detection finds it too, once.
    const auto found = stars::DetectStars(one.image.view());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_LT(std::hypot(found[0].x - one.x, found[0].y - one.y), 0.1);
    EXPECT_TRUE(found[0].blankCore);
}

INSTANTIATE_TEST_SUITE_P(Stars, BlankCores, ::testing::ValuesIn(kBlankCores),
                         [](const auto &tested) { return std::string(tested.param.name); });

// Blanks that are not a core: a valid core beside blanks keeps its flag
// off, and a blank core with no wings to fit is no star rather than a
// centroid pulled to one side.
TEST(BlankCores, OnlyACentreThatIsBlankIsACore)
{
    Profile p;
    p.moffat = true;
    p.fwhm = 4;
    OneStar beside(p, 0.2, 0.1, 300, 32);
    const int bx = int(std::lround(beside.x)), by = int(std::lround(beside.y));
    // Two blanks right of the star's pixel leave the pixel itself valid, so it must not be flagged
    // as a blank core.
    beside.image.at(bx + 1, by) = beside.image.at(bx + 1, by + 1) = kNaN;
    const auto star = MeasureStar(beside.image.view(), beside.x, beside.y);
    ASSERT_TRUE(star.has_value());
    EXPECT_FALSE(star->blankCore);
    EXPECT_LT(std::hypot(star->x - beside.x, star->y - beside.y), 0.1);

    // The core and all but one side of the wings blank.
    OneStar walled(p, 0.3, 0.3, 300, 33);
    const int wx = int(std::lround(walled.x)), wy = int(std::lround(walled.y));
    // A 17 by 17 square goes blank except three pixels two columns right of the star, leaving no
    // wings on the other sides.
    for (int y = wy - 8; y <= wy + 8; ++y)
        for (int x = wx - 8; x <= wx + 8; ++x)
            if (!(x == wx + 2 && std::abs(y - wy) <= 1))
                walled.image.at(x, y) = kNaN;
    // Refusal is accepted; a returned star must lie within half a pixel of the truth, not be
    // pulled towards the valid pixels.
    const auto none = MeasureStar(walled.image.view(), walled.x, walled.y);
    if (none) { // if anything, the star itself
        EXPECT_LT(std::hypot(none->x - walled.x, none->y - walled.y), 0.5);
    }
}

// Large and defocused stars: the annulus, cutout and aperture follow the
// star.
struct LargeCase {
    const char *name;
    bool moffat;
    double fwhm, beta;
};

// FWHM from 20 to 100, Gaussian and Moffat, for a cutout and aperture that must grow with the
// star.
const LargeCase kLarge[] = {
    {"Gauss20", false, 20, 0},        {"Gauss40", false, 40, 0},      {"Gauss80", false, 80, 0},
    {"Gauss100", false, 100, 0},      {"Moffat30Beta3", true, 30, 3}, {"Moffat60Beta4", true, 60, 4},
    {"Moffat100Beta3", true, 100, 3},
};

class LargeStars : public ::testing::TestWithParam<LargeCase> {};

TEST_P(LargeStars, FwhmAndHfrWithinThreePercent)
{
    const LargeCase &c = GetParam();
    Profile p;
    p.moffat = c.moffat;
    p.fwhm = c.fwhm;
    p.beta = c.beta;
    // A frame of 7 FWHM a side: the annulus of the largest lies partly off it.
    Image img(int(7 * c.fwhm) + 41, int(7 * c.fwhm) + 41);
    const double x = img.width / 2 + 0.3, y = img.height / 2 - 0.2;
    synthetic::AddStar(img, p, x, y, 100 * kNoise, img.width, 2);
    synthetic::AddNoise(img, kBackground, kNoise, 41);
    // The click is 3.6 px off the centre.
    const auto star = MeasureStar(img.view(), x + 3, y - 2);
    ASSERT_TRUE(star.has_value());
    ExpectSane(*star);
    // Pixels this small beside the star change its HFR by far less than
    // the tolerance: the continuous profile's.
    const double alpha = c.fwhm / (2 * std::sqrt(std::pow(2.0, 1 / c.beta) - 1));
    // Half-flux radii of the continuous profiles: a Gaussian's is FWHM / 2; a Moffat's is alpha
    // sqrt(2^(1/(beta - 1)) - 1), e.g. FWHM 30, beta 3: alpha 29.42, HFR about 18.94.
    const double hfr = c.moffat ? alpha * std::sqrt(std::pow(2.0, 1 / (c.beta - 1)) - 1) : c.fwhm / 2;
    std::printf("[ measured ] %-16s centroid %.3f px  fwhm %+.2f%%  hfr %+.2f%%  %s\n", c.name,
                std::hypot(star->x - x, star->y - y), 100 * (star->fwhm / c.fwhm - 1), 100 * (star->hfr / hfr - 1),
                stars::ModelName(star->model));
    EXPECT_NEAR(star->fwhm / c.fwhm, 1, 0.03);
    EXPECT_NEAR(star->hfr / hfr, 1, 0.03);
    // The centroid tolerance scales with size: 2 px at FWHM 100.
    EXPECT_LT(std::hypot(star->x - x, star->y - y), 0.02 * c.fwhm);
}

INSTANTIATE_TEST_SUITE_P(Stars, LargeStars, ::testing::ValuesIn(kLarge),
                         [](const auto &tested) { return std::string(tested.param.name); });

// The half-flux radius of faint stars: the growth curve takes the fitted
// profile where the pixels are only noise, so the radius follows the noise
// instead of summing it (the 90th percentile of the error at a peak of 20
// sigma was 11.6 % with the pixels alone).
TEST(Hfr, FaintStarsWithinEightPercentForNineInTen)
{
    Profile p;
    p.fwhm = 3;
    const double truth = synthetic::TrueHfr(p, 0, 0);
    std::mt19937_64 gen(5);
    std::uniform_real_distribution<double> off(-0.5, 0.5);
    std::vector<double> errors;
    for (int i = 0; i < 100; ++i) {
        Image img(61, 61);
        const double fx = off(gen), fy = off(gen);
        // A 20 sigma peak at a random offset of up to half a pixel each way.
        synthetic::AddStar(img, p, 30 + fx, 30 + fy, 20 * kNoise, 30);
        // A different noise seed for each of the 100 stars.
        synthetic::AddNoise(img, kBackground, kNoise, 100 + i);
        const auto star = MeasureStar(img.view(), 30, 30);
        ASSERT_TRUE(star.has_value()) << i;
        errors.push_back(std::fabs(star->hfr / truth - 1));
    }
    // After sorting, errors[50] is the median and errors[90] the 91st smallest, so the check needs
    // at least 91 of the 100 within 8 %.
    std::sort(errors.begin(), errors.end());
    std::printf("[ measured ] HFR at 20 sigma: median error %.1f%%, 90th percentile %.1f%%\n", 100 * errors[50],
                100 * errors[90]);
    EXPECT_LT(errors[90], 0.08);
}

// Both edges alike: a frame and its mirror image give mirrored stars, and a
// star centred beyond either edge is none.
TEST(Edges, LeftAndRightAlike)
{
    // Found stars have centres up to 511.2, inside the outer edge of the last column at 511.5;
    // those at 512.2 and beyond must be refused by MeasureStar and absent from DetectStars.
    struct Case {
        double x, fwhm;
        bool found;
    } const cases[] = {
        {513.5, 5, false}, {512.6, 5, false}, {512.2, 3, false}, {511.2, 5, true}, {510.5, 3, true}, {509.8, 4, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " fwhm " << c.fwhm);
        Image img(512, 120);
        Profile p;
        p.fwhm = c.fwhm;
        synthetic::AddStar(img, p, c.x, 60.3, 200 * kNoise, 40);
        synthetic::AddNoise(img, kBackground, kNoise, 51);
        // The mirror maps column x to 511 - x, so a star at 511.2 reappears at -0.2.
        Image mirror(512, 120);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                mirror.at(511 - x, y) = img.at(x, y);
        // Clicks on the last column of the frame and the first column of its mirror.
        const auto right = MeasureStar(img.view(), 511, 60.3), left = MeasureStar(mirror.view(), 0, 60.3);
        ASSERT_EQ(right.has_value(), c.found);
        ASSERT_EQ(left.has_value(), c.found);
        const auto rightList = stars::DetectStars(img.view()), leftList = stars::DetectStars(mirror.view());
        ASSERT_EQ(rightList.size(), c.found ? 1u : 0u);
        // The mirrored frame must list as many stars as the original.
        ASSERT_EQ(leftList.size(), rightList.size());
        if (!c.found)
            continue;
        EXPECT_NEAR(right->x, c.x, 0.05);
        EXPECT_NEAR(right->fwhm, c.fwhm, 0.1);
        // Mirrored results must agree within 1e-4 px, so neither edge is treated differently.
        EXPECT_NEAR(511 - left->x, right->x, 1e-4);
        EXPECT_NEAR(left->fwhm, right->fwhm, 1e-4);
        EXPECT_NEAR(511 - leftList[0].x, rightList[0].x, 1e-4);
    }
}

// Too few pixels to fit: the shape from the moments, still whole numbers.
TEST(Damaged, WithoutFitsTheMomentsStandIn)
{
    Profile p;
    p.fwhm = 3;
    OneStar one(p, 0, 0, 300, 8);
    const int cx = int(std::lround(one.x)), cy = int(std::lround(one.y));
    // Leaves a 3 by 3 core inside a 13 by 13 blank square, too few pixels for a fit.
    for (int y = cy - 6; y <= cy + 6; ++y)
        for (int x = cx - 6; x <= cx + 6; ++x)
            if (std::abs(x - cx) > 1 || std::abs(y - cy) > 1)
                one.image.at(x, y) = kNaN;
    const auto star = MeasureStar(one.image.view(), one.x, one.y);
    ASSERT_TRUE(star.has_value());
    ExpectSane(*star);
    EXPECT_EQ(star->model, Model::Moments);
    // Moments carry no beta, reported as 0.
    EXPECT_EQ(star->beta, 0);
    EXPECT_NEAR(star->x, one.x, 0.2);
    EXPECT_NEAR(star->y, one.y, 0.2);
    // The half maximum lies under the blanks: the width is a guess.
    EXPECT_GT(star->fwhm, 1);
    EXPECT_LT(star->fwhm, 6);
    EXPECT_GT(star->substituted, 0);
}

TEST(Saturation, ClippedStarIsFlaggedAndFittedOnItsWings)
{
    Profile p;
    p.moffat = true;
    p.fwhm = 4;
    p.beta = 3;
    // A peak 20000 above the background, so the clip at 7000 cuts well into the core.
    OneStar one(p, 0.3, -0.2, 2000, 31);
    const double clip = kBackground + 6000;
    int clipped = 0;
    // Sets every value at or above the clip to it and counts them; at least four must share the
    // level so the data reveal it.
    for (double &v : one.image.values)
        if (v >= clip) {
            v = clip;
            ++clipped;
        }
    ASSERT_GE(clipped, 4);
    struct Case {
        const char *name;
        double saturation;
    } cases[] = {{"level from the data", kNaN}, {"level given", clip - 100}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stars::Options o;
        o.saturation = c.saturation;
        const auto star = MeasureStar(one.image.view(), one.x, one.y, o);
        ASSERT_TRUE(star.has_value());
        EXPECT_TRUE(star->saturated);
        // The reported peak is the clipped value itself.
        EXPECT_EQ(star->peak, clip);
        EXPECT_LT(std::hypot(star->x - one.x, star->y - one.y), 0.05);
        EXPECT_NEAR(star->fwhm / 4, 1, 0.05);
    }
    // The same star below the level is not saturated.
    stars::Options high;
    // A level just above the clip: no pixel reaches it.
    high.saturation = clip + 1;
    const auto star = MeasureStar(one.image.view(), one.x, one.y, high);
    ASSERT_TRUE(star.has_value());
    EXPECT_FALSE(star->saturated);
}

TEST(Saturation, LevelIsTheSharedMaximumOnly)
{
    // For each 2 by 2 view, a maximum that occurs twice is the level; a single maximum gives
    // infinity; NaNs are skipped; an all-NaN view gives infinity.
    struct Case {
        std::vector<double> values;
        double expected;
    } cases[] = {
        {{1, 5, 3, 5}, 5},
        {{1, 5, 3, 4}, std::numeric_limits<double>::infinity()},
        {{kNaN, 2, kNaN, 2}, 2},
        {{std::numeric_limits<double>::infinity(), 2, std::numeric_limits<double>::infinity(), 1},
         std::numeric_limits<double>::infinity()},
        {{kNaN, kNaN, kNaN, kNaN}, std::numeric_limits<double>::infinity()},
    };
    for (const Case &c : cases) {
        // The view's fields are data, width, height and row stride in samples.
        const stars::View<double> v{c.values.data(), 2, 2, 2};
        EXPECT_EQ(stars::SaturationLevel(v), c.expected);
    }
}

TEST(Saturation, IntegersWithoutASharedMaximumSaturateAtTheirCeiling)
{
    // For integers without a shared maximum the level is the type's ceiling, 65535 for uint16 and
    // 255 for uint8 even when no value reaches it; a shared maximum still wins, -5 for int32
    // included.
    const uint16_t shared[] = {7, 900, 900, 3}, single[] = {7, 900, 65535, 3};
    const uint8_t bytes[] = {1, 2, 3, 4};
    const int32_t negative[] = {-5, -9, -5, -7};
    EXPECT_EQ(stars::SaturationLevel(stars::View<uint16_t>{shared, 2, 2, 2}), 900);
    EXPECT_EQ(stars::SaturationLevel(stars::View<uint16_t>{single, 2, 2, 2}), 65535);
    EXPECT_EQ(stars::SaturationLevel(stars::View<uint8_t>{bytes, 2, 2, 2}), 255);
    EXPECT_EQ(stars::SaturationLevel(stars::View<int32_t>{negative, 2, 2, 2}), -5);
}

// ---------------------------------------------------------------------------
// The noise figures.

// The SNR foretells the scatter of the flux: the same star under 40
// different noises.
TEST(Snr, MatchesTheScatterOfTheFlux)
{
    struct Case {
        const char *name;
        bool moffat;
        double fwhm, peakSigma;
    } cases[] = {{"faint gaussian", false, 3, 8}, {"moffat", true, 4, 30}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Profile p;
        p.moffat = c.moffat;
        p.fwhm = c.fwhm;
        p.beta = 3;
        std::vector<double> flux;
        double snr = 0;
        // The same star under 40 noise seeds; threshold 3 lets the 8 sigma Gaussian through.
        for (int seed = 0; seed < 40; ++seed) {
            const OneStar one(p, 0.3, -0.1, c.peakSigma, 1000 + seed);
            stars::Options o;
            o.threshold = 3;
            const auto star = MeasureStar(one.image.view(), one.x, one.y, o);
            ASSERT_TRUE(star.has_value());
            flux.push_back(star->flux);
            // Mean SNR, each star contributing a fortieth.
            snr += star->snr / 40;
        }
        double mean = 0, var = 0;
        for (double f : flux)
            mean += f / flux.size();
        // Sample variance, divided by n - 1.
        for (double f : flux)
            var += (f - mean) * (f - mean) / (flux.size() - 1);
        // The scatter's own SNR, mean over standard deviation, which the reported mean SNR must
        // match within 30 %.
        const double scatterSnr = mean / std::sqrt(var);
        std::printf("[ measured ] %-15s snr %.1f, flux / its scatter %.1f\n", c.name, snr, scatterSnr);
        EXPECT_NEAR(snr / scatterSnr, 1, 0.3);
    }
}

TEST(Snr, GainAddsTheStarsShotNoise)
{
    Profile p;
    p.fwhm = 3;
    const OneStar one(p, 0, 0, 1000, 4);
    stars::Options o;
    const auto without = MeasureStar(one.image.view(), one.x, one.y, o);
    // Gain 2 must leave the flux unchanged and only add the star's shot noise to its variance.
    o.gain = 2;
    const auto with = MeasureStar(one.image.view(), one.x, one.y, o);
    ASSERT_TRUE(without.has_value() && with.has_value());
    EXPECT_EQ(with->flux, without->flux);
    // flux / snr^2 is the variance: the shot term adds flux / gain.
    const double added = with->flux * with->flux / (with->snr * with->snr) -
                         without->flux * without->flux / (without->snr * without->snr);
    // The added variance must be flux / gain = flux / 2, to one part in a million of the flux.
    EXPECT_NEAR(added, with->flux / 2, 1e-6 * with->flux);
}

TEST(Annulus, GivenRadiiAreUsed)
{
    Profile p;
    p.fwhm = 3;
    // A 500 sigma star of FWHM 3 puts a strong wing into any annulus near it.
    const OneStar one(p, 0.2, 0.2, 500, 12);
    // Radii 0 and 0 leave the annulus automatic; 20 to 30 px lies clear of the star; 2 to 4 px
    // sits on its wing, so the background comes out more than 10 sigma high.
    struct Case {
        const char *name;
        double inner, outer;
        bool onTheStar;
    } cases[] = {{"automatic", 0, 0, false}, {"far", 20, 30, false}, {"on the star's wing", 2, 4, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stars::Options o;
        o.innerRadius = c.inner;
        o.outerRadius = c.outer;
        const auto star = MeasureStar(one.image.view(), one.x, one.y, o);
        ASSERT_TRUE(star.has_value());
        if (c.onTheStar)
            EXPECT_GT(star->background, kBackground + 10 * kNoise);
        else
            EXPECT_NEAR(star->background, kBackground, 1.5);
    }
}

// ---------------------------------------------------------------------------
// Finding the star from the click.

TEST(Search, BrightestLocalPeakInTheBox)
{
    Profile p;
    p.fwhm = 3;
    Image img(101, 101);
    synthetic::AddStar(img, p, 45.2, 50.1, 500, 101);  // fainter, nearer the click
    synthetic::AddStar(img, p, 55.7, 49.6, 1500, 101); // brighter
    synthetic::AddStar(img, p, 50.0, 63.0, 9000, 101); // brightest, outside the box
    synthetic::AddNoise(img, kBackground, kNoise, 3);
    // Radius 10 about (47, 49) holds both near stars; radius 3 about (45, 50) only the fainter;
    // radius 8 about (50, 52) reaches the brightest star's rising wing towards its peak at y 63,
    // which must not be taken for a peak.
    struct Case {
        const char *name;
        double clickX, clickY;
        int radius;
        double expectX, expectY;
    } cases[] = {
        {"both in the box: the brighter", 47, 49, 10, 55.7, 49.6},
        {"only the fainter in a small box", 45, 50, 3, 45.2, 50.1},
        {"the rising wing of a star beyond the box is no peak", 50, 52, 8, 55.7, 49.6},
    };
    // Each case must land on the expected star within 0.1 px in both axes.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stars::Options o;
        o.searchRadius = c.radius;
        const auto star = MeasureStar(img.view(), c.clickX, c.clickY, o);
        ASSERT_TRUE(star.has_value());
        EXPECT_NEAR(star->x, c.expectX, 0.1);
        EXPECT_NEAR(star->y, c.expectY, 0.1);
    }
}

// ---------------------------------------------------------------------------
// The same numbers from every form of the same values.

TEST(Views, EverySampleTypeStrideAndBitmapAgree)
{
    Profile p;
    p.moffat = true;
    p.fwhm = 3.2;
    p.beta = 3;
    Image img(81, 61);
    synthetic::AddStar(img, p, 40.3, 29.6, 180, 81);
    synthetic::AddNoise(img, 20, 2, 8);
    // Whole numbers in 0..255, exact in float and in a byte.
    for (double &v : img.values)
        v = std::clamp(std::round(v), 0.0, 255.0);
    // The double frame is the reference every other form must equal exactly.
    const auto reference = MeasureStar(img.view(), 40, 30);
    ASSERT_TRUE(reference.has_value());

    const std::vector<float> f = img.floats();
    // Rows padded with NaN and a huge value: a stride mistake shows.
    const int stride = img.width + 3;
    std::vector<double> padded(std::size_t(stride) * img.height, 1e30);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            padded[std::size_t(y) * stride + x] = img.at(x, y);
    for (int y = 0; y < img.height; ++y)
        padded[std::size_t(y) * stride + img.width] = kNaN;
    // A 24-bit picture with grey pixels, rows padded to four bytes.
    const int rowBytes = (3 * img.width + 3) / 4 * 4;
    std::vector<uint8_t> bitmap(std::size_t(rowBytes) * img.height, 0xAB);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int k = 0; k < 3; ++k)
                bitmap[std::size_t(y) * rowBytes + 3 * x + k] = uint8_t(img.at(x, y));
    // GreyValues takes the bitmap, its width, height and row bytes; the 0xAB padding must not
    // reach the values.
    const stars::GreyPicture grey = stars::GreyValues(bitmap.data(), img.width, img.height, rowBytes);
    // The same whole numbers as the integer types a FITS file keeps.
    const std::vector<uint8_t> u8(img.values.begin(), img.values.end());
    const std::vector<uint16_t> u16(img.values.begin(), img.values.end());
    const std::vector<int32_t> i32(img.values.begin(), img.values.end());
    const std::vector<int64_t> i64(img.values.begin(), img.values.end());

    struct Case {
        const char *name;
        std::optional<Star> star;
    } cases[] = {
        {"float", MeasureStar(stars::View<float>{f.data(), img.width, img.height, img.width}, 40, 30)},
        {"padded rows", MeasureStar(stars::View<double>{padded.data(), img.width, img.height, stride}, 40, 30)},
        {"grey bitmap", MeasureStar(grey.view(), 40, 30)},
        {"uint8", MeasureStar(stars::View<uint8_t>{u8.data(), img.width, img.height, img.width}, 40, 30)},
        {"uint16", MeasureStar(stars::View<uint16_t>{u16.data(), img.width, img.height, img.width}, 40, 30)},
        {"int32", MeasureStar(stars::View<int32_t>{i32.data(), img.width, img.height, img.width}, 40, 30)},
        {"int64", MeasureStar(stars::View<int64_t>{i64.data(), img.width, img.height, img.width}, 40, 30)},
    };
    // EXPECT_EQ, not NEAR: the sample type and layout must not change a single bit of the result.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.star.has_value());
        EXPECT_EQ(c.star->x, reference->x);
        EXPECT_EQ(c.star->y, reference->y);
        EXPECT_EQ(c.star->fwhm, reference->fwhm);
        EXPECT_EQ(c.star->hfr, reference->hfr);
        EXPECT_EQ(c.star->flux, reference->flux);
        EXPECT_EQ(c.star->peak, reference->peak);
    }
}

TEST(Views, GreyOfAColourPixelIsTheMeanOfItsBytes)
{
    // Three colour pixels and three padding bytes: 0 + 0 + 255, 30 + 60 + 90 and 1 + 1 + 2, each
    // over 3.
    const uint8_t bytes[] = {0, 0, 255, 30, 60, 90, 1, 1, 2, 0, 0, 0 /* padding */};
    // Width 3, height 1, 12 bytes a row; only 3 values come back, the padding dropped.
    const stars::GreyPicture g = stars::GreyValues(bytes, 3, 1, 12);
    ASSERT_EQ(g.values.size(), 3u);
    EXPECT_FLOAT_EQ(g.values[0], 85.0f);
    EXPECT_FLOAT_EQ(g.values[1], 60.0f);
    EXPECT_FLOAT_EQ(g.values[2], 4.0f / 3.0f);
}

} // namespace
