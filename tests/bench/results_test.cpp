// Stored results: written and read back, refused when they are not
// results, compared and ranked.
#include "app/bench_reporting.h"
#include "app/bench_results.h"
#include "tests/support/QtPrinting.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace benchcli;
using bench::stats::Verdict;

// Per run: the total, and each stage as a share of it times a factor.
struct StageFactors {
    // The factors scale memory, file, display, composite and convolution in this order, so an
    // initializer such as {1, 0.5, 1, 1, 1.5} halves file access and raises convolution by half.
    // The default of 1 keeps each stage's base share.
    double memory = 1, file = 1, display = 1, composite = 1, convolution = 1;
};

// Each stage gets a fixed share of the total: 10 %, 20 %, 20 %, 2 % and 30 %, each times its
// factor. With all factors at 1 the stages sum to 82 % of the total and so stay within it. For
// example, a total of 100000 gives 10000, 20000, 20000, 2000 and 30000.
RunRecord runOf(int64_t total, const StageFactors &f = {})
{
    RunRecord r;
    // The last element is the total itself and no factor touches it. A stage factor therefore
    // changes that stage alone, and B's total stays as the totals passed in. Each share is
    // truncated by the int64_t cast.
    r.micros = {int64_t(total * 0.10 * f.memory),      int64_t(total * 0.20 * f.file),
                int64_t(total * 0.20 * f.display),     int64_t(total * 0.02 * f.composite),
                int64_t(total * 0.30 * f.convolution), total};
    // Integer division first drops the sub-millisecond part, then 0.001 turns whole milliseconds
    // into seconds: 100800 µs gives 100 ms and so 0.1 s.
    r.seconds.total = (total / 1000) * 0.001;
    // A halved total doubles the score. A total of 100000 gives 10000, the score the ranking test
    // expects of the middle set.
    r.score = int(1e9 / double(total));
    // The run test expects this first frame's name, mean and minimum, and this checksum, of the
    // first run after start. Stored results therefore carry values a real run produces.
    r.frames.append({QStringLiteral("0.fit"), 33856.0785506039, 33756});
    r.checksum = 2171753238033953ull;
    return r;
}

// An empty totals list gives a set with no runs, which the process and copies tests then fill with
// runs of their own.
ResultSet resultOf(const std::vector<int64_t> &totals, const StageFactors &f = {})
{
    ResultSet s;
    s.buildType = QStringLiteral("RelWithDebInfo");
    s.machine.cpu = QStringLiteral("Test CPU");
    s.machine.logicalCpus = 8;
    s.machine.date = QStringLiteral("2002/05/12 14:03:27");
    for (int64_t t : totals)
        s.runs.append(runOf(t, f));
    return s;
}

// Sorted, these are 99200, 99500, 99800, 100000, 100000, 100200, 100500, 100800. The median is
// 100000, and the extremes 99200 and 100800 are the 0.0992 s and 0.1008 s checked in the summary.
const std::vector<int64_t> kTotals = {100000, 100800, 99200, 100500, 99500, 100000, 100200, 99800};

// Each total is multiplied and truncated, so scaled(0.8) starts 80000, 80640. B then differs from
// A by a known ratio in every run.
std::vector<int64_t> scaled(double factor)
{
    std::vector<int64_t> out;
    for (int64_t t : kTotals)
        out.push_back(int64_t(t * factor));
    return out;
}

// Each test gets its own temporary directory, removed with the fixture. Both write overloads
// return the full path that LoadResult takes.
class StoredResults : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir_.filePath(name);
        QFile f(path);
        // EXPECT rather than ASSERT, since an ASSERT cannot stand in a function returning a value.
        // A failed open is reported and the path is still returned.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QString write(const QString &name, const ResultSet &s)
    {
        // Going through ResultToJson writes the file as the program does, so the read back tests
        // both directions.
        return write(name, QJsonDocument(ResultToJson(s)).toJson());
    }
    QTemporaryDir dir_;
};

