/*
 * Runs the benchmark command and turns each run into a RunRecord, in one of three ways: in this
 * process (RunHere), as copies that run at once (RunCopies in the parent, RunWorker in each copy),
 * or as fresh processes one after another whose --json output is read back (RunProcesses).
 * RunnerSeam stands in for the user: it answers every confirmation Yes and captures the report
 * panel's lines instead of showing them. Copies talk over a Unix socket. The parent sends one
 * byte: 'W' for a warm-up run, 'R' for a reported run, 'Q' to quit. The copy answers one line:
 * "ready", "done", "run " with JSON, or "error " with text. Every child works in a mkdtemp folder
 * that is registered with WatchChild and removed once the child is reaped, and a failure of any
 * copy kills the whole group.
 */
#include "app/bench_running.h"

#include "bench/Benchmark.h"
#include "bench/Panel1.h"
#include "bench/Report.h"

#include "shell/Gmc1.h"
#include "forms/forms.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLabel>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace benchcli {

namespace {

// Answers the confirmation Yes and keeps the report instead of showing it.
class RunnerSeam : public forms::Seam {
public:
    // Filled only when the report panel is shown modally, and replaced each time, so after a run
    // it holds that run's report; RunHere passes it to the observer.
    QStringList report;

    // Every question is answered Yes, so the command goes on without a user.
    int MessageDlg(const QString &, const QString &, forms::Buttons) override { return forms::mrYes; }
    void ShowMessage(const QString &text) override { std::fprintf(stderr, "%s\n", forms::PathBytes(text).constData()); }
    int ShowModal(QDialog *form) override
    {
        // Only the report panel's lines are kept; any other modal form just gets mrOk.
        if (form == panel)
            report = bench::ReportLines(*panel);
        return forms::mrOk;
    }
    void ShowException(const QString &, const QString &text) override
    {
        std::fprintf(stderr, "%s\n", forms::PathBytes(text).constData());
    }
};

// Installs the seam for the enclosing scope and clears it to nullptr when the scope ends, early
// returns included; copying is deleted so the seam is cleared exactly once.
class SeamInstalled {
public:
    explicit SeamInstalled(forms::Seam &s) { forms::setSeam(&s); }
    ~SeamInstalled() { forms::setSeam(nullptr); }
    SeamInstalled(const SeamInstalled &) = delete;
    SeamInstalled &operator=(const SeamInstalled &) = delete;
};

// Date, OS and memory come from the report panel's labels, so this is valid only after a run has
// filled them; a memory label that is not a whole number gives 0.
Machine machineOfReport(const Tpanel &p)
{
    Machine m;
    const forms::OsVersion os = forms::GetOsVersion();
    m.date = p.Label17->text();
    m.os = p.Label23->text();
    m.osDetail = QStringLiteral("%1 %2").arg(os.name, os.release).trimmed();
    m.cpu = forms::CpuModelName();
    m.logicalCpus = forms::LogicalCpuCount();
    m.availableMb = p.Label25->text().toLongLong();
    m.installedMb = p.Label27->text().toLongLong();
    return m;
}

// One run of the command as a click runs it.  The windows it closed are
// freed before the next run (there is no event loop between runs).
std::optional<RunRecord> runOnce(const bench::RunSettings &settings, QString &error)
{
    // Stays empty when the command throws; error then holds the exception's text.
    std::optional<bench::RunResult> result;
    try {
        result = bench::Command(*MainForm, settings);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    // This runs before the failure check, so the closed windows are also freed after a run that
    // threw.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!result) {
        // Gives a reason to a run that produced no result but threw nothing.
        if (error.isEmpty())
            error = QStringLiteral("the benchmark did not run");
        return std::nullopt;
    }
    RunRecord r;
    r.seconds = result->seconds;
    r.micros = result->micros;
    // The score is read from the panel's label, so it matches what the report showed; text that is
    // not an integer gives 0.
    r.score = panel->Label11->text().toInt();
    for (const bench::FrameResult &f : std::as_const(result->frames))
        r.frames.append({f.name, f.meanValue, f.minimum});
    r.checksum = result->checksum;
    return r;
}

double secondsSince(int64_t startMicros)
{
    // Monotonic microseconds to seconds, e.g. 2,500,000 µs elapsed gives 2.5.
    return (bench::MonotonicMicros() - startMicros) * 1e-6;
}

// Whether another round of runs is made: a fixed number, or until the
// median total is certain or the time is up.
bool anotherRound(const Options &o, int rounds, const QList<RunRecord> &runs, int64_t startMicros)
{
    // With a fixed count, rounds 0 to runs-1 are made, e.g. --runs 5 gives five rounds.
    if (!o.autoRuns)
        return rounds < o.runs;
    return bench::stats::KeepRunning(Micros(runs, TotalStage()), secondsSince(startMicros), o.maxSeconds, kMaxRuns);
}

bool timedOut(const Options &o, const QList<RunRecord> &runs, int64_t startMicros)
{
    // Only --runs auto can time out: the interval is still wider than ±1 % and the time limit has
    // been reached. Stopping at kMaxRuns before the limit is not a timeout.
    return o.autoRuns && !TotalConverged(runs) && secondsSince(startMicros) >= o.maxSeconds;
}

// --- copies ------------------------------------------------------------

// The copies of one measurement, each a process with a socket to it.
class CopyGroup {
public:
    ~CopyGroup() { stop(); }

