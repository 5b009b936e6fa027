// Flipping through a night and moving around a frame in the viewer: the
// window menu, next and previous, blinking, views kept in step, zoom about
// a point, zoom to fit and panning with the middle button.
#include "app/Viewer.h"
#include "shell/Navigation.h"
#include "shell/Opening.h"
#include "tests/shell/ImageWindows.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace {

class Flipping : public ImageWindows {
protected:
    // The Navigation object the viewer attached to the main form.
    Navigation &nav() { return *ViewerNavigationOf(main); }
    // Frames of w x h (a gradient, so that every one renders) and a bitmap.
    QList<TChild *> night(int frames, int w = 120, int h = 90, bool bitmap = false)
    {
        // Files are named f0.fits, f1.fits and so on, in the order they are opened.
        QStringList files;
        for (int k = 0; k < frames; ++k) {
            files << path(QStringLiteral("f%1.fits").arg(k));
            // Pixel value 1000 + k + (x + y) % 50. For example, frame 2 at (3, 4) holds 1009, so
            // each frame differs from the next.
            writeFrame(files.constLast(), w, h, [k](int x, int y) { return 1000 + k + (x + y) % 50; });
        }
        if (bitmap) {
            files << path(QStringLiteral("b.bmp"));
            // The bitmap goes last, so its window comes after all the frames.
            writeBitmap(files.constLast(), uniform(8, 6, QColor(1, 2, 3)));
        }
        // Returns the windows that opened, in file order. Tests compare the count with the file
        // count to catch files that failed to open.
        return ViewerOpeningOf(main)->Open(files);
    }
    QStringList listed()
    {
        // Emitted by hand, so the menu rebuilds its window entries just as it would when opened.
        emit nav().WindowMenu->aboutToShow();
        QStringList out;
        // Each separator clears what was collected, so only the entries after the last one remain.
        // The active window's entry gains " *", as in "&3 f2.fits *".
        bool after = false;
        for (QAction *a : nav().WindowMenu->actions()) {
            if (after)
                out << a->text() + (a->isChecked() ? QStringLiteral(" *") : QString());
            if (a->isSeparator())
                after = true; // the list follows the last separator
            if (a->isSeparator())
                out.clear();
        }
        return out;
    }
    // The picture coordinate at the centre of the view.
    static QPointF centreOf(TChild *c) { return c->ViewCentre(); }
};

TEST_F(Flipping, TheWindowMenuTilesCascadesAndListsTheWindows)
{
    const QList<QAction *> bar = main.MainMenu1->actions();
    // Last on the bar: the shipped items keep their places.
    EXPECT_EQ(bar.constLast(), nav().WindowMenu->menuAction());
    // V2 must still follow N10 directly, with the window menu added after both.
    EXPECT_EQ(bar.indexOf(main.V2), bar.indexOf(main.N10) + 1);

    const QList<TChild *> w = night(3);
    ASSERT_EQ(w.size(), 3) << errors().join('\n').toStdString();
    // Tiling must leave no two subwindows overlapping; every pair is checked.
    nav().TileAction->trigger();
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b)
            EXPECT_FALSE(w[a]->SubWindow()->geometry().intersects(w[b]->SubWindow()->geometry())) << a << b;
    nav().CascadeAction->trigger();
    // Each later window in a cascade sits further right and further down.
    EXPECT_LT(w[0]->SubWindow()->pos().x(), w[1]->SubWindow()->pos().x());
    EXPECT_LT(w[1]->SubWindow()->pos().y(), w[2]->SubWindow()->pos().y());

    EXPECT_EQ(listed(), (QStringList{"&1 f0.fits", "&2 f1.fits", "&3 f2.fits *"}));
    // A window of the list is brought forward.
    emit nav().WindowMenu->aboutToShow();
    // The window list has three entries, so counting three back from the end gives the first one,
    // f0.fits.
    nav().WindowMenu->actions().at(nav().WindowMenu->actions().size() - 3)->trigger();
    EXPECT_EQ(main.ActiveMDIChild(), w[0]);
}

