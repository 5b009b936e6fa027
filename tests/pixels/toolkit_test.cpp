/*
 * Checks the 24-bit picture operations: per-byte tone maps with their refusals and floating-point
 * errors; tone, solarization, geometry and channel operations on whole pictures; the edge and blur
 * kernels and their border values; and the guide-miss canceller on areas larger or smaller than
 * the bitmap. Pictures are Picture objects with padded rows, and random ones are seeded so each
 * run repeats. kindOf and refusalOf turn an operation's FloatingPointError or invalid_argument
 * into a value to compare. The Parallel tests run operations on 1, 2 and 3 OpenMP threads and
 * require bytes equal to the one-thread core sequence in core_sequence.h.
 */
#include "ops/pixels/Toolkit.h"
#include "tests/pixels/core_sequence.h"
#include "core/kernel.h"
#include "core/plane_owner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

using pixels::Rows24;
using Kind = FloatingPointError::Kind;

// A small 24-bit picture owning its bytes.  Rows are padded to a multiple
// of four bytes like a bitmap's, so a stride mistake shows.
struct Picture {
    int width, height;
    // Bytes per row: 3 · width rounded up to a multiple of 4. For example, 7 pixels take 21 bytes
    // and get a stride of 24.
    int stride;
    std::vector<uint8_t> bytes;
    // Every byte starts at fill, the padding included, which later checks rely on.
    Picture(int w, int h, uint8_t fill = 0)
        : width(w), height(h), stride((3 * w + 3) / 4 * 4), bytes(size_t(stride) * size_t(h), fill)
    {
    }
    Rows24 rows() { return {bytes.data(), stride, width, height}; }
    // Byte 0 of pixel (x, y); row y starts y · stride bytes in.
    uint8_t *at(int x, int y) { return bytes.data() + y * stride + 3 * x; }
    void setGrey(int x, int y, uint8_t v) { at(x, y)[0] = at(x, y)[1] = at(x, y)[2] = v; }
    uint8_t grey(int x, int y) { return at(x, y)[0]; }
    // Compares only the 3 · width pixel bytes of each row, so padding may differ; o must be at
    // least this picture's size.
    bool samePixels(Picture &o)
    {
        for (int y = 0; y < height; ++y)
            if (std::memcmp(at(0, y), o.at(0, y), 3 * size_t(width)) != 0)
                return false;
        return true;
    }
};

// Fills the pixel bytes from a Mersenne Twister with the given seed, keeping the low byte of each
// draw. The padding stays 0, and equal seeds give equal pictures.
Picture randomPicture(int w, int h, unsigned seed)
{
    Picture p(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int b = 0; b < 3 * w; ++b)
            p.at(0, y)[b] = uint8_t(rng());
    return p;
}

// Runs f and returns the kind of FloatingPointError it throws. When nothing is thrown it records a
// failure and returns Overflow only so there is a value; other exceptions pass through.
Kind kindOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const FloatingPointError &e) {
        return e.kind();
    }
    ADD_FAILURE() << "no floating-point error";
    return Kind::Overflow;
}

// Returns the message of an invalid_argument thrown by f, or "(accepted)" when f returns, so a
// refusal text can be compared with EXPECT_EQ.
std::string refusalOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const std::invalid_argument &e) {
        return e.what();
    }
    return "(accepted)";
}

// Runs with a given number of threads and restores the default.
#ifdef _OPENMP
struct Threads {
    int before;
    // Saves the thread count in force and restores it in the destructor, so one case's setting
    // does not carry into the next.
    explicit Threads(int n) : before(omp_get_max_threads()) { omp_set_num_threads(n); }
    ~Threads() { omp_set_num_threads(before); }
};
#else
struct Threads {
    // Without OpenMP the scope does nothing, and the thread loops repeat the same run.
    explicit Threads(int) {}
};
#endif

// The one-thread path through the core calls (core_sequence.h).
Picture coreConvolved(Picture &in, int kw, int kh, const std::function<void(RealPlane)> &fill)
{
    Picture out(in.width, in.height);
    // EXPECT rather than ASSERT, so a failed core run is reported and the zero-filled picture is
    // still returned.
    EXPECT_TRUE(reference::ConvolvedChannels(in.rows(), out.rows(), kw, kh, fill));
    return out;
}

void coreCancel(Picture &pic, int W, int H, const pixels::GuideMissParams &p)
{
    // ASSERT_TRUE in a helper returns only from coreCancel; the calling test carries on to its own
    // comparison.
    ASSERT_TRUE(reference::Cancel(pic.rows(), W, H, p));
}

// --- Tone operations --------------------------------------------------------

