// The steps of one star's measurement on tiny pictures: the blank core, the
// signal check, the cutout and the aperture.
#include "stars/Internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace stars::detail;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A picture drawn as text: '.' 0, '#' blank, a digit its value.
struct Picture {
    int width = 0, height = 0;
    std::vector<double> values;
    explicit Picture(const std::vector<std::string> &rows) : width(int(rows[0].size())), height(int(rows.size()))
    {
        for (const std::string &row : rows)
            for (char c : row)
                values.push_back(c == '#' ? kNaN : c == '.' ? 0.0 : double(c - '0'));
    }
    Picture(int w, int h, double fill) : width(w), height(h), values(std::size_t(w) * h, fill) {}
    double &at(int x, int y) { return values[std::size_t(y) * width + x]; }
    stars::View<double> view() const { return {values.data(), width, height, width}; }
};

TEST(MeasureSteps, BlankCoreIsTheBlankBlobAtThePeakWhoseCentreIsBlank)
{
    struct Case {
        const char *name;
        std::vector<std::string> rows;
        int px, py;
        bool found;
        double x, y;
        int pixels;
    } const cases[] = {
        {"no blanks", {".....", ".....", "..9..", ".....", "....."}, 2, 2, false, 0, 0, 0},
        {"three by three below the peak",
         {".......", "...9...", "..###..", "..###..", "..###..", "......."},
         3,
         1,
         true,
         3,
         3,
         9},
        {"one pixel beside the peak", {".....", ".....", "..9#.", ".....", "....."}, 2, 2, true, 3, 2, 1},
        {"not touching the peak's 3 x 3",
         {"......", "9.....", "......", "...##.", "...##.", "......"},
         0,
         1,
         false,
         0,
         0,
         0},
        {"a ring about a valid centre", {".....", ".###.", ".#9#.", ".###.", "....."}, 2, 2, false, 2, 2, 8},
    };
    for (const Case &c : cases) {
        const Picture p(c.rows);
        const stars::View<double> v = p.view();
        const Surroundings<double> s(v, c.px, c.py);
        const BlankCore core = BlankCoreAt(s, c.px, c.py);
        EXPECT_EQ(core.found, c.found) << c.name;
        EXPECT_EQ(core.pixels, c.pixels) << c.name;
        if (c.found) {
            EXPECT_DOUBLE_EQ(core.x, c.x) << c.name;
            EXPECT_DOUBLE_EQ(core.y, c.y) << c.name;
        }
    }
    // A blank column through the picture reaches the limit: a region, not a
    // core.
    Picture column(9, 2 * kMaxCoreRadius + 9, 0.0);
    for (int y = 0; y < column.height; ++y)
        column.at(4, y) = kNaN;
    column.at(3, 30) = 9;
    const stars::View<double> v = column.view();
    EXPECT_FALSE(BlankCoreAt(Surroundings<double>(v, 3, 30), 3, 30).found);
}

TEST(MeasureSteps, SignalCheckWantsThePeakAndASecondPixel)
{
    Background bg;
    bg.level = 10;
    bg.noise = 1;
    struct Case {
        const char *name;
        std::vector<std::string> rows;
        bool stands;
    } const cases[] = {
        // The peak more than 5 x noise above, a second pixel more than half that.
        {"peak 6 above, a neighbour 2 above", {"...", ".6.", ".2."}, false},
        {"peak 6 above, a neighbour 3 above", {"...", ".6.", "..3"}, true},
        {"peak 5 above (not more)", {"...", ".5.", "4.."}, false},
        {"peak alone", {"...", ".9.", "..."}, false},
    };
    for (const Case &c : cases) {
        Picture p(c.rows);
        for (double &value : p.values)
            value += 10;
        const stars::View<double> v = p.view();
        const Surroundings<double> s(v, 1, 1);
        const PeakValues peak = PeakOf(s, 1, 1);
        EXPECT_EQ(StandsOut(s, 1, 1, peak.top, bg, 5), c.stands) << c.name;
    }
}

TEST(MeasureSteps, CutoutAndApertureOnAFlatDisc)
{
    // Every value 1 above a background of 0: the aperture's flux is the
    // disc's area, its half-flux radius r / sqrt 2.
    Picture p(41, 41, 1.0);
    const stars::View<double> v = p.view();
    const Surroundings<double> s(v, 20, 20);
    for (const double r : {3.0, 7.5}) {
        const ApertureSums sums = ApertureOf(s, 20.3, 19.8, r, 0, Fitted{});
        EXPECT_NEAR(sums.flux, M_PI * r * r, 1e-9) << r;
        EXPECT_NEAR(sums.area, M_PI * r * r, 1e-9) << r;
        EXPECT_NEAR(sums.hfr, r / std::sqrt(2.0), 1e-5) << r;
        EXPECT_EQ(sums.substituted, 0);
    }
    // Pixels whose centres lie within the radius; at the picture's edge the
    // missing pixels are counted and take the profile's value (none here).
    const Cutout cut = CutoutOf(s, 20, 20, 2.5, 0, std::numeric_limits<double>::infinity());
    EXPECT_EQ(cut.samples.size(), 21u);
    EXPECT_FALSE(cut.saturated);
    const ApertureSums edge = ApertureOf(s, 0, 20, 3, 0, Fitted{});
    EXPECT_GT(edge.substituted, 0);
    EXPECT_NEAR(edge.flux, M_PI * 9 / 2 + 3 * 1 * 0.5 * 2 / 2, 3.5); // about half the disc and the column
    // A cutout larger than the fits take is read on a subgrid.
    Picture big(401, 401, 1.0);
    const stars::View<double> bv = big.view();
    const Cutout large = CutoutOf(Surroundings<double>(bv, 200, 200), 200, 200, 150, 0, 2.0);
    EXPECT_LE(large.samples.size(), kMostFitSamples);
    EXPECT_GT(large.samples.size(), kMostFitSamples / 2);
    // Saturated pixels are left out and noted.
    big.at(200, 200) = 5;
    const Cutout saturated = CutoutOf(Surroundings<double>(bv, 200, 200), 200, 200, 2.5, 0, 5);
    EXPECT_TRUE(saturated.saturated);
    EXPECT_EQ(saturated.samples.size(), 20u);
}

} // namespace
