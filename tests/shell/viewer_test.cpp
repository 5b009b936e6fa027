// The viewer's commands through the real handlers: opening, saving, the
// readout and the star measurement, zoom, levels and the up-down controls.
#include "tests/shell/ImageWindows.h"

#include "shell/FitsFrame.h"
#include "ops/pixels/Frame.h"
#include "fitsimage/RawSamples.h"
#include "core/fits.h"
#include "core/plane_owner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>
#include <signal.h>
#include <sys/resource.h>

namespace {

// Adds nothing to ImageWindows: the tests drive the viewer only through its main window and the
// fixture's helpers open, path, save, move, press, errors and seam. In these calls, open's second
// argument is 1 for bitmaps, 2 for FITS and 3 for pixmaps, and a window's FilterI field later
// shows that same number.
class Viewer : public ImageWindows {};

// ---------------------------------------------------------------- FITS

TEST_F(Viewer, FitsFrameFieldsToolbarAndRendering)
{
    // The 245 x 245 grid of samples 10, 14, ... 986 holds 1000 but for one
    // sample 60025 above it: the mean is exactly 1001.  A sample at 990 is
    // off the grid.
    const QString file = path(QStringLiteral("frame.fits"));
    // Worked numbers for the sampling grid: (986 - 10) / 4 + 1 = 245 columns and rows, so 60025
    // samples. One sample raised by 60025 therefore adds exactly 1 to the mean. (14, 10) lies on
    // the grid; (990, 990) and the row y = 0 do not, so those samples change the picture but not
    // the statistics.
    writeFrame(file, 1000, 1000, [](int x, int y) {
        if (x == 14 && y == 10)
            return 1000 + 60025;
        if (x == 990 && y == 990)
            return 5;
        if (x == 0 && y == 0)
            return 1010;
        if (x == 1 && y == 0)
            return 1051;
        if (x == 2 && y == 0)
            return 60000;
        if (x == 3 && y == 0)
            return 900;
        return 1000;
    });
    // Set before opening so the check further down can show that opening a FITS file leaves this
    // control where it was, whereas opening a bitmap moves it to 255.
    main.UpDown1->setPosition(70);
    TChild *c = open(file, 2);
    ASSERT_NE(c, nullptr) << errors().join('\n').toStdString();
    EXPECT_TRUE(errors().isEmpty());
    // Each field of the new frame window, paired with the text it must hold; for a frame, MAX and
    // MIN stay empty.
    const struct {
        QLineEdit *field;
        const char *text;
    } fields[] = {{c->FilterI, "2"}, {c->DemX, "1000"}, {c->DemY, "1000"},    {c->ColN, "1"},
                  {c->ZomN, "1.00"}, {c->UndoFlg, "0"}, {c->Average, "1001"}, {c->Minimum, "1000"},
                  {c->MAX, ""},      {c->MIN, ""},      {c->Contrast, "1.0"}};
    for (const auto &f : fields)
        EXPECT_EQ(f.field->text(), QString::fromLatin1(f.text)) << f.field->objectName().toStdString();
    // A window opened from a FITS file carries no caption.
    EXPECT_TRUE(c->Caption().isEmpty());
    // The toolbar takes the zoom, the mean as its level box and the minimum as its floor box.
    EXPECT_EQ(main.Edit1->text(), QStringLiteral("100.0%"));
    EXPECT_EQ(main.Edit2->text(), QStringLiteral("1001"));
    EXPECT_EQ(main.Edit3->text(), QStringLiteral("1000"));
    EXPECT_EQ(main.UpDown1->Position(), 70);
    // Mean 1 above the minimum: 1010 shows 255 (clipped), 900 and 5 show 0.
    EXPECT_EQ(pixelOf(*c->Image, 0, 0), (Bgr{255, 255, 255}));
    EXPECT_EQ(pixelOf(*c->Image, 3, 0), (Bgr{0, 0, 0}));
    EXPECT_EQ(pixelOf(*c->Image, 990, 990), (Bgr{0, 0, 0}));
    EXPECT_EQ(pixelOf(*c->Image, 500, 500), (Bgr{0, 0, 0})); // FITS opening leaves the controls
    // A 1000 x 1000 frame cannot fit, so the window is expected to take the main client area less
    // 50 across and 100 down.
    EXPECT_EQ(c->ClientWidth(), main.ClientWidth() - 50);
    EXPECT_EQ(c->ClientHeight(), main.ClientHeight() - 100);
    // Raw samples in ImageZm, folded.
    EXPECT_EQ(pixelOf(*c->ImageZm, 2, 0), (Bgr{0, 60000 / 256, 60000 % 256}));
    // Pixel reads the sample back from those bytes, so 1051 comes back whole, although the grey
    // picture clips it to 255.
    EXPECT_EQ(c->ImageZm->Pixel(1, 0), 1051);
}

// The frame sequence's pictures in plain memory: the grey rendering and
// the raw samples, each as it was shown.
struct CapturedPictures {
    // Picture size in pixels. bytes is the buffer the frame sequence draws into; grey and raw are
    // copies of it taken at the two Show calls.
    int w, h;
    std::vector<uint8_t> bytes, grey, raw;
    // Hands out the buffer as 24-bit rows with a stride of exactly w * 3 bytes. Refilling it with
    // 0xff on every call makes each picture start from the same white buffer rather than from
    // whatever was drawn before.
    Rows24 Picture()
    {
        bytes.assign(std::size_t(w) * h * 3, 0xff);
        return {bytes.data(), std::ptrdiff_t(w) * 3, w, h};
    }
    // Snapshots the buffer as it stands when the grey picture is shown, so later drawing into
    // bytes leaves this copy unchanged; ShowRaw does the same for the raw picture.
    void ShowGrey() { grey = bytes; }
    void ShowRaw() { raw = bytes; }
};

// Flattens a window picture into rows of exactly 3 * Width bytes, dropping any padding past each
// scan line, so the result compares byte for byte with CapturedPictures' unpadded buffer. It reads
// Picture(), which the test below shows is what makes a deferred raw picture exist.
std::vector<uint8_t> rowsOf(const forms::TImage &image)
{
    const forms::Bitmap &b = image.Picture();
    std::vector<uint8_t> out;
    for (int y = 0; y < b.Height(); ++y)
        out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + 3 * b.Width());
    return out;
}

