// The viewer greys out the commands that would act on nothing for the active
// image window, as the active window changes.
#include "shell/CommandStates.h"
#include "tests/shell/ImageWindows.h"

#include <QAction>
#include <QMdiArea>
#include <QPushButton>
#include <QToolButton>

#include <map>
#include <set>
#include <vector>

namespace {

// Builds the four kinds of image window through the ImageWindows helpers and reports which named
// commands are enabled at the moment.
class CommandStatesTest : public ImageWindows {
public:
    // Every command whose state follows the active window, by name.
    std::map<std::string, QObject *> commands()
    {
        TMainForm &m = main;
        // 22 commands; N3, RGB1 and N5 are in none of the expected sets below, so every case here
        // expects them disabled.
        return {{"N1", m.N1},           {"M1", m.M1},           {"R1", m.R1},           {"RGB2", m.RGB2},
                {"N3", m.N3},           {"RGB1", m.RGB1},       {"P1", m.P1},           {"N8", m.N8},
                {"N2", m.N2},           {"N4", m.N4},           {"N6", m.N6},           {"N7", m.N7},
                {"N9", m.N9},           {"N5", m.N5},           {"Save1", m.Save1},     {"SaveButton", m.SaveButton},
                {"Button1", m.Button1}, {"Button2", m.Button2}, {"Button3", m.Button3}, {"Button4", m.Button4},
                {"UpDown1", m.UpDown1}, {"UpDown2", m.UpDown2}};
    }
    static bool enabled(QObject *o)
    {
        // An action is asked first because QAction is no widget; every other entry in commands()
        // is a widget.
        if (auto *a = qobject_cast<QAction *>(o))
            return a->isEnabled();
        return qobject_cast<QWidget *>(o)->isEnabled();
    }
    // The names of the enabled commands.
    std::set<std::string> enabledNow()
    {
        // A std::set, so comparing with the expected sets ignores order.
        std::set<std::string> on;
        for (const auto &[name, o] : commands())
            if (enabled(o))
                on.insert(name);
        return on;
    }

