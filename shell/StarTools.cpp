/*
 * Finds stars in image windows. A left click measures the star under it into a status-bar label,
 * and the star-detection command finds every star of the active window, marks them and lists them
 * in a table window. withValues picks the numbers the star code works on: the FITS values, a
 * benchmark's raw samples, or the grey values of the displayed picture near the click. It also
 * reports where that view starts in the file, so MeasureStarIn can shift results back into file
 * coordinates. Clicking a table row activates the listed window and centres it on that star.
 */
#include "shell/StarTools.h"

#include "shell/Child1.h"
#include "shell/FitsFrame.h"
#include "shell/StatusReadout.h"
#include "shell/WindowHost.h"
#include "forms/forms.h"

#include <QAction>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A picture's grey values around (cx, cy) only, for a click: the fits
// reach no further than this from the star.
constexpr int kClickReach = 260;

// Calls f(view, saturation) with a view of the values a window's stars are
// measured on, (ox, oy) the file position of the view's pixel (0, 0).
template <class F>
auto withValues(TChild *child, const QRect *around, F f)
{
    // Because the return type is deduced, f must return the same type for every view type, since
    // every branch returns its result.
    switch (child->Values()) {
    case TChild::ValueSource::Fits: {
        const FrameData *d = FitsDataOf(child);
        const fitsimage::Values &v = d->values;
        const int w = v.width(), h = v.height();
        auto run = [&](auto sample) {
            using T = decltype(sample);
            const stars::View<T> view{v.as<T>(), w, h, w};
            // The saturation level is found once per frame and kept in its data for later clicks
            // and detections.
            if (!d->saturation)
                d->saturation = stars::SaturationLevel(view);
            return f(view, *d->saturation, 0, 0);
        };
        // The Fits and raw branches ignore `around` and pass the whole frame, so their offsets are
        // 0.
        if (!v.blanks().empty()) {
            // Integers with blank pixels: as reals, the blanks NaN.
            std::vector<float> real(static_cast<std::size_t>(w) * h);
            // Copies the whole frame row by row as floats on every call.
            for (int y = 0; y < h; ++y)
                v.Row(y, real.data() + static_cast<std::size_t>(y) * w);
            const stars::View<float> view{real.data(), w, h, w};
            if (!d->saturation)
                d->saturation = stars::SaturationLevel(view);
            return f(view, *d->saturation, 0, 0);
        }
        // Calls run with a sample of the stored type, which picks the view's element type.
        return fitsimage::ForStorage(v.storage(), run);
    }
    case TChild::ValueSource::RawSamples: {
        // A benchmark frame: its raw samples.
        const fitsimage::Values samples = RawSampleValues(child);
        const stars::View<uint16_t> view{samples.as<uint16_t>(), samples.width(), samples.height(), samples.width()};
        // Unlike the FITS case, the saturation level here is recomputed on every call.
        return f(view, stars::SaturationLevel(view), 0, 0);
    }
    case TChild::ValueSource::Picture:
        break;
    }
    // A picture: the grey values of what is displayed, near the click only.
    forms::Bitmap &shown = child->Image->Picture();
    // Converted to 24 bits so Rows gives three-byte pixels for GreyValues.
    shown.SetPixelFormat24();
    const Rows24 rows = shown.Rows();
    // Clipping to the picture: a click at (600, 400) in a 640 x 480 picture keeps x 340..639 and y
    // 140..479, so the offsets are (340, 140).
    QRect part(0, 0, rows.width, rows.height);
    if (around)
        part &= *around;
    // A click whose reach misses the picture gives a 0 x 0 view at the origin.
    if (part.isEmpty())
        part = QRect(0, 0, 0, 0);
    const stars::GreyPicture grey = stars::GreyValues(part.isEmpty() ? rows.data : rows.at(part.x(), part.y()),
                                                      part.width(), part.height(), rows.stride);
    // 255 is the saturation level of 8-bit grey values.
    return f(grey.view(), 255.0, part.x(), part.y());
}

// What a window is called: its caption, the name of the file it holds, or
// for a window of neither (a benchmark frame) "(無題)".
QString windowName(const TChild *child)
{
    if (!child->Caption().isEmpty())
        return child->Caption();
    if (const FrameData *d = FitsDataOf(child))
        return QFileInfo(d->path).fileName();
    return QStringLiteral("(無題)");
}

// A position within the limit, or NaN (outside every picture).
double bounded(double v)
{
    // NaN and infinities also fail this test and become NaN.
    return std::fabs(v) <= kStarPositionLimit ? v : std::nan("");
}

} // namespace

