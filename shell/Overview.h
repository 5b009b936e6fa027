// The overview of the active image window, in the viewer: a small tool
// window of the main window ("全体図") showing the whole displayed picture, fitted,
// with the part the window shows drawn on it as a rectangle.  Clicking a
// point of the overview, or dragging the rectangle, pans the window there;
// scrolling, zooming and panning the window move the rectangle; it follows
// the active window and is empty when there is none.
//
// The fitted picture is made once per change of the window's picture (or of
// the overview's size), by sampling a few pixels per thumbnail pixel, so that
// a paint costs the same on a 26-megapixel frame as on a small one.
#pragma once

#include <QDockWidget>
#include <QImage>
#include <QRect>
#include <QRectF>

#include <map>
#include <memory>

class QAction;
class QMainWindow;
class QSettings;
class TChild;
class WindowHost;

// A picture fitted into `room` (its shape kept, at least 1 x 1), each pixel
// the mean of up to 4 x 4 pixels spread over the part of `picture` it
// covers; null for an empty picture or room.
QImage SampleThumbnail(const QImage &picture, QSize room);

// The fitted picture of an image window: its displayed picture.
QImage OverviewThumbnail(const TChild &child, QSize room);

class Overview : public QDockWidget {
    Q_OBJECT
public:
    // A tool window of `frame` (floating, near the top right of the image
    // windows' area the first time it is shown; it docks at either side
    // when dragged there), hidden until ShowAction is checked; follows the
    // image windows of `windows`.
    Overview(QMainWindow *frame, WindowHost &windows);
    ~Overview() override;

    // "全体図": shows and hides the overview (checkable).
    QAction *ShowAction = nullptr;

    // The widget the overview is drawn on.
    QWidget *Canvas() const { return canvas_; }
    // The window shown: the active image window, or null.
    TChild *Shown() const;
    // The fitted picture (made anew when the window's picture changed).
    const QImage &Thumbnail() const;
    // Where the fitted picture lies on the canvas; empty with no window.
    QRect PictureRect() const;
    // The part of the picture the window shows, on the canvas; empty with
    // no window.
    QRectF VisibleRect() const;
    // Pans the window so that the picture point under canvas point `at`
    // lies in the middle of its view, as far as the picture allows.
    void PanTo(QPointF at);

    // Keeps whether the overview is shown in `settings`, and takes it from
    // there now.
    void Remember(std::unique_ptr<QSettings> settings);

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void follow(TChild *child);
    void refresh() const;
    void paintCanvas();

    WindowHost &windows_;
    QWidget *canvas_;
    std::unique_ptr<QSettings> settings_;
    // The fitted picture of each window shown so far, and what it was made
    // from (the picture's key and the room), so that flipping back to a
    // window costs no new one.
    struct Made {
        QImage thumbnail;
        qint64 key = 0;
        QSize room;
    };
    mutable std::map<const TChild *, Made> made_;
    mutable QImage thumbnail_; // the active window's
    // A drag under way: the grab's offset from the rectangle's centre.
    bool dragging_ = false;
    QPointF grab_;
    bool placed_ = false;
};
