// The star detection and measurement on a 26-megapixel float frame
// (6248 x 4176) with about 3000 stars, beside a plain pass that reads every
// pixel once, so that their ratio comes from one run.
//   stars_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include "Stars.h"
#include "synthetic.h"

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 6248, kHeight = 4176;
constexpr int kStars = 3000;

// Moffat stars (beta 3, FWHM 2.8 to 3.6 px) at random places, peaks from
// 5 to 2000 times the noise (evenly in the logarithm), on a sloping sky
// of 1000 with noise 20, clipped at 65535 like a 16-bit camera.
struct Field {
    std::vector<float> values;
    std::vector<double> starX, starY;
    Field()
    {
        synthetic::Image img(kWidth, kHeight);
        std::mt19937_64 gen(2024);
        std::uniform_real_distribution<double> ux(5, kWidth - 5), uy(5, kHeight - 5), fwhm(2.8, 3.6),
            logPeak(std::log(5.0), std::log(2000.0));
        for (int i = 0; i < kStars; ++i) {
            synthetic::Profile p;
            p.moffat = true;
            p.beta = 3;
            p.fwhm = fwhm(gen);
            const double x = ux(gen), y = uy(gen);
            synthetic::AddStar(img, p, x, y, 20 * std::exp(logPeak(gen)), 14, 3);
            starX.push_back(x);
            starY.push_back(y);
        }
        synthetic::AddNoise(img, 0, 20, 7);
        values.resize(img.values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int x = int(i % kWidth), y = int(i / kWidth);
            values[i] = float(std::min(65535.0, img.values[i] + 1000 + 0.01 * x + 0.02 * y));
        }
    }
    stars::View<float> view() const { return {values.data(), kWidth, kHeight, kWidth}; }
};

const Field &TheField()
{
    static const Field field;
    return field;
}

// The reference: every pixel read once, summed in a double.
void BM_ReadEveryPixel(benchmark::State &state)
{
    const stars::View<float> v = TheField().view();
    for (auto _ : state) {
        double sum = 0;
        for (int y = 0; y < v.height; ++y) {
            const float *row = v.row(y);
            for (int x = 0; x < v.width; ++x)
                sum += row[x];
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReadEveryPixel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaturationLevel(benchmark::State &state)
{
    const stars::View<float> v = TheField().view();
    for (auto _ : state)
        benchmark::DoNotOptimize(stars::SaturationLevel(v));
}
BENCHMARK(BM_SaturationLevel)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every star of the frame on 1 and 2 threads.
void BM_DetectStars(benchmark::State &state)
{
    const stars::View<float> v = TheField().view();
    stars::Options o;
    o.threads = int(state.range(0));
    std::size_t found = 0;
    for (auto _ : state) {
        const auto stars = stars::DetectStars(v, o);
        found = stars.size();
        benchmark::DoNotOptimize(stars.data());
    }
    state.counters["stars"] = double(found);
}
BENCHMARK(BM_DetectStars)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// One click: with the saturation level given, and with the pass over the
// frame that finds it.
void BM_MeasureStar(benchmark::State &state)
{
    const Field &f = TheField();
    stars::Options o;
    if (state.range(0) == 0)
        o.saturation = 65535;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(stars::MeasureStar(f.view(), f.starX[i], f.starY[i], o));
        i = (i + 1) % f.starX.size();
    }
}
BENCHMARK(BM_MeasureStar)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeasureStar)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