    TChild *bitmapWindow()
    {
        // Filter index 1 opens the file as a bitmap window, 2 as a frame and 3 as a pixmap,
        // matching the Active kinds the cases expect.
        writeBitmap(path(QStringLiteral("b.bmp")), uniform(4, 3, QColor(10, 20, 30)));
        return open(path(QStringLiteral("b.bmp")), 1);
    }
    TChild *frameWindow()
    {
        // A 30 x 30 frame whose shown values are 1000 + x*y.
        writeFrame(path(QStringLiteral("f.fits")), 30, 30, [](int x, int y) { return 1000 + x * y; });
        return open(path(QStringLiteral("f.fits")), 2);
    }
    TChild *pixmapWindow()
    {
        // A 2 x 1 binary PPM: header, then six bytes, three per pixel.
        writeBytes(path(QStringLiteral("p.ppm")), QByteArray("P6\n2 1\n255\n") + QByteArray::fromHex("0a141e28323c"));
        // The pixmap opening prints to standard output; it is captured and discarded to keep the
        // test's output quiet.
        testing::internal::CaptureStdout();
        TChild *c = open(path(QStringLiteral("p.ppm")), 3);
        testing::internal::GetCapturedStdout();
        return c;
    }
    TChild *loadedWindow()
    {
        writeBitmap(path(QStringLiteral("l.bmp")), uniform(5, 5, QColor(1, 2, 3)));
        // Opened through File > Open instead of the open button; a window made this way counts as
        // Plain.
        seam().onFile = [this](forms::FileDialogRequest &r) {
            r.fileName = path(QStringLiteral("l.bmp"));
            return true;
        };
        main.Open1->trigger();
        return main.ActiveMDIChild();
    }
};

// The bitmap's set; the frame's drops the N and M/R/RGB commands, the pixmap's also drops Button3
// and Button4, and the plain one keeps only P1, saving and the two UpDowns.
const std::set<std::string> kEverything = {
    "N1", "M1",    "R1",         "RGB2",    "P1",      "N8",      "N2",      "N4",      "N6",     "N7",
    "N9", "Save1", "SaveButton", "Button1", "Button2", "Button3", "Button4", "UpDown1", "UpDown2"};
const std::set<std::string> kFrame = {"P1",      "N8",      "Save1",   "SaveButton", "Button1",
                                      "Button2", "Button3", "Button4", "UpDown1",    "UpDown2"};
const std::set<std::string> kPixmap = {"P1", "N8", "Save1", "SaveButton", "Button1", "Button2", "UpDown1", "UpDown2"};
const std::set<std::string> kLoaded = {"P1", "Save1", "SaveButton", "UpDown1", "UpDown2"};

TEST_F(CommandStatesTest, EachKindEnablesWhatActsOnIt)
{
    // Non-null because the fixture's SetUp installed the viewer; the shipped-layout test below
    // shows it is null without that.
    ASSERT_NE(ViewerCommands(main), nullptr);
    EXPECT_EQ(enabledNow(), std::set<std::string>{}) << "no window: nothing to act on";
    EXPECT_EQ(ViewerCommands(main)->CurrentText(), QStringLiteral("there is no image window"));
    // Opening stays available.
    EXPECT_TRUE(main.Open1->isEnabled());
    EXPECT_TRUE(main.OpenButton->isEnabled());

    const struct {
        const char *name;
        TChild *(CommandStatesTest::*make)();
        const std::set<std::string> *enabled;
        CommandStates::Active active;
    } cases[] = {
        {"bitmap", &CommandStatesTest::bitmapWindow, &kEverything, CommandStates::Active::Bitmap},
        {"frame", &CommandStatesTest::frameWindow, &kFrame, CommandStates::Active::Frame},
        {"pixmap", &CommandStatesTest::pixmapWindow, &kPixmap, CommandStates::Active::Pixmap},
        {"File > Open", &CommandStatesTest::loadedWindow, &kLoaded, CommandStates::Active::Plain},
    };
    // Kept in case order, so made[k] pairs with cases[k] in the loop that revisits the windows.
    std::vector<TChild *> made;
    for (const auto &c : cases) {
        made.push_back((this->*c.make)());
        ASSERT_NE(made.back(), nullptr) << c.name << ": " << errors().join('\n').toStdString();
        EXPECT_EQ(enabledNow(), *c.enabled) << c.name;
        EXPECT_EQ(ViewerCommands(main)->Current(), c.active) << c.name;
    }
    // Back and forth between the windows, as the user activates them.
    for (int k : {0, 2, 1, 3, 0}) {
        main.MdiArea->setActiveSubWindow(made[k]->SubWindow());
        main.Activate(made[k]);
        EXPECT_EQ(enabledNow(), *cases[k].enabled) << "back to " << cases[k].name;
    }
    // Closing them all leaves nothing to act on.
    for (TChild *c : made)
        c->Close();
    // Frees the closed windows, then processes events so the state update that follows the closes
    // is delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(main.MDIChildCount(), 0);
    EXPECT_EQ(enabledNow(), std::set<std::string>{});
}

TEST_F(CommandStatesTest, AKindWrittenAfterTheWindowWasMadeCounts)
{
    // RGB separation makes each channel window active before it writes its
    // kind; the red one ends active and is a bitmap picture.
    ASSERT_NE(bitmapWindow(), nullptr);
    // Separation adds three channel windows to the source bitmap, four in all.
    main.RGB2->trigger();
    ASSERT_EQ(main.MDIChildCount(), 4);
    EXPECT_EQ(main.ActiveMDIChild()->Caption(), QStringLiteral("Red"));
    EXPECT_EQ(enabledNow(), kEverything);
    // Writing 2 into FilterI after the window exists switches it to the frame set, so the state
    // follows that field and not just its value at creation.
    main.ActiveMDIChild()->FilterI->setText(QStringLiteral("2"));
    EXPECT_EQ(enabledNow(), kFrame);
}

// Without the fixture: a main window on which InstallViewer is never called.
TEST(CommandStatesShipped, TheShippedLayoutKeepsItsStates)
{
    SeamScope scope;
    TMainForm main;
    main.show();
    EXPECT_EQ(ViewerCommands(main), nullptr);
    // A window made without the viewer changes none of the shipped states.
    TChild *c = main.NewChild();
    // Marking the window a bitmap would enable everything under the viewer; here every control
    // checked stays disabled.
    c->SetKind(kBitmapWindow);
    for (QWidget *w : {static_cast<QWidget *>(main.Button1), static_cast<QWidget *>(main.Button3),
                       static_cast<QWidget *>(main.UpDown1), static_cast<QWidget *>(main.SaveButton)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_FALSE(main.E1->menuAction()->isEnabled());
    EXPECT_FALSE(main.P2->menuAction()->isEnabled());
    c->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
