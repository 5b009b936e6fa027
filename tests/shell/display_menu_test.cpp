// The viewer's display menu on the offscreen platform: a choice re-renders
// the active frame window from its values and is checked; the first view
// stays until then; pictures have no scale; the dialog's histogram, limits
// and typed numbers; one scale for every frame window while flipping; the
// save dialog's picture formats.
#include "tests/shell/ImageWindows.h"

#include "shell/DisplayMenu.h"
#include "shell/FrameDisplay.h"
#include "shell/WindowHost.h"

#include <QAction>
#include <QImageReader>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <cmath>

namespace {

class DisplayMenus : public ImageWindows {
protected:
    DisplayMenu *menu = nullptr;
    void SetUp() override
    {
        ImageWindows::SetUp(); // the viewer's extras, the display menu among them
        menu = main.Windows().findChild<DisplayMenu *>();
        ASSERT_NE(menu, nullptr);
    }
    // A 40 x 30 real frame: a slope with a bright spot.
    TChild *openReal(const QString &name, double offset = 0)
    {
        const QString file = path(name);
        writeRealFrame(file, 40, 30,
                       [offset](int x, int y) { return offset + 100 + x + 2 * y + (x == 20 && y == 15 ? 5000 : 0); });
        TChild *c = open(file, 2);
        QCoreApplication::processEvents(); // the menu looks at the window once it is set up
        return c;
    }
    // The picture the engine renders from the window's values.
    static QImage rendered(TChild *c, const display::Scale &scale)
    {
        const std::optional<FrameValues> v = FrameValuesOf(c);
        EXPECT_TRUE(v.has_value());
        const display::Prepared p(v->frame, scale);
        QImage img(v->frame.width, v->frame.height, QImage::Format_BGR888);
        p.Render(0, 0, v->frame.width, v->frame.height, 1.0, img.bits(), img.bytesPerLine());
        return img;
    }
    static QImage shown(TChild *c) { return c->Image->Picture().image().convertToFormat(QImage::Format_BGR888); }
};

TEST_F(DisplayMenus, AChoiceRendersTheValuesAndIsChecked)
{
    TChild *c = openReal(QStringLiteral("a.fits"));
    ASSERT_NE(c, nullptr) << errors().join('\n').toStdString();
    // The first view stays: nothing checked, the picture as opening drew it.
    const QImage first = shown(c);
    EXPECT_FALSE(menu->StretchAction("linear")->isChecked());
    EXPECT_TRUE(menu->StretchAction("log")->isEnabled());
    EXPECT_FALSE(ShownScaleOf(c).has_value());
    menu->StretchAction("log")->trigger();
    menu->LimitsAction("zscale")->trigger();
    menu->ColormapAction("viridis")->trigger();
    const display::Scale expected{display::Stretch::Log, {display::Rule::ZScale}, display::Colormap::Viridis};
    ASSERT_TRUE(ShownScaleOf(c).has_value());
    EXPECT_TRUE(ShownScaleOf(c)->scale == expected);
    EXPECT_EQ(shown(c), rendered(c, expected));
    EXPECT_NE(shown(c), first);
    EXPECT_TRUE(menu->StretchAction("log")->isChecked());
    EXPECT_TRUE(menu->LimitsAction("zscale")->isChecked());
    EXPECT_TRUE(menu->ColormapAction("viridis")->isChecked());
    EXPECT_FALSE(menu->StretchAction("linear")->isChecked());
    // The base picture is as it was: the level buttons still read it.
    EXPECT_EQ(c->ImageZm->Picture().Width(), 40);
    EXPECT_TRUE(errors().isEmpty()) << errors().join('\n').toStdString();
}

// A window shown through a scale paints what it shows from the values, the
// part on the screen at a time: the whole picture is made only for a
// command that takes it, and then holds the same colours, blanks included.
TEST_F(DisplayMenus, AScaledWindowPaintsFromItsValuesAndMakesItsPictureOnlyWhenTaken)
{
    const QString file = path(QStringLiteral("b.fits"));
    writeRealFrame(file, 40, 30, [](int x, int y) { return x == 3 && y == 4 ? NAN : 100 + x * x + 3 * y; });
    TChild *c = open(file, 2);
    ASSERT_NE(c, nullptr) << errors().join('\n').toStdString();
    QCoreApplication::processEvents();
    menu->ColormapAction("heat")->trigger();
    menu->StretchAction("sqrt")->trigger();
    ASSERT_TRUE(c->Image->Deferred());
    const display::Scale expected{display::Stretch::Sqrt, {display::Rule::MinMax}, display::Colormap::Heat};
    const QImage want = rendered(c, expected);
    // At 1:1 and at zoom 3 (the "+" steps of the toolbar stretch the control).
    for (const int zoom : {1, 3}) {
        c->Image->setStretch(zoom != 1);
        c->Image->SetSize(40 * zoom, 30 * zoom);
        const QImage painted = c->Image->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(painted.size(), QSize(40 * zoom, 30 * zoom));
        int wrong = 0;
        for (int y = 0; y < painted.height(); ++y)
            for (int x = 0; x < painted.width(); ++x)
                wrong += (painted.pixel(x, y) & 0xFFFFFF) != (want.pixel(x / zoom, y / zoom) & 0xFFFFFF);
        EXPECT_EQ(wrong, 0) << "zoom " << zoom;
        EXPECT_TRUE(c->Image->Deferred()) << "zoom " << zoom;
    }
    const int blank = c->Image->Pixel(3, 4);
    EXPECT_EQ(blank, (255 << 16) | (96 << 8) | 0) << std::hex << blank; // the blank blue, as blue-green-red
    EXPECT_TRUE(c->Image->Deferred());
    EXPECT_EQ(shown(c), want);
    EXPECT_FALSE(c->Image->Deferred());
}

TEST_F(DisplayMenus, APictureHasNoScale)
{
    const QString file = path(QStringLiteral("p.bmp"));
    writeBitmap(file, uniform(8, 6, QColor(10, 20, 30)));
    TChild *c = open(file, 1);
    ASSERT_NE(c, nullptr);
    QCoreApplication::processEvents();
    EXPECT_FALSE(menu->StretchAction("asinh")->isEnabled());
    EXPECT_FALSE(menu->DialogAction->isEnabled());
    menu->StretchAction("asinh")->trigger(); // a disabled action does nothing
    EXPECT_EQ(pixelOf(*c->Image, 3, 3), (Bgr{30, 20, 10}));
    EXPECT_FALSE(ShownScaleOf(c).has_value());
}

TEST_F(DisplayMenus, TheDialogShowsTheHistogramAndTakesTypedAndDraggedLimits)
{
    TChild *c = openReal(QStringLiteral("a.fits"));
    ASSERT_NE(c, nullptr);
    menu->LimitsAction("minmax")->trigger();
    menu->DialogAction->trigger();
    ASSERT_TRUE(menu->Dialog()->isVisible());
    ScaleHistogram *h = menu->Histogram();
    EXPECT_EQ(h->Lo(), 100);
    EXPECT_EQ(h->Hi(), 5150);
    EXPECT_LE(h->From(), 100);
    EXPECT_GE(h->To(), 5150);
    EXPECT_EQ(menu->LoEdit()->text(), QStringLiteral("100"));
    EXPECT_EQ(menu->HiEdit()->text(), QStringLiteral("5150"));
    // Typed limits, in the values' units.
    menu->LoEdit()->setText(QStringLiteral("110"));
    menu->HiEdit()->setText(QStringLiteral("150.5"));
    emit menu->HiEdit()->editingFinished();
    ASSERT_TRUE(ShownScaleOf(c).has_value());
    EXPECT_EQ(ShownScaleOf(c)->limits.lo, 110);
    EXPECT_EQ(ShownScaleOf(c)->limits.hi, 150.5);
    EXPECT_TRUE(menu->LimitsAction("manual")->isChecked());
    EXPECT_EQ(shown(c), rendered(c, ShownScaleOf(c)->scale));
    // A value that is no number: a message, the scale as it was.
    menu->LoEdit()->setText(QStringLiteral("abc"));
    emit menu->LoEdit()->editingFinished();
    EXPECT_EQ(seam().messages().size(), 1);
    EXPECT_EQ(ShownScaleOf(c)->limits.lo, 110);
    // The upper limit dragged on the histogram.
    h->resize(406, 120);
    const double x = h->XOf(140);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, 60), QPointF(x, 60), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(h, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x, 60), QPointF(x, 60), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(h, &release);
    EXPECT_EQ(ShownScaleOf(c)->limits.lo, 110);
    EXPECT_NEAR(ShownScaleOf(c)->limits.hi, 140, (h->To() - h->From()) / 300);
}