// A file's frame window holds its grey picture at one byte a pixel and
// makes the raw-sample picture only when a command reads it; the bytes are
// those of the frame sequence on planes, for the frame reader's files
// (unsigned and signed 16-bit) and the general reader's (reals with blanks,
// a stretched range).
TEST_F(Viewer, FitsWindowsHoldTheFrameSequencesPicturesAndMakeTheRawOneWhenRead)
{
    const int w = 203, h = 151;
    // Samples run 1000 to 1299 in a diagonal ramp, with a 9000 spike wherever x % 41 == 7 and y %
    // 23 == 5. For example, (48, 5), which is checked below.
    const auto field = [](int x, int y) {
        return 1000 + (x * 7 + y * 13) % 300 + ((x % 41 == 7 && y % 23 == 5) ? 9000 : 0);
    };
    // plain says whether the window is expected to come from the frame reader (true) or the
    // general reader (false). It also selects how the reference planes are built below.
    struct Case {
        const char *name;
        std::function<void(const QString &)> write;
        bool plain;
    } const cases[] = {
        {"unsigned 16-bit", [&](const QString &f) { writeFrame(f, w, h, field); }, true},
        {"signed 16-bit",
         [&](const QString &f) {
             // In the signed case each sample is moved down by 3000, so values run from -2000 to
             // 7299 and negative samples reach the raw picture.
             fitsimage::Values v(fitsimage::Storage::Int16, w, h, 16);
             for (int y = 0; y < h; ++y)
                 for (int x = 0; x < w; ++x)
                     v.as<int16_t>()[std::size_t(y) * w + x] = static_cast<int16_t>(field(x, y) - 3000);
             fitsimage::Info info;
             info.bitpix = 16;
             info.axes = {w, h};
             std::string why;
             ASSERT_TRUE(fitsimage::WriteFits(QFile::encodeName(f).toStdString(), v, info, why)) << why;
         },
         true},
        {"reals with blanks",
         [&](const QString &f) {
             // Column 9 is blank (NaN) below row 100, so the check at (9, 120) covers a blank
             // sample. Every other sample is scaled by 0.37 and shifted by -55.5.
             writeRealFrame(f, w, h, [&](int x, int y) { return x == 9 && y > 100 ? NAN : field(x, y) * 0.37 - 55.5; });
         },
         false},
    };
    for (const Case &c : cases) {
        // Every case writes the same file name, so the old file is removed first; otherwise a case
        // could read the previous case's bytes.
        const QString file = path(QStringLiteral("frame.fits"));
        QFile::remove(file);
        c.write(file);
        TChild *child = open(file, 2);
        ASSERT_NE(child, nullptr) << c.name << errors().join('\n').toStdString();
        // The window's FITS data, asserted present before its plain flag and values are read.
        const FrameData *data = FitsDataOf(child);
        ASSERT_NE(data, nullptr) << c.name;
        EXPECT_EQ(data->plain, c.plain) << c.name;

        // The sequence on planes, from the file (frame reader) or from the
        // window's values (general reader).
        PlaneOwner frame, display;
        if (c.plain) {
            // For plain files, the frame reader's own planes are the reference; any non-zero
            // return counts as a read failure.
            ASSERT_EQ(pixels::ReadFoldedFrame(QFile::encodeName(file).constData(), frame), 0) << c.name;
        } else {
            // For the general reader, the reference is rebuilt from the window's own values
            // through the raw mapping chosen for them, indexed frame[x][y].
            ASSERT_EQ(frame.allocate(w, h), 0);
            const fitsimage::RawMapping m = fitsimage::ChooseRawMapping(data->values);
            for (int x = 0; x < w; ++x)
                for (int y = 0; y < h; ++y)
                    frame[x][y] = fitsimage::RawSampleAt(data->values, m, x, y);
        }
        // ShowFrame runs on the reference planes with expected as its picture sink. Its statistics
        // give the texts that Average and Minimum must hold.
        ASSERT_EQ(display.allocate(w, h), 0);
        CapturedPictures expected{w, h, {}, {}, {}};
        const pixels::FrameShown shown = pixels::ShowFrame(frame.get(), display.get(), w, h, false, expected);
        EXPECT_EQ(child->Average->text(), forms::FloatToStr(shown.statistics.mean)) << c.name;
        EXPECT_EQ(child->Minimum->text(), forms::IntToStr(shown.statistics.minimum)) << c.name;

        // The grey picture is kept at one byte a pixel.
        EXPECT_EQ(child->Image->Picture().image().format(), QImage::Format_Grayscale8) << c.name;
        // Before anything reads it, the raw picture must not exist yet; the Pixel reads below must
        // answer without making it.
        ASSERT_TRUE(child->ImageZm->Deferred()) << c.name;
        for (const QPoint p : {QPoint(0, 0), QPoint(9, 120), QPoint(w - 1, h - 1), QPoint(48, 5)})
            EXPECT_EQ(child->ImageZm->Pixel(p.x(), p.y()), frame[p.x()][p.y()]) << c.name;
        // One column past the right edge reads -1.
        EXPECT_EQ(child->ImageZm->Pixel(w, 0), -1) << c.name;
        EXPECT_TRUE(child->ImageZm->Deferred()) << c.name; // the readout made nothing
        // Both comparisons are byte for byte against what ShowFrame drew. Reading ImageZm's
        // picture is the step that finally makes it.
        EXPECT_EQ(rowsOf(*child->Image), expected.grey) << c.name;
        EXPECT_EQ(rowsOf(*child->ImageZm), expected.raw) << c.name;
        EXPECT_FALSE(child->ImageZm->Deferred()) << c.name;
        // Closes the window, then lets events run so it is gone before the next case reopens the
        // same file name.
        child->Close();
        QCoreApplication::processEvents();
    }
}

TEST_F(Viewer, FitsMeanTenAboveMinimumShows0_50_255)
{
    // On the grid: 1000 at (10, 10), 1020 everywhere else would not give
    // exactly 10; take two values alternating over the 16 x 16 grid of a
    // 84 x 84 frame: half 1000, half 1020, mean 1010.
    const QString file = path(QStringLiteral("ten.fit"));
    // Row y = 1 is off the sampling grid and holds the four test values. Everywhere else is a
    // checkerboard of 4 x 4 blocks, so the grid points 10, 14, ... 70 alternate between 1000 and
    // 1020: 128 of each, mean 1010.
    writeFrame(file, 84, 84, [](int x, int y) {
        if (y == 1)
            return x == 0 ? 1000 : x == 1 ? 1010 : x == 2 ? 1061 : 2000;
        return ((x - 10) / 4 + (y - 10) / 4) % 2 == 0 ? 1000 : 1020;
    });
    TChild *c = open(file, 2);
    ASSERT_NE(c, nullptr) << errors().join('\n').toStdString();
    EXPECT_EQ(c->Average->text(), QStringLiteral("1010"));
    // Grey is (sample - 1000) * 50 / 10, clipped. 1000 gives 0 and 1010 gives 50; 1061 gives 305
    // and 2000 gives 500, both clipped to 255.
    const int expected[] = {0, 50, 255, 255};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(pixelOf(*c->Image, x, 1), (Bgr{expected[x], expected[x], expected[x]})) << x;
}

