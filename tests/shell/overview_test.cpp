// The viewer's overview of the active window: the fitted picture, the
// visible part drawn on it, panning from it, following the active window,
// and whether it is shown kept from one run to the next.
#include "app/Viewer.h"
#include "shell/Navigation.h"
#include "shell/Opening.h"
#include "shell/Overview.h"
#include "tests/shell/ImageWindows.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Thumbnails of small pictures, in both layouts a picture may have.
TEST(OverviewThumbnail, EachPixelIsTheMeanOfTheSamplesOfItsPart)
{
    // 8 x 4, byte (x + 10 y) in blue, (2x) in green, 200 in red.
    QImage picture(8, 4, QImage::Format_BGR888);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            picture.setPixelColor(x, y, QColor(200, 2 * x, x + 10 * y));
    const struct {
        const char *name;
        QSize room;
        QSize size;
        // blue, green at (0, 0) and at the last pixel
        int b0, g0, bLast, gLast;
    } cases[] = {
        // 2 x 2 blocks: blue (0 + 1 + 10 + 11) / 4 = 5.5, rounded to 6; the
        // last (26 + 27 + 36 + 37) / 4 = 31.5, rounded to 32.
        {"halved", {4, 4}, {4, 2}, 6, 1, 32, 13},
        // 1:1: the picture itself.
        {"whole", {8, 100}, {8, 4}, 0, 0, 37, 14},
        // Enlarged: each source pixel repeated.
        {"doubled", {16, 100}, {16, 8}, 0, 0, 37, 14},
        // One block of 8 x 4: columns 1, 3, 5 and 7 of rows 0 to 3, blue
        // 4 + 15, green 8.
        {"one pixel", {1, 1}, {1, 1}, 19, 8, 19, 8},
        // Room 3 wide: blocks of 2, 3 and 3 columns; the last is columns 5,
        // 6, 7 of rows 2, 3, blue 189 / 6 = 31.5 rounded down, green 12.
        {"uneven", {3, 30}, {3, 2}, 6, 1, 31, 12},
    };
    for (QImage::Format format : {QImage::Format_BGR888, QImage::Format_RGB32}) {
        const QImage source = picture.convertToFormat(format);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            const QImage t = SampleThumbnail(source, c.room);
            ASSERT_EQ(t.size(), c.size);
            const QColor first = t.pixelColor(0, 0);
            const QColor last = t.pixelColor(t.width() - 1, t.height() - 1);
            EXPECT_EQ(first.blue(), c.b0);
            EXPECT_EQ(first.green(), c.g0);
            EXPECT_EQ(first.red(), 200);
            EXPECT_EQ(last.blue(), c.bLast);
            EXPECT_EQ(last.green(), c.gLast);
            EXPECT_EQ(last.red(), 200);
        }
    }
    EXPECT_TRUE(SampleThumbnail(QImage(), {10, 10}).isNull());
    EXPECT_TRUE(SampleThumbnail(picture, {0, 10}).isNull());
}

// Counts the paints of a widget.
class Paints : public QObject {
public:
    explicit Paints(QWidget *w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        count += e->type() == QEvent::Paint;
        return false;
    }
};

class Overviews : public ImageWindows {
protected:
    void SetUp() override
    {
        ImageWindows::SetUp();
        ov().ShowAction->trigger();
        ASSERT_TRUE(ov().isVisible());
    }
    Overview &ov() { return *ViewerOverviewOf(main); }
    TChild *frame(const QString &name, int w, int h)
    {
        writeFrame(path(name), w, h, [](int x, int y) { return 1000 + (x / 7 + y / 5) % 60; });
        const QList<TChild *> made = ViewerOpeningOf(main)->Open({path(name)});
        return made.size() == 1 ? made[0] : nullptr;
    }
    // The visible part of a window, in bitmap pixels, as its scroll bars say.
    static QRectF visibleOf(TChild *c)
    {
        const double z = *c->Zoom();
        const QScrollArea *s = c->ScrollArea();
        const QSize view = s->viewport()->size();
        const QSizeF shown = c->Image->size();
        const QRectF part(s->horizontalScrollBar()->value(), s->verticalScrollBar()->value(), view.width(),
                          view.height());
        const QRectF in = part.intersected(QRectF({0, 0}, shown));
        return QRectF(in.x() / z, in.y() / z, in.width() / z, in.height() / z);
    }
    // The bounds of the rectangle's colour on the painted overview.
    QRect paintedRectangle()
    {
        const QImage shot = ov().Canvas()->grab().toImage();
        QRect box;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y) == QColor(255, 64, 64))
                    box |= QRect(x, y, 1, 1);
        return box;
    }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons held)
    {
        QWidget *canvas = ov().Canvas();
        QMouseEvent e(type, at, canvas->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas, &e);
    }
};