TEST(ToneBytes, NegativeGammaAndSabattier)
{
    // The gamma cases fit 255 · (v / 255)^g truncated. For g = 2, 128 gives 64.25 → 64; for g =
    // 0.5, 64 gives 127.75 → 127 and 1 gives √255 ≈ 15.97 → 15.
    struct Case {
        const char *name;
        std::function<uint8_t(uint8_t)> map;
        uint8_t in, out;
    } const cases[] = {
        {"negative 0", pixels::NegativeByte, 0, 255},
        {"negative 100", pixels::NegativeByte, 100, 155},
        {"negative 255", pixels::NegativeByte, 255, 0},
        {"gamma 2: 128", [](uint8_t v) { return pixels::GammaByte(v, 2); }, 128, 64},
        {"gamma 0.5: 64", [](uint8_t v) { return pixels::GammaByte(v, 0.5); }, 64, 127},
        {"gamma 0.5: 1", [](uint8_t v) { return pixels::GammaByte(v, 0.5); }, 1, 15},
        {"sabattier 255: 100", [](uint8_t v) { return pixels::SabattierByte(v, 255); }, 100, 100},
        {"sabattier 255: 254", [](uint8_t v) { return pixels::SabattierByte(v, 255); }, 254, 254},
        {"sabattier 255: 255", [](uint8_t v) { return pixels::SabattierByte(v, 255); }, 255, 0},
        {"sabattier 128: 100", [](uint8_t v) { return pixels::SabattierByte(v, 128); }, 100, 200},
        {"sabattier 128: 128", [](uint8_t v) { return pixels::SabattierByte(v, 128); }, 128, 0},
        {"sabattier 128: 200", [](uint8_t v) { return pixels::SabattierByte(v, 128); }, 200, 144},
        {"sabattier 510: 255", [](uint8_t v) { return pixels::SabattierByte(v, 510); }, 255, 128},
        {"sabattier -255: 1 keeps the low bits of -1", [](uint8_t v) { return pixels::SabattierByte(v, -255); }, 1,
         255},
        {"sabattier -1: 1 (remainder -0)", [](uint8_t v) { return pixels::SabattierByte(v, -1); }, 1, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.map(c.in), c.out) << c.name;
}

TEST(ToneBytes, GammaKeepsTheEndsAndTruncates)
{
    for (double g : {0.1, 0.5, 1.0, 2.0, 7.3}) {
        EXPECT_EQ(pixels::GammaByte(0, g), 0) << g;
        EXPECT_EQ(pixels::GammaByte(255, g), 255) << g;
    }
    // γ = 1 may come out one below, never more, never above.
    int below = 0;
    for (int v = 0; v < 256; ++v) {
        const int out = pixels::GammaByte(uint8_t(v), 1.0);
        EXPECT_TRUE(out == v || out == v - 1) << v;
        below += out == v - 1;
    }
    // At least one value must actually drop by one, so the truncation of a result just under v is
    // exercised, not merely allowed.
    EXPECT_GT(below, 0);
}

TEST(ToneBytes, RefusalsAndFloatingPointErrors)
{
    // A gamma of 0 or below is refused with invalid_argument and kGammaRefusedText. GammaRefusal
    // returns nullptr for an accepted value and that text otherwise, so a caller can check before
    // running.
    EXPECT_EQ(refusalOf([] { pixels::GammaByte(10, 0); }), pixels::kGammaRefusedText);
    EXPECT_EQ(refusalOf([] { pixels::GammaByte(10, -1); }), pixels::kGammaRefusedText);
    EXPECT_EQ(pixels::GammaRefusal(0.5), nullptr);
    EXPECT_STREQ(pixels::GammaRefusal(0), pixels::kGammaRefusedText);
    // A Sabattier parameter of 0 divides by zero: 0 / 0 is an invalid operation and 7 / 0 a
    // division by zero. Dividing 1 by the subnormal 1e−310 exceeds the double range and overflows,
    // while 0 over it is just 0.
    EXPECT_EQ(kindOf([] { pixels::SabattierByte(0, 0); }), Kind::InvalidOp);
    EXPECT_EQ(kindOf([] { pixels::SabattierByte(7, 0); }), Kind::ZeroDivide);
    EXPECT_EQ(kindOf([] { pixels::SabattierByte(1, 1e-310); }), Kind::Overflow);
    EXPECT_EQ(pixels::SabattierByte(0, 1e-310), 0);
}

TEST(TonePictures, NegativeTwiceRestoresAndGammaTwiceIsGammaOnce)
{
    Picture in = randomPicture(7, 5, 1), once(7, 5), twice(7, 5);
    pixels::Negative(in.rows(), once.rows());
    // Each channel byte becomes 255 minus the input byte.
    EXPECT_EQ(once.at(3, 2)[1], 255 - in.at(3, 2)[1]);
    pixels::Negative(once.rows(), twice.rows());
    // Negative is its own inverse on every byte.
    EXPECT_TRUE(twice.samePixels(in));

    Picture g1(7, 5), g2(7, 5);
    pixels::Gamma(in.rows(), g1.rows(), 2);
    pixels::Gamma(in.rows(), g2.rows(), 2);
    EXPECT_TRUE(g1.samePixels(g2));
    // Whole-picture Gamma applies GammaByte to each byte and gives the same bytes on a repeated
    // run.
    EXPECT_EQ(g1.at(4, 4)[2], pixels::GammaByte(in.at(4, 4)[2], 2));
}

TEST(TonePictures, ComaCorrectionIsTheGammaMapping)
{
    Picture in = randomPicture(9, 4, 2), coma(9, 4), gamma(9, 4);
    pixels::ComaCorrect(in.rows(), coma.rows(), 0.5);
    pixels::Gamma(in.rows(), gamma.rows(), 0.5);
    // ComaCorrect gives Gamma's bytes for the same parameter; the checks below read bytes 0 and 2
    // to see that every channel is mapped.
    EXPECT_TRUE(coma.samePixels(gamma));
    Picture grey(3, 1);
    grey.setGrey(0, 0, 128);
    grey.setGrey(1, 0, 64);
    Picture out(3, 1, 9);
    pixels::ComaCorrect(grey.rows(), out.rows(), 2);
    EXPECT_EQ(out.grey(0, 0), 64);
    EXPECT_EQ(out.at(0, 0)[2], 64);
    pixels::ComaCorrect(grey.rows(), out.rows(), 0.5);
    EXPECT_EQ(out.grey(1, 0), 127);
}

TEST(TonePictures, RefusedOrFailingParametersWriteNothing)
{
    // out starts at 77 everywhere; none of the four failing calls below may leave a pixel changed.
    Picture in(4, 3, 0), out(4, 3, 77);
    in.at(0, 0)[0] = 0; // the first byte decides the error of a zero step
    EXPECT_EQ(refusalOf([&] { pixels::Gamma(in.rows(), out.rows(), 0); }), pixels::kGammaRefusedText);
    EXPECT_EQ(refusalOf([&] { pixels::ComaCorrect(in.rows(), out.rows(), -2); }), pixels::kGammaRefusedText);
    EXPECT_EQ(kindOf([&] { pixels::Sabattier(in.rows(), out.rows(), 0); }), Kind::InvalidOp);
    in.at(0, 0)[0] = 9;
    EXPECT_EQ(kindOf([&] { pixels::Sabattier(in.rows(), out.rows(), 0); }), Kind::ZeroDivide);
    for (uint8_t b : out.bytes)
        ASSERT_TRUE(b == 77 || b == 0); // padding is 77 too
    EXPECT_EQ(out.grey(2, 2), 77);
}

// The expected rows match weights 5 on the row above, 5 on the pixel and −4 on the row below (the
// parallel test's solarization kernel), divided by their sum 6 and truncated, with cells outside
// the picture left out. Uniform 100 has no row above at the top, giving (5 − 4) · 100 / 6 = 16.7 →
// 16, and no row below at the bottom, giving 10 · 100 / 6 = 166.7 → 166.
TEST(Solarization, StepsAndUniformPictures)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> column; // top to bottom, on every column
        std::vector<uint8_t> want;
    } const cases[] = {
        {"dark above bright", {0, 0, 0, 255, 255, 255}, {0, 0, 0, 42, 255, 255}},
        {"bright above dark (its top row darkens too)", {255, 255, 255, 0, 0, 0}, {42, 255, 255, 212, 0, 0}},
        {"uniform 100", {100, 100, 100, 100}, {16, 100, 100, 166}},
        {"uniform 255", {255, 255, 255, 255}, {42, 255, 255, 255}},
    };
    for (const Case &c : cases) {
        const int h = int(c.column.size());
        Picture in(3, h), out(3, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 3; ++x)
                in.setGrey(x, y, c.column[size_t(y)]);
        pixels::Solarize(in.rows(), out.rows());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 3; ++x)
                for (int b = 0; b < 3; ++b)
                    EXPECT_EQ(out.at(x, y)[b], c.want[size_t(y)]) << c.name << " row " << y << " x " << x;
    }
}