TEST_F(Viewer, FitsWithNothingToScaleOpensFlat)
{
    // Frames a pipeline makes every night: a bias or dark of one value, a
    // synthetic flat, frames too small for the sampling grid (taken over
    // every sample), and a frame of blanks only.
    const double nan = std::nan("");
    // Each case gives the mean and minimum texts expected and the greys at (0, 0), (1, 0) and the
    // last pixel.
    struct Case {
        const char *name;
        int w, h;
        std::function<double(int, int)> value;
        bool real;
        const char *mean, *minimum;
        int grey00, grey10, last; // shown at (0, 0), (1, 0) and the last pixel
    } const cases[] = {
        {"constant 16-bit", 100, 100, [](int, int) { return 1234; }, false, "1234", "1234", 50, 50, 50},
        {"constant real", 100, 100, [](int, int) { return 0.25; }, true, "0", "0", 50, 50, 50},
        {"constant grid, one sample above off it", 100, 100, [](int x, int y) { return x == 1 && y == 0 ? 900 : 700; },
         false, "700", "700", 50, 255, 50},
        {"5 x 5, every sample", 5, 5, [](int x, int y) { return 100 + x + 5 * y; }, false, "112", "100", 0, 4, 100},
        {"20 x 30, every sample", 20, 30, [](int x, int) { return x < 10 ? 10 : 30; }, false, "20", "10", 0, 0, 100},
        {"all blank", 40, 40, [nan](int, int) { return nan; }, true, "0", "0", 0, 0, 0},
    };
    // Worked examples. In 5 x 5 the samples run 100 to 124, with mean 112 and minimum 100, so 101
    // at (1, 0) shows 1 * 50 / 12 = 4 and 124 shows 24 * 50 / 12 = 100. In 20 x 30 the last
    // sample, 30, shows (30 - 10) * 50 / 10 = 100. Where mean equals minimum, a constant shows 50,
    // the 900 off the grid shows 255, and an all-blank frame shows 0.
    for (const Case &k : cases) {
        seam().boxes.clear();
        const QString file = path(QStringLiteral("flat.fits"));
        QFile::remove(file);
        // Real cases go through the real-valued writer so NaN blanks can be stored; the others are
        // cast to int for the 16-bit writer.
        if (k.real)
            writeRealFrame(file, k.w, k.h, k.value);
        else
            writeFrame(file, k.w, k.h, [&](int x, int y) { return int(k.value(x, y)); });
        TChild *c = open(file, 2);
        ASSERT_NE(c, nullptr) << k.name << ": " << errors().join('\n').toStdString();
        EXPECT_TRUE(errors().isEmpty()) << k.name;
        EXPECT_EQ(c->Average->text(), QString::fromLatin1(k.mean)) << k.name;
        EXPECT_EQ(c->Minimum->text(), QString::fromLatin1(k.minimum)) << k.name;
        // The level box shows the mean's whole part, worked out here from the expected mean text.
        EXPECT_EQ(main.Edit2->text(), QString::number(int(QString::fromLatin1(k.mean).toDouble()))) << k.name;
        EXPECT_EQ(main.Edit3->text(), QString::fromLatin1(k.minimum)) << k.name;
        EXPECT_EQ(pixelOf(*c->Image, 0, 0), (Bgr{k.grey00, k.grey00, k.grey00})) << k.name;
        EXPECT_EQ(pixelOf(*c->Image, 1, 0), (Bgr{k.grey10, k.grey10, k.grey10})) << k.name;
        EXPECT_EQ(pixelOf(*c->Image, k.w - 1, k.h - 1), (Bgr{k.last, k.last, k.last})) << k.name;
        // The level buttons keep their error where the mean is the minimum.
        if (QString::fromLatin1(k.mean) == QString::fromLatin1(k.minimum)) {
            const Bgr before = pixelOf(*c->Image, 1, 0);
            // With mean equal to minimum, the level button must raise exactly the one error shown
            // and leave the picture as it was.
            main.Button3->click();
            EXPECT_EQ(errors(), QStringList{QStringLiteral("不正な浮動小数点数演算命令")}) << k.name;
            EXPECT_EQ(pixelOf(*c->Image, 1, 0), before) << k.name;
        }
        c->Close();
        // Runs the deferred deletion so the closed window is destroyed before the next case opens
        // a new one under the same name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(Viewer, FilesTheReadersRefuseNameTheFileAndTheReason)
{
    // index is the reader open uses. reason is a fragment the error must contain; an empty one, as
    // for the garbage bitmap, matches any text, so only the file name is checked there.
    struct Case {
        const char *name, *file;
        QByteArray bytes;
        int index;
        const char *reason;
    } const cases[] = {
        {"missing FITS", "none.fits", QByteArray(), 2, "No such file or directory"},
        {"FITS folder", "folder.fits", QByteArray(), 2, "is a directory"},
        {"garbage FITS", "junk.fits", QByteArray(3000, 'x'), 2, "not SIMPLE or XTENSION"},
        {"truncated FITS", "cut.fits", QByteArray(), 2, "shorter than its data"},
        {"missing pixmap", "none.ppm", QByteArray(), 3, "No such file or directory"},
        {"pixmap folder", "folder.ppm", QByteArray(), 3, "is a directory"},
        {"garbage pixmap", "junk.ppm", QByteArray("hello"), 3, "magic P6"},
        {"garbage bitmap", "junk.bmp", QByteArray("BMxxxxxxxxxxxxxxxxxxxxxxx"), 1, ""},
        {"missing bitmap", "none.bmp", QByteArray(), 1, "No such file or directory"},
        {"bitmap folder", "folder.bmp", QByteArray(), 1, "is a directory"},
    };
    for (const Case &k : cases) {
        seam().boxes.clear();
        const QString file = path(QString::fromLatin1(k.file));
        if (QByteArray(k.name).endsWith("folder")) {
            // Folder cases make a directory under the file's name, so the path exists but is not a
            // regular file.
            ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromLatin1(k.file)));
        } else if (QByteArray(k.name).startsWith("truncated")) {
            // A 50 x 50 16-bit frame needs 5000 data bytes after its header. Keeping only one
            // 2880-byte FITS block plus 100 bytes cuts the data far short.
            writeFrame(file, 50, 50, [](int x, int) { return x; });
            QByteArray all = readBytes(file);
            writeBytes(file, all.left(2880 + 100));
        } else if (!k.bytes.isEmpty()) {
            writeBytes(file, k.bytes);
        }
        // The readers report on stdout. Capturing it keeps the run quiet and lets the check below
        // look for the file name in their line.
        testing::internal::CaptureStdout();
        TChild *c = open(file, k.index);
        const std::string out = testing::internal::GetCapturedStdout();
        // A refused file must give no window and exactly one error that names both the file and
        // the reason.
        EXPECT_EQ(c, nullptr) << k.name;
        EXPECT_EQ(main.MDIChildCount(), 0) << k.name;
        ASSERT_EQ(errors().size(), 1) << k.name;
        EXPECT_TRUE(errors()[0].contains(file)) << k.name << ": " << errors()[0].toStdString();
        EXPECT_TRUE(errors()[0].contains(QString::fromLatin1(k.reason))) << k.name << ": " << errors()[0].toStdString();
        // A reader that refused the file wrote its line (a FITS file that is
        // missing or no regular file is refused before any reader reads it).
        if (k.index != 1 && !QByteArray(k.name).startsWith("missing FITS") &&
            !QByteArray(k.name).startsWith("FITS folder")) {
            EXPECT_NE(out.find(file.toStdString()), std::string::npos) << k.name << ": the reader's line";
        }
    }
}

