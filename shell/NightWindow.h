// The night's table: every frame of a folder (or the frame windows' files)
// graded in the background by telvane-grade, a process of its own (so that
// the frames are read apart from a process that runs no other thread), one
// row a frame, sortable, with a plot of a
// figure against time or frame number; frames the rule leaves out drawn in
// another colour; a click on a row or a point asks for that frame.
#pragma once

#include "night/Grade.h"

#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QChartView;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QProcess;
class QStandardItemModel;
class QTableView;
class QTemporaryDir;

class NightWindow : public QWidget {
    Q_OBJECT
public:
    explicit NightWindow(QWidget *parent = nullptr);
    ~NightWindow() override;

    // Grades `paths` (files and folders, as telvane-grade takes them) in
    // the background; a run under way is cancelled first.
    void Grade(const QStringList &paths);
    // Stops the run: frames under way finish, the rest are marked
    // "cancelled".
    void Cancel();
    bool Running() const;

    // The grading program: telvane-grade beside this program's own
    // executable unless set.
    static void SetGradeProgram(const QString &path);

    // The rows as graded, in the order of the frames (not the table's sort).
    const std::vector<night::FrameGrade> &Rows() const { return rows_; }
    // Writes the table as CSV to `path` (the never-destroy save); false
    // with the reason in words.
    bool ExportCsv(const QString &path, QString &reason) const;

    // The table, the plot's choices and the rule's factor, for tests.
    QTableView *Table() const { return table_; }
    QComboBox *Figure() const { return figure_; }
    QComboBox *Axis() const { return axis_; }
    QDoubleSpinBox *MaxFwhm() const { return maxFwhm_; }
    QChartView *Plot() const { return plot_; }
    QProgressBar *Progress() const { return progress_; }
    // Points of the plot: kept frames and the frames the rule leaves out.
    int KeptPoints() const;
    int LeftOutPoints() const;

signals:
    // A row or a point was chosen: the frame's file.
    void FrameChosen(const QString &path);
    // Every frame is graded (or the run was cancelled).
    void Finished();

private:
    void progressed();
    void ended();
    void applyRule();
    void fillTable();
    void drawPlot();
    void exportClicked();
    void stopProcess();

    QLabel *status_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QPushButton *export_ = nullptr;
    QDoubleSpinBox *maxFwhm_ = nullptr;
    QComboBox *figure_ = nullptr;
    QComboBox *axis_ = nullptr;
    QTableView *table_ = nullptr;
    QStandardItemModel *model_ = nullptr;
    QChartView *plot_ = nullptr;

    std::vector<night::FrameGrade> rows_;
    std::vector<std::string> paths_;
    QProcess *process_ = nullptr;
    std::unique_ptr<QTemporaryDir> scratch_;
    QByteArray progressText_;
    bool cancelled_ = false;
};
