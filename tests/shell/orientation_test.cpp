// "北を上" in the viewer: FITS frame windows shown with row 1 at the bottom
// and, where the WCS puts east on the right, mirrored left to right.  What
// the user sees under the mouse is what the readouts, a click's star and
// the star marks refer to; the bitmaps stay as stored.
#include "app/Viewer.h"
#include "shell/FitsFrame.h"
#include "shell/FitsInfo.h"
#include "shell/Navigation.h"
#include "shell/Opening.h"
#include "shell/Orientation.h"
#include "shell/StarTools.h"
#include "shell/WindowHost.h"
#include "tests/shell/ImageWindows.h"
#include "tests/shell/Programs.h"

#include <QAction>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QWheelEvent>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr int kW = 40, kH = 30;
constexpr int kStarX = 9, kStarY = 6; // a star off every middle line

// One 80-character header card.
std::string card(const char *key, const std::string &value)
{
    char text[81];
    std::snprintf(text, sizeof text, "%-8.8s= %20s", key, value.c_str());
    std::string out(text);
    out.resize(80, ' ');
    return out;
}

// The WCS of a frame: none, or TAN with the given CD diagonal (degrees a
// pixel).
struct Wcs {
    bool present = false;
    double cd11 = 0, cd22 = 0;
};

// A BITPIX -32 frame: a faint slope (no two mirror images alike), a little
// fixed noise and one star.
void writeSky(const QString &path, const Wcs &wcs, int width = kW, int height = kH)
{
    fitsimage::Values v(fitsimage::Storage::Float32, width, height, -32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double r2 = (x - kStarX) * (x - kStarX) + (y - kStarY) * (y - kStarY);
            const double noise = static_cast<double>((x * 7919 + y * 104729) % 13) * 0.7;
            v.as<float>()[static_cast<std::size_t>(y) * width + x] =
                static_cast<float>(1000 + 0.6 * x + 1.7 * y + noise + 6000 * std::exp(-r2 / (2 * 1.4 * 1.4)));
        }
    fitsimage::Info info;
    info.bitpix = -32;
    info.axes = {width, height};
    if (wcs.present) {
        info.header += card("CTYPE1", "'RA---TAN'") + card("CTYPE2", "'DEC--TAN'");
        info.header += card("CRPIX1", "20.5") + card("CRPIX2", "15.5");
        info.header += card("CRVAL1", "150.0") + card("CRVAL2", "30.0");
        info.header += card("CD1_1", std::to_string(wcs.cd11)) + card("CD1_2", "0.0");
        info.header += card("CD2_1", "0.0") + card("CD2_2", std::to_string(wcs.cd22));
    }
    QFile::remove(path);
    std::string reason;
    ASSERT_TRUE(fitsimage::WriteFits(QFile::encodeName(path).toStdString(), v, info, reason)) << reason;
}

// Where file pixel (x, y) is shown at zoom 1, turned as the case expects.
QPoint screenOf(int x, int y, bool horizontal, bool vertical)
{
    return {horizontal ? kW - 1 - x : x, vertical ? kH - 1 - y : y};
}