TEST_F(Viewer, FitsWrittenByAstropyOpensWithIndependentStatistics)
{
    // A name with spaces, brackets and non-ASCII characters, so the path must reach Python and the
    // reader intact.
    const QString file = path(QStringLiteral("astropy [1] + 星.fits"));
    // Sixty HISTORY cards of 80 bytes exceed the 36 cards that fit in one 2880-byte block, so the
    // header spans several blocks. The 30000 spike sits at (45, 35).
    const char *script = R"(
import sys
import numpy as np
from astropy.io import fits
h, w = 70, 90
y, x = np.mgrid[0:h, 0:w]
data = (1000 + (x * 7 + y * 13) % 400 + 30000 * (x == 45) * (y == 35)).astype(np.uint16)
hdu = fits.PrimaryHDU(data)
for k in range(60):
    hdu.header['HISTORY'] = 'a header of several blocks %d' % k
hdu.writeto(sys.argv[1], overwrite=True)
)";
    QProcess py;
    // The file name is passed as argv[1], so the script never has to quote it.
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), file});
    // /usr/bin/python3 with astropy is a test dependency: without it, or when
    // the script fails, the test fails.
    ASSERT_TRUE(py.waitForFinished(60000)) << "/usr/bin/python3: " << py.errorString().toStdString();
    ASSERT_EQ(py.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();

    TChild *c = open(file, 2);
    ASSERT_NE(c, nullptr) << errors().join('\n').toStdString();
    // The same arithmetic, written out here: the grid 10, 14, ... < side - 10.
    auto sample = [](int x, int y) { return 1000 + (x * 7 + y * 13) % 400 + (x == 45 && y == 35 ? 30000 : 0); };
    // The count is a double so the mean is a real division; the minimum starts above any 16-bit
    // value.
    double sum = 0, count = 0;
    int minimum = 65536;
    // For a 90 x 70 frame the grid is x = 10 to 78 and y = 10 to 58 in steps of 4, giving 18 x 13
    // samples. x = 45 is not on it, so the spike never enters the statistics.
    for (int x = 10; x < 80; x += 4)
        for (int y = 10; y < 60; y += 4) {
            sum += sample(x, y);
            count += 1;
            minimum = std::min(minimum, sample(x, y));
        }
    const double mean = sum / count;
    EXPECT_EQ(c->Average->text(), forms::FloatToStr(mean));
    EXPECT_EQ(c->Minimum->text(), QString::number(minimum));
    EXPECT_EQ(c->DemX->text(), QStringLiteral("90"));
    EXPECT_EQ(c->DemY->text(), QStringLiteral("70"));
    // The points include corners, the spike at (45, 35) and off-grid columns. Each grey follows
    // (sample - minimum) * 50 / (mean - minimum), truncated and clipped to 0..255, while the raw
    // readout returns the sample itself.
    for (int x : {0, 13, 45, 89})
        for (int y : {0, 35, 69}) {
            double q = ((sample(x, y) - minimum) * 50) / (mean - minimum);
            const int d = q > 255 ? 255 : q < 0 ? 0 : int(q);
            EXPECT_EQ(pixelOf(*c->Image, x, y), (Bgr{d, d, d})) << x << "," << y;
            EXPECT_EQ(c->ImageZm->Pixel(x, y), sample(x, y)) << x << "," << y;
        }
}

// ---------------------------------------------------------------- bitmaps

TEST_F(Viewer, BitmapFieldsToolbarAndPictures)
{
    // Red is 8x, green 12y and blue 77, so a swapped channel or a flipped row would show.
    QImage img(30, 20, QImage::Format_RGB888);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            img.setPixelColor(x, y, QColor(x * 8, y * 12, 77));
    const QString file = path(QStringLiteral("星 (1).bmp"));
    writeBitmap(file, img);
    // A stale level box, which opening a bitmap must overwrite with 255.
    main.Edit2->setText(QStringLiteral("7"));
    TChild *c = open(file, 1);
    ASSERT_NE(c, nullptr) << errors().join('\n').toStdString();
    EXPECT_EQ(c->Caption(), QStringLiteral("星 (1).bmp"));
    const struct {
        QLineEdit *field;
        const char *text;
    } fields[] = {{c->FilterI, "1"}, {c->MAX, "255"},   {c->MIN, "0"},     {c->DemX, "30"},   {c->DemY, "20"},
                  {c->ColN, "1"},    {c->ZomN, "1.00"}, {c->UndoFlg, "0"}, {c->Average, " "}, {c->Minimum, ""}};
    for (const auto &f : fields)
        EXPECT_EQ(f.field->text(), QString::fromLatin1(f.text)) << f.field->objectName().toStdString();
    EXPECT_EQ(main.Edit1->text(), QStringLiteral("100.0%"));
    EXPECT_EQ(main.Edit2->text(), QStringLiteral("255"));
    EXPECT_EQ(main.Edit3->text(), QStringLiteral("0"));
    // Opening a bitmap sets the up-down controls to the full byte range, 255 and 0.
    EXPECT_EQ(main.UpDown1->Position(), 255);
    EXPECT_EQ(main.UpDown2->Position(), 0);
    // A 30 x 20 picture fits, so the window's client area is exactly its size.
    EXPECT_EQ(c->ClientWidth(), 30);
    EXPECT_EQ(c->ClientHeight(), 20);
    // At (29, 19) the colour is red 232, green 228, blue 77, in Bgr order; both the shown picture
    // and the base picture hold it.
    EXPECT_EQ(pixelOf(*c->Image, 29, 19), (Bgr{77, 19 * 12, 29 * 8}));
    EXPECT_EQ(pixelOf(*c->ImageZm, 29, 19), (Bgr{77, 19 * 12, 29 * 8}));
}

// Little-endian helpers for hand-made bitmap files.
void put16(QByteArray &b, int at, int v)
{
    // Low byte first, as bitmap headers store their numbers.
    b[at] = char(v & 255);
    b[at + 1] = char((v >> 8) & 255);
}
// The same for 32 bits. A negative height cast to uint32_t is written in two's complement, which
// the bitmap format reads as rows stored top-down.
void put32(QByteArray &b, int at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b[at + k] = char((v >> (8 * k)) & 255);
}

