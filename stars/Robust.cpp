#include "stars/Internal.h"

#include <algorithm>
#include <cmath>

namespace stars::detail {

namespace {

// Puts the k-th smallest of a[0, n) at a[k], the smaller ones before it
// and the larger after, like std::nth_element, but partitioning without
// branches on the values: pixel values come in no order a branch predictor
// could learn, and its misses cost more than the comparisons.  Quickselect
// with the median of three as pivot; std::nth_element takes over past a
// depth that only unlucky pivots reach.
void Select(double *a, std::size_t n, std::size_t k)
{
    std::size_t lo = 0, hi = n;
    int depth = 64;
    while (hi - lo > 16) {
        if (--depth == 0) {
            std::nth_element(a + lo, a + k, a + hi);
            return;
        }
        const double x = a[lo], y = a[lo + (hi - lo) / 2], z = a[hi - 1];
        const double pivot = std::max(std::min(x, y), std::min(std::max(x, y), z));
        // [lo, j) below the pivot, [j, hi) not.
        std::size_t j = lo;
        for (std::size_t i = lo; i < hi; ++i) {
            const double t = a[i];
            a[i] = a[j];
            a[j] = t;
            j += t < pivot;
        }
        if (j == lo) {
            // The pivot is the smallest: the values equal to it go first.
            for (std::size_t i = lo; i < hi; ++i) {
                const double t = a[i];
                a[i] = a[j];
                a[j] = t;
                j += t <= pivot;
            }
            if (k < j)
                return;
        }
        (k < j ? hi : lo) = j;
    }
    std::sort(a + lo, a + hi);
}

// The median of v (reordered); v not empty.
double Median(std::vector<double> &v)
{
    const std::size_t n = v.size();
    const std::size_t mid = n / 2;
    Select(v.data(), n, mid);
    const double upper = v[mid];
    if (n % 2 != 0)
        return upper;
    const double lower = *std::max_element(v.begin(), v.begin() + mid);
    return lower + (upper - lower) / 2;
}

double StandardDeviation(const std::vector<double> &v, double centre)
{
    if (v.size() < 2)
        return 0;
    double sum = 0;
    for (double x : v)
        sum += (x - centre) * (x - centre);
    return std::sqrt(sum / double(v.size() - 1));
}

} // namespace

Clipped SigmaClip(std::vector<double> &values, double k, int iterations)
{
    Clipped out;
    if (values.empty())
        return out;
    std::vector<double> deviations;
    for (int round = 0;; ++round) {
        const double m = Median(values);
        deviations.resize(values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            deviations[i] = std::fabs(values[i] - m);
        double s = 1.4826 * Median(deviations);
        if (s == 0)
            s = StandardDeviation(values, m);
        out = {m, s, int(values.size())};
        if (round == iterations)
            break;
        const double limit = k * s;
        const auto kept =
            std::remove_if(values.begin(), values.end(), [&](double v) { return std::fabs(v - m) > limit; });
        if (kept == values.end() || kept == values.begin())
            break;
        values.erase(kept, values.end());
    }
    return out;
}

} // namespace stars::detail