TEST_F(StoredResults, WrittenAndReadBack)
{
    ResultSet s = resultOf(kTotals);
    s.frame = {6248, 4176};
    s.copies = 2;
    s.separateProcesses = true;
    // Only run 1 gets copy 1, so reading it back shows the copy is stored per run and not per set.
    s.runs[1].copy = 1;
    s.oneCopyRuns = {runOf(90000), runOf(91000)};
    const QString path = write("r.json", s);

    ResultSet back;
    QString why;
    ASSERT_TRUE(LoadResult(path, back, why)) << why.toStdString();
    EXPECT_EQ(back.frame, s.frame);
    EXPECT_EQ(back.copies, 2);
    EXPECT_EQ(back.buildType, "RelWithDebInfo");
    EXPECT_EQ(back.machine.cpu, "Test CPU");
    ASSERT_EQ(back.runs.size(), s.runs.size());
    // Each stage is compared through its member pointer in kStages, so a stage added there is
    // checked without changing the loop.
    for (qsizetype i = 0; i < s.runs.size(); ++i)
        for (const Stage &stage : kStages)
            EXPECT_EQ(back.runs[i].micros.*stage.micros, s.runs[i].micros.*stage.micros) << stage.key;
    EXPECT_EQ(back.runs[1].copy, 1);
    EXPECT_EQ(back.runs[0].checksum, 2171753238033953ull);
    // Frame means are numbers, exact to the last bit.
    EXPECT_EQ(back.runs[0].frames[0].mean, 33856.0785506039);
    EXPECT_EQ(back.oneCopyRuns.size(), 2);

    // The summary: the median total and its order-statistics interval in
    // seconds (8 runs: the extremes), and whether it is within 1 %.
    const QJsonObject summary = ResultToJson(s).value("summary").toObject();
    EXPECT_EQ(summary.value("runs").toInt(), 8);
    EXPECT_EQ(summary.value("median").toObject().value("times_us").toObject().value("total").toDouble(), 100000);
    const QJsonArray ci = summary.value("total_ci95").toArray();
    ASSERT_EQ(ci.size(), 2);
    EXPECT_DOUBLE_EQ(ci[0].toDouble(), 0.0992);
    EXPECT_DOUBLE_EQ(ci[1].toDouble(), 0.1008);
    // Both ends of the interval lie 800 µs, 0.8 %, from the median of 100000, which is inside the
    // 1 % named above.
    EXPECT_TRUE(summary.value("converged").toBool());
    EXPECT_EQ(summary.value("copies").toInt(), 2);
    // Two copies on eight logical CPUs with separate processes is a case in which CopiesScaling
    // below expects per-stage scaling.
    EXPECT_TRUE(summary.value("scaling").toObject().value("stages").toObject().contains("convolution"));
}

// The reason is a substring the message must contain, not the whole message. The name only labels
// a failing case.
struct RefusalCase {
    const char *name;
    const char *json;
    const char *reason;
};

