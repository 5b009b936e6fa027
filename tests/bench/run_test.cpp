// The benchmark command through the real command path: the menu item, the
// confirmation, the frame windows, the report and the clean-up.
#include "bench/Benchmark.h"
#include "bench/Panel1.h"

#include "shell/Child1.h"
#include "shell/Gmc1.h"
#include "ops/pixels/Frame.h"
#include "forms/forms.h"

#include "tests/support/ScriptedSeam.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Each test runs in a fresh working directory with the generator as at
// program start.
class BenchmarkRun : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        saved_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir_.path()));
        bench::GeneratorState() = 1;
        forms::setSeam(&seam_);
    }
    void TearDown() override
    {
        forms::setSeam(nullptr);
        QDir::setCurrent(saved_);
        for (TChild *c : MainForm->MDIChildren())
            c->Close();
        flush();
    }
    static void flush()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    QStringList entries() const
    {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    // The menu item, as a click runs it.
    void runCommand()
    {
        MainForm->N10->trigger();
        flush();
    }
    // The same command called directly, for its result.
    bench::RunResult runDirect(const bench::RunSettings &settings = {})
    {
        std::optional<bench::RunResult> run = bench::Command(*MainForm, settings);
        flush();
        EXPECT_TRUE(run.has_value());
        return run ? *run : bench::RunResult();
    }
    // Runs f while the result window would be up.
    void onReport(std::function<void()> f)
    {
        seam_.onModal = [f](QDialog *form) {
            if (form == panel)
                f();
        };
    }

    QTemporaryDir dir_;
    QString saved_;
    ScriptedSeam seam_;
};

struct FrameExpectation {
    const char *name, *mean;
    int minimum;
};

const FrameExpectation kFirstRun[] = {
    {"0.fit", "33856.0785506039", 33756},
    {"1.fit", "33856.1277467722", 33756},
    {"2.fit", "33856.0706538942", 33756},
    {"3.fit", "33856.0662057476", 33757},
};

TEST_F(BenchmarkRun, FirstRunFramesWindowsAndReport)
{
    QList<TChild *> frames;
    QStringList filesDuringReport;
    onReport([&] {
        frames = MainForm->MDIChildren();
        filesDuringReport = entries();
    });
    const bench::RunResult run = runDirect();

    EXPECT_EQ(seam_.count(QStringLiteral("confirm")), 1);
    EXPECT_EQ(seam_.last(QStringLiteral("confirm")).text, QString::fromUtf8("計測を開始します。"));
    EXPECT_EQ(seam_.last(QStringLiteral("confirm")).caption, QString::fromUtf8("確認"));
    ASSERT_TRUE(seam_.errors().isEmpty()) << seam_.errors().join('\n').toStdString();
    EXPECT_EQ(seam_.shown(QStringLiteral("panel")), 1);

    // The frame statistics of the first run after start, the text of the
    // window's field and the number behind it.
    ASSERT_EQ(run.frames.size(), 4);
    for (int f = 0; f < 4; ++f) {
        EXPECT_EQ(run.frames[f].name, QString::fromLatin1(kFirstRun[f].name));
        EXPECT_EQ(run.frames[f].mean, QString::fromLatin1(kFirstRun[f].mean)) << f;
        EXPECT_EQ(forms::FloatToStr(run.frames[f].meanValue), QString::fromLatin1(kFirstRun[f].mean)) << f;
        EXPECT_EQ(run.frames[f].minimum, kFirstRun[f].minimum) << f;
    }
    EXPECT_EQ(run.frame, bench::FrameSize({1000, 1000}));
    EXPECT_FALSE(run.checksum.has_value());
    EXPECT_EQ(MainForm->Edit1->text(), "100.0%");
    EXPECT_EQ(MainForm->Edit2->text(), "33856");
    EXPECT_EQ(MainForm->Edit3->text(), "33757");

    // The scratch files were gone before the report; nothing remains after it.
    EXPECT_TRUE(filesDuringReport.isEmpty()) << filesDuringReport.join(' ').toStdString();
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_EQ(MainForm->MDIChildCount(), 0);

    // While the report was up, the four frame windows were open.
    ASSERT_EQ(frames.size(), 4);
    EXPECT_GE(run.seconds.total, run.seconds.fileAccess + run.seconds.imageDisplay);
}

