// The benchmark command: the measured workload and its report.
#pragma once

#include "bench/Workload.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>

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
    double variance = 0;  // sample variance on the statistics grid (not shown)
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

// About the most memory a run of this frame size holds at once, in bytes:
// the nine planes of the allocation stage, or later the planes left, the
// four frame windows' two 24-bit pictures each, the picture being filled
// and the convolution's working plane.
uint64_t PeakMemory(FrameSize frame);

} // namespace bench
