#include "bench/Statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace bench::stats {

double Median(std::vector<double> v)
{
    const size_t n = v.size();
    if (n == 0)
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(v.begin(), v.end());
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

namespace {

// P(B = k) for B binomial (n, 1/2), in logarithms so that large n neither
// overflows nor underflows.
double binomialHalf(int n, int k)
{
    return std::exp(std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) - n * std::log(2.0));
}

} // namespace

double MedianIntervalCoverage(int n, int j)
{
    if (n < 1 || j < 1 || 2 * j > n + 1)
        return 0;
    double below = 0; // P(B <= j - 1)
    for (int k = 0; k < j; ++k)
        below += binomialHalf(n, k);
    return 1 - 2 * below;
}

int MedianIntervalRank(int n, double level)
{
    int rank = 0;
    double below = 0;
    for (int j = 1; 2 * j <= n + 1; ++j) {
        below += binomialHalf(n, j - 1);
        if (1 - 2 * below < level)
            break;
        rank = j;
    }
    return rank;
}

std::optional<Interval> MedianInterval(std::vector<double> v, double level)
{
    const int n = static_cast<int>(v.size());
    const int j = MedianIntervalRank(n, level);
    if (j == 0)
        return std::nullopt;
    std::sort(v.begin(), v.end());
    return Interval{v[j - 1], v[n - j]};
}

bool Converged(const std::vector<double> &totals, double tolerance)
{
    const std::optional<Interval> ci = MedianInterval(totals);
    if (!ci)
        return false;
    const double m = Median(totals);
    return ci->low >= m * (1 - tolerance) && ci->high <= m * (1 + tolerance);
}

bool KeepRunning(const std::vector<double> &totals, double elapsedSeconds, double maxSeconds, int maxRuns)
{
    return !Converged(totals) && elapsedSeconds < maxSeconds && static_cast<int>(totals.size()) < maxRuns;
}

Verdict VerdictOf(const Interval &r)
{
    if (r.high < 1)
        return Verdict::Faster;
    if (r.low > 1)
        return Verdict::Slower;
    return Verdict::Same;
}

const char *VerdictText(Verdict v)
{
    switch (v) {
    case Verdict::Faster:
        return "faster";
    case Verdict::Slower:
        return "slower";
    case Verdict::Same:
        break;
    }
    return "same";
}

double RatioOf(double b, double a)
{
    if (a == 0)
        return b == 0 ? 1.0 : std::numeric_limits<double>::infinity();
    return b / a;
}

namespace {

// The median of a resample of `from` drawn with replacement into `into`.
double resampledMedian(const std::vector<double> &from, std::vector<double> &into, std::mt19937_64 &rng)
{
    const size_t n = from.size();
    into.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const auto index = static_cast<size_t>((static_cast<unsigned __int128>(rng()) * n) >> 64);
        into[i] = from[index];
    }
    const size_t half = n / 2;
    std::nth_element(into.begin(), into.begin() + half, into.end());
    const double upper = into[half];
    if (n % 2)
        return upper;
    const double lower = *std::max_element(into.begin(), into.begin() + half);
    return (lower + upper) / 2;
}

} // namespace

Ratio BootstrapRatio(const std::vector<double> &a, const std::vector<double> &b, int resamples, uint64_t seed)
{
    Ratio r;
    r.ratio = RatioOf(Median(b), Median(a));
    std::mt19937_64 rng(seed);
    std::vector<double> ratios(static_cast<size_t>(resamples));
    std::vector<double> scratch;
    for (double &q : ratios) {
        const double ma = resampledMedian(a, scratch, rng);
        const double mb = resampledMedian(b, scratch, rng);
        q = RatioOf(mb, ma);
    }
    std::sort(ratios.begin(), ratios.end());
    // Nearest rank: the smallest value with at least the given thousandths
    // of the resamples at or below it (whole numbers, no rounding doubt).
    auto percentile = [&](long perMille) {
        const long rank = (static_cast<long>(resamples) * perMille + 999) / 1000;
        return ratios[static_cast<size_t>(std::max(rank, 1L) - 1)];
    };
    r.ci95 = {percentile(25), percentile(975)};
    r.verdict = VerdictOf(r.ci95);
    return r;
}

double Scaling(const std::vector<double> &single, const std::vector<std::vector<double>> &copies)
{
    double together = 0;
    for (const std::vector<double> &c : copies)
        together += 1 / Median(c);
    return together * Median(single);
}

} // namespace bench::stats