// --- Geometry and colour channels -------------------------------------------

TEST(Geometry, MirrorReversesColumnsFlipReversesRows)
{
    Picture in = randomPicture(5, 2, 3), out(5, 2), again(5, 2);
    pixels::Mirror(in.rows(), out.rows());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(std::memcmp(out.at(x, y), in.at(4 - x, y), 3), 0) << x << ", " << y;
    // The base picture is unchanged, so a second mirror shows the same.
    pixels::Mirror(in.rows(), again.rows());
    // Mirror reads only its input, so repeating it on the same source reproduces out exactly.
    EXPECT_TRUE(again.samePixels(out));
    // One column, and an even number of them.
    Picture one = randomPicture(1, 3, 4), oneOut(1, 3);
    pixels::Mirror(one.rows(), oneOut.rows());
    EXPECT_TRUE(oneOut.samePixels(one));
    Picture two = randomPicture(2, 1, 5), twoOut(2, 1);
    pixels::Mirror(two.rows(), twoOut.rows());
    EXPECT_EQ(std::memcmp(twoOut.at(0, 0), two.at(1, 0), 3), 0);
    EXPECT_EQ(std::memcmp(twoOut.at(1, 0), two.at(0, 0), 3), 0);

    pixels::Flip(in.rows(), out.rows());
    // 15 bytes are the whole 5-pixel row, so the two rows must have swapped.
    EXPECT_EQ(std::memcmp(out.at(0, 0), in.at(0, 1), 15), 0);
    EXPECT_EQ(std::memcmp(out.at(0, 1), in.at(0, 0), 15), 0);
    // The base picture is unchanged, so a second flip shows the same.
    pixels::Flip(in.rows(), again.rows());
    EXPECT_TRUE(again.samePixels(out));
}

TEST(Geometry, ChannelSeparation)
{
    Picture in(2, 1), out(2, 1);
    in.at(0, 0)[0] = 10;
    in.at(0, 0)[1] = 20;
    in.at(0, 0)[2] = 30;
    const uint8_t want[3] = {10, 20, 30};
    for (int k = 0; k < 3; ++k) {
        // Channel k copies byte k of each pixel into all three bytes.
        pixels::Channel(in.rows(), out.rows(), k);
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(out.at(0, 0)[b], want[k]) << "channel " << k;
    }
    // A channel index of 3 and a destination of a different size are both refused with
    // invalid_argument.
    EXPECT_THROW(pixels::Channel(in.rows(), out.rows(), 3), std::invalid_argument);
    Picture small(1, 1);
    EXPECT_THROW(pixels::Mirror(in.rows(), small.rows()), std::invalid_argument);
}

