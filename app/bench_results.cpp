/*
 * Writes benchmark results as JSON, reads them back, and derives the series the reports use.
 * kStages ties each stage's key and display heading to the matching members of StageTimes and
 * StageMicros, so every per-stage loop goes through member pointers in one fixed order that ends
 * with the total. Micros, MicrosByCopy and MicrosByProcess pull one stage's microseconds from a
 * run list, either flat or grouped, and the median, interval, convergence and scaling helpers
 * build on them. ResultToJson writes the runs plus a summary computed from them. ResultFromJson
 * reads back the machine, the settings and the runs, while its statistics are recomputed from the
 * runs; LoadResult wraps it with file opening, a memory check and JSON parsing.
 */
#include "app/bench_results.h"

#include "core/files.h"
#include "forms/Paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>
#include <unistd.h>

#ifndef TELVANE_BUILD_TYPE
// The fallback used when the build defines no build type.
#define TELVANE_BUILD_TYPE "unknown"
#endif

namespace benchcli {

using bench::StageMicros;
using bench::StageTimes;

// The order matters: the total must stay last, because code using kStageCount - 1, ScalingOf and
// ComparisonToJson treat the last entry as the total. Each entry's member pointers pick the
// seconds and microseconds fields of that stage.
const Stage kStages[kStageCount] = {
    {"memory_allocation", "メモリ確保", &StageTimes::memoryAllocation, &StageMicros::memoryAllocation},
    {"file_access", "ファイルアクセス", &StageTimes::fileAccess, &StageMicros::fileAccess},
    {"image_display", "画像表示", &StageTimes::imageDisplay, &StageMicros::imageDisplay},
    {"composite", "コンポジット", &StageTimes::composite, &StageMicros::composite},
    {"convolution", "コンボリューション", &StageTimes::convolution, &StageMicros::convolution},
    {"total", "トータル所要時間", &StageTimes::total, &StageMicros::total},
};

namespace {

// Reading a result holds its text and the parsed document: about this many
// times its size.
constexpr uint64_t kBytesPerResultByte = 6;

// A time in whole milliseconds × 0.001, as the report writes it.
double asShown(double seconds)
{
    // Rounds to three decimals, so 1.23456 becomes 1.235.
    return std::round(seconds * 1000) / 1000;
}

struct SeriesStats {
    double median = 0, min = 0, max = 0;
};
SeriesStats statsOf(const std::vector<double> &v)
{
    // An empty list gives zeros instead of dereferencing an end iterator.
    if (v.empty())
        return {};
    return {bench::stats::Median(v), *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end())};
}

// median, min and max of every stage (microseconds and seconds) and of
// the fine score.
QJsonObject seriesJson(const QList<RunRecord> &runs)
{
    // A member pointer picks median, min or max, so one loop writes three objects of the same
    // shape.
    struct Which {
        const char *name;
        double SeriesStats::*value;
    };
    const Which kWhich[] = {{"median", &SeriesStats::median}, {"min", &SeriesStats::min}, {"max", &SeriesStats::max}};
    QJsonObject out;
    // Computed once, outside the loop, since the score does not depend on the stage.
    const SeriesStats score = statsOf(FineScores(runs));
    for (const Which &w : kWhich) {
        QJsonObject us, s;
        for (const Stage &stage : kStages) {
            const double v = statsOf(Micros(runs, stage)).*w.value;
            us.insert(QLatin1String(stage.key), v);
            // The seconds here are the microseconds times 1e-6, not rounded the way asShown rounds
            // them.
            s.insert(QLatin1String(stage.key), v * 1e-6);
        }
        out.insert(QLatin1String(w.name), QJsonObject{{"times_us", us}, {"times_s", s}, {"score", score.*w.value}});
    }
    return out;
}

// Lets an error path store its reason and return false in one statement.
bool fail(QString &why, const QString &text)
{
    why = text;
    return false;
}

} // namespace

QString BuildType()
{
#ifdef TELVANE_SANITIZED
    // String-literal concatenation appends "+sanitize" to the build type.
    return QStringLiteral(TELVANE_BUILD_TYPE "+sanitize");
#else
    return QStringLiteral(TELVANE_BUILD_TYPE);
#endif
}

