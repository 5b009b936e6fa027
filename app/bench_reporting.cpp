/*
 * Turns benchmark results into what the command prints or writes: a line or block per finished
 * run, a line per finished process, the summary of a result set, the comparison of two sets as
 * text, JSON and a PNG chart, and a ranking table of many results. The anonymous helpers format
 * seconds, percents and ratios, and build the summary sections from the per-stage microsecond
 * series that Micros, MicrosByProcess and the stats functions supply. Compare fills a Comparison
 * once, and ComparisonToJson, ComparisonText and PlotComparison only read it, so it must come
 * first. RankResults sorts the rows that TableText and TableToJson then number by position.
 * Version, build type, date and cpu text taken from results passes through StoredText before it is
 * printed.
 */
#include "app/bench_reporting.h"

#include "forms/forms.h"

#include "core/files.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace benchcli {

using bench::stats::Interval;
using bench::stats::Ratio;
using bench::stats::Verdict;

namespace {

// The stage's display heading, decoded from the UTF-8 bytes held in the Stage entry.
QString heading(const Stage &s)
{
    return QString::fromUtf8(s.heading);
}

// Microseconds as seconds in the general real form.
QString seconds(double micros)
{
    // FloatToStr decides the digits; only the scale changes here, so 1,234,567 µs becomes 1.234567
    // s.
    return forms::FloatToStr(micros * 1e-6);
}

QString percent(double x)
{
    // Takes a fraction and prints it as a signed percent with one decimal, so 0.0123 gives "+1.2
    // %" and -0.05 gives "-5.0 %"; "%%" is printf's literal percent sign.
    return QString::asprintf("%+.1f %%", x * 100);
}

QString ratioText(double r)
{
    // Four decimals for a finite ratio; infinities and NaN alike print as "inf", so a table column
    // always gets text.
    return std::isfinite(r) ? QString::asprintf("%.4f", r) : QStringLiteral("inf");
}

QString frameText(const bench::FrameSize &f)
{
    // Also the text Compare checks, so two frames count as different exactly when this text
    // differs.
    return QStringLiteral("%1 x %2").arg(f.width).arg(f.height);
}

// median / minimum / maximum of every stage and of the fine score.
QString seriesText(const QList<RunRecord> &runs)
{
    // One line per stage in kStages order, then one line for the score.
    QString out;
    for (const Stage &stage : kStages) {
        const std::vector<double> v = Micros(runs, stage);
        const double m = bench::stats::Median(v);
        const double lo = *std::min_element(v.begin(), v.end()), hi = *std::max_element(v.begin(), v.end());
        out += QStringLiteral("%1 %2 / %3 / %4 秒").arg(heading(stage), seconds(m), seconds(lo), seconds(hi));
        // Only the element TotalStage() refers to gets the spread, found by address. With a median
        // of 2.0 s, a minimum of 1.9 s and a maximum of 2.1 s, the spread is 10.0 %. A median of 0
        // prints 0 instead of dividing by zero.
        if (&stage == &TotalStage())
            out += QString::asprintf(" (spread %.1f %%)", m > 0 ? (hi - lo) / m * 100 : 0.0);
        out += QLatin1Char('\n');
    }
    // Scores are derived from the same runs' totals: a shorter total gives a higher score, so the
    // minimum score belongs to the slowest run.
    const std::vector<double> scores = FineScores(runs);
    out += QString::asprintf("総合処理能力 %.1f / %.1f / %.1f ポイント\n", bench::stats::Median(scores),
                             *std::min_element(scores.begin(), scores.end()),
                             *std::max_element(scores.begin(), scores.end()));
    return out;
}

QString intervalText(const ResultSet &s)
{
    // TotalInterval already returns seconds, so the median is scaled to seconds below to match it.
    const std::optional<Interval> ci = TotalInterval(s.runs);
    if (!ci)
        return QStringLiteral("95 % interval of the median total: too few runs (it needs 6 or more)\n");
    const double m = bench::stats::Median(Micros(s.runs, TotalStage())) * 1e-6;
    QString verdict = TotalConverged(s.runs) ? QStringLiteral("within +/- 1 %") : QStringLiteral("wider than +/- 1 %");
    if (s.timedOut)
        verdict += QStringLiteral(", stopped after %1 s").arg(s.maxSeconds);
    // Both ends are shown as offsets from the median: a 2.0 s median with an interval of 1.98 ..
    // 2.03 s prints -1.0 % / +1.5 %.
    return QStringLiteral("95 % interval of the median total (order statistics): %1 .. %2 s (%3 / %4), %5\n")
        .arg(forms::FloatToStr(ci->low), forms::FloatToStr(ci->high), percent(ci->low / m - 1),
             percent(ci->high / m - 1), verdict);
}

QString scalingText(const ResultSet &s)
{
    const Scaling sc = ScalingOf(s);
    QString out = QStringLiteral("-- %1 copies at once against one copy alone: median seconds per run, and the "
                                 "scaling (throughput of the %1 / throughput of one) --\n")
                      .arg(s.copies);
    for (int k = 0; k < kStageCount; ++k) {
        const Stage &stage = kStages[k];
        // The last stage is the total, which ScalingOf keeps apart in sc.total. The other stages
        // are optional and hold no value when they were not measured.
        const std::optional<double> x = k == kStageCount - 1 ? std::optional<double>(sc.total) : sc.stages[k];
        out += QStringLiteral("%1 %2 -> %3 秒, scaling %4\n")
                   .arg(heading(stage), seconds(bench::stats::Median(Micros(s.oneCopyRuns, stage))),
                        seconds(bench::stats::Median(Micros(s.runs, stage))),
                        x ? QString::asprintf("%.2f", *x) : QStringLiteral("-"));
    }
    // ScalingOf fills either every non-total stage or none of them, so testing the first stage
    // tells which case this is.
    if (!sc.stages[0])
        out += QStringLiteral("%1 copies on %2 logical processors took turns, so their stages did not run at the "
                              "same time: only the total's scaling is measured\n")
                   .arg(s.copies)
                   .arg(s.machine.logicalCpus);
    return out;
}

QString processesText(const ResultSet &s)
{
    // Both calls drop empty groups in the same way, so index p names the same process in totals
    // and in medians.
    const std::vector<std::vector<double>> totals = MicrosByProcess(s.runs, TotalStage());
    const std::vector<double> medians = ProcessMedians(s.runs, TotalStage());
    QString out =
        QStringLiteral("-- %1 fresh processes, one after another: each process's median total --\n").arg(totals.size());
    // Processes are numbered from 1 by their position among the non-empty groups, not by the
    // process number stored in the runs.
    for (size_t p = 0; p < totals.size(); ++p)
        out +=
            QStringLiteral("process %1: %2 秒 (%3 runs)\n").arg(p + 1).arg(seconds(medians[p])).arg(totals[p].size());
    const double m = bench::stats::Median(medians);
    const double lo = *std::min_element(medians.begin(), medians.end()),
                 hi = *std::max_element(medians.begin(), medians.end());
    out += QString::asprintf("spread between the processes (max - min) / median: %.1f %%\n",
                             m > 0 ? (hi - lo) / m * 100 : 0.0);
    // ProcessInterval is in seconds while m is in microseconds, hence the m * 1e-6 in the percents
    // below.
    const std::optional<Interval> ci = ProcessInterval(s.runs);
    if (!ci)
        return out + QStringLiteral(
                         "95 % interval of the median over the processes: too few processes (it needs 6 or more)\n");
    return out + QStringLiteral("95 % interval of the median over the processes: %1 .. %2 s (%3 / %4), %5\n")
                     .arg(forms::FloatToStr(ci->low), forms::FloatToStr(ci->high), percent(ci->low / (m * 1e-6) - 1),
                          percent(ci->high / (m * 1e-6) - 1),
                          ProcessesConverged(s.runs) ? QStringLiteral("within +/- 1 %")
                                                     : QStringLiteral("wider than +/- 1 %"));
}

QString processesOf(int k)
{
    // Singular for exactly one process, so "1 process" but "2 processes".
    return k == 1 ? QStringLiteral("1 process") : QStringLiteral("%1 processes").arg(k);
}

const char *verdictOf(const Ratio &r)
{
    return bench::stats::VerdictText(r.verdict);
}

QJsonObject ratioJson(const Ratio &r)
{
    // The shape the header documents: the ratio, the two interval ends as an array, and the
    // verdict text.
    return {{"ratio", r.ratio}, {"ci95", QJsonArray{r.ci95.low, r.ci95.high}}, {"verdict", verdictOf(r)}};
}

QColor verdictColour(Verdict v)
{
    // Faster draws green and Slower red. Same, and any value not listed, falls through to grey.
    switch (v) {
    case Verdict::Faster:
        return QColor(0, 140, 60);
    case Verdict::Slower:
        return QColor(200, 30, 30);
    case Verdict::Same:
        break;
    }
    return QColor(90, 90, 90);
}

} // namespace

