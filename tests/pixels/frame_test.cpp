/*
 * Checks the frame path: grid statistics (sample count, minimum, mean) and the variance of a
 * plane, and the error CheckMean raises when there are no samples. It also covers Render's mapping
 * of samples to display levels from a given minimum and mean, ShowFrame running that sequence onto
 * a BufferScreen, and the 24-bit encoding of raw samples as ColorAt and DecodeRawSample read it
 * back. The last test copies each plane into row-major order and requires the row functions
 * (RowStatistics, RenderRows, EncodeRows) to give exactly the plane functions' numbers and bytes.
 * Planes come from filled and are indexed [x][y].
 */
#include "ops/pixels/Frame.h"
#include "core/plane_owner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Allocates a w x h plane and sets every sample to v; a failed allocation is reported through
// EXPECT_EQ rather than ending the test.
PlaneOwner filled(int w, int h, int v)
{
    PlaneOwner p;
    EXPECT_EQ(p.allocate(w, h), 0);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            p[x][y] = v;
    return p;
}

TEST(FrameStatistics, GridOfAThousandSquareFrameIs245By245)
{
    PlaneOwner p = filled(1000, 1000, 7);
    const pixels::FrameStatistics st = pixels::GridStatistics(p.get(), 1000, 1000);
    // The count is a double compared exactly: 245 grid points along each 1000-sample side.
    EXPECT_EQ(st.count, 245.0 * 245.0);
    // The last grid point is 986: a sample at 990 is never seen.
    p[990][10] = 0;
    // The 3 at the last grid point must lower the minimum while the 0 at column 990 must not, so
    // the minimum is taken over grid points only.
    p[986][986] = 3;
    EXPECT_EQ(pixels::GridStatistics(p.get(), 1000, 1000).minimum, 3);
}

TEST(FrameStatistics, FramesWithoutAGridTakeEverySample)
{
    struct Case {
        const char *name;
        int w, h;
    } const cases[] = {
        {"20 x 500", 20, 500}, {"500 x 20", 500, 20}, {"5 x 5", 5, 5}, {"1 x 1", 1, 1}, {"21 x 20", 21, 20},
    };
    for (const Case &c : cases) {
        PlaneOwner p = filled(c.w, c.h, 100);
        p[c.w - 1][c.h - 1] = 40; // the last sample, never on a grid
        const pixels::FrameStatistics st = pixels::GridStatistics(p.get(), c.w, c.h);
        // n is a double so the expected mean below is worked in floating point.
        const double n = double(c.w) * c.h;
        EXPECT_EQ(st.count, n) << c.name;
        EXPECT_EQ(st.minimum, 40) << c.name;
        EXPECT_EQ(st.mean, (100 * (n - 1) + 40) / n) << c.name;
        pixels::CheckMean(st); // no error
        // The expected variance divides by n − 1, so the 1 x 1 case has none and is skipped.
        if (n > 1) {
            const double d = 100 - st.mean, e = 40 - st.mean;
            // One sample sits at 40 and n − 1 at 100. For 5 x 5 the mean is 97.6, d = 2.4 and e =
            // −57.6, so the variance is (24 · 5.76 + 3317.76) / 24 = 144.
            EXPECT_DOUBLE_EQ(pixels::GridVariance(p.get(), c.w, c.h, st.mean), ((n - 1) * d * d + e * e) / (n - 1))
                << c.name;
        }
    }
    // 21 x 21 has a grid of one sample, (10, 10).
    PlaneOwner p = filled(21, 21, 100);
    p[10][10] = 7;
    // There is only one grid point, and the minimum 7 shows it is (10, 10) with every other sample
    // left out.
    EXPECT_EQ(pixels::GridStatistics(p.get(), 21, 21).count, 1);
    EXPECT_EQ(pixels::GridStatistics(p.get(), 21, 21).minimum, 7);
}

TEST(FrameStatistics, NoSamplesRaisesInvalidOperation)
{
    // A null 0 x 0 plane yields count 0, and CheckMean must then raise an InvalidOp
    // FloatingPointError; reaching FAIL means it returned normally.
    const pixels::FrameStatistics st = pixels::GridStatistics(nullptr, 0, 0);
    EXPECT_EQ(st.count, 0);
    try {
        pixels::CheckMean(st);
        FAIL() << "no error";
    } catch (const FloatingPointError &e) {
        EXPECT_EQ(e.kind(), FloatingPointError::Kind::InvalidOp);
    }
}