TEST_F(StoredResults, WhatIsNotAResultIsRefused)
{
    // The run has all five stages and a positive total. The first check proves that a minimal
    // document built from it is accepted, so each refusal below comes from what its case changes.
    const char *okRun = R"({"times_us": {"memory_allocation": 1, "file_access": 2, "image_display": 3,
                            "composite": 4, "convolution": 5, "total": 20}})";
    const QByteArray withRun = QByteArray(R"({"program": "TELVANE", "frame": [1000, 1000], "runs": [)") + okRun + "]}";
    ResultSet fine;
    QString why;
    ASSERT_TRUE(ResultFromJson(QJsonDocument::fromJson(withRun).object(), fine, why)) << why.toStdString();

    const RefusalCase cases[] = {
        {"text", "hello", "not JSON"},
        {"array", "[1, 2]", "not a JSON object"},
        {"empty object", "{}", "not a result of telvane-bench --json"},
        {"another program", R"({"program": "OTHER", "runs": []})", "not a result of telvane-bench --json"},
        {"no frame", R"({"program": "TELVANE", "runs": []})", "no frame size"},
        {"no runs", R"({"program": "TELVANE", "frame": [1000, 1000], "runs": []})", "holds no runs"},
        {"a run that is a number", R"({"program": "TELVANE", "frame": [1000, 1000], "runs": [5]})",
         "a run is not an object"},
        {"older results", R"({"program": "TELVANE", "frame": [1000, 1000], "runs": [{"times_s": {"total": 0.2}}]})",
         "no times_us"},
        {"a stage missing",
         R"({"program": "TELVANE", "frame": [1000, 1000], "runs": [{"times_us": {"memory_allocation": 1,
            "file_access": 2, "image_display": 3, "convolution": 5, "total": 20}}]})",
         "times_us.composite"},
        {"a negative time",
         R"({"program": "TELVANE", "frame": [1000, 1000], "runs": [{"times_us": {"memory_allocation": 1,
            "file_access": 2, "image_display": 3, "composite": -4, "convolution": 5, "total": 20}}]})",
         "times_us.composite"},
        {"a time as text",
         R"({"program": "TELVANE", "frame": [1000, 1000], "runs": [{"times_us": {"memory_allocation": 1,
            "file_access": "2", "image_display": 3, "composite": 4, "convolution": 5, "total": 20}}]})",
         "times_us.file_access"},
        {"a zero total",
         R"({"program": "TELVANE", "frame": [1000, 1000], "runs": [{"times_us": {"memory_allocation": 0,
            "file_access": 0, "image_display": 0, "composite": 0, "convolution": 0, "total": 0}}]})",
         "total time is not above 0"},
    };
    for (const RefusalCase &c : cases) {
        // Every case reuses case.json. Opening WriteOnly truncates it, so no bytes of an earlier
        // case remain.
        const QString path = write(QStringLiteral("case.json"), QByteArray(c.json));
        ResultSet s;
        QString reason;
        EXPECT_FALSE(LoadResult(path, s, reason)) << c.name;
        // The message must name the file as well as the reason.
        EXPECT_TRUE(reason.contains(path)) << c.name << ": " << reason.toStdString();
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << c.name << ": " << reason.toStdString();
    }
}

TEST_F(StoredResults, FilesThatCannotBeResultsAreRefusedWithoutWaiting)
{
    const QString fifo = dir_.filePath("fifo.json");
    // ASSERT stops the test here if the FIFO cannot be made, so the cases never see a plain file
    // in its place.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = dir_.filePath("big.json");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(65LL * 1024 * 1024)); // sparse: nothing is written
    }
    const struct {
        QString path;
        const char *reason;
    } cases[] = {
        {fifo, "FIFO"},
        {dir_.path(), "directory"},
        {dir_.filePath("missing.json"), "No such file"},
        {big, "too large to read: it needs about 408.9 MB of memory"},
    };
    // On a machine with 64 MiB free, 65 MiB of result cannot be read.
    qputenv("TELVANE_MEMORY_LIMIT", "64M");
    // A read of the FIFO would wait for a writer, so this loop returns only if LoadResult refuses
    // it without reading.
    for (const auto &c : cases) {
        ResultSet s;
        QString reason;
        EXPECT_FALSE(LoadResult(c.path, s, reason)) << c.path.toStdString();
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << reason.toStdString();
    }
    // Unset so the 64M limit does not reach the tests that follow in the same process.
    qunsetenv("TELVANE_MEMORY_LIMIT");
}

