// The aperture's pixel weights and the robust background statistics.
#include "stars/Internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using stars::detail::CircleSquareOverlap;
using stars::detail::SigmaClip;

// The overlap by brute force: the share of 400 x 400 points of the square
// inside the circle.
double CountedOverlap(double x0, double y0, double r)
{
    // The unit square spans x0 to x0 + 1 and y0 to y0 + 1, the circle is centred on the origin,
    // and each point is the centre of a grid cell.
    constexpr int n = 400;
    int inside = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double x = x0 + (i + 0.5) / n, y = y0 + (j + 0.5) / n;
            inside += x * x + y * y < r * r;
        }
    return double(inside) / (n * n);
}

TEST(CircleSquareOverlap, KnownAreas)
{
    // For example, a square centred on the origin with r = 0.5 holds the inscribed disc, π/4. The
    // circle of radius √2 through (1, 1) only touches that square's corner, giving 0. Radii of
    // zero or below give 0.
    struct Case {
        const char *name;
        double x0, y0, r, area;
    } cases[] = {
        {"square far inside", -0.5, -0.5, 5, 1},
        {"square far outside", 3, 3, 1, 0},
        {"circle inside the square", -0.5, -0.5, 0.3, M_PI * 0.09},
        {"inscribed circle", -0.5, -0.5, 0.5, M_PI / 4},
        {"quarter disc", 0, 0, 1, M_PI / 4},
        {"quarter disc from below left", -1, -1, 1, M_PI / 4},
        {"half of a half-unit disc", 0, -0.5, 0.5, M_PI / 8},
        {"circumscribed circle", -0.5, -0.5, std::sqrt(0.5), 1},
        {"touching a corner", 1, 1, std::sqrt(2.0), 0},
        {"zero radius", -0.5, -0.5, 0, 0},
        {"negative radius", -0.5, -0.5, -1, 0},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(CircleSquareOverlap(c.x0, c.y0, c.r), c.area, 1e-12) << c.name;
}

TEST(CircleSquareOverlap, AgreesWithCountingPoints)
{
    std::mt19937_64 gen(11);
    std::uniform_real_distribution<double> pos(-4, 3), radius(0.05, 4);
    // 300 random squares and radii, checked against counting points to 2e-4.
    for (int i = 0; i < 300; ++i) {
        const double x0 = pos(gen), y0 = pos(gen), r = radius(gen);
        EXPECT_NEAR(CircleSquareOverlap(x0, y0, r), CountedOverlap(x0, y0, r), 2e-4) << x0 << " " << y0 << " " << r;
    }
}

TEST(CircleSquareOverlap, PixelsOfADiscSumToItsArea)
{
    // Each entry gives a disc centre offset and a radius. The 31 x 31 pixels reach past radius 12
    // plus its offset, so the pixel weights must add up to the whole disc area to within 1e-9.
    const double cases[][3] = {{0.3, -0.2, 2.5}, {0, 0, 7.1}, {0.5, 0.5, 0.8}, {-0.45, 0.1, 12}};
    for (const auto &c : cases) {
        double sum = 0;
        for (int y = -15; y <= 15; ++y)
            for (int x = -15; x <= 15; ++x)
                sum += CircleSquareOverlap(x - 0.5 - c[0], y - 0.5 - c[1], c[2]);
        EXPECT_NEAR(sum, M_PI * c[2] * c[2], 1e-9);
    }
}

TEST(SigmaClip, OutliersDoNotMoveTheMedianOrTheSigma)
{
    std::mt19937_64 gen(4);
    std::normal_distribution<double> noise(100, 5);
    struct Case {
        const char *name;
        int normal;
        int outliers;
        double outlierValue;
    } cases[] = {
        {"clean", 2000, 0, 0},
        {"a star's pixels", 2000, 150, 400},
        {"cold and hot pixels", 2000, 100, -1000},
    };
    for (const Case &c : cases) {
        std::vector<double> v;
        for (int i = 0; i < c.normal; ++i)
            v.push_back(noise(gen));
        // The outliers form an increasing run, for example 400 to 549. The median and sigma must
        // stay near the 100 and 5 of the generator, and no more values than the normal ones may
        // survive.
        for (int i = 0; i < c.outliers; ++i)
            v.push_back(c.outlierValue + i);
        const auto clipped = SigmaClip(v);
        EXPECT_NEAR(clipped.median, 100, 0.6) << c.name;
        EXPECT_NEAR(clipped.sigma, 5, 0.4) << c.name;
        EXPECT_LE(clipped.count, c.normal) << c.name;
    }
}

// The median and the deviation's median by rank, on orders that trouble a
// quickselect: sorted, reversed, all equal, few distinct values, an organ
// pipe.
TEST(SigmaClip, MedianAndDeviationMatchSortingOnAwkwardOrders)
{
    // For even sizes the middle is the lower value plus half the gap. Since EXPECT_EQ below is
    // exact, SigmaClip must match this to the bit.
    auto middle = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const std::size_t m = v.size() / 2;
        return v.size() % 2 ? v[m] : v[m - 1] + (v[m] - v[m - 1]) / 2;
    };
    std::mt19937_64 gen(5);
    std::uniform_int_distribution<int> few(0, 3);
    std::normal_distribution<double> noise(0, 1);
    struct Case {
        const char *name;
        std::vector<double> values;
    };
    std::vector<Case> cases;
    for (std::size_t n : {17u, 18u, 1000u, 1001u}) {
        Case sorted{"sorted", {}}, reversed{"reversed", {}}, equal{"all equal", {}}, distinct{"four values", {}},
            pipe{"organ pipe", {}}, random{"random", {}};
        for (std::size_t i = 0; i < n; ++i) {
            sorted.values.push_back(double(i));
            reversed.values.push_back(double(n - i));
            equal.values.push_back(3.5);
            distinct.values.push_back(few(gen));
            // The organ pipe rises to n/2 and then falls back.
            pipe.values.push_back(double(std::min(i, n - i)));
            random.values.push_back(noise(gen));
        }
        for (Case *c : {&sorted, &reversed, &equal, &distinct, &pipe, &random})
            cases.push_back(*c);
    }
    for (Case &c : cases) {
        const double m = middle(c.values);
        std::vector<double> deviations;
        for (double v : c.values)
            deviations.push_back(std::fabs(v - m));
        const double mad = middle(deviations);
        std::vector<double> work = c.values;
        // With these arguments nothing is removed, as the count check shows, so the median and
        // sigma are plain rank statistics. Sigma is 1.4826 times the median absolute deviation.
        const auto clipped = SigmaClip(work, 1e300, 0);
        EXPECT_EQ(clipped.median, m) << c.name << " " << c.values.size();
        // A zero deviation median, as in the all-equal sets, follows a different rule, which is
        // tested below.
        if (mad > 0) {
            EXPECT_EQ(clipped.sigma, 1.4826 * mad) << c.name << " " << c.values.size();
        }
        EXPECT_EQ(clipped.count, int(c.values.size()));
    }
}

// {1, 3} gives a median of 2 and deviations of 1 and 1, so sigma is 1.4826. In the mostly constant
// case the squared deviations from the median 0 sum to 100, and divided by n − 1 = 6 they give the
// expected square root.
TEST(SigmaClip, DegenerateSets)
{
    struct Case {
        const char *name;
        std::vector<double> values;
        double median, sigma;
        int count;
    } cases[] = {
        {"empty", {}, 0, 0, 0},
        {"one value", {7}, 7, 0, 1},
        {"two values", {1, 3}, 2, 1.4826, 2},
        {"constant", {4, 4, 4, 4}, 4, 0, 4},
        // More than half equal: the deviation's median is 0, the standard
        // deviation stands in.
        {"mostly constant", {0, 0, 0, 0, 0, 0, 10}, 0, std::sqrt(100.0 / 6), 7},
    };
    for (Case &c : cases) {
        const auto clipped = SigmaClip(c.values);
        EXPECT_DOUBLE_EQ(clipped.median, c.median) << c.name;
        EXPECT_NEAR(clipped.sigma, c.sigma, 1e-12) << c.name;
        EXPECT_EQ(clipped.count, c.count) << c.name;
    }
}

} // namespace
