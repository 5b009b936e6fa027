// The star detection and measurement on a 26-megapixel float frame
// (6248 x 4176) with about 3000 stars, beside a plain pass that reads every
// pixel once, so that their ratio comes from one run.
//   stars_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include "stars/Stars.h"
#include "tests/stars/synthetic.h"

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 6248, kHeight = 4176;
constexpr int kStars = 3000;

// The camera's star field of synthetic.h.
const synthetic::Field &TheField()
{
    static const synthetic::Field field = synthetic::CameraField(kWidth, kHeight, kStars);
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
    const synthetic::Field &f = TheField();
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
