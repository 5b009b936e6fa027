#include "fitsimage/RawSamples.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace fitsimage {

namespace {
constexpr std::size_t kMostLookedAt = std::size_t(1) << 22;
bool wide(const Values &values)
{
    return values.storage() == Storage::Int64 || values.storage() == Storage::UInt64;
}

// Row y as doubles measured from `origin` (NaN for blanks): 64-bit integers
// are taken from the origin exactly before they become doubles, which would
// round values close together (2^63 + 1 and 2^63 + 2) onto one.
void rowFrom(const Values &values, int y, long double origin, double *out)
{
    if (origin == 0 || !wide(values)) {
        values.Row(y, out);
        return;
    }
    const int w = values.width();
    const std::size_t base = static_cast<std::size_t>(y) * w;
    ForStorage(values.storage(), [&](auto t) {
        using T = decltype(t);
        const T *row = values.as<T>() + base;
        for (int x = 0; x < w; ++x)
            out[x] = static_cast<double>(static_cast<long double>(row[x]) - origin);
    });
    if (!values.blanks().empty())
        for (int x = 0; x < w; ++x)
            if (values.blanks()[base + x])
                out[x] = NAN;
}

// The robust bounds of 64-bit integer values, taken exactly (as long
// doubles, which hold every 64-bit integer): the origin is the low bound.
RawMapping wideMapping(const Values &values, std::size_t step)
{
    RawMapping m;
    const std::size_t n = static_cast<std::size_t>(values.width()) * values.height();
    std::vector<long double> sample;
    long double lowest = INFINITY, highest = -INFINITY;
    ForStorage(values.storage(), [&](auto t) {
        using T = decltype(t);
        const T *v = values.as<T>();
        for (std::size_t i = 0; i < n; ++i) {
            if (!values.blanks().empty() && values.blanks()[i])
                continue;
            const long double x = static_cast<long double>(v[i]);
            if (x < 0 || x > 65535)
                m.identity = false;
            lowest = std::min(lowest, x);
            highest = std::max(highest, x);
            if (i % step == 0)
                sample.push_back(x);
        }
    });
    if (m.identity)
        return m;
    const std::size_t count = sample.size();
    std::size_t k = std::max<std::size_t>(16, count / 10000);
    k = std::min(k, (count - 1) / 2);
    std::nth_element(sample.begin(), sample.begin() + k, sample.end());
    long double low = sample[k];
    std::nth_element(sample.begin(), sample.begin() + (count - 1 - k), sample.end());
    long double high = sample[count - 1 - k];
    if (!(high > low)) {
        low = lowest;
        high = highest;
    }
    m.origin = low;
    m.low = 0;
    m.high = static_cast<double>(high - low);
    return m;
}

} // namespace

RawMapping ChooseRawMapping(const Values &values)
{
    RawMapping m;
    const int w = values.width(), h = values.height();
    const std::size_t n = static_cast<std::size_t>(w) * h;
    const std::size_t step = std::max<std::size_t>(1, (n + kMostLookedAt - 1) / kMostLookedAt);
    if (wide(values) && n > 0)
        return wideMapping(values, step);
    // The bounds are the k-th smallest and the k-th largest of the values
    // looked at, with k known only once they are counted: each core keeps
    // the most it can need of its smallest and of its largest (k is never
    // above kMost), and the bounds are picked from what the cores kept.
    // The same values are looked at in any order, so the bounds are the
    // same.
    const std::size_t looked = (n + step - 1) / step;
    const std::size_t kMost = std::max<std::size_t>(16, looked / 10000) + 1;
    bool identity = true;
    double lowest = INFINITY, highest = -INFINITY;
    std::size_t count = 0;
    std::vector<double> smallest, largest;
#pragma omp parallel reduction(&& : identity) reduction(min : lowest) reduction(max : highest) reduction(+ : count)
    {
        std::vector<double> row(static_cast<std::size_t>(std::max(w, 1)));
        std::vector<double> low, high; // a max-heap and a min-heap
        low.reserve(kMost + 1);
        high.reserve(kMost + 1);
#pragma omp for schedule(static) nowait
        for (int y = 0; y < h; ++y) {
            values.Row(y, row.data());
            std::size_t index = static_cast<std::size_t>(y) * w;
            for (int x = 0; x < w; ++x, ++index) {
                const double v = row[x];
                if (!std::isfinite(v)) {
                    if (!std::isnan(v))
                        identity = false;
                    continue;
                }
                if (identity && (v < 0 || v > 65535 || v != std::floor(v)))
                    identity = false;
                lowest = std::min(lowest, v);
                highest = std::max(highest, v);
                if (index % step != 0)
                    continue;
                ++count;
                if (low.size() < kMost || v < low.front()) {
                    low.push_back(v);
                    std::push_heap(low.begin(), low.end());
                    if (low.size() > kMost) {
                        std::pop_heap(low.begin(), low.end());
                        low.pop_back();
                    }
                }
                if (high.size() < kMost || v > high.front()) {
                    high.push_back(v);
                    std::push_heap(high.begin(), high.end(), std::greater<double>());
                    if (high.size() > kMost) {
                        std::pop_heap(high.begin(), high.end(), std::greater<double>());
                        high.pop_back();
                    }
                }
            }
        }
#pragma omp critical
        {
            smallest.insert(smallest.end(), low.begin(), low.end());
            largest.insert(largest.end(), high.begin(), high.end());
        }
    }
    m.identity = identity;
    m.allBlank = !(lowest <= highest);
    if (m.identity)
        return m;
    if (count == 0) {
        m.low = 0;
        m.high = 0;
        return m;
    }
    std::size_t k = std::max<std::size_t>(16, count / 10000);
    k = std::min(k, (count - 1) / 2);
    // k < kMost, and every core kept its kMost smallest (largest): the k-th
    // of all is among them.
    std::sort(smallest.begin(), smallest.end());
    std::sort(largest.begin(), largest.end(), std::greater<double>());
    m.low = smallest[k];
    m.high = largest[k];
    if (!(m.high > m.low)) {
        m.low = lowest;
        m.high = highest;
    }
    return m;
}

int RawSample(const RawMapping &m, double v)
{
    if (std::isnan(v))
        return 0;
    if (m.identity)
        return static_cast<int>(v);
    if (!(m.high > m.low))
        return 0;
    const double s = (v - m.low) / (m.high - m.low) * 65535.0;
    if (!(s > 0))
        return 0;
    if (s >= 65535)
        return 65535;
    return static_cast<int>(s + 0.5);
}

void RawRow(const Values &values, const RawMapping &m, int y, uint16_t *out, double *scratch)
{
    rowFrom(values, y, m.origin, scratch);
    const int w = values.width();
    for (int x = 0; x < w; ++x)
        out[x] = static_cast<uint16_t>(RawSample(m, scratch[x]));
}

int RawSampleAt(const Values &values, const RawMapping &m, int x, int y)
{
    const std::size_t at = static_cast<std::size_t>(y) * values.width() + x;
    if (!values.blanks().empty() && values.blanks()[at])
        return RawSample(m, NAN);
    if (m.origin != 0 && wide(values)) {
        double v = 0;
        ForStorage(values.storage(), [&](auto t) {
            using T = decltype(t);
            v = static_cast<double>(static_cast<long double>(values.as<T>()[at]) - m.origin);
        });
        return RawSample(m, v);
    }
    return RawSample(m, values.Physical(x, y));
}

} // namespace fitsimage