// A mouse event on the picture control at a point of the screen.
void mouseAt(TChild *c, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::NoButton)
{
    const QPointF pos(at);
    QMouseEvent e(type, pos, c->Image->mapToGlobal(pos), button,
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
    QCoreApplication::sendEvent(c->Image, &e);
}

class NorthUp : public ImageWindows {
protected:
    Orientation &orient() { return *ViewerOrientationOf(main); }
    StarTools &starTools() { return *main.Windows().findChild<StarTools *>(); }
    QString pixelStatus() { return main.statusBar()->findChild<QLabel *>(QStringLiteral("PixelStatus"))->text(); }
    TChild *openSky(const QString &name, const Wcs &wcs, int width = kW, int height = kH)
    {
        writeSky(path(name), wcs, width, height);
        const QList<TChild *> made = ViewerOpeningOf(main)->Open({path(name)});
        return made.size() == 1 ? made[0] : nullptr;
    }
    QImage shown(TChild *c) { return c->Image->grab().toImage(); }
};

struct TurnCase {
    const char *name;
    Wcs wcs;
    bool on;
    bool horizontal, vertical; // the turn expected
};

class Turned : public NorthUp, public testing::WithParamInterface<TurnCase> {};

// Every pixel is painted where the case says; the readout and a click
// there refer to that pixel.  The window is open before the choice is
// made, so that the choice re-shows it.
TEST_P(Turned, WhatIsUnderTheMouseIsWhatIsRead)
{
    const TurnCase &k = GetParam();
    TChild *c = openSky(QStringLiteral("sky.fits"), k.wcs);
    ASSERT_NE(c, nullptr) << errors().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(c->Zoom(), 1.0);
    // (As 24-bit rows: a grey picture may be kept at one byte a pixel.)
    const QImage before = c->Image->Picture().image().convertToFormat(QImage::Format_BGR888);
    orient().NorthUpAction->setChecked(k.on);
    EXPECT_EQ(orient().NorthUp(), k.on);

    const QImage seen = shown(c);
    ASSERT_EQ(seen.size(), QSize(kW, kH));
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Bgr stored = pixelOf(*c->Image, x, y);
            const QColor painted = seen.pixelColor(screenOf(x, y, k.horizontal, k.vertical));
            wrong += painted != QColor(stored.r, stored.g, stored.b);
        }
    EXPECT_EQ(wrong, 0) << "pixels not painted where the turn puts them";
    EXPECT_EQ(c->Image->Picture().image().convertToFormat(QImage::Format_BGR888), before)
        << "the bitmap itself changed";

    // The readout names the file pixel under the mouse (1-based); the
    // pixel table has its value in the middle.
    FitsInfo &info = *main.Windows().findChild<FitsInfo *>(QString(), Qt::FindDirectChildrenOnly);
    info.PixelAction->trigger();
    PixelTable &table = *info.Pixels();
    const int middle = table.Size() / 2;
    const struct {
        int x, y;
    } probes[] = {{0, 0}, {kW - 1, 0}, {0, kH - 1}, {kStarX, kStarY}, {31, 22}};
    for (const auto &p : probes) {
        mouseAt(c, QEvent::MouseMove, screenOf(p.x, p.y, k.horizontal, k.vertical));
        EXPECT_TRUE(pixelStatus().startsWith(QStringLiteral("FITS (%1, %2) ").arg(p.x + 1).arg(p.y + 1)))
            << p.x << "," << p.y << ": " << pixelStatus().toStdString();
        EXPECT_EQ(table.CellText(middle, middle), QString::fromStdString(FitsDataOf(c)->values.Text(p.x, p.y)))
            << p.x << "," << p.y;
    }

    // A left click on the star measures it.
    const QPoint star = screenOf(kStarX, kStarY, k.horizontal, k.vertical);
    mouseAt(c, QEvent::MouseButtonPress, star, Qt::LeftButton);
    mouseAt(c, QEvent::MouseButtonRelease, star, Qt::LeftButton);
    const QString measured = starTools().StatusLabel()->text();
    EXPECT_TRUE(measured.startsWith(QStringLiteral("星 (%1.").arg(kStarX)) &&
                measured.contains(QStringLiteral(", %1.").arg(kStarY)))
        << measured.toStdString();

    // The star's mark is drawn around where the star is painted: the
    // middle of the marks' green pixels is the star's middle on screen.
    starTools().Detect();
    ASSERT_EQ(c->Image->Marks().size(), 1u);
    const QImage marked = shown(c);
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const QColor p = marked.pixelColor(x, y);
            if (p.green() > p.red() + 60 && p.green() > p.blue() + 60) {
                sx += x + 0.5;
                sy += y + 0.5;
                ++n;
            }
        }
    ASSERT_GT(n, 0) << "no mark painted";
    EXPECT_NEAR(sx / n, star.x() + 0.5, 1.0);
    EXPECT_NEAR(sy / n, star.y() + 0.5, 1.0);
}

// CD1_1 < 0 with CD2_2 > 0 is east on the left with row 1 at the bottom.
INSTANTIATE_TEST_SUITE_P(Orientation, Turned,
                         testing::Values(TurnCase{"Off", {true, 2e-4, 2e-4}, false, false, false},
                                         TurnCase{"NoSky", {}, true, false, true},
                                         TurnCase{"EastLeft", {true, -2e-4, 2e-4}, true, false, true},
                                         TurnCase{"EastRight", {true, 2e-4, 2e-4}, true, true, true},
                                         TurnCase{"NorthDownEastLeft", {true, 2e-4, -2e-4}, true, false, true},
                                         TurnCase{"NorthDownEastRight", {true, -2e-4, -2e-4}, true, true, true}),
                         [](const testing::TestParamInfo<TurnCase> &i) { return std::string(i.param.name); });

