/*
 * Builds the night's window and runs the grading. Grade turns the given files and folders into
 * frame paths, clears the table and starts the grading program as a child process. That process
 * writes a CSV into a temporary folder and reports progress on its standard error. progressed
 * moves the bar from those lines. ended reads the CSV into rows_, or, when the row count differs
 * from the frame count, gives every frame one failure reason; it then applies the FWHM rule,
 * refills the table and redraws the plot. rows_ stays in the frames' order and feeds the table,
 * the plot, both kinds of click and the CSV export.
 */
#include "shell/NightWindow.h"

#include "core/files.h"
#include "forms/FileDialog.h"
#include "forms/Paths.h"
#include "forms/forms.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScatterSeries>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QValueAxis>

#include <cmath>

namespace {

// The table's columns: heading, and the row's figure (NaN: empty).
enum Column {
    File,
    DateObs,
    Exposure,
    Filter,
    Stars,
    Fwhm,
    Hfr,
    FwhmArcsec,
    HfrArcsec,
    Eccentricity,
    Background,
    Noise,
    SnrWeight,
    Keep,
    Why,
    Columns
};

// Indexed by Column, so a column added to the enum needs its heading at the same place here.
const char *const kHeadings[Columns] = {"ファイル", "DATE-OBS", "露出 (秒)", "フィルター", "星の数",
                                        "FWHM",     "HFR",      "FWHM (″)",  "HFR (″)",    "離心率",
                                        "背景",     "ノイズ",   "SNR 重み",  "採用",       "理由"};

// The figures the plot offers, as the table's columns.
const Column kFigures[] = {Fwhm, Hfr, Stars, Background};

// Only numeric columns have a case. Text columns (File, DateObs, Filter, Keep, Why) fall to the
// default and give kNone, which callers skip through std::isfinite. Stars gives kNone for an
// ungraded frame, so its count is neither shown nor plotted.
double FigureOf(const night::FrameGrade &f, Column c)
{
    switch (c) {
    case Exposure:
        return f.exposure;
    case Stars:
        return f.graded ? f.stars : night::kNone;
    case Fwhm:
        return f.fwhm;
    case Hfr:
        return f.hfr;
    case FwhmArcsec:
        return f.fwhmArcsec;
    case HfrArcsec:
        return f.hfrArcsec;
    case Eccentricity:
        return f.eccentricity;
    case Background:
        return f.background;
    case Noise:
        return f.noise;
    case SnrWeight:
        return f.snrWeight;
    default:
        return night::kNone;
    }
}

// The part after the last '/', for example "/data/m31/L_001.fits" gives "L_001.fits". A name with
// no slash gives lastIndexOf -1, then start 0, so the whole name.
QString NameOf(const std::string &path)
{
    const QString p = forms::PathFromBytes(QByteArray::fromStdString(path));
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

// Holds the row's index in rows_, set on each row's File item, so a click still finds its frame
// after a heading sort has reordered the model.
constexpr int kRowRole = Qt::UserRole + 1;

} // namespace

NightWindow::NightWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("夜の評価"));
    resize(1000, 640);

    status_ = new QLabel(this);
    progress_ = new QProgressBar(this);
    cancel_ = new QPushButton(QStringLiteral("中止"), this);
    cancel_->setEnabled(false);
    export_ = new QPushButton(QStringLiteral("CSV に書き出す…"), this);
    export_->setEnabled(false);
    maxFwhm_ = new QDoubleSpinBox(this);
    // The rule's factor: 1.0 to 5.0 times the median FWHM in steps of 0.05, starting at 1.3.
    maxFwhm_->setRange(1.0, 5.0);
    maxFwhm_->setSingleStep(0.05);
    maxFwhm_->setValue(1.3);
    maxFwhm_->setPrefix(QStringLiteral("FWHM ≤ "));
    maxFwhm_->setSuffix(QStringLiteral(" × 中央値"));
    figure_ = new QComboBox(this);
    // Each entry carries its Column as item data, which drawPlot reads back with currentData.
    for (const Column c : kFigures)
        figure_->addItem(QString::fromUtf8(kHeadings[c]), int(c));
    axis_ = new QComboBox(this);
    axis_->addItem(QStringLiteral("フレーム番号"));
    axis_->addItem(QStringLiteral("時刻 (時間)"));

    model_ = new QStandardItemModel(0, Columns, this);
    for (int c = 0; c < Columns; ++c)
        model_->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(kHeadings[c]));
    table_ = new QTableView(this);
    table_->setModel(model_);
    // The frames' own order until a heading is clicked.
    table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    table_->setSortingEnabled(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    plot_ = new QChartView(new QChart(), this);
    plot_->setRenderHint(QPainter::Antialiasing);
    plot_->chart()->legend()->setAlignment(Qt::AlignBottom);

    auto *controls = new QHBoxLayout;
    controls->addWidget(status_, 1);
    controls->addWidget(progress_, 1);
    controls->addWidget(cancel_);
    controls->addWidget(maxFwhm_);
    controls->addWidget(figure_);
    controls->addWidget(axis_);
    controls->addWidget(export_);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(table_);
    split->addWidget(plot_);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    plot_->setMinimumHeight(220);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(split, 1);

    connect(cancel_, &QPushButton::clicked, this, &NightWindow::Cancel);
    connect(export_, &QPushButton::clicked, this, &NightWindow::exportClicked);
    // The rule runs first because the table's colours and the plot's two point series both read
    // the keep flags it sets.
    connect(maxFwhm_, &QDoubleSpinBox::valueChanged, this, [this] {
        applyRule();
        fillTable();
        drawPlot();
    });
    connect(figure_, &QComboBox::currentIndexChanged, this, &NightWindow::drawPlot);
    connect(axis_, &QComboBox::currentIndexChanged, this, &NightWindow::drawPlot);
    connect(table_, &QTableView::clicked, this, [this](const QModelIndex &index) {
        // index.row() is the model's row after any sort; kRowRole leads back to the frame in
        // rows_. The bounds check guards a stale index.
        const int row = model_->item(index.row(), File)->data(kRowRole).toInt();
        if (row >= 0 && row < int(rows_.size()))
            emit FrameChosen(forms::PathFromBytes(QByteArray::fromStdString(rows_[std::size_t(row)].path)));
    });
}