// One value per run, in run order.
std::vector<double> Micros(const QList<RunRecord> &runs, const Stage &stage)
{
    std::vector<double> v;
    v.reserve(runs.size());
    for (const RunRecord &r : runs)
        v.push_back(double(r.micros.*stage.micros));
    return v;
}

std::vector<std::vector<double>> MicrosByCopy(const QList<RunRecord> &runs, const Stage &stage)
{
    std::vector<std::vector<double>> byCopy;
    for (const RunRecord &r : runs) {
        // A run with no copy number (-1) joins group 0. Groups are indexed by copy number and
        // grown on demand.
        const size_t c = r.copy < 0 ? 0 : size_t(r.copy);
        if (byCopy.size() <= c)
            byCopy.resize(c + 1);
        byCopy[c].push_back(double(r.micros.*stage.micros));
    }
    // Empty groups are removed, so runs of copies 0 and 2 give two vectors, still ordered by copy
    // number.
    byCopy.erase(std::remove_if(byCopy.begin(), byCopy.end(), [](const auto &v) { return v.empty(); }), byCopy.end());
    return byCopy;
}

std::vector<std::vector<double>> MicrosByProcess(const QList<RunRecord> &runs, const Stage &stage)
{
    std::vector<std::vector<double>> byProcess;
    for (const RunRecord &r : runs) {
        // As in MicrosByCopy: a run with process -1 joins group 0, and empty groups are dropped
        // afterwards.
        const size_t p = r.process < 0 ? 0 : size_t(r.process);
        if (byProcess.size() <= p)
            byProcess.resize(p + 1);
        byProcess[p].push_back(double(r.micros.*stage.micros));
    }
    byProcess.erase(std::remove_if(byProcess.begin(), byProcess.end(), [](const auto &v) { return v.empty(); }),
                    byProcess.end());
    return byProcess;
}

std::vector<double> ProcessMedians(const QList<RunRecord> &runs, const Stage &stage)
{
    std::vector<double> medians;
    for (const std::vector<double> &p : MicrosByProcess(runs, stage))
        medians.push_back(bench::stats::Median(p));
    return medians;
}

std::optional<bench::stats::Interval> ProcessInterval(const QList<RunRecord> &runs)
{
    std::optional<bench::stats::Interval> i = bench::stats::MedianInterval(ProcessMedians(runs, TotalStage()));
    if (i)
        *i = {i->low * 1e-6, i->high * 1e-6};
    return i;
}

bool ProcessesConverged(const QList<RunRecord> &runs)
{
    return bench::stats::Converged(ProcessMedians(runs, TotalStage()));
}

std::vector<double> FineScores(const QList<RunRecord> &runs)
{
    std::vector<double> v;
    for (const RunRecord &r : runs)
        v.push_back(bench::stats::RatioOf(1e9, double(r.micros.total)));
    return v;
}

std::optional<bench::stats::Interval> TotalInterval(const QList<RunRecord> &runs)
{
    std::optional<bench::stats::Interval> i = bench::stats::MedianInterval(Micros(runs, TotalStage()));
    if (i)
        *i = {i->low * 1e-6, i->high * 1e-6};
    return i;
}

bool TotalConverged(const QList<RunRecord> &runs)
{
    return bench::stats::Converged(Micros(runs, TotalStage()));
}

Scaling ScalingOf(const ResultSet &s)
{
    Scaling out;
    // Copies count as running together when they do not outnumber the logical processors, or when
    // the processor count is unknown (0 or less). For example, 8 copies on 4 processors measure
    // only the total.
    const bool together = s.machine.logicalCpus <= 0 || s.copies <= s.machine.logicalCpus;
    for (int k = 0; k < kStageCount; ++k) {
        // Compares the one-copy series with the per-copy series of the same stage.
        const double x = bench::stats::Scaling(Micros(s.oneCopyRuns, kStages[k]), MicrosByCopy(s.runs, kStages[k]));
        if (k == kStageCount - 1)
            out.total = x;
        else if (together)
            out.stages[k] = x;
    }
    return out;
}

