// The viewer's "情報" menu: the header window, the HDU chooser, a cube's
// planes and the pixel table; and the reads apart they stand on.
#include "shell/FitsFrame.h"
#include "shell/FrameDisplay.h"
#include "shell/FitsInfo.h"
#include "shell/StatusReadout.h"
#include "shell/WindowHost.h"
#include "fitsimage/FitsApart.h"
#include "fitsimage/ImageList.h"
#include "tests/shell/ImageWindows.h"
#include "tests/shell/FitsInfoFiles.h"
#include "tests/shell/Programs.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Turns a path into the file system's byte form, for the fitsimage reads that take a std::string.
std::string bytes(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

class FitsInfoWindows : public ImageWindows {
protected:
    void SetUp() override
    {
        ImageWindows::SetUp();
        // The FITS files are written after the base SetUp, into its folder, so path() reaches
        // them.
        writeFitsInfoFiles(dir.path());
    }
    // The FitsInfo is found as a direct child of the window host; the tests rely on there being
    // one.
    FitsInfo &info() { return *main.Windows().findChild<FitsInfo *>(QString(), Qt::FindDirectChildrenOnly); }
    // Opens with no HDU or plane given, so the file's default image is shown.
    TChild *openFits(const QString &name) { return OpenFitsFrame(main.Windows(), path(name)); }
};

// ------------------------------------------------------------ reads apart

TEST_F(FitsInfoWindows, ListsTheImageHdusOfAFileAndPassesOverTablesAndLines)
{
    std::vector<fitsimage::ImageHdu> list;
    std::string reason;
    // Only image HDUs are listed, in file order with their own HDU numbers: 1 and 3 here, because
    // HDU 2 is a table and HDU 4 has one axis, as the refusals below show. Axes follow NAXIS1,
    // NAXIS2 and so on.
    ASSERT_TRUE(fitsimage::ListImagesApart(bytes(path("mef.fits")), list, reason)) << reason;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].hdu, 1);
    EXPECT_EQ(list[0].extname, "SCI");
    EXPECT_EQ(list[0].bitpix, -32);
    EXPECT_EQ(list[0].axes, (std::vector<long long>{40, 36}));
    EXPECT_EQ(list[1].hdu, 3);
    EXPECT_EQ(list[1].extname, "ERR");
    EXPECT_EQ(list[1].bitpix, 16);
    EXPECT_EQ(list[1].axes, (std::vector<long long>{41, 37}));

    // The same list is passed again and ends with one entry, so a read replaces its contents
    // instead of adding to them.
    ASSERT_TRUE(fitsimage::ListImagesApart(bytes(path("cube.fits")), list, reason)) << reason;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].axes, (std::vector<long long>{43, 41, 4}));
    EXPECT_EQ(list[0].extname, "");

    writeBytes(path("text.fits"), "not FITS at all");
    // A file that is not FITS fails with a reason and an empty list.
    EXPECT_FALSE(fitsimage::ListImagesApart(bytes(path("text.fits")), list, reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(list.empty());
}

TEST_F(FitsInfoWindows, ReadsAChosenHduAndPlaneAndRefusesOthersInWords)
{
    fitsimage::ApartRequest request;
    request.hdu = 3;
    fitsimage::ApartResult read = fitsimage::ReadImageApart(bytes(path("mef.fits")), request);
    ASSERT_EQ(read.kind, fitsimage::ApartResult::Read) << read.reason;
    EXPECT_EQ(read.info.hdu, 3);
    // Text shows a blank as "nan"; the status readout shows the same pixel as "blank".
    EXPECT_EQ(read.values.Text(0, 0), "nan");
    EXPECT_EQ(read.values.Text(4, 2), "124");

    // The request is reset before each read, so a HDU or plane from the previous read is not
    // carried over.
    request = {};
    request.plane = 3;
    read = fitsimage::ReadImageApart(bytes(path("cube.fits")), request);
    ASSERT_EQ(read.kind, fitsimage::ApartResult::Read) << read.reason;
    EXPECT_EQ(read.values.Text(0, 0), "3000");
    EXPECT_EQ(read.values.Text(6, 4), "3046");

    // Planes count NAXIS3 fastest: plane 5 of 3 x 2 is NAXIS3 index 1 of
    // NAXIS4 index 1; plane 6 the last.
    for (auto [plane, value] : {std::pair{5LL, "1100"}, std::pair{6LL, "1200"}, std::pair{3LL, "200"}}) {
        request = {};
        request.plane = plane;
        read = fitsimage::ReadImageApart(bytes(path("hyper.fits")), request);
        ASSERT_EQ(read.kind, fitsimage::ApartResult::Read) << read.reason;
        EXPECT_EQ(read.info.planes, 6);
        EXPECT_EQ(read.values.Text(0, 0), value) << plane;
    }

    // An hdu of -1 leaves the choice of HDU open. Planes count from 1, so plane 0 is refused like
    // a plane past the end.
    struct Case {
        const char *file;
        int hdu;
        long long plane;
        const char *words;
    } const cases[] = {
        {"mef.fits", 2, 1, "HDU 2 holds no image"}, // the table
        {"mef.fits", 4, 1, "HDU 4 holds no image"}, // one axis
        {"mef.fits", 9, 1, "has no HDU 9"},         {"cube.fits", -1, 5, "has no plane 5"},
        {"cube.fits", -1, 0, "has no plane 0"},     {"hyper.fits", -1, 7, "has no plane 7 (it has 6)"},
    };
    for (const Case &c : cases) {
        request = {};
        request.hdu = c.hdu;
        request.plane = c.plane;
        read = fitsimage::ReadImageApart(bytes(path(c.file)), request);
        EXPECT_EQ(read.kind, fitsimage::ApartResult::Refused) << c.words;
        EXPECT_NE(read.reason.find(c.words), std::string::npos) << read.reason;
    }
}

// ---------------------------------------------------------- header window

TEST_F(FitsInfoWindows, HeaderWindowShowsEveryCardFindsAndCopies)
{
    TChild *child = openFits(QStringLiteral("cube.fits"));
    ASSERT_TRUE(child);
    info().HeaderAction->trigger();
    EXPECT_TRUE(errors().isEmpty()) << errors().join(u'\n').toStdString();
    HeaderWindow &header = *info().Header();
    ASSERT_TRUE(header.isVisible());
    const std::string &cards = FitsDataOf(child)->info.header;
    // Every card but END.
    ASSERT_EQ(header.Cards->count(), static_cast<int>(cards.size() / 80) - 1);
    EXPECT_EQ(cards.substr(cards.size() - 80, 3), "END");
    EXPECT_EQ(header.Cards->item(0)->text().toStdString(), cards.substr(0, 80));
    EXPECT_TRUE(header.windowTitle().contains(QStringLiteral("cube.fits")));

    // Any case; only the matching cards stay.
    header.Find->setText(QStringLiteral("naxis"));
    const QStringList shown = header.ShownCards();
    ASSERT_EQ(shown.size(), 4);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("NAXIS   =")));
    EXPECT_TRUE(shown[3].startsWith(QStringLiteral("NAXIS3  =")));
    for (const QString &card : shown)
        EXPECT_EQ(card.size(), 80);
    // The text is matched anywhere in a card, including comment text, not only the keyword.
    header.Find->setText(QStringLiteral("a cube of"));
    ASSERT_EQ(header.ShownCards().size(), 1);
    EXPECT_TRUE(header.ShownCards()[0].startsWith(QStringLiteral("COMMENT a cube of four planes")));
    header.Find->clear();
    EXPECT_EQ(header.ShownCards().size(), header.Cards->count());

    // The button copies every card; Ctrl+C the chosen ones, in order.
    header.CopyAllButton->click();
    const QString all = QApplication::clipboard()->text();
    // Every card is followed by a newline, so the newline count equals the card count.
    EXPECT_EQ(all.count(u'\n'), header.Cards->count());
    EXPECT_EQ(all.split(u'\n')[1].toStdString(), cards.substr(80, 80));
    // Item 2 is selected before item 0, yet the copy starts with card 0: the list's order is kept,
    // not the order of selection.
    header.Cards->item(2)->setSelected(true);
    header.Cards->item(0)->setSelected(true);
    header.CopySelected();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              cards.substr(0, 80) + "\n" + cards.substr(160, 80) + "\n");

    // The open window follows the active FITS window, HDU and all.
    TChild *err = OpenFitsFrame(main.Windows(), path(QStringLiteral("mef.fits")), 3, 1);
    ASSERT_TRUE(err);
    QCoreApplication::processEvents();
    EXPECT_TRUE(header.windowTitle().contains(QStringLiteral("mef.fits [HDU 3]")))
        << header.windowTitle().toStdString();
    header.Find->setText(QStringLiteral("extname"));
    ASSERT_EQ(header.ShownCards().size(), 1);
    EXPECT_TRUE(header.ShownCards()[0].startsWith(QStringLiteral("EXTNAME = 'ERR     '")));
}

