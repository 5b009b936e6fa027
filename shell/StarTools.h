// Star measurement of image windows: a star near a position, or every star
// of a window, measured by the star module on the window's data.  FITS
// windows are measured on their physical values (whichever reader opened
// them), benchmark frames on their raw samples, pictures on the grey values
// of the displayed picture.  Positions are file pixel coordinates: 0-based,
// row 0 the first stored row, a pixel's centre at whole numbers.
//
// In the viewer (StarTools): a left click also measures the star with the
// module and shows it in the status bar beside the toolbar's own
// measurement, which stays as it is; the command "星の検出" marks every
// star of the active window with a circle of its half-flux radius over the
// picture (not in it) and lists them in a table window, sortable by any
// column, with the frame's median FWHM and HFR; a click on a row brings
// that star to the middle of its window.
#pragma once

#include "stars/Stars.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QStandardItemModel;
class QStatusBar;
class QTableView;
class QWidget;
class StatusReadout;
class TChild;
class WindowHost;

// Positions a star is looked for at lie within this far of the origin, in
// file pixels: further, or not a number, is outside any picture.
constexpr double kStarPositionLimit = 1 << 30;

std::optional<stars::Star> MeasureStarIn(TChild *child, double x, double y, stars::Options options = {},
                                         stars::Refusal *why = nullptr);
std::vector<stars::Star> DetectStarsIn(TChild *child, stars::Options options = {});
// The same, with what the detection says of itself (a capped threshold).
stars::Detection DetectionIn(TChild *child, stars::Options options = {});

// Median FWHM and HFR of a list of stars (0 for none).
struct StarMedians {
    double fwhm = 0, hfr = 0;
};
StarMedians MediansOf(const std::vector<stars::Star> &found);

// The note of a detection that capped its candidates (asked: the threshold
// asked for, in sigma), or an empty text.
QString CappedText(const stars::Detection &detection, double asked);

// The status bar's text of one measured star, or of none.
QString StarStatusText(const std::optional<stars::Star> &star, stars::Refusal why);

class StarTools : public QObject {
    Q_OBJECT
public:
    // Adds "星の検出" to the image-processing menu `processing`, a field for
    // the click's measurement to the status bar (on the readout's second
    // line when there is one), and follows every image window of `windows`.
    StarTools(QMenu *processing, QStatusBar *bar, StatusReadout *readout, WindowHost &windows);

    QAction *DetectAction = nullptr;
    // The command: every star of the active window, marked and listed (the
    // menu's with the default options).  A threshold in the noise, for
    // which the detection raised the threshold or measured only the highest
    // peaks, is said in the table's summary and in the status bar.
    void Detect(const stars::Options &options = {});

    QLabel *StatusLabel() const { return status_; }
    QWidget *TableWindow() const { return table_; }
    QTableView *Table() const { return view_; }
    QLabel *TableSummary() const { return summary_; }
    // The window whose stars the table lists.
    TChild *ListedWindow() const { return listed_; }
    // Brings the star of the table's row `row` (as sorted) to the middle
    // of its window.
    void ShowRow(int row);

private:
    void follow(TChild *child);
    void makeTable();

    WindowHost &windows_;
    QLabel *status_ = nullptr;
    QWidget *table_ = nullptr;
    QTableView *view_ = nullptr;
    QStandardItemModel *model_ = nullptr;
    QLabel *summary_ = nullptr;
    QPointer<TChild> listed_;
};
