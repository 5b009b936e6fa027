/*
 * Turns the arguments of telvane-bench into Options, or into a message for standard error.
 * ParseOptions walks the list once and reads an option's value from the following argument. It
 * returns at the first error or at --help. After the loop it rejects combinations that can only be
 * judged once every argument has been seen. Counts go through wholeNumber, which refuses spaces, a
 * plus sign and values out of range. Frame sizes come from ParseFrame or from the fixed sensor
 * table.
 */
#include "app/bench_options.h"

#include <cmath>

namespace benchcli {

namespace {

// A --sensor name and the frame size it stands for.
struct Sensor {
    const char *name;
    bench::FrameSize frame;
};
// Today's full-frame sensors.
const Sensor kSensors[] = {
    {"26mp", {6248, 4176}},
    {"61mp", {9576, 6388}},
};

// A whole number low..high, all of the text; false when it is not one.
bool wholeNumber(const QString &text, long low, long high, long &out)
{
    // Text with surrounding spaces or a leading plus sign is refused even where toLong would read
    // a number from it. On failure out is left unchanged. Example: '5' with range 1..10 gives 5,
    // while ' 5' and '+5' fail.
    bool ok = false;
    const long n = text.toLong(&ok, 10);
    if (!ok || text.trimmed() != text || text.startsWith(QLatin1Char('+')) || n < low || n > high)
        return false;
    out = n;
    return true;
}

} // namespace

bool ParseFrame(const QString &text, bench::FrameSize &frame, QString &why)
{
    // Splits on x in either case. Example: '6248X4176' gives 6248 by 4176. '100x' has an empty
    // second part and fails, and '1x2x3' has three parts and fails.
    const QStringList parts = text.split(QLatin1Char('x'), Qt::KeepEmptyParts, Qt::CaseInsensitive);
    long w = 0, h = 0;
    if (parts.size() != 2 || !wholeNumber(parts[0], kMinSide, kMaxSide, w) ||
        !wholeNumber(parts[1], kMinSide, kMaxSide, h)) {
        // One message covers both a wrong shape and a side out of range; frame keeps its earlier
        // value.
        why = QStringLiteral("--frame takes WIDTHxHEIGHT, each a whole number from %1 to %2, not '%3'")
                  .arg(kMinSide)
                  .arg(kMaxSide)
                  .arg(text);
        return false;
    }
    // Both sides lie within kMinSide..kMaxSide, so narrowing them to int keeps their values.
    frame = {int(w), int(h)};
    return true;
}

Parsed ParseOptions(const QStringList &args, int logicalCpus)
{
    Parsed p;
    Options &o = p.options;
    bool frameGiven = false, maxSecondsGiven = false, runsGiven = false;
    // Sets the error and returns the whole Parsed, so options read before the failure remain in
    // it.
    auto fail = [&](const QString &text) {
        p.error = text;
        return p;
    };
    // The value after an option, or an error.
    auto value = [&](int &i, QString &out) {
        // Moves i onto the value so the loop does not read it as an option. An option given last
        // has no value and fails.
        if (i + 1 >= args.size())
            return false;
        out = args[++i];
        return true;
    };

    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        QString v;
        long n = 0;
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            // Returns at once, so arguments after --help are never checked.
            p.help = true;
            return p;
        } else if (a == QLatin1String("--runs")) {
            if (!value(i, v))
                return fail(QStringLiteral("--runs needs a number of runs or auto"));
            runsGiven = true;
            // A later --runs overrides an earlier one: a number after 'auto' turns autoRuns off
            // again.
            if (v == QLatin1String("auto")) {
                o.autoRuns = true;
            } else if (wholeNumber(v, 1, kMaxRuns, n)) {
                o.autoRuns = false;
                o.runs = int(n);
            } else {
                return fail(
                    QStringLiteral("--runs takes a whole number from 1 to %1 or auto, not '%2'").arg(kMaxRuns).arg(v));
            }
        } else if (a == QLatin1String("--warmup")) {
            if (!value(i, v))
                return fail(QStringLiteral("--warmup needs a number of runs"));
            if (!wholeNumber(v, 0, kMaxRuns, n))
                return fail(
                    QStringLiteral("--warmup takes a whole number from 0 to %1, not '%2'").arg(kMaxRuns).arg(v));
            // Zero is allowed here, unlike for --runs. Leaving warmup at -1 lets warmupRuns choose
            // its default.
            o.warmup = int(n);
        } else if (a == QLatin1String("--max-seconds")) {
            if (!value(i, v))
                return fail(QStringLiteral("--max-seconds needs a number of seconds"));
            bool ok = false;
            const double s = v.toDouble(&ok);
            // Refuses NaN, infinity, zero, negatives and any value above one day in seconds.
            // Example: '0.5' is accepted, '0' is not.
            if (!ok || !std::isfinite(s) || s <= 0 || s > 86400 || v.trimmed() != v)
                return fail(
                    QStringLiteral("--max-seconds takes a number of seconds above 0 and up to 86400, not '%1'").arg(v));
            o.maxSeconds = s;
            maxSecondsGiven = true;
        } else if (a == QLatin1String("--copies")) {
            if (!value(i, v))
                return fail(QStringLiteral("--copies needs a number of copies or all"));
            // 'all' takes the caller's count of logical processors without the kMaxCopies bound,
            // and uses 1 when that count is zero or negative.
            if (v == QLatin1String("all"))
                o.copies = logicalCpus > 0 ? logicalCpus : 1;
            else if (wholeNumber(v, 1, kMaxCopies, n))
                o.copies = int(n);
            else
                return fail(QStringLiteral("--copies takes a whole number from 1 to %1 or all, not '%2'")
                                .arg(kMaxCopies)
                                .arg(v));
        } else if (a == QLatin1String("--processes")) {
            // A missing value and a bad one get the same message; a missing value shows as empty
            // quotes.
            if (!value(i, v) || !wholeNumber(v, 1, kMaxProcesses, n))
                return fail(QStringLiteral("--processes takes a whole number from 1 to %1, not '%2'")
                                .arg(kMaxProcesses)
                                .arg(v));
            o.processes = int(n);
        } else if (a == QLatin1String("--frame") || a == QLatin1String("--sensor")) {
            if (!value(i, v))
                return fail(QStringLiteral("%1 needs a value").arg(a));
            // --frame and --sensor share one flag, so only one of them, once, is accepted.
            // Example: '--sensor 26mp --frame 100x100' fails here.
            if (frameGiven)
                return fail(QStringLiteral("give the frame size once: --frame or --sensor"));
            frameGiven = true;
            if (a == QLatin1String("--frame")) {
                QString why;
                if (!ParseFrame(v, o.frame, why))
                    return fail(why);
            } else {
                const Sensor *found = nullptr;
                // Compares names without regard to case. Example: '61MP' gives 9576 by 6388.
                for (const Sensor &s : kSensors)
                    if (v.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0)
                        found = &s;
                if (!found)
                    return fail(QStringLiteral("--sensor takes 26mp or 61mp, not '%1'").arg(v));
                o.frame = found->frame;
            }
        } else if (a == QLatin1String("--json")) {
            o.json = true;
        } else if (a == QLatin1String("--verify")) {
            o.verify = true;
        } else if (a == QLatin1String("--window")) {
            // Mode starts as Run, so a mode set by an earlier --window, --compare or --table,
            // including a repeated --window, makes this fail.
            if (o.mode != Mode::Run)
                return fail(QStringLiteral("--window does not go with --compare or --table"));
            o.mode = Mode::Window;
        } else if (a == QLatin1String("--compare")) {
            if (o.mode != Mode::Run)
                return fail(QStringLiteral("give one of --window, --compare and --table"));
            // The two files are taken as they stand, even if they begin with --. Example:
            // '--compare a.json' fails, while '--compare a.json b.json' stores both and skips past
            // them.
            if (i + 2 >= args.size())
                return fail(QStringLiteral("--compare needs two result files, A.json and B.json"));
            o.mode = Mode::Compare;
            o.files = {args[i + 1], args[i + 2]};
            i += 2;
        } else if (a == QLatin1String("--plot")) {
            if (!value(i, v) || v.isEmpty())
                return fail(QStringLiteral("--plot needs the name of a PNG file"));
            o.plot = v;
        } else if (a == QLatin1String("--table")) {
            if (o.mode != Mode::Run)
                return fail(QStringLiteral("give one of --window, --compare and --table"));
            o.mode = Mode::Table;
            // Takes files up to the next argument starting with --. A file whose name begins that
            // way therefore ends the list instead of joining it.
            while (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--")))
                o.files << args[++i];
            if (o.files.isEmpty())
                return fail(QStringLiteral("--table needs at least one result file"));
        } else if (a == QLatin1String("--copy-worker")) {
            // The value is a descriptor number from 0 to 1048576. Worker mode is set whatever mode
            // was given before.
            if (!value(i, v) || !wholeNumber(v, 0, 1 << 20, n))
                return fail(QStringLiteral("--copy-worker needs the parent's socket"));
            o.mode = Mode::Worker;
            o.workerSocket = int(n);
        } else {
            return fail(QStringLiteral("unknown argument '%1'").arg(a));
        }
    }

