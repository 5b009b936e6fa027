/*
 * Checks the forms layer's platform services against known inputs: date formatting, meminfo-style
 * text parsing, the live machine's memory, OS, CPU and tick readings, file deletion, window
 * centring, the up-down control's stepping, and the file dialog's filter conversion and Execute.
 * Most tests call the functions directly. The Execute test instead installs a ScriptedSeam through
 * SeamScope: its onFile callback answers in place of the user, and its recorded boxes show the
 * caption the dialog passed.
 */
#include "forms/FileDialog.h"
#include "forms/Platform.h"
#include "tests/support/ScriptedSeam.h"
#include "forms/UpDown.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace forms;

namespace {

TEST(DateTimeToStr, JapaneseShortDateAndLongTime)
{
    // Year, month and day are zero-padded and joined by slashes, then a space and the zero-padded
    // time joined by colons.
    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2002, 5, 12), QTime(14, 3, 27))), QStringLiteral("2002/05/12 14:03:27"));
    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2024, 1, 2), QTime(9, 5, 3))), QStringLiteral("2024/01/02 09:05:03"));
    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2024, 1, 2), QTime(0, 0, 1))), QStringLiteral("2024/01/02 00:00:01"));
    // A time of exactly midnight drops the time part altogether, while one second past midnight
    // still prints it in full.
    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2024, 1, 2), QTime(0, 0))), QStringLiteral("2024/01/02"));
}

TEST(MemInfo, TotalAndAvailableInBytes)
{
    // Values are read in kB and multiplied by 1024, and availPhys comes from MemAvailable, not
    // MemFree.
    const MemoryStatus s = ParseMemInfo(QStringLiteral("MemTotal:       16318480 kB\n"
                                                       "MemFree:         1000000 kB\n"
                                                       "MemAvailable:   12000000 kB\n"));
    EXPECT_EQ(s.totalPhys, 16318480ull * 1024);
    EXPECT_EQ(s.availPhys, 12000000ull * 1024);
    // More than 4 GiB does not wrap.
    EXPECT_GT(ParseMemInfo(QStringLiteral("MemTotal: 8388608 kB")).totalPhys, 0xFFFFFFFFull);
    // Lines without a recognised key and a MemTotal whose value is not numeric leave both fields
    // at zero instead of failing.
    const MemoryStatus none = ParseMemInfo(QStringLiteral("garbage\nMemTotal: lots kB\n"));
    EXPECT_EQ(none.totalPhys, 0u);
    EXPECT_EQ(none.availPhys, 0u);
}

TEST(Platform, ThisMachineIsDescribed)
{
    // Reads the real machine, so only bounds can be checked: some memory exists, and the available
    // amount never exceeds the total.
    const MemoryStatus m = GlobalMemoryStatus();
    EXPECT_GT(m.totalPhys, 0u);
    EXPECT_LE(m.availPhys, m.totalPhys);
    const OsVersion v = GetOsVersion();
    // The test expects platformId to be -1 here, with a non-empty name and release.
    EXPECT_EQ(v.platformId, -1);
    EXPECT_FALSE(v.name.isEmpty());
    EXPECT_FALSE(v.release.isEmpty());
    EXPECT_GE(LogicalCpuCount(), 1);
    const uint32_t a = GetTickCount();
    const uint32_t b = GetTickCount();
    EXPECT_LT(uint32_t(b - a), 60000u); // a difference, not a wrapped negative
}

