/*
 * Keeps a small floating window that shows the active image window's picture shrunk to fit, with a
 * rectangle for the part that window currently shows. SampleThumbnail shrinks a picture by
 * averaging a few evenly spread pixels, and OverviewThumbnail first renders the window's picture
 * at a reduced zoom to feed it. The Overview dock caches one thumbnail per window, keyed by the
 * picture's key and the room it had. It learns of scrolls, zooms and repaints by filtering events
 * on each window's image and viewport. The dock also filters its own canvas, where it paints and
 * turns clicks and drags into calls to CentreOn on the active window.
 */
#include "shell/Overview.h"

#include "shell/Child1.h"
#include "shell/WindowHost.h"

#include <QAction>
#include <QMainWindow>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// With kMargin on each side this leaves a 200 x 200 room for the thumbnail.
constexpr int kSide = 208; // the canvas's least width and height
constexpr int kMargin = 4; // around the fitted picture
// The 4 x 4 limit keeps each thumbnail pixel's cost fixed, however large the source picture is.
constexpr int kSpread = 4; // samples per thumbnail pixel and direction, at most
constexpr const char *kShownKey = "overview/shown";

// For each of `out` thumbnail columns (or rows), the up to kSpread source
// columns of the `n` it covers that it averages, spread evenly.
std::vector<int> spread(int n, int out, std::vector<int> &count)
{
    // Worked example for n = 10, out = 3: column 0 covers 0..2 and samples 0, 1, 2; column 1
    // samples 3, 4, 5; column 2 covers 6..9 and samples 6, 7, 8, 9.
    std::vector<int> at;
    at.reserve(static_cast<std::size_t>(out) * kSpread);
    count.assign(static_cast<std::size_t>(out), 0);
    for (int t = 0; t < out; ++t) {
        const long long a = static_cast<long long>(t) * n / out;
        // The max keeps b - a at least 1 when enlarging, so every thumbnail column gets at least
        // one sample and its count is never zero. Also, a < n for every t, so the samples stay
        // inside the picture.
        const long long b = std::max(a + 1, static_cast<long long>(t + 1) * n / out);
        const long long s = std::min<long long>(kSpread, b - a);
        for (long long i = 0; i < s; ++i)
            at.push_back(static_cast<int>(a + (2 * i + 1) * (b - a) / (2 * s)));
        count[static_cast<std::size_t>(t)] = static_cast<int>(s);
    }
    return at;
}

} // namespace

QImage SampleThumbnail(const QImage &picture, QSize room)
{
    const int w = picture.width(), h = picture.height();
    if (picture.isNull() || w <= 0 || h <= 0 || room.width() <= 0 || room.height() <= 0)
        return {};
    // The scale that fits both sides. A 6000 x 4000 picture in a 200 x 200 room gives k = 1/30, so
    // the thumbnail is 200 x 133, each pixel covering 30 x 30 source pixels and averaging 4 x 4 of
    // them.
    const double k = std::min(double(room.width()) / w, double(room.height()) / h);
    const int tw = std::clamp(static_cast<int>(std::lround(w * k)), 1, room.width());
    const int th = std::clamp(static_cast<int>(std::lround(h * k)), 1, room.height());
    std::vector<int> colCount, rowCount;
    const std::vector<int> cols = spread(w, tw, colCount);
    const std::vector<int> rows = spread(h, th, rowCount);

    // BGR888 stores blue, green and red bytes in that order, so both branches below sum into
    // s[0..2] in that order.
    QImage out(tw, th, QImage::Format_BGR888);
    const bool bgr = picture.format() == QImage::Format_BGR888;
    std::vector<unsigned> sum(static_cast<std::size_t>(tw) * 3);
    // rows and cols are flat lists. r0 walks rows one thumbnail row at a time, and c walks cols
    // across one source line.
    std::size_t r0 = 0;
    for (int ty = 0; ty < th; ++ty) {
        std::fill(sum.begin(), sum.end(), 0u);
        const int nr = rowCount[static_cast<std::size_t>(ty)];
        for (int i = 0; i < nr; ++i) {
            const int y = rows[r0 + static_cast<std::size_t>(i)];
            const uchar *line = picture.constScanLine(y);
            std::size_t c = 0;
            for (int tx = 0; tx < tw; ++tx) {
                unsigned *s = &sum[static_cast<std::size_t>(tx) * 3];
                for (int j = 0; j < colCount[static_cast<std::size_t>(tx)]; ++j, ++c) {
                    const int x = cols[c];
                    // A BGR888 source is read straight from its scan line; any other format goes
                    // through pixel().
                    if (bgr) {
                        const uchar *p = line + static_cast<std::size_t>(x) * 3;
                        s[0] += p[0];
                        s[1] += p[1];
                        s[2] += p[2];
                    } else {
                        const QRgb p = picture.pixel(x, y);
                        s[0] += static_cast<unsigned>(qBlue(p));
                        s[1] += static_cast<unsigned>(qGreen(p));
                        s[2] += static_cast<unsigned>(qRed(p));
                    }
                }
            }
        }
        r0 += static_cast<std::size_t>(nr);
        uchar *o = out.scanLine(ty);
        for (int tx = 0; tx < tw; ++tx) {
            // The sample count of this thumbnail pixel, at least 1 by spread. Adding n / 2 rounds
            // the mean to the nearest value.
            const unsigned n = static_cast<unsigned>(nr * colCount[static_cast<std::size_t>(tx)]);
            for (int b = 0; b < 3; ++b)
                o[tx * 3 + b] = static_cast<uchar>((sum[static_cast<std::size_t>(tx) * 3 + b] + n / 2) / n);
        }
    }
    return out;
}