// Works on UTF-16 code units. Everything other than control characters and the backslash,
// including non-ASCII text and surrogates, is copied unchanged. Doubling the backslash keeps an
// escape made here apart from a literal "\x1B" already in the text.
QString StoredText(const QString &text)
{
    QString out;
    // The output is at least as long as the input, so this avoids early regrowth.
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Two uppercase hex digits: ESC (0x1B) becomes \x1B and a tab (0x09) becomes \x09.
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            out += QString::asprintf("\\x%02X", unsigned(u));
        else if (u == u'\\')
            out += QStringLiteral("\\\\");
        else
            out += c;
    }
    return out;
}

QString RunText(const Options &o, const RunRecord &r, const QStringList &report, int number)
{
    QString out;
    // With automatic run counts or with copies there can be many runs, so each gets one line with
    // its total. A copy of -1 means the run belongs to no copy and gets no "of copy" part.
    if (o.autoRuns || o.copies > 0) {
        out = QStringLiteral("run %1").arg(number);
        if (r.copy >= 0)
            out += QStringLiteral(" of copy %1").arg(r.copy);
        out += QStringLiteral(": %1 %2 秒").arg(heading(TotalStage()), seconds(double(r.micros.total)));
        if (r.checksum)
            out += QStringLiteral(", checksum %1").arg(*r.checksum);
        return out + QLatin1Char('\n');
    }
    // The header appears only when more than one fixed run is made; a single run prints its report
    // bare.
    if (o.runs > 1)
        out += QStringLiteral("-- run %1 of %2 --\n").arg(number).arg(o.runs);
    for (const QString &line : report)
        out += line + QLatin1Char('\n');
    // A checksum is present only when the run carried one, and the frame lines are printed only
    // together with it.
    if (r.checksum) {
        // What the run computed: the checksum, and each frame's mean (as
        // its window's field writes it) and minimum.
        out += QStringLiteral("checksum %1\n").arg(*r.checksum);
        for (const FrameRecord &f : r.frames)
            out += QStringLiteral("%1 mean %2 minimum %3\n").arg(f.name, forms::FloatToStr(f.mean)).arg(f.minimum);
    }
    return out;
}