TEST(FrameRender, MeanTenAboveMinimumShows0_50_255)
{
    PlaneOwner frame = filled(4, 1, 0);
    // The display starts at −1 so that a cell Render failed to write would show.
    PlaneOwner display = filled(4, 1, -1);
    const int samples[] = {1000, 1010, 1051, 1500};
    for (int x = 0; x < 4; ++x)
        frame[x][0] = samples[x];
    // Render is given the minimum 1000 and mean 1010 instead of working them out. The minimum maps
    // to 0 and the mean to 50, which is 5 levels per unit of the 10-unit spread. So 51 above the
    // minimum reaches exactly 255, and 500 above it clamps to 255.
    pixels::Render(frame.get(), display.get(), 4, 1, 1000, 1010.0);
    EXPECT_EQ(display[0][0], 0);
    EXPECT_EQ(display[1][0], 50);
    EXPECT_EQ(display[2][0], 255);
    EXPECT_EQ(display[3][0], 255);
}

TEST(FrameRender, MeanEqualToMinimumShowsOneFlatLevel)
{
    // The minimum at the flat level; off the grid, samples above and below
    // it at the limits the quotient runs to.
    PlaneOwner frame = filled(4, 1, 100);
    frame[1][0] = 140;
    frame[2][0] = 60;
    // Whichever flat level is passed appears at every sample equal to the minimum, while 140 and
    // 60 go to the limits 255 and 0.
    for (const int flat : {pixels::kFlatLevel, pixels::kBlankLevel}) {
        PlaneOwner display = filled(4, 1, -7);
        pixels::Render(frame.get(), display.get(), 4, 1, 100, 100.0, flat);
        EXPECT_EQ(display[0][0], flat);
        EXPECT_EQ(display[1][0], 255);
        EXPECT_EQ(display[2][0], 0);
        EXPECT_EQ(display[3][0], flat);
    }
    EXPECT_EQ(pixels::kFlatLevel, 50); // the mean's level
}

TEST(FrameRender, ConstantFrameThroughTheSequence)
{
    PlaneOwner frame = filled(30, 30, 1234);
    PlaneOwner display = filled(30, 30, -1);
    pixels::BufferScreen screen(30, 30);
    // With the mean equal to the minimum, every display cell must land on kFlatLevel, the flat
    // case of Render.
    const pixels::FrameShown shown = pixels::ShowFrame(frame.get(), display.get(), 30, 30, true, screen);
    EXPECT_EQ(shown.statistics.mean, 1234);
    EXPECT_EQ(shown.statistics.minimum, 1234);
    EXPECT_EQ(shown.variance, 0);
    for (int x = 0; x < 30; ++x)
        for (int y = 0; y < 30; ++y)
            ASSERT_EQ(display[x][y], pixels::kFlatLevel);
    // The screen's picture ends with the raw samples.
    EXPECT_EQ(pixels::DecodeRawSample(screen.Bytes().data()), 1234);
}

TEST(FrameEncoding, RawSamplesKeepTheirValueThroughTheColourValue)
{
    const int samples[] = {0, 256, 1048, 33816, 65535};
    std::vector<uint8_t> bytes(3 * 5);
    // Rows24 is {bytes, stride in bytes, width, height}: here 5 packed 3-byte pixels with a stride
    // of 15.
    const pixels::Rows24 rows{bytes.data(), 15, 5, 1};
    PlaneOwner frame;
    ASSERT_EQ(frame.allocate(5, 1), 0);
    for (int x = 0; x < 5; ++x)
        frame[x][0] = samples[x];
    pixels::FillRaw(frame.get(), rows);
    // 33816 is 0x8418: byte 0 holds bits 16 and up (0), byte 1 bits 8–15 (132) and byte 2 the low
    // byte (24).
    EXPECT_EQ(bytes[3 * 3 + 0], 0);
    EXPECT_EQ(bytes[3 * 3 + 1], 132);
    EXPECT_EQ(bytes[3 * 3 + 2], 24);
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(pixels::ColorAt(rows, x, 0), samples[x]);
        EXPECT_EQ(pixels::DecodeRawSample(rows.at(x, 0)), samples[x]);
    }
    // Columns outside the picture on either side read −1 rather than a sample.
    EXPECT_EQ(pixels::ColorAt(rows, 5, 0), -1);
    EXPECT_EQ(pixels::ColorAt(rows, -1, 0), -1);
}