// A bitmap file with a 40-byte header; `palette` entries (blue, green, red,
// 0), then the pixel data as given (rows bottom-up unless height < 0).
QByteArray bmpFile(int w, int h, int bits, int compression, const QByteArray &palette, const QByteArray &data,
                   const QByteArray &masks = QByteArray())
{
    // 54 bytes: a 14-byte file header and the 40-byte info header. They start zeroed, so fields
    // not set below, such as the resolutions, read 0.
    QByteArray b(54, '\0');
    b[0] = 'B';
    b[1] = 'M';
    // Pixel data starts after the header, any bit-field masks and the palette, in the order the
    // return below lays them out.
    const int off = 54 + int(masks.size()) + int(palette.size());
    // Offset 2 holds the whole file size, 10 the pixel data offset, 18 and 22 the width and
    // height, 26 the plane count, 28 the bits per pixel, 30 the compression, 34 the data size, and
    // 46 the palette entry count at 4 bytes an entry.
    put32(b, 2, uint32_t(off + data.size()));
    put32(b, 10, uint32_t(off));
    put32(b, 14, 40);
    put32(b, 18, uint32_t(w));
    put32(b, 22, uint32_t(h));
    put16(b, 26, 1);
    put16(b, 28, bits);
    put32(b, 30, uint32_t(compression));
    put32(b, 34, uint32_t(data.size()));
    put32(b, 46, uint32_t(palette.size() / 4));
    return b + masks + palette + data;
}

