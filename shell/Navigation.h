// Flipping through a night and moving around a frame, in the viewer.
//
// The "ウィンドウ" menu: tile, cascade, the next and previous window (Page
// Down / Page Up, Ctrl+Tab / Ctrl+Shift+Tab, in creation order, round),
// "ブリンク", which cycles the frame windows at the chosen interval (0.2 to
// 5 seconds) until it is stopped, "位置をそろえる", which keeps the zoom and
// the visible centre in step across frame windows while flipping or
// blinking (by sky position when every frame window has a celestial WCS,
// else by image pixel), "ウィンドウに合わせる" (the zoom that fits the
// picture in its window), and the list of windows.
//
// Moving around a frame: Ctrl+wheel zooms in and out about the mouse, "+"
// and "-" keep the point at the middle of the view in place, and dragging
// with the middle button pans.  The zoom steps, their limits and what they
// write are the toolbar's own (TMainForm's "+" and "-").
#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QPointF>

#include <functional>

class QAbstractButton;
class QAction;
class QDoubleSpinBox;
class QMenu;
class QMenuBar;
class QTimer;
class TChild;
class WindowHost;

class Navigation : public QObject {
    Q_OBJECT
public:
    // Adds the "ウィンドウ" menu at the end of `bar` and takes over the toolbar's zoom
    // buttons; `zoomStep(in)` is the toolbar's own zoom of the active window.
    Navigation(QMenuBar *bar, QAbstractButton *zoomIn, QAbstractButton *zoomOut, WindowHost &windows,
               std::function<void(bool in)> zoomStep);

    QMenu *WindowMenu = nullptr;
    QAction *TileAction = nullptr, *CascadeAction = nullptr;
    QAction *NextAction = nullptr, *PreviousAction = nullptr;
    QAction *BlinkAction = nullptr, *SyncAction = nullptr, *FitAction = nullptr;
    QDoubleSpinBox *BlinkSeconds = nullptr;
    QTimer *BlinkTimer() const { return blink_; }
    // Adds an item of another unit to the menu, above the list of windows.
    void AddItem(QAction *action);

    // The next (or previous) image window in creation order, round; with
    // "位置をそろえる" it takes the zoom and centre of the one before.
    void Flip(int step);
    // One beat of the blink: the next frame window.
    void BlinkStep();
    void StartBlink();
    void StopBlink();

    // The zoom and the visible centre, in image pixels, of a window.
    struct View {
        double zoom = 1;
        QPointF centre;
    };
    static View ViewOf(const TChild *child);
    // Whether views are kept in step by sky position: every frame window
    // has a celestial WCS (else they are kept by image pixel).
    bool BySky() const;
    // The view of `from` as `to` shows it: the same zoom, and the centre at
    // the same sky position (BySky) or the same image pixel.
    View ViewIn(const TChild *from, const TChild *to) const;
    // Shows a frame window at `view`: its zoom (the picture's control
    // resized, the window not) and its centre.
    void ShowAt(TChild *child, const View &view);
    // Zooms the active window so that its picture fits the window.
    void FitToWindow();
    // The toolbar's zoom step of the active window, keeping the image point
    // at `anchor` (viewport coordinates; the middle when null) where it is.
    void ZoomAbout(bool in, const QPoint *anchor = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void follow(TChild *child);
    void fillWindowList();
    void setZoom(TChild *child, double z);
    QList<TChild *> frames() const;

    WindowHost &windows_;
    std::function<void(bool)> zoomStep_;
    QTimer *blink_;
    QAction *listStart_ = nullptr;
    // The middle-button drag under way: the window and the last position.
    QPointer<TChild> dragged_;
    QPoint dragFrom_;
};