// What the program writes is read back however large: a result of 70 MB
// (as --copies 8 --runs 10000 writes more) is a result like any other.
TEST_F(StoredResults, LargeResultsAreRead)
{
    QByteArray bytes = QJsonDocument(ResultToJson(resultOf(kTotals))).toJson();
    // Seventy million trailing spaces are still valid JSON. The file is larger than the one
    // refused under the 64M limit above, and is read here with no limit set.
    bytes.append(70LL * 1000 * 1000, ' ');
    const QString path = write(QStringLiteral("large.json"), bytes);
    ResultSet s;
    QString reason;
    EXPECT_TRUE(LoadResult(path, s, reason)) << reason.toStdString();
    EXPECT_EQ(s.runs.size(), qsizetype(kTotals.size()));
}

struct CompareCase {
    const char *name;
    // The factor is also the ratio the comparison is expected to report.
    double factor;       // B's totals against A's
    StageFactors stages; // B's stages
    Verdict total;
    // The per-stage verdicts are listed in kStages order.
    Verdict perStage[5];
};

TEST(CompareResults, VerdictPerStageAndTotal)
{
    const Verdict F = Verdict::Faster, S = Verdict::Slower, E = Verdict::Same;
    const CompareCase cases[] = {
        {"identical", 1.0, {}, E, {E, E, E, E, E}},
        {"B 20 % faster", 0.8, {}, F, {F, F, F, F, F}},
        {"B 25 % slower", 1.25, {}, S, {S, S, S, S, S}},
        {"B faster at files, slower at convolving", 1.0, {1, 0.5, 1, 1, 1.5}, E, {E, F, E, E, S}},
    };
    const ResultSet a = resultOf(kTotals);
    for (const CompareCase &c : cases) {
        const ResultSet b = resultOf(scaled(c.factor), c.stages);
        const Comparison cmp = Compare(a, b, "a.json", "b.json");
        const QJsonObject json = ComparisonToJson(cmp);
        const QJsonObject total = json.value("total").toObject();
        EXPECT_EQ(total.value("verdict").toString(), bench::stats::VerdictText(c.total)) << c.name;
        // The ratio is B over A, so the 0.8 case expects 0.8 and a ratio below 1 belongs to a
        // faster B.
        EXPECT_NEAR(total.value("ratio").toDouble(), c.factor, 0.001) << c.name;
        const QJsonArray ci = total.value("ci95").toArray();
        ASSERT_EQ(ci.size(), 2) << c.name;
        EXPECT_LE(ci[0].toDouble(), total.value("ratio").toDouble()) << c.name;
        EXPECT_GE(ci[1].toDouble(), total.value("ratio").toDouble()) << c.name;
        const QJsonObject stages = json.value("stages").toObject();
        EXPECT_EQ(stages.size(), 5) << c.name;
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(stages.value(QLatin1String(kStages[k].key)).toObject().value("verdict").toString(),
                      bench::stats::VerdictText(c.perStage[k]))
                << c.name << " " << kStages[k].key;
        // A and B share version, build type, frame and copies here; WarnsWhatDiffers below changes
        // exactly these.
        EXPECT_TRUE(cmp.warnings.isEmpty()) << c.name;
    }
}

TEST(CompareResults, WarnsWhatDiffers)
{
    const ResultSet a = resultOf(kTotals);
    // resultOf sets none of the four fields, so a.json shows ResultSet's own values: version 1.0,
    // frame 1000 x 1000 and one copy.
    ResultSet b = a;
    b.version = QStringLiteral("1.1");
    b.buildType = QStringLiteral("Debug");
    b.frame = {6248, 4176};
    b.copies = 2;
    const Comparison c = Compare(a, b, "a.json", "b.json");
    // Exactly four warnings: one per changed field and none from anything else.
    ASSERT_EQ(c.warnings.size(), 4) << c.warnings.join('\n').toStdString();
    for (const char *what : {"version: 1.0 in a.json, 1.1 in b.json", "build type: RelWithDebInfo in a.json, Debug",
                             "frame size: 1000 x 1000 in a.json, 6248 x 4176 in b.json", "copies: 1 in a.json, 2"})
        EXPECT_TRUE(c.warnings.join('\n').contains(QLatin1String(what))) << what;
}

