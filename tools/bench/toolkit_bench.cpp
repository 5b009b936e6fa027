// Benchmarks of the toolkit's picture operations, each against the
// one-thread direct loop of the same work in the same run: the channels
// split into planes, the core's convolve_plane (and smooth_below) called
// per channel one after the other, clamped and joined.  The ratio
// Toolkit/x ÷ OneThread/x is the figure to watch (real time).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "ops/pixels/Toolkit.h"
#include "tests/pixels/core_sequence.h"
#include "core/kernel.h"
#include "core/plane.h"

namespace {

struct Picture {
    int width, height;
    std::vector<uint8_t> bytes;
    // The size is computed in size_t, e.g. 3 x 2048 x 2048 = 12,582,912 bytes; the fixed seed
    // gives every run and every benchmark the same bytes.
    Picture(int w, int h) : width(w), height(h), bytes(size_t(3) * size_t(w) * size_t(h))
    {
        std::mt19937 rng(1);
        for (uint8_t &b : bytes)
            b = uint8_t(rng());
    }
    // The second value is 3 * width, the byte length of one unpadded row, e.g. 3072 for side 1024.
    pixels::Rows24 rows() { return {bytes.data(), 3 * width, width, height}; }
};

// The commands' one-thread sequence (tests/pixels/core_sequence.h).
void directConvolved(const pixels::Rows24 &in, const pixels::Rows24 &out, int kw, int kh,
                     const std::function<void(RealPlane)> &fill)
{
    reference::ConvolvedChannels(in, out, kw, kh, fill);
}

// Fills an n x n kernel with n = 2s + 1, so s = 3 gives the 7 x 7 and s = 10 the 21 x 21 used
// below; each weight is exp(-r²/s²) with r measured from the centre (s, s), so the centre gets 1
// and the corner (0, 0) for s = 3 gets exp(-18/9) ≈ 0.135, with no normalising here.
void blurFill(RealPlane k, double s)
{
    const int n = int(2 * s + 1);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            k[i][j] = std::exp(-((i - s) * (i - s) + (j - s) * (j - s)) / (s * s));
}

// Sets only the centre to 8 and its four direct neighbours to -1 in a 3 x 3 kernel; the weights
// set here sum to 4.
void edgeFill(RealPlane k)
{
    k[1][1] = 8;
    k[0][1] = k[1][0] = k[1][2] = k[2][1] = -1;
}

// Sets only the middle row of the 3 x 3 kernel, to 5, 5 and -4, whose sum is 6.
void solarFill(RealPlane k)
{
    k[1][0] = 5;
    k[1][1] = 5;
    k[1][2] = -4;
}

// One parameter set shared by both canceller benchmarks, so the two sides do the same work.
const pixels::GuideMissParams kCanceller{45, 1, 0.5, 64};

// Only the input picture is passed, once as rows and again as its width and height.
void directCancel(const pixels::Rows24 &pic, const pixels::GuideMissParams &p)
{
    reference::Cancel(pic, pic.width, pic.height, p);
}

// The pictures are allocated and randomly filled before the timed loop, so only the operation
// itself is measured.
template <class F>
void run(benchmark::State &state, int side, F f)
{
    Picture in(side, side), out(side, side);
    for (auto _ : state) {
        const pixels::Rows24 ri = in.rows(), ro = out.rows();
        f(ri, ro);
        benchmark::DoNotOptimize(out.bytes.data());
    }
    // Counts pixels, e.g. 1,048,576 per iteration at side 1024, so the items rate can be compared
    // across the 1024 and 2048 cases.
    state.SetItemsProcessed(state.iterations() * int64_t(side) * side);
}

void OneThread_Blur3_1024(benchmark::State &s)
{
    run(s, 1024,
        [](const auto &i, const auto &o) { directConvolved(i, o, 7, 7, [](RealPlane k) { blurFill(k, 3); }); });
}
void Toolkit_Blur3_1024(benchmark::State &s)
{
    run(s, 1024, [](const auto &i, const auto &o) { pixels::Blur(i, o, 3); });
}
void OneThread_Edge2_1024(benchmark::State &s)
{
    run(s, 1024, [](const auto &i, const auto &o) { directConvolved(i, o, 3, 3, edgeFill); });
}
void Toolkit_Edge2_1024(benchmark::State &s)
{
    run(s, 1024, [](const auto &i, const auto &o) { pixels::EdgeEnhance(i, o, 2); });
}
void OneThread_Solarize_1024(benchmark::State &s)
{
    run(s, 1024, [](const auto &i, const auto &o) { directConvolved(i, o, 3, 3, solarFill); });
}
void Toolkit_Solarize_1024(benchmark::State &s)
{
    run(s, 1024, [](const auto &i, const auto &o) { pixels::Solarize(i, o); });
}
void OneThread_Canceller_1024(benchmark::State &s)
{
    // The output picture is ignored here.
    run(s, 1024, [](const auto &i, const auto &) { directCancel(i, kCanceller); });
}
void Toolkit_Canceller_1024(benchmark::State &s)
{
    run(s, 1024, [](const auto &i, const auto &) { pixels::GuideMissCancel(i, i.width, i.height, kCanceller); });
}
void OneThread_Blur10_2048(benchmark::State &s)
{
    run(s, 2048,
        [](const auto &i, const auto &o) { directConvolved(i, o, 21, 21, [](RealPlane k) { blurFill(k, 10); }); });
}
void Toolkit_Blur10_2048(benchmark::State &s)
{
    run(s, 2048, [](const auto &i, const auto &o) { pixels::Blur(i, o, 10); });
}

} // namespace

BENCHMARK(OneThread_Blur3_1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Toolkit_Blur3_1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OneThread_Edge2_1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Toolkit_Edge2_1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OneThread_Solarize_1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Toolkit_Solarize_1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OneThread_Canceller_1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Toolkit_Canceller_1024)->Unit(benchmark::kMillisecond)->UseRealTime();
// The 21 x 21 kernel on a 2048 x 2048 picture costs 441 taps per pixel per channel, so both sides
// are fixed to one iteration.
BENCHMARK(OneThread_Blur10_2048)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Toolkit_Blur10_2048)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
