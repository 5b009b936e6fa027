// Flipping between frame windows in the viewer, beside opening a frame, on
// frames of about 26 megapixels (6248 x 4176), in the same run:
//   flip_bench [--width W --height H] [Google Benchmark flags]
// Flip: the next frame window is activated and the visible part of it
// painted; Flip/overview: the same with the overview shown (its fitted
// picture made once per window and kept); Thumbnail: making that fitted
// picture of one frame.  The ratios printed at the end are each time over
// the time of opening one frame.
#include "app/Viewer.h"
#include "shell/Child1.h"
#include "tools/bench/BenchWindows.h"
#include "shell/Gmc1.h"
#include "shell/Navigation.h"
#include "shell/Overview.h"

#include "core/fits.h"
#include "core/plane_owner.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

int g_width = 6248, g_height = 4176;

struct Files {
    QTemporaryDir dir;
    QString frames[2];
    Files()
    {
        PlaneOwner p;
        p.allocate(g_width, g_height);
        for (int k = 0; k < 2; ++k) {
            for (int x = 0; x < g_width; ++x)
                for (int y = 0; y < g_height; ++y)
                    p[x][y] = 1000 + k * 30 + (x * 7 + y * 13) % 500 + ((x % 64 == 32 && y % 64 == 32) ? 20000 : 0);
            frames[k] = dir.filePath(QStringLiteral("frame%1.fits").arg(k));
            write_fits(QFile::encodeName(frames[k]).constData(), g_width, g_height, p.get());
        }
    }
};

Files &files()
{
    static Files f;
    return f;
}

TMainForm &mainForm()
{
    return BenchMainForm([](TMainForm &f) { InstallViewer(f); });
}

void closeAll()
{
    CloseBenchWindows(mainForm());
}

// Opening one frame into its window, with the window's first paint.
void BM_Open(benchmark::State &state)
{
    closeAll();
    for (auto _ : state) {
        mainForm().OpenFits(files().frames[0]);
        QCoreApplication::processEvents();
        state.PauseTiming();
        closeAll();
        state.ResumeTiming();
    }
}

// Counts the paints of the pictures it watches.
class Paints : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        count += e->type() == QEvent::Paint;
        return false;
    }
};

// The next frame window: its activation and the paint of what it shows.
void flip(benchmark::State &state, bool overview)
{
    closeAll();
    Paints paints;
    for (const QString &f : files().frames) {
        mainForm().OpenFits(f);
        mainForm().ActiveMDIChild()->Image->installEventFilter(&paints);
    }
    Overview &ov = *ViewerOverviewOf(mainForm());
    if (ov.isVisible() != overview)
        ov.ShowAction->trigger();
    QCoreApplication::processEvents();
    Navigation &nav = *ViewerNavigationOf(mainForm());
    for (auto _ : state) {
        TChild *from = mainForm().ActiveMDIChild();
        const int painted = paints.count;
        nav.Flip(1);
        QCoreApplication::processEvents();
        if (mainForm().ActiveMDIChild() == from || paints.count == painted) {
            state.SkipWithError("the flip did not bring a painted window forward");
            break;
        }
    }
    if (ov.isVisible())
        ov.ShowAction->trigger();
    closeAll();
}

// The overview's fitted picture of a frame window, made once per change of
// the window's picture.
void BM_Thumbnail(benchmark::State &state)
{
    closeAll();
    mainForm().OpenFits(files().frames[0]);
    const TChild &child = *mainForm().ActiveMDIChild();
    for (auto _ : state)
        benchmark::DoNotOptimize(OverviewThumbnail(child, QSize(200, 200)).constBits());
    closeAll();
}

void BM_Flip(benchmark::State &state)
{
    flip(state, false);
}

void BM_FlipOverview(benchmark::State &state)
{
    flip(state, true);
}

BENCHMARK(BM_Open)->Name("Open")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Thumbnail)->Name("Thumbnail")->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Flip)->Name("Flip")->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FlipOverview)->Name("Flip/overview")->Unit(benchmark::kMillisecond)->Iterations(20);

// The console's lines, and each run's mean time per iteration kept.
class Keeping : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred && r.iterations > 0)
                seconds[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc;) {
        if (std::strcmp(argv[i], "--width") == 0 || std::strcmp(argv[i], "--height") == 0) {
            (argv[i][2] == 'w' ? g_width : g_height) = std::atoi(argv[i + 1]);
            for (int k = i; k + 2 <= argc; ++k)
                argv[k] = argv[k + 2];
            argc -= 2;
        } else {
            ++i;
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    files();
    mainForm();
    Keeping reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto open = reporter.seconds.find("Open");
    for (const char *name : {"Thumbnail", "Flip", "Flip/overview"}) {
        const auto f = reporter.seconds.find(name);
        if (open != reporter.seconds.end() && f != reporter.seconds.end() && open->second > 0)
            std::printf("%s / Open (%d x %d): %.5f\n", name, g_width, g_height, f->second / open->second);
    }
    benchmark::Shutdown();
    return 0;
}