TEST(ColourSplit, OrdinaryColoursAndTheInvalidColour)
{
    struct Case {
        int c, red, green, blue;
    } const cases[] = {
        {0x00102030, 0x30, 0x20, 0x10},
        {0x00FFFFFF, 255, 255, 255},
        {0, 0, 0, 0},
        {-1, -1, 0, 0},
    };
    for (const Case &c : cases) {
        // SplitColor takes red from the low byte and blue from bits 16–23. −1, the value read
        // outside a picture, gives red −1 with green and blue 0.
        const pixels::Rgb rgb = pixels::SplitColor(c.c);
        EXPECT_EQ(rgb.red, c.red) << c.c;
        EXPECT_EQ(rgb.green, c.green) << c.c;
        EXPECT_EQ(rgb.blue, c.blue) << c.c;
    }
}

} // namespace

// The row-major path of files gives the plane path's numbers and bytes on
// frames with and without a grid, flat frames, the extremes of the sample
// range and frames whose sides are not multiples of the tiles.
TEST(FrameRows, SameStatisticsLevelsAndEncodingAsThePlanes)
{
    struct Case {
        const char *name;
        int w, h;
        int (*sample)(int x, int y);
        int flat;
    } const cases[] = {
        {"ramp with stars", 300, 170,
         [](int x, int y) { return 900 + (x * 7 + y * 13) % 300 + ((x % 37 == 5 && y % 29 == 3) ? 40000 : 0); }, 50},
        {"whole range", 131, 67, [](int x, int y) { return (x * 65535 / 130 + y) % 65536; }, 50},
        {"flat", 64, 64, [](int, int) { return 1234; }, 50},
        {"flat but one hot pixel", 64, 64, [](int x, int y) { return x == 3 && y == 60 ? 2000 : 1234; }, 50},
        {"all blank", 40, 30, [](int, int) { return 0; }, 0},
        {"no grid", 20, 500, [](int x, int y) { return 100 + x * y; }, 50},
        {"one row", 700, 1, [](int x, int) { return 5 * x; }, 50},
    };
    for (const Case &c : cases) {
        PlaneOwner frame;
        ASSERT_EQ(frame.allocate(c.w, c.h), 0);
        // rows holds the same samples in row-major order; the uint16_t casts are exact because
        // every case stays within 0 to 65535.
        std::vector<uint16_t> rows(std::size_t(c.w) * c.h);
        for (int x = 0; x < c.w; ++x)
            for (int y = 0; y < c.h; ++y)
                frame[x][y] = c.sample(x, y);
        for (int x = 0; x < c.w; ++x)
            for (int y = 0; y < c.h; ++y)
                rows[std::size_t(y) * c.w + x] = static_cast<uint16_t>(frame[x][y]);
        // The callback copies row y, c.w samples, into out; the row functions see the frame only
        // through it.
        const pixels::RawRow row = [&](int y, uint16_t *out) {
            std::copy_n(rows.data() + std::size_t(y) * c.w, c.w, out);
        };

        const pixels::FrameStatistics planes = pixels::GridStatistics(frame.get(), c.w, c.h);
        const pixels::FrameStatistics byRows = pixels::RowStatistics(c.w, c.h, row);
        // Equality is exact, the mean included, so the row path must produce the identical double.
        EXPECT_EQ(byRows.sum, planes.sum) << c.name;
        EXPECT_EQ(byRows.count, planes.count) << c.name;
        EXPECT_EQ(byRows.minimum, planes.minimum) << c.name;
        EXPECT_EQ(byRows.mean, planes.mean) << c.name;

        PlaneOwner display;
        ASSERT_EQ(display.allocate(c.w, c.h), 0);
        pixels::Render(frame.get(), display.get(), c.w, c.h, planes.minimum, planes.mean, c.flat);
        const std::ptrdiff_t stride = c.w + 5; // rows need not be packed
        // Bytes past each row's width keep 0xee and are never compared.
        std::vector<uint8_t> grey(std::size_t(stride) * c.h, 0xee);
        pixels::RenderRows(c.w, c.h, row, planes.minimum, planes.mean, c.flat, grey.data(), stride);
        std::vector<uint8_t> raw(std::size_t(c.w) * c.h * 3), coded(raw.size());
        const Rows24 rawRows{raw.data(), std::ptrdiff_t(c.w) * 3, c.w, c.h};
        pixels::FillRaw(frame.get(), rawRows);
        // Both encodings use packed rows of 3 · w bytes, so the whole buffers can be compared at
        // once.
        pixels::EncodeRows(c.w, c.h, row, Rows24{coded.data(), std::ptrdiff_t(c.w) * 3, c.w, c.h});
        EXPECT_EQ(coded, raw) << c.name;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_EQ(grey[std::size_t(y) * stride + x], display[x][y]) << c.name << " at " << x << ", " << y;
    }
}