QImage OverviewThumbnail(const TChild &child, QSize room)
{
    // A picture painted part by part (a chosen scale) is rendered at a few
    // samples a thumbnail pixel, never made whole for it.
    const forms::TImage &image = *child.Image;
    const QSize size = image.PictureSize();
    if (size.isEmpty() || room.isEmpty())
        return {};
    // The picture is rendered at up to kSpread source pixels per room pixel, and never above 1:1.
    // A 6000-wide picture in a 200-wide room is rendered about 800 wide.
    const double zoom =
        std::min({1.0, double(kSpread) * room.width() / size.width(), double(kSpread) * room.height() / size.height()});
    return SampleThumbnail(image.Whole(zoom), room);
}

Overview::Overview(QMainWindow *frame, WindowHost &windows)
    : QDockWidget(QStringLiteral("全体図"), frame), windows_(windows)
{
    setObjectName(QStringLiteral("Overview"));
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    canvas_ = new QWidget(this);
    canvas_->setObjectName(QStringLiteral("OverviewCanvas"));
    canvas_->setMinimumSize(kSide, kSide);
    canvas_->setCursor(Qt::CrossCursor);
    canvas_->installEventFilter(this);
    setWidget(canvas_);
    frame->addDockWidget(Qt::RightDockWidgetArea, this);
    // Docked, it would narrow the toolbar strip above the windows: it floats
    // until the user docks it.
    setFloating(true);
    // The dock stays hidden until ShowAction is checked, or until Remember finds it was shown last
    // time.
    hide();

    // QDockWidget's own toggle action already shows and hides the dock; the connection below only
    // records the choice.
    ShowAction = toggleViewAction();
    ShowAction->setObjectName(QStringLiteral("ShowOverview"));
    ShowAction->setText(QStringLiteral("全体図(&O)"));
    connect(ShowAction, &QAction::toggled, this, [this](bool on) {
        if (settings_)
            settings_->setValue(QLatin1String(kShownKey), on);
    });

    for (TChild *child : windows.All())
        follow(child);
    connect(&windows, &WindowHost::ImageWindowMade, this, &Overview::follow);
    // The canvas repaint rebuilds the thumbnail, because paintCanvas reaches refresh through
    // PictureRect.
    connect(&windows, &WindowHost::ActiveWindowChanged, canvas_, [this] { canvas_->update(); });
}

Overview::~Overview() = default;

void Overview::follow(TChild *child)
{
    // Paints, moves and resizes of these two widgets reach eventFilter, which repaints the canvas
    // for the active window.
    child->Image->installEventFilter(this);
    child->ScrollArea()->viewport()->installEventFilter(this);
    // Drops the window's cached thumbnail so the map holds no pointer to a destroyed window.
    connect(child, &QObject::destroyed, this, [this, child] { made_.erase(child); });
}

TChild *Overview::Shown() const
{
    return windows_.Active();
}

// Const because it is reached from the const getters. It only updates the mutable cache and
// thumbnail_.
void Overview::refresh() const
{
    TChild *child = windows_.Active();
    if (!child) {
        thumbnail_ = QImage();
        return;
    }
    // The canvas size, at least 208 x 208, less the margins: for example 200 x 200 at minimum
    // size.
    const QSize room = canvas_->size().expandedTo(canvas_->minimumSize()) - QSize(2 * kMargin, 2 * kMargin);
    // Any write to the picture gives its image a new key.
    const qint64 key = child->Image->PictureKey();
    Made &m = made_[child];
    // A cached thumbnail is reused only while the picture's key and the room are both unchanged.
    if (m.thumbnail.isNull() || m.key != key || m.room != room)
        m = {OverviewThumbnail(*child, room), key, room};
    thumbnail_ = m.thumbnail;
}

const QImage &Overview::Thumbnail() const
{
    refresh();
    return thumbnail_;
}

QRect Overview::PictureRect() const
{
    const QImage &t = Thumbnail();
    if (t.isNull())
        return {};
    const QSize canvas = canvas_->size().expandedTo(canvas_->minimumSize());
    // Centres the thumbnail. A 200 x 133 thumbnail on a 208 x 208 canvas lies at (4, 37).
    return QRect((canvas.width() - t.width()) / 2, (canvas.height() - t.height()) / 2, t.width(), t.height());
}