TEST_F(DisplayMenus, OneScaleForEveryFrameWindowWhileFlipping)
{
    TChild *a = openReal(QStringLiteral("a.fits"));
    TChild *b = openReal(QStringLiteral("b.fits"), 1000);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const QImage firstOfA = shown(a);
    // Without it, a choice is the active window's own.
    menu->StretchAction("sqrt")->trigger();
    EXPECT_TRUE(ShownScaleOf(b).has_value());
    EXPECT_FALSE(ShownScaleOf(a).has_value());
    EXPECT_EQ(shown(a), firstOfA);
    main.Activate(a);
    EXPECT_FALSE(menu->StretchAction("sqrt")->isChecked()); // a shows its first view
    // With it, every frame window takes the choice and keeps it.
    menu->ApplyAllAction->setChecked(true);
    menu->StretchAction("asinh")->trigger();
    menu->LimitsAction("99")->trigger();
    const display::Scale common{display::Stretch::Asinh, {display::Rule::Percentile, 99}};
    for (TChild *c : {a, b}) {
        ASSERT_TRUE(ShownScaleOf(c).has_value());
        EXPECT_TRUE(ShownScaleOf(c)->scale == common);
        EXPECT_EQ(shown(c), rendered(c, common));
    }
    main.Activate(b);
    EXPECT_TRUE(menu->StretchAction("asinh")->isChecked());
    EXPECT_TRUE(menu->LimitsAction("99")->isChecked());
    // Off again: the next choice is the active window's only.
    menu->ApplyAllAction->setChecked(false);
    menu->ColormapAction("heat")->trigger();
    EXPECT_EQ(ShownScaleOf(b)->scale.colormap, display::Colormap::Heat);
    EXPECT_EQ(ShownScaleOf(a)->scale.colormap, display::Colormap::Grey);
}

TEST_F(DisplayMenus, TheSaveDialogWritesPngJpegAndTiffOfTheDisplayedPicture)
{
    TChild *c = openReal(QStringLiteral("a.fits"));
    ASSERT_NE(c, nullptr);
    menu->StretchAction("asinh")->trigger();
    const struct {
        const char *name, *format;
    } cases[] = {{"shown.png", "png"}, {"shown.JPG", "jpeg"}, {"shown.tiff", "tiff"}, {"shown.bmp", "bmp"}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        save(c, path(QString::fromLatin1(k.name)), false);
        EXPECT_TRUE(errors().isEmpty()) << errors().join('\n').toStdString();
        QImageReader reader(path(QString::fromLatin1(k.name)));
        EXPECT_EQ(reader.format(), QByteArray(k.format));
        const QImage back = reader.read().convertToFormat(QImage::Format_BGR888);
        ASSERT_EQ(back.size(), QSize(40, 30));
        if (QByteArray(k.format) != "jpeg") { // lossless
            EXPECT_EQ(back, shown(c));
        }
    }
}

} // namespace