    // Every option that shapes a run counts here. A given warmup counts even as 0, since only -1
    // means absent. Example: '--table r.json --warmup 0' fails below.
    const bool runOptions =
        runsGiven || o.warmup >= 0 || maxSecondsGiven || o.copies > 0 || o.processes > 0 || frameGiven || o.verify;
    // These checks wait until every argument is read, because options may come in any order.
    // Example: '--copies 4 --processes 2' fails whichever option comes first.
    if (o.processes > 0 && o.copies > 0)
        return fail(QStringLiteral("--processes and --copies do not go together: give one of them"));
    if (o.mode == Mode::Window && (runOptions || o.json || !o.plot.isEmpty()))
        return fail(QStringLiteral("--window runs the window program's one click and takes no other option"));
    if ((o.mode == Mode::Compare || o.mode == Mode::Table) && runOptions)
        return fail(QStringLiteral("--compare and --table read stored results; they take no option of a run"));
    // Example: '--plot p.png' alone fails, since the mode stays Run.
    if (!o.plot.isEmpty() && o.mode != Mode::Compare)
        return fail(QStringLiteral("--plot goes with --compare"));
    // '--runs auto --max-seconds 30 --runs 5' fails here, because the last --runs turned autoRuns
    // off.
    if (maxSecondsGiven && !o.autoRuns)
        return fail(QStringLiteral("--max-seconds goes with --runs auto"));
    return p;
}