NightWindow::~NightWindow()
{
    // Stopping here keeps the child from outliving the window and its signals from reaching a
    // destroyed object.
    stopProcess();
}

namespace {

QString &gradeProgram()
{
    // One setting for every NightWindow; while empty, Grade uses the program beside the
    // executable.
    static QString program;
    return program;
}

} // namespace

void NightWindow::SetGradeProgram(const QString &path)
{
    gradeProgram() = path;
}

bool NightWindow::Running() const
{
    // False before the first run, after ended or stopProcess cleared process_, and once the child
    // has exited.
    return process_ && process_->state() != QProcess::NotRunning;
}

// A run still going is asked to stop, given a moment to write what it has,
// then ended; its table is not read.
void NightWindow::stopProcess()
{
    if (!process_)
        return;
    // process_ is cleared and disconnected before terminate, so the finished signal this causes
    // never reaches ended and no table is read. terminate and kill each get up to 5 s.
    QProcess *p = process_;
    process_ = nullptr;
    p->disconnect(this);
    if (p->state() != QProcess::NotRunning) {
        p->terminate();
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    delete p;
    // Removing the temporary folder also removes any CSV the stopped run wrote.
    scratch_.reset();
}

void NightWindow::Grade(const QStringList &paths)
{
    // An earlier run is stopped first so its ended cannot fill this run's table.
    stopProcess();
    std::vector<std::string> names;
    for (const QString &p : paths)
        names.push_back(forms::PathBytes(p).toStdString());
    // paths_ is the list the finished table is checked against, row for row.
    paths_ = night::FramesIn(names);
    rows_.clear();
    model_->removeRows(0, model_->rowCount());
    drawPlot();
    // std::max(1, …) keeps the bar's range non-empty when no frame was found.
    progress_->setRange(0, std::max(1, int(paths_.size())));
    progress_->setValue(0);
    cancel_->setEnabled(true);
    export_->setEnabled(false);
    status_->setText(QStringLiteral("%1 フレームを評価しています").arg(paths_.size()));
    progressText_.clear();
    cancelled_ = false;

    // A fresh temporary folder for each run; the CSV path follows --csv and the frame paths follow
    // the flags.
    scratch_ = std::make_unique<QTemporaryDir>();
    QStringList args{QStringLiteral("--progress"), QStringLiteral("--csv"),
                     scratch_->filePath(QStringLiteral("night.csv"))};
    for (const std::string &frame : paths_)
        args << forms::PathFromBytes(QByteArray::fromStdString(frame));
    const QString program = gradeProgram().isEmpty()
                                ? QCoreApplication::applicationDirPath() + QStringLiteral("/telvane-grade")
                                : gradeProgram();
    process_ = new QProcess(this);
    connect(process_, &QProcess::readyReadStandardError, this, &NightWindow::progressed);
    connect(process_, &QProcess::finished, this, &NightWindow::ended);
    // A program that fails to start emits no finished, so ended is called from here; other errors
    // still arrive through finished.
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            ended();
    });
    process_->start(program, args);
}