QString ProcessText(int number, const QList<RunRecord> &runs)
{
    // The median of this process's totals, with the number of runs it came from.
    return QStringLiteral("process %1: median %2 %3 秒 of %4 runs\n")
        .arg(number)
        .arg(heading(TotalStage()), seconds(bench::stats::Median(Micros(runs, TotalStage()))))
        .arg(runs.size());
}

QString SummaryText(const Options &o, const ResultSet &s)
{
    // A single fixed run in one process gets no summary. Automatic runs and separate processes
    // always get one, even after one run.
    if (s.runs.size() < 2 && !o.autoRuns && !s.separateProcesses)
        return QString();
    QString out =
        QStringLiteral("-- summary of %1 runs (microsecond times): median / minimum / maximum --\n").arg(s.runs.size());
    // The frame line is left out when the frame equals a default-constructed FrameSize.
    if (!(s.frame == bench::FrameSize()))
        out += QStringLiteral("frame %1\n").arg(frameText(s.frame));
    out += seriesText(s.runs);
    out += intervalText(s);
    // The per-process section needs more than one process. The scaling section needs the one-copy
    // runs recorded when separateProcesses is set.
    if (s.processes > 1)
        out += processesText(s);
    if (s.separateProcesses)
        out += scalingText(s);
    return out;
}