TEST_F(Viewer, BitmapsOfEveryDepthOpenWithThePixelsQtDecodes)
{
    // One palette entry: blue, green, red, and a zero fourth byte.
    auto entry = [](int b, int g, int r) {
        QByteArray e(4, '\0');
        e[0] = char(b);
        e[1] = char(g);
        e[2] = char(r);
        return e;
    };
    QByteArray grey16, grey256;
    // Palettes whose entries differ in every channel, so a channel read from the wrong place shows
    // in the comparison.
    for (int k = 0; k < 16; ++k)
        grey16 += entry(k * 17, 255 - k * 17, k * 5);
    for (int k = 0; k < 256; ++k)
        grey256 += entry(k, 255 - k, k / 2);
    const QByteArray two = entry(10, 20, 30) + entry(200, 210, 220);
    // 4 x 2 pictures; rows padded to 4 bytes.
    struct Case {
        // Compressions 0, 1 and 2 are, in the bitmap format, uncompressed, 8-bit run-length and
        // 4-bit run-length.
        const char *name;
        QByteArray file;
    } const cases[] = {
        {"1 bit", bmpFile(4, 2, 1, 0, two, QByteArray::fromHex("50000000a0000000"))},
        {"4 bits", bmpFile(4, 2, 4, 0, grey16, QByteArray::fromHex("0123000045670000"))},
        {"8 bits", bmpFile(4, 2, 8, 0, grey256, QByteArray::fromHex("00407fff10203040"))},
        {"8 bits top-down", bmpFile(4, -2, 8, 0, grey256, QByteArray::fromHex("00407fff10203040"))},
        {"8 bits RLE", bmpFile(4, 2, 8, 1, grey256, QByteArray::fromHex("021002030000042000000001"))},
        {"4 bits RLE", bmpFile(4, 2, 4, 2, grey16, QByteArray::fromHex("04120000049a0001"))},
        {"24 bits", bmpFile(4, 2, 24, 0, QByteArray(),
                            QByteArray::fromHex("010203040506070809"
                                                "0a0b0c"
                                                "111213141516171819"
                                                "1a1b1c"))},
        {"32 bits", bmpFile(4, 2, 32, 0, QByteArray(),
                            QByteArray::fromHex("01020300040506000708090010111200"
                                                "21222300242526002728290030313200"))},
    };
    for (const Case &k : cases) {
        seam().boxes.clear();
        const QString file = path(QStringLiteral("d.bmp"));
        writeBytes(file, k.file);
        // Qt's own decoding of the same bytes is the reference. It is converted to RGB888 so
        // pixelColor gives plain channels.
        QImage qt = QImageReader(file, "bmp").read();
        ASSERT_FALSE(qt.isNull()) << k.name;
        qt = qt.convertToFormat(QImage::Format_RGB888);
        TChild *c = open(file, 1);
        ASSERT_NE(c, nullptr) << k.name << errors().join('\n').toStdString();
        // The widths must agree before the loop indexes pixels by Qt's size.
        ASSERT_EQ(c->DemX->text(), QString::number(qt.width())) << k.name;
        for (int y = 0; y < qt.height(); ++y)
            for (int x = 0; x < qt.width(); ++x) {
                const QColor q = qt.pixelColor(x, y);
                // Every pixel of the base picture must match Qt's decoding, compared in Bgr order.
                EXPECT_EQ(pixelOf(*c->ImageZm, x, y), (Bgr{q.blue(), q.green(), q.red()}))
                    << k.name << " " << x << "," << y;
            }
        c->Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(Viewer, SixteenBitBitmapsReadTheFullRange)
{
    // White, a middle value and black in 5-5-5 and in 5-6-5 bit fields.
    const QByteArray masks565 = QByteArray::fromHex("00f80000e00700001f000000");
    // white and middle are the expected base pixels for the first two samples, and the third is
    // black. Three 2-byte pixels make 6 bytes, padded to 8, so each row's last two bytes are
    // padding. The 5-6-5 case uses compression 3, bit fields, with its masks placed between the
    // header and the pixel data.
    struct Case {
        const char *name;
        QByteArray file;
        Bgr white, middle;
    } const cases[] = {
        {"5-5-5",
         bmpFile(3, 1, 16, 0, QByteArray(),
                 QByteArray::fromHex("ff7f"
                                     "ef3d"
                                     "0000"
                                     "0000")),
         {255, 255, 255},
         {123, 123, 123}},
        {"5-6-5",
         bmpFile(3, 1, 16, 3, QByteArray(),
                 QByteArray::fromHex("ffff"
                                     "ef7b"
                                     "0000"
                                     "0000"),
                 masks565),
         {255, 255, 255},
         {123, 125, 123}},
    };
    for (const Case &k : cases) {
        const QString file = path(QStringLiteral("16.bmp"));
        writeBytes(file, k.file);
        TChild *c = open(file, 1);
        ASSERT_NE(c, nullptr) << k.name << errors().join('\n').toStdString();
        EXPECT_EQ(pixelOf(*c->ImageZm, 0, 0), k.white) << k.name;
        EXPECT_EQ(pixelOf(*c->ImageZm, 1, 0), k.middle) << k.name;
        EXPECT_EQ(pixelOf(*c->ImageZm, 2, 0), (Bgr{0, 0, 0})) << k.name;
        // The readout at (0, 0) must report the white pixel as 255 in every channel.
        move(c, 0, 0);
        EXPECT_EQ(main.Label2->text(), QStringLiteral("R=255  G=255  B=255   (0,0)")) << k.name;
    }
}

TEST_F(Viewer, PixmapWindowHasNoCaptionAndOnlyItsFields)
{
    const QString file = path(QStringLiteral("p.ppm"));
    // A P6 header for 2 x 1 pixels with a maximum of 255, followed by two RGB triples.
    writeBytes(file, QByteArray("P6\n2 1\n255\n") + QByteArray::fromHex("0a141e28323c"));
    // As with FITS, opening a pixmap must leave UpDown1 where it was, while the level box takes
    // 255.
    main.UpDown1->setPosition(40);
    // The pixmap reader's stdout line is captured only to keep it out of the test output.
    testing::internal::CaptureStdout();
    TChild *c = open(file, 3);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(c, nullptr) << errors().join('\n').toStdString();
    EXPECT_TRUE(c->Caption().isEmpty());
    EXPECT_EQ(c->FilterI->text(), QStringLiteral("3"));
    EXPECT_EQ(c->MAX->text(), QString());
    EXPECT_EQ(c->MIN->text(), QString());
    EXPECT_EQ(c->Minimum->text(), QString());
    EXPECT_EQ(c->Average->text(), QStringLiteral(" "));
    EXPECT_EQ(main.Edit2->text(), QStringLiteral("255"));
    EXPECT_EQ(main.UpDown1->Position(), 40);
    // The triples come back in Bgr order: the first checked in the shown picture, the second in
    // the base one.
    EXPECT_EQ(pixelOf(*c->Image, 0, 0), (Bgr{30, 20, 10}));
    EXPECT_EQ(pixelOf(*c->ImageZm, 1, 0), (Bgr{60, 50, 40}));
    // No readout on a pixmap; its clicks still measure.
    main.Label2->setText(QStringLiteral("before"));
    // A move over a pixmap leaves Label2 untouched, as the sentinel text set just before shows; a
    // press still writes Label3.
    move(c, 0, 0);
    EXPECT_EQ(main.Label2->text(), QStringLiteral("before"));
    press(c, 0, 0);
    EXPECT_EQ(main.Label3->text(), QStringLiteral("MAX = 40 , MIN = -1"));
}

TEST_F(Viewer, MenuOpenLoadsThePictureIntoAWindowWithoutFields)
{
    const QString file = path(QStringLiteral("m.bmp"));
    writeBitmap(file, uniform(40, 30, QColor(1, 2, 3)));
    // The file-dialog seam supplies this file name when Open1 asks for one.
    seam().onFile = [=](forms::FileDialogRequest &r) {
        r.fileName = file;
        return true;
    };
    main.Open1->trigger();
    TChild *c = main.ActiveMDIChild();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Caption(), QStringLiteral("m.bmp"));
    EXPECT_EQ(c->FilterI->text(), QString());
    // A menu-opened window has a 217 x 161 image area, while the picture inside keeps its 40 x 30
    // pixels and the base picture stays empty.
    EXPECT_EQ(c->Image->Width(), 217);
    EXPECT_EQ(c->Image->Height(), 161);
    EXPECT_EQ(c->ClientWidth(), 217);
    EXPECT_EQ(c->Image->Picture().Width(), 40);
    EXPECT_TRUE(c->ImageZm->Picture().Empty());
    // Its empty kind makes the readout and the level buttons' handler raise
    // (the viewer greys the buttons out for such a window).
    move(c, 1, 1);
    EXPECT_FALSE(main.Button3->isEnabled());
    // Guarded calls the handler directly, since the button is disabled. The error it raises joins
    // the one from the move, giving two identical errors.
    forms::Guarded([&] { main.Button3Click(); });
    EXPECT_EQ(errors(),
              (QStringList{QStringLiteral("'' は整数ではありません"), QStringLiteral("'' は整数ではありません")}));

    // A file it cannot read leaves no window behind.
    seam().boxes.clear();
    const QString junk = path(QStringLiteral("junk.bmp"));
    // The failed open must add one error and leave the window count at one.
    writeBytes(junk, "not a bitmap");
    seam().onFile = [=](forms::FileDialogRequest &r) {
        r.fileName = junk;
        return true;
    };
    main.Open1->trigger();
    EXPECT_EQ(main.MDIChildCount(), 1);
    EXPECT_EQ(errors().size(), 1);
}

// ---------------------------------------------------------------- saving

TEST_F(Viewer, SavingAFrameUnderAFitsNameKeepsItsDataOtherNamesTheDisplayedBitmap)
{
    const QString frame = path(QStringLiteral("f.fits"));
    writeFrame(frame, 40, 30, [](int x, int y) { return 1000 + x + 3 * y + (x == 7 && y == 5 ? 40000 : 0); });
    TChild *c = open(frame, 2);
    ASSERT_NE(c, nullptr);
    main.Button1->click(); // zoomed: still saved at the image's own size

    // A FITS name: the frame's data, which open again as the same frame.
    const QString fits = path(QStringLiteral("x.fit"));
    // Even though the window is zoomed, the saved file must start with a FITS header and reopen
    // with the same raw sample and value text at every pixel.
    save(c, fits, true);
    EXPECT_TRUE(errors().isEmpty()) << errors().join('\n').toStdString();
    EXPECT_EQ(c->Caption(), QStringLiteral("x.fit"));
    EXPECT_TRUE(readBytes(fits).startsWith("SIMPLE  ="));
    TChild *back = open(fits, 2);
    ASSERT_NE(back, nullptr) << errors().join('\n').toStdString();
    ASSERT_NE(FitsDataOf(back), nullptr);
    // Each pixel's raw sample and value text must survive the round trip, and the mean text too.
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 30; ++y) {
            ASSERT_EQ(back->ImageZm->Pixel(x, y), c->ImageZm->Pixel(x, y)) << x << "," << y;
            ASSERT_EQ(FitsDataOf(back)->values.Text(x, y), FitsDataOf(c)->values.Text(x, y)) << x << "," << y;
        }
    EXPECT_EQ(back->Average->text(), c->Average->text());

    // Any other name: the displayed picture as a Windows bitmap.
    main.Activate(c);
    const QString bmp = path(QStringLiteral("x.bmp"));
    save(c, bmp, true);
    EXPECT_TRUE(readBytes(bmp).startsWith("BM"));
    const QImage picture = QImageReader(bmp, "bmp").read();
    ASSERT_EQ(picture.size(), QSize(40, 30));
    // The bitmap holds the displayed grey rather than the raw samples: its red matches the shown
    // picture's.
    EXPECT_EQ(picture.pixelColor(39, 29).red(), pixelOf(*c->Image, 39, 29).r);
    // Three files: the frame, the FITS copy and the bitmap. A scratch file left by saving would
    // make four.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3); // nothing left beside them
}

