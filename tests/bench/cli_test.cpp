// telvane-bench as a user runs it: exit status, standard output and
// standard error of the program itself.
#include "app/bench_results.h"
#include "tests/support/QtPrinting.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <set>
#include <functional>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace {

struct Outcome {
    int status = -1;
    QByteArray out, err;
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

class BenchProgram : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    Outcome run(const QStringList &args, int timeoutMs = 120000, const QStringList &environment = {})
    {
        QProcess p;
        p.setWorkingDirectory(dir_.path());
        if (!environment.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            for (const QString &e : environment)
                env.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
            p.setProcessEnvironment(env);
        }
        p.start(QStringLiteral(TELVANE_BENCH_PROGRAM), args);
        EXPECT_TRUE(p.waitForStarted());
        EXPECT_TRUE(p.waitForFinished(timeoutMs)) << args.join(' ').toStdString();
        Outcome o;
        o.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        o.out = p.readAllStandardOutput();
        o.err = p.readAllStandardError();
        return o;
    }
    // Nothing but what the test put there remains in the working folder.
    QStringList leftovers() const
    {
        return QDir(dir_.path()).entryList({"telvane-run-*"}, QDir::AllEntries | QDir::Hidden);
    }
    QString write(const QString &name, const QByteArray &bytes)
    {
        QFile f(dir_.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    QTemporaryDir dir_;
};

struct StatusCase {
    const char *args;
    int status;
    const char *err; // part of standard error
};

TEST_F(BenchProgram, OptionErrorsEndWithStatusTwo)
{
    const StatusCase cases[] = {
        {"--runs 0", 2, "--runs takes a whole number"},
        {"--warmup x", 2, "--warmup takes a whole number"},
        {"--frame 99999x2", 2, "--frame takes WIDTHxHEIGHT"},
        {"--copies none", 2, "--copies takes"},
        {"--sensor 100mp", 2, "--sensor takes 26mp or 61mp"},
        {"--bogus", 2, "unknown argument '--bogus'"},
        {"--processes 0", 2, "--processes takes a whole number from 1 to 1000"},
        {"--processes 2 --copies 2", 2, "--processes and --copies do not go together"},
        // More memory than any machine has: refused before anything runs.
        {"--frame 30000x30000 --copies 256", 2, "need about"},
    };
    for (const StatusCase &c : cases) {
        const Outcome o = run(QString::fromLatin1(c.args).split(' '));
        EXPECT_EQ(o.status, c.status) << c.args;
        EXPECT_TRUE(o.err.contains(c.err)) << c.args << ": " << o.err.toStdString();
        EXPECT_TRUE(o.out.isEmpty()) << c.args;
    }
    EXPECT_TRUE(leftovers().isEmpty());
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains("--runs auto"));
}

// The default run of a fresh process is the window program's first run:
// its frames, its checksum and the report's texts.
TEST_F(BenchProgram, DefaultRunIsTheFirstRunOfTheWindowProgram)
{
    const Outcome o = run({"--verify"});
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    const QString text = QString::fromUtf8(o.out);
    for (const char *line : {"測定結果", "checksum 2171753238033953", "0.fit mean 33856.0785506039 minimum 33756",
                             "1.fit mean 33856.1277467722 minimum 33756", "2.fit mean 33856.0706538942 minimum 33756",
                             "3.fit mean 33856.0662057476 minimum 33757"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();
    EXPECT_TRUE(leftovers().isEmpty());
}

// A small frame end to end: the JSON of the runs, fine times beside the
// report's, frame means as numbers, and the same checksums from two
// processes.
TEST_F(BenchProgram, SmallFrameRunsAndRepeats)
{
    const QStringList args = {"--frame", "64x48", "--runs", "3", "--verify", "--json"};
    const Outcome first = run(args), second = run(args);
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    ASSERT_EQ(second.status, 0) << second.err.toStdString();
    const QJsonObject a = first.json(), b = second.json();
    EXPECT_EQ(a.value("frame").toArray(), QJsonArray({64, 48}));
    const QJsonArray runsA = a.value("runs").toArray(), runsB = b.value("runs").toArray();
    ASSERT_EQ(runsA.size(), 3);
    ASSERT_EQ(runsB.size(), 3);
    std::set<qint64> checksums;
    for (int i = 0; i < 3; ++i) {
        const QJsonObject r = runsA[i].toObject();
        EXPECT_EQ(r.value("checksum"), runsB[i].toObject().value("checksum")) << i;
        checksums.insert(r.value("checksum").toInteger());
        EXPECT_GT(r.value("times_us").toObject().value("total").toInteger(), 0);
        EXPECT_TRUE(r.value("frames").toArray()[0].toObject().value("mean").isDouble());
    }
    EXPECT_EQ(checksums.size(), 3u) << "each run of a process draws new frames";
    const QJsonObject summary = a.value("summary").toObject();
    EXPECT_EQ(summary.value("runs").toInt(), 3);
    EXPECT_TRUE(summary.value("total_ci95").isNull()) << "three runs are too few for an interval";
    EXPECT_FALSE(summary.value("converged").toBool());
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(BenchProgram, AutoRunsStopWhenCertainOrOutOfTime)
{
    const Outcome o = run({"--frame", "64x48", "--runs", "auto", "--max-seconds", "2", "--json"});
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    const QJsonObject summary = o.json().value("summary").toObject();
    EXPECT_EQ(summary.value("runs_mode").toString(), "auto");
    const bool converged = summary.value("converged").toBool();
    EXPECT_TRUE(converged || summary.value("timed_out").toBool());
    if (converged) {
        const QJsonArray ci = summary.value("total_ci95").toArray();
        const double median = summary.value("median").toObject().value("times_s").toObject().value("total").toDouble();
        ASSERT_EQ(ci.size(), 2);
        EXPECT_GE(ci[0].toDouble(), median * 0.99);
        EXPECT_LE(ci[1].toDouble(), median * 1.01);
    }
    EXPECT_EQ(o.json().value("warmup_runs").toInt(), 1);
}

// Copies: every run of every copy with its checksum, the same checksums as
// one process makes, and the scaling of the total and each stage.
TEST_F(BenchProgram, CopiesRunTheWholeWorkloadEach)
{
    const Outcome single = run({"--frame", "200x160", "--warmup", "1", "--runs", "2", "--verify", "--json"});
    ASSERT_EQ(single.status, 0) << single.err.toStdString();
    const QJsonArray singleRuns = single.json().value("runs").toArray();
    ASSERT_EQ(singleRuns.size(), 2);

    const Outcome o = run({"--frame", "200x160", "--copies", "2", "--runs", "2", "--json"});
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    const QJsonObject doc = o.json();
    const QJsonArray runs = doc.value("runs").toArray();
    ASSERT_EQ(runs.size(), 4);
    int perCopy[2] = {0, 0};
    for (const QJsonValue &v : runs) {
        const QJsonObject r = v.toObject();
        const int copy = r.value("copy").toInt(-1);
        ASSERT_TRUE(copy == 0 || copy == 1);
        // A copy's n-th run is a process's n-th run after one warm-up.
        EXPECT_EQ(r.value("checksum"), singleRuns[perCopy[copy]++].toObject().value("checksum"));
    }
    EXPECT_EQ(doc.value("one_copy_runs").toArray().size(), 2);
    const QJsonObject summary = doc.value("summary").toObject();
    EXPECT_EQ(summary.value("copies").toInt(), 2);
    const QJsonObject scaling = summary.value("scaling").toObject();
    EXPECT_GT(scaling.value("total").toDouble(), 0);
    const QJsonObject stages = scaling.value("stages").toObject();
    for (const char *key : {"memory_allocation", "file_access", "image_display", "composite", "convolution"})
        EXPECT_GT(stages.value(QLatin1String(key)).toDouble(), 0) << key;
    EXPECT_TRUE(leftovers().isEmpty());
}

// A disk that takes no more (here a file-size limit, its signal ignored):
// the run in this process and the copies stop with the error, status 1,
// and every scratch folder is removed.
TEST_F(BenchProgram, AFailedWriteStopsTheRunAndTheCopies)
{
    const char *cases[] = {"--frame 200x160", "--frame 200x160 --copies 2"};
    for (const char *args : cases) {
        QProcess p;
        p.setWorkingDirectory(dir_.path());
        // 64 blocks of 512 bytes: less than one frame file.
        p.start("/bin/sh", {"-c", QStringLiteral("trap '' XFSZ; ulimit -f 64; exec \"$0\" %1").arg(args),
                            QStringLiteral(TELVANE_BENCH_PROGRAM)});
        ASSERT_TRUE(p.waitForFinished(60000)) << args;
        const QByteArray err = p.readAllStandardError();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << args;
        EXPECT_EQ(p.exitCode(), 1) << args << ": " << err.toStdString();
        EXPECT_TRUE(err.contains("0.fit")) << args << ": " << err.toStdString();
        // The system's reason, not only that it failed.
        EXPECT_TRUE(err.contains("File too large")) << args << ": " << err.toStdString();
        EXPECT_TRUE(leftovers().isEmpty()) << args << ": " << leftovers().join(' ').toStdString();
    }
}

// A stored result written out from its times: each run's stages as fixed
// shares of its total, the totals as given (microseconds).
QByteArray storedResult(const std::vector<int64_t> &totals, double factor = 1, bench::FrameSize frame = {})
{
    benchcli::ResultSet s;
    s.buildType = benchcli::BuildType();
    s.machine.cpu = QStringLiteral("Test CPU");
    s.machine.logicalCpus = 2;
    s.frame = frame;
    for (int64_t t : totals) {
        const auto total = int64_t(double(t) * factor);
        benchcli::RunRecord r;
        r.micros = {total / 10, total / 5, total / 5, total / 50, total * 3 / 10, total};
        r.seconds.total = double(total / 1000) * 0.001;
        r.score = int(1e9 / double(total));
        s.runs.append(r);
    }
    return QJsonDocument(benchcli::ResultToJson(s)).toJson();
}

// Near-equal within the series, so that the doubled series is certainly
// slower and the series against itself certainly the same.
const std::vector<int64_t> kTotals = {300000, 300600, 299500, 300200, 299800, 300400, 300100, 299900};

TEST_F(BenchProgram, CompareAndTableOfStoredResults)
{
    const QString fileA = write("a.json", storedResult(kTotals));
    // B: the same runs, each stage taking twice as long, on larger frames.
    const QString fileB = write("b.json", storedResult(kTotals, 2, {6248, 4176}));
    const QString plot = dir_.filePath("ratios.png");

    const Outcome cmp = run({"--compare", fileA, fileB, "--json", "--plot", plot});
    ASSERT_EQ(cmp.status, 0) << cmp.err.toStdString();
    const QJsonObject total = cmp.json().value("total").toObject();
    EXPECT_EQ(total.value("verdict").toString(), "slower");
    EXPECT_DOUBLE_EQ(total.value("ratio").toDouble(), 2);
    EXPECT_EQ(cmp.json().value("stages").toObject().size(), 5);
    EXPECT_TRUE(cmp.err.contains("frame size")) << cmp.err.toStdString();
    const QImage picture(plot);
    EXPECT_FALSE(picture.isNull());

    const Outcome same = run({"--compare", fileA, fileA});
    ASSERT_EQ(same.status, 0) << same.err.toStdString();
    EXPECT_TRUE(same.out.contains("same"));
    EXPECT_FALSE(same.out.contains("slower") || same.out.contains("faster"));
    EXPECT_TRUE(same.err.isEmpty()) << same.err.toStdString();

    const Outcome table = run({"--table", fileB, fileA, "--json"});
    ASSERT_EQ(table.status, 0) << table.err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(table.out).array();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toObject().value("file").toString(), fileA);

    // A plot that cannot be written: the comparison is printed, the status
    // says the plot failed, and nothing is left in place of the picture.
    const Outcome noPlot = run({"--compare", fileA, fileB, "--plot", dir_.filePath("no/such/folder/p.png")});
    EXPECT_EQ(noPlot.status, 1);
    EXPECT_TRUE(noPlot.err.contains("cannot write the plot")) << noPlot.err.toStdString();
    EXPECT_TRUE(noPlot.out.contains("slower"));

    const QString notResult = write("notes.json", R"({"program": "TELVANE", "runs": "many"})");
    for (const QStringList &args :
         {QStringList{"--compare", fileA, notResult}, QStringList{"--table", fileA, notResult},
          QStringList{"--compare", fileA, dir_.filePath("missing.json")}}) {
        const Outcome bad = run(args);
        EXPECT_EQ(bad.status, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(bad.err.contains("telvane-bench: ")) << bad.err.toStdString();
        EXPECT_TRUE(bad.out.isEmpty());
    }
}

// Stored text is printed with its control characters escaped: a result
// whose processor name holds terminal escape sequences cannot clear the
// screen or retitle the terminal of whoever reads the table.
TEST_F(BenchProgram, StoredTextIsPrintedWithControlCharactersEscaped)
{
    QJsonObject doc = QJsonDocument::fromJson(storedResult(kTotals)).object();
    doc["cpu"] = QStringLiteral("Evil\x1B[2J\x1B]0;owned\x07 CPU\u009B");
    doc["version"] = QStringLiteral("1.0\x1B[31m");
    const QString evil = write("evil.json", QJsonDocument(doc).toJson());
    const QString plain = write("plain.json", storedResult(kTotals));
    const Outcome table = run({"--table", evil});
    ASSERT_EQ(table.status, 0) << table.err.toStdString();
    EXPECT_TRUE(table.out.contains("Evil\\x1B[2J\\x1B]0;owned\\x07 CPU\\x9B")) << table.out.toStdString();
    const Outcome cmp = run({"--compare", plain, evil});
    ASSERT_EQ(cmp.status, 0) << cmp.err.toStdString();
    EXPECT_TRUE(cmp.err.contains("1.0\\x1B[31m")) << cmp.err.toStdString();
    for (const Outcome *o : {&table, &cmp})
        for (const QByteArray &bytes : {o->out, o->err})
            for (const char c : {'\x1B', '\x07', '\x9B'})
                EXPECT_FALSE(bytes.contains(c)) << bytes.toStdString();
}

// A memory limit that is not a size is refused at start, not ignored.
TEST_F(BenchProgram, AMemoryLimitThatIsNotASizeIsRefused)
{
    for (const char *limit : {"garbage", "0", "-1", "12X", "5MB"}) {
        const Outcome o = run({"--frame", "64x48"}, 120000, {QStringLiteral("TELVANE_MEMORY_LIMIT=%1").arg(limit)});
        EXPECT_EQ(o.status, 2) << limit;
        EXPECT_TRUE(o.err.contains("TELVANE_MEMORY_LIMIT='" + QByteArray(limit) + "' is not a size"))
            << limit << ": " << o.err.toStdString();
        EXPECT_TRUE(o.out.isEmpty()) << limit;
    }
    const Outcome ok = run({"--frame", "64x48"}, 120000, {QStringLiteral("TELVANE_MEMORY_LIMIT=512M")});
    EXPECT_EQ(ok.status, 0) << ok.err.toStdString();
    EXPECT_TRUE(leftovers().isEmpty());
}

// Paths are bytes: a working folder, stored results and a plot whose names
// are not UTF-8 (Latin-1 \351 is é) are used under their own bytes.
TEST_F(BenchProgram, PathsThatAreNotUtf8Work)
{
    QProcess p;
    p.setWorkingDirectory(dir_.path());
    p.start("/bin/sh", {"-c",
                        QStringLiteral("d=$(printf 'd\\351'); r=$(printf 'r\\351.json'); q=$(printf 'p\\351.png'); "
                                       "mkdir \"$d\" && cd \"$d\" && "
                                       "\"$0\" --frame 64x48 --runs 6 --json > \"$r\" && "
                                       "\"$0\" --table \"$r\" && \"$0\" --compare \"$r\" \"$r\" --plot \"$q\" && "
                                       "test -s \"$q\" && ls -A"),
                        QStringLiteral(TELVANE_BENCH_PROGRAM)});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QByteArray out = p.readAllStandardOutput(), err = p.readAllStandardError();
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    // The table names the file by its bytes; the folder holds only what
    // the commands made.
    EXPECT_TRUE(out.contains(" / r\xE9.json\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("p\xE9.png\nr\xE9.json\n")) << out.toStdString();
    EXPECT_FALSE(out.contains("telvane-run-")) << out.toStdString();
}

// Waits until `done` holds or about `seconds` have passed.
bool waitFor(const std::function<bool()> &done, double seconds)
{
    for (int i = 0; i < int(seconds * 50); ++i) {
        if (done())
            return true;
        QThread::msleep(20);
    }
    return done();
}

// The children of a process, from /proc.
std::vector<pid_t> childrenOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    std::vector<pid_t> out;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &w : f.readAll().split(' '))
            if (!w.trimmed().isEmpty())
                out.push_back(pid_t(w.trimmed().toLong()));
    return out;
}

// A run ended by a signal it can catch, from the terminal (Ctrl-C reaches
// the whole process group) or sent to the program alone, leaves no scratch
// folder and no process behind; a copy or a process killed outright
// (SIGKILL) stops the measurement with status 1, and its folder goes too.
TEST_F(BenchProgram, SignalsLeaveNoScratchFolderAndNoProcess)
{
    const struct {
        const char *args;
        int signal;
        bool group;     // to the whole process group, as Ctrl-C
        bool childOnly; // to the newest child alone
    } cases[] = {
        {"--runs 1000", SIGINT, true, false},
        {"--runs 1000", SIGTERM, false, false},
        {"--copies 2 --runs 1000 --frame 400x400", SIGINT, true, false},
        {"--copies 2 --runs 1000 --frame 400x400", SIGTERM, false, false},
        {"--processes 3 --runs 1000 --frame 400x400", SIGTERM, false, false},
        {"--copies 2 --runs 1000 --frame 400x400", SIGKILL, false, true},
        {"--processes 3 --runs 1000 --frame 400x400", SIGKILL, false, true},
    };
    for (const auto &c : cases) {
        QProcess p;
        p.setWorkingDirectory(dir_.path());
        p.setChildProcessModifier([] { ::setpgid(0, 0); });
        p.start(QStringLiteral(TELVANE_BENCH_PROGRAM), QString::fromLatin1(c.args).split(' '));
        ASSERT_TRUE(p.waitForStarted()) << c.args;
        const qint64 pid = p.processId();
        // In the middle of a run: its scratch folder exists (with copies or
        // processes, a child's run folder inside its own).
        ASSERT_TRUE(waitFor([&] { return !leftovers().isEmpty(); }, 30)) << c.args;
        if (c.childOnly) {
            ASSERT_TRUE(waitFor([&] { return !childrenOf(pid).empty(); }, 30)) << c.args;
        }
        QThread::msleep(300);
        if (c.childOnly)
            ::kill(childrenOf(pid).back(), c.signal);
        else
            ::kill(c.group ? pid_t(-pid) : pid_t(pid), c.signal);
        ASSERT_TRUE(p.waitForFinished(60000)) << c.args;
        if (c.childOnly) {
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.args;
            EXPECT_EQ(p.exitCode(), 1) << c.args;
        } else {
            EXPECT_EQ(p.exitStatus(), QProcess::CrashExit) << c.args << ": ended by its signal";
        }
        EXPECT_TRUE(leftovers().isEmpty()) << c.args << ": " << leftovers().join(' ').toStdString();
        // Nothing of the group is left running (or unreaped).
        EXPECT_TRUE(waitFor([&] { return ::kill(pid_t(-pid), 0) != 0; }, 10)) << c.args;
        ::kill(pid_t(-pid), SIGKILL);
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
    }
}

// --processes: the measurement in fresh processes one after another, each
// process's runs marked with it, and a summary of the processes' medians.
TEST_F(BenchProgram, ProcessesRunTheMeasurementInFreshProcesses)
{
    const Outcome o = run({"--frame", "64x48", "--processes", "3", "--runs", "2", "--verify", "--json"});
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    const QJsonObject doc = o.json();
    const QJsonArray runs = doc.value("runs").toArray();
    ASSERT_EQ(runs.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(runs[i].toObject().value("process").toInt(-1), i / 2) << i;
        // Each process is fresh: its first run is a fresh process's first run.
        EXPECT_EQ(runs[i].toObject().value("checksum"), runs[i % 2].toObject().value("checksum")) << i;
    }
    const QJsonObject summary = doc.value("summary").toObject();
    EXPECT_EQ(summary.value("processes").toInt(), 3);
    EXPECT_EQ(summary.value("process_medians_us").toObject().value("total").toArray().size(), 3);
    EXPECT_TRUE(summary.value("process_spread").isDouble());
    EXPECT_TRUE(leftovers().isEmpty());

    const Outcome text = run({"--frame", "64x48", "--processes", "2", "--runs", "2"});
    ASSERT_EQ(text.status, 0) << text.err.toStdString();
    for (const char *line : {"process 1: median", "process 2: median", "spread between the processes"})
        EXPECT_TRUE(text.out.contains(line)) << line << "\n" << text.out.toStdString();

    // --runs auto: processes are added until the median over them is
    // certain, the time is up or the number given is reached.
    const Outcome autoRuns =
        run({"--frame", "64x48", "--processes", "3", "--runs", "auto", "--max-seconds", "3", "--json"});
    ASSERT_EQ(autoRuns.status, 0) << autoRuns.err.toStdString();
    const QJsonObject s = autoRuns.json().value("summary").toObject();
    const int made = s.value("processes").toInt(1);
    EXPECT_GE(made, 1);
    EXPECT_LE(made, 3);
    EXPECT_TRUE(made == 3 || s.value("processes_converged").toBool() || s.value("timed_out").toBool())
        << QJsonDocument(s).toJson().toStdString();
    EXPECT_TRUE(leftovers().isEmpty());
}

} // namespace