    // For each copy it makes a folder and a socket, then forks. Any failure goes through failed(),
    // which also kills the copies already started.
    bool start(int count, const Options &o, QString &why)
    {
        const QByteArray frame = QStringLiteral("%1x%2").arg(o.frame.width).arg(o.frame.height).toLatin1();
        for (int c = 0; c < count; ++c) {
            // Each copy works in a folder of its own in the working
            // directory, which is removed however the copy ends.
            QByteArray folder = QByteArrayLiteral("telvane-run-XXXXXX");
            // mkdtemp replaces the XXXXXX in place, so folder then holds the real name used by
            // chdir and by removal.
            if (!mkdtemp(folder.data()))
                return failed(
                    why,
                    QStringLiteral("cannot make a folder for a copy in the working directory: %1").arg(errorText()));
            int sv[2];
            // SOCK_CLOEXEC closes both ends at exec in every child, so no copy holds another
            // copy's socket; the child keeps only the end it duplicates to 3.
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
                bench::RemoveChildFolder(folder);
                return failed(why, QStringLiteral("cannot make a socket for a copy: %1").arg(errorText()));
            }
            // Everything the child needs is made before the fork.
            const char *argv[] = {"telvane-bench", "--copy-worker", "3", "--frame", frame.constData(), nullptr};
            const pid_t pid = fork();
            if (pid == 0) {
                // The copy: its socket as descriptor 3 (kept across exec), and
                // the numeric core's lines on standard error, so that they
                // never mix with the parent's results.
                if (chdir(folder.constData()) != 0 || dup2(sv[1], 3) < 0 || fcntl(3, F_SETFD, 0) < 0 || dup2(2, 1) < 0)
                    _exit(127);
                // /proc/self/exe re-executes this same program, now in --copy-worker mode.
                execv("/proc/self/exe", const_cast<char *const *>(argv));
                _exit(127);
            }
            ::close(sv[1]);
            if (pid < 0) {
                ::close(sv[0]);
                bench::RemoveChildFolder(folder);
                return failed(why, QStringLiteral("cannot start a copy: %1").arg(errorText()));
            }
            // The entry holds the pid, the parent's socket end, an empty read buffer, a status not
            // yet reaped, and the folder. UnwatchChild in reap undoes the watch.
            bench::WatchChild(pid, folder);
            copies_.push_back({pid, sv[0], {}, -1, folder});
        }
        return true;
    }

