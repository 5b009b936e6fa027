// Benchmarks of the numeric core: plane allocation, the FITS writer and
// reader, and the convolution against the plainest loop doing the same work
// (same tests, same order of additions, accumulator stored every term in a
// plane allocated per call), so that their ratio comes from one run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/fits.h"
#include "core/plane.h"

namespace {

// Every frame is kSide x kSide pixels, one million values.
constexpr int kSide = 1000;

// A temporary directory made by mkdtemp. If creation fails, path_ stays empty, ok() is false, and
// the destructor removes nothing. Errors from removal are swallowed through the error_code.
class ScratchDir {
public:
    ScratchDir()
    {
        // mkdtemp replaces the trailing XXXXXX in place, so it needs the string's writable buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "telvane-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    std::string file(const char *name) const { return (path_ / name).string(); }
    bool ok() const { return !path_.empty(); }

private:
    std::filesystem::path path_;
};

// Returns nullptr when allocation fails. Each value (7x + 13y) mod 32768 lies in 0..32767. The
// plane is indexed [x][y], column first.
Plane make_frame()
{
    Plane p = nullptr;
    if (alloc_plane(kSide, kSide, &p) != 0)
        return nullptr;
    for (int x = 0; x < kSide; ++x)
        for (int y = 0; y < kSide; ++y)
            p[x][y] = (x * 7 + y * 13) % 32768;
    return p;
}

// The benchmark's 7 x 7 kernel: a shift with four negative-zero neighbours.
void set_kernel(RealPlane k)
{
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j)
            k[i][j] = 0.0;
    // With a 7-wide kernel the centre is at 3, so the weight at [2][2] reads offset (-1, -1):
    // output[x][y] becomes input[x-1][y-1]. The four -0.0 entries compare equal to 0.0.
    k[2][2] = 1.0;
    k[2][1] = -0.0;
    k[2][3] = -0.0;
    k[1][2] = -0.0;
    k[3][2] = -0.0;
}

// The plainest reading of the convolution, for comparison.
int reference_convolve(int kw, int kh, RealPlane kernel, int width, int height, Plane plane)
{
    // The accumulator plane is allocated on every call, matching the work of the routine being
    // compared. The function returns 1 when that allocation fails.
    RealPlane acc = nullptr;
    if (alloc_real_plane(width, height, &acc) != 0)
        return 1;
    double sum = 0.0;
    for (int i = 0; i < kw; ++i)
        for (int j = 0; j < kh; ++j)
            sum += kernel[i][j];
    // The kernel is normalised in place so its entries sum to 1. The caller must therefore reset
    // it before each call. Here the sum is 1 and the entries keep their values.
    for (int i = 0; i < kw; ++i)
        for (int j = 0; j < kh; ++j)
            kernel[i][j] = kernel[i][j] / sum;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            for (int i = 0; i < kw; ++i)
                for (int j = 0; j < kh; ++j) {
                    // For kw = 7, i runs 0..6 and gives offsets -3..3. Source pixels outside the
                    // frame are skipped.
                    int sx = x + i - kw / 2;
                    int sy = y + j - kh / 2;
                    if (sx < 0 || sx >= width || sy < 0 || sy >= height)
                        continue;
                    // Zero weights are skipped. The -0.0 entries count as zero here, so only the
                    // centre weight contributes.
                    if (kernel[i][j] == 0.0)
                        continue;
                    // Each term is added to the stored accumulator, in the same order of additions
                    // as the routine being compared.
                    acc[x][y] = plane[sx][sy] * kernel[i][j] + acc[x][y];
                }
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) {
            // The result is truncated toward zero, negatives become 0, and it is written back into
            // the input plane. Each round therefore convolves the previous round's output.
            int v = static_cast<int>(acc[x][y]);
            plane[x][y] = v < 0 ? 0 : v;
        }
    free_plane(width, height, acc);
    return 0;
}

void BM_AllocPlane(benchmark::State &state)
{
    for (auto _ : state) {
        Plane p = nullptr;
        if (alloc_plane(kSide, kSide, &p) != 0) {
            state.SkipWithError("allocation failed");
            break;
        }
        benchmark::DoNotOptimize(p);
        free_plane(kSide, kSide, p);
    }
}
BENCHMARK(BM_AllocPlane)->Unit(benchmark::kMillisecond);

void BM_WriteFits(benchmark::State &state)
{
    ScratchDir dir;
    Plane p = make_frame();
    if (!dir.ok() || p == nullptr) {
        state.SkipWithError("setup failed");
        free_plane(kSide, kSide, p);
        return;
    }
    const std::string path = dir.file("0.fit");
    for (auto _ : state) {
        if (write_fits(path.c_str(), kSide, kSide, p) != 0) {
            state.SkipWithError("write failed");
            break;
        }
    }
    free_plane(kSide, kSide, p);
}
BENCHMARK(BM_WriteFits)->Unit(benchmark::kMillisecond);

void BM_ReadFits(benchmark::State &state)
{
    ScratchDir dir;
    Plane p = make_frame();
    const std::string path = dir.file("0.fit");
    if (!dir.ok() || p == nullptr || write_fits(path.c_str(), kSide, kSide, p) != 0) {
        state.SkipWithError("setup failed");
        free_plane(kSide, kSide, p);
        return;
    }
    // Only the file is needed from here on. Each read allocates its own plane, which is freed with
    // the width and height it reports.
    free_plane(kSide, kSide, p);
    // One header buffer of kFitsHeaderBytes is kept for all reads and filled by read_fits.
    static char header[kFitsHeaderBytes];
    for (auto _ : state) {
        int w = 0, h = 0, cards = 0;
        double offset = 0.0;
        Plane r = nullptr;
        if (read_fits(path.c_str(), header, &w, &h, &cards, &offset, &r) != 0) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(r);
        free_plane(w, h, r);
    }
}
BENCHMARK(BM_ReadFits)->Unit(benchmark::kMillisecond);

template <int (*Convolve)(int, int, RealPlane, int, int, Plane)>
void BM_Convolve(benchmark::State &state)
{
    Plane p = make_frame();
    RealPlane k = nullptr;
    if (p == nullptr || alloc_real_plane(7, 7, &k) != 0) {
        state.SkipWithError("setup failed");
        free_plane(kSide, kSide, p);
        return;
    }
    for (auto _ : state) {
        // Resetting the kernel is kept out of the timing. It is needed because both convolutions
        // normalise it in place.
        state.PauseTiming();
        set_kernel(k);
        state.ResumeTiming();
        if (Convolve(7, 7, k, kSide, kSide, p) != 0) {
            state.SkipWithError("convolution failed");
            break;
        }
        // Keeps the writes to the plane from being discarded as unused.
        benchmark::ClobberMemory();
    }
    free_plane(7, 7, k);
    free_plane(kSide, kSide, p);
}
// One template body serves both routines; the names tell them apart in the report, so their ratio
// comes from one run.
BENCHMARK_TEMPLATE(BM_Convolve, convolve_plane)->Name("BM_ConvolvePlane")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Convolve, reference_convolve)->Name("BM_ConvolveReference")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Any argument the library does not know ends the program with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