TEST_F(Flipping, NextAndPreviousGoRoundTheWindowsInTheOrderTheyWereMade)
{
    // Two frames plus the bitmap make three windows. The last one opened is active.
    const QList<TChild *> w = night(2, 120, 90, true);
    ASSERT_EQ(w.size(), 3) << errors().join('\n').toStdString();
    EXPECT_TRUE(nav().NextAction->shortcuts().contains(QKeySequence(Qt::Key_PageDown)));
    EXPECT_TRUE(nav().NextAction->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Tab)));
    EXPECT_TRUE(nav().PreviousAction->shortcuts().contains(QKeySequence(Qt::Key_PageUp)));
    EXPECT_TRUE(nav().PreviousAction->shortcuts().contains(QKeySequence(QKeySequence::PreviousChild)));
    ASSERT_EQ(main.ActiveMDIChild(), w[2]);
    // The keys themselves, typed into the active window's picture.
    main.activateWindow();
    // Keys are typed only if the window becomes active within two seconds; otherwise this part is
    // skipped. Starting from w[2], PageDown wraps to w[0], Ctrl+Tab goes to w[1], PageUp goes back
    // to w[0], and Ctrl+Shift+Backtab wraps to w[2].
    if (QTest::qWaitForWindowActive(&main, 2000)) {
        const struct {
            Qt::Key key;
            Qt::KeyboardModifiers mods;
            int then;
        } keys[] = {{Qt::Key_PageDown, Qt::NoModifier, 0},
                    {Qt::Key_Tab, Qt::ControlModifier, 1},
                    {Qt::Key_PageUp, Qt::NoModifier, 0},
                    {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 2}};
        for (const auto &k : keys) {
            QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : &main;
            QTest::keyClick(focus, k.key, k.mods);
            EXPECT_EQ(main.ActiveMDIChild(), w[k.then]) << k.key;
        }
    }
    // The steps start again from the bitmap. Next wraps to 0 and then 1; Previous goes to 0, wraps
    // to 2, then 1. The bitmap is included because the order is the order the windows were made.
    main.Activate(w[2]);
    const struct {
        QAction *action;
        int then;
    } steps[] = {{nav().NextAction, 0},
                 {nav().NextAction, 1},
                 {nav().PreviousAction, 0},
                 {nav().PreviousAction, 2},
                 {nav().PreviousAction, 1}};
    for (const auto &s : steps) {
        s.action->trigger();
        EXPECT_EQ(main.ActiveMDIChild(), w[s.then]) << s.then;
        // The toolbar shows the window that came forward.
        EXPECT_EQ(main.Edit1->text(), QStringLiteral("100.0%"));
    }
}

TEST_F(Flipping, BlinkCyclesTheFrameWindowsAtTheChosenIntervalUntilStopped)
{
    const QList<TChild *> w = night(2, 120, 90, true);
    ASSERT_EQ(w.size(), 3);
    // The interval lies between 0.2 and 5 seconds.
    nav().BlinkSeconds->setValue(0.05);
    // The spin box clamps to its range, so 0.05 becomes 0.2 and 60 becomes 5.
    EXPECT_DOUBLE_EQ(nav().BlinkSeconds->value(), 0.2);
    nav().BlinkSeconds->setValue(60);
    EXPECT_DOUBLE_EQ(nav().BlinkSeconds->value(), 5.0);
    nav().BlinkSeconds->setValue(0.5);
    nav().BlinkAction->trigger();
    EXPECT_TRUE(nav().BlinkTimer()->isActive());
    // The interval is the seconds in milliseconds: 0.5 gives 500.
    EXPECT_EQ(nav().BlinkTimer()->interval(), 500);
    // The bitmap is passed over: frames only, round.
    for (int then : {0, 1, 0, 1}) {
        // Starting from the active bitmap, each step lands on a frame: 0, 1, 0, 1.
        nav().BlinkStep();
        EXPECT_EQ(main.ActiveMDIChild(), w[then]) << then;
    }
    nav().BlinkSeconds->setValue(2);
    // Changing the seconds while blinking updates the running timer: 2 gives 2000 ms.
    EXPECT_EQ(nav().BlinkTimer()->interval(), 2000);
    // A second trigger stops the timer and also unchecks the action.
    nav().BlinkAction->trigger();
    EXPECT_FALSE(nav().BlinkTimer()->isActive());
    EXPECT_FALSE(nav().BlinkAction->isChecked());

    // No frame left: the blink stops by itself.
    nav().StartBlink();
    w[0]->Close();
    w[1]->Close();
    // Close only schedules deletion. Running the deferred deletes makes the two frames really gone
    // before the next step.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // With only the bitmap left, the step finds no frame and stops the timer.
    nav().BlinkStep();
    EXPECT_FALSE(nav().BlinkTimer()->isActive());
}