TEST_F(Viewer, PicturesCannotBeSavedAsFitsAndNothingIsWritten)
{
    const QString file = path(QStringLiteral("b.bmp"));
    writeBitmap(file, uniform(20, 10, QColor(9, 9, 9)));
    TChild *c = open(file, 1);
    ASSERT_NE(c, nullptr);
    const QString target = path(QStringLiteral("b.fits"));
    // Pre-filled so the test can show that a refused save leaves the existing file's bytes
    // untouched.
    writeBytes(target, "old");
    save(c, target, true);
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors()[0].contains(target)) << errors()[0].toStdString();
    EXPECT_TRUE(errors()[0].contains(QStringLiteral("FITS"))) << errors()[0].toStdString();
    EXPECT_EQ(readBytes(target), QByteArray("old"));
    EXPECT_EQ(c->Caption(), QStringLiteral("b.bmp"));
}

TEST_F(Viewer, FailedSaveKeepsTheOldFileAndTheCaption)
{
    const QString file = path(QStringLiteral("b.bmp"));
    writeBitmap(file, uniform(200, 200, QColor(9, 9, 9)));
    TChild *c = open(file, 1);
    ASSERT_NE(c, nullptr);
    const QString target = path(QStringLiteral("old.bmp"));
    // An existing file whose content must survive the failed save byte for byte.
    const QByteArray old = QByteArray(20000, 'k');
    writeBytes(target, old);

    // A file-size limit far below the picture's 120,000 bytes stands in for
    // a full disk.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. Ignored, the
    // write fails instead, and the save has to report it.
    sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    save(c, target, true);
    // The limit and the handler are both restored right after the save, so the checks and later
    // tests can write files normally.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors()[0].contains(target)) << errors()[0].toStdString();
    EXPECT_EQ(readBytes(target), old);
    EXPECT_EQ(c->Caption(), QStringLiteral("b.bmp"));
    // Only b.bmp and old.bmp may remain.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "a scratch file was left";

    // A folder that does not exist.
    seam().boxes.clear();
    // Here the last argument is false, unlike the other saves; the save must still report exactly
    // one error.
    save(c, path(QStringLiteral("no/such/folder/x.bmp")), false);
    EXPECT_EQ(errors().size(), 1);
}

// ---------------------------------------------------------------- readout

TEST_F(Viewer, ReadoutOfAZoomedFrameAndPointsOutside)
{
    const QString file = path(QStringLiteral("r.fits"));
    // Each sample is 1000 + 100x + y, so the readout's number encodes the image point it came
    // from.
    writeFrame(file, 100, 60, [](int x, int y) { return 1000 + x * 100 + y; });
    TChild *c = open(file, 2);
    ASSERT_NE(c, nullptr);
    main.Button1->click();
    // After one zoom step each image pixel covers 2 x 2 window pixels. (101, 51) reads image (50,
    // 25) = 1000 + 5000 + 25 = 6025, and (199, 119) reads (99, 59) = 10959. (200, 0) falls on
    // image column 100, outside, and gives -1. The label keeps the window coordinates.
    ASSERT_EQ(c->ZomN->text(), QStringLiteral("2"));
    struct Case {
        int x, y;
        const char *text;
    } const cases[] = {
        {101, 51, "Intensity = 6025   (101,51)"},
        {0, 0, "Intensity = 1000   (0,0)"},
        {199, 119, "Intensity = 10959   (199,119)"},
        {200, 0, "Intensity = -1   (200,0)"},
    };
    for (const Case &k : cases) {
        move(c, k.x, k.y);
        EXPECT_EQ(main.Label2->text(), QString::fromLatin1(k.text));
    }
}

TEST_F(Viewer, StarMeasurementOnBitmaps)
{
    const QString white = path(QStringLiteral("w.bmp"));
    // Uniform white, so every pixel the measurement takes is 255.
    writeBitmap(white, uniform(100, 100, Qt::white));
    TChild *c = open(white, 1);
    ASSERT_NE(c, nullptr);
    // peak and fwhm are the Label3 and Label4 texts expected after each press.
    struct Case {
        const char *name;
        int x, y;
        Qt::MouseButton button;
        const char *peak, *fwhm;
    } const cases[] = {
        {"left, uniform white", 50, 50, Qt::LeftButton, "MAX = 255 , MIN = 255", "FWHM = 6.2 pxls"},
        {"right", 50, 50, Qt::RightButton, "MAX = -1 , MIN = 256", "FWHM = 0.0 pxls"},
        {"middle", 50, 50, Qt::MiddleButton, "MAX = -1 , MIN = 256", "FWHM = 0.0 pxls"},
        // The 11 x 11 square reaches x = 100, one column outside: 110 count.
        {"near the edge", 95, 50, Qt::LeftButton, "MAX = 255 , MIN = -1", "FWHM = 5.9 pxls"},
    };
    // Right and middle presses leave MAX = -1 and MIN = 256, values below and above any byte, and
    // FWHM at 0.0.
    for (const Case &k : cases) {
        press(c, k.x, k.y, k.button);
        EXPECT_EQ(main.Label3->text(), QString::fromLatin1(k.peak)) << k.name;
        EXPECT_EQ(main.Label4->text(), QString::fromLatin1(k.fwhm)) << k.name;
    }
    // On a bitmap the readout gives R, G and B at the window point.
    move(c, 50, 50);
    EXPECT_EQ(main.Label2->text(), QStringLiteral("R=255  G=255  B=255   (50,50)"));
    const QString black = path(QStringLiteral("k.bmp"));
    writeBitmap(black, uniform(100, 100, Qt::black));
    TChild *k = open(black, 1);
    // On uniform black the peak is 0 and the FWHM reads 0.0.
    press(k, 50, 50);
    EXPECT_EQ(main.Label3->text(), QStringLiteral("MAX = 0 , MIN = 0"));
    EXPECT_EQ(main.Label4->text(), QStringLiteral("FWHM = 0.0 pxls"));
}

// ---------------------------------------------------------------- zoom

TEST_F(Viewer, ZoomStepsLimitsAndTexts)
{
    const QString file = path(QStringLiteral("z.bmp"));
    writeBitmap(file, uniform(64, 32, Qt::gray));
    TChild *c = open(file, 1);
    ASSERT_NE(c, nullptr);
    // Each Button1 press doubles the zoom, 1 → 2 → 4 → 8 → 16; 16 is the upper limit.
    const char *in[] = {"2", "4", "8", "16"};
    for (const char *z : in) {
        main.Button1->click();
        EXPECT_EQ(c->ZomN->text(), QString::fromLatin1(z));
    }
    EXPECT_EQ(main.Edit1->text(), QStringLiteral("1600.0%"));
    // 64 * 16 = 1024 pixels wide.
    EXPECT_EQ(c->Image->Width(), 1024);
    // The outer size is remembered so the press at the limit can be shown to leave the window's
    // size alone too.
    const QSize outer = c->SubWindow()->size();
    main.Button1->click(); // at the limit
    EXPECT_EQ(c->ZomN->text(), QStringLiteral("16"));
    EXPECT_EQ(c->SubWindow()->size(), outer);
    // Eight halvings from 16 reach 16 / 256 = 0.0625, the lower limit, where the image is 64 *
    // 0.0625 = 4 wide.
    for (int k = 0; k < 8; ++k)
        main.Button2->click();
    EXPECT_EQ(c->ZomN->text(), QStringLiteral("0.0625"));
    // 6.25 is exact in binary; C's "%2.1f" rounds it to even.
    EXPECT_EQ(main.Edit1->text(), QStringLiteral("6.2%"));
    EXPECT_EQ(c->Image->Width(), 4);
    main.Button2->click();
    EXPECT_EQ(c->ZomN->text(), QStringLiteral("0.0625"));
    // The pixels are not touched.
    EXPECT_EQ(c->Image->Picture().Width(), 64);
}