// --- Edge enhancement and blur -----------------------------------------------

TEST(EdgeKernel, NormalisedWeightsPerStrength)
{
    // The weights fit a raw kernel with 10 − strength at the centre and −1 on the four sides,
    // divided by its sum 6 − strength. Strength 3 gives 7/3 and −1/3, matching the 7 and −1 the
    // parallel test fills. Strength 0 gives 10/6.
    struct Case {
        double strength, centre, side;
    } const cases[] = {{1, 1.8, -0.2}, {2, 2, -0.25}, {3, 7.0 / 3, -1.0 / 3},
                       {4, 3, -0.5},   {5, 5, -1},    {0, 10.0 / 6, -1.0 / 6}};
    for (const Case &c : cases) {
        RealPlaneOwner k = pixels::EdgeKernel(c.strength);
        // normalise_kernel divides by the weights' sum, so the expected values are the normalised
        // ones.
        normalise_kernel(3, 3, k.get());
        EXPECT_NEAR(k[1][1], c.centre, 1e-12) << c.strength;
        for (auto [i, j] : {std::pair{0, 1}, {1, 0}, {1, 2}, {2, 1}})
            EXPECT_NEAR(k[i][j], c.side, 1e-12) << c.strength;
        for (auto [i, j] : {std::pair{0, 0}, {0, 2}, {2, 0}, {2, 2}})
            EXPECT_EQ(k[i][j], 0.0) << c.strength;
    }
}

TEST(EdgeEnhance, UniformPicturesInteriorSidesCorners)
{
    struct Case {
        const char *name;
        double strength;
        uint8_t level;
        uint8_t interior, side, corner;
    } const cases[] = {
        {"strength 2 on 100", 2, 100, 100, 125, 150},
        {"strength 1 on 100", 1, 100, 100, 120, 140},
        // Sides weigh 2 − 3 × 0.25 = 1.25: 250, below the clamp; corners 1.5.
        {"strength 2 on 200: corners clamp", 2, 200, 200, 250, 255},
    };
    // Uniform pictures isolate the border rule: missing cells are dropped but the normalised
    // weights are not rescaled. At strength 2 a side pixel loses one −0.25 and keeps 1.25 · 100 =
    // 125; a corner loses two and gets 150.
    for (const Case &c : cases) {
        Picture in(5, 4, c.level), out(5, 4);
        pixels::EdgeEnhance(in.rows(), out.rows(), c.strength);
        EXPECT_EQ(out.grey(2, 1), c.interior) << c.name;
        EXPECT_EQ(out.grey(2, 2), c.interior) << c.name;
        EXPECT_EQ(out.grey(2, 0), c.side) << c.name;
        EXPECT_EQ(out.grey(0, 2), c.side) << c.name;
        EXPECT_EQ(out.grey(4, 1), c.side) << c.name;
        EXPECT_EQ(out.grey(2, 3), c.side) << c.name;
        for (auto [x, y] : {std::pair{0, 0}, {4, 0}, {0, 3}, {4, 3}})
            EXPECT_EQ(out.grey(x, y), c.corner) << c.name;
    }
}

TEST(EdgeEnhance, StrengthSixIsTheFloatingPointErrorAndOnePixelScales)
{
    Picture in(3, 3, 100), out(3, 3, 7);
    // At strength 6 the kernel sums to 0, so normalising is 0 / 0, an InvalidOp, and out keeps its
    // 7.
    EXPECT_EQ(kindOf([&] { pixels::EdgeEnhance(in.rows(), out.rows(), 6); }), Kind::InvalidOp);
    EXPECT_EQ(out.grey(1, 1), 7);
    Picture one(1, 1, 100), oneOut(1, 1);
    pixels::EdgeEnhance(one.rows(), oneOut.rows(), 2); // × 8/4
    // A 1 x 1 picture keeps only the centre weight, the raw centre over the sum.
    EXPECT_EQ(oneOut.grey(0, 0), 200);
    pixels::EdgeEnhance(one.rows(), oneOut.rows(), 4); // × 6/2, clamped
    EXPECT_EQ(oneOut.grey(0, 0), 255);
}