TEST_F(FitsInfoWindows, HeaderAndHduNeedAFitsWindow)
{
    // Without a FITS window both actions give the same error, and the header window stays hidden.
    info().HeaderAction->trigger();
    info().HduAction->trigger();
    ASSERT_EQ(errors().size(), 2);
    for (const QString &error : errors())
        EXPECT_EQ(error, QStringLiteral("FITS ファイルのフレームのウィンドウを選んでください"));
    EXPECT_FALSE(info().Header()->isVisible());
}

// ------------------------------------------------------------ HDU chooser

TEST_F(FitsInfoWindows, HduChooserListsTheImagesAndOpensTheChosenOne)
{
    TChild *first = openFits(QStringLiteral("mef.fits"));
    ASSERT_TRUE(first);
    // With no HDU given, the first image HDU, number 1, is shown.
    EXPECT_EQ(FitsDataOf(first)->info.hdu, 1);
    info().HduAction->trigger();
    ASSERT_TRUE(errors().isEmpty()) << errors().join(u'\n').toStdString();
    HduChooser &chooser = *info().Chooser();
    ASSERT_EQ(chooser.Hdus->topLevelItemCount(), 2);
    const QTreeWidgetItem *sci = chooser.Hdus->topLevelItem(0), *err = chooser.Hdus->topLevelItem(1);
    // The columns are the HDU number, EXTNAME, the axes joined by ×, and BITPIX.
    EXPECT_EQ(QStringList({sci->text(0), sci->text(1), sci->text(2), sci->text(3)}),
              QStringList({"1", "SCI", "40 × 36", "-32"}));
    EXPECT_EQ(QStringList({err->text(0), err->text(1), err->text(2), err->text(3)}),
              QStringList({"3", "ERR", "41 × 37", "16"}));

    chooser.Hdus->setCurrentItem(chooser.Hdus->topLevelItem(1));
    const int before = main.MDIChildCount();
    chooser.OpenButton->click();
    ASSERT_EQ(main.MDIChildCount(), before + 1);
    TChild *opened = main.ActiveMDIChild();
    EXPECT_EQ(opened->Caption(), QStringLiteral("mef.fits [3: ERR]"));
    EXPECT_EQ(FitsDataOf(opened)->info.hdu, 3);
    EXPECT_EQ(opened->DemX->text(), QStringLiteral("41"));
    // TextAt takes zero-based coordinates and shows one-based FITS ones: (4, 2) is FITS (5, 3),
    // the same pixel that Text(4, 2) read as 124 above.
    EXPECT_EQ(StatusReadout::TextAt(opened, 4, 2), QStringLiteral("FITS (5, 3)   値 124"));
    EXPECT_EQ(StatusReadout::TextAt(opened, 0, 0), QStringLiteral("FITS (1, 1)   値 blank"));

    // An HDU without EXTNAME names its index only.
    TChild *cube = OpenFitsFrame(main.Windows(), path(QStringLiteral("cube.fits")), 0, 1);
    // Asking for HDU 0 puts "[0]" in the caption, followed by the cube's plane part.
    EXPECT_EQ(cube->Caption(), QStringLiteral("cube.fits [0] (平面 1 / 4)"));
}