std::optional<stars::Star> MeasureStarIn(TChild *child, double x, double y, stars::Options options, stars::Refusal *why)
{
    x = bounded(x);
    y = bounded(y);
    if (std::isnan(x) || std::isnan(y)) {
        if (why)
            *why = stars::Refusal::Outside;
        return std::nullopt;
    }
    // A square 521 px wide centred on the clicked pixel. Only the picture branch uses it to cut
    // out its grey values.
    const QRect around(int(std::floor(x)) - kClickReach, int(std::floor(y)) - kClickReach, 2 * kClickReach + 1,
                       2 * kClickReach + 1);
    return withValues(child, &around, [&](const auto &view, double saturation, int ox, int oy) {
        options.saturation = saturation;
        // The fit runs in view coordinates. The star's centre and moment centroid are then shifted
        // back by the view's origin into file coordinates.
        std::optional<stars::Star> star = stars::MeasureStar(view, x - ox, y - oy, options, why);
        if (star) {
            star->x += ox;
            star->y += oy;
            star->momentX += ox;
            star->momentY += oy;
        }
        return star;
    });
}

stars::Detection DetectionIn(TChild *child, stars::Options options)
{
    // Without `around`, the whole picture is used, and the offsets are 0.
    return withValues(child, nullptr, [&](const auto &view, double saturation, int, int) {
        options.saturation = saturation;
        return stars::DetectionOf(view, options);
    });
}

std::vector<stars::Star> DetectStarsIn(TChild *child, stars::Options options)
{
    return DetectionIn(child, options).stars;
}

StarMedians MediansOf(const std::vector<stars::Star> &found)
{
    auto median = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        // An even count averages the middle two: FWHM values {2, 3, 5, 8} give 4. No stars give 0.
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    std::vector<double> fwhm, hfr;
    for (const stars::Star &s : found) {
        fwhm.push_back(s.fwhm);
        hfr.push_back(s.hfr);
    }
    return {median(fwhm), median(hfr)};
}

QString StarStatusText(const std::optional<stars::Star> &star, stars::Refusal why)
{
    if (!star)
        return QStringLiteral("星: なし (%1)").arg(QString::fromUtf8(stars::RefusalText(why)));
    const stars::Star &s = *star;
    QString model = QString::fromLatin1(stars::ModelName(s.model));
    // Only Moffat fits show their β.
    if (s.model == stars::Model::Moffat)
        model += QStringLiteral(" β %1").arg(s.beta, 0, 'f', 2);
    return QStringLiteral("星 (%1, %2)  FWHM %3 (%4 × %5) %6  HFR %7  SNR %8%9")
        .arg(s.x, 0, 'f', 2)
        .arg(s.y, 0, 'f', 2)
        .arg(s.fwhm, 0, 'f', 2)
        .arg(s.fwhmMajor, 0, 'f', 2)
        .arg(s.fwhmMinor, 0, 'f', 2)
        .arg(model)
        .arg(s.hfr, 0, 'f', 2)
        .arg(s.snr, 0, 'f', 1)
        .arg(s.saturated ? QStringLiteral("  飽和") : QString());
}

StarTools::StarTools(QMenu *processing, QStatusBar *bar, StatusReadout *readout, WindowHost &windows)
    : QObject(&windows), windows_(windows)
{
    DetectAction = new QAction(QStringLiteral("星の検出"), processing);
    DetectAction->setObjectName(QStringLiteral("DetectStars"));
    processing->addSeparator();
    processing->addAction(DetectAction);
    forms::Bind(DetectAction, &QAction::triggered, this, [this] { Detect(); });

    status_ = new QLabel(bar);
    status_->setObjectName(QStringLiteral("StarFitStatus"));
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The fit result goes beside the status readout when there is one, otherwise at the right of
    // the status bar.
    if (readout)
        readout->AddStarField(status_);
    else
        bar->addPermanentWidget(status_);

    for (TChild *child : windows.All())
        follow(child);
    connect(&windows, &WindowHost::ImageWindowMade, this, &StarTools::follow);
}

void StarTools::follow(TChild *child)
{
    // Guards against the window being closed before a later click.
    QPointer<TChild> window(child);
    forms::Bind(child->Image, &forms::TImage::MouseDown, this,
                [this, window](Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) {
                    if (!window || button != Qt::LeftButton)
                        return;
                    const std::optional<double> z = window->Zoom();
                    // A window that reports no zoom takes no star clicks.
                    if (!z)
                        return;
                    stars::Refusal why = stars::Refusal::NoSignal;
                    // Converts view pixels to file pixels: at zoom 2, a click at x = 101 measures
                    // from x = 50.
                    const auto star = MeasureStarIn(window, std::trunc(x / *z), std::trunc(y / *z), {}, &why);
                    status_->setText(StarStatusText(star, why));
                });
}

