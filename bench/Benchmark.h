// The benchmark command: the measured workload and its report.
#pragma once

#include "bench/Workload.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <sys/types.h>

class TChild;
class TMainForm;

namespace bench {

// The five stage times and the total of a run.
template <typename T>
struct Stages {
    T memoryAllocation = 0;
    T fileAccess = 0;
    T imageDisplay = 0;
    T composite = 0;
    T convolution = 0;
    T total = 0;
};
// In seconds (integer milliseconds × 0.001), as the report shows them.
using StageTimes = Stages<double>;
// The same intervals around exactly the same work, in microseconds of the
// same monotonic clock: fine enough for stages of a few milliseconds.
using StageMicros = Stages<int64_t>;

// What the display stage found in one frame.
struct FrameResult {
    QString name;         // "0.fit" ...
    QString mean;         // the text of the window's Average field
    double meanValue = 0; // the mean itself
    int minimum = 0;
    double variance = 0; // sample variance on the statistics grid (not shown)
};

// How a run is made.  The window program always makes the default run.
struct RunSettings {
    FrameSize frame;
    // Takes the checksum of the convolved composite (outside every stage,
    // inside the total), which shows the run did the whole workload.
    bool verify = false;
};

struct RunResult {
    FrameSize frame;
    StageTimes seconds;
    StageMicros micros;
    QList<FrameResult> frames;
    // The frame windows the run made, in order.
    QList<QPointer<TChild>> windows;
    std::optional<uint64_t> checksum; // with RunSettings::verify
};

// Binds the benchmark ("計測開始") and version commands to the main window.
void InstallBenchmark(TMainForm &main);

// The whole command: confirmation, run, report, closing the frame windows.
// Returns the run when the user confirmed it, nothing when the answer was
// No.  An error of the run propagates (with everything the run made
// removed); the menu's handler shows it in the error box.
std::optional<RunResult> Command(TMainForm &main, const RunSettings &settings = {});
// The menu item: the command with the default run.
void N10Click(TMainForm &main);
// The version message.
void V2Click();

// The measured workload, from just after the confirmation to the final
// release of planes.  Leaves the four frame windows open.  On any failure it
// removes everything it created and throws forms::Exception.
RunResult Run(TMainForm &main, const RunSettings &settings = {});

// Takes a process's one-time costs out of its first run, before that run
// and outside every timed interval: the allocator is set to keep what a run
// frees (so that the planes' columns and the pictures of every run come
// from a heap that already exists, the first run's as the later ones'),
// the heap is grown and its pages touched once to about what a run of this
// frame size holds; one small frame window is made and closed (the
// window, its fonts and the rendering code are loaded once); and one small
// FITS file is written, read back and removed in a scratch folder.  It
// draws nothing from the generator, leaves the main window's fields as
// they were and keeps no plane, window or file: every run still does all
// of its own work.  Errors are ignored (the run itself reports them).
void WarmUp(TMainForm &main, FrameSize frame = {});

// Ending by a signal.  Installs, once, a handler for every signal that
// would end the program and that it can catch (HUP, INT, QUIT, TERM, PIPE,
// ALRM, USR1, USR2, XCPU, XFSZ, VTALRM, PROF; one ignored at start stays
// ignored).  The handler removes the scratch files and folder of the run in
// progress, ends every watched child process (SIGTERM) and waits for it,
// removes the child's folder, and then ends the program by the same signal.
// It makes only async-signal-safe calls, on names kept in fixed buffers.
void CleanUpOnSignals();
// A child process the handler ends and waits for, and the folder (a name in
// the working directory, or empty) that it removes after the child has
// ended; the child removes what it made inside.
void WatchChild(pid_t pid, const QByteArray &folder = {});
void UnwatchChild(pid_t pid);
// Removes a child's folder as the handler does: the files a run makes in
// the run folders inside it, those folders and the folder itself.
void RemoveChildFolder(const QByteArray &folder);

// About the most memory a run of this frame size holds at once, in bytes:
// the nine planes of the allocation stage, or later the planes left, the
// four frame windows' two 24-bit pictures each, the picture being filled
// and the convolution's working plane.
uint64_t PeakMemory(FrameSize frame);

} // namespace bench