TEST_F(Overviews, TheItemOfTheWindowMenuShowsAndHidesIt)
{
    Navigation &nav = *ViewerNavigationOf(main);
    const QList<QAction *> items = nav.WindowMenu->actions();
    ASSERT_TRUE(items.contains(ov().ShowAction));
    EXPECT_EQ(ov().ShowAction->text(), QStringLiteral("全体図(&O)"));
    EXPECT_TRUE(ov().ShowAction->isCheckable());
    EXPECT_TRUE(ov().ShowAction->isChecked());
    // Above the list of windows, which is rebuilt each time the menu opens.
    emit nav.WindowMenu->aboutToShow();
    EXPECT_TRUE(nav.WindowMenu->actions().contains(ov().ShowAction));
    ov().ShowAction->trigger();
    EXPECT_FALSE(ov().isVisible());
    EXPECT_FALSE(ov().ShowAction->isChecked());
}

TEST_F(Overviews, TheRectangleIsTheVisiblePartAfterZoomAndScroll)
{
    TChild *c = frame(QStringLiteral("f.fits"), 1200, 1000);
    ASSERT_NE(c, nullptr) << errors().join('\n').toStdString();
    const QRect pic = ov().PictureRect();
    // The whole frame fitted in the overview, its shape kept.
    ASSERT_FALSE(pic.isEmpty());
    EXPECT_NEAR(double(pic.width()) / pic.height(), 1.2, 0.02);
    EXPECT_TRUE(ov().Canvas()->rect().contains(pic));
    const double k = pic.width() / 1200.0;

    const struct {
        int zoomIn, zoomOut; // presses of "+" and "-" from 100 %
        QPointF centre;      // in bitmap pixels
    } cases[] = {
        {0, 0, {600, 500}}, {1, 0, {300, 400}}, {2, 0, {1150, 980}}, // the far corner: as far as it goes
        {2, 0, {0, 0}},     {0, 3, {600, 500}},                      // 12.5 %: the whole picture
    };
    for (const auto &k0 : cases) {
        SCOPED_TRACE(testing::Message() << "+" << k0.zoomIn << " -" << k0.zoomOut << " at " << k0.centre.x() << ","
                                        << k0.centre.y());
        const double z = std::ldexp(1.0, k0.zoomIn - k0.zoomOut);
        while (*c->Zoom() < z)
            main.Button1->click();
        while (*c->Zoom() > z)
            main.Button2->click();
        c->CentreOn(k0.centre.x(), k0.centre.y());
        const QRectF seen = visibleOf(c);
        const QRectF expected(pic.x() + seen.x() * k, pic.y() + seen.y() * k, seen.width() * k, seen.height() * k);
        const QRectF r = ov().VisibleRect();
        EXPECT_NEAR(r.left(), expected.left(), 0.5);
        EXPECT_NEAR(r.top(), expected.top(), 0.5);
        EXPECT_NEAR(r.right(), expected.right(), 0.5);
        EXPECT_NEAR(r.bottom(), expected.bottom(), 0.5);
        // And so it is drawn.
        const QRect drawn = paintedRectangle();
        EXPECT_LE(std::abs(drawn.left() - r.left()), 1.0) << drawn.left() << " " << r.left();
        EXPECT_LE(std::abs(drawn.top() - r.top()), 1.0) << drawn.top() << " " << r.top();
        EXPECT_LE(std::abs(drawn.right() + 1 - r.right()), 1.0) << drawn.right() << " " << r.right();
        EXPECT_LE(std::abs(drawn.bottom() + 1 - r.bottom()), 1.0) << drawn.bottom() << " " << r.bottom();
    }
    // What the window does shows at once: scrolled by its scroll bar, zoomed
    // by "+", the overview is painted anew.
    while (*c->Zoom() < 2)
        main.Button1->click();
    QCoreApplication::processEvents();
    const struct {
        const char *what;
        std::function<void()> change;
    } changes[] = {
        {"scrolled", [c] { c->ScrollArea()->horizontalScrollBar()->setValue(100); }},
        {"zoomed", [this] { main.Button1->click(); }},
        {"another window", [this] { frame(QStringLiteral("g.fits"), 300, 200); }},
    };
    for (const auto &change : changes) {
        Paints paints(ov().Canvas());
        change.change();
        QCoreApplication::processEvents();
        EXPECT_GT(paints.count, 0) << change.what;
    }
    main.Activate(c);
    while (*c->Zoom() > 0.125)
        main.Button2->click();
    // At 12.5 % the window shows it all.
    EXPECT_NEAR(ov().VisibleRect().width(), pic.width(), 0.5);
    EXPECT_NEAR(ov().VisibleRect().height(), pic.height(), 0.5);
}

