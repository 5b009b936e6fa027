// The arithmetic of comparing benchmark runs: medians, a distribution-free
// interval of the median, the stopping rule of repeated runs, a seeded
// bootstrap of the ratio of two medians with its verdict, and the scaling
// of several copies.  No Qt: plain numbers in, plain numbers out.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace bench::stats {

// The middle value; the mean of the two middle values of an even count.
// NaN for no values.
double Median(std::vector<double> values);

// The rank j of the order statistics x(j) <= median <= x(n + 1 - j) (x
// sorted, ranks from 1) that cover the median of the sampled distribution
// with at least `level` probability for any continuous distribution: the
// largest j with 1 - 2 P(B <= j - 1) >= level, B binomial (n, 1/2).  0 when
// even j = 1 does not reach it (fewer than 6 values for 95 %).
int MedianIntervalRank(int n, double level = 0.95);
// The probability that [x(j), x(n + 1 - j)] covers the median.
double MedianIntervalCoverage(int n, int j);

struct Interval {
    double low = 0;
    double high = 0;
};
// The 95 % interval of the median by order statistics, or nothing when
// there are too few values for one.
std::optional<Interval> MedianInterval(std::vector<double> values, double level = 0.95);

// Whether the 95 % interval of the median of these totals lies within
// +/- tolerance (relative) of the median.
bool Converged(const std::vector<double> &totals, double tolerance = 0.01);

// Whether repeated runs go on: not yet converged, less than maxSeconds
// spent, and fewer than maxRuns made.
bool KeepRunning(const std::vector<double> &totals, double elapsedSeconds, double maxSeconds, int maxRuns);

enum class Verdict { Faster, Slower, Same };
// faster: the interval of the ratio lies entirely below 1; slower: entirely
// above 1; same otherwise.
Verdict VerdictOf(const Interval &ratioInterval);
const char *VerdictText(Verdict v);

// b / a, with 0 / 0 counted as 1 (both nothing) and b / 0 as infinity.
double RatioOf(double b, double a);

struct Ratio {
    double ratio = 1; // median of b / median of a
    Interval ci95;    // percentile interval of the bootstrap ratios
    Verdict verdict = Verdict::Same;
};
constexpr int kBootstrapResamples = 10000;
constexpr uint64_t kBootstrapSeed = 20020512;
// The ratio of b's median to a's with a 95 % interval: each resample draws
// as many values as each series has, with replacement, from each series
// (64-bit Mersenne Twister from `seed`, index = the draw times n, top 64
// bits), and takes the ratio of the two medians; the interval is the
// 2.5th and 97.5th percentiles (nearest rank) of the resampled ratios.
// Both series must hold at least one value.
Ratio BootstrapRatio(const std::vector<double> &a, const std::vector<double> &b, int resamples = kBootstrapResamples,
                     uint64_t seed = kBootstrapSeed);

// Series longer than this are resampled through their sorted values by
// binomial splits (the k-th smallest of n draws found in about log2 n
// binomial draws instead of n draws), so that a comparison of 100,000-run
// series takes a moment; shorter ones draw every value as above.
constexpr size_t kDirectResampleLimit = 2000;

// The same for series made in several processes: each side is a list of
// processes, each a list of its runs.  The point ratio is that of the
// medians of the process medians; a resample draws as many processes as
// the side has, with replacement, resamples the runs of each drawn process
// and takes the median of their medians, so that the interval holds the
// spread between processes as well as within them.  With one process on
// each side it is BootstrapRatio of the two run lists.
Ratio BootstrapRatioOfProcesses(const std::vector<std::vector<double>> &a, const std::vector<std::vector<double>> &b,
                                int resamples = kBootstrapResamples, uint64_t seed = kBootstrapSeed);

// The throughput of several copies (the sum over the copies of one over
// each copy's median time) divided by the throughput of one copy alone
// (one over its median time).
double Scaling(const std::vector<double> &single, const std::vector<std::vector<double>> &copies);

} // namespace bench::stats
