// The programs' command lines: telvane --viewer, and the headless runner
// telvane-ops run as a separate process the way a script runs it.
#include "shell/Child1.h"
#include "shell/Gmc1.h"
#include "tests/support/ScriptedSeam.h"
#include "app/Startup.h"
#include "tests/shell/Programs.h"
#include "forms/forms.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

TEST(ViewerStart, ShowsWhatTheLayoutHidesButTheTitleCommand)
{
    SeamScope scope;
    CreateAllForms();
    QTemporaryDir dir;
    const QString bmp = dir.filePath(QStringLiteral("a.BMP"));
    QImage img(8, 6, QImage::Format_RGB888);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(bmp, "BMP"));
    StartViewer({bmp, dir.filePath(QStringLiteral("missing.fits")), dir.filePath(QStringLiteral("notes.txt"))});

    TMainForm &m = *MainForm;
    // These four actions must stay both visible and enabled after the viewer start, and streaming
    // each object name into the failure message says which one broke.
    for (QAction *a : {m.Open1, m.Save1, m.E1->menuAction(), m.P2->menuAction()}) {
        EXPECT_TRUE(a->isVisible()) << a->objectName().toStdString();
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    }
    // This entry is expected to be both hidden and disabled after the viewer start, the opposite
    // of the four actions above.
    EXPECT_FALSE(m.V1->isVisible());
    EXPECT_FALSE(m.V1->isEnabled());
    // The static_casts give the braced list one element type, QWidget *, so the range-for can
    // deduce it across four different widget classes.
    for (QWidget *w : {static_cast<QWidget *>(m.OpenButton), static_cast<QWidget *>(m.Button3),
                       static_cast<QWidget *>(m.UpDown2), static_cast<QWidget *>(m.Label3)}) {
        EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    }
    // The bitmap opened (extension in any case); the two others gave one
    // error box each and no window.
    ASSERT_EQ(m.MDIChildCount(), 1);
    // The "1" is the index FilterIndexFor gives a .bmp name in any case, as the table in the next
    // test fixes, so the upper-case .BMP name still opened as a bitmap.
    EXPECT_EQ(m.MDIChildren()[0]->FilterI->text(), QStringLiteral("1"));
    // Asserting the count first keeps the [0] and [1] reads below in range; the order matches the
    // order of the two failing paths given to StartViewer.
    ASSERT_EQ(scope.seam.errors().size(), 2);
    EXPECT_TRUE(scope.seam.errors()[0].contains(QStringLiteral("missing.fits")));
    EXPECT_TRUE(scope.seam.errors()[1].contains(QStringLiteral("notes.txt")));
    // This pairs with CreateAllForms at the top, so the forms are torn down before the seam scope
    // ends.
    DestroyAllForms();
}

// Table-driven check of FilterIndexFor: 1 for bmp, 2 for fit, fts or fits and their .gz forms and
// for .fz, 3 for ppm, 0 for anything else; case and any directory part do not matter.
TEST(ViewerStart, FilterIndexByExtension)
{
    // Edge rows: "fits" with no dot gives 0, and both "k.gz" and "l.bmp.gz" give 0 because .gz
    // counts only after a FITS extension; "h.FIT.GZ" shows the .gz part also ignores case.
    const struct {
        const char *path;
        int index;
    } cases[] = {{"a.bmp", 1},    {"A.BMP", 1},    {"x/y.fit", 2}, {"b.FTS", 2}, {"c.Fits", 2},
                 {"d.ppm", 3},    {"e.PPM", 3},    {"f.png", 0},   {"fits", 0},  {"g.fits.gz", 2},
                 {"h.FIT.GZ", 2}, {"i.fts.gz", 2}, {"j.fz", 2},    {"k.gz", 0},  {"l.bmp.gz", 0}};
    // EXPECT keeps going through every row, and streaming c.path names each failing one.
    for (const auto &c : cases)
        EXPECT_EQ(TMainForm::FilterIndexFor(QString::fromLatin1(c.path)), c.index) << c.path;
}

