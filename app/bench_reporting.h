// What telvane-bench prints: the runs as they end, their summary, the
// comparison of two stored results (text, JSON and a picture) and the
// table of many.
#pragma once

#include "app/bench_options.h"
#include "app/bench_results.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace benchcli {

// Text read from a stored result, fit for a terminal: every control
// character (C0, DEL, C1, which would move the cursor or start an escape
// sequence) as \xNN, and a backslash as \\.
QString StoredText(const QString &text);

// The lines printed for a run as it ends: the report as the result window
// shows it (and with --verify the checksum and each frame's mean and
// minimum), or with --runs auto and for copies one line with its total.
QString RunText(const Options &o, const RunRecord &r, const QStringList &report, int number);

// The line printed for a process of --processes as it ends: its median total.
QString ProcessText(int number, const QList<RunRecord> &runs);

// The summary after the runs: median, minimum and maximum of every time
// (from the microseconds), the 95 % interval of the median total, and with
// copies the scaling of every stage.  Empty for a single fixed run.
QString SummaryText(const Options &o, const ResultSet &s);

// Two results against each other: B's median time over A's, per stage and
// total, with the bootstrap interval and the verdict.
struct Comparison {
    QString nameA, nameB;
    double medianA[kStageCount] = {}; // microseconds
    double medianB[kStageCount] = {};
    bench::stats::Ratio ratio[kStageCount];
    QStringList warnings;               // what differs between the two results
    int processesA = 1, processesB = 1; // the processes each result was made in
};
Comparison Compare(const ResultSet &a, const ResultSet &b, const QString &nameA, const QString &nameB);
// {"total": {"ratio", "ci95", "verdict"}, "stages": {"file_access": {...}, ...}, "processes": [A, B],
//  "warnings": [...]}
QJsonObject ComparisonToJson(const Comparison &c);
QString ComparisonText(const Comparison &c);
// The ratios of the stages and the total with their intervals, a line at 1.
QImage PlotComparison(const Comparison &c);
// Writes the picture as PNG, replacing the file only when the new one is
// complete; false with the reason.
bool SavePng(const QImage &image, const QString &path, QString &why);

// One result in the ranking of --table.
struct TableRow {
    QString file;
    double score = 0; // median of 1000 / total seconds
    std::optional<bench::stats::Interval> ci95;
    int runs = 0;
    bench::FrameSize frame;
    int copies = 1;
    QString cpu, date, buildType;
    int cores = 0;
};
// Ranked by median score, highest first.
QList<TableRow> RankResults(const QList<std::pair<QString, ResultSet>> &results);
QString TableText(const QList<TableRow> &rows);
QJsonArray TableToJson(const QList<TableRow> &rows);

} // namespace benchcli
