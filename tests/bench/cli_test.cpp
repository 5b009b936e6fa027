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
#include <gtest/gtest.h>

#include <set>

namespace {

struct Outcome {
    int status = -1;
    QByteArray out, err;
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

class BenchProgram : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    Outcome run(const QStringList &args, int timeoutMs = 120000)
    {
        QProcess p;
        p.setWorkingDirectory(dir_.path());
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
        EXPECT_TRUE(leftovers().isEmpty()) << args << ": " << leftovers().join(' ').toStdString();
    }
}

TEST_F(BenchProgram, CompareAndTableOfStoredResults)
{
    const Outcome a = run({"--frame", "64x48", "--runs", "6", "--json"});
    ASSERT_EQ(a.status, 0) << a.err.toStdString();
    const QString fileA = write("a.json", a.out);
    // B: the same runs, each stage taking twice as long, on larger frames.
    QJsonObject doc = a.json();
    QJsonArray runs = doc.value("runs").toArray();
    for (QJsonValueRef v : runs) {
        QJsonObject r = v.toObject();
        QJsonObject us = r.value("times_us").toObject();
        for (const QString &k : us.keys())
            us[k] = us[k].toInteger() * 2;
        r["times_us"] = us;
        v = r;
    }
    doc["runs"] = runs;
    doc["frame"] = QJsonArray{6248, 4176};
    const QString fileB = write("b.json", QJsonDocument(doc).toJson());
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
    for (const QStringList &args : {QStringList{"--compare", fileA, notResult}, QStringList{"--table", fileA, notResult},
                                    QStringList{"--compare", fileA, dir_.filePath("missing.json")}}) {
        const Outcome bad = run(args);
        EXPECT_EQ(bad.status, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(bad.err.contains("telvane-bench: ")) << bad.err.toStdString();
        EXPECT_TRUE(bad.out.isEmpty());
    }
}

} // namespace