// Each test gets a fresh temporary directory holding one 40x30 bitmap of a single colour.
class OpsRunner : public testing::Test {
protected:
    QTemporaryDir dir;
    QString bmp;
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The name mixes non-ASCII characters, a space and parentheses, so the path must reach the
        // separate process unchanged; the caption line checked later shows it came back intact.
        bmp = dir.filePath(QStringLiteral("画像 (1).bmp"));
        QImage img(40, 30, QImage::Format_RGB888);
        // Every pixel is R=30 G=20 B=10, so any pixel readout is predictable and the MAX and MIN
        // line reads 30 for both.
        img.fill(QColor(30, 20, 10));
        ASSERT_TRUE(img.save(bmp, "BMP"));
    }
};

TEST_F(OpsRunner, PrintsWhatTheWordsWriteToTheToolbar)
{
    // run starts the program as a separate process with these words and hands back its exit
    // status, stdout and stderr.
    const Outcome r =
        run(kOps, {QStringLiteral("open"), bmp, QStringLiteral("move"), QStringLiteral("3"), QStringLiteral("4"),
                   QStringLiteral("click"), QStringLiteral("20"), QStringLiteral("15"), QStringLiteral("zoom-in"),
                   QStringLiteral("max-up"), QStringLiteral("info")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // SkipEmptyParts drops the empty piece after the final newline, so the list can equal expected
    // without a blank last entry.
    const QStringList out = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Both the content and the order of every printed line are fixed here; info's Image=80x60 is
    // twice the 40x30 size in DemX and DemY, matching ZomN=2, and Edit2 and UpDown1 go from 255 to
    // 265 after max-up.
    const QStringList expected = {// open: the toolbar of a bitmap window
                                  QStringLiteral("Edit1=100.0%"),
                                  QStringLiteral("Edit2=255"),
                                  QStringLiteral("UpDown1=255"),
                                  QStringLiteral("Label2=R=30  G=20  B=10   (3,4)"),
                                  QStringLiteral("Label3=MAX = 30 , MIN = 30"),
                                  QStringLiteral("Label4=FWHM = 6.2 pxls"),
                                  QStringLiteral("Edit1=200.0%"),
                                  QStringLiteral("Edit2=265"),
                                  QStringLiteral("UpDown1=265"),
                                  QStringLiteral("caption=画像 (1).bmp"),
                                  QStringLiteral("FilterI=1"),
                                  QStringLiteral("DemX=40"),
                                  QStringLiteral("DemY=30"),
                                  QStringLiteral("ColN=1"),
                                  QStringLiteral("ZomN=2"),
                                  QStringLiteral("UndoFlg=0"),
                                  QStringLiteral("Contrast=1.0"),
                                  QStringLiteral("Average= "),
                                  QStringLiteral("Minimum="),
                                  QStringLiteral("MAX=265"),
                                  QStringLiteral("MIN=0"),
                                  QStringLiteral("Image=80x60"),
                                  QStringLiteral("ImageZm=40x30"),
                                  QStringLiteral("Edit1=200.0%"),
                                  QStringLiteral("Edit2=265"),
                                  QStringLiteral("Edit3=0"),
                                  QStringLiteral("UpDown1=265"),
                                  QStringLiteral("UpDown2=0"),
                                  QStringLiteral("Label2=R=30  G=20  B=10   (3,4)"),
                                  QStringLiteral("Label3=MAX = 30 , MIN = 30"),
                                  QStringLiteral("Label4=FWHM = 6.2 pxls"),
                                  QStringLiteral("windows=1")};
    // On failure the whole output is printed, not just the first line that differs.
    EXPECT_EQ(out, expected) << r.out.toStdString();
}

TEST_F(OpsRunner, SaveThenSelectAndStatusOfErrors)
{
    // A bitmap window has no frame to keep as FITS, so saving to this .fit path must fail.
    const QString saved = dir.filePath(QStringLiteral("out.fit"));
    Outcome r = run(kOps, {QStringLiteral("open"), bmp, QStringLiteral("save"), saved, QStringLiteral("select"),
                           QStringLiteral("1"), QStringLiteral("info")});
    // A bitmap has no frame to keep as FITS: the error box, nothing written,
    // and the words after it do not run.
    EXPECT_EQ(r.status, 1);
    // The failed save must leave no file at the target path.
    EXPECT_FALSE(QFile::exists(saved));
    EXPECT_TRUE(r.err.contains(saved)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("FITS"))) << r.err.toStdString();
    // "windows=" is what info prints, so its absence shows the run stopped at the failing save and
    // neither select nor info ran.
    EXPECT_FALSE(r.out.contains(QStringLiteral("windows="))) << r.out.toStdString();

    // Only one window is open, so select 2 names a window that does not exist and ends the run
    // with status 1.
    r = run(kOps, {QStringLiteral("open"), bmp, QStringLiteral("select"), QStringLiteral("2")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("no image window 2"))) << r.err.toStdString();
}

TEST_F(OpsRunner, ToolkitWordsAnswerTheirDialogs)
{
    Outcome r =
        run(kOps, {QStringLiteral("open"), bmp, QStringLiteral("gamma"), QStringLiteral("2"), QStringLiteral("move"),
                   QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("rgb-split"), QStringLiteral("info")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // 30, 20, 10 through gamma 2: 3, 1, 0.
    EXPECT_TRUE(r.out.contains(QStringLiteral("Label2=R=3  G=1  B=0   (0,0)\n"))) << r.out.toStdString();
    // After rgb-split, info reports the caption Red, and windows=4 is the bitmap and the gamma
    // result's window plus the new ones from the split.
    EXPECT_TRUE(r.out.contains(QStringLiteral("caption=Red\n"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("windows=4\n"))) << r.out.toStdString();

    // A value the dialog refuses: its message, status 2, nothing after it.
    r = run(kOps, {QStringLiteral("open"), bmp, QStringLiteral("gamma"), QStringLiteral("0"), QStringLiteral("info")});
    // A refused value gives status 2, the same as a usage error, while the failed conversion below
    // gives 1, so a script can tell the two apart.
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("整数を入力してください"))) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("windows="))) << r.out.toStdString();

    // A field that is not a number: the conversion error box, status 1.
    r = run(kOps, {QStringLiteral("open"), bmp, QStringLiteral("coma"), QStringLiteral("1.5"), QStringLiteral("2"),
                   QStringLiteral("3")});
    // The coma fields are read as whole numbers, so 1.5 raises the conversion error, which quotes
    // the value.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("'1.5' は整数ではありません"))) << r.err.toStdString();
}