TEST(BlurKernel, SizesAndTheDefaultWeights)
{
    struct Case {
        double amount;
        int n;
    } const cases[] = {{1, 3}, {1.5, 4}, {10, 21}, {0.3, 1}, {0, 1}, {0.49, 1}, {0.5, 2}};
    // Sizes fit 2 · amount + 1 truncated: 1.5 gives 4, 0.49 gives 1.98 → 1, and 0.5 gives exactly
    // 2.
    for (const Case &c : cases)
        EXPECT_EQ(pixels::BlurKernelSize(c.amount), c.n) << c.amount;
    EXPECT_EQ(refusalOf([] { pixels::BlurKernelSize(-0.1); }), pixels::kBlurRefusedText);
    // An amount of 2e9 gives a size past the int range, reported as InvalidOp.
    EXPECT_EQ(kindOf([] { pixels::BlurKernelSize(2e9); }), Kind::InvalidOp);

    // Amount 1 weighs each cell by exp(−d²): 1 at the centre, e^−1 ≈ 0.3679 on the sides and e^−2
    // ≈ 0.1353 on the corners. Their sum is ≈ 3.0128, which normalises them to 0.3319, 0.1221 and
    // 0.0449.
    RealPlaneOwner k = pixels::BlurKernel(1);
    ASSERT_EQ(k.width(), 3);
    normalise_kernel(3, 3, k.get());
    EXPECT_NEAR(k[1][1], 0.3319, 5e-5);
    EXPECT_NEAR(k[0][1], 0.1221, 5e-5);
    EXPECT_NEAR(k[2][1], 0.1221, 5e-5);
    EXPECT_NEAR(k[0][0], 0.0449, 5e-5);
    EXPECT_NEAR(k[2][2], 0.0449, 5e-5);
    // Amount 0 has size 1, and its one weight divides a squared distance of 0 by 0², an InvalidOp.
    EXPECT_EQ(kindOf([] { pixels::BlurKernel(0); }), Kind::InvalidOp);
}

TEST(Blur, BordersOnePixelAndSmallAmounts)
{
    // A corner of a uniform picture keeps its own weight, two side weights and one corner weight:
    // 0.3319 + 2 · 0.1221 + 0.0449 = 0.621. So 255 → 158.4 → 158 and 100 → 62. A 1 x 1 picture
    // keeps only 0.3319 · 255 → 84.
    struct Case {
        const char *name;
        int w, h;
        double amount;
        uint8_t level;
        int x, y;
        uint8_t want;
    } const cases[] = {
        {"corner keeps 0.621 of 255", 6, 5, 1, 255, 0, 0, 158},
        {"corner keeps 0.621 of 100", 6, 5, 1, 100, 5, 4, 62},
        {"1 x 1 keeps the centre weight", 1, 1, 1, 255, 0, 0, 84},
        {"amount 0.3 is one cell", 4, 3, 0.3, 201, 0, 0, 201},
        {"amount 0.3 interior", 4, 3, 0.3, 201, 2, 1, 201},
    };
    for (const Case &c : cases) {
        Picture in(c.w, c.h, c.level), out(c.w, c.h);
        pixels::Blur(in.rows(), out.rows(), c.amount);
        EXPECT_EQ(out.grey(c.x, c.y), c.want) << c.name;
    }
    Picture in = randomPicture(5, 5, 4), out(5, 5);
    pixels::Blur(in.rows(), out.rows(), 0.3);
    // A one-cell kernel returns any picture unchanged.
    EXPECT_TRUE(out.samePixels(in));
}

TEST(Blur, ZeroAndNegativeAmountsChangeNothing)
{
    Picture in(4, 4, 100), out(4, 4, 3);
    // Amount 0 fails in floating point rather than being refused, which is why BlurRefusal(0)
    // gives nullptr.
    EXPECT_EQ(kindOf([&] { pixels::Blur(in.rows(), out.rows(), 0); }), Kind::InvalidOp);
    EXPECT_EQ(refusalOf([&] { pixels::Blur(in.rows(), out.rows(), -1); }), pixels::kBlurRefusedText);
    EXPECT_EQ(pixels::BlurRefusal(0), nullptr);
    // A kernel of 2000001 cells across cannot be had.
    try {
        pixels::Blur(in.rows(), out.rows(), 1e6);
        ADD_FAILURE() << "no allocation error";
    } catch (const pixels::AllocationError &e) {
        EXPECT_STREQ(e.what(), "メモリを確保できません");
    }
    // None of the three failures may have written into out.
    EXPECT_EQ(out.grey(1, 1), 3);
}

// --- Guide-miss canceller -----------------------------------------------------

const pixels::GuideMissParams kDefaults{0, 1, 0.2, 0};

// Byte 0 of each pixel in row y; the canceller tests use grey pictures, where one byte stands for
// all three.
std::vector<int> row(Picture &p, int y)
{
    std::vector<int> v;
    for (int x = 0; x < p.width; ++x)
        v.push_back(p.grey(x, y));
    return v;
}

// kDefaults is direction 0, flow 1, blur 0.2 and threshold 0. Flow 1 gives n = 5, with taps −1, 3,
// −1 two columns apart along the row. Inside the picture this is 300 − 100 − 100 = 100. The two
// end columns on each side miss one tap, giving 200, or 400 clamped to 255 at level 200.
TEST(GuideMissCanceller, DefaultsSharpenAlongTheRows)
{
    struct Case {
        const char *name;
        uint8_t level;
        std::vector<int> want; // every row, 9 columns
    } const cases[] = {
        {"uniform 100", 100, {200, 200, 100, 100, 100, 100, 100, 200, 200}},
        {"uniform 200", 200, {255, 255, 200, 200, 200, 200, 200, 255, 255}},
    };
    for (const Case &c : cases) {
        Picture p(9, 3, c.level);
        pixels::GuideMissCancel(p.rows(), 9, 3, kDefaults);
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(row(p, y), c.want) << c.name << " row " << y;
    }
    Picture dot(9, 5, 0);
    dot.setGrey(4, 2, 100);
    // A lone 100 becomes 3 · 100 → 255, and the pixels two columns away get −100 → 0.
    pixels::GuideMissCancel(dot.rows(), 9, 5, kDefaults);
    EXPECT_EQ(row(dot, 2), (std::vector<int>{0, 0, 0, 0, 255, 0, 0, 0, 0}));
    EXPECT_EQ(row(dot, 1), std::vector<int>(9, 0));
}

