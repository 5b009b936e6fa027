// Star measurement of image windows: on a FITS window's physical values
// (either reader), a benchmark-like frame's raw samples and a picture's
// grey values; the viewer's click, overlay and star table.
#include "tests/shell/ImageWindows.h"

#include "shell/StarTools.h"
#include "tests/stars/synthetic.h"

#include <QAction>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Truth {
    double x, y, amplitude;
};
// Four round Gaussian stars of FWHM 3.5 on a sky of 100 with noise 2,
// one of them close to the left edge.
const Truth kStars[] = {{40.3, 30.7, 3000}, {120.6, 35.2, 1500}, {75.25, 80.4, 6000}, {4.4, 70.5, 2500}};
constexpr double kFwhm = 3.5;

synthetic::Image field()
{
    synthetic::Image img(160, 110);
    for (const Truth &t : kStars)
        synthetic::AddStar(img, {false, kFwhm}, t.x, t.y, t.amplitude, 15);
    synthetic::AddNoise(img, 100, 2.0, 11);
    return img;
}

class StarWindows : public ImageWindows {
protected:
    StarTools &tools() { return *main.findChild<StarTools *>(); }
    TChild *openField(const QString &name)
    {
        const synthetic::Image img = field();
        const QString file = path(name);
        writeRealFrame(file, img.width, img.height, [&](int x, int y) { return img.at(x, y); });
        return open(file, 2);
    }
};

TEST_F(StarWindows, AStarOfAFitsFrameIsMeasuredOnItsPhysicalValues)
{
    TChild *c = openField(QStringLiteral("field.fits"));
    ASSERT_NE(c, nullptr) << errors().join('\n').toStdString();
    for (const Truth &t : kStars) {
        // Near the star, not on it: the search box finds it.
        const auto star = MeasureStarIn(c, std::round(t.x) + 2, std::round(t.y) - 1);
        ASSERT_TRUE(star.has_value()) << t.x << "," << t.y;
        EXPECT_NEAR(star->x, t.x, 0.1) << t.x;
        EXPECT_NEAR(star->y, t.y, 0.1) << t.y;
        EXPECT_NEAR(star->fwhm, kFwhm, kFwhm * 0.05) << t.x;
        EXPECT_NEAR(star->background, 100, 1.5) << t.x;
    }
    stars::Refusal why = stars::Refusal::Outside;
    EXPECT_FALSE(MeasureStarIn(c, 150, 100, {}, &why).has_value());
    EXPECT_EQ(why, stars::Refusal::NoSignal);
    EXPECT_FALSE(MeasureStarIn(c, -50, 20, {}, &why).has_value());
    EXPECT_EQ(why, stars::Refusal::Outside);

    const std::vector<stars::Star> found = DetectStarsIn(c);
    ASSERT_EQ(found.size(), std::size(kStars));
    // Brightest first.
    EXPECT_NEAR(found[0].x, kStars[2].x, 0.1);
    EXPECT_NEAR(found[0].y, kStars[2].y, 0.1);
}

TEST_F(StarWindows, FramesOfTheSixteenBitReaderAndPicturesAreMeasuredToo)
{
    // The same field as a 16-bit frame: measured on the file's values.
    const synthetic::Image img = field();
    const QString frame = path(QStringLiteral("frame.fits"));
    writeFrame(frame, img.width, img.height, [&](int x, int y) { return int(std::lround(img.at(x, y))); });
    TChild *c = open(frame, 2);
    ASSERT_NE(c, nullptr) << errors().join('\n').toStdString();
    const auto star = MeasureStarIn(c, 75, 80);
    ASSERT_TRUE(star.has_value());
    EXPECT_NEAR(star->x, kStars[2].x, 0.1);
    // A data value, not a display level: the file's own (its samples are
    // stored signed, BZERO 0, so they read 32768 below what the window shows).
    EXPECT_NEAR(star->peak, std::lround(img.at(75, 80)) - 32768, 1.0);

    // A bitmap of the field: its grey values.
    QImage picture(img.width, img.height, QImage::Format_RGB888);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const int g = std::clamp(int((img.at(x, y) - 90) / 24), 0, 255);
            picture.setPixelColor(x, y, QColor(g, g, g));
        }
    const QString bmp = path(QStringLiteral("field.bmp"));
    writeBitmap(bmp, picture);
    TChild *b = open(bmp, 1);
    ASSERT_NE(b, nullptr);
    const auto grey = MeasureStarIn(b, 41, 30);
    ASSERT_TRUE(grey.has_value());
    EXPECT_NEAR(grey->x, kStars[0].x, 0.25);
    EXPECT_NEAR(grey->y, kStars[0].y, 0.25);
    EXPECT_LE(grey->peak, 255);
    EXPECT_EQ(DetectStarsIn(b).size(), std::size(kStars));
}