QString Usage()
{
    // The limits in this text are written out by hand and are not taken from kMaxRuns, kMinSide,
    // kMaxSide or kMaxProcesses, so they must be changed together with those constants.
    return QStringLiteral("Usage: telvane-bench [--warmup K] [--runs N|auto [--max-seconds S]]\n"
                          "                     [--copies N|all | --processes K]\n"
                          "                     [--frame WxH | --sensor 26mp|61mp] [--json] [--verify]\n"
                          "       telvane-bench --compare A.json B.json [--json] [--plot FILE.png]\n"
                          "       telvane-bench --table FILE.json... [--json]\n"
                          "       telvane-bench --window\n"
                          "Runs the benchmark command of the window program without a screen and prints\n"
                          "its report; --json writes the results as one JSON object to keep and compare.\n"
                          "Each run times its stages twice around the same work: in whole milliseconds, as\n"
                          "the report shows them (times_s), and in microseconds (times_us); summaries and\n"
                          "comparisons use the microseconds.\n"
                          "  --warmup K       first run the benchmark K times without reporting it (default\n"
                          "                   0; 1 with --runs auto or --copies): a first run finds cold caches\n"
                          "  --runs N         run the benchmark N times (1 to 10000, default 1) and print the\n"
                          "                   median, minimum and maximum of each time\n"
                          "  --runs auto      run until the 95 % interval of the median total lies within\n"
                          "                   +/- 1 % of the median, or --max-seconds have passed\n"
                          "  --max-seconds S  the time --runs auto may take, in seconds (default 60)\n"
                          "                   The interval of the median is distribution-free: the order\n"
                          "                   statistics x(j) and x(n+1-j) with the largest j whose binomial\n"
                          "                   coverage is at least 95 % (it needs 6 runs or more).\n"
                          "  --copies N|all   run N copies of the whole workload at once (all: one per logical\n"
                          "                   processor), each a process of its own with its own scratch folder\n"
                          "                   and generator, every run of every copy released together; first\n"
                          "                   one copy alone, then the N; reports the scaling (throughput of\n"
                          "                   the N copies / throughput of one copy) of the total and each stage\n"
                          "                   and the checksum of every run\n"
                          "  --processes K    make the whole measurement in K fresh processes, one after\n"
                          "                   another (1 to 1000), and report each process's median and the\n"
                          "                   spread between them; with --runs auto, each process runs until\n"
                          "                   its median is certain and processes are added until the 95 %\n"
                          "                   interval of the median over the processes' medians lies within\n"
                          "                   +/- 1 % (it needs 6 processes), K are made or --max-seconds pass\n"
                          "  --frame WxH      the workload on frames of W x H samples (32 to 30000 each;\n"
                          "                   default 1000x1000, the window program's run)\n"
                          "  --sensor NAME    today's sensor sizes: 26mp (6248x4176) or 61mp (9576x6388)\n"
                          "  --json           print one JSON object instead of the text report\n"
                          "  --verify         take the checksum of the convolved composite in each run\n"
                          "  --compare A B    the ratio of B's median time to A's, for the total and each\n"
                          "                   stage, with a 95 % interval (percentile bootstrap over the runs\n"
                          "                   of both files, 10000 resamples, fixed seed) and a verdict:\n"
                          "                   faster (interval below 1), slower (above 1) or same; results of\n"
                          "                   several processes are resampled by process and then by run, so\n"
                          "                   that the spread between processes widens the interval; warns when\n"
                          "                   the files differ in version, build type, frame size or copies\n"
                          "  --plot FILE.png  with --compare: draw the ratios and their intervals\n"
                          "  --table FILE...  rank many results by median score (1000 / median total\n"
                          "                   seconds) with its 95 % interval, processor, cores and date\n"
                          "  --window         run the window program's one click on the display and show the\n"
                          "                   result window\n"
                          "  --copy-worker FD used by --copies for each copy; not for use by hand\n"
                          "Exit status: 0 done; 1 a run failed; 2 a wrong option or a file that is not a\n"
                          "result of telvane-bench.\n");
}

} // namespace benchcli
