#include "bench/Benchmark.h"

#include "bench/Panel1.h"
#include "bench/Report.h"
#include "bench/Workload.h"
#include "ops/pixels/Frame.h"
#include "shell/FrameWindow.h"

#include "shell/Gmc1.h"
#include "shell/WindowHost.h"
#include "shell/Child1.h"
#include "forms/forms.h"

#include "core/fits.h"
#include "core/plane.h"
#include "core/plane_owner.h"
#include "core/vector_unit.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace bench {

namespace {

constexpr int kPlanes = 9;
constexpr int kKernelSide = 7;

// Everything a run creates, released in any case.  The ordinary path
// releases each piece where the run gives it up (inside the timed total); what
// is still held when a run fails is released when the resources go.
class RunResources {
public:
    PlaneOwner frame;
    PlaneOwner accumulator;
    PlaneOwner display;
    PlaneOwner spare[kPlanes - 3];
    RealPlaneOwner kernel;
    QList<QPointer<TChild>> windows;
    QString folder;      // private scratch folder in the working directory
    QStringList files;   // scratch files created in it

    RunResources() = default;
    RunResources(const RunResources &) = delete;
    RunResources &operator=(const RunResources &) = delete;
    ~RunResources()
    {
        removeScratch();
        for (auto &w : windows)
            if (w)
                w->Close();
    }

    void removeScratch()
    {
        for (const QString &f : std::as_const(files))
            forms::DeleteFile(f); // a failed deletion is ignored
        files.clear();
        if (!folder.isEmpty())
            QDir().rmdir(folder);
        folder.clear();
    }
};

[[noreturn]] void fail(const QString &text)
{
    throw forms::Exception(text);
}

// Makes the private scratch folder in the working directory.
QString makeScratchFolder()
{
    QByteArray pattern = QByteArrayLiteral("telvane-run-XXXXXX");
    if (!mkdtemp(pattern.data())) {
        const int err = errno;
        QString where = QDir::currentPath();
        if (where.isEmpty()) // the working directory itself was removed
            where = QStringLiteral("(存在しない作業フォルダ)");
        fail(QStringLiteral("作業フォルダ %1 に一時フォルダを作成できません (%2)。計測を中止しました。")
                 .arg(where, QString::fromLocal8Bit(std::strerror(err))));
    }
    return QDir::current().absoluteFilePath(QFile::decodeName(pattern));
}

QString frameName(int f)
{
    return QString::asprintf("%d.fit", f);
}

// The clock of one stage, summed over its intervals: whole milliseconds of
// the tick counter with 32-bit differences, as the report shows them, and
// microseconds of the same monotonic clock, read just inside the ticks, so
// that both time exactly the same work.
class StageClock {
public:
    // The start of a timed interval.  The window code that ran before it may
    // have left the vector unit in a state that slows the loops down; that
    // is settled first, outside the interval.
    void start()
    {
        settle_vector_unit();
        startNow();
    }
    // The start without settling (the total clock, just after the
    // confirmation).
    void startNow()
    {
        ticks0_ = forms::GetTickCount();
        micros0_ = MonotonicMicros();
    }
    void stop()
    {
        const int64_t micros = MonotonicMicros();
        const uint32_t ticks = forms::GetTickCount();
        ms_ += ticks - ticks0_; // 32-bit difference
        us_ += micros - micros0_;
    }
    double seconds() const { return ms_ * 0.001; }
    int64_t micros() const { return us_; }

private:
    uint32_t ticks0_ = 0, ms_ = 0;
    int64_t micros0_ = 0, us_ = 0;
};

} // namespace

uint64_t PeakMemory(FrameSize frame)
{
    // Bytes per sample at the fullest moment, the convolution: the
    // accumulator and display planes (4 + 4), the four windows' grey and
    // raw pictures (4 x 2 x 3) and the convolution's real plane (8).  The
    // nine planes of the allocation stage (36) and the display stage's last
    // frame (at most 39) stay below it.
    constexpr uint64_t kBytesPerSample = 40;
    return kBytesPerSample * static_cast<uint64_t>(frame.width) * static_cast<uint64_t>(frame.height);
}