TEST_F(OpsRunner, UsageErrors)
{
    // The rows cover no arguments at all, an unknown word, a word with no arguments, a word with
    // too few, and a coordinate that is not a number.
    const struct {
        const char *name;
        QStringList args;
        const char *message;
    } cases[] = {
        {"no word", {}, "no word"},
        {"unknown word", {QStringLiteral("sharpen")}, "unknown word 'sharpen'"},
        {"missing path", {QStringLiteral("open")}, "missing arguments for 'open'"},
        {"missing y", {QStringLiteral("move"), QStringLiteral("3")}, "missing arguments for 'move'"},
        {"not a number", {QStringLiteral("click"), QStringLiteral("a"), QStringLiteral("1")}, "not a whole number"},
    };
    for (const auto &c : cases) {
        const Outcome r = run(kOps, c.args);
        // Every malformed command line must exit with status 2 and print both its own message and
        // the usage text on stderr.
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("Usage: telvane-ops"))) << c.name;
        // An empty stdout means a usage error prints no partial result.
        EXPECT_TRUE(r.out.isEmpty()) << c.name;
    }
}

// The main program: --help prints the usage, including the --viewer form, on stdout and exits 0;
// an unknown option is named on stderr with status 2.
TEST(Telvane, HelpAndUnknownArguments)
{
    Outcome r = run(kTelvane, {QStringLiteral("--help")});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("--viewer [FILE...]"))) << r.out.toStdString();
    r = run(kTelvane, {QStringLiteral("--frobnicate")});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("unknown argument '--frobnicate'"))) << r.err.toStdString();
}

} // namespace