// The warm-up at program start leaves nothing a run or the user could see:
// the generator, the main window's fields, the windows and the working
// folder are as they were, and the first run after it is still the first
// run's frames.
TEST_F(BenchmarkRun, WarmUpLeavesNoTraceAndTheFirstRunStaysTheFirst)
{
    MainForm->Edit1->setText(QStringLiteral("a"));
    MainForm->Edit2->setText(QStringLiteral("b"));
    MainForm->Edit3->setText(QStringLiteral("c"));
    bench::WarmUp(*MainForm, {64, 64});
    flush();
    EXPECT_EQ(bench::GeneratorState(), 1u);
    EXPECT_EQ(MainForm->Edit1->text(), "a");
    EXPECT_EQ(MainForm->Edit2->text(), "b");
    EXPECT_EQ(MainForm->Edit3->text(), "c");
    EXPECT_EQ(MainForm->MDIChildCount(), 0);
    EXPECT_TRUE(entries().isEmpty()) << entries().join(' ').toStdString();
    EXPECT_TRUE(seam_.errors().isEmpty());

    const bench::RunResult run = runDirect();
    ASSERT_EQ(run.frames.size(), 4);
    EXPECT_EQ(run.frames[0].mean, QString::fromLatin1(kFirstRun[0].mean));
}

TEST_F(BenchmarkRun, FrameWindowsHoldPicturesAndFields)
{
    bool checked = false;
    onReport([&] {
        const QList<TChild *> frames = MainForm->MDIChildren();
        ASSERT_EQ(frames.size(), 4);
        for (int f = 0; f < 4; ++f) {
            TChild *c = frames[f];
            EXPECT_EQ(c->Caption(), QString::fromLatin1(kFirstRun[f].name));
            EXPECT_EQ(c->FilterI->text(), "2");
            EXPECT_EQ(c->DemX->text(), "1000");
            EXPECT_EQ(c->DemY->text(), "1000");
            EXPECT_EQ(c->ColN->text(), "1");
            EXPECT_EQ(c->ZomN->text(), "1.00");
            EXPECT_EQ(c->UndoFlg->text(), "0");
            EXPECT_EQ(c->Average->text(), QString::fromLatin1(kFirstRun[f].mean));
            EXPECT_EQ(c->Minimum->text(), QString::number(kFirstRun[f].minimum));
            EXPECT_EQ(c->Image->Picture().Width(), 1000);
            EXPECT_EQ(c->ImageZm->Picture().Height(), 1000);
        }
        TChild *first = frames[0];
        // Frame 0 starts 1033, 1032 / 1038: folded 33801, 33800, 33806 in the raw samples.
        const uint8_t *row0 = first->ImageZm->Picture().ScanLine(0);
        EXPECT_EQ(row0[0], 0);
        EXPECT_EQ(row0[1], 132);
        EXPECT_EQ(row0[2], 9);
        EXPECT_EQ(first->ImageZm->Pixel(0, 0), 33801);
        EXPECT_EQ(first->ImageZm->Pixel(0, 1), 33800);
        EXPECT_EQ(first->ImageZm->Pixel(1, 0), 33806);

        // Rendering: minimum → 0, the truncated mean → 49, star centres → 255,
        // and a background sample 1048 (folded 33816) kept as 0, 132, 24.
        bool sawMin = false, sawMean = false, sawBackground = false;
        forms::Bitmap &raw = first->ImageZm->Picture();
        forms::Bitmap &shown = first->Image->Picture();
        for (int y = 0; y < 1000; ++y) {
            const uint8_t *r = raw.ScanLine(y);
            const uint8_t *s = shown.ScanLine(y);
            for (int x = 0; x < 1000; ++x) {
                const int v = pixels::DecodeRawSample(r + 3 * x);
                EXPECT_TRUE(s[3 * x] == s[3 * x + 1] && s[3 * x + 1] == s[3 * x + 2]);
                if (v == 33756 && !sawMin) {
                    sawMin = true;
                    EXPECT_EQ(s[3 * x], 0);
                }
                if (v == 33856 && !sawMean) {
                    sawMean = true;
                    EXPECT_EQ(s[3 * x], 49);
                }
                if (v == 33816 && !sawBackground) {
                    sawBackground = true;
                    EXPECT_EQ(r[3 * x], 0);
                    EXPECT_EQ(r[3 * x + 1], 132);
                    EXPECT_EQ(r[3 * x + 2], 24);
                }
            }
        }
        EXPECT_TRUE(sawMin && sawMean && sawBackground);
        for (int c = 100; c <= 900; c += 100)
            EXPECT_EQ(first->Image->Pixel(c, c) & 0xff, 255) << c;
        checked = true;
    });
    runCommand();
    EXPECT_TRUE(checked);
    EXPECT_TRUE(seam_.errors().isEmpty());
}