TEST(GuideMissCanceller, TwiceSharpensTwice)
{
    Picture p(9, 2, 100);
    pixels::GuideMissCancel(p.rows(), 9, 2, kDefaults);
    pixels::GuideMissCancel(p.rows(), 9, 2, kDefaults);
    // The second pass starts from [200, 200, 100, …]. Column 0 is 600 − 100 → 255, column 2 is 300
    // − 200 − 100 = 0, and column 4 is 300 − 100 − 100 = 100.
    EXPECT_EQ(row(p, 0), (std::vector<int>{255, 255, 0, 0, 100, 0, 0, 255, 255}));
}

TEST(GuideMissCanceller, OtherFlowAmountsKeepThePictureInPlace)
{
    struct Case {
        int flow;
        std::vector<int> want; // 12 columns of uniform 100
    } const cases[] = {
        {0, {200, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 200}},
        {2, {200, 200, 200, 100, 100, 100, 100, 100, 100, 200, 200, 200}},
    };
    // Flow m puts the taps m + 1 columns from the centre (n = 2m + 3), so m + 1 columns at each
    // end lose a tap: one column for flow 0, three for flow 2.
    for (const Case &c : cases) {
        Picture p(12, 2, 100);
        pixels::GuideMissCancel(p.rows(), 12, 2, {0, c.flow, 0.2, 0});
        EXPECT_EQ(row(p, 1), c.want) << "flow " << c.flow;
    }
}

TEST(GuideMissCanceller, DirectionsAgreeUpToOneLevel)
{
    Picture base = randomPicture(11, 9, 5);
    // Direction 180 against 0.
    Picture a = base, b = base;
    pixels::GuideMissCancel(a.rows(), 11, 9, {0, 1, 0.2, 0});
    pixels::GuideMissCancel(b.rows(), 11, 9, {180, 1, 0.2, 0});
    // Direction 90 against 0 on the transposed picture.
    Picture t(9, 11);
    for (int x = 0; x < 11; ++x)
        for (int y = 0; y < 9; ++y)
            std::memcpy(t.at(y, x), base.at(x, y), 3);
    Picture c = base;
    pixels::GuideMissCancel(c.rows(), 11, 9, {90, 1, 0.2, 0});
    pixels::GuideMissCancel(t.rows(), 9, 11, {0, 1, 0.2, 0});
    for (int x = 0; x < 11; ++x)
        for (int y = 0; y < 9; ++y)
            for (int k = 0; k < 3; ++k) {
                EXPECT_LE(std::abs(a.at(x, y)[k] - b.at(x, y)[k]), 1) << x << "," << y;
                // Differences of at most one level are allowed; a and c must still differ, so the
                // direction has an effect.
                EXPECT_LE(std::abs(c.at(x, y)[k] - t.at(y, x)[k]), 1) << x << "," << y;
            }
    EXPECT_FALSE(a.samePixels(c));
}

TEST(GuideMissCanceller, AThresholdAboveEveryValueMovesThePictureUpAndLeft)
{
    // A blur amount so small that the smoothing kernel is exactly one cell.
    Picture p(9, 3, 100);
    // Threshold 256 lies above every byte value. The expected rows are the sharpened row moved one
    // column left with 0 entering on the right, row 1 equal to row 0, and a bottom row of 0.
    pixels::GuideMissCancel(p.rows(), 9, 3, {0, 1, 0.01, 256});
    EXPECT_EQ(row(p, 0), (std::vector<int>{200, 100, 100, 100, 100, 100, 200, 200, 0}));
    EXPECT_EQ(row(p, 1), row(p, 0));
    EXPECT_EQ(row(p, 2), std::vector<int>(9, 0));
}

TEST(GuideMissCanceller, TheAreaIsTheControlsNotTheBitmaps)
{
    // Zoomed in: beyond the bitmap the canvas reads -1, red -1 and green and
    // blue 0, so the red of the last columns differs; writes there are lost.
    Picture in(6, 2, 100);
    pixels::GuideMissCancel(in.rows(), 12, 4, kDefaults);
    for (int y = 0; y < 2; ++y) {
        // Red is byte 2. At column 4 it is 300 − 100 − (−1) = 201, because the right tap at column
        // 6 lies outside the bitmap but inside the area. Green there reads 0, giving 200. Column 0
        // has its left tap outside the area altogether and gets 200.
        EXPECT_EQ(in.at(0, y)[2], 200);
        EXPECT_EQ(in.at(3, y)[2], 100);
        EXPECT_EQ(in.at(4, y)[2], 201);
        EXPECT_EQ(in.at(5, y)[2], 201);
        EXPECT_EQ(in.at(4, y)[1], 200);
        EXPECT_EQ(in.at(5, y)[0], 200);
    }
    // Zoomed out: only the top-left area is processed, its border is the
    // picture's border.
    Picture out(6, 2, 100);
    pixels::GuideMissCancel(out.rows(), 3, 1, kDefaults);
    // In the 3 x 1 area, column 1 has both taps outside the area and gives 3 · 100 → 255; pixels
    // outside the area keep 100.
    EXPECT_EQ(row(out, 0), (std::vector<int>{200, 255, 200, 100, 100, 100}));
    EXPECT_EQ(row(out, 1), std::vector<int>(6, 100));
}

