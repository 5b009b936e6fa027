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

// The position of the rank-th smallest (from 1) of n draws with replacement
// from positions 0 .. n - 1, and the position of the next one (rank + 1),
// found by halving the positions: the draws that fall into the lower half
// are binomial (draws, share of the half).
struct Drawn {
    size_t at = 0, next = 0;
};
Drawn drawnRank(size_t n, uint64_t rank, std::mt19937_64 &rng)
{
    struct Span {
        size_t lo, hi;
        uint64_t draws;
    };
    std::vector<Span> above; // the upper halves passed by, innermost last
    size_t lo = 0, hi = n;
    uint64_t draws = n;
    auto descend = [&rng](size_t &l, size_t &h, uint64_t &d, uint64_t &r, std::vector<Span> *passed) {
        while (h - l > 1) {
            const size_t mid = l + (h - l) / 2;
            std::binomial_distribution<uint64_t> split(d, double(mid - l) / double(h - l));
            const uint64_t low = split(rng);
            if (r <= low) {
                if (passed)
                    passed->push_back({mid, h, d - low});
                h = mid;
                d = low;
            } else {
                r -= low;
                l = mid;
                d -= low;
            }
        }
    };
    uint64_t r = rank;
    descend(lo, hi, draws, r, &above);
    Drawn out;
    out.at = out.next = lo;
    if (r + 1 <= draws)
        return out;
    while (!above.empty() && above.back().draws == 0)
        above.pop_back();
    if (above.empty())
        return out; // rank was the largest draw
    Span s = above.back();
    uint64_t first = 1;
    descend(s.lo, s.hi, s.draws, first, nullptr);
    out.next = s.lo;
    return out;
}

// The median of a resample of the sorted values, by drawnRank.
double resampledMedianSorted(const std::vector<double> &sorted, std::mt19937_64 &rng)
{
    const size_t n = sorted.size();
    const Drawn d = drawnRank(n, (n + 1) / 2, rng);
    if (n % 2)
        return sorted[d.at];
    return (sorted[d.at] + sorted[d.next]) / 2;
}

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

namespace {

// One series resampled: every value drawn below kDirectResampleLimit, the
// sorted values split by binomial draws above it.
class Resampler {
public:
    explicit Resampler(const std::vector<double> &values) : values_(values)
    {
        if (values_.size() > kDirectResampleLimit)
            std::sort(values_.begin(), values_.end());
    }
    double median(std::mt19937_64 &rng)
    {
        if (values_.size() > kDirectResampleLimit)
            return resampledMedianSorted(values_, rng);
        return resampledMedian(values_, scratch_, rng);
    }

private:
    std::vector<double> values_, scratch_;
};

// A side of several processes resampled: processes with replacement, then
// the runs of each.
class ProcessResampler {
public:
    explicit ProcessResampler(const std::vector<std::vector<double>> &processes)
    {
        for (const std::vector<double> &p : processes)
            runs_.emplace_back(p);
        medians_.resize(runs_.size());
    }
    double median(std::mt19937_64 &rng)
    {
        const size_t k = runs_.size();
        if (k == 1)
            return runs_[0].median(rng);
        for (double &m : medians_) {
            const auto index = static_cast<size_t>((static_cast<unsigned __int128>(rng()) * k) >> 64);
            m = runs_[index].median(rng);
        }
        return Median(medians_);
    }

private:
    std::vector<Resampler> runs_;
    std::vector<double> medians_;
};

// The percentile interval and verdict of the resampled ratios.
void intervalOf(std::vector<double> &ratios, int resamples, Ratio &r)
{
    std::sort(ratios.begin(), ratios.end());
    // Nearest rank: the smallest value with at least the given thousandths
    // of the resamples at or below it (whole numbers, no rounding doubt).
    auto percentile = [&](long perMille) {
        const long rank = (static_cast<long>(resamples) * perMille + 999) / 1000;
        return ratios[static_cast<size_t>(std::max(rank, 1L) - 1)];
    };
    r.ci95 = {percentile(25), percentile(975)};
    r.verdict = VerdictOf(r.ci95);
}

double medianOfMedians(const std::vector<std::vector<double>> &processes)
{
    std::vector<double> medians;
    for (const std::vector<double> &p : processes)
        medians.push_back(Median(p));
    return Median(medians);
}

// The ratio b / a with its interval from `resamples` seeded resamplings
// of both series (a resampler's median(rng) draws one).
template <class Resampled>
Ratio resampledRatio(double ratio, Resampled &ra, Resampled &rb, int resamples, uint64_t seed)
{
    Ratio r;
    r.ratio = ratio;
    std::mt19937_64 rng(seed);
    std::vector<double> ratios(static_cast<size_t>(resamples));
    for (double &q : ratios) {
        const double ma = ra.median(rng);
        const double mb = rb.median(rng);
        q = RatioOf(mb, ma);
    }
    intervalOf(ratios, resamples, r);
    return r;
}

} // namespace

Ratio BootstrapRatio(const std::vector<double> &a, const std::vector<double> &b, int resamples, uint64_t seed)
{
    Resampler ra(a), rb(b);
    return resampledRatio(RatioOf(Median(b), Median(a)), ra, rb, resamples, seed);
}

Ratio BootstrapRatioOfProcesses(const std::vector<std::vector<double>> &a, const std::vector<std::vector<double>> &b,
                                int resamples, uint64_t seed)
{
    if (a.size() == 1 && b.size() == 1)
        return BootstrapRatio(a[0], b[0], resamples, seed);
    ProcessResampler ra(a), rb(b);
    return resampledRatio(RatioOf(medianOfMedians(b), medianOfMedians(a)), ra, rb, resamples, seed);
}

double Scaling(const std::vector<double> &single, const std::vector<std::vector<double>> &copies)
{
    double together = 0;
    for (const std::vector<double> &c : copies)
        together += 1 / Median(c);
    return together * Median(single);
}

} // namespace bench::stats
