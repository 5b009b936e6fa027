// Running the benchmark for telvane-bench: in this process through the
// window program's command, or as copies in processes of their own.
#pragma once

#include "app/bench_options.h"
#include "app/bench_results.h"

#include <QStringList>

#include <functional>

namespace benchcli {

// Told of each reported run as it ends: its record, the report as the
// result window showed it (empty for a copy's run), and its number from 1
// (of its copy, for copies).
using RunObserver = std::function<void(const RunRecord &, const QStringList &report, int number)>;

// The warm-up runs and the reported runs (a fixed number, or until the
// median total is certain) of the benchmark command in this process, the
// confirmation answered Yes and the report kept instead of shown.  Needs
// every form of the program.  Returns 0, or 1 with the error on standard
// error.
int RunHere(const Options &o, ResultSet &out, const RunObserver &observe);

// One copy alone, then o.copies copies at once, each a process of its own
// (this program with --copy-worker) started in the working directory; every
// run of every copy is released together.  Returns 0, or 1 with the error
// on standard error (the copies it started are stopped).
int RunCopies(const Options &o, ResultSet &out, const RunObserver &observe);

// Told of each process of --processes as it ends: its number from 1 and
// its runs.
using ProcessObserver = std::function<void(int number, const QList<RunRecord> &runs)>;

// The whole measurement (warm-up and reported runs) in o.processes fresh
// processes, one after another (each this program with the same run
// options and --json); with --runs auto, until the 95 % interval of the
// median over the processes' median totals lies within +/- 1 %, or
// o.processes were made, or o.maxSeconds passed.  Each run keeps the number
// of its process.  Returns 0, or 1 with the error on standard error.
int RunProcesses(const Options &o, ResultSet &out, const ProcessObserver &observe);

// A copy: runs when its parent says so on the socket and answers with each
// run's record.  Needs every form of the program.
int RunWorker(const Options &o);

} // namespace benchcli