TEST(Platform, DeleteFileReportsWhetherItDeleted)
{
    QTemporaryDir dir;
    // The name holds a space and square brackets, which DeleteFile must treat as literal
    // characters of the path.
    const QString path = dir.filePath(QStringLiteral("0 [x].fit"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(DeleteFile(path));
    EXPECT_FALSE(QFile::exists(path));
    // Deleting the file again, now that it is gone, must report false.
    EXPECT_FALSE(DeleteFile(path));
}

// Each half is an integer division of its own: odd sizes round each down.
TEST(Platform, CentredOriginHalvesScreenAndWindowSeparately)
{
    const struct {
        QSize screen, window;
        QPoint origin;
    } cases[] = {
        {{1024, 768}, {329, 515}, {348, 127}},                                         // the result window
        {{800, 600}, {329, 515}, {236, 43}},   {{1024, 768}, {900, 700}, {62, 34}},    // the main window
        {{1023, 767}, {331, 517}, {346, 125}}, {{640, 480}, {900, 700}, {-130, -110}}, // larger than the screen
    };
    // Example: for a 1024x768 screen and a 329x515 window, 512 - 164 = 348 and 384 - 257 = 127. A
    // window larger than the screen gives a negative origin, as with 320 - 450 = -130.
    for (const auto &c : cases)
        EXPECT_EQ(CentredOrigin(c.screen, c.window), c.origin) << c.screen.width() << "x" << c.screen.height();
}

TEST(UpDown, StepsByTheIncrementAndStopsAtTheEnds)
{
    // Range -30..25 with a step of 10, starting from 0.
    TUpDown u;
    u.setMin(-30);
    u.setMax(25);
    u.setIncrement(10);
    u.setPosition(0);
    QList<UDBtnType> clicks;
    QObject::connect(&u, &TUpDown::Click, [&](UDBtnType b) { clicks << b; });
    u.Step(UDBtnType::btNext);
    u.Step(UDBtnType::btNext);
    EXPECT_EQ(u.Position(), 20);
    // From 20, the next step would reach 30, past the maximum, so it is clamped to 25, and a
    // further step stays there.
    u.Step(UDBtnType::btNext);
    EXPECT_EQ(u.Position(), 25);
    u.Step(UDBtnType::btNext);
    EXPECT_EQ(u.Position(), 25);
    // Seven steps down from 25 give 15, 5, -5, -15 and -25, then clamp to -30 twice.
    for (int i = 0; i < 7; ++i)
        u.Step(UDBtnType::btPrev);
    EXPECT_EQ(u.Position(), -30);
    EXPECT_EQ(clicks.size(), 11); // every click is reported, also at the ends
    // With wrap on, stepping down from the minimum jumps to the maximum instead of stopping.
    u.setWrap(true);
    u.Step(UDBtnType::btPrev);
    EXPECT_EQ(u.Position(), 25);
    // setPosition clamps an out-of-range value to the maximum as well.
    u.setPosition(100000);
    EXPECT_EQ(u.Position(), 25);
}

TEST(UpDown, HugeIncrementsDoNotOverflow)
{
    // Position plus increment lies far beyond the int range, and the step must clamp to the
    // maximum instead of overflowing into a negative value.
    TUpDown u;
    u.setMin(-2147483647);
    u.setMax(2147483647);
    u.setIncrement(2147483647);
    u.setPosition(2147483647);
    u.Step(UDBtnType::btNext);
    EXPECT_EQ(u.Position(), 2147483647);
}

TEST(FileDialog, StoredFilterBecomesNameFilters)
{
    // Each display|pattern pair becomes "display (patterns)", with the semicolons between patterns
    // turned into spaces. The display text is kept as it is, even when it already lists patterns.
    EXPECT_EQ(TFileDialog::NameFilters(QStringLiteral(
                  "ビットマップ(*.bmp)|*.bmp|フィッツ(*.fit,*.fts,*.fits)|*.fts;*.fit;*.fits|ポータブル(*.ppm)|*.ppm")),
              (QStringList{QStringLiteral("ビットマップ(*.bmp) (*.bmp)"),
                           QStringLiteral("フィッツ(*.fit,*.fts,*.fits) (*.fts *.fit *.fits)"),
                           QStringLiteral("ポータブル(*.ppm) (*.ppm)")}));
    // An empty filter gives no entries, and a display text without a pattern gets an empty
    // parenthesis.
    EXPECT_TRUE(TFileDialog::NameFilters(QString()).isEmpty());
    EXPECT_EQ(TFileDialog::NameFilters(QStringLiteral("odd")), QStringList{QStringLiteral("odd ()")});
}

TEST(FileDialog, ExecuteKeepsTheChoiceOrNothing)
{
    // SeamScope installs the scripted seam for this scope, so Execute hands its request to onFile
    // instead of opening a real dialog.
    SeamScope scope;
    TFileDialog d(TFileDialog::Open);
    d.Title = QStringLiteral("Open an Image for Viewing");
    d.Filter = QStringLiteral("A|*.a|B|*.b");
    scope.seam.onFile = [](FileDialogRequest &r) {
        EXPECT_EQ(r.kind, FileDialogRequest::Open);
        // The request arrives with filterIndex 1. The callback answers 2, the second pair, which
        // matches the .b name it returns.
        EXPECT_EQ(r.filterIndex, 1);
        r.fileName = QStringLiteral("/tmp/星.b");
        r.filterIndex = 2;
        return true;
    };
    ASSERT_TRUE(d.Execute());
    EXPECT_EQ(d.FileName, QStringLiteral("/tmp/星.b"));
    EXPECT_EQ(d.FilterIndex, 2);
    EXPECT_EQ(scope.seam.boxes.back().caption, QStringLiteral("Open an Image for Viewing"));
    // A cancelled request must leave FileName unchanged, even though the callback wrote a new name
    // into the request.
    scope.seam.onFile = [](FileDialogRequest &r) {
        r.fileName = QStringLiteral("ignored");
        return false;
    };
    EXPECT_FALSE(d.Execute());
    EXPECT_EQ(d.FileName, QStringLiteral("/tmp/星.b"));
}

} // namespace
