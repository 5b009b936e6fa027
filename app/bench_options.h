// The command line of telvane-bench.
#pragma once

#include "bench/Workload.h"

#include <QString>
#include <QStringList>

namespace benchcli {

enum class Mode {
    Run,     // run the benchmark headless and report it
    Window,  // the window program's one click, on the display
    Compare, // two stored results against each other
    Table,   // many stored results ranked
    Worker,  // one copy of --copies, driven by its parent over a socket
};

constexpr int kMaxRuns = 10000;
constexpr int kMinSide = 32;
constexpr int kMaxSide = 30000;
constexpr int kMaxCopies = 256;
constexpr int kMaxProcesses = 1000;

struct Options {
    Mode mode = Mode::Run;
    int runs = 1;
    bool autoRuns = false;  // --runs auto
    double maxSeconds = 60; // the limit of --runs auto
    int warmup = -1;        // -1: not given
    bool json = false;
    bool verify = false;
    int copies = 0;    // 0: the runs in this process; N: N copies in processes of their own
    int processes = 0; // 0: the runs in this process; K: the measurement in K fresh processes in turn
    bench::FrameSize frame;
    QStringList files;     // --compare A B, --table FILE...
    QString plot;          // --compare ... --plot FILE.png
    int workerSocket = -1; // --copy-worker FD

    // 1 with --runs auto or --copies unless given, else 0: a process's
    // first run finds cold caches and fresh memory.
    int warmupRuns() const { return warmup >= 0 ? warmup : autoRuns || copies > 0 ? 1 : 0; }
};

struct Parsed {
    Options options;
    bool help = false;
    QString error; // a message for standard error; the exit status is then 2
};

// Reads the arguments (without the program's name).  `logicalCpus` is what
// --copies all stands for.
Parsed ParseOptions(const QStringList &args, int logicalCpus);

// "6248x4176" (also with a capital X); false with a reason in words.
bool ParseFrame(const QString &text, bench::FrameSize &frame, QString &why);

// The --help text.
QString Usage();

} // namespace benchcli