TEST(GuideMissCanceller, AZoomedAreaCostsOnlyThePictureAndGivesTheSameBytes)
{
    // The straightforward computation over the whole area against the
    // bounded one, where the area reaches past the bitmap by less than,
    // exactly and more than the kernels' reach (n = 2m + 3), and far more.
    const pixels::GuideMissParams params[] = {
        kDefaults, {0, 0, 0.2, 0}, {45, 2, 1.3, 128}, {300, 3, 1.5, 200}, {0, 1, 0.01, 256}, {90, 4, 4, 256},
    };
    const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {6, 2}, {9, 7}};
    for (const auto &p : params)
        for (auto [w, h] : sizes) {
            // n is the kernel side. The areas pass the bitmap by n − 1, n, n + 1 and much more, on
            // one axis or both.
            const int n = 2 * p.flow + 3;
            const std::pair<int, int> areas[] = {{w + n - 1, h + n - 1}, {w + n, h},       {w, h + n + 1},
                                                 {w + n + 1, h + n},     {16 * w, 16 * h}, {3 * w + 40, 2 * h + 37}};
            for (auto [W, H] : areas) {
                // want and got start from the same seeded picture, so any byte difference comes
                // from the two computations.
                Picture want = randomPicture(w, h, unsigned(7 * w + h + p.flow));
                Picture got = want;
                // The reference works the whole W x H area cell by cell, reading −1 beyond the
                // bitmap.
                coreCancel(want, W, H, p);
                pixels::GuideMissCancel(got.rows(), W, H, p);
                EXPECT_TRUE(got.samePixels(want)) << "flow " << p.flow << " at " << p.direction << " degrees, " << w
                                                  << " x " << h << " in " << W << " x " << H;
            }
        }
    // An area of 2000000000 x 2000000000 costs what one just past the
    // kernels' reach does, and gives its bytes.
    Picture want = randomPicture(5, 4, 9);
    Picture got = want;
    coreCancel(want, 5 + 20, 4 + 20, {30, 2, 0.8, 150});
    // The 2000000000 x 2000000000 area must give the same bytes as the 25 x 24 reference run.
    pixels::GuideMissCancel(got.rows(), 2000000000, 2000000000, {30, 2, 0.8, 150});
    EXPECT_TRUE(got.samePixels(want));
}

TEST(GuideMissCanceller, FailuresLeaveThePictureUntouched)
{
    Picture p(5, 5, 100);
    // Flow −1 is refused with kFlowRefusedText, while flow 0 is accepted, as FlowRefusal shows.
    EXPECT_EQ(refusalOf([&] { pixels::GuideMissCancel(p.rows(), 5, 5, {0, -1, 0.2, 0}); }), pixels::kFlowRefusedText);
    EXPECT_EQ(pixels::FlowRefusal(0), nullptr);
    // With blur 0, the first smoothing weight, at the kernel's corner, divides a nonzero squared
    // distance by 0 · 0, a ZeroDivide.
    EXPECT_EQ(kindOf([&] { pixels::GuideMissCancel(p.rows(), 5, 5, {0, 1, 0, 0}); }), Kind::ZeroDivide);
    // Flows of INT32_MAX and 1000000 cannot get their kernels; like the failures above, they must
    // leave every pixel at 100.
    EXPECT_THROW(pixels::GuideMissCancel(p.rows(), 5, 5, {0, INT32_MAX, 0.2, 0}), pixels::AllocationError);
    EXPECT_THROW(pixels::GuideMissCancel(p.rows(), 5, 5, {0, 1000000, 0.2, 0}), pixels::AllocationError);
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(row(p, y), std::vector<int>(5, 100));
    // A negative blur amount acts as its absolute value.
    Picture neg(7, 4, 90), pos(7, 4, 90);
    neg.setGrey(3, 2, 10);
    pos.setGrey(3, 2, 10);
    // Blur enters only as blur · blur, so −0.7 and 0.7 give the same weights and bytes.
    pixels::GuideMissCancel(neg.rows(), 7, 4, {30, 1, -0.7, 200});
    pixels::GuideMissCancel(pos.rows(), 7, 4, {30, 1, 0.7, 200});
    EXPECT_TRUE(neg.samePixels(pos));
}