TEST_F(Viewer, ZoomedWindowGetsMarginsOnlyWhenWiderThanTheFrame)
{
    // Widens main so its client area is exactly 1000 pixels across.
    main.resize(main.width() + 1000 - main.ClientWidth(), main.height());
    ASSERT_EQ(main.ClientWidth(), 1000);
    struct Case {
        const char *name;
        int w, h;
        bool margins;
    } const cases[] = {{"640 x 480", 640, 480, true}, {"200 x 900", 200, 900, false}};
    for (const Case &k : cases) {
        const QString file = path(QStringLiteral("%1.bmp").arg(k.w));
        writeBitmap(file, uniform(k.w, k.h, Qt::darkGray));
        TChild *c = open(file, 1);
        ASSERT_NE(c, nullptr);
        main.Button1->click();
        EXPECT_EQ(c->Image->Width(), 2 * k.w) << k.name;
        EXPECT_EQ(c->Image->Height(), 2 * k.h) << k.name;
        if (k.margins) {
            // In the wide case the outer window is 20 narrower than main's client area and 60
            // shorter than it.
            EXPECT_EQ(c->OuterWidth(), 980) << k.name;
            EXPECT_EQ(c->OuterHeight(), main.ClientHeight() - 60) << k.name;
        } else {
            // In the narrow case the client area fits the zoomed image exactly, 400 x 1800.
            EXPECT_EQ(c->ClientWidth(), 400) << k.name;
            EXPECT_EQ(c->ClientHeight(), 1800) << k.name;
        }
    }
}

// ---------------------------------------------------------------- levels

TEST_F(Viewer, LevelButtonsOnABitmap)
{
    // Grey bytes 100, 110, 232 and 233 at x = 0..3.
    QImage img(4, 1, QImage::Format_RGB888);
    const int bytes[] = {100, 110, 232, 233};
    for (int x = 0; x < 4; ++x)
        img.setPixelColor(x, 0, QColor(bytes[x], bytes[x], bytes[x]));
    const QString file = path(QStringLiteral("l.bmp"));
    writeBitmap(file, img);
    TChild *c = open(file, 1);
    ASSERT_NE(c, nullptr);
    // Each step gives its button, the Contrast text and the greens expected after it. The values
    // fit byte * Contrast, truncated and clipped to 255: 232 * 1.1 gives 255.2, shown as 255. With
    // 0.909090909090909, 110 gives 99.99999…, shown as 99, and 232 gives 210.9, shown as 210.
    struct Step {
        QPushButton *button;
        const char *contrast;
        int shown[4];
    } const steps[] = {
        {main.Button3, "1.1", {110, 121, 255, 255}},
        {main.Button4, "1", {100, 110, 232, 233}},
        {main.Button4, "0.909090909090909", {90, 99, 210, 211}},
    };
    for (const Step &s : steps) {
        s.button->click();
        EXPECT_EQ(c->Contrast->text(), QString::fromLatin1(s.contrast));
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pixelOf(*c->Image, x, 0).g, s.shown[x]) << s.contrast << " byte " << bytes[x];
    }
    // The base picture keeps its byte 110.
    EXPECT_EQ(pixelOf(*c->ImageZm, 1, 0).g, 110); // the base picture stays
    // Level changes leave UndoFlg at 0.
    EXPECT_EQ(c->UndoFlg->text(), QStringLiteral("0"));
}

TEST_F(Viewer, LevelButtonsOnAFrameReStretch)
{
    // With the fields set to minimum 1000 and average 1100, each sample shows as its distance
    // above 1000, clipped to 0..255. So 1050 shows 50, 1255 and 1300 show 255, and 990 shows 0.
    const int samples[] = {1000, 1050, 1100, 1255, 1300, 990};
    const int shown[] = {0, 50, 100, 255, 255, 0};
    const QString file = path(QStringLiteral("s.fits"));
    writeFrame(file, 30, 30, [&](int x, int y) { return y == 0 && x < 6 ? samples[x] : 1000 + (x + y) % 7; });
    TChild *c = open(file, 2);
    ASSERT_NE(c, nullptr);
    // The fields are edited by hand; the buttons re-stretch from these texts, not from the
    // statistics found at opening.
    c->Average->setText(QStringLiteral("1100"));
    c->Minimum->setText(QStringLiteral("1000"));
    // On a frame both buttons give the same picture, and Contrast stays 1.0.
    for (QPushButton *b : {main.Button3, main.Button4}) {
        b->click();
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(pixelOf(*c->Image, x, 0), (Bgr{shown[x], shown[x], shown[x]})) << samples[x];
    }
    EXPECT_EQ(c->Contrast->text(), QStringLiteral("1.0"));
    // An average equal to the minimum: the error, and the picture as it was.
    const Bgr before = pixelOf(*c->Image, 1, 0);
    // Average equal to Minimum: one error box and no redraw.
    c->Average->setText(QStringLiteral("1000"));
    main.Button3->click();
    EXPECT_EQ(errors().size(), 1);
    EXPECT_EQ(pixelOf(*c->Image, 1, 0), before);
}

TEST_F(Viewer, UpDownControlsWriteTheBoxAndTheWindow)
{
    const QString file = path(QStringLiteral("u.bmp"));
    writeBitmap(file, uniform(10, 10, Qt::gray));
    TChild *c = open(file, 1);
    ASSERT_NE(c, nullptr);
    // One step up from 255 reads 265, and one step down from 0 reads -10. Each step writes the
    // toolbar box and the active window's field alike.
    main.UpDown1->Step(forms::UDBtnType::btNext);
    EXPECT_EQ(main.Edit2->text(), QStringLiteral("265"));
    EXPECT_EQ(c->MAX->text(), QStringLiteral("265"));
    main.UpDown2->Step(forms::UDBtnType::btPrev);
    EXPECT_EQ(main.Edit3->text(), QStringLiteral("-10"));
    EXPECT_EQ(c->MIN->text(), QStringLiteral("-10"));
}

} // namespace