    // Sends the command to every copy.
    bool send(char command, QString &why)
    {
        // MSG_NOSIGNAL makes sending to a copy that has ended an error instead of SIGPIPE;
        // exitText then reaps it to give the reason.
        for (size_t c = 0; c < copies_.size(); ++c)
            if (::send(copies_[c].fd, &command, 1, MSG_NOSIGNAL) != 1)
                return failed(why, QStringLiteral("copy %1 is gone: %2").arg(c).arg(exitText(c)));
        return true;
    }

    // One line from every copy, in the copies' order.  A copy that reports
    // an error or ends without answering fails the whole group.
    bool collect(std::vector<QByteArray> &lines, QString &why)
    {
        // One line per copy is read, in order, blocking on each, so the call returns only when
        // every copy has answered.
        lines.assign(copies_.size(), {});
        for (size_t c = 0; c < copies_.size(); ++c) {
            if (!readLine(copies_[c], lines[c]))
                return failed(why, QStringLiteral("copy %1 ended without an answer (%2)").arg(c).arg(exitText(c)));
            // mid(6) skips the "error " prefix, leaving the copy's own message.
            if (lines[c].startsWith("error "))
                return failed(why, QStringLiteral("copy %1: %2").arg(c).arg(QString::fromUtf8(lines[c].mid(6))));
        }
        return true;
    }

    // Tells every copy to end and waits for it; false when one did not end
    // well.
    bool stop()
    {
        // The result of sending 'Q' is ignored because the copy may already be gone. Closing the
        // socket also gives it end of file. reap runs for every copy, even after one has failed,
        // because it is evaluated before ok.
        bool ok = true;
        for (Copy &c : copies_) {
            if (c.fd >= 0) {
                const char quit = 'Q';
                ::send(c.fd, &quit, 1, MSG_NOSIGNAL);
                ::close(c.fd);
                c.fd = -1;
            }
            ok = reap(c) && ok;
        }
        // Cleared so that the destructor's call to stop() after an explicit stop or kill does
        // nothing.
        copies_.clear();
        return ok;
    }

    // Stops every copy at once (after a failure of one of them).
    void kill()
    {
        // SIGTERM goes first so copies in the middle of a run need not finish it; stop() then
        // reaps them. Copies already reaped have pid -1 and are skipped.
        for (Copy &c : copies_)
            if (c.pid > 0)
                ::kill(c.pid, SIGTERM);
        stop();
    }

private:
    struct Copy {
        pid_t pid = -1;
        int fd = -1;
        // Bytes read past the last complete line, kept for the next readLine.
        QByteArray pending;
        int status = -1;
        QByteArray folder; // its folder in the working directory
    };

    static QString errorText() { return QString::fromLocal8Bit(std::strerror(errno)); }

    // Stores the reason, tears the whole group down, and returns false, so callers can write
    // return failed(...).
    bool failed(QString &why, const QString &text)
    {
        why = text;
        kill();
        return false;
    }