TEST_F(Flipping, KeptInStepTheNextFrameShowsTheSameZoomAndCentre)
{
    const QList<TChild *> w = night(2, 1200, 1000);
    ASSERT_EQ(w.size(), 2) << errors().join('\n').toStdString();
    main.Activate(w[0]);
    main.Button1->click(); // 200 %
    w[0]->CentreOn(300, 400);
    const QPointF centre = centreOf(w[0]);
    // Within one pixel, since the view centre need not fall exactly on the requested point.
    EXPECT_NEAR(centre.x(), 300, 1);
    EXPECT_NEAR(centre.y(), 400, 1);

    // Without it, each window keeps its own view.
    nav().NextAction->trigger();
    // w[1] is still at 100 %, and then w[0] is brought back before step-keeping is turned on.
    EXPECT_EQ(w[1]->Zoom(), 1.0);
    nav().PreviousAction->trigger();

    nav().SyncAction->setChecked(true);
    nav().NextAction->trigger();
    ASSERT_EQ(main.ActiveMDIChild(), w[1]);
    EXPECT_EQ(w[1]->Zoom(), 2.0);
    // The toolbar shows the zoom that was carried over to w[1].
    EXPECT_EQ(main.Edit1->text(), QStringLiteral("200.0%"));
    EXPECT_NEAR(centreOf(w[1]).x(), 300, 1);
    EXPECT_NEAR(centreOf(w[1]).y(), 400, 1);
    // Blinking too.
    w[1]->CentreOn(700, 600);
    // A blink step carries the centre as well, here from w[1] back to w[0], since there are only
    // two frames.
    nav().BlinkStep();
    ASSERT_EQ(main.ActiveMDIChild(), w[0]);
    EXPECT_NEAR(centreOf(w[0]).x(), 700, 1);
    EXPECT_NEAR(centreOf(w[0]).y(), 600, 1);
}

