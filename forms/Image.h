// The picture control: a widget showing a bitmap, with a canvas.
#pragma once

#include "forms/Bitmap.h"

#include <QPoint>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <vector>

class QPainter;

namespace forms {

class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget *parent = nullptr);

    // The control's width and height.  An empty picture gets a bitmap of
    // the control's size (white) the first time its canvas is used; a
    // picture that already holds a bitmap keeps its size, so a stretched
    // picture can be shown larger or smaller than its bitmap.
    void SetSize(int width, int height);
    int Width() const { return width(); }
    int Height() const { return height(); }

    // Stretch: draw the bitmap scaled to the control's size; otherwise 1:1
    // from the top-left corner.  Painting scales only the part of the
    // bitmap under the exposed area, so the cost of a paint follows the
    // visible area and not the control's (possibly huge) zoomed size.
    bool Stretch() const { return stretch_; }
    void setStretch(bool on);

    // AutoSize: the control takes the size of its bitmap whenever it changes.
    bool AutoSize() const { return autoSize_; }
    void setAutoSize(bool on);

    // The bitmap object itself.  Taking it for writing schedules one repaint;
    // a caller that changes the bitmap later (after the current event)
    // calls Changed().  A deferred picture (Defer) is made first.
    Bitmap &Picture();
    const Bitmap &Picture() const;

    // A picture of width x height made only when it is needed: the first
    // time its bitmap is taken or drawn on, `make` fills a bitmap of that
    // size; until then Pixel answers from `pixel` (the colour value of a
    // point inside the picture), and painting from `paint`, which renders
    // the part `src` of the picture (picture pixels) at a zoom of at most 1
    // (Prepared::Render's sizes: nearest samples, blue-green-red or 32-bit
    // pixels); without `paint` the first paint makes the picture.  The
    // bytes are the same either way; a window that holds the picture for a
    // command that may never come pays nothing for it.  A Draw of a whole
    // picture replaces it unmade; any other Draw, SetPixel or Picture works
    // on the made bitmap.
    using MakePicture = std::function<void(Bitmap &)>;
    using PixelOf = std::function<int(int x, int y)>;
    using PaintPart = std::function<QImage(const QRect &src, double zoom)>;
    void Defer(int width, int height, MakePicture make, PixelOf pixel, PaintPart paint = {});
    // The whole picture at a zoom of at most 1, for a small view of it: a
    // deferred picture rendered so, without being made; a bitmap as it is
    // (shared, not copied; the zoom is then the caller's to apply).
    QImage Whole(double zoom) const;
    // The picture's size, made or not (empty without a picture).
    QSize PictureSize() const;
    // A key that changes whenever the picture does (a new deferred picture,
    // any write to the bitmap), for views of it that are kept.
    qint64 PictureKey() const;
    bool Deferred() const { return static_cast<bool>(deferred_.make); }
    // Tells the control its bitmap changed: applies AutoSize and schedules
    // one repaint.  Cheap to call after many writes.
    void Changed();

    // Canvas.  Pixel returns 0x00BBGGRR, or -1 for a point outside the
    // bitmap; SetPixel outside the bitmap is lost.  Neither repaints per
    // pixel: the first write after a paint schedules one repaint, which
    // shows every write made before it.
    int Pixel(int x, int y);
    void SetPixel(int x, int y, int color);
    // Copies the whole of b with its top-left corner at (x, y), clipped to
    // the bitmap: one copy of the covered pixels.  On an empty picture the
    // new bitmap (the control's size) is made from b directly; only the part
    // b does not cover is whitened.
    void Draw(int x, int y, const Bitmap &b);

    // Circles drawn over the picture, not into its bitmap: centres and
    // radii in bitmap pixels (a pixel's centre at its index + 0.5), scaled
    // with the picture when it is stretched.  An empty list draws none.
    struct Mark {
        double x, y, radius;
    };
    void SetMarks(std::vector<Mark> marks);
    const std::vector<Mark> &Marks() const { return marks_; }

    // The view turned over: the picture shown mirrored left to right and/or
    // top to bottom about the control's middle, its bitmap untouched.  The
    // marks follow the picture, and the mouse positions the signals report
    // are those of the unturned control, so that whoever reads the bitmap
    // under the mouse reads the pixel shown there.  The turn is asked of
    // `source` at each paint and mouse event (none: never turned), so that
    // it follows whatever it depends on without being told.
    struct Turn {
        bool horizontal = false, vertical = false;
        bool operator==(const Turn &) const = default;
    };
    void SetTurnSource(std::function<Turn()> source);
    Turn Turned() const { return turnSource_ ? turnSource_() : Turn{}; }
    // Where a point of the unturned control is shown, and back (the same
    // mapping both ways): pixel positions, and positions in pixels (a
    // pixel's centre at its index + 0.5).
    QPoint Shown(QPoint p) const;
    QPointF Shown(QPointF p) const;

signals:
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void MouseMove(Qt::KeyboardModifiers shift, int x, int y);
    void Click();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    void ensureCanvas();
    void makeDeferred() const;
    void scheduleRepaint();

    void paintMarks(QPainter &p, const QRect &exposed, Turn turn) const;

    mutable Bitmap bmp_;
    struct Pending {
        int width = 0, height = 0;
        MakePicture make;
        PixelOf pixel;
        PaintPart paint;
    };
    mutable Pending deferred_;
    qint64 deferrals_ = 0; // pictures deferred so far
    std::vector<Mark> marks_;
    std::function<Turn()> turnSource_;
    bool repaintPending_ = false;
    bool stretch_ = false;
    bool autoSize_ = false;
    bool pressed_ = false;
};

} // namespace forms