void NightWindow::Cancel()
{
    if (Running()) {
        // Only affects the reason given when ended finds no usable table.
        cancelled_ = true;
        process_->terminate(); // the frames under way finish, the table is written
    }
}

// "progress DONE TOTAL" lines of the grading program.
void NightWindow::progressed()
{
    if (!process_)
        return;
    // Standard error builds up until a newline. Only whole lines are parsed and the unfinished
    // tail waits for the next read. For example, "progress 3 12\nprog" sets 3 and keeps "prog".
    // Other lines are dropped, and only the last progress line of a batch moves the bar.
    progressText_ += process_->readAllStandardError();
    int done = -1;
    for (;;) {
        const qsizetype end = progressText_.indexOf('\n');
        if (end < 0)
            break;
        const QList<QByteArray> words = progressText_.left(end).split(' ');
        progressText_.remove(0, end + 1);
        if (words.size() == 3 && words[0] == "progress")
            done = words[1].toInt();
    }
    if (done >= 0)
        progress_->setValue(done);
}

void NightWindow::ended()
{
    // process_ is null after stopProcess or after an earlier call, so each run is read at most
    // once.
    if (!process_)
        return;
    QString failure;
    if (process_->error() == QProcess::FailedToStart)
        failure = QStringLiteral("%1 を起動できません: %2").arg(process_->program(), process_->errorString());
    // deleteLater because this may be running inside one of the process's own signals.
    process_->deleteLater();
    process_ = nullptr;
    // With no temporary folder the name is empty, the open fails and no rows are read.
    QFile table(scratch_ ? scratch_->filePath(QStringLiteral("night.csv")) : QString());
    rows_ = table.open(QIODevice::ReadOnly) ? night::ParseCsv(table.readAll().toStdString())
                                            : std::vector<night::FrameGrade>{};
    scratch_.reset();
    // Any count other than paths_.size() discards what was read. For example, 10 frames with 6
    // rows read after a cancel gives ten rows, each with the reason "cancelled".
    if (rows_.size() != paths_.size()) {
        // The program wrote no table (it could not start or was ended):
        // every frame says so.
        if (failure.isEmpty())
            failure = cancelled_ ? QStringLiteral("cancelled") : QStringLiteral("telvane-grade wrote no table");
        rows_.assign(paths_.size(), night::FrameGrade{});
        for (std::size_t i = 0; i < paths_.size(); ++i) {
            rows_[i].path = paths_[i];
            rows_[i].reason = failure.toStdString();
        }
    }
    int failed = 0;
    for (const night::FrameGrade &f : rows_)
        failed += f.graded ? 0 : 1;
    // The bar is filled whatever the outcome.
    progress_->setValue(progress_->maximum());
    cancel_->setEnabled(false);
    export_->setEnabled(!rows_.empty());
    status_->setText(QStringLiteral("%1 フレーム、評価できなかったもの %2").arg(rows_.size()).arg(failed));
    applyRule();
    fillTable();
    drawPlot();
    emit Finished();
}

void NightWindow::applyRule()
{
    // Only the FWHM factor comes from the window; the rest of the rule keeps night::Rule's
    // defaults.
    night::Rule rule;
    rule.maxFwhmTimesMedian = maxFwhm_->value();
    night::ApplyRule(rows_, rule);
}

