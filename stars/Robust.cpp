#include "Internal.h"

#include <algorithm>
#include <cmath>

namespace stars::detail {

namespace {

// The median of v (reordered); v not empty.
double Median(std::vector<double> &v)
{
    const std::size_t n = v.size();
    const std::size_t mid = n / 2;
    std::nth_element(v.begin(), v.begin() + mid, v.end());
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
        const auto kept = std::remove_if(values.begin(), values.end(),
                                         [&](double v) { return std::fabs(v - m) > limit; });
        if (kept == values.end() || kept == values.begin())
            break;
        values.erase(kept, values.end());
    }
    return out;
}

} // namespace stars::detail
