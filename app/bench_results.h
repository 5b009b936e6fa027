// The results of telvane-bench: what a run set holds, its summary, and its
// JSON form, written by a run and read back by --compare and --table.
#pragma once

#include "bench/Benchmark.h"
#include "bench/Statistics.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace benchcli {

// A timed stage as the results name it; the total is the last entry.
struct Stage {
    const char *key;     // "file_access"
    const char *heading; // the report's heading, UTF-8
    double bench::StageTimes::*seconds;
    int64_t bench::StageMicros::*micros;
};
constexpr int kStageCount = 6;
extern const Stage kStages[kStageCount];
inline const Stage &TotalStage()
{
    return kStages[kStageCount - 1];
}

struct FrameRecord {
    QString name;
    double mean = 0;
    int minimum = 0;
};

// One reported run.
struct RunRecord {
    bench::StageTimes seconds;
    bench::StageMicros micros;
    int score = 0; // the report's score (1000 / total seconds, truncated)
    QList<FrameRecord> frames;
    std::optional<uint64_t> checksum;
    int copy = -1;    // with --copies: the copy that made it, from 0
    int process = -1; // with --processes: the process that made it, from 0
};

// Where the runs were made.
struct Machine {
    QString date, os, osDetail, cpu;
    int logicalCpus = 0;
    qint64 availableMb = 0, installedMb = 0;
};

struct ResultSet {
    QString version = QStringLiteral("1.0");
    QString buildType;
    Machine machine;
    bench::FrameSize frame;
    int warmup = 0;
    int copies = 1;                 // copies that ran at once
    bool separateProcesses = false; // made by --copies
    int processes = 1;              // fresh processes the runs were made in, one after another (--processes)
    bool autoRuns = false;
    double maxSeconds = 0;
    bool timedOut = false;        // --runs auto stopped by its time limit
    QList<RunRecord> runs;        // every run (of every copy)
    QList<RunRecord> oneCopyRuns; // --copies: one copy alone, in the same invocation
};

// The build type this program was built in ("RelWithDebInfo", with
// "+sanitize" under the sanitizers).
QString BuildType();

// A stage's times over the runs, in microseconds.
std::vector<double> Micros(const QList<RunRecord> &runs, const Stage &stage);
// The same, one list per copy (runs without a copy count as copy 0).
std::vector<std::vector<double>> MicrosByCopy(const QList<RunRecord> &runs, const Stage &stage);
// The same, one list per process of --processes (runs without a process
// count as process 0, so that a result of one process is one list).
std::vector<std::vector<double>> MicrosByProcess(const QList<RunRecord> &runs, const Stage &stage);
// The median of each process's runs, in microseconds.
std::vector<double> ProcessMedians(const QList<RunRecord> &runs, const Stage &stage);
// The 95 % interval of the median over the processes' median totals, in
// seconds (6 processes or more), and whether it lies within +/- 1 % of it.
std::optional<bench::stats::Interval> ProcessInterval(const QList<RunRecord> &runs);
bool ProcessesConverged(const QList<RunRecord> &runs);

// 1000 / total seconds of each run, from the microseconds.
std::vector<double> FineScores(const QList<RunRecord> &runs);

// The 95 % interval of the median total, in seconds, and whether it lies
// within +/- 1 % of the median.
std::optional<bench::stats::Interval> TotalInterval(const QList<RunRecord> &runs);
bool TotalConverged(const QList<RunRecord> &runs);

struct Scaling {
    double total = 0;
    // Only where the measurement supports it: with no more copies than
    // logical processors, the copies' stages ran at the same time; with more,
    // they took turns, and a stage's throughputs cannot be summed.
    std::optional<double> stages[kStageCount - 1];
};
// The throughput of the copies against one copy alone, per stage and total.
Scaling ScalingOf(const ResultSet &s);

QJsonObject RunToJson(const RunRecord &r);
// Reads a run back; false with the reason when it is not one.
bool RunFromJson(const QJsonValue &v, RunRecord &r, QString &why);
QJsonObject MachineToJson(const Machine &m);
Machine MachineFromJson(const QJsonObject &o);

// The whole result with its summary, as --json writes it.
QJsonObject ResultToJson(const ResultSet &s);
// Reads a result; false with the reason in words when it is not one.
bool ResultFromJson(const QJsonObject &o, ResultSet &s, QString &why);
// Reads a result file (a regular file that the free memory can hold while
// it is read); false with the reason, naming the file.
bool LoadResult(const QString &path, ResultSet &s, QString &why);

} // namespace benchcli