RunResult Run(TMainForm &main, const RunSettings &settings)
{
    RunResult result;
    RunResources res;
    const int width = settings.frame.width, height = settings.frame.height;
    result.frame = settings.frame;
    StageClock total, memory, file, display, composite, convolution;

    // Total clock: from just after the confirmation.
    total.startNow();

    res.folder = makeScratchFolder();
    auto path = [&](int f) { return res.folder + QLatin1Char('/') + frameName(f); };

    // Memory allocation stage: the nine planes.
    {
        memory.start();
        int status = res.frame.allocate(width, height);
        status |= res.accumulator.allocate(width, height);
        status |= res.display.allocate(width, height);
        for (auto &p : res.spare)
            status |= p.allocate(width, height);
        memory.stop();
        if (status != 0)
            fail(QStringLiteral("メモリを確保できません (%1 × %2 の画像領域)。計測を中止しました。").arg(width).arg(height));
        for (auto &p : res.spare)
            p.reset();
    }

    // Frame synthesis and writing.
    for (int f = 0; f < kFrames; ++f) {
        SynthesizeFrame(res.frame.get(), width, height);
        const QByteArray name = QFile::encodeName(path(f));
        res.files << path(f);
        file.start();
        const int status = write_fits(name.constData(), width, height, res.frame.get());
        file.stop();
        if (status != 0)
            fail(QStringLiteral("FITS ファイル %1 を書き込めません。計測を中止しました。").arg(path(f)));
    }
    res.frame.reset();

    // Image display stage.
    for (int f = 0; f < kFrames; ++f) {
        PlaneOwner frame;
        if (pixels::ReadFoldedFrame(QFile::encodeName(path(f)).constData(), frame) != 0)
            fail(QStringLiteral("FITS ファイル %1 を読み込めません。計測を中止しました。").arg(path(f)));

        display.start();
        const FrameWindow shown = ShowFrameWindow(main.Windows(), frame.get(), res.display.get(), frame.width(),
                                                  frame.height(), frameName(f), true);
        res.windows << shown.child;
        display.stop();

        const pixels::FrameStatistics &st = shown.shown.statistics;
        result.frames.append(
            {frameName(f), shown.child->Average->text(), st.mean, st.minimum, shown.shown.variance});
    }

    char header[kFitsHeaderBytes];
    // Composite stage.
    for (int f = 0; f < kFrames; ++f) {
        const QByteArray name = QFile::encodeName(path(f));
        int w = 0, h = 0, cards = 0;
        double offset = 0;
        Plane read = nullptr;
        file.start();
        const int status = read_fits(name.constData(), header, &w, &h, &cards, &offset, &read);
        file.stop();
        if (status != 0)
            fail(QStringLiteral("FITS ファイル %1 を読み込めません。計測を中止しました。").arg(path(f)));
        res.frame.adopt(w, h, read);
        composite.start();
        AddFrame(res.accumulator.get(), res.frame.get(), w, h);
        composite.stop();
        res.frame.reset();
    }
    result.seconds.fileAccess = file.seconds();
    result.seconds.composite = composite.seconds();

    // The 7 × 7 kernel: one weight 1.0 at [2][2], four negative zeros.
    if (res.kernel.allocate(kKernelSide, kKernelSide) != 0)
        fail(QStringLiteral("メモリを確保できません (畳み込みカーネル)。計測を中止しました。"));
    SetKernel(res.kernel.get());

    // Convolution stage.
    {
        convolution.start();
        const int status = convolve_plane(kKernelSide, kKernelSide, res.kernel.get(), width, height,
                                          res.accumulator.get());
        convolution.stop();
        if (status != 0)
            fail(QStringLiteral("メモリを確保できません (畳み込みの作業領域)。計測を中止しました。"));
    }

    if (settings.verify)
        result.checksum = Checksum(res.accumulator.get(), width, height);

    res.removeScratch();
    res.accumulator.reset();
    res.display.reset();
    total.stop();

    res.kernel.reset();

    result.seconds.memoryAllocation = memory.seconds();
    result.seconds.imageDisplay = display.seconds();
    result.seconds.convolution = convolution.seconds();
    result.seconds.total = total.seconds();
    result.micros = {memory.micros(),    file.micros(),        display.micros(),
                     composite.micros(), convolution.micros(), total.micros()};
    result.windows = res.windows;
    res.windows.clear(); // the frame windows stay open for the report
    return result;
}

std::optional<RunResult> Command(TMainForm &main, const RunSettings &settings)
{
    if (forms::MessageDlgYesNo(QStringLiteral("計測を開始します。"), QStringLiteral("確認")) != forms::mrYes)
        return std::nullopt;
    RunResult result = Run(main, settings);

    FillReport(*panel, result.seconds, QueryMachine());
    forms::ShowModal(panel);

    // Close the four frame windows of this run, and no picture of the
    // user's that was open beside them.
    for (const QPointer<TChild> &w : std::as_const(result.windows))
        if (w)
            w->Close();
    return result;
}

void N10Click(TMainForm &main)
{
    Command(main);
}

void V2Click()
{
    forms::ShowMessage(QStringLiteral("TELVANE Version 1.0\n"
                                      "Copyright (C) 2002 The TELVANE Project. All rights reserved."));
}

void InstallBenchmark(TMainForm &main)
{
    main.BenchmarkCommand = [&main] { N10Click(main); };
    main.VersionCommand = [] { V2Click(); };
}

} // namespace bench