QJsonObject RunToJson(const RunRecord &r)
{
    QJsonObject s, us;
    for (const Stage &stage : kStages) {
        // Seconds are rounded to whole milliseconds as shown, while microseconds stay exact
        // integers.
        s.insert(QLatin1String(stage.key), asShown(r.seconds.*stage.seconds));
        us.insert(QLatin1String(stage.key), qint64(r.micros.*stage.micros));
    }
    QJsonArray frames;
    for (const FrameRecord &f : r.frames)
        frames.append(QJsonObject{{"name", f.name}, {"mean", f.mean}, {"minimum", f.minimum}});
    QJsonObject run{{"times_s", s}, {"times_us", us}, {"score", r.score}, {"frames", frames}};
    // Optional fields are written only when set; RunFromJson reads their absence as no checksum
    // and as -1.
    if (r.checksum)
        run.insert("checksum", qint64(*r.checksum));
    if (r.copy >= 0)
        run.insert("copy", r.copy);
    if (r.process >= 0)
        run.insert("process", r.process);
    return run;
}

bool RunFromJson(const QJsonValue &v, RunRecord &r, QString &why)
{
    if (!v.isObject())
        return fail(why, QStringLiteral("a run is not an object"));
    const QJsonObject o = v.toObject();
    const QJsonObject us = o.value("times_us").toObject();
    const QJsonObject s = o.value("times_s").toObject();
    // A result without microsecond times is refused outright rather than read with zeros.
    if (us.isEmpty())
        return fail(why,
                    QStringLiteral("a run has no times_us (results of an older telvane-bench cannot be compared)"));
    for (const Stage &stage : kStages) {
        const QJsonValue t = us.value(QLatin1String(stage.key));
        const double x = t.toDouble(-1);
        // Each time must be a JSON number that is not negative, whole and at most 1e15. Written as
        // !(x >= 0), the test also fails a NaN. Whole doubles up to 1e15 are exact and fit in
        // int64.
        if (!t.isDouble() || !(x >= 0) || x > 1e15 || x != std::floor(x))
            return fail(why, QStringLiteral("a run's times_us.%1 is not a whole number of microseconds")
                                 .arg(QLatin1String(stage.key)));
        r.micros.*stage.micros = int64_t(x);
        // The seconds are optional; a missing key reads as 0.
        r.seconds.*stage.seconds = s.value(QLatin1String(stage.key)).toDouble();
    }
    // Scores are computed as 1e9 over this total, so it must be above 0.
    if (r.micros.total <= 0)
        return fail(why, QStringLiteral("a run's total time is not above 0"));
    r.score = o.value("score").toInt();
    // Frames and checksum are cleared first, so a RunRecord that is reused keeps nothing from
    // before.
    r.frames.clear();
    for (const QJsonValue &f : o.value("frames").toArray()) {
        const QJsonObject fo = f.toObject();
        r.frames.append({fo.value("name").toString(), fo.value("mean").toDouble(), fo.value("minimum").toInt()});
    }
    r.checksum.reset();
    if (o.contains("checksum"))
        r.checksum = uint64_t(o.value("checksum").toInteger());
    // A missing or non-integer copy or process becomes -1, meaning none.
    r.copy = o.contains("copy") ? o.value("copy").toInt(-1) : -1;
    r.process = o.contains("process") ? o.value("process").toInt(-1) : -1;
    // The upper bound also limits the vector MicrosByProcess grows to process + 1 entries.
    if (r.process < -1 || r.process >= 1000000)
        return fail(why, QStringLiteral("a run's process is not a number from 0"));
    return true;
}

QJsonObject MachineToJson(const Machine &m)
{
    return {{"date", m.date},
            {"os", m.os},
            {"os_detail", m.osDetail},
            {"cpu", m.cpu},
            {"logical_cpus", m.logicalCpus},
            {"memory_mb", QJsonObject{{"available", m.availableMb}, {"installed", m.installedMb}}}};
}

