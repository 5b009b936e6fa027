// Re-rendering a 26-megapixel float32 frame (6248 x 4176, the camera star
// field of synthetic.h) with a new stretch, limits or colour table, at
// 100 % (a 1600 x 1000 visible part) and at the zoom that fits the whole
// frame into 1600 x 1000, and finding its limits, each beside opening the
// same frame from a FITS file in a temporary folder (fitsimage's reader),
// so that the ratios come from one run.  The limits are found as a window
// finds them, with the frame's summary (one pass, timed on its own) kept.  After the runs it prints each
// time as a ratio to the open.
//   display_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include "display/Display.h"
#include "fitsimage/FitsImage.h"
#include "fitsimage/FitsWrite.h"
#include "tests/core/temp_dir.h"
#include "tests/stars/synthetic.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 6248, kHeight = 4176;
constexpr int kViewWidth = 1600, kViewHeight = 1000;

struct Bench {
    synthetic::Field field;
    TempDir dir;
    std::string path;
    display::Frame frame;
    display::Limits limits;
    display::Summary summary;
    std::vector<uint8_t> out;

    Bench() : field(synthetic::CameraField(kWidth, kHeight, 3000)), path(dir.file("field.fits"))
    {
        fitsimage::Values values(fitsimage::Storage::Float32, kWidth, kHeight, -32);
        std::memcpy(values.data(), field.values.data(), field.values.size() * sizeof(float));
        fitsimage::Info info;
        info.bitpix = -32;
        info.axes = {kWidth, kHeight};
        std::string reason;
        if (!fitsimage::WriteFits(path, values, info, reason))
            std::fprintf(stderr, "display_bench: cannot write %s: %s\n", path.c_str(), reason.c_str());
        frame = display::Frame{field.values.data(), display::Sample::Float32, kWidth, kHeight, nullptr};
        summary = display::Summarise(frame);
        limits = display::ZScaleLimits(frame, &summary);
        out.resize(std::size_t(kViewWidth) * kViewHeight * 3);
    }
};

Bench &TheBench()
{
    static Bench b;
    return b;
}

// The reference: the frame opened from its file.
void BM_OpenFrame(benchmark::State &state)
{
    Bench &b = TheBench();
    for (auto _ : state) {
        fitsimage::Info info;
        fitsimage::Values values;
        std::string reason;
        if (!fitsimage::ReadImage(b.path, info, values, reason))
            state.SkipWithError(reason.c_str());
        benchmark::DoNotOptimize(values.data());
    }
}
BENCHMARK(BM_OpenFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// A new scale each time: the stretches and colour tables in turn, limits
// as found, the level table built anew, then the view rendered.
void render(benchmark::State &state, double zoom, bool histeq)
{
    Bench &b = TheBench();
    const int w = zoom >= 1 ? kViewWidth : kWidth, h = zoom >= 1 ? kViewHeight : kHeight;
    const int x0 = zoom >= 1 ? (kWidth - w) / 2 : 0, y0 = zoom >= 1 ? (kHeight - h) / 2 : 0;
    int k = 0;
    for (auto _ : state) {
        display::Scale scale;
        scale.stretch = histeq ? display::Stretch::HistEq : static_cast<display::Stretch>(k % 7);
        scale.colormap = static_cast<display::Colormap>(k % 6);
        ++k;
        const display::Prepared p(b.frame, scale, b.limits);
        p.Render(x0, y0, w, h, zoom, b.out.data(), kViewWidth * 3);
        benchmark::DoNotOptimize(b.out.data());
    }
}

void BM_RenderView100(benchmark::State &state)
{
    render(state, 1.0, false);
}
BENCHMARK(BM_RenderView100)->Unit(benchmark::kMillisecond)->UseRealTime();

const double kFit = std::min(double(kViewWidth) / kWidth, double(kViewHeight) / kHeight);
void BM_RenderWholeFit(benchmark::State &state)
{
    render(state, kFit, false);
}
BENCHMARK(BM_RenderWholeFit)->Unit(benchmark::kMillisecond)->UseRealTime();

// Histogram equalisation counts every value of the frame first.
void BM_RenderView100HistEq(benchmark::State &state)
{
    render(state, 1.0, true);
}
BENCHMARK(BM_RenderView100HistEq)->Unit(benchmark::kMillisecond)->UseRealTime();

// The one pass over the frame whose summary (finite values by row,
// smallest and largest) the window keeps for the limits found later.
void BM_Summarise(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(display::Summarise(TheBench().frame));
}
BENCHMARK(BM_Summarise)->Unit(benchmark::kMillisecond)->UseRealTime();

// Limits with the frame's summary at hand, as a window finds them.
void BM_LimitsZScale(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(display::ZScaleLimits(TheBench().frame, &TheBench().summary));
}
BENCHMARK(BM_LimitsZScale)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LimitsPercentile(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(display::PercentileLimits(TheBench().frame, 99.5));
}
BENCHMARK(BM_LimitsPercentile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LimitsMinMax(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(display::MinMaxLimits(TheBench().frame, &TheBench().summary));
}
BENCHMARK(BM_LimitsMinMax)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's real time per iteration (the mean where there are
// repetitions) and prints the ratios to the open at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.error_occurred || r.iterations == 0)
                continue;
            const bool mean = r.run_type == Run::RT_Aggregate && r.aggregate_name == "mean";
            if (r.run_type == Run::RT_Iteration || mean) {
                auto &slot = times_[r.run_name.function_name];
                if (mean || !slot.second)
                    slot = {r.GetAdjustedRealTime(), mean};
            }
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto open = times_.find("BM_OpenFrame");
        if (open == times_.end())
            return;
        std::printf("\nRatios to opening the frame (%.1f ms):\n", open->second.first);
        for (const auto &[name, t] : times_)
            std::printf("  %-26s %8.2f ms  %.3f x open\n", name.c_str(), t.first, t.first / open->second.first);
    }

private:
    std::map<std::string, std::pair<double, bool>> times_; // time, from a mean
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
