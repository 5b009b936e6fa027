// The image windows of the main window as the viewer's extras and the frame
// maker see them: the active one, all of them, activation, a maker for new
// ones, the client size a frame window is fitted to, the toolbar's zoom and
// level boxes a new frame writes, and signals when a window is made and
// when the active one changes.  Owned by the main window, which fills in
// the maker, the client size and the boxes.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>

class QLineEdit;
class QMdiArea;
class QMdiSubWindow;
class QWidget;
class TChild;

class WindowHost : public QObject {
    Q_OBJECT
public:
    // Follows the activations of `area`; `frame` is the main window, the
    // parent of the tool windows the extras open.
    WindowHost(QMdiArea *area, QWidget *frame);

    // Filled in by the main window.
    std::function<TChild *()> Maker;
    std::function<QSize()> ClientSizeOf;
    QLineEdit *ZoomBox = nullptr, *MaxBox = nullptr, *MinBox = nullptr;

    QWidget *Frame() const { return frame_; }
    QMdiArea *Area() const { return area_; }

    // Makes an image window (shown and active) and returns it.
    TChild *Make() const { return Maker(); }
    // The main window's client area: the toolbar strip and the MDI area.
    QSize ClientSize() const { return ClientSizeOf(); }

    // The current image window, or null when the current MDI child is none
    // or not an image window.
    TChild *Active() const;
    // Image windows in creation order.
    QList<TChild *> All() const;
    // Makes `child` the active image window; its FormActivate runs when it
    // was not the active one.
    void Activate(TChild *child);

    // Stops following the MDI area (the main window going down).
    void Detach();

signals:
    // An image window was made, before its maker sets it up.
    void ImageWindowMade(TChild *child);
    // The current MDI child changed or was reported again (null: none, or
    // the application itself was deactivated).
    void ActiveWindowChanged(TChild *child);

private:
    void subWindowActivated(QMdiSubWindow *sub);

    QMdiArea *area_;
    QWidget *frame_;
    QPointer<TChild> lastActivated_;
};