TEST(CompareResults, PlotShowsEveryStage)
{
    // B is 25 % slower in every run and stage, so every verdict in the plot is Slower.
    const Comparison c = Compare(resultOf(kTotals), resultOf(scaled(1.25)), "a.json", "b.json");
    const QImage image = PlotComparison(c);
    ASSERT_FALSE(image.isNull());
    // The slower verdicts are drawn in red.
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            red += p.red() > 150 && p.green() < 80 && p.blue() < 80;
        }
    EXPECT_GT(red, 6 * 20);
}

TEST(TableOfResults, RankedByMedianScore)
{
    ResultSet slow = resultOf(scaled(2.0)), fast = resultOf(scaled(0.5)), middle = resultOf(kTotals);
    fast.machine.cpu = QStringLiteral("Fast CPU");
    // resize keeps the first three runs, too few for an interval. The row then has no ci95, and
    // the table prints "(too few runs)" on its last line.
    slow.runs.resize(3); // too few runs for an interval
    // The files are passed slow, middle, fast, so the expected order can only come from ranking.
    const QList<TableRow> rows = RankResults({{"slow.json", slow}, {"middle.json", middle}, {"fast.json", fast}});
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].file, "fast.json");
    EXPECT_EQ(rows[1].file, "middle.json");
    EXPECT_EQ(rows[2].file, "slow.json");
    // The two middle scores of the eight runs both come from totals of 100000, so the median is
    // exactly 1e9 / 100000 = 10000.
    EXPECT_DOUBLE_EQ(rows[1].score, 1e9 / 100000);
    ASSERT_TRUE(rows[1].ci95.has_value());
    EXPECT_LE(rows[1].ci95->low, rows[1].score);
    EXPECT_GE(rows[1].ci95->high, rows[1].score);
    EXPECT_FALSE(rows[2].ci95.has_value());
    EXPECT_EQ(rows[0].cpu, "Fast CPU");
    EXPECT_EQ(rows[0].cores, 8);

    const QStringList lines = TableText(rows).split('\n', Qt::SkipEmptyParts);
    // A header and three rows; SkipEmptyParts drops any trailing empty line.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[1].contains("fast.json"));
    EXPECT_TRUE(lines[3].contains("(too few runs)"));
    const QJsonArray json = TableToJson(rows);
    EXPECT_EQ(json[0].toObject().value("rank").toInt(), 1);
    // isNull is true only for an explicit JSON null. A missing key reads as Undefined, so this
    // requires the null to be written.
    EXPECT_TRUE(json[2].toObject().value("score_ci95").isNull());
}