void NightWindow::fillTable()
{
    // The header's sort column and order are kept and applied again after the refill, so a table
    // sorted by a heading stays sorted after a new factor or run. With no heading chosen (-1) the
    // rows stay in the frames' order.
    const int sortColumn = table_->horizontalHeader()->sortIndicatorSection();
    const Qt::SortOrder order = table_->horizontalHeader()->sortIndicatorOrder();
    table_->setSortingEnabled(false);
    model_->removeRows(0, model_->rowCount());
    // Every cell of a row whose keep is false gets this colour.
    const QColor leftOut(255, 220, 220);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const night::FrameGrade &f = rows_[i];
        QList<QStandardItem *> items;
        for (int c = 0; c < Columns; ++c) {
            auto *item = new QStandardItem;
            switch (c) {
            case File:
                item->setText(NameOf(f.path));
                break;
            case DateObs:
                item->setText(QString::fromStdString(f.dateObs));
                break;
            case Filter:
                item->setText(QString::fromStdString(f.filter));
                break;
            case Keep:
                // An ungraded frame shows neither mark.
                item->setText(f.graded ? (f.keep ? QStringLiteral("○") : QStringLiteral("×")) : QString());
                break;
            case Why:
                item->setText(QString::fromStdString(f.graded ? f.why : f.reason));
                break;
            default:
                // Numbers go in as display data, not text, so a heading sort compares them as
                // numbers. Non-finite figures leave the cell empty.
                if (const double v = FigureOf(f, Column(c)); std::isfinite(v))
                    item->setData(c == Stars ? QVariant(int(v)) : QVariant(v), Qt::DisplayRole);
            }
            if (!f.keep)
                item->setBackground(leftOut);
            items << item;
        }
        items[File]->setData(int(i), kRowRole);
        items[File]->setToolTip(forms::PathFromBytes(QByteArray::fromStdString(f.path)));
        model_->appendRow(items);
    }
    table_->setSortingEnabled(true);
    if (sortColumn >= 0)
        table_->sortByColumn(sortColumn, order);
}

void NightWindow::drawPlot()
{
    // The chart is rebuilt from nothing on each call.
    QChart *chart = plot_->chart();
    chart->removeAllSeries(); // deletes them
    // A removed axis is the caller's again.
    for (QAbstractAxis *a : chart->axes()) {
        chart->removeAxis(a);
        delete a;
    }
    // The column stored with the combo's current entry.
    const Column figure = Column(figure_->currentData().toInt());
    chart->setTitle(QString::fromUtf8(kHeadings[figure]));

    // Time in hours from the first frame where every graded frame has a
    // DATE-OBS; otherwise (or when asked) the frame number.
    std::vector<double> xs(rows_.size(), night::kNone);
    // The loop ends at the first graded frame whose DATE-OBS does not parse, and then every frame
    // uses its number. Ungraded frames keep kNone and are left out.
    bool byTime = axis_->currentIndex() == 1;
    QDateTime first;
    for (std::size_t i = 0; i < rows_.size() && byTime; ++i) {
        if (!rows_[i].graded)
            continue;
        QDateTime t = QDateTime::fromString(QString::fromStdString(rows_[i].dateObs), Qt::ISODateWithMs);
        if (!t.isValid()) {
            byTime = false;
            break;
        }
        t.setTimeSpec(Qt::UTC);
        if (!first.isValid() || t < first)
            first = t;
        xs[i] = double(t.toMSecsSinceEpoch());
    }
    // Hours after the earliest time; for example, 21:00 and 22:30 give 0 and 1.5. Frame numbers
    // count every row from 1 in the frames' order, ungraded ones included.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        xs[i] = byTime ? (xs[i] - double(first.toMSecsSinceEpoch())) / 3.6e6 : double(i + 1);

    auto *line = new QLineSeries;
    line->setName(QStringLiteral("すべて"));
    line->setColor(QColor(160, 160, 160));
    auto *kept = new QScatterSeries;
    kept->setName(QStringLiteral("採用"));
    kept->setColor(QColor(40, 90, 200));
    kept->setMarkerSize(9);
    auto *out = new QScatterSeries;
    out->setName(QStringLiteral("不採用"));
    out->setColor(QColor(220, 40, 40));
    out->setMarkerSize(11);
    // With no point drawn these 0..1 defaults give the axes their range.
    double xmin = 0, xmax = 1, ymin = 0, ymax = 1;
    bool any = false;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const double y = FigureOf(rows_[i], figure);
        if (!rows_[i].graded || !std::isfinite(y) || !std::isfinite(xs[i]))
            continue;
        line->append(xs[i], y);
        (rows_[i].keep ? kept : out)->append(xs[i], y);
        xmin = any ? std::min(xmin, xs[i]) : xs[i];
        xmax = any ? std::max(xmax, xs[i]) : xs[i];
        ymin = any ? std::min(ymin, y) : y;
        ymax = any ? std::max(ymax, y) : y;
        any = true;
    }
    auto *xAxis = new QValueAxis;
    xAxis->setTitleText(byTime ? QStringLiteral("最初のフレームからの時間") : QStringLiteral("フレーム番号"));
    xAxis->setLabelFormat(byTime ? QStringLiteral("%.1f") : QStringLiteral("%d"));
    auto *yAxis = new QValueAxis;
    yAxis->setLabelFormat(QStringLiteral("%.3g"));
    // Pads of 5% on x and 10% on y, at least 1e-3, so a single point or a flat run still gets a
    // range. For example, ymin = ymax = 2.5 gives 2.499..2.501 before nice numbers.
    const double xpad = std::max(1e-3, (xmax - xmin) * 0.05), ypad = std::max(1e-3, (ymax - ymin) * 0.1);

    yAxis->setRange(ymin - ypad, ymax + ypad);
    yAxis->applyNiceNumbers();
    if (byTime) {
        xAxis->setRange(xmin - xpad, xmax + xpad);
        xAxis->applyNiceNumbers();
    } else {
        // Whole frame numbers at the ticks, about ten of them.
        xAxis->setRange(xmin - 0.5, xmax + 0.5);
        xAxis->setTickType(QValueAxis::TicksDynamic);
        xAxis->setTickAnchor(1);
        // About ten ticks from frame 1. For example, frames 1 to 37 give ceil(3.7) = 4, so ticks
        // at 1, 5, 9 and so on.
        xAxis->setTickInterval(std::max(1.0, std::ceil((xmax - xmin + 1) / 10)));
    }
    chart->addAxis(xAxis, Qt::AlignBottom);
    chart->addAxis(yAxis, Qt::AlignLeft);
    for (QXYSeries *s :
         {static_cast<QXYSeries *>(line), static_cast<QXYSeries *>(kept), static_cast<QXYSeries *>(out)}) {
        // Each series is added to the chart before it is attached to the axes the chart now holds.
        chart->addSeries(s);
        s->attachAxis(xAxis);
        s->attachAxis(yAxis);
    }
    // A point chosen: the frame drawn nearest to it.
    auto choose = [this, xs, figure](const QPointF &p) {
        double best = 0;
        int row = -1;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            const double y = FigureOf(rows_[i], figure);
            if (!std::isfinite(y) || !std::isfinite(xs[i]))
                continue;
            const double d = std::hypot(xs[i] - p.x(), y - p.y());
            if (row < 0 || d < best) {
                best = d;
                row = int(i);
            }
        }
        if (row >= 0)
            emit FrameChosen(forms::PathFromBytes(QByteArray::fromStdString(rows_[std::size_t(row)].path)));
    };
    // Only the two point series answer clicks; the grey line does not.
    connect(kept, &QScatterSeries::clicked, this, choose);
    connect(out, &QScatterSeries::clicked, this, choose);
}