TEST_F(Overviews, DraggingTheRectangleOrClickingAPointPansTheWindow)
{
    TChild *c = frame(QStringLiteral("f.fits"), 1200, 1000);
    ASSERT_NE(c, nullptr) << errors().join('\n').toStdString();
    main.Button1->click(); // 200 %
    c->CentreOn(400, 300);
    const QRect pic = ov().PictureRect();
    const double perCanvas = 1200.0 / pic.width(); // bitmap pixels per canvas pixel
    const QPointF before = c->ViewCentre();
    const QRectF r = ov().VisibleRect();

    // Taken off its centre and moved 30 right and 12 down, in three steps.
    const QPointF grab = r.center() + QPointF(3, -2);
    mouse(QEvent::MouseButtonPress, grab, Qt::LeftButton);
    // Taking it does not move it.
    EXPECT_NEAR(c->ViewCentre().x(), before.x(), perCanvas);
    EXPECT_NEAR(c->ViewCentre().y(), before.y(), perCanvas);
    mouse(QEvent::MouseMove, grab + QPointF(10, 4), Qt::LeftButton);
    mouse(QEvent::MouseMove, grab + QPointF(20, 8), Qt::LeftButton);
    mouse(QEvent::MouseMove, grab + QPointF(30, 12), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, grab + QPointF(30, 12), Qt::NoButton);
    EXPECT_NEAR(c->ViewCentre().x(), before.x() + 30 * perCanvas, perCanvas);
    EXPECT_NEAR(c->ViewCentre().y(), before.y() + 12 * perCanvas, perCanvas);
    EXPECT_NEAR(ov().VisibleRect().center().x(), r.center().x() + 30, 1);
    EXPECT_NEAR(ov().VisibleRect().center().y(), r.center().y() + 12, 1);
    // Moving without the button held moves nothing.
    const QPointF now = c->ViewCentre();
    mouse(QEvent::MouseMove, grab + QPointF(60, 30), Qt::NoButton);
    EXPECT_EQ(c->ViewCentre(), now);

    // A click beside the rectangle brings that point to the middle.
    const QPointF point(pic.x() + pic.width() * 0.8, pic.y() + pic.height() * 0.25);
    ASSERT_FALSE(ov().VisibleRect().contains(point));
    mouse(QEvent::MouseButtonPress, point, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, point, Qt::NoButton);
    EXPECT_NEAR(c->ViewCentre().x(), 0.8 * 1200, perCanvas);
    EXPECT_NEAR(c->ViewCentre().y(), 0.25 * 1000, perCanvas);
    EXPECT_TRUE(errors().isEmpty()) << errors().join('\n').toStdString();
}

TEST_F(Overviews, ItFollowsTheActiveWindowAndItsPicture)
{
    TChild *wide = frame(QStringLiteral("wide.fits"), 1200, 600);
    TChild *tall = frame(QStringLiteral("tall.fits"), 300, 900);
    ASSERT_TRUE(wide && tall) << errors().join('\n').toStdString();
    auto shape = [this] { return double(ov().PictureRect().width()) / ov().PictureRect().height(); };
    EXPECT_EQ(ov().Shown(), tall);
    EXPECT_NEAR(shape(), 1.0 / 3, 0.02);
    const qint64 tallKey = ov().Thumbnail().cacheKey();
    main.Activate(wide);
    EXPECT_EQ(ov().Shown(), wide);
    EXPECT_NEAR(shape(), 2.0, 0.02);
    // Back to a window seen before: its fitted picture is kept, not made anew.
    main.Activate(tall);
    EXPECT_EQ(ov().Thumbnail().cacheKey(), tallKey);
    main.Activate(wide);

    // The levels redraw the picture: the overview is made anew from it.
    const QImage before = ov().Thumbnail();
    main.Button3->click(); // "H": twice the contrast
    const QImage after = ov().Thumbnail();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_NE(after, before);
    EXPECT_EQ(after, OverviewThumbnail(*wide, ov().Thumbnail().size()));
    // ... once: the same picture gives the same image, not a new one.
    EXPECT_EQ(ov().Thumbnail().cacheKey(), after.cacheKey());

    // Closing the last window empties it.
    wide->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ov().Shown(), tall);
    tall->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ov().Shown(), nullptr);
    EXPECT_TRUE(ov().Thumbnail().isNull());
    EXPECT_TRUE(ov().PictureRect().isEmpty());
    EXPECT_TRUE(ov().VisibleRect().isEmpty());
    EXPECT_TRUE(paintedRectangle().isEmpty());
    // A click on the empty overview does nothing.
    mouse(QEvent::MouseButtonPress, QPointF(50, 50), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPointF(50, 50), Qt::NoButton);
    EXPECT_TRUE(errors().isEmpty()) << errors().join('\n').toStdString();
}

TEST_F(Overviews, WhetherItIsShownIsRemembered)
{
    const QString ini = path(QStringLiteral("viewer.ini"));
    auto settings = [&] { return std::make_unique<QSettings>(ini, QSettings::IniFormat); };
    // Shown now, hidden by the settings.
    settings()->setValue(QStringLiteral("overview/shown"), false);
    ov().Remember(settings());
    EXPECT_FALSE(ov().isVisible());
    ov().ShowAction->trigger();
    EXPECT_TRUE(ov().isVisible());
    EXPECT_TRUE(settings()->value(QStringLiteral("overview/shown")).toBool());
    ov().ShowAction->trigger();
    EXPECT_FALSE(settings()->value(QStringLiteral("overview/shown")).toBool());
    ov().ShowAction->trigger();
    // The next run takes it.
    ov().Remember(nullptr);
    ov().hide();
    ov().Remember(settings());
    EXPECT_TRUE(ov().isVisible());
}

} // namespace