// Results of several processes: each run keeps its process, the summary
// each process's medians and their spread, and a file of one process (as
// the previous version wrote them, with no process at all) compares with
// one of several.
TEST_F(StoredResults, ProcessesAreKeptAndCompared)
{
    // Five processes whose runs agree within 0.2 % and whose medians lie up
    // to 3 % apart.
    auto processes = [](const std::vector<double> &levels, double factor) {
        // The set starts empty and gets ten runs per level, each level times factor times 1000 µs,
        // scaled by 0.999, 1 or 1.001 as i % 3 goes 0, 1, 2. Level 100 gives about 99900, 100000
        // and 100100.
        ResultSet s = resultOf({});
        for (size_t p = 0; p < levels.size(); ++p)
            for (int i = 0; i < 10; ++i) {
                RunRecord r = runOf(int64_t(levels[p] * factor * 1000 * (1 + 0.001 * (i % 3 - 1))));
                // Process indexes run from 0 to 4 in blocks of ten, so run 49 belongs to process
                // 4.
                r.process = int(p);
                s.runs.append(r);
            }
        s.processes = int(levels.size());
        return s;
    };
    const ResultSet a = processes({100, 103, 101, 99.5, 102}, 1);
    const QString path = write("p.json", a);
    ResultSet back;
    QString why;
    ASSERT_TRUE(LoadResult(path, back, why)) << why.toStdString();
    EXPECT_EQ(back.processes, 5);
    EXPECT_EQ(back.runs[49].process, 4);
    const QJsonObject summary = ResultToJson(a).value("summary").toObject();
    EXPECT_EQ(summary.value("processes").toInt(), 5);
    EXPECT_EQ(summary.value("process_medians_us").toObject().value("total").toArray().size(), 5);
    // Each process has four runs at 0.999, three at 1 and three at 1.001, so its median is its
    // level. The range of the levels, 103 − 99.5 = 3.5, is taken over their median, 101.
    EXPECT_NEAR(summary.value("process_spread").toDouble(), 3.5 / 101, 1e-9);
    EXPECT_TRUE(summary.value("process_ci95").isNull()) << "five processes are too few for an interval";

    const struct {
        const char *name;
        ResultSet b;
        Verdict total;
    } cases[] = {
        {"other processes of the same machine", processes({101.5, 100, 102.5, 100.5, 103}, 1), Verdict::Same},
        {"a machine 20 % slower in every process", processes({100, 103, 101, 99.5, 102}, 1.2), Verdict::Slower},
        {"one process as an older version wrote it", resultOf(kTotals), Verdict::Same},
    };
    for (const auto &c : cases) {
        const Comparison cmp = Compare(a, c.b, "a.json", "b.json");
        // The last ratio is the total's, just as the total is the last of the micros in runOf.
        EXPECT_EQ(cmp.ratio[kStageCount - 1].verdict, c.total) << c.name;
        EXPECT_EQ(cmp.processesA, 5) << c.name;
        EXPECT_TRUE(ComparisonText(cmp).contains("bootstrap over the processes and their runs")) << c.name;
    }
    // resultOf's runs carry no process and count as one, so the counts read 1 for A and 5 for B.
    EXPECT_EQ(ComparisonToJson(Compare(resultOf(kTotals), a, "a", "b")).value("processes").toArray(),
              QJsonArray({1, 5}));
}

// The scaling of copies is reported as far as the measurement supports it:
// per stage only when every copy had a processor of its own, so that the
// copies' stages ran at the same time.
TEST(CopiesScaling, StagesOnlyWhenTheCopiesRanTogether)
{
    const struct {
        int copies, cpus;
        bool stages;
    } cases[] = {{2, 8, true}, {8, 8, true}, {64, 2, false}, {3, 2, false}};
    for (const auto &c : cases) {
        ResultSet s = resultOf({});
        s.copies = c.copies;
        s.machine.logicalCpus = c.cpus;
        s.separateProcesses = true;
        s.oneCopyRuns = {runOf(100000)};
        for (int k = 0; k < c.copies; ++k) {
            // Each copy takes copies / min(copies, cpus) times one copy's 100000 µs: 2 on 8 gives
            // 100000, and 64 on 2 gives 3200000. The throughput is then min(copies, cpus) times
            // one copy's, as checked below.
            RunRecord r = runOf(100000 * c.copies / std::min(c.copies, c.cpus));
            r.copy = k;
            s.runs.append(r);
        }
        const Scaling sc = ScalingOf(s);
        EXPECT_NEAR(sc.total, std::min(c.copies, c.cpus), 0.01) << c.copies << " on " << c.cpus;
        // Index 3 is composite, fourth in kStages order, the same stage whose JSON key is checked
        // next.
        EXPECT_EQ(sc.stages[3].has_value(), c.stages) << c.copies << " on " << c.cpus;
        const QJsonValue composite =
            ResultToJson(s).value("summary").toObject().value("scaling").toObject().value("stages").toObject().value(
                "composite");
        // value() on a missing key gives Undefined, not Null. Where stages are not reported, the
        // summary must therefore hold an explicit null for composite.
        EXPECT_EQ(composite.isNull(), !c.stages) << c.copies << " on " << c.cpus;
    }
}

} // namespace