TEST_F(StarWindows, PositionsFarOutsideEveryPictureAreRefusedAsOutside)
{
    // A FITS frame, a 16-bit frame and a bitmap: each path to the values.
    const synthetic::Image img = field();
    TChild *fits = openField(QStringLiteral("field.fits"));
    const QString frame = path(QStringLiteral("frame.fits"));
    writeFrame(frame, img.width, img.height, [&](int x, int y) { return int(std::lround(img.at(x, y))); });
    TChild *plain = open(frame, 2);
    const QString bmp = path(QStringLiteral("field.bmp"));
    writeBitmap(bmp, uniform(img.width, img.height, QColor(20, 20, 20)));
    TChild *picture = open(bmp, 1);
    ASSERT_TRUE(fits && plain && picture) << errors().join('\n').toStdString();

    const double far[][2] = {{-1e308, 0},    {2147483647.0, 0}, {0, 2147483647.0}, {-2147483648.0, -2147483648.0},
                             {1e300, 1e300}, {std::nan(""), 3}, {HUGE_VAL, 0}};
    for (TChild *c : {fits, plain, picture})
        for (const auto &p : far) {
            stars::Refusal why = stars::Refusal::NoSignal;
            EXPECT_FALSE(MeasureStarIn(c, p[0], p[1], {}, &why).has_value()) << p[0] << " " << p[1];
            EXPECT_EQ(why, stars::Refusal::Outside) << p[0] << " " << p[1];
        }

    // A click at the far end of the control at the smallest zoom.
    main.Activate(picture);
    picture->ZomN->setText(QStringLiteral("0.0625"));
    picture->Image->MouseDown(Qt::LeftButton, Qt::NoModifier, 2147483647, -2147483647);
    EXPECT_TRUE(tools().StatusLabel()->text().startsWith(QStringLiteral("星: なし")))
        << tools().StatusLabel()->text().toStdString();
    tools().StatusLabel()->clear();
    picture->Image->MouseDown(Qt::LeftButton, Qt::NoModifier, 300000000, -300000000);
    EXPECT_TRUE(tools().StatusLabel()->text().startsWith(QStringLiteral("星: なし")))
        << tools().StatusLabel()->text().toStdString();
}

TEST_F(StarWindows, AClickShowsTheMeasurementInTheStatusBarBesideTheToolbars)
{
    TChild *c = openField(QStringLiteral("field.fits"));
    ASSERT_NE(c, nullptr);
    main.Button1->click(); // zoom 200 %: the click's position is divided by the zoom
    QLabel *status = tools().StatusLabel();
    c->Image->MouseDown(Qt::LeftButton, Qt::NoModifier, 2 * 75, 2 * 80);
    EXPECT_TRUE(status->text().contains(QStringLiteral("FWHM 3."))) << status->text().toStdString();
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("星 (75.2"))) << status->text().toStdString();
    // The toolbar's own measurement of the click is there as always.
    EXPECT_TRUE(main.Label4->text().startsWith(QStringLiteral("FWHM = "))) << main.Label4->text().toStdString();
    // Another button measures nothing new; empty sky says so.
    const QString before = status->text();
    c->Image->MouseDown(Qt::RightButton, Qt::NoModifier, 2 * 40, 2 * 30);
    EXPECT_EQ(status->text(), before);
    c->Image->MouseDown(Qt::LeftButton, Qt::NoModifier, 2 * 150, 2 * 100);
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("星: なし"))) << status->text().toStdString();
}

// A click keeps the list's rule: on a spike of noise (a pixel far above
// the sky, one beside it half as far) the status bar says there is no star
// and why; a faint star the list keeps by its peak is shown.
TEST_F(StarWindows, AClickOnASpikeOfNoiseShowsNoStar)
{
    constexpr double sigma = 10;
    synthetic::Image img(160, 120);
    synthetic::AddStar(img, {false, 3.0}, 100.3, 60.4, 9 * sigma, 15);
    img.at(60, 90) += 10 * sigma;
    img.at(61, 90) += 4.5 * sigma;
    synthetic::AddNoise(img, 1000, sigma, 20);
    const QString file = path(QStringLiteral("spike.fits"));
    writeRealFrame(file, img.width, img.height, [&](int x, int y) { return img.at(x, y); });
    TChild *c = open(file, 2);
    ASSERT_NE(c, nullptr) << errors().join('\n').toStdString();
    QLabel *status = tools().StatusLabel();
    c->Image->MouseDown(Qt::LeftButton, Qt::NoModifier, 60, 90);
    EXPECT_EQ(status->text(), QStringLiteral("星: なし (SNR below the threshold)"));
    c->Image->MouseDown(Qt::LeftButton, Qt::NoModifier, 100, 61);
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("星 (100."))) << status->text().toStdString();
    const std::vector<stars::Star> listed = DetectStarsIn(c);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].keptByPeak);
}