void StarTools::makeTable()
{
    // A separate top-level window over the main window, made on the first detection.
    table_ = new QWidget(windows_.Frame(), Qt::Window);
    table_->setObjectName(QStringLiteral("StarTable"));
    // Closing only hides it, so table_, view_ and model_ stay valid for the next detection.
    table_->setAttribute(Qt::WA_DeleteOnClose, false);
    auto *column = new QVBoxLayout(table_);
    summary_ = new QLabel(table_);
    summary_->setObjectName(QStringLiteral("StarSummary"));
    column->addWidget(summary_);
    view_ = new QTableView(table_);
    view_->setObjectName(QStringLiteral("StarList"));
    model_ = new QStandardItemModel(view_);
    model_->setHorizontalHeaderLabels({QStringLiteral("No."), QStringLiteral("x"), QStringLiteral("y"),
                                       QStringLiteral("FWHM"), QStringLiteral("HFR"), QStringLiteral("SNR"),
                                       QStringLiteral("ピーク"), QStringLiteral("フラックス"), QStringLiteral("真円度"),
                                       QStringLiteral("モデル"), QStringLiteral("飽和")});
    view_->setModel(model_);
    // Sorting reorders the model's own rows, so a clicked view row is also the model row that
    // ShowRow reads.
    view_->setSortingEnabled(true);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->verticalHeader()->setVisible(false);
    column->addWidget(view_, 1);
    connect(view_, &QTableView::clicked, this, [this](const QModelIndex &index) { ShowRow(index.row()); });
    table_->resize(720, 420);
}

QString CappedText(const stars::Detection &detection, double asked)
{
    // Empty unless the detection raised the asked threshold, in which case the note gives both
    // thresholds and how many peaks were measured.
    if (!detection.capped)
        return QString();
    return QStringLiteral("注: %1σ ではノイズまで拾うため、%2σ で検出しました (ピーク %3 個のうち %4 個を測定)")
        .arg(asked, 0, 'g', 6)
        .arg(detection.threshold, 0, 'g', 6)
        .arg(detection.candidates)
        .arg(detection.measured);
}

void StarTools::Detect(const stars::Options &options)
{
    TChild *child = windows_.Active();
    if (!child)
        return;
    const stars::Detection detection = DetectionIn(child, options);
    const std::vector<stars::Star> &found = detection.stars;
    std::vector<forms::TImage::Mark> marks;
    for (const stars::Star &s : found)
        marks.push_back({s.x + 0.5, s.y + 0.5, s.hfr});
    child->Image->SetMarks(std::move(marks));

    if (!table_)
        makeTable();
    // The window the table describes; ShowRow returns while it is null.
    listed_ = child;
    model_->setSortRole(Qt::DisplayRole);
    model_->removeRows(0, model_->rowCount());
    // Column -1 clears any sort the user chose, so new rows stay in detection order until a header
    // is clicked.
    view_->sortByColumn(-1, Qt::AscendingOrder);
    auto number = [](double v, int decimals) {
        auto *item = new QStandardItem;
        // Sorted as numbers; shown rounded.
        item->setData(v, Qt::UserRole);
        item->setData(QString::number(v, 'f', decimals), Qt::DisplayRole);
        return item;
    };
    // From here on, header sorts use the UserRole values: numbers for the measured columns, so
    // 10.5 sorts after 9.8.
    model_->setSortRole(Qt::UserRole);
    for (std::size_t k = 0; k < found.size(); ++k) {
        const stars::Star &s = found[k];
        auto *no = new QStandardItem;
        no->setData(int(k + 1), Qt::DisplayRole);
        no->setData(int(k + 1), Qt::UserRole);
        auto *model = new QStandardItem(QString::fromLatin1(stars::ModelName(s.model)));
        model->setData(model->text(), Qt::UserRole);
        auto *saturated = new QStandardItem(s.saturated ? QStringLiteral("飽和") : QString());
        saturated->setData(int(s.saturated), Qt::UserRole);
        model_->appendRow({no, number(s.x, 2), number(s.y, 2), number(s.fwhm, 2), number(s.hfr, 2), number(s.snr, 1),
                           number(s.peak, 1), number(s.flux, 1), number(s.roundness, 3), model, saturated});
    }
    const StarMedians m = MediansOf(found);
    const QString name = windowName(child);
    summary_->setText(QStringLiteral("%1: 星 %2 個   FWHM の中央値 %3 px   HFR の中央値 %4 px")
                          .arg(name)
                          .arg(found.size())
                          .arg(m.fwhm, 0, 'f', 2)
                          .arg(m.hfr, 0, 'f', 2));
    const QString capped = CappedText(detection, options.threshold);
    if (!capped.isEmpty()) {
        summary_->setText(summary_->text() + QLatin1Char('\n') + capped);
        // The capped note also goes to the status label so it is seen without the table.
        status_->setText(capped);
    }
    table_->setWindowTitle(QStringLiteral("星の一覧 - %1").arg(name));
    table_->show();
    table_->raise();
}

void StarTools::ShowRow(int row)
{
    if (!listed_ || !model_ || row < 0 || row >= model_->rowCount())
        return;
    // The unrounded positions kept in UserRole, not the rounded text.
    const double x = model_->item(row, 1)->data(Qt::UserRole).toDouble();
    const double y = model_->item(row, 2)->data(Qt::UserRole).toDouble();
    // The listed window is raised even if another window became active since the detection.
    windows_.Activate(listed_);
    listed_->CentreOn(x + 0.5, y + 0.5);
}
