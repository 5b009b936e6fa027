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

#include <QCoreApplication>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <malloc.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace bench {

namespace {

constexpr int kPlanes = 9;
constexpr int kKernelSide = 7;

// --- what a signal handler removes -------------------------------------

// The scratch folder of the run in progress, as a name in the working
// directory, kept where a signal handler can read it: armed only while the
// name is complete.
constexpr size_t kNameBytes = 64;
char scratchName[kNameBytes];
volatile sig_atomic_t scratchArmed = 0;

void armScratch(const QByteArray &name)
{
    scratchArmed = 0;
    if (size_t(name.size()) >= kNameBytes)
        return;
    std::memcpy(scratchName, name.constData(), size_t(name.size()) + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    scratchArmed = 1;
}

void disarmScratch()
{
    scratchArmed = 0;
}

// Removes the files a run makes in the folder `name`, and the folder;
// async-signal-safe (unlink, rmdir, and copying bytes by hand).
void removeScratchNamed(const char *name)
{
    char path[kNameBytes + 16];
    size_t n = 0;
    while (name[n] != '\0' && n < kNameBytes)
        path[n] = name[n], ++n;
    for (char f = '0'; f < char('0' + kFrames); ++f) {
        const char tail[] = {'/', f, '.', 'f', 'i', 't', '\0'};
        for (size_t k = 0; k < sizeof tail; ++k)
            path[n + k] = tail[k];
        ::unlink(path);
    }
    path[n] = '\0';
    ::rmdir(path);
}

// The watched children.
constexpr int kMaxWatched = 1024;
struct Watched {
    volatile pid_t pid;
    char folder[kNameBytes];
};
Watched watched[kMaxWatched];
volatile sig_atomic_t watchedCount = 0;

// Removes a child's folder: its run folders' files, the run folders and the
// folder itself.  Only names a run makes are removed.
void removeChildFolder(const char *folder)
{
    const int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0) {
        // The run folders inside are telvane-run-XXXXXX; their names are
        // found by trying what the directory holds.
        char buffer[4096];
        for (;;) {
            const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (long off = 0; off < n;) {
                struct Entry {
                    uint64_t ino;
                    int64_t off;
                    unsigned short reclen;
                    unsigned char type;
                    char name[1];
                };
                const Entry *e = reinterpret_cast<const Entry *>(buffer + off);
                off += e->reclen;
                const char *nm = e->name;
                if (nm[0] == '.')
                    continue;
                char inner[2 * kNameBytes + 2];
                size_t k = 0;
                for (const char *c = folder; *c && k < kNameBytes; ++c)
                    inner[k++] = *c;
                inner[k++] = '/';
                for (const char *c = nm; *c && k < 2 * kNameBytes; ++c)
                    inner[k++] = *c;
                inner[k] = '\0';
                removeScratchNamed(inner);
            }
        }
        ::close(dir);
    }
    ::rmdir(folder);
}

extern "C" void onEndingSignal(int sig)
{
    const int savedErrno = errno;
    if (scratchArmed)
        removeScratchNamed(scratchName);
    const int count = watchedCount;
    for (int i = 0; i < count && i < kMaxWatched; ++i)
        if (watched[i].pid > 0)
            ::kill(watched[i].pid, SIGTERM);
    for (int i = 0; i < count && i < kMaxWatched; ++i) {
        if (watched[i].pid <= 0)
            continue;
        int status = 0;
        while (::waitpid(watched[i].pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (watched[i].folder[0] != '\0')
            removeChildFolder(watched[i].folder);
    }
    // Ends the program by the same signal.
    ::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    errno = savedErrno;
}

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
    QString folder;    // private scratch folder in the working directory
    QStringList files; // scratch files created in it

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
            ::unlink(forms::PathBytes(f).constData()); // a failed deletion is ignored
        files.clear();
        if (!folder.isEmpty())
            ::rmdir(forms::PathBytes(folder).constData());
        folder.clear();
        disarmScratch();
    }
};

[[noreturn]] void fail(const QString &text)
{
    throw forms::Exception(text);
}

QString systemText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// The working directory as the bytes it is (its name need not be UTF-8),
// or empty when it is gone.
QString workingFolder()
{
    std::vector<char> buffer(4096);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return QString();
        buffer.resize(buffer.size() * 2);
    }
    return forms::PathFromBytes(QByteArray(buffer.data()));
}