TEST_F(StarWindows, DetectionMarksTheStarsAndListsThemSortably)
{
    TChild *c = openField(QStringLiteral("field.fits"));
    ASSERT_NE(c, nullptr);
    const QByteArray before(reinterpret_cast<const char *>(c->Image->Picture().ScanLine(30)), 3 * 160);
    tools().DetectAction->trigger();
    EXPECT_TRUE(errors().isEmpty()) << errors().join('\n').toStdString();

    // Circles over the picture, not in its bitmap.
    ASSERT_EQ(c->Image->Marks().size(), std::size(kStars));
    for (const auto &m : c->Image->Marks())
        EXPECT_GT(m.radius, 1.0);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(c->Image->Picture().ScanLine(30)), 3 * 160), before);

    QTableView *view = tools().Table();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(tools().TableWindow()->isVisible());
    auto *model = qobject_cast<QStandardItemModel *>(view->model());
    ASSERT_EQ(model->rowCount(), int(std::size(kStars)));
    EXPECT_TRUE(tools().TableSummary()->text().contains(QStringLiteral("星 4 個")))
        << tools().TableSummary()->text().toStdString();
    EXPECT_TRUE(tools().TableSummary()->text().contains(QStringLiteral("FWHM の中央値 3.")))
        << tools().TableSummary()->text().toStdString();
    // Sorted by SNR (column 5), as numbers.
    view->sortByColumn(5, Qt::AscendingOrder);
    for (int r = 1; r < model->rowCount(); ++r)
        EXPECT_LE(model->item(r - 1, 5)->data(Qt::UserRole).toDouble(),
                  model->item(r, 5)->data(Qt::UserRole).toDouble());
    view->sortByColumn(3, Qt::DescendingOrder);
    for (int r = 1; r < model->rowCount(); ++r)
        EXPECT_GE(model->item(r - 1, 3)->data(Qt::UserRole).toDouble(),
                  model->item(r, 3)->data(Qt::UserRole).toDouble());
}

// A threshold in the noise: the detection measures only the highest peaks,
// and the command says so in the table and the status bar, with the
// numbers the detection gives; a threshold above the noise says nothing.
TEST_F(StarWindows, DetectionSaysWhenItCappedItsCandidates)
{
    synthetic::Image img(200, 150);
    synthetic::AddNoise(img, 100, 2.0, 21);
    const QString file = path(QStringLiteral("noise.fits"));
    writeRealFrame(file, img.width, img.height, [&](int x, int y) { return img.at(x, y); });
    TChild *c = open(file, 2);
    ASSERT_NE(c, nullptr) << errors().join('\n').toStdString();

    stars::Options low;
    low.threshold = 0.5;
    low.maxCandidates = 50;
    const stars::Detection expected = DetectionIn(c, low);
    ASSERT_TRUE(expected.capped);
    tools().Detect(low);
    const QString note =
        QStringLiteral("注: 0.5σ ではノイズまで拾うため、%1σ で検出しました (ピーク %2 個のうち 50 個を測定)")
            .arg(expected.threshold, 0, 'g', 6)
            .arg(expected.candidates);
    EXPECT_TRUE(tools().TableSummary()->text().endsWith(QLatin1Char('\n') + note))
        << tools().TableSummary()->text().toStdString();
    EXPECT_EQ(tools().StatusLabel()->text(), note);
    EXPECT_EQ(qobject_cast<QStandardItemModel *>(tools().Table()->model())->rowCount(), int(expected.stars.size()));

    // The menu's command on the same frame: nothing capped, no note.
    tools().StatusLabel()->clear();
    tools().DetectAction->trigger();
    EXPECT_FALSE(tools().TableSummary()->text().contains(QStringLiteral("注:")))
        << tools().TableSummary()->text().toStdString();
    EXPECT_TRUE(tools().StatusLabel()->text().isEmpty()) << tools().StatusLabel()->text().toStdString();
}

TEST_F(StarWindows, ARowOfTheTableBringsItsStarToTheMiddleOfItsWindow)
{
    // A large frame, zoomed in, with a star far to the right and down.
    synthetic::Image img(1200, 900);
    synthetic::AddStar(img, {false, 4.0}, 700.3, 520.6, 5000, 15);
    synthetic::AddStar(img, {false, 4.0}, 60.3, 50.6, 4000, 15);
    synthetic::AddNoise(img, 100, 2.0, 5);
    const QString file = path(QStringLiteral("wide.fits"));
    writeRealFrame(file, img.width, img.height, [&](int x, int y) { return img.at(x, y); });
    TChild *c = open(file, 2);
    ASSERT_NE(c, nullptr);
    main.Button1->click(); // 200 %
    tools().DetectAction->trigger();
    auto *model = qobject_cast<QStandardItemModel *>(tools().Table()->model());
    ASSERT_EQ(model->rowCount(), 2);
    int far = model->item(0, 1)->data(Qt::UserRole).toDouble() > 600 ? 0 : 1;
    tools().ShowRow(far);
    QScrollArea *area = c->findChild<QScrollArea *>();
    ASSERT_NE(area, nullptr);
    const QSize viewport = area->viewport()->size();
    const double cx = area->horizontalScrollBar()->value() + viewport.width() / 2.0;
    const double cy = area->verticalScrollBar()->value() + viewport.height() / 2.0;
    EXPECT_NEAR(cx, 2 * 700.8, 2.0);
    EXPECT_NEAR(cy, 2 * 521.1, 2.0);
    EXPECT_EQ(main.ActiveMDIChild(), c);
}

} // namespace
