#include "forms/Image.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <new>

namespace forms {

namespace {

// The pixels of img inside src, in the 32-bit format the painter blits
// fastest, mirrored as `turn` says.  A 24-bit bitmap is converted row by
// row, only inside src, and mirrored on the way.
QImage part(const QImage &img, const QRect &src, TImage::Turn turn)
{
    if (img.format() == QImage::Format_BGR888) {
        QImage out(src.size(), QImage::Format_RGB32);
        const int w = src.width(), h = src.height();
        for (int y = 0; y < h; ++y) {
            const uint8_t *in = img.constScanLine(src.top() + y) + 3 * src.left();
            auto *px = reinterpret_cast<QRgb *>(out.scanLine(turn.vertical ? h - 1 - y : y));
            if (turn.horizontal)
                for (int x = w - 1; x >= 0; --x, in += 3)
                    px[x] = 0xff000000u | (uint32_t(in[2]) << 16) | (uint32_t(in[1]) << 8) | in[0];
            else
                for (int x = 0; x < w; ++x, in += 3)
                    px[x] = 0xff000000u | (uint32_t(in[2]) << 16) | (uint32_t(in[1]) << 8) | in[0];
        }
        return out;
    }
    if (turn.horizontal || turn.vertical)
        return img.copy(src).mirrored(turn.horizontal, turn.vertical);
    if (img.depth() < 8)
        return img.copy(src);
    QImage view(img.constScanLine(src.top()) + qsizetype(src.left()) * (img.depth() / 8), src.width(), src.height(),
                img.bytesPerLine(), img.format());
    if (!img.colorTable().isEmpty())
        view.setColorTable(img.colorTable());
    return view;
}

// A rectangle of the unturned control as the turned control shows it, and
// back (the same mapping both ways).
QRect turned(const QRect &r, QSize control, TImage::Turn turn)
{
    QRect out = r;
    if (turn.horizontal)
        out.moveLeft(control.width() - r.left() - r.width());
    if (turn.vertical)
        out.moveTop(control.height() - r.top() - r.height());
    return out;
}

} // namespace

TImage::TImage(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TImage::SetSize(int width, int height)
{
    resize(std::max(width, 0), std::max(height, 0));
}

void TImage::setStretch(bool on)
{
    stretch_ = on;
    update();
}

void TImage::setAutoSize(bool on)
{
    autoSize_ = on;
    Changed();
}

Bitmap &TImage::Picture()
{
    makeDeferred();
    Changed();
    return bmp_;
}

const Bitmap &TImage::Picture() const
{
    makeDeferred();
    return bmp_;
}

void TImage::Defer(int width, int height, MakePicture make, PixelOf pixel, PaintPart paint)
{
    ++deferrals_;
    bmp_ = Bitmap();
    deferred_ = Pending{std::max(width, 0), std::max(height, 0), std::move(make), std::move(pixel), std::move(paint)};
    if (deferred_.width == 0 || deferred_.height == 0)
        deferred_ = Pending{};
    Changed();
}

QSize TImage::PictureSize() const
{
    if (deferred_.make)
        return {deferred_.width, deferred_.height};
    return bmp_.Empty() ? QSize() : QSize(bmp_.Width(), bmp_.Height());
}

qint64 TImage::PictureKey() const
{
    // Image keys count up from 1: a deferred picture's is its negated count.
    return deferred_.make ? -deferrals_ : bmp_.image().cacheKey();
}

QImage TImage::Whole(double zoom) const
{
    if (deferred_.make && deferred_.paint)
        return deferred_.paint(QRect(0, 0, deferred_.width, deferred_.height), std::min(zoom, 1.0));
    makeDeferred();
    return bmp_.image();
}

void TImage::makeDeferred() const
{
    if (!deferred_.make)
        return;
    Pending pending = std::move(deferred_);
    deferred_ = Pending{};
    Bitmap made(pending.width, pending.height);
    try {
        pending.make(made);
    } catch (...) {
        deferred_ = std::move(pending); // still to be made
        throw;
    }
    bmp_ = std::move(made);
}

void TImage::Changed()
{
    if (autoSize_ && !PictureSize().isEmpty())
        resize(PictureSize());
    scheduleRepaint();
}

// One repaint for any number of changes: the first change after a paint asks
// for it, and the flag is cleared when the events already queued have run
// (before the repaint itself, which is queued at a lower priority) or when a
// paint happens, whichever comes first.  A change made after that asks again.
void TImage::scheduleRepaint()
{
    if (repaintPending_)
        return;
    repaintPending_ = true;
    update();
    QMetaObject::invokeMethod(
        this, [this] { repaintPending_ = false; }, Qt::QueuedConnection);
}

void TImage::ensureCanvas()
{
    makeDeferred();
    if (bmp_.Empty())
        bmp_.SetSize(width(), height());
    else
        bmp_.SetPixelFormat24();
}

int TImage::Pixel(int x, int y)
{
    if (deferred_.pixel) {
        if (x < 0 || y < 0 || x >= deferred_.width || y >= deferred_.height)
            return -1;
        return deferred_.pixel(x, y);
    }
    makeDeferred();
    if (!bmp_.Empty() && bmp_.image().format() == QImage::Format_Grayscale8) {
        // A grey picture answers as the 24-bit pixel it stands for.
        if (x < 0 || y < 0 || x >= bmp_.Width() || y >= bmp_.Height())
            return -1;
        const int g = bmp_.image().constScanLine(y)[x];
        return (g << 16) | (g << 8) | g;
    }
    ensureCanvas();
    if (x < 0 || y < 0 || x >= bmp_.Width() || y >= bmp_.Height())
        return -1;
    const uint8_t *p = bmp_.ScanLine(y) + 3 * x;
    return (p[0] << 16) | (p[1] << 8) | p[2];
}

void TImage::SetPixel(int x, int y, int color)
{
    ensureCanvas();
    if (x < 0 || y < 0 || x >= bmp_.Width() || y >= bmp_.Height())
        return;
    uint8_t *p = bmp_.ScanLine(y) + 3 * x;
    p[0] = uint8_t((color >> 16) & 0xff);
    p[1] = uint8_t((color >> 8) & 0xff);
    p[2] = uint8_t(color & 0xff);
    scheduleRepaint();
}

void TImage::Draw(int x, int y, const Bitmap &b)
{
    if (deferred_.make && x == 0 && y == 0 && b.Width() == deferred_.width && b.Height() == deferred_.height &&
        b.image().format() == QImage::Format_BGR888) {
        // The whole picture replaced: the deferred one is never made.  (A
        // copy: the caller may go on writing b's rows.)
        deferred_ = Pending{};
        bmp_.image() = b.image().copy();
        if (bmp_.image().isNull())
            throw std::bad_alloc();
        Changed();
        return;
    }
    makeDeferred();
    if (b.Empty()) {
        ensureCanvas();
        return;
    }
    const bool fresh = bmp_.Empty();
    const int cw = fresh ? width() : bmp_.Width();
    const int ch = fresh ? height() : bmp_.Height();
    if (cw <= 0 || ch <= 0)
        return;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::max(x0, std::min(x + b.Width(), cw));
    const int y1 = std::max(y0, std::min(y + b.Height(), ch));
    const size_t covered = size_t(3) * size_t(x1 - x0);
    QImage &canvas = bmp_.image();
    const bool coversAll = x0 == 0 && y0 == 0 && x1 == cw && y1 == ch;

    if (fresh || (coversAll && (!canvas.isDetached() || canvas.format() != QImage::Format_BGR888))) {
        // A new bitmap built from b in one pass: no white fill under b, no
        // copy or conversion of a canvas that b replaces entirely.
        QImage next(cw, ch, QImage::Format_BGR888);
        if (next.isNull())
            throw std::bad_alloc();
        for (int row = 0; row < ch; ++row) {
            uint8_t *dst = next.scanLine(row);
            if (row < y0 || row >= y1 || covered == 0) {
                std::memset(dst, 0xff, size_t(3) * cw);
                continue;
            }
            std::memset(dst, 0xff, size_t(3) * x0);
            std::memcpy(dst + 3 * x0, b.ScanLine(row - y) + 3 * (x0 - x), covered);
            std::memset(dst + 3 * x1, 0xff, size_t(3) * (cw - x1));
        }
        canvas = std::move(next);
    } else {
        bmp_.SetPixelFormat24();
        for (int row = y0; row < y1; ++row)
            std::memmove(bmp_.ScanLine(row) + 3 * x0, b.ScanLine(row - y) + 3 * (x0 - x), covered);
    }
    Changed();
}

void TImage::paintEvent(QPaintEvent *e)
{
    repaintPending_ = false;
    // A deferred picture with a painter of its own is painted part by part,
    // never made for it.
    const bool byParts = deferred_.make && deferred_.paint;
    if (!byParts)
        makeDeferred();
    const QSize picture = PictureSize();
    if (picture.isEmpty())
        return;
    const QRect shown = e->rect() & rect();
    if (shown.isEmpty())
        return;
    // Turned, the exposed area shows the mirrored part of the unturned
    // control: that part is painted as ever, mirrored on its way.
    const Turn turn = Turned();
    const QRect exposed = turned(shown, size(), turn);
    // The part src of the picture at a zoom of at most 1, mirrored.
    auto partOf = [&](const QRect &src, double zoom) {
        if (!byParts)
            return part(bmp_.image(), src, turn);
        const QImage rendered = deferred_.paint(src, zoom);
        return turn.horizontal || turn.vertical ? rendered.mirrored(turn.horizontal, turn.vertical) : rendered;
    };
    QPainter p(this);
    if (!stretch_) {
        const QRect src = exposed & QRect(QPoint(0, 0), picture);
        if (!src.isEmpty())
            p.drawImage(turned(src, size(), turn).topLeft(), partOf(src, 1.0));
        paintMarks(p, shown, turn);
        return;
    }
    // Control column X shows bitmap column X * w / W (rows likewise): take
    // the bitmap pixels under the exposed area and scale only those.
    const qint64 W = width(), H = height(), w = picture.width(), h = picture.height();
    const int sx0 = int(exposed.left() * w / W);
    const int sy0 = int(exposed.top() * h / H);
    const int sx1 = int(std::min(w, ((exposed.right() + 1) * w + W - 1) / W));
    const int sy1 = int(std::min(h, ((exposed.bottom() + 1) * h + H - 1) / H));
    if (sx1 <= sx0 || sy1 <= sy0)
        return;
    const QRect src(sx0, sy0, sx1 - sx0, sy1 - sy0);
    QRectF target(sx0 * double(W) / double(w), sy0 * double(H) / double(h), (sx1 - sx0) * double(W) / double(w),
                  (sy1 - sy0) * double(H) / double(h));
    if (turn.horizontal)
        target.moveLeft(double(W) - target.right());
    if (turn.vertical)
        target.moveTop(double(H) - target.bottom());
    p.setClipRect(shown);
    // Shown smaller than it is, a painted part is rendered at about the
    // size it takes on the screen.
    const double zoom = std::min({1.0, double(W) / double(w), double(H) / double(h)});
    p.drawImage(target, partOf(src, zoom));
    paintMarks(p, shown, turn);
}

void TImage::SetMarks(std::vector<Mark> marks)
{
    marks_ = std::move(marks);
    update();
}

void TImage::paintMarks(QPainter &p, const QRect &exposed, Turn turn) const
{
    const QSize picture = PictureSize();
    if (marks_.empty() || picture.isEmpty())
        return;
    const double sx = stretch_ ? double(width()) / picture.width() : 1.0;
    const double sy = stretch_ ? double(height()) / picture.height() : 1.0;
    p.setClipRect(exposed);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0, 255, 96));
    pen.setCosmetic(true);
    pen.setWidthF(1.2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF area(exposed);
    for (const Mark &m : marks_) {
        QPointF c(m.x * sx, m.y * sy);
        if (turn.horizontal)
            c.setX(width() - c.x());
        if (turn.vertical)
            c.setY(height() - c.y());
        const double rx = std::max(m.radius * sx, 3.0), ry = std::max(m.radius * sy, 3.0);
        if (!area.adjusted(-rx - 2, -ry - 2, rx + 2, ry + 2).contains(c))
            continue;
        p.drawEllipse(c, rx, ry);
    }
}

void TImage::SetTurnSource(std::function<Turn()> source)
{
    turnSource_ = std::move(source);
    update();
}

QPoint TImage::Shown(QPoint p) const
{
    const Turn turn = Turned();
    return QPoint(turn.horizontal ? width() - 1 - p.x() : p.x(), turn.vertical ? height() - 1 - p.y() : p.y());
}

QPointF TImage::Shown(QPointF p) const
{
    const Turn turn = Turned();
    return QPointF(turn.horizontal ? width() - p.x() : p.x(), turn.vertical ? height() - p.y() : p.y());
}

void TImage::mousePressEvent(QMouseEvent *e)
{
    const QPoint pos = Shown(e->position().toPoint());
    pressed_ = e->button() == Qt::LeftButton;
    emit MouseDown(e->button(), e->modifiers(), pos.x(), pos.y());
}

void TImage::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint pos = Shown(e->position().toPoint());
    emit MouseMove(e->modifiers(), pos.x(), pos.y());
}

void TImage::mouseReleaseEvent(QMouseEvent *e)
{
    const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    pressed_ = false;
    if (click)
        emit Click();
}

} // namespace forms