int NightWindow::KeptPoints() const
{
    // Found by name, so these must match the names drawPlot gives. Before any plot there is no
    // series and the count is 0.
    for (QAbstractSeries *s : plot_->chart()->series())
        if (s->name() == QStringLiteral("採用"))
            return static_cast<QXYSeries *>(s)->count();
    return 0;
}

int NightWindow::LeftOutPoints() const
{
    for (QAbstractSeries *s : plot_->chart()->series())
        if (s->name() == QStringLiteral("不採用"))
            return static_cast<QXYSeries *>(s)->count();
    return 0;
}

bool NightWindow::ExportCsv(const QString &path, QString &reason) const
{
    // The text is built from rows_, so it follows the frames' order and not the table's sort.
    std::string table = night::CsvHeader() + "\n";
    for (const night::FrameGrade &f : rows_)
        table += night::CsvRow(f) + "\n";
    std::string why;
    // The callback writes the whole table to the path replace_file hands it; a failure's text
    // comes back through why.
    const bool written = replace_file(
        forms::PathBytes(path).toStdString(),
        [&](const std::string &temp, std::string &err) {
            return write_new_file(temp, table.data(), table.size(), err);
        },
        why);
    reason = QString::fromStdString(why);
    return written;
}

void NightWindow::exportClicked()
{
    forms::TFileDialog dialog(forms::TFileDialog::Save, this);
    dialog.Title = QStringLiteral("CSV に書き出す");
    dialog.Filter = QStringLiteral("CSV (*.csv)|*.csv");
    // A cancelled dialog writes nothing and shows nothing.
    if (!dialog.Execute())
        return;
    QString reason;
    if (!ExportCsv(dialog.FileName, reason))
        forms::ShowMessage(QStringLiteral("%1 を書き込めません: %2").arg(dialog.FileName, reason));
}