TEST_F(BenchmarkRun, AnsweringNoChangesNothing)
{
    seam_.answer = forms::mrNo;
    MainForm->Edit1->setText("kept");
    EXPECT_FALSE(bench::Command(*MainForm).has_value());
    runCommand();
    EXPECT_EQ(seam_.count(QStringLiteral("confirm")), 2);
    EXPECT_EQ(seam_.shown(QStringLiteral("panel")), 0);
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_EQ(MainForm->MDIChildCount(), 0);
    EXPECT_EQ(bench::GeneratorState(), 1u);
    EXPECT_EQ(MainForm->Edit1->text(), "kept");
}

TEST_F(BenchmarkRun, UsersOwnFramesAreUntouched)
{
    const QByteArray mine("a frame of the user's own");
    for (const char *name : {"0.fit", "3.fit"}) {
        QFile f(QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(mine);
    }
    runCommand();
    EXPECT_TRUE(seam_.errors().isEmpty());
    EXPECT_EQ(entries(), QStringList({"0.fit", "3.fit"}));
    for (const char *name : {"0.fit", "3.fit"}) {
        QFile f(QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), mine);
    }
}

TEST_F(BenchmarkRun, WorkingDirectoryThatCannotTakeFilesStopsCleanly)
{
    // A working directory that no longer exists: nothing can be created in it.
    const QString gone = dir_.path() + "/gone";
    ASSERT_TRUE(QDir().mkdir(gone));
    ASSERT_TRUE(QDir::setCurrent(gone));
    ASSERT_TRUE(QDir().rmdir(gone));
    const uint32_t state = bench::GeneratorState();

    runCommand();
    ASSERT_EQ(seam_.errors().size(), 1);
    EXPECT_TRUE(seam_.errors()[0].contains(QString::fromUtf8("作業フォルダ"))) << seam_.errors()[0].toStdString();
    EXPECT_EQ(seam_.shown(QStringLiteral("panel")), 0);
    EXPECT_EQ(MainForm->MDIChildCount(), 0);
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_EQ(bench::GeneratorState(), state);

    // The program goes on: the next run in a good directory works.
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    seam_.boxes.clear();
    runCommand();
    EXPECT_TRUE(seam_.errors().isEmpty());
    EXPECT_EQ(seam_.shown(QStringLiteral("panel")), 1);
}

// A write that fails part-way (the disk full, here a file-size limit): the
// run stops, the error box names the file, and nothing it made remains.
TEST_F(BenchmarkRun, FailedWriteStopsCleanly)
{
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 1000000; // half a frame file
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    runCommand();
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);

    ASSERT_EQ(seam_.errors().size(), 1);
    EXPECT_TRUE(seam_.errors()[0].contains(dir_.path())) << seam_.errors()[0].toStdString();
    EXPECT_TRUE(seam_.errors()[0].contains("0.fit")) << seam_.errors()[0].toStdString();
    EXPECT_EQ(seam_.shown(QStringLiteral("panel")), 0);
    EXPECT_TRUE(entries().isEmpty()) << entries().join(' ').toStdString();
    EXPECT_EQ(MainForm->MDIChildCount(), 0);
}