Comparison Compare(const ResultSet &a, const ResultSet &b, const QString &nameA, const QString &nameB)
{
    Comparison c;
    c.nameA = nameA;
    c.nameB = nameB;
    for (int k = 0; k < kStageCount; ++k) {
        // By process, then by run: one process a side is the runs alone.
        const auto pa = MicrosByProcess(a.runs, kStages[k]), pb = MicrosByProcess(b.runs, kStages[k]);
        // The median of the process medians. With one process it is simply the median of that
        // process's runs.
        c.medianA[k] = bench::stats::Median(ProcessMedians(a.runs, kStages[k]));
        c.medianB[k] = bench::stats::Median(ProcessMedians(b.runs, kStages[k]));
        // The ratio and its interval are computed from the grouped samples, so the grouping by
        // process is part of the resampling.
        c.ratio[k] = bench::stats::BootstrapRatioOfProcesses(pa, pb);
    }
    // Counted on the total stage as non-empty groups, so a result whose runs carry no process
    // number counts as 1.
    c.processesA = int(MicrosByProcess(a.runs, TotalStage()).size());
    c.processesB = int(MicrosByProcess(b.runs, TotalStage()).size());
    // A difference only adds a warning and never stops the comparison. Both values are escaped,
    // since they come from files.
    auto differ = [&](const char *what, const QString &x, const QString &y) {
        if (x != y)
            c.warnings << QStringLiteral("the results differ in %1: %2 in %3, %4 in %5")
                              .arg(QLatin1String(what), StoredText(x), nameA, StoredText(y), nameB);
    };
    differ("version", a.version, b.version);
    differ("build type", a.buildType, b.buildType);
    differ("frame size", frameText(a.frame), frameText(b.frame));
    differ("copies", QString::number(a.copies), QString::number(b.copies));
    return c;
}

QJsonObject ComparisonToJson(const Comparison &c)
{
    QJsonObject stages;
    // Stops before the last entry: the last entry of kStages is the total, which is written under
    // "total" instead.
    for (int k = 0; k < kStageCount - 1; ++k)
        stages.insert(QLatin1String(kStages[k].key), ratioJson(c.ratio[k]));
    return {{"total", ratioJson(c.ratio[kStageCount - 1])},
            {"stages", stages},
            {"processes", QJsonArray{c.processesA, c.processesB}},
            {"warnings", QJsonArray::fromStringList(c.warnings)}};
}

QString ComparisonText(const Comparison &c)
{
    QString out = QStringLiteral("A = %1 (%2)\nB = %3 (%4)\n")
                      .arg(c.nameA, processesOf(c.processesA), c.nameB, processesOf(c.processesB));
    // Explains which interval follows. The process-level wording is used as soon as either side
    // has more than one process.
    if (c.processesA > 1 || c.processesB > 1)
        out += QStringLiteral("B / A: ratio of the medians of the process medians, 95 % interval by bootstrap over "
                              "the processes and their runs\n");
    else
        out += QStringLiteral("B / A: ratio of the median times, 95 % interval by bootstrap over the runs (one "
                              "process each: the spread between processes is not in it; --processes measures it)\n");
    out += QString::asprintf("%-18s %12s %12s %8s %19s  %s\n", "stage", "A median s", "B median s", "ratio",
                             "95 % interval", "verdict");
    for (int k = 0; k < kStageCount; ++k) {
        const Ratio &r = c.ratio[k];
        // Keys, not headings, name the rows, so printf's byte-counted widths line up. Medians are
        // converted from µs to seconds with six decimals.
        out += QString::asprintf("%-18s %12.6f %12.6f %8s %9s..%-9s  %s\n", kStages[k].key, c.medianA[k] * 1e-6,
                                 c.medianB[k] * 1e-6, qPrintable(ratioText(r.ratio)), qPrintable(ratioText(r.ci95.low)),
                                 qPrintable(ratioText(r.ci95.high)), verdictOf(r));
    }
    return out;
}

