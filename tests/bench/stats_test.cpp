// The arithmetic behind the summaries and comparisons, against values
// worked out by hand.
#include "bench/Statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace {

using namespace bench::stats;

struct MedianCase {
    std::vector<double> values;
    double median;
};

TEST(Median, OddEvenAndTies)
{
    const MedianCase cases[] = {
        {{7}, 7}, {{3, 1, 2}, 2}, {{4, 1, 3, 2}, 2.5}, {{5, 5, 5, 5}, 5}, {{9, 1, 9, 1, 9}, 9}, {{10, 20}, 15},
    };
    for (const MedianCase &c : cases)
        EXPECT_EQ(Median(c.values), c.median) << c.values.size() << " values";
    EXPECT_TRUE(std::isnan(Median({})));
}

// The ranks of the distribution-free interval: the largest j with
// 1 - 2 P(B <= j - 1) >= 0.95, B binomial (n, 1/2), worked out from the
// binomial sums (n = 10: P(B <= 1) = 11/1024, P(B <= 2) = 56/1024).
struct RankCase {
    int n, rank;
    double coverage; // of [x(rank), x(n + 1 - rank)]
};

TEST(MedianInterval, RankAndCoverageOfOrderStatistics)
{
    const RankCase cases[] = {
        {1, 0, 0},
        {5, 0, 0},
        {6, 1, 1 - 2.0 / 64},
        {8, 1, 1 - 2.0 / 256},
        {9, 2, 1 - 20.0 / 512},
        {10, 2, 1 - 22.0 / 1024},
        {12, 3, 1 - 2 * 79.0 / 4096},
        {13, 3, 1 - 2 * 92.0 / 8192},
        {20, 6, 1 - 2 * 21700.0 / 1048576},
    };
    for (const RankCase &c : cases) {
        EXPECT_EQ(MedianIntervalRank(c.n), c.rank) << "n = " << c.n;
        if (c.rank > 0) {
            EXPECT_NEAR(MedianIntervalCoverage(c.n, c.rank), c.coverage, 1e-12) << "n = " << c.n;
            // The next rank falls below 95 %.
            EXPECT_LT(MedianIntervalCoverage(c.n, c.rank + 1), 0.95) << "n = " << c.n;
        }
    }
}

struct IntervalCase {
    const char *name;
    std::vector<double> values;
    std::optional<Interval> interval;
};

TEST(MedianInterval, FromTheSortedValues)
{
    const IntervalCase cases[] = {
        {"one run", {0.2}, std::nullopt},
        {"five runs", {5, 4, 3, 2, 1}, std::nullopt},
        {"six runs: the extremes", {6, 1, 5, 2, 4, 3}, Interval{1, 6}},
        {"ten runs: the second from each end", {10, 1, 9, 2, 8, 3, 7, 4, 6, 5}, Interval{2, 9}},
        {"ties", {3, 1, 2, 2, 2, 9, 7, 2, 4, 2}, Interval{2, 7}},
        {"all equal", {5, 5, 5, 5, 5, 5}, Interval{5, 5}},
    };
    for (const IntervalCase &c : cases) {
        const std::optional<Interval> i = MedianInterval(c.values);
        ASSERT_EQ(i.has_value(), c.interval.has_value()) << c.name;
        if (i) {
            EXPECT_EQ(i->low, c.interval->low) << c.name;
            EXPECT_EQ(i->high, c.interval->high) << c.name;
        }
    }
}

struct ConvergedCase {
    const char *name;
    std::vector<double> totals;
    bool converged;
};

TEST(Converged, IntervalWithinOnePercentOfTheMedian)
{
    const ConvergedCase cases[] = {
        {"six equal runs", {100, 100, 100, 100, 100, 100}, true},
        {"five equal runs are too few", {100, 100, 100, 100, 100}, false},
        {"extremes half a percent off", {99.5, 100, 100, 100, 100, 100.5}, true},
        {"one extreme 1.1 % low", {98.9, 100, 100, 100, 100, 100.5}, false},
        {"one extreme 1.1 % high", {99.5, 100, 100, 100, 100, 101.1}, false},
        // Ten runs: the interval is x(2)..x(9), so one wild run at each end
        // does not matter.
        {"ten runs with two outliers", {50, 99.6, 100, 100, 100, 100, 100, 100, 100.4, 300}, true},
    };
    for (const ConvergedCase &c : cases)
        EXPECT_EQ(Converged(c.totals), c.converged) << c.name;
}