// A file that disappears between the write and the read back: the frame
// windows already made are closed again.
TEST_F(BenchmarkRun, ScratchFileRemovedMidRunStopsCleanly)
{
    // Remove 2.fit when the third frame window is being made.
    QMetaObject::Connection c = QObject::connect(MainForm->MdiArea, &QMdiArea::subWindowActivated, [&] {
        if (MainForm->MDIChildCount() == 2)
            for (const QString &sub : QDir(dir_.path()).entryList({"telvane-run-*"}, QDir::Dirs))
                QFile::remove(dir_.path() + "/" + sub + "/2.fit");
    });
    runCommand();
    QObject::disconnect(c);
    ASSERT_EQ(seam_.errors().size(), 1);
    EXPECT_TRUE(seam_.errors()[0].contains("2.fit")) << seam_.errors()[0].toStdString();
    EXPECT_EQ(seam_.shown(QStringLiteral("panel")), 0);
    EXPECT_TRUE(entries().isEmpty()) << entries().join(' ').toStdString();
    EXPECT_EQ(MainForm->MDIChildCount(), 0);
}

TEST_F(BenchmarkRun, ASecondRunContinuesTheSequence)
{
    const bench::RunResult first = runDirect();
    const bench::RunResult second = runDirect();
    ASSERT_EQ(first.frames.size(), 4);
    ASSERT_EQ(second.frames.size(), 4);
    for (int f = 0; f < 4; ++f)
        EXPECT_NE(first.frames[f].mean, second.frames[f].mean) << f;
    EXPECT_EQ(seam_.shown(QStringLiteral("panel")), 2);
    EXPECT_EQ(MainForm->MDIChildCount(), 0);
}

TEST_F(BenchmarkRun, VerifyTakesTheChecksumOfTheConvolvedComposite)
{
    const bench::RunResult run = runDirect({bench::FrameSize(), true});
    ASSERT_TRUE(run.checksum.has_value());
    // The first run's composite shifted by one sample towards higher x and y,
    // weighted by 1 + x + 1000 y; worked out apart from the program.
    EXPECT_EQ(*run.checksum, 2171753238033953ull);
    // The menu item (the window program) never takes it.
    runCommand();
    EXPECT_EQ(seam_.shown(QStringLiteral("panel")), 2);
}

TEST_F(BenchmarkRun, VersionMessageHasTwoLinesAndChangesNothing)
{
    MainForm->Edit1->setText("kept");
    MainForm->V2->trigger();
    ASSERT_EQ(seam_.messages().size(), 1);
    const QStringList lines = seam_.messages()[0].split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "TELVANE Version 1.0");
    EXPECT_TRUE(lines[1].contains("2002"));
    EXPECT_EQ(seam_.count(QStringLiteral("confirm")), 0);
    EXPECT_EQ(MainForm->MDIChildCount(), 0);
    EXPECT_EQ(MainForm->Edit1->text(), "kept");
    EXPECT_TRUE(entries().isEmpty());
}

} // namespace

namespace {

// The report closes the windows its run made, never a picture the user had
// open before or between them in the child order.
TEST_F(BenchmarkRun, ReportClosesOnlyItsOwnFrameWindows)
{
    TChild *before = MainForm->NewChild();
    before->SetCaption(QStringLiteral("user.bmp"));
    QPointer<TChild> kept(before);
    QList<QPointer<TChild>> frames;
    onReport([&] {
        for (TChild *c : MainForm->MDIChildren())
            if (c != before)
                frames << c;
    });
    runCommand();
    ASSERT_TRUE(seam_.errors().isEmpty()) << seam_.errors().join('\n').toStdString();
    ASSERT_EQ(frames.size(), 4);
    for (const QPointer<TChild> &f : frames)
        EXPECT_TRUE(f.isNull());
    ASSERT_FALSE(kept.isNull());
    EXPECT_EQ(MainForm->MDIChildren(), QList<TChild *>{before});
}

} // namespace