// Zoomed (the picture stretched), each file pixel is painted over the part
// of the control the turn gives it.
TEST_F(NorthUp, ZoomedPictureIsTurned)
{
    TChild *c = openSky(QStringLiteral("sky.fits"), {true, 2e-4, 2e-4});
    ASSERT_NE(c, nullptr);
    orient().SetNorthUp(true);
    for (int k = 0; k < 2; ++k)
        main.Button1->click(); // "+"
    const double W = c->Image->width(), H = c->Image->height();
    ASSERT_GT(W, 1.5 * kW);
    const QImage seen = shown(c);
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The middle of the pixel's area, unturned, then mirrored both
            // ways (east on the right).
            const double cx = W - (x + 0.5) * W / kW, cy = H - (y + 0.5) * H / kH;
            const Bgr stored = pixelOf(*c->Image, x, y);
            wrong += seen.pixelColor(int(cx), int(cy)) != QColor(stored.r, stored.g, stored.b);
        }
    EXPECT_EQ(wrong, 0);

    // A paint of part of the control (a window showing only part of the
    // picture) paints it as the whole paint did.
    const QRect parts[] = {QRect(3, 5, int(W) / 3, int(H) / 4), QRect(int(W) / 2, int(H) / 3, int(W) / 2 - 1, 9)};
    for (const QRect &r : parts) {
        const QImage piece = c->Image->grab(r).toImage();
        int differ = 0;
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x)
                differ += piece.pixel(x, y) != seen.pixel(r.left() + x, r.top() + y);
        EXPECT_EQ(differ, 0) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    }
}

// Windows without FITS data (a bitmap, a benchmark-like plain picture)
// keep their rows as stored.
TEST_F(NorthUp, OnlyFitsWindowsTurn)
{
    writeBitmap(path(QStringLiteral("b.bmp")), uniform(8, 6, QColor(1, 2, 3)));
    const QList<TChild *> made = ViewerOpeningOf(main)->Open({path(QStringLiteral("b.bmp"))});
    ASSERT_EQ(made.size(), 1);
    orient().SetNorthUp(true);
    EXPECT_EQ(made[0]->Image->Turned(), forms::TImage::Turn{});
}

// Zoomed in and turned, centring on a file pixel brings that pixel to the
// middle of the view, and the view's centre is read back in file pixels.
TEST_F(NorthUp, CentringIsInFilePixels)
{
    TChild *c = openSky(QStringLiteral("sky.fits"), {true, 2e-4, 2e-4});
    ASSERT_NE(c, nullptr);
    orient().SetNorthUp(true);
    for (int k = 0; k < 3; ++k)
        main.Button1->click(); // "+"
    ASSERT_GT(c->Zoom().value_or(1), 1.5);
    c->SetClientSize(60, 50);
    QCoreApplication::processEvents();
    c->CentreOn(kStarX + 0.5, kStarY + 0.5);
    const QPointF centre = c->ViewCentre();
    EXPECT_NEAR(centre.x(), kStarX + 0.5, 1.0);
    EXPECT_NEAR(centre.y(), kStarY + 0.5, 1.0);
    QWidget *view = c->ScrollArea()->viewport();
    mouseAt(c, QEvent::MouseMove, c->Image->mapFrom(view, QPoint(view->width() / 2, view->height() / 2)));
    EXPECT_TRUE(pixelStatus().startsWith(QStringLiteral("FITS (%1, %2) ").arg(kStarX + 1).arg(kStarY + 1)))
        << pixelStatus().toStdString();

    // Flipping with the views in step keeps the file pixel at the middle
    // of a window that is not turned the same way (east on the left).
    TChild *plain = openSky(QStringLiteral("plain.fits"), {true, -2e-4, 2e-4});
    ASSERT_NE(plain, nullptr);
    plain->SetAutoSize(false);
    plain->SetClientSize(60, 50);
    QCoreApplication::processEvents();
    Navigation &nav = *ViewerNavigationOf(main);
    nav.ShowAt(plain, Navigation::ViewOf(c));
    QCoreApplication::processEvents();
    ASSERT_EQ(plain->Zoom(), c->Zoom());
    const QPointF there = plain->ViewCentre();
    EXPECT_NEAR(there.x(), centre.x(), 1.0);
    EXPECT_NEAR(there.y(), centre.y(), 1.0);
}