// A BITPIX -32 frame of w x h (a gradient) with a tangent-plane WCS whose
// reference pixel is (crpix1, crpix2); none when `sky` is false.
void writeSkyFrame(const QString &file, int w, int h, bool sky, double crpix1 = 0, double crpix2 = 0)
{
    fitsimage::Values v(fitsimage::Storage::Float32, w, h, -32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v.as<float>()[static_cast<std::size_t>(y) * w + x] = static_cast<float>(100 + (x + 2 * y) % 97);
    fitsimage::Info info;
    info.bitpix = -32;
    info.axes = {w, h};
    // Pads each card to 80 characters, the length of a FITS header record.
    auto card = [&info](const QString &text) { info.header += text.leftJustified(80, QLatin1Char(' ')).toStdString(); };
    if (sky) {
        card(QStringLiteral("CTYPE1  = 'RA---TAN'"));
        card(QStringLiteral("CTYPE2  = 'DEC--TAN'"));
        // The reference pixel is written with three decimals.
        card(QStringLiteral("CRPIX1  = %1").arg(crpix1, 0, 'f', 3));
        card(QStringLiteral("CRPIX2  = %1").arg(crpix2, 0, 'f', 3));
        card(QStringLiteral("CRVAL1  = 150.0"));
        card(QStringLiteral("CRVAL2  = 2.5"));
        card(QStringLiteral("CDELT1  = -0.0003"));
        card(QStringLiteral("CDELT2  = 0.0003"));
    }
    // Removed first, because each case writes files with the same names again.
    QFile::remove(file);
    std::string reason;
    ASSERT_TRUE(fitsimage::WriteFits(QFile::encodeName(file).toStdString(), v, info, reason)) << reason;
}

TEST_F(Flipping, KeptInStepBySkyPositionWhenEveryFrameHasAWcsElseByPixel)
{
    // The second frame's sky lies 40 columns and 25 rows further on; the
    // third frame, when there is one, has no WCS.
    const struct {
        const char *name;
        bool third;    // a frame without WCS beside them
        QPointF shift; // how far the centre moves from the first to the second
    } cases[] = {
        {"both with a WCS: by sky", false, {40, 25}},
        {"one frame without: by pixel", true, {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList files{path(QStringLiteral("a.fits")), path(QStringLiteral("b.fits"))};
        // Both frames share CRVAL, but b's reference pixel is 640.5 - 600.5 = 40 columns and 525.5
        // - 500.5 = 25 rows further on. So the same sky point lies at (340, 425) in b when it lies
        // at (300, 400) in a.
        writeSkyFrame(files[0], 1200, 1000, true, 600.5, 500.5);
        writeSkyFrame(files[1], 1200, 1000, true, 640.5, 525.5);
        if (c.third) {
            files << path(QStringLiteral("c.fits"));
            writeSkyFrame(files[2], 1200, 1000, false);
        }
        const QList<TChild *> w = ViewerOpeningOf(main)->Open(files);
        ASSERT_EQ(w.size(), files.size()) << errors().join('\n').toStdString();
        // Positions are matched by sky only when every open frame has a WCS. The third frame,
        // which has none, makes them match by pixel, with no shift.
        EXPECT_EQ(nav().BySky(), !c.third);
        main.Activate(w[0]);
        main.Button1->click(); // 200 %
        w[0]->CentreOn(300, 400);
        const QPointF from = centreOf(w[0]);
        nav().SyncAction->setChecked(true);
        nav().NextAction->trigger();
        ASSERT_EQ(main.ActiveMDIChild(), w[1]);
        EXPECT_EQ(w[1]->Zoom(), 2.0);
        EXPECT_NEAR(centreOf(w[1]).x(), from.x() + c.shift.x(), 1);
        EXPECT_NEAR(centreOf(w[1]).y(), from.y() + c.shift.y(), 1);
        // And back again.
        w[1]->CentreOn(700, 600);
        const QPointF there = centreOf(w[1]);
        nav().PreviousAction->trigger();
        ASSERT_EQ(main.ActiveMDIChild(), w[0]);
        EXPECT_NEAR(centreOf(w[0]).x(), there.x() - c.shift.x(), 1);
        EXPECT_NEAR(centreOf(w[0]).y(), there.y() - c.shift.y(), 1);
        // The windows are closed and really deleted, so the next case starts with none open and
        // BySky is judged only on its own frames.
        for (TChild *child : w)
            child->Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(Flipping, ZoomKeepsItsPointInPlaceFitsTheWindowAndTheMiddleButtonPans)
{
    const QList<TChild *> w = night(1, 1200, 1000);
    ASSERT_EQ(w.size(), 1) << errors().join('\n').toStdString();
    TChild *c = w[0];
    c->CentreOn(500, 400);
    // "+" and "-": the middle of the view stays on its picture point.
    for (QPushButton *b : {main.Button1, main.Button1, main.Button2}) {
        b->click();
        EXPECT_NEAR(centreOf(c).x(), 500, 1) << c->ZomN->text().toStdString();
        EXPECT_NEAR(centreOf(c).y(), 400, 1) << c->ZomN->text().toStdString();
    }
    EXPECT_EQ(c->Zoom(), 2.0);

    // Ctrl+wheel: about the mouse.
    QWidget *view = c->ScrollArea()->viewport();
    const QPoint at(120, 90);
    auto under = [&] {
        // Maps the viewport point into the picture widget and divides by the zoom, giving the
        // picture coordinate under the mouse.
        const QPoint p = c->Image->mapFrom(view, at);
        return QPointF(p.x() / *c->Zoom(), p.y() / *c->Zoom());
    };
    const QPointF before = under();
    auto wheel = [&](int delta, Qt::KeyboardModifiers mods) {
        QWheelEvent e(at, view->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase,
                      false);
        QCoreApplication::sendEvent(view, &e);
    };
    // Ctrl with one wheel notch up doubles the zoom and one notch down halves it. Each time the
    // point under the mouse stays within a pixel.
    wheel(120, Qt::ControlModifier);
    EXPECT_EQ(c->Zoom(), 4.0);
    EXPECT_NEAR(under().x(), before.x(), 1);
    EXPECT_NEAR(under().y(), before.y(), 1);
    wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(c->Zoom(), 2.0);
    EXPECT_NEAR(under().x(), before.x(), 1);
    wheel(-120, Qt::NoModifier); // a plain wheel scrolls as ever
    EXPECT_EQ(c->Zoom(), 2.0);
    // A picture loaded by File > 開く has no sizes to zoom by: left alone.
    writeBitmap(path(QStringLiteral("l.bmp")), uniform(50, 40, QColor(1, 2, 3)));
    // The scripted file dialog answers with the bitmap's path, so Open1 loads it without showing a
    // dialog.
    seam().onFile = [this](forms::FileDialogRequest &r) {
        r.fileName = path(QStringLiteral("l.bmp"));
        return true;
    };
    main.Open1->trigger();
    TChild *loaded = main.ActiveMDIChild();
    ASSERT_NE(loaded, c);
    QWheelEvent onLoaded(QPointF(10, 10), loaded->ScrollArea()->viewport()->mapToGlobal(QPoint(10, 10)), QPoint(),
                         QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(loaded->ScrollArea()->viewport(), &onLoaded);
    // Ctrl+wheel leaves the loaded picture's width unchanged and reports no error.
    EXPECT_EQ(loaded->Image->width(), 217);
    EXPECT_TRUE(errors().isEmpty()) << errors().join('\n').toStdString();
    // c is made active again for the drag and fit checks below.
    main.Activate(c);

    // The middle button drags the picture.
    QScrollBar *h = c->ScrollArea()->horizontalScrollBar();
    QScrollBar *v = c->ScrollArea()->verticalScrollBar();
    const int h0 = h->value(), v0 = v->value();
    auto mouse = [&](QEvent::Type type, QPoint p, Qt::MouseButtons held) {
        QMouseEvent e(type, p, view->mapToGlobal(p), Qt::MiddleButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &e);
    };
    // The mouse is dragged from (200, 200) to (150, 170) over two moves. Moving the picture left
    // by 50 and up by 30 moves the scroll bars forward by the same amounts, summed across the
    // moves.
    mouse(QEvent::MouseButtonPress, {200, 200}, Qt::MiddleButton);
    mouse(QEvent::MouseMove, {170, 190}, Qt::MiddleButton);
    mouse(QEvent::MouseMove, {150, 170}, Qt::MiddleButton);
    mouse(QEvent::MouseButtonRelease, {150, 170}, Qt::NoButton);
    EXPECT_EQ(h->value(), h0 + 50);
    EXPECT_EQ(v->value(), v0 + 30);

    // To fit: the whole picture in the window, one side filling it.
    nav().FitAction->trigger();
    const QSize room = c->ScrollArea()->size();
    EXPECT_LE(c->Image->width(), room.width());
    EXPECT_LE(c->Image->height(), room.height());
    // After fitting, at least one side must match the room within a pixel.
    EXPECT_TRUE(std::abs(c->Image->width() - room.width()) <= 1 || std::abs(c->Image->height() - room.height()) <= 1)
        << c->Image->width() << "x" << c->Image->height() << " in " << room.width() << "x" << room.height();
    // The toolbar's zoom box shows the new zoom, formatted as a percentage.
    EXPECT_EQ(main.Edit1->text(), forms::FormatPercent(*c->Zoom() * 100));
}

} // namespace