namespace {

// The microsecond times measure the very intervals the tick times measure
// (one reading of the clock gives both): a stage of k intervals in whole
// ticks differs from its microseconds by less than a tick per interval,
// however busy the machine, and the stages lie within the total.
TEST_F(BenchmarkRun, FineTimesMeasureTheSameIntervals)
{
    const bench::RunResult run = runDirect();
    struct Case {
        const char *stage;
        double seconds;
        int64_t micros;
        int intervals;
    };
    const Case cases[] = {
        {"memory allocation", run.seconds.memoryAllocation, run.micros.memoryAllocation, 1},
        {"file access", run.seconds.fileAccess, run.micros.fileAccess, 8},
        {"image display", run.seconds.imageDisplay, run.micros.imageDisplay, 4},
        {"composite", run.seconds.composite, run.micros.composite, 4},
        {"convolution", run.seconds.convolution, run.micros.convolution, 1},
        {"total", run.seconds.total, run.micros.total, 1},
    };
    for (const Case &c : cases) {
        EXPECT_GT(c.micros, 0) << c.stage;
        const int64_t tickMicros = std::llround(c.seconds * 1e6);
        EXPECT_LT(std::llabs(c.micros - tickMicros), c.intervals * 1000LL)
            << c.stage << ": " << c.micros << " us against " << tickMicros << " us in ticks";
    }
    const bench::StageMicros &m = run.micros;
    EXPECT_LE(m.memoryAllocation + m.fileAccess + m.imageDisplay + m.composite + m.convolution, m.total);
}

// A frame of another size keeps every rule of the workload: windows,
// pictures and files of that size, stars on the 100-sample grid only where
// they lie at least 100 from the far edges, and the same checksum for two
// runs from the same generator state.
TEST_F(BenchmarkRun, OtherFrameSizeFollowsTheSameRules)
{
    const bench::FrameSize size{320, 240};
    qint64 fileBytes = -1;
    QMetaObject::Connection c = QObject::connect(MainForm->MdiArea, &QMdiArea::subWindowActivated, [&] {
        for (const QString &sub : QDir(dir_.path()).entryList({"telvane-run-*"}, QDir::Dirs))
            fileBytes = QFileInfo(dir_.path() + "/" + sub + "/0.fit").size();
    });
    bool checked = false;
    onReport([&] {
        const QList<TChild *> frames = MainForm->MDIChildren();
        ASSERT_EQ(frames.size(), 4);
        for (TChild *w : frames) {
            EXPECT_EQ(w->DemX->text(), "320");
            EXPECT_EQ(w->DemY->text(), "240");
            EXPECT_EQ(w->Image->Picture().Width(), 320);
            EXPECT_EQ(w->ImageZm->Picture().Height(), 240);
        }
        struct Point {
            int x, y;
            bool star;
        };
        // Centres at x = 100, 200 (300 is closer than 100 to the right
        // edge) and y = 100 (200 is too close to the bottom edge).
        const Point points[] = {
            {100, 100, true}, {200, 100, true}, {300, 100, false}, {100, 200, false}, {200, 200, false}};
        for (const Point &p : points)
            EXPECT_EQ((frames[0]->Image->Pixel(p.x, p.y) & 0xff) == 255, p.star) << p.x << ", " << p.y;
        checked = true;
    });
    const bench::RunResult first = runDirect({size, true});
    QObject::disconnect(c);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(seam_.errors().isEmpty()) << seam_.errors().join('\n').toStdString();
    EXPECT_EQ(first.frame, size);
    EXPECT_EQ(fileBytes, 2880 + 2 * 320 * 240 + 5312);
    EXPECT_TRUE(entries().isEmpty());

    bench::GeneratorState() = 1;
    const bench::RunResult again = runDirect({size, true});
    ASSERT_TRUE(first.checksum && again.checksum);
    EXPECT_EQ(*first.checksum, *again.checksum);
    for (int f = 0; f < 4; ++f)
        EXPECT_EQ(first.frames[f].meanValue, again.frames[f].meanValue) << f;
    EXPECT_NE(*first.checksum, 2171753238033953ull);
}

} // namespace