// Ctrl+wheel zooms about the mouse in a turned window: the file pixel under
// the mouse stays under it.
TEST_F(NorthUp, ZoomAboutTheMouseKeepsTheFilePixel)
{
    // Larger than its window, so that there is room to scroll.
    constexpr int w = 1200, h = 900, x = 700, y = 500;
    TChild *c = openSky(QStringLiteral("large.fits"), {true, 2e-4, 2e-4}, w, h);
    ASSERT_NE(c, nullptr);
    orient().SetNorthUp(true);
    QCoreApplication::processEvents();
    ASSERT_EQ(c->Zoom(), 1.0);
    c->CentreOn(x + 0.5, y + 0.5);
    QWidget *view = c->ScrollArea()->viewport();
    ASSERT_LT(view->width(), w);
    // Where file pixel (x, y) is shown, mirrored both ways.
    const QPoint at = c->Image->mapTo(view, QPoint(w - 1 - x, h - 1 - y));
    ASSERT_TRUE(view->rect().contains(at)) << at.x() << "," << at.y();
    auto readout = [&] {
        mouseAt(c, QEvent::MouseMove, c->Image->mapFrom(view, at));
        return pixelStatus();
    };
    const QString expected = QStringLiteral("FITS (%1, %2) ").arg(x + 1).arg(y + 1);
    ASSERT_TRUE(readout().startsWith(expected)) << readout().toStdString();
    for (int delta : {120, 120, -120}) {
        QWheelEvent e(at, view->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view, &e);
        EXPECT_TRUE(readout().startsWith(expected))
            << "zoom " << c->ZomN->text().toStdString() << ": " << readout().toStdString();
    }
}

// The choice lasts from one run to the next, and windows opened after it
// follow it.
TEST_F(NorthUp, TheChoiceIsRemembered)
{
    const QString ini = path(QStringLiteral("viewer.ini"));
    orient().Remember(std::make_unique<QSettings>(ini, QSettings::IniFormat));
    EXPECT_FALSE(orient().NorthUp()) << "off until chosen";
    orient().NorthUpAction->trigger();
    EXPECT_TRUE(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("view/northUp")).toBool());

    TChild *c = openSky(QStringLiteral("later.fits"), {});
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->Image->Turned().vertical) << "a window opened after the choice";

    // The next run takes it from the settings.
    orient().Remember(nullptr);
    orient().SetNorthUp(false);
    orient().Remember(std::make_unique<QSettings>(ini, QSettings::IniFormat));
    EXPECT_TRUE(orient().NorthUp());
    EXPECT_TRUE(orient().NorthUpAction->isChecked());
}

class OrientWord : public testing::Test {
protected:
    QTemporaryDir dir;
    QString file() const { return dir.filePath(QStringLiteral("sky.fits")); }
};

// The word turns the run's windows as the menu does; every other word's
// coordinates stay the file's (the toolbar's readout of a "move" is the
// same either way).
TEST_F(OrientWord, TurnsTheRunsWindows)
{
    ASSERT_TRUE(dir.isValid());
    writeSky(file(), {true, 2e-4, 2e-4});
    QString readout;
    for (const char *setting : {"on", "off"}) {
        const Outcome r =
            run(kOps, {QStringLiteral("open"), file(), QStringLiteral("orient"), QString::fromLatin1(setting),
                       QStringLiteral("info"), QStringLiteral("move"), QStringLiteral("9"), QStringLiteral("6"),
                       QStringLiteral("pixel"), QStringLiteral("9"), QStringLiteral("6")});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("\norient=%1\n").arg(QString::fromLatin1(setting))))
            << r.out.toStdString();
        const qsizetype at = r.out.indexOf(QStringLiteral("Label2="));
        ASSERT_GE(at, 0) << r.out.toStdString();
        const QString label = r.out.mid(at, r.out.indexOf(QLatin1Char('\n'), at) - at);
        if (readout.isEmpty())
            readout = label;
        EXPECT_EQ(label, readout) << "the move's readout depends on the turn";
    }
}

TEST_F(OrientWord, RefusesAnythingButOnOrOff)
{
    const struct {
        QStringList args;
        const char *says;
    } cases[] = {
        {{QStringLiteral("orient"), QStringLiteral("sideways")}, "orient: unknown setting 'sideways'"},
        {{QStringLiteral("orient"), QStringLiteral("ON")}, "unknown setting 'ON'"},
        {{QStringLiteral("orient")}, "missing arguments for 'orient'"},
    };
    for (const auto &k : cases) {
        const Outcome r = run(kOps, k.args);
        EXPECT_EQ(r.status, 2) << k.says;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(k.says))) << r.err.toStdString();
    }
    const Outcome help = run(kOps, {QStringLiteral("--help")});
    EXPECT_TRUE(help.out.contains(QStringLiteral("  orient on|off"))) << help.out.toStdString();
}

} // namespace