// Missing keys read as empty strings and zeros. A logicalCpus of 0 then counts as unknown in
// ScalingOf.
Machine MachineFromJson(const QJsonObject &o)
{
    Machine m;
    m.date = o.value("date").toString();
    m.os = o.value("os").toString();
    m.osDetail = o.value("os_detail").toString();
    m.cpu = o.value("cpu").toString();
    m.logicalCpus = o.value("logical_cpus").toInt();
    const QJsonObject mem = o.value("memory_mb").toObject();
    m.availableMb = mem.value("available").toInteger();
    m.installedMb = mem.value("installed").toInteger();
    return m;
}

QJsonObject ResultToJson(const ResultSet &s)
{
    // The machine fields sit at the top level of the document. That is why ResultFromJson passes
    // the whole object to MachineFromJson.
    QJsonObject doc = MachineToJson(s.machine);
    // The marker that ResultFromJson checks before reading anything else.
    doc.insert("program", "TELVANE");
    doc.insert("version", s.version);
    doc.insert("build_type", s.buildType);
    doc.insert("frame", QJsonArray{s.frame.width, s.frame.height});
    doc.insert("warmup_runs", s.warmup);
    QJsonArray runs;
    for (const RunRecord &r : s.runs)
        runs.append(RunToJson(r));
    doc.insert("runs", runs);

    QJsonObject summary = seriesJson(s.runs);
    const std::vector<double> totals = Micros(s.runs, TotalStage());
    const SeriesStats t = statsOf(totals);
    summary.insert("runs", int(s.runs.size()));
    // A fraction, not a percent; it is 0 when the median is 0.
    summary.insert("total_spread", t.median > 0 ? (t.max - t.min) / t.median : 0.0);
    const auto ci = TotalInterval(s.runs);
    // Null when there are too few runs for an interval.
    summary.insert("total_ci95", ci ? QJsonValue(QJsonArray{ci->low, ci->high}) : QJsonValue(QJsonValue::Null));
    summary.insert("converged", TotalConverged(s.runs));
    summary.insert("runs_mode", s.autoRuns ? "auto" : "fixed");
    if (s.autoRuns) {
        summary.insert("max_seconds", s.maxSeconds);
        summary.insert("timed_out", s.timedOut);
    }
    summary.insert("copies", s.copies);
    // The per-process statistics are written only for more than one process, matching the section
    // SummaryText prints.
    if (s.processes > 1) {
        // Each process's median of every stage, and how far they lie apart.
        QJsonObject medians;
        for (const Stage &stage : kStages) {
            QJsonArray m;
            for (double v : ProcessMedians(s.runs, stage))
                m.append(v);
            medians.insert(QLatin1String(stage.key), m);
        }
        const SeriesStats p = statsOf(ProcessMedians(s.runs, TotalStage()));
        const auto pci = ProcessInterval(s.runs);
        summary.insert("processes", s.processes);
        summary.insert("process_medians_us", medians);
        summary.insert("process_spread", p.median > 0 ? (p.max - p.min) / p.median : 0.0);
        summary.insert("process_ci95",
                       pci ? QJsonValue(QJsonArray{pci->low, pci->high}) : QJsonValue(QJsonValue::Null));
        summary.insert("processes_converged", ProcessesConverged(s.runs));
    }
    if (s.separateProcesses) {
        QJsonArray one;
        for (const RunRecord &r : s.oneCopyRuns)
            one.append(RunToJson(r));
        // The presence of this key is what ResultFromJson uses to set separateProcesses.
        doc.insert("one_copy_runs", one);
        const Scaling sc = ScalingOf(s);
        QJsonObject stages;
        for (int k = 0; k < kStageCount - 1; ++k)
            stages.insert(QLatin1String(kStages[k].key),
                          sc.stages[k] ? QJsonValue(*sc.stages[k]) : QJsonValue(QJsonValue::Null));
        summary.insert("scaling", QJsonObject{{"total", sc.total}, {"stages", stages}});
        QJsonObject oneCopy = seriesJson(s.oneCopyRuns);
        oneCopy.insert("runs", int(s.oneCopyRuns.size()));
        summary.insert("one_copy", oneCopy);
    }
    doc.insert("summary", summary);
    return doc;
}

