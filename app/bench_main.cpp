// telvane-bench: runs the benchmark command of the window program without a
// screen (the very same command, on Qt's offscreen platform, with the
// confirmation answered Yes and the report printed instead of shown), and
// compares stored results.
#include "app/bench_options.h"
#include "app/bench_reporting.h"
#include "app/bench_results.h"
#include "app/bench_running.h"

#include "bench/Benchmark.h"
#include "bench/Panel1.h"
#include "bench/Report.h"
#include "shell/Gmc1.h"
#include "app/Startup.h"
#include "forms/forms.h"

#include "core/files.h"

#include <QAction>
#include <QApplication>
#include <QJsonDocument>
#include <QTimer>

#include <cstdio>

namespace {

using namespace benchcli;

// Texts are written as UTF-8, and the bytes of a path that are not UTF-8 as
// they were given.
void print(const QString &text)
{
    std::fputs(forms::PathBytes(text).constData(), stdout);
    std::fflush(stdout);
}

void printJson(const QJsonDocument &doc)
{
    std::fputs(doc.toJson(QJsonDocument::Indented).constData(), stdout);
}

void warn(const QString &text)
{
    std::fprintf(stderr, "telvane-bench: %s\n", forms::PathBytes(text).constData());
}

// A frame size the machine has no room for is refused before anything runs.
bool roomFor(const Options &o)
{
    const int processes = o.copies > 0 ? o.copies : 1;
    const uint64_t need = bench::PeakMemory(o.frame) * uint64_t(processes);
    if (memory_fits(need))
        return true;
    warn(QStringLiteral("%1 x %2 frames need about %3 of memory for %4 (%5 each), and %6 is free")
             .arg(o.frame.width)
             .arg(o.frame.height)
             .arg(QString::fromStdString(byte_text(need)))
             .arg(processes == 1 ? QStringLiteral("the run") : QStringLiteral("%1 copies").arg(processes))
             .arg(QString::fromStdString(byte_text(bench::PeakMemory(o.frame))))
             .arg(QString::fromStdString(byte_text(available_memory()))));
    return false;
}

int runBenchmark(const Options &o)
{
    if (!roomFor(o))
        return 2;
    ResultSet result;
    result.buildType = BuildType();
    result.frame = o.frame;
    result.warmup = o.warmupRuns();
    result.autoRuns = o.autoRuns;
    result.maxSeconds = o.maxSeconds;
    const RunObserver observe = [&](const RunRecord &r, const QStringList &report, int number) {
        if (!o.json)
            print(RunText(o, r, report, number));
    };
    const ProcessObserver observeProcess = [&](int number, const QList<RunRecord> &runs) {
        if (!o.json)
            print(ProcessText(number, runs));
    };
    const int status = o.copies > 0      ? RunCopies(o, result, observe)
                       : o.processes > 0 ? RunProcesses(o, result, observeProcess)
                                         : RunHere(o, result, observe);
    if (status != 0)
        return status;
    if (o.json)
        printJson(QJsonDocument(ResultToJson(result)));
    else
        print(SummaryText(o, result));
    return 0;
}

int compareResults(const Options &o)
{
    ResultSet a, b;
    QString why;
    if (!LoadResult(o.files[0], a, why) || !LoadResult(o.files[1], b, why)) {
        warn(why);
        return 2;
    }
    const Comparison c = Compare(a, b, o.files[0], o.files[1]);
    for (const QString &w : c.warnings)
        warn(QStringLiteral("warning: ") + w);
    if (o.json)
        printJson(QJsonDocument(ComparisonToJson(c)));
    else
        print(ComparisonText(c));
    if (!o.plot.isEmpty() && !SavePng(PlotComparison(c), o.plot, why)) {
        warn(QStringLiteral("cannot write the plot: ") + why);
        return 1;
    }
    return 0;
}

int tableOfResults(const Options &o)
{
    QList<std::pair<QString, ResultSet>> results;
    for (const QString &file : o.files) {
        ResultSet s;
        QString why;
        if (!LoadResult(file, s, why)) {
            warn(why);
            return 2;
        }
        results.append({file, s});
    }
    const QList<TableRow> rows = RankResults(results);
    if (o.json)
        printJson(QJsonDocument(TableToJson(rows)));
    else
        print(TableText(rows));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << forms::PathFromBytes(QByteArray(argv[i])); // paths as the bytes they are
    const Parsed parsed = ParseOptions(args, forms::LogicalCpuCount());
    if (parsed.help) {
        print(Usage());
        return 0;
    }
    if (!parsed.error.isEmpty()) {
        warn(parsed.error);
        std::fputs("Try 'telvane-bench --help'.\n", stderr);
        return 2;
    }
    const Options &o = parsed.options;
    std::string limitProblem;
    if (!memory_limit_valid(limitProblem)) {
        warn(QString::fromLocal8Bit(limitProblem.c_str()));
        return 2;
    }
    // A run ended by a signal leaves no scratch folder behind.
    bench::CleanUpOnSignals();
    if (o.mode != Mode::Window) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QuietPlatformNotes();
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TELVANE"));
    switch (o.mode) {
    case Mode::Compare:
        return compareResults(o);
    case Mode::Table:
        return tableOfResults(o);
    case Mode::Window:
        CreateAllForms();
        MainForm->show();
        bench::WarmUp(*MainForm);
        // What the result window showed goes to standard output as well when
        // it is closed, for comparing the one click with the headless
        // runner's first run.
        QObject::connect(panel, &QDialog::finished, panel,
                         [] { print(bench::ReportLines(*panel).join(QLatin1Char('\n')) + QLatin1Char('\n')); });
        // The click comes once the main window is up and painted, as a
        // user's would.
        QTimer::singleShot(500, MainForm, [] { MainForm->N10->trigger(); });
        return app.exec();
    case Mode::Worker:
        CreateAllForms();
        return RunWorker(o);
    case Mode::Run:
        break;
    }
    if (o.copies == 0 && o.processes == 0)
        CreateAllForms();
    return runBenchmark(o);
}