    static bool readLine(Copy &c, QByteArray &line)
    {
        for (;;) {
            // Takes the first complete line from pending; otherwise reads up to 64 KiB more. For
            // example, pending "done\nru" yields "done" and keeps "ru". End of file or an error
            // other than EINTR gives false.
            const qsizetype nl = c.pending.indexOf('\n');
            if (nl >= 0) {
                line = c.pending.left(nl);
                c.pending.remove(0, nl + 1);
                return true;
            }
            char buffer[65536];
            const ssize_t n = ::read(c.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            c.pending.append(buffer, n);
        }
    }

    static bool reap(Copy &c)
    {
        if (c.pid > 0) {
            // waitpid is retried while a signal interrupts it.
            while (waitpid(c.pid, &c.status, 0) < 0 && errno == EINTR) {
            }
            bench::UnwatchChild(c.pid);
            c.pid = -1;
            // What a copy that was killed left behind goes with its folder.
            bench::RemoveChildFolder(c.folder);
            c.folder.clear();
        }
        // True only for a normal exit with status 0; a copy killed by a signal counts as failed.
        return WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0;
    }

    QString exitText(size_t index)
    {
        Copy &c = copies_[index];
        // The socket is closed before reaping, so a copy still blocked reading gets end of file
        // and ends instead of blocking the waitpid forever.
        if (c.fd >= 0) {
            ::close(c.fd);
            c.fd = -1;
        }
        reap(c);
        if (WIFSIGNALED(c.status))
            return QStringLiteral("ended by signal %1").arg(WTERMSIG(c.status));
        return QStringLiteral("exit status %1").arg(WEXITSTATUS(c.status));
    }

    std::vector<Copy> copies_;
};

// One measurement of `count` copies at once: warm-up rounds, then rounds
// of runs until the rule of the options is met.
bool measureCopies(int count, const Options &o, QList<RunRecord> &runs, ResultSet &out, const RunObserver &observe,
                   QString &why)
{
    CopyGroup group;
    std::vector<QByteArray> lines;
    // The first collect waits for each copy's "ready" line, so no command is sent before every
    // copy has warmed up.
    if (!group.start(count, o, why) || !group.collect(lines, why))
        return false;
    // Warm-up rounds: each copy answers "done", and the answers are discarded.
    for (int w = 0; w < o.warmupRuns(); ++w)
        if (!group.send('W', why) || !group.collect(lines, why))
            return false;
    // The time limit starts after the warm-up rounds.
    const int64_t start = bench::MonotonicMicros();
    for (int round = 0; anotherRound(o, round, runs, start); ++round) {
        // 'R' goes to every copy before any answer is read, so one round's runs are released
        // together, giving one record per copy.
        if (!group.send('R', why) || !group.collect(lines, why))
            return false;
        for (int c = 0; c < count; ++c) {
            // mid(4) skips "run "; a line that is not JSON gives an empty object, which
            // RunFromJson rejects.
            const QJsonObject answer = QJsonDocument::fromJson(lines[c].mid(4)).object();
            RunRecord r;
            if (!lines[c].startsWith("run ") || !RunFromJson(answer.value("run"), r, why)) {
                why = QStringLiteral("copy %1 answered something else than a run: %2").arg(c).arg(why);
                // The group is torn down here directly because this path does not go through
                // CopyGroup's failure handling.
                group.kill();
                return false;
            }
            r.copy = c;
            // Set on the first run of each measurement. In RunCopies the second call starts with
            // out.runs empty, so the machine ends up taken from the multi-copy measurement.
            if (runs.isEmpty())
                out.machine = MachineFromJson(answer.value("machine").toObject());
            runs.append(r);
            if (observe)
                observe(r, {}, round + 1);
        }
    }
    // Combined with OR so a timeout of the one-copy measurement is not cleared by the later one.
    out.timedOut = out.timedOut || timedOut(o, runs, start);
    // A copy that does not exit with status 0 fails the measurement even after all its runs were
    // collected.
    if (!group.stop())
        return false;
    return true;
}

// Used by the copy; it loops because send may write only part of the line.
void writeLine(int fd, const QByteArray &line)
{
    QByteArray bytes = line + '\n';
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::send(fd, p, size_t(left), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the parent is gone; the next read ends the copy
        p += n;
        left -= n;
    }
}

} // namespace

