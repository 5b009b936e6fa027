#include "fitsimage/RawSamples.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace fitsimage {

namespace {
constexpr std::size_t kMostLookedAt = std::size_t(1) << 22;
constexpr int kBand = 64; // rows converted together, then written column by column
} // namespace

RawMapping ChooseRawMapping(const Values &values)
{
    RawMapping m;
    const int w = values.width(), h = values.height();
    const std::size_t n = static_cast<std::size_t>(w) * h;
    const std::size_t step = std::max<std::size_t>(1, (n + kMostLookedAt - 1) / kMostLookedAt);
    std::vector<double> row(static_cast<std::size_t>(std::max(w, 1)));
    std::vector<double> sample;
    sample.reserve(std::min(n, kMostLookedAt) + 1);
    double lowest = INFINITY, highest = -INFINITY;
    std::size_t index = 0;
    for (int y = 0; y < h; ++y) {
        values.Row(y, row.data());
        for (int x = 0; x < w; ++x, ++index) {
            const double v = row[x];
            if (!std::isfinite(v)) {
                if (!std::isnan(v))
                    m.identity = false;
                continue;
            }
            if (m.identity && (v < 0 || v > 65535 || v != std::floor(v)))
                m.identity = false;
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
            if (index % step == 0)
                sample.push_back(v);
        }
    }
    m.allBlank = !(lowest <= highest);
    if (m.identity)
        return m;
    if (sample.empty()) {
        m.low = 0;
        m.high = 0;
        return m;
    }
    const std::size_t count = sample.size();
    std::size_t k = std::max<std::size_t>(16, count / 10000);
    k = std::min(k, (count - 1) / 2);
    std::nth_element(sample.begin(), sample.begin() + k, sample.end());
    m.low = sample[k];
    std::nth_element(sample.begin(), sample.begin() + (count - 1 - k), sample.end());
    m.high = sample[count - 1 - k];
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

void FillRawSamples(const Values &values, const RawMapping &m, Plane frame)
{
    const int w = values.width(), h = values.height();
    const int bands = (h + kBand - 1) / kBand;
#pragma omp parallel
    {
        std::vector<double> rows(static_cast<std::size_t>(std::max(w, 1)) * kBand);
#pragma omp for schedule(static)
        for (int b = 0; b < bands; ++b) {
            const int y0 = b * kBand, y1 = std::min(h, y0 + kBand);
            for (int y = y0; y < y1; ++y)
                values.Row(y, rows.data() + static_cast<std::size_t>(y - y0) * w);
            for (int x = 0; x < w; ++x) {
                int32_t *column = frame[x];
                for (int y = y0; y < y1; ++y)
                    column[y] = RawSample(m, rows[static_cast<std::size_t>(y - y0) * w + x]);
            }
        }
    }
}

} // namespace fitsimage