// Makes the private scratch folder in the working directory.
QString makeScratchFolder()
{
    QByteArray pattern = QByteArrayLiteral("telvane-run-XXXXXX");
    if (!mkdtemp(pattern.data())) {
        const int err = errno;
        QString where = workingFolder();
        if (where.isEmpty()) // the working directory itself was removed
            where = QStringLiteral("(存在しない作業フォルダ)");
        fail(QStringLiteral("作業フォルダ %1 に一時フォルダを作成できません (%2)。計測を中止しました。")
                 .arg(where, systemText(err)));
    }
    armScratch(pattern);
    const QString where = workingFolder();
    const QString name = forms::PathFromBytes(pattern);
    return where.isEmpty() ? name : where + QLatin1Char('/') + name;
}

QString frameName(int f)
{
    return QString::asprintf("%d.fit", f);
}

// The clock of one stage, summed over its intervals: whole milliseconds of
// the tick counter with 32-bit differences, as the report shows them, and
// microseconds of the same reading of the same monotonic clock, so that both
// time exactly the same instants.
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
        const ClockReading now = ReadClock();
        ticks0_ = now.ticks;
        micros0_ = now.micros;
    }
    void stop()
    {
        const ClockReading now = ReadClock();
        ms_ += now.ticks - ticks0_; // 32-bit difference
        us_ += now.micros - micros0_;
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
            fail(QStringLiteral("メモリを確保できません (%1 × %2 の画像領域)。計測を中止しました。")
                     .arg(width)
                     .arg(height));
        for (auto &p : res.spare)
            p.reset();
    }

    // Frame synthesis and writing.
    for (int f = 0; f < kFrames; ++f) {
        SynthesizeFrame(res.frame.get(), width, height);
        const QByteArray name = forms::PathBytes(path(f));
        res.files << path(f);
        errno = 0;
        file.start();
        const int status = write_fits(name.constData(), width, height, res.frame.get());
        file.stop();
        const int err = errno;
        if (status != 0)
            fail(QStringLiteral("FITS ファイル %1 を書き込めません (%2)。計測を中止しました。")
                     .arg(path(f), err != 0 ? systemText(err) : QStringLiteral("理由不明")));
    }
    res.frame.reset();

    // Image display stage.
    for (int f = 0; f < kFrames; ++f) {
        PlaneOwner frame;
        if (pixels::ReadFoldedFrame(forms::PathBytes(path(f)).constData(), frame) != 0)
            fail(QStringLiteral("FITS ファイル %1 を読み込めません。計測を中止しました。").arg(path(f)));

        display.start();
        const FrameWindow shown = ShowFrameWindow(main.Windows(), frame.get(), res.display.get(), frame.width(),
                                                  frame.height(), frameName(f), true);
        res.windows << shown.child;
        display.stop();

        const pixels::FrameStatistics &st = shown.shown.statistics;
        result.frames.append({frameName(f), shown.child->Average->text(), st.mean, st.minimum, shown.shown.variance});
    }

    char header[kFitsHeaderBytes];
    // Composite stage.
    for (int f = 0; f < kFrames; ++f) {
        const QByteArray name = forms::PathBytes(path(f));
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
        const int status =
            convolve_plane(kKernelSide, kKernelSide, res.kernel.get(), width, height, res.accumulator.get());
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

namespace {

// The allocator keeps what is freed on its heap instead of giving it back
// (trimming) and takes pictures of up to 32 MiB from the heap instead of
// fresh mappings; then the heap is grown once to `bytes`, each page
// touched, and freed again.  Later runs find their memory there.
void prepareHeap(uint64_t bytes)
{
    constexpr uint64_t kMmapThreshold = 32u << 20; // the allocator's largest
    const uint64_t keep = bytes + bytes / 4 + (64u << 20);
    mallopt(M_MMAP_THRESHOLD, int(kMmapThreshold));
    mallopt(M_TRIM_THRESHOLD, int(std::min<uint64_t>(keep, INT32_MAX)));
    mallopt(M_TOP_PAD, 16 << 20);
    // Blocks of a plane column's size and of a picture's, as a run asks.
    std::vector<void *> blocks;
    constexpr size_t kBlock = 1u << 20;
    for (uint64_t done = 0; done < bytes; done += kBlock) {
        void *b = std::malloc(kBlock);
        if (!b)
            break;
        std::memset(b, 0, kBlock);
        blocks.push_back(b);
    }
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        std::free(*it);
}

// The allocation stage's pattern once: the nine planes' columns, and the
// convolution's real plane, allocated and freed.
void allocateAndFreePlanes(FrameSize frame)
{
    PlaneOwner planes[kPlanes];
    for (auto &p : planes)
        p.allocate(frame.width, frame.height);
    for (auto &p : planes)
        p.reset();
    RealPlaneOwner real;
    real.allocate(frame.width, frame.height);
}

// A frame window of a small frame that is not the generator's, made and
// closed; the main window's fields keep their texts.
void showAndCloseFrame(TMainForm &main)
{
    constexpr int kWarmSide = 64;
    PlaneOwner frame, display;
    if (frame.allocate(kWarmSide, kWarmSide) != 0 || display.allocate(kWarmSide, kWarmSide) != 0)
        return;
    for (int x = 0; x < kWarmSide; ++x)
        for (int y = 0; y < kWarmSide; ++y)
            frame[x][y] = 33000 + (x * 7 + y * 13) % 200;
    const QString edit1 = main.Edit1->text(), edit2 = main.Edit2->text(), edit3 = main.Edit3->text();
    try {
        const FrameWindow shown =
            ShowFrameWindow(main.Windows(), frame.get(), display.get(), kWarmSide, kWarmSide, frameName(0), true);
        shown.child->Close();
    } catch (const std::exception &) {
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    main.Edit1->setText(edit1);
    main.Edit2->setText(edit2);
    main.Edit3->setText(edit3);
}

// One small FITS file written, read and removed in a scratch folder of the
// working directory, as a run does it.
void writeAndReadFits()
{
    QByteArray folder = QByteArrayLiteral("telvane-run-XXXXXX");
    if (!mkdtemp(folder.data()))
        return;
    armScratch(folder);
    constexpr int kWarmSide = 64;
    const QByteArray name = folder + "/0.fit";
    PlaneOwner frame;
    if (frame.allocate(kWarmSide, kWarmSide) == 0 &&
        write_fits(name.constData(), kWarmSide, kWarmSide, frame.get()) == 0) {
        char header[kFitsHeaderBytes];
        int w = 0, h = 0, cards = 0;
        double offset = 0;
        Plane read = nullptr;
        if (read_fits(name.constData(), header, &w, &h, &cards, &offset, &read) == 0)
            free_plane(w, h, read);
    }
    ::unlink(name.constData());
    ::rmdir(folder.constData());
    disarmScratch();
}

} // namespace

void CleanUpOnSignals()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (int sig :
         {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF}) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue; // ignored at start: stays ignored
        struct sigaction act {};
        act.sa_handler = onEndingSignal;
        sigfillset(&act.sa_mask); // one handler at a time
        act.sa_flags = SA_RESTART;
        ::sigaction(sig, &act, nullptr);
    }
}

void WatchChild(pid_t pid, const QByteArray &folder)
{
    const int i = watchedCount;
    if (i >= kMaxWatched)
        return;
    watched[i].pid = 0;
    const size_t n = std::min(size_t(folder.size()), kNameBytes - 1);
    std::memcpy(watched[i].folder, folder.constData(), n);
    watched[i].folder[n] = '\0';
    watched[i].pid = pid;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    watchedCount = i + 1;
}

void RemoveChildFolder(const QByteArray &folder)
{
    if (!folder.isEmpty() && size_t(folder.size()) < kNameBytes)
        removeChildFolder(folder.constData());
}

void UnwatchChild(pid_t pid)
{
    const int count = watchedCount;
    for (int i = 0; i < count; ++i)
        if (watched[i].pid == pid)
            watched[i].pid = 0;
    // The list empties when every child is gone.
    bool any = false;
    for (int i = 0; i < count; ++i)
        any = any || watched[i].pid > 0;
    if (!any)
        watchedCount = 0;
}

void WarmUp(TMainForm &main, FrameSize frame)
{
    prepareHeap(PeakMemory(frame));
    allocateAndFreePlanes(frame);
    showAndCloseFrame(main);
    writeAndReadFits();
    settle_vector_unit();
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