QImage PlotComparison(const Comparison &c)
{
    // The plot area inside the margins is 810 x 360 pixels.
    constexpr int kWidth = 900, kHeight = 480, kLeft = 70, kRight = 20, kTop = 50, kBottom = 70;
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // The vertical range holds 1 and every finite interval, with a margin.
    double lo = 1, hi = 1;
    // The range starts at 1 so the reference line at ratio 1 is always visible. Values that are
    // not finite are skipped so they cannot stretch the scale.
    for (const Ratio &r : c.ratio)
        for (double v : {r.ci95.low, r.ci95.high, r.ratio})
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
    // The pad is 10 % of the span but at least 0.02. For ratios from 0.95 to 1.10 the span is
    // 0.15, its 10 % is 0.015, so the pad is 0.02, giving lo 0.93 and hi 1.12. Since hi - lo is
    // always at least the pad, yOf never divides by zero.
    const double pad = std::max((hi - lo) * 0.1, 0.02);
    lo = std::max(0.0, lo - pad);
    hi += pad;
    const QRectF area(kLeft, kTop, kWidth - kLeft - kRight, kHeight - kTop - kBottom);
    // Maps lo to the bottom edge and hi to the top. Values outside the range are clamped, so they
    // pin to an edge instead of leaving the area.
    auto yOf = [&](double v) { return area.bottom() - (std::clamp(v, lo, hi) - lo) / (hi - lo) * area.height(); };

    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRectF(0, 8, kWidth, 20), Qt::AlignHCenter,
               QStringLiteral("B / A: ratio of the median times with the 95 % interval (below 1: B faster)"));
    p.drawText(QRectF(0, 26, kWidth, 18), Qt::AlignHCenter, QStringLiteral("A = %1    B = %2").arg(c.nameA, c.nameB));

    // The scale: five steps and their values.
    p.setPen(QColor(220, 220, 220));
    // Six grid lines, i = 0..5, at equal value steps, each labelled with three decimals in the
    // left margin.
    for (int i = 0; i <= 5; ++i) {
        const double v = lo + (hi - lo) * i / 5;
        const double y = yOf(v);
        p.setPen(QColor(225, 225, 225));
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        p.setPen(Qt::black);
        p.drawText(QRectF(0, y - 8, kLeft - 6, 16), Qt::AlignRight | Qt::AlignVCenter, QString::asprintf("%.3f", v));
    }
    // The dashed line at 1 is drawn after the grid so it stays on top of it.
    p.setPen(QPen(Qt::black, 1, Qt::DashLine));
    p.drawLine(QPointF(area.left(), yOf(1)), QPointF(area.right(), yOf(1)));
    p.setPen(Qt::black);
    p.drawRect(area);

    // Each stage gets an equal column and is drawn at its centre. With 6 stages a column is 135 px
    // wide and the first centre lies at 70 + 67.5 = 137.5.
    const double step = area.width() / kStageCount;
    for (int k = 0; k < kStageCount; ++k) {
        const Ratio &r = c.ratio[k];
        const double x = area.left() + step * (k + 0.5);
        const QColor colour = verdictColour(r.verdict);
        p.setPen(QPen(colour, 2));
        // The bar is drawn only when both ends are finite. Its end caps are 16 px wide.
        if (std::isfinite(r.ci95.low) && std::isfinite(r.ci95.high)) {
            const double y0 = yOf(r.ci95.low), y1 = yOf(r.ci95.high);
            p.drawLine(QPointF(x, y0), QPointF(x, y1));
            p.drawLine(QPointF(x - 8, y0), QPointF(x + 8, y0));
            p.drawLine(QPointF(x - 8, y1), QPointF(x + 8, y1));
        }
        if (std::isfinite(r.ratio)) {
            // The brush is set only for the dot and reset afterwards, so later shapes stay
            // unfilled.
            p.setBrush(colour);
            p.drawEllipse(QPointF(x, yOf(r.ratio)), 4.5, 4.5);
            p.setBrush(Qt::NoBrush);
        }
        p.setPen(Qt::black);
        // The key goes on the first row under the area; the ratio and verdict go on the second row
        // in the verdict's colour.
        p.drawText(QRectF(x - step / 2, area.bottom() + 6, step, 18), Qt::AlignHCenter, QLatin1String(kStages[k].key));
        p.setPen(colour);
        p.drawText(QRectF(x - step / 2, area.bottom() + 24, step, 18), Qt::AlignHCenter,
                   QStringLiteral("%1 %2").arg(ratioText(r.ratio), QLatin1String(verdictOf(r))));
    }
    // Ends the painter before the image is returned, so the picture is complete.
    p.end();
    return image;
}

