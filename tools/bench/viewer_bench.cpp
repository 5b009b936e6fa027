// The viewer on real frames: each command through its window beside the
// same pixel work without windows, measured in the same run.
//   viewer_bench [--side N] [Google Benchmark flags]
// Ratios to read: OpenFits/Window over OpenFits/Pure, Levels*/Window over
// Levels*/Loop.
#include "shell/Child1.h"
#include "tools/bench/BenchWindows.h"
#include "ops/pixels/Frame.h"
#include "shell/Gmc1.h"
#include "ops/pixels/Viewer.h"
#include "forms/forms.h"

#include "core/fits.h"
#include "core/plane.h"
#include "core/plane_owner.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Side of both test files and of the plain loops; main replaces it from --side before files()
// first builds anything.
int g_side = 4096;

// Both files are written once into a temporary directory that QTemporaryDir removes when it is
// destroyed.
struct Files {
    QTemporaryDir dir;
    QString fits, bmp;
    Files()
    {
        fits = dir.filePath(QStringLiteral("frame.fits"));
        bmp = dir.filePath(QStringLiteral("picture.bmp"));
        PlaneOwner p;
        p.allocate(g_side, g_side);
        // Background values run from 1000 to 1499; where x % 64 and y % 64 are both 32 a point
        // gets another 20000, e.g. (32, 32) gives 1000 + 640 % 500 + 20000 = 21140, making 4096
        // bright points at side 4096.
        for (int x = 0; x < g_side; ++x)
            for (int y = 0; y < g_side; ++y)
                p[x][y] = 1000 + (x * 7 + y * 13) % 500 + ((x % 64 == 32 && y % 64 == 32) ? 20000 : 0);
        write_fits(QFile::encodeName(fits).constData(), g_side, g_side, p.get());
        QImage img(g_side, g_side, QImage::Format_RGB888);
        for (int y = 0; y < g_side; ++y) {
            uchar *row = img.scanLine(y);
            for (int k = 0; k < 3 * g_side; ++k)
                row[k] = uchar((k * 31 + y * 17) & 255);
        }
        img.save(bmp, "BMP");
    }
};

Files &files()
{
    // Built on the first call; main calls it before any benchmark runs, so writing the files is
    // never timed.
    static Files f;
    return f;
}

TMainForm &mainForm()
{
    return BenchMainForm();
}

void closeAll()
{
    CloseBenchWindows(mainForm());
}

// Opening the FITS frame into its window: read, fold, statistics,
// rendering, raw encoding and the two pictures, then the window's first
// paint.
void BM_OpenFits_Window(benchmark::State &state)
{
    const QString path = files().fits;
    for (auto _ : state) {
        mainForm().OpenFits(path);
        // Lets the pending first paint run inside the timed region.
        QCoreApplication::processEvents();
        // Closing the window is left out of the timing.
        state.PauseTiming();
        closeAll();
        state.ResumeTiming();
    }
}

// The same sequence with no window: the picture in plain memory.
void BM_OpenFits_Pure(benchmark::State &state)
{
    const QByteArray name = QFile::encodeName(files().fits);
    for (auto _ : state) {
        // The planes and screen are allocated inside the loop, so each iteration pays for
        // allocation as the window path does.
        PlaneOwner frame;
        pixels::ReadFoldedFrame(name.constData(), frame);
        const int w = frame.width(), h = frame.height();
        PlaneOwner display;
        display.allocate(w, h);
        pixels::BufferScreen screen(w, h);
        pixels::ShowFrame(frame.get(), display.get(), w, h, false, screen);
        benchmark::DoNotOptimize(screen.Bytes().data());
    }
}

// "H" on the frame window, with the repaint it causes.
void BM_LevelsFrame_Window(benchmark::State &state)
{
    // Starts from no open windows, and opens the frame outside the timed loop so each iteration
    // times only the command and its repaint.
    closeAll();
    mainForm().OpenFits(files().fits);
    for (auto _ : state) {
        mainForm().Button3Click();
        QCoreApplication::processEvents();
    }
    closeAll();
}

// The stretch as a plain loop over the raw rows, as the arithmetic reads.
void BM_LevelsFrame_Loop(benchmark::State &state)
{
    // Byte 1 is the high and byte 2 the low half of the sample that the loop reads back.
    std::vector<uint8_t> in(size_t(3) * g_side * g_side), out(in.size());
    for (size_t k = 0; k < in.size(); k += 3) {
        in[k + 1] = uint8_t(4 + k % 3);
        in[k + 2] = uint8_t(k * 7);
    }
    const double a = 1250.5;
    const int m = 1000;
    for (auto _ : state) {
        for (int y = 0; y < g_side; ++y) {
            const uint8_t *src = in.data() + size_t(3) * g_side * y;
            uint8_t *dst = out.data() + size_t(3) * g_side * y;
            for (int x = 0; x < g_side; ++x) {
                // E.g. bytes 4 and 0 give s = 1024, so d = 2400 and q = 2400 / 250.5 ≈ 9.58,
                // giving level 9.
                const int s = src[3 * x + 1] * 256 + src[3 * x + 2];
                const int d = (s - m) * 100;
                const double q = d / (a - m);
                // Samples below m give a negative q and clamp to 0; q above 255 clamps to 255.
                const int level = q > 255 ? 255 : q < 0 ? 0 : int(q);
                dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = uint8_t(level);
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
}

// "H" on a bitmap window.
void BM_LevelsBitmap_Window(benchmark::State &state)
{
    closeAll();
    mainForm().OpenBitmap(files().bmp);
    // The active child is the bitmap window just opened.
    TChild *c = mainForm().ActiveMDIChild();
    for (auto _ : state) {
        // The contrast text is set again before each click.
        c->Contrast->setText(QStringLiteral("1.0"));
        mainForm().Button3Click();
        QCoreApplication::processEvents();
    }
    closeAll();
}

void BM_LevelsBitmap_Loop(benchmark::State &state)
{
    std::vector<uint8_t> in(size_t(3) * g_side * g_side), out(in.size());
    for (size_t k = 0; k < in.size(); ++k)
        in[k] = uint8_t(k * 31);
    // E.g. 200 × 1.1 gives 220, while 240 × 1.1 = 264 clamps to 255.
    const long double g = 1.1L;
    for (auto _ : state) {
        for (size_t k = 0; k < in.size(); ++k) {
            const long double p = in[k] * g;
            out[k] = p > 255 ? 255 : uint8_t(static_cast<int>(p));
        }
        benchmark::DoNotOptimize(out.data());
    }
}

// Each benchmark is fixed at five iterations.
BENCHMARK(BM_OpenFits_Window)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenFits_Pure)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LevelsFrame_Window)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LevelsFrame_Loop)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LevelsBitmap_Window)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LevelsBitmap_Loop)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    // Removes "--side" and its value by shifting argv down two places, terminating null included:
    // {prog, --side, 512, --x} becomes {prog, --x} with argc 2.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--side") == 0) {
            g_side = std::atoi(argv[i + 1]);
            for (int k = i; k + 2 <= argc; ++k)
                argv[k] = argv[k + 2];
            argc -= 2;
            break;
        }
    // Set before QApplication exists, so the run needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Google Benchmark sees argc and argv only after --side is gone.
    benchmark::Initialize(&argc, argv);
    files();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
