// The viewer's display controls: a menu "表示" with the stretches, the
// limits and the colour tables of the active frame window (checkable, the
// shown choice checked), a scale dialog with the histogram of the frame's
// values (log counts) on which the two limits are drawn and dragged, the
// limits also as numbers in the values' units, applied as they change, and
// "すべてのウィンドウに適用", which gives every frame window the same scale
// and keeps it while the user flips between them.  A window keeps its
// first view until a choice is made for it.
#pragma once

#include "display/Display.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QActionGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class TChild;
class WindowHost;

// The histogram of a frame's values with the two limits over it.
class ScaleHistogram : public QWidget {
    Q_OBJECT
public:
    explicit ScaleHistogram(QWidget *parent = nullptr);
    // The counts of equal steps from `from` to `to`.
    void SetCounts(std::vector<std::size_t> counts, double from, double to);
    void SetLimits(double lo, double hi);
    double From() const { return from_; }
    double To() const { return to_; }
    double Lo() const { return lo_; }
    double Hi() const { return hi_; }
    // The widget's x of a value, and back.
    double XOf(double value) const;
    double ValueAt(double x) const;

signals:
    // A limit is being dragged to a new value; LimitsReleased when the
    // button is let go.
    void LimitsDragged(double lo, double hi);
    void LimitsReleased(double lo, double hi);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    QSize sizeHint() const override { return QSize(420, 160); }

private:
    std::vector<std::size_t> counts_;
    double from_ = 0, to_ = 1, lo_ = 0, hi_ = 1;
    int dragging_ = 0; // 1 the lower limit, 2 the upper
};

class DisplayMenu : public QObject {
    Q_OBJECT
public:
    // Adds "表示" to the menu bar and follows the image windows (made,
    // activated); owned by `windows`.
    DisplayMenu(QMenuBar *bar, WindowHost &windows);

    QMenu *Menu = nullptr;
    QAction *DialogAction = nullptr;   // "スケールの設定..."
    QAction *ApplyAllAction = nullptr; // "すべてのウィンドウに適用"
    // The actions of a stretch, a limit rule and a colour table, by name
    // ("log", "zscale", "99.5", "viridis").
    QAction *StretchAction(const std::string &name) const;
    QAction *LimitsAction(const std::string &name) const;
    QAction *ColormapAction(const std::string &name) const;

    // The scale dialog (made on first use).
    QDialog *Dialog();
    ScaleHistogram *Histogram() const { return histogram_; }
    QLineEdit *LoEdit() const { return loEdit_; }
    QLineEdit *HiEdit() const { return hiEdit_; }

    // The active image window, or null.
    TChild *Active() const;
    // Shows `scale` in the active frame window (in every frame window
    // showing a scale, with ApplyAllAction on).
    void Apply(const display::Scale &scale);

public slots:
    void WindowMade(TChild *child);
    // The active window changed: the checks follow it, and with
    // ApplyAllAction on it takes the common scale.
    void ActiveChanged();

private:
    void change(const std::function<void(display::Scale &)> &part);
    void showState();
    void fillDialog();
    void typedLimits();
    // Shows given limits (dragged or typed).
    void showLimits(double lo, double hi);

    WindowHost &windows_;
    QActionGroup *stretches_ = nullptr, *limits_ = nullptr, *colormaps_ = nullptr;
    std::vector<QAction *> stretchActions_, limitsActions_, colormapActions_;
    QAction *manualAction_ = nullptr;
    std::optional<display::Scale> common_; // with ApplyAllAction on
    QPointer<QDialog> dialog_;
    ScaleHistogram *histogram_ = nullptr;
    QLineEdit *loEdit_ = nullptr, *hiEdit_ = nullptr;
    QCheckBox *allBox_ = nullptr;
    QLabel *caption_ = nullptr;
    QPointer<TChild> histogramOf_;
    // Dragged limits waiting for the next turn of the event loop, so that a
    // large frame is rendered once for a burst of mouse moves.
    std::optional<display::Limits> dragged_;
};
