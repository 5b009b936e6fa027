// The night's table: graded in the background, one row a frame, the rule's
// colours in the plot, a row or a point chosen, cancelling and the export.
#include "shell/NightWindow.h"

#include "app/Viewer.h"
#include "shell/NightTools.h"
#include "shell/Opening.h"
#include "tests/shell/ImageWindows.h"

#include "tests/night/NightFrames.h"
#include "tests/support/ScriptedSeam.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

using nightframes::NightFolder;

// The grading program the window runs, from this build.
struct GradeProgram : testing::Environment {
    void SetUp() override { NightWindow::SetGradeProgram(QStringLiteral(TELVANE_GRADE_PROGRAM)); }
};
const testing::Environment *const kGradeProgram = testing::AddGlobalTestEnvironment(new GradeProgram);

// Grades and waits (the window stays responsive meanwhile: the wait runs
// its event loop).
void GradeAndWait(NightWindow &w, const QStringList &paths)
{
    QSignalSpy finished(&w, &NightWindow::Finished);
    w.Grade(paths);
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_FALSE(w.Running());
}

QString Cell(const NightWindow &w, int row, int column)
{
    return w.Table()->model()->index(row, column).data().toString();
}

TEST(NightWindow, RowsSortTheRuleColoursAndAChosenRowNamesItsFrame)
{
    NightFolder night;
    NightWindow w;
    GradeAndWait(w, {QString::fromStdString(night.dir.path().string())});
    ASSERT_EQ(w.Rows().size(), 6u);
    EXPECT_EQ(w.Table()->model()->rowCount(), 6);
    EXPECT_EQ(w.Progress()->value(), w.Progress()->maximum());
    // Four frames graded; the soft one (twice the FWHM) is left out by the
    // default rule, 1.3 x the median.
    EXPECT_EQ(w.KeptPoints(), 3);
    EXPECT_EQ(w.LeftOutPoints(), 1);

    // Sorted by FWHM, largest first: the soft frame heads the frames that
    // have one (by number, not by text).
    w.Table()->sortByColumn(5, Qt::DescendingOrder);
    int top = 0;
    while (top < 6 && Cell(w, top, 5).isEmpty())
        ++top;
    ASSERT_LT(top, 6);
    EXPECT_EQ(Cell(w, top, 0), QStringLiteral("a4.fits"));
    EXPECT_EQ(Cell(w, top, 13), QStringLiteral("×"));

    QSignalSpy chosen(&w, &NightWindow::FrameChosen);
    emit w.Table()->clicked(w.Table()->model()->index(top, 3));
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0][0].toString(), QString::fromStdString(night.dir.file("a4.fits")));

    // A looser rule keeps it.
    w.MaxFwhm()->setValue(2.5);
    EXPECT_EQ(w.KeptPoints(), 4);
    EXPECT_EQ(w.LeftOutPoints(), 0);
}

TEST(NightWindow, AFrameThatCannotBeReadShowsWhyAndTheExportWritesEveryRow)
{
    NightFolder night;
    NightWindow w;
    GradeAndWait(w, {QString::fromStdString(night.dir.file("a1.fits")),
                     QString::fromStdString(night.dir.file("b-truncated.fits"))});
    ASSERT_EQ(w.Table()->model()->rowCount(), 2);
    EXPECT_EQ(Cell(w, 1, 0), QStringLiteral("b-truncated.fits"));
    EXPECT_FALSE(Cell(w, 1, 14).isEmpty());

    SeamScope scope;
    const std::string out = night.dir.file("night.csv");
    scope.seam.onFile = [&](forms::FileDialogRequest &r) {
        r.fileName = QString::fromStdString(out);
        return true;
    };
    for (QPushButton *b : w.findChildren<QPushButton *>())
        if (b->text().startsWith(QStringLiteral("CSV")))
            b->click();
    const std::string csv = read_bytes(out);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3) << csv;
    EXPECT_NE(csv.find("b-truncated.fits"), std::string::npos);

    // A folder that cannot be written: said in a message, nothing lost.
    QString reason;
    EXPECT_FALSE(w.ExportCsv(QString::fromStdString(night.dir.file("no/such/night.csv")), reason));
    EXPECT_FALSE(reason.isEmpty());
}

TEST(NightWindow, CancelStopsTheFramesNotBegunAndClosingDuringARunWaits)
{
    NightFolder night;
    {
        NightWindow w;
        QSignalSpy finished(&w, &NightWindow::Finished);
        w.Grade({QString::fromStdString(night.dir.path().string())});
        w.Cancel();
        ASSERT_TRUE(finished.wait(60000));
        int cancelled = 0;
        for (const night::FrameGrade &f : w.Rows())
            cancelled += f.reason == "cancelled" ? 1 : 0;
        EXPECT_GE(cancelled, 1);
    }
    {
        // Destroyed while grading: the worker stops and is joined.
        NightWindow w;
        w.Grade({QString::fromStdString(night.dir.path().string())});
    }
}

// In the viewer: the open frame windows or a chosen folder graded; a row
// of an open frame raises its window, one of a frame not open opens it.
class NightInViewer : public ImageWindows {
protected:
    NightFolder night;
    NightTools &tools() { return *ViewerNightOf(main); }
    QString frame(const char *name) const { return QString::fromStdString(night.dir.file(name)); }
    void waitForTable()
    {
        QSignalSpy finished(tools().Window(), &NightWindow::Finished);
        ASSERT_TRUE(finished.wait(60000));
    }
};

TEST_F(NightInViewer, TheOpenFramesOrAFolderAreGradedAndAChosenRowShowsItsFrame)
{
    // With no frame open there is nothing to grade, and it says so.
    tools().FramesAction->trigger();
    ASSERT_EQ(seam().boxes.size(), 1);
    EXPECT_EQ(seam().boxes[0].text, QStringLiteral("評価できる FITS フレームのウィンドウがありません"));
    EXPECT_EQ(tools().Window(), nullptr);

    ViewerOpeningOf(main)->Open({frame("a1.fits"), frame("a4.fits")});
    ASSERT_EQ(main.MDIChildCount(), 2);
    tools().FramesAction->trigger();
    waitForTable();
    ASSERT_EQ(tools().Window()->Rows().size(), 2u);
    EXPECT_TRUE(tools().Window()->isVisible());

    // The first frame's row raises its window; nothing new opens.
    emit tools().Window()->FrameChosen(frame("a1.fits"));
    EXPECT_EQ(main.MDIChildCount(), 2);
    EXPECT_EQ(main.ActiveMDIChild(), main.MDIChildren().constFirst());

    // A folder: every frame of it, and a frame not open opens.
    seam().onFile = [&](forms::FileDialogRequest &r) {
        EXPECT_EQ(r.kind, forms::FileDialogRequest::Folder);
        r.fileName = QString::fromStdString(night.dir.path().string());
        return true;
    };
    tools().FolderAction->trigger();
    waitForTable();
    EXPECT_EQ(tools().Window()->Rows().size(), 6u);
    emit tools().Window()->FrameChosen(frame("a2.FIT"));
    EXPECT_EQ(main.MDIChildCount(), 3);
    EXPECT_EQ(main.ActiveMDIChild()->Caption(), QStringLiteral("a2.FIT"));
}

} // namespace