bool SavePng(const QImage &image, const QString &path, QString &why)
{
    // The PNG is encoded into memory first. If encoding fails, the target file is never touched.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) {
        why = QStringLiteral("%1: %2").arg(path, writer.errorString());
        return false;
    }
    std::string reason;
    const bool ok = replace_file(
        forms::PathBytes(path).toStdString(),
        [&](const std::string &temp, std::string &r) {
            // The callback writes the whole encoded buffer to the temporary path that replace_file
            // gives it. It reports failure through r and by returning false.
            FILE *f = std::fopen(temp.c_str(), "wb");
            if (!f) {
                r = std::strerror(errno);
                return false;
            }
            const bool written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f) == size_t(bytes.size());
            // errno is saved right after fwrite, because fclose may overwrite it. A short write
            // then reports the write's error, and otherwise the error of fclose is reported.
            const int err = errno;
            if (std::fclose(f) != 0 || !written) {
                r = std::strerror(written ? errno : err);
                return false;
            }
            return true;
        },
        reason);
    if (!ok)
        why = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(reason.c_str()));
    return ok;
}

QList<TableRow> RankResults(const QList<std::pair<QString, ResultSet>> &results)
{
    QList<TableRow> rows;
    for (const auto &[file, s] : results) {
        TableRow row;
        const std::vector<double> scores = FineScores(s.runs);
        row.file = file;
        // The score is the median of the fine scores. ci95 holds no value when MedianInterval
        // finds too few scores.
        row.score = bench::stats::Median(scores);
        row.ci95 = bench::stats::MedianInterval(scores);
        row.runs = int(s.runs.size());
        row.frame = s.frame;
        row.copies = s.copies;
        row.cpu = s.machine.cpu;
        row.cores = s.machine.logicalCpus;
        row.date = s.machine.date;
        row.buildType = s.buildType;
        rows.append(row);
    }
    // Sorted by score, highest first. A stable sort keeps results with equal scores in the order
    // they were given.
    std::stable_sort(rows.begin(), rows.end(), [](const TableRow &a, const TableRow &b) { return a.score > b.score; });
    return rows;
}

QString TableText(const QList<TableRow> &rows)
{
    QString out = QString::asprintf("%4s %9s %19s %5s %-13s %6s %5s  %-19s  %s\n", "rank", "score", "95 % interval",
                                    "runs", "frame", "copies", "cores", "date", "cpu / file");
    // Ranks count from 1 by position in the sorted rows, so equal scores still get different
    // ranks.
    int rank = 0;
    for (const TableRow &r : rows) {
        // The fixed-width interval text or the fallback both fill the 19-wide column.
        const QString ci =
            r.ci95 ? QString::asprintf("%9.1f..%-8.1f", r.ci95->low, r.ci95->high) : QStringLiteral("(too few runs)");
        // The file's name as the text it is (its bytes are printed as given).
        out += QString::asprintf("%4d %9.1f %19s %5d %-13s %6d %5d  %-19s  ", ++rank, r.score, qPrintable(ci), r.runs,
                                 qPrintable(frameText(r.frame)), r.copies, r.cores,
                                 StoredText(r.date).toUtf8().constData()) +
               StoredText(r.cpu) + QStringLiteral(" / ") + r.file + QLatin1Char('\n');
    }
    return out;
}

QJsonArray TableToJson(const QList<TableRow> &rows)
{
    QJsonArray out;
    int rank = 0;
    // Ranks are numbered the same way as in TableText, so both outputs agree. A missing interval
    // becomes JSON null, and the JSON writer escapes control characters itself.
    for (const TableRow &r : rows)
        out.append(QJsonObject{
            {"rank", ++rank},
            {"file", r.file},
            {"score", r.score},
            {"score_ci95", r.ci95 ? QJsonValue(QJsonArray{r.ci95->low, r.ci95->high}) : QJsonValue(QJsonValue::Null)},
            {"runs", r.runs},
            {"frame", QJsonArray{r.frame.width, r.frame.height}},
            {"copies", r.copies},
            {"cpu", r.cpu},
            {"logical_cpus", r.cores},
            {"date", r.date},
            {"build_type", r.buildType},
        });
    return out;
}

} // namespace benchcli