bool ResultFromJson(const QJsonObject &o, ResultSet &s, QString &why)
{
    if (o.value("program").toString() != QLatin1String("TELVANE") || !o.value("runs").isArray())
        return fail(why, QStringLiteral("it is not a result of telvane-bench --json"));
    // Resets s first, so nothing from an earlier load remains, even when a later check fails.
    s = ResultSet();
    s.version = o.value("version").toString();
    s.buildType = o.value("build_type").toString(QStringLiteral("unknown"));
    s.machine = MachineFromJson(o);
    const QJsonArray frame = o.value("frame").toArray();
    // Both frame dimensions must be at least 1.
    if (frame.size() != 2 || frame[0].toInt() < 1 || frame[1].toInt() < 1)
        return fail(why, QStringLiteral("it has no frame size (results of an older telvane-bench cannot be compared)"));
    s.frame = {frame[0].toInt(), frame[1].toInt()};
    s.warmup = o.value("warmup_runs").toInt();
    const QJsonObject summary = o.value("summary").toObject();
    // Without a summary there is one copy and one process, and the runs are fixed.
    s.copies = summary.value("copies").toInt(1);
    s.processes = summary.value("processes").toInt(1);
    s.separateProcesses = o.contains("one_copy_runs");
    s.autoRuns = summary.value("runs_mode").toString() == QLatin1String("auto");
    s.maxSeconds = summary.value("max_seconds").toDouble();
    s.timedOut = summary.value("timed_out").toBool();
    // Each entry binds a reference into s, so one loop fills both lists. A missing one_copy_runs
    // reads as an empty array.
    const struct {
        const char *key;
        QList<RunRecord> &into;
    } lists[] = {{"runs", s.runs}, {"one_copy_runs", s.oneCopyRuns}};
    for (const auto &list : lists) {
        for (const QJsonValue &v : o.value(QLatin1String(list.key)).toArray()) {
            RunRecord r;
            // The first bad run stops the load, keeping the reason RunFromJson gave.
            if (!RunFromJson(v, r, why))
                return false;
            list.into.append(r);
        }
    }
    // Only the main runs must be present; the one-copy runs may be empty.
    if (s.runs.isEmpty())
        return fail(why, QStringLiteral("it holds no runs"));
    return true;
}

bool LoadResult(const QString &path, ResultSet &s, QString &why)
{
    std::string reason;
    // The path is opened by its bytes, and a negative descriptor means failure with a reason.
    const int fd = open_regular_file(forms::PathBytes(path).constData(), reason);
    if (fd < 0)
        return fail(why, QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(reason.c_str())));
    QFile file;
    // With AutoCloseHandle, the QFile closes the descriptor once it is open. If opening fails, the
    // descriptor is closed here by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(why, QStringLiteral("%1: %2").arg(path, file.errorString()));
    }
    // Whatever this program writes is read, as far as the free memory allows.
    const uint64_t size = uint64_t(file.size());
    // The memory needed is estimated from the file size: a 50 MB file needs about 300 MB.
    if (!memory_fits(size * kBytesPerResultByte))
        return fail(why, QStringLiteral("%1: %2 is too large to read: it needs about %3 of memory, and %4 is free")
                             .arg(path, QString::fromStdString(byte_text(size)),
                                  QString::fromStdString(byte_text(size * kBytesPerResultByte)),
                                  QString::fromStdString(byte_text(available_memory()))));
    const QByteArray bytes = file.readAll();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // The parser's message and byte offset help locate the error in the file.
    if (error.error != QJsonParseError::NoError)
        return fail(why, QStringLiteral("%1 is not a result of telvane-bench --json: not JSON (%2 at byte %3)")
                             .arg(path, error.errorString())
                             .arg(error.offset));
    if (!doc.isObject())
        return fail(why, QStringLiteral("%1 is not a result of telvane-bench --json: not a JSON object").arg(path));
    if (!ResultFromJson(doc.object(), s, why)) {
        // The file's path is prefixed to the reason ResultFromJson gave.
        why = QStringLiteral("%1 is not a result of telvane-bench --json: %2").arg(path, why);
        return false;
    }
    return true;
}

} // namespace benchcli