struct KeepRunningCase {
    const char *name;
    std::vector<double> totals;
    double elapsed, maxSeconds;
    int maxRuns;
    bool keepRunning;
};

TEST(KeepRunning, UntilCertainOrOutOfTime)
{
    const std::vector<double> certain(6, 100), uncertain = {100, 150, 90};
    const KeepRunningCase cases[] = {
        {"no runs yet", {}, 0, 60, 10000, true},
        {"uncertain, time left", uncertain, 10, 60, 10000, true},
        {"certain", certain, 1, 60, 10000, false},
        {"time is up", uncertain, 60, 60, 10000, false},
        {"past the time", uncertain, 75, 60, 10000, false},
        {"as many runs as allowed", uncertain, 1, 60, 3, false},
    };
    for (const KeepRunningCase &c : cases)
        EXPECT_EQ(KeepRunning(c.totals, c.elapsed, c.maxSeconds, c.maxRuns), c.keepRunning) << c.name;
}

struct VerdictCase {
    Interval interval;
    Verdict verdict;
    const char *text;
};

TEST(Verdict, WhereTheIntervalLiesAgainstOne)
{
    const VerdictCase cases[] = {
        {{0.90, 0.95}, Verdict::Faster, "faster"}, {{1.01, 1.20}, Verdict::Slower, "slower"},
        {{0.90, 1.10}, Verdict::Same, "same"},     {{0.90, 1.00}, Verdict::Same, "same"},
        {{1.00, 1.10}, Verdict::Same, "same"},     {{1.00, 1.00}, Verdict::Same, "same"},
    };
    for (const VerdictCase &c : cases) {
        EXPECT_EQ(VerdictOf(c.interval), c.verdict) << c.interval.low << ".." << c.interval.high;
        EXPECT_STREQ(VerdictText(VerdictOf(c.interval)), c.text);
    }
}

struct BootstrapCase {
    const char *name;
    std::vector<double> a, b;
    double ratio, low, high;
    Verdict verdict;
};

TEST(BootstrapRatio, HandComputedCases)
{
    // a = {1, 2}: a resample's median is 1, 1.5 or 2 with chances 1/4, 1/2,
    // 1/4, so b / a is 1, 2/3 or 1/2: each end holds far more than 2.5 %.
    const BootstrapCase cases[] = {
        {"one run each", {200}, {100}, 0.5, 0.5, 0.5, Verdict::Faster},
        {"ties in both", {100, 100, 100, 100}, {110, 110, 110, 110}, 1.1, 1.1, 1.1, Verdict::Slower},
        {"two values against one", {1, 2}, {1}, 1 / 1.5, 0.5, 1, Verdict::Same},
        {"nothing against nothing", {0, 0}, {0}, 1, 1, 1, Verdict::Same},
    };
    for (const BootstrapCase &c : cases) {
        const Ratio r = BootstrapRatio(c.a, c.b);
        EXPECT_DOUBLE_EQ(r.ratio, c.ratio) << c.name;
        EXPECT_DOUBLE_EQ(r.ci95.low, c.low) << c.name;
        EXPECT_DOUBLE_EQ(r.ci95.high, c.high) << c.name;
        EXPECT_EQ(r.verdict, c.verdict) << c.name;
    }
}

TEST(BootstrapRatio, IdenticalSeriesAreTheSame)
{
    const std::vector<double> runs = {100, 102, 98, 101, 99, 100, 103, 97};
    const Ratio r = BootstrapRatio(runs, runs);
    EXPECT_EQ(r.ratio, 1);
    EXPECT_LT(r.ci95.low, 1);
    EXPECT_GT(r.ci95.high, 1);
    EXPECT_EQ(r.verdict, Verdict::Same);
}

TEST(BootstrapRatio, SeparatedSeriesAndTheSeed)
{
    std::vector<double> a, b;
    for (int i = 0; i < 12; ++i) {
        a.push_back(100 + i);
        b.push_back((100 + i) * 1.2);
    }
    const Ratio slower = BootstrapRatio(a, b);
    EXPECT_DOUBLE_EQ(slower.ratio, 1.2);
    EXPECT_GT(slower.ci95.low, 1);
    EXPECT_LE(slower.ci95.low, 1.2);
    EXPECT_GE(slower.ci95.high, 1.2);
    EXPECT_EQ(slower.verdict, Verdict::Slower);
    EXPECT_EQ(BootstrapRatio(b, a).verdict, Verdict::Faster);
    // Seeded: the same files give the same interval every time.
    const Ratio again = BootstrapRatio(a, b);
    EXPECT_EQ(again.ci95.low, slower.ci95.low);
    EXPECT_EQ(again.ci95.high, slower.ci95.high);
}