int RunHere(const Options &o, ResultSet &out, const RunObserver &observe)
{
    RunnerSeam seam;
    SeamInstalled installed(seam);
    // The main form is shown and warmed up at the frame size before any run, and the warm-up runs'
    // results are discarded.
    MainForm->show();
    bench::WarmUp(*MainForm, o.frame);
    const bench::RunSettings settings{o.frame, o.verify};
    QString error;
    for (int w = 0; w < o.warmupRuns(); ++w) {
        if (!runOnce(settings, error)) {
            std::fprintf(stderr, "telvane-bench: %s\n", forms::PathBytes(error).constData());
            return 1;
        }
    }
    const int64_t start = bench::MonotonicMicros();
    for (int round = 0; anotherRound(o, round, out.runs, start); ++round) {
        std::optional<RunRecord> r = runOnce(settings, error);
        if (!r) {
            std::fprintf(stderr, "telvane-bench: %s\n", forms::PathBytes(error).constData());
            return 1;
        }
        // Machine details are read after the first run, once the report labels have been filled.
        if (out.runs.isEmpty())
            out.machine = machineOfReport(*panel);
        out.runs.append(*r);
        if (observe)
            observe(*r, seam.report, int(out.runs.size()));
    }
    out.timedOut = timedOut(o, out.runs, start);
    return 0;
}

int RunCopies(const Options &o, ResultSet &out, const RunObserver &observe)
{
    QString why;
    // The one-copy baseline runs first, without an observer, into oneCopyRuns; then o.copies
    // copies run into runs. Both write to out.
    out.separateProcesses = true;
    out.copies = o.copies;
    if (!measureCopies(1, o, out.oneCopyRuns, out, nullptr, why) ||
        !measureCopies(o.copies, o, out.runs, out, observe, why)) {
        std::fprintf(stderr, "telvane-bench: %s\n", forms::PathBytes(why).constData());
        return 1;
    }
    return 0;
}

namespace {

// The arguments of one process of --processes: the run options without
// --processes, and --json.
QStringList processArguments(const Options &o, double maxSeconds)
{
    // Under auto, the time share is written with 17 significant digits so the child parses back
    // the same double.
    QStringList args;
    if (o.autoRuns)
        args << QStringLiteral("--runs") << QStringLiteral("auto") << QStringLiteral("--max-seconds")
             << QString::number(maxSeconds, 'g', 17);
    else
        args << QStringLiteral("--runs") << QString::number(o.runs);
    args << QStringLiteral("--warmup") << QString::number(o.warmupRuns()) << QStringLiteral("--frame")
         << QStringLiteral("%1x%2").arg(o.frame.width).arg(o.frame.height) << QStringLiteral("--json");
    if (o.verify)
        args << QStringLiteral("--verify");
    return args;
}

// A child process of --processes: watched by the signal handler while it
// runs, ended and reaped if it is left early.
class ChildWatch {
public:
    ChildWatch(pid_t pid, const QByteArray &folder) : pid_(pid), folder_(folder) { bench::WatchChild(pid, folder); }
    // If wait() already ran, pid_ is -1 and nothing is killed; otherwise the child is ended and
    // reaped on any early exit.
    ~ChildWatch()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            wait();
        }
    }
    ChildWatch(const ChildWatch &) = delete;
    ChildWatch &operator=(const ChildWatch &) = delete;
    int wait()
    {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        bench::UnwatchChild(pid_);
        pid_ = -1;
        bench::RemoveChildFolder(folder_); // and whatever a killed process left in it
        return status;
    }

private:
    pid_t pid_;
    QByteArray folder_;
};