// ------------------------------------------------------------------ planes

TEST_F(FitsInfoWindows, PlaneSpinShowsThePlaneAndTheReadoutAndCaptionFollow)
{
    TChild *cube = openFits(QStringLiteral("cube.fits"));
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->Caption(), QStringLiteral("cube.fits (平面 1 / 4)"));
    info().PlaneAction->trigger();
    PlaneControl &planes = *info().Planes();
    ASSERT_TRUE(planes.Spin->isEnabled());
    EXPECT_EQ(planes.Spin->maximum(), 4);
    EXPECT_EQ(planes.Spin->value(), 1);

    // Spin, slider, caption and the window's plane all move together.
    planes.Spin->setValue(3);
    ASSERT_TRUE(errors().isEmpty()) << errors().join(u'\n').toStdString();
    EXPECT_EQ(cube->Caption(), QStringLiteral("cube.fits (平面 3 / 4)"));
    EXPECT_EQ(FitsDataOf(cube)->plane, 3);
    EXPECT_EQ(planes.Slider->value(), 3);
    // Pixels of cube.fits hold 1000 times the plane plus x plus 10 times y: (2, 1) on plane 3 is
    // 3000 + 2 + 10 = 3012.
    EXPECT_EQ(StatusReadout::TextAt(cube, 2, 1), QStringLiteral("FITS (3, 2)   値 3012"));
    // The raw samples and the fields are the plane's: its mean is the
    // first plane's plus 2000.
    EXPECT_EQ(FitsDataOf(cube)->values.Text(6, 4), "3046");
    EXPECT_EQ(cube->DemX->text(), QStringLiteral("43"));
    // Edit2 is compared with the window's average cut to a whole number.
    EXPECT_EQ(main.Edit2->text().toInt(), static_cast<int>(cube->Average->text().toDouble()));

    planes.Slider->setValue(4);
    EXPECT_EQ(cube->Caption(), QStringLiteral("cube.fits (平面 4 / 4)"));
    EXPECT_EQ(planes.Spin->value(), 4);
    EXPECT_EQ(StatusReadout::TextAt(cube, 0, 0), QStringLiteral("FITS (1, 1)   値 4000"));

    // A plane out of range is refused and the window stays as it was.
    EXPECT_THROW(ShowFitsPlane(main.Windows(), cube, 5), forms::Exception);
    EXPECT_EQ(FitsDataOf(cube)->plane, 4);

    // A window of one plane leaves the control idle.
    writeRealFrame(path(QStringLiteral("flat.fits")), 30, 30, [](int x, int y) { return x + y; });
    TChild *flat = openFits(QStringLiteral("flat.fits"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(planes.Spin->isEnabled());
    // ... and it follows a cube made active again, at the plane it shows.
    main.Activate(cube);
    QCoreApplication::processEvents();
    EXPECT_TRUE(planes.Spin->isEnabled());
    EXPECT_EQ(planes.Spin->value(), 4);
    // A cube opened while the control is shown is followed at once.
    main.Activate(flat);
    QCoreApplication::processEvents();
    // Opening a second cube while flat is active makes the new cube active, and the spin goes to
    // its plane 1. Moving the spin then changes only that window, and the first cube stays at
    // plane 4.
    TChild *second = openFits(QStringLiteral("cube.fits"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(planes.Spin->isEnabled());
    EXPECT_EQ(planes.Spin->value(), 1);
    planes.Spin->setValue(2);
    EXPECT_EQ(second->Caption(), QStringLiteral("cube.fits (平面 2 / 4)"));
    EXPECT_EQ(cube->Caption(), QStringLiteral("cube.fits (平面 4 / 4)"));
}

TEST_F(FitsInfoWindows, AChosenScaleGoesOnShowingTheNewPlaneAndTheOldMarksGo)
{
    TChild *cube = openFits(QStringLiteral("cube.fits"));
    ASSERT_TRUE(cube);
    display::Scale scale;
    scale.stretch = display::Stretch::Asinh;
    scale.colormap = display::Colormap::Viridis;
    // The scale and a mark are set on plane 1 before the plane changes, so the check below sees
    // what ShowFitsPlane does with each.
    ApplyScale(cube, scale);
    cube->Image->SetMarks({{20.5, 20.5, 3.0}}); // a star marked on plane 1
    ShowFitsPlane(main.Windows(), cube, 2);
    EXPECT_TRUE(cube->Image->Marks().empty()) << "plane 1's marks over plane 2";
    ASSERT_TRUE(ShownScaleOf(cube));
    EXPECT_EQ(ShownScaleOf(cube)->scale, scale);
    // A deep copy, so drawing the scale again cannot change the saved picture. The two must match
    // pixel for pixel.
    const QImage shown = cube->Image->Picture().image().copy();
    ApplyScale(cube, scale); // the plane's values through the scale, drawn afresh
    EXPECT_EQ(shown, cube->Image->Picture().image());
    // Viridis, not the first view's grey.
    const Bgr p = pixelOf(*cube->Image, 20, 20);
    EXPECT_FALSE(p.b == p.g && p.g == p.r) << p.b << " " << p.g << " " << p.r;
}

// ------------------------------------------------------------ pixel table

TEST_F(FitsInfoWindows, PixelTableFollowsTheMouseWithValuesBlanksAndEdges)
{
    // The table is shown before any window is open and follows the windows opened after it.
    info().PixelAction->trigger();
    PixelTable &table = *info().Pixels();
    ASSERT_TRUE(table.isVisible());
    TChild *sci = openFits(QStringLiteral("mef.fits"));
    // move takes zero-based pixels; Where and the column headers show them one-based, as (39, 35)
    // and 39. Values in SCI are 10 times y plus x plus 0.25, so (38, 34) holds 378.25.
    move(sci, 38, 34);
    ASSERT_EQ(table.Table->rowCount(), 5);
    // Centre cell: the pixel under the mouse; its neighbours around it.
    EXPECT_EQ(table.CellText(2, 2), QStringLiteral("378.25"));
    // CellText takes the column first: column 3 is x + 1 = 39, giving 379.25, and row 1 is y - 1 =
    // 33, giving 368.25.
    EXPECT_EQ(table.CellText(3, 2), QStringLiteral("379.25"));
    EXPECT_EQ(table.CellText(2, 1), QStringLiteral("368.25"));
    EXPECT_EQ(table.Table->item(2, 2)->background().color(), QColor(255, 220, 120));
    // Beyond the picture's last row and column the cells stay empty.
    EXPECT_EQ(table.CellText(4, 3), QString());
    EXPECT_EQ(table.CellText(3, 4), QString());
    EXPECT_EQ(table.Table->horizontalHeaderItem(2)->text(), QStringLiteral("39"));
    EXPECT_EQ(table.Where->text(), QStringLiteral("(39, 35)"));

    // With 9 cells the centre is cell 4, and cell (0, 0) is pixel (34, 30): 300 + 34 + 0.25. Cell
    // (8, 0) is x = 42, outside the picture.
    table.SetSize(9);
    EXPECT_EQ(table.Table->rowCount(), 9);
    EXPECT_EQ(table.CellText(4, 4), QStringLiteral("378.25"));
    EXPECT_EQ(table.CellText(0, 0), QStringLiteral("334.25"));
    EXPECT_EQ(table.CellText(8, 0), QString());

    // Blanks are marked.
    TChild *err = OpenFitsFrame(main.Windows(), path(QStringLiteral("mef.fits")), 3, 1);
    table.SetSize(5);
    // The size is set before the move. Cell (1, 1) is pixel (0, 0), the blank that Text showed as
    // "nan". ERR values are 100 plus x plus 10 times y, so the centre (1, 1) holds 111.
    move(err, 1, 1);
    EXPECT_EQ(table.CellText(1, 1), QStringLiteral("blank"));
    EXPECT_EQ(table.CellText(2, 2), QStringLiteral("111"));

    // A picture has no values to tabulate.
    writeBitmap(path(QStringLiteral("p.bmp")), uniform(8, 8, Qt::red));
    // Over a bitmap, the place and the cells are cleared rather than left at the last FITS values.
    TChild *picture = open(path(QStringLiteral("p.bmp")), 1);
    ASSERT_TRUE(picture);
    move(picture, 5, 6);
    EXPECT_EQ(table.Where->text(), QString());
    EXPECT_EQ(table.CellText(2, 2), QString());
}

} // namespace

// ------------------------------------------------------- telvane-ops words

namespace {

class FitsInfoWords : public testing::Test {
protected:
    QTemporaryDir dir;
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        writeFitsInfoFiles(dir.path());
    }
    // Each run is handed the folder that holds the written files, and the words name them by bare
    // file name.
    Outcome ops(const QStringList &words) { return run(kOps, words, dir.path()); }
};

TEST_F(FitsInfoWords, HduShowsTheChosenImageInThePlaceOfTheOld)
{
    // "pixel 4 2" gives 124, the value Text(4, 2) read apart, so the word takes zero-based
    // coordinates.
    const Outcome r = ops({"open", "mef.fits", "hdu", "3", "info", "pixel", "4", "2"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("hdu=3\nplanes=1\ncaption=mef.fits [3: ERR]\n"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nvalue=124\n"))) << r.out.toStdString();
    // One window: the new one took the old one's place.
    EXPECT_TRUE(r.out.contains(QStringLiteral("windows=1\n"))) << r.out.toStdString();
}

TEST_F(FitsInfoWords, PlaneAndHeaderPrintWhatTheWindowShows)
{
    Outcome r = ops({"open", "cube.fits", "plane", "3", "pixel", "2", "1", "header"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("plane=3\ncaption=cube.fits (平面 3 / 4)\nvalue=3012\n")))
        << r.out.toStdString();
    // Each printed card is "card=" followed by the full 80-character card, and END is left out.
    const QStringList cards = r.out.split(u'\n').filter(QRegularExpression(QStringLiteral("^card=")));
    ASSERT_GE(cards.size(), 8);
    EXPECT_TRUE(cards[0].startsWith(QStringLiteral("card=SIMPLE  =                    T"))) << cards[0].toStdString();
    for (const QString &card : cards)
        EXPECT_EQ(card.size(), 5 + 80) << card.toStdString();
    EXPECT_EQ(cards.filter(QStringLiteral("NAXIS3  =                    4")).size(), 1);
    EXPECT_EQ(cards.filter(QStringLiteral("OBJECT  = 'M 31    '")).size(), 1);
    EXPECT_FALSE(cards.last().startsWith(QStringLiteral("card=END")));
}

TEST_F(FitsInfoWords, RefusalsSayWhyWithTheirStatus)
{
    writeBitmap(dir.filePath(QStringLiteral("p.bmp")), uniform(8, 8, Qt::red));
    struct Case {
        QStringList words;
        int status;
        const char *says;
    } const cases[] = {
        {{"open", "cube.fits", "plane", "5"}, 2, "its planes are 1 to 4"},
        {{"open", "cube.fits", "plane", "0"}, 2, "its planes are 1 to 4"},
        {{"open", "cube.fits", "plane", "x"}, 2, "not a whole number for 'plane'"},
        {{"open", "mef.fits", "hdu", "2"}, 2, "HDU 2 of"},
        {{"open", "mef.fits", "hdu", "9"}, 2, "its images are in HDU 1 (SCI), 3 (ERR)"},
        {{"open", "mef.fits", "hdu", "-1"}, 2, "holds no image"},
        {{"hdu", "1"}, 1, "there is no image window"},
        {{"open", "p.bmp", "header"}, 1, "holds no FITS data"},
        {{"open", "p.bmp", "plane", "2"}, 1, "holds no FITS data"},
    };
    for (const Case &c : cases) {
        const Outcome r = ops(c.words);
        EXPECT_EQ(r.status, c.status) << c.words.join(u' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
    }
}

} // namespace