// Long series are resampled through binomial splits of their sorted values:
// the interval is as wide as drawing every value makes it (a series just
// above the limit against one just at it), and 100,000 runs a side take a
// moment.
TEST(BootstrapRatio, LongSeriesKeepTheirIntervalAndScale)
{
    auto series = [](size_t n, double factor) {
        std::vector<double> v;
        for (size_t i = 0; i < n; ++i) // a spread of +/- 5 %, in a shuffled order
            v.push_back(factor * (95000 + double((i * 7919) % n) * 10000 / double(n)));
        return v;
    };
    const size_t direct = bench::stats::kDirectResampleLimit, split = direct + 1;
    const Ratio d = BootstrapRatio(series(direct, 1), series(direct, 1));
    const Ratio b = BootstrapRatio(series(split, 1), series(split, 1));
    const double widthDirect = d.ci95.high - d.ci95.low, widthSplit = b.ci95.high - b.ci95.low;
    EXPECT_GT(widthDirect, 0);
    EXPECT_NEAR(widthSplit / widthDirect, 1, 0.15) << widthDirect << " " << widthSplit;
    EXPECT_EQ(b.verdict, Verdict::Same);

    const std::vector<double> a = series(100000, 1);
    const Ratio same = BootstrapRatio(a, a);
    EXPECT_EQ(same.verdict, Verdict::Same);
    EXPECT_GT(same.ci95.low, 0.998);
    EXPECT_LT(same.ci95.high, 1.002);
    const Ratio slower = BootstrapRatio(a, series(100000, 1.01));
    EXPECT_NEAR(slower.ratio, 1.01, 1e-9);
    EXPECT_EQ(slower.verdict, Verdict::Slower);
}

// Several processes a side: the spread between the processes widens the
// interval, so that processes a few per cent apart read the same, while a
// machine that is clearly slower in every process reads slower.
TEST(BootstrapRatio, TheSpreadBetweenProcessesCounts)
{
    // Each process's runs agree within 0.2 %; the processes differ by up
    // to 3 %.
    auto processes = [](std::vector<double> levels, double factor) {
        std::vector<std::vector<double>> out;
        for (double level : levels) {
            std::vector<double> runs;
            for (int i = 0; i < 20; ++i)
                runs.push_back(factor * level * (1 + 0.002 * ((i * 7) % 5 - 2) / 2));
            out.push_back(runs);
        }
        return out;
    };
    const auto a = processes({100, 103, 101, 99.5, 102}, 1);
    const auto b = processes({101.5, 100, 102.5, 100.5, 103}, 1);
    // Run by run, the two middle processes alone would tell them apart.
    EXPECT_EQ(BootstrapRatio(a[2], b[2]).verdict, Verdict::Slower);
    const Ratio between = BootstrapRatioOfProcesses(a, b);
    EXPECT_EQ(between.verdict, Verdict::Same);
    EXPECT_DOUBLE_EQ(between.ratio, 101.5 / 101);
    EXPECT_EQ(BootstrapRatioOfProcesses(a, processes({100, 103, 101, 99.5, 102}, 1.2)).verdict, Verdict::Slower);
    // One process a side is the run-by-run bootstrap.
    const Ratio one = BootstrapRatioOfProcesses({a[0]}, {b[0]});
    const Ratio runs = BootstrapRatio(a[0], b[0]);
    EXPECT_EQ(one.ci95.low, runs.ci95.low);
    EXPECT_EQ(one.ci95.high, runs.ci95.high);
}

struct ScalingCase {
    const char *name;
    std::vector<double> single;
    std::vector<std::vector<double>> copies;
    double scaling;
};

TEST(Scaling, ThroughputOfTheCopiesOverOne)
{
    const ScalingCase cases[] = {
        {"perfect", {100, 100, 100}, {{100, 100}, {100, 100}}, 2},
        {"no gain", {100}, {{200}, {200}}, 1},
        {"two copies 10 % slower", {100, 99, 101}, {{110}, {110}}, 2 * 100 / 110.0},
        {"copies at different speeds", {100}, {{100}, {200}, {400}}, 1 + 0.5 + 0.25},
    };
    for (const ScalingCase &c : cases)
        EXPECT_DOUBLE_EQ(Scaling(c.single, c.copies), c.scaling) << c.name;
}

} // namespace