QRectF Overview::VisibleRect() const
{
    TChild *child = windows_.Active();
    const QRect pic = PictureRect();
    if (!child || pic.isEmpty())
        return {};
    const forms::TImage *image = child->Image;
    // A stretched picture fills its control; any other is drawn 1:1.
    const QSizeF shown = image->Stretch() ? QSizeF(image->size()) : QSizeF(image->PictureSize());
    if (shown.isEmpty())
        return {};
    const QWidget *view = child->ScrollArea()->viewport();
    const QRectF visible =
        QRectF(QPointF(image->mapFrom(view, QPoint(0, 0))), QSizeF(view->size())).intersected(QRectF({0, 0}, shown));
    if (visible.isEmpty())
        return {};
    // Scales from shown pixels to thumbnail pixels. With 1000 shown and 200 on the canvas, a view
    // at x = 300 and 500 wide becomes x = pic.x + 60 and 100 wide.
    const double sx = pic.width() / shown.width(), sy = pic.height() / shown.height();
    return QRectF(pic.x() + visible.x() * sx, pic.y() + visible.y() * sy, visible.width() * sx, visible.height() * sy);
}

void Overview::PanTo(QPointF at)
{
    TChild *child = windows_.Active();
    const QRect pic = PictureRect();
    if (!child || pic.isEmpty())
        return;
    const QSize picture = child->Image->PictureSize();
    const double w = picture.width(), h = picture.height();
    // Canvas point to picture pixel, clamped so a click in the margin pans to the picture's edge.
    const double x = std::clamp((at.x() - pic.x()) * w / pic.width(), 0.0, w);
    const double y = std::clamp((at.y() - pic.y()) * h / pic.height(), 0.0, h);
    child->CentreOn(x, y);
}

void Overview::Remember(std::unique_ptr<QSettings> settings)
{
    settings_ = std::move(settings);
    if (settings_)
        setVisible(settings_->value(QLatin1String(kShownKey), false).toBool());
}

void Overview::showEvent(QShowEvent *e)
{
    QDockWidget::showEvent(e);
    // Only the first floating show is placed, so later shows keep wherever the user moved it.
    if (placed_ || !isFloating())
        return;
    placed_ = true;
    // Over the top right corner of the image windows' area.
    const QMdiArea *area = windows_.Area();
    const QPoint corner = area->mapToGlobal(QPoint(area->width(), 0));
    // 8 px in from the area's top right corner, using the dock's frame width so the whole frame
    // fits.
    move(corner + QPoint(-frameGeometry().width() - 8, 8));
}

void Overview::paintCanvas()
{
    QPainter p(canvas_);
    p.fillRect(canvas_->rect(), canvas_->palette().color(QPalette::Dark));
    const QRect pic = PictureRect();
    if (pic.isEmpty())
        return;
    // thumbnail_ was just refreshed by PictureRect above.
    p.drawImage(pic, thumbnail_);
    const QRectF visible = VisibleRect();
    if (visible.isEmpty())
        return;
    QPen pen(QColor(255, 64, 64));
    pen.setWidth(1);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the 1 px pen on pixel centres, inside the rectangle.
    p.drawRect(visible.adjusted(0.5, 0.5, -0.5, -0.5));
}

bool Overview::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == canvas_) {
        switch (e->type()) {
        case QEvent::Paint:
            paintCanvas();
            // The canvas is a plain QWidget, so all of its drawing happens here; returning true
            // stops the default paint.
            return true;
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(e);
            if (mouse->button() != Qt::LeftButton)
                return false;
            const QPointF at = mouse->position();
            const QRectF visible = VisibleRect();
            // On the rectangle it is dragged by where it was taken; elsewhere
            // the point clicked comes to the middle.
            grab_ = visible.contains(at) ? at - visible.center() : QPointF();
            dragging_ = true;
            PanTo(at - grab_);
            return true;
        }
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(e);
            // Moves without the left button held, or after a release, are left to the canvas.
            if (!dragging_ || !(mouse->buttons() & Qt::LeftButton))
                return false;
            PanTo(mouse->position() - grab_);
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton)
                dragging_ = false;
            // The release still reaches the canvas.
            return false;
        default:
            return false;
        }
    }
    // The active window's picture changed, moved (scrolled) or was resized
    // (zoomed), or its view was resized.
    switch (e->type()) {
    case QEvent::Paint:
    case QEvent::Move:
    case QEvent::Resize:
        // Returning false lets the watched widget handle its own event. Only the active window's
        // widgets trigger a repaint, and only while the overview is visible.
        if (isVisible()) {
            TChild *child = windows_.Active();
            if (child && (watched == child->Image || watched == child->ScrollArea()->viewport()))
                canvas_->update();
        }
        return false;
    default:
        return false;
    }
}