// Runs one process to its end and reads its result; false with the reason.
bool runProcess(const QStringList &args, ResultSet &result, QString &why)
{
    // bytes owns the argument strings and argv points into them, so both are built before the fork
    // and stay alive through execv.
    std::vector<QByteArray> bytes;
    bytes.push_back(QByteArrayLiteral("telvane-bench"));
    for (const QString &a : args)
        bytes.push_back(a.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    // The process works in a folder of its own in the working directory,
    // removed however it ends.
    QByteArray folder = QByteArrayLiteral("telvane-run-XXXXXX");
    if (!mkdtemp(folder.data())) {
        why = QStringLiteral("cannot make a folder for a process in the working directory: %1")
                  .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        why = QStringLiteral("cannot make a pipe for a process: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        bench::RemoveChildFolder(folder);
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // The child's standard output becomes the pipe, which carries its --json result.
        if (chdir(folder.constData()) != 0 || dup2(out[1], 1) < 0)
            _exit(127);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        bench::RemoveChildFolder(folder);
        why = QStringLiteral("cannot start a process: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    ChildWatch watch(pid, folder);
    QByteArray text;
    char buffer[65536];
    // All output is read before waiting, so a child writing more than the pipe holds does not
    // block forever.
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    ::close(out[0]);
    const int status = watch.wait();
    // A nonzero exit fails the process even if it printed a result.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = WIFSIGNALED(status) ? QStringLiteral("a process ended by signal %1").arg(WTERMSIG(status))
                                  : QStringLiteral("a process ended with exit status %1").arg(WEXITSTATUS(status));
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (!doc.isObject() || !ResultFromJson(doc.object(), result, why)) {
        why = QStringLiteral("a process gave no result: %1").arg(why);
        return false;
    }
    return true;
}

} // namespace

int RunProcesses(const Options &o, ResultSet &out, const ProcessObserver &observe)
{
    // Counted up as each process completes, so an early stop leaves the number actually made.
    out.processes = 0;
    const int64_t start = bench::MonotonicMicros();
    // With --runs auto each process has its share of the time.
    const double share = std::max(1.0, o.maxSeconds / o.processes);
    for (int p = 0; p < o.processes; ++p) {
        // The first process always runs. Under auto, later ones stop once the medians converge or
        // the total time is up; with a fixed count all o.processes run.
        if (o.autoRuns && p > 0 && (ProcessesConverged(out.runs) || secondsSince(start) >= o.maxSeconds))
            break;
        ResultSet one;
        QString why;
        if (!runProcess(processArguments(o, share), one, why)) {
            std::fprintf(stderr, "telvane-bench: %s\n", forms::PathBytes(why).constData());
            return 1;
        }
        if (p == 0)
            out.machine = one.machine;
        for (RunRecord &r : one.runs) {
            // Each run is tagged with its process's index, from 0; the machine comes from process
            // 0 only.
            r.process = p;
            out.runs.append(r);
        }
        out.timedOut = out.timedOut || one.timedOut;
        ++out.processes;
        if (observe)
            observe(p + 1, one.runs);
    }
    // Stopping because time ran out without convergence also counts as a timeout, even when each
    // child finished within its own share.
    if (o.autoRuns && !ProcessesConverged(out.runs) && secondsSince(start) >= o.maxSeconds)
        out.timedOut = true;
    return 0;
}

int RunWorker(const Options &o)
{
    const int fd = o.workerSocket;
    RunnerSeam seam;
    SeamInstalled installed(seam);
    MainForm->show();
    bench::WarmUp(*MainForm, o.frame);
    // Copies always run with verification on, whatever o.verify says.
    const bench::RunSettings settings{o.frame, true};
    // Sent after warm-up; the parent's first collect waits for this line.
    writeLine(fd, "ready");
    for (;;) {
        char command = 0;
        const ssize_t n = ::read(fd, &command, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file means the parent closed the socket; either that or 'Q' ends the copy with
        // status 0.
        if (n <= 0 || command == 'Q')
            return 0;
        QString error;
        // Any other command byte makes one run; only 'W' discards its record, so every other byte
        // is treated as a reported run.
        const std::optional<RunRecord> r = runOnce(settings, error);
        if (!r) {
            // Newlines are replaced so the error stays the single line the parent's readLine
            // expects.
            writeLine(fd, "error " + error.toUtf8().replace('\n', ' '));
            return 1;
        }
        if (command == 'W') {
            writeLine(fd, "done");
            continue;
        }
        const QJsonObject line{{"run", RunToJson(*r)}, {"machine", MachineToJson(machineOfReport(*panel))}};
        // Compact JSON has no line breaks, so the record fits on one line; the machine is sent
        // every time, but the parent keeps it only from the first run.
        writeLine(fd, "run " + QJsonDocument(line).toJson(QJsonDocument::Compact));
    }
}

} // namespace benchcli