TEST(EmptyPictures, EveryOperationAcceptsThemAndWritesNothing)
{
    using Run = std::function<void(const Rows24 &, const Rows24 &)>;
    const struct {
        const char *name;
        Run run;
    } operations[] = {
        {"Negative", [](const Rows24 &i, const Rows24 &o) { pixels::Negative(i, o); }},
        {"Gamma", [](const Rows24 &i, const Rows24 &o) { pixels::Gamma(i, o, 2); }},
        {"ComaCorrect", [](const Rows24 &i, const Rows24 &o) { pixels::ComaCorrect(i, o, 2); }},
        {"Sabattier", [](const Rows24 &i, const Rows24 &o) { pixels::Sabattier(i, o, 0); }}, // no byte, no division
        {"Solarize", [](const Rows24 &i, const Rows24 &o) { pixels::Solarize(i, o); }},
        {"Mirror", [](const Rows24 &i, const Rows24 &o) { pixels::Mirror(i, o); }},
        {"Flip", [](const Rows24 &i, const Rows24 &o) { pixels::Flip(i, o); }},
        {"Channel", [](const Rows24 &i, const Rows24 &o) { pixels::Channel(i, o, 1); }},
        {"EdgeEnhance", [](const Rows24 &i, const Rows24 &o) { pixels::EdgeEnhance(i, o, 2); }},
        {"Blur", [](const Rows24 &i, const Rows24 &o) { pixels::Blur(i, o, 2); }},
        {"GuideMissCancel",
         [](const Rows24 &i, const Rows24 &) { pixels::GuideMissCancel(i, i.width, i.height, kDefaults); }},
        {"GuideMissCancel outside the bitmap",
         [](const Rows24 &i, const Rows24 &) { pixels::GuideMissCancel(i, 3, 2, kDefaults); }},
    };
    for (auto [w, h] : {std::pair{0, 0}, {0, 5}, {4, 0}}) {
        // Both pictures point at guard bytes: an operation that wrote a pixel
        // of an empty picture would change them (and AddressSanitizer would
        // catch a write beyond them).
        std::vector<uint8_t> in(64, 0xA5), out(64, 0x5A);
        // The stride rounds 3 · w up to a multiple of 4 as Picture does, which is 0 for an empty
        // row.
        const std::ptrdiff_t stride = (3 * w + 3) / 4 * 4;
        const Rows24 i{in.data(), stride, w, h}, o{out.data(), stride, w, h};
        for (const auto &op : operations) {
            // Each operation must not throw and must leave both guard buffers exactly as filled.
            EXPECT_NO_THROW(op.run(i, o)) << op.name << " on " << w << " x " << h;
            EXPECT_EQ(in, std::vector<uint8_t>(64, 0xA5)) << op.name << " on " << w << " x " << h;
            EXPECT_EQ(out, std::vector<uint8_t>(64, 0x5A)) << op.name << " on " << w << " x " << h;
        }
    }
}

// --- Parallel against one thread ----------------------------------------------

TEST(Parallel, PictureOperationsMatchTheOneThreadCoreSequence)
{
    // Large enough to be split over the threads; edge strengths 3 and 4.5
    // renormalise to a kernel that no longer sums to exactly 1.
    Picture in = randomPicture(301, 203, 12);
    // Each case pairs an operation with the raw kernel the core sequence convolves. Edge strength
    // s is 10 − s at the centre with −1 on the sides, solarization is 5, 5, −4 down the middle
    // column, and blur 1.5 is a 4 x 4 Gaussian centred between cells at 1.5.
    struct Case {
        const char *name;
        int kw;
        std::function<void(const Rows24 &, const Rows24 &)> run;
        std::function<void(RealPlane)> fill;
    } const cases[] = {
        {"edge 3", 3, [](auto &i, auto &o) { pixels::EdgeEnhance(i, o, 3); },
         [](RealPlane k) {
             k[1][1] = 7;
             k[0][1] = k[1][0] = k[1][2] = k[2][1] = -1;
         }},
        {"edge 4.5", 3, [](auto &i, auto &o) { pixels::EdgeEnhance(i, o, 4.5); },
         [](RealPlane k) {
             k[1][1] = 5.5;
             k[0][1] = k[1][0] = k[1][2] = k[2][1] = -1;
         }},
        {"solarization", 3, [](auto &i, auto &o) { pixels::Solarize(i, o); },
         [](RealPlane k) {
             k[1][0] = 5;
             k[1][1] = 5;
             k[1][2] = -4;
         }},
        {"blur 1.5", 4, [](auto &i, auto &o) { pixels::Blur(i, o, 1.5); },
         [](RealPlane k) {
             for (int i = 0; i < 4; ++i)
                 for (int j = 0; j < 4; ++j)
                     k[i][j] = std::exp(-((i - 1.5) * (i - 1.5) + (j - 1.5) * (j - 1.5)) / (1.5 * 1.5));
         }},
    };
    for (const Case &c : cases) {
        // The reference is computed once per case and compared with the runs on 1, 2 and 3
        // threads.
        Picture want = coreConvolved(in, c.kw, c.kw, c.fill);
        for (int threads : {1, 2, 3}) {
            // The scope sets the thread count for this iteration and restores it when the
            // iteration ends.
            Threads scope(threads);
            Picture got(in.width, in.height);
            c.run(in.rows(), got.rows());
            EXPECT_TRUE(got.samePixels(want)) << c.name << " on " << threads << " threads";
        }
    }
}

TEST(Parallel, CancellerMatchesTheOneThreadCoreSequence)
{
    struct Case {
        const char *name;
        int W, H;
        pixels::GuideMissParams p;
    } const cases[] = {
        {"45 degrees, flow 2, smoothing below 128", 260, 190, {45, 2, 1.3, 128}},
        {"defaults", 257, 260, kDefaults},
        {"zoomed in, 300 degrees", 320, 260, {300, 1, 0.6, 90}},
    };
    for (const Case &c : cases) {
        // The same seed is used for every case. Each area reaches past the 257 x 190 picture: by 3
        // columns, by 70 rows, or on both axes.
        Picture want = randomPicture(257, 190, 13);
        Picture got = want;
        coreCancel(want, c.W, c.H, c.p);
        // The canceller changes the picture in place, so got and want each hold their own copy.
        pixels::GuideMissCancel(got.rows(), c.W, c.H, c.p);
        EXPECT_TRUE(got.samePixels(want)) << c.name;
    }
}

} // namespace
