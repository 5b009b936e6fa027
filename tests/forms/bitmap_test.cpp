/*
 * Tests the Bitmap that keeps 24-bit pixels in a QImage, and the TImage canvas that draws, reads
 * and writes it. pattern() gives every byte its own value, so a misplaced row or channel shows up
 * in a byte comparison. The tests check the blue-green-red byte order of scan lines, and resizing
 * that keeps the overlap and whitens new area. They check conversion to Format_BGR888, and raw
 * samples read back through the canvas. They cover clipped draws and pixel access outside the
 * bounds, and BMP save and load, where a failure leaves the bitmap as it was.
 */
#include "forms/Bitmap.h"
#include "ops/pixels/Frame.h"
#include "forms/Image.h"
#include "tests/support/QtPrinting.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace forms;

namespace {

// Fills a bitmap with a pattern that differs in every byte.
Bitmap pattern(int w, int h)
{
    // Each channel uses a different formula in x and y, so pixel (2,1) holds blue 21, green 109
    // and red 197; uint8_t wraps any value above 255.
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y) {
        uint8_t *row = b.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = uint8_t(10 * x + y);          // blue
            row[3 * x + 1] = uint8_t(100 + x + 7 * y); // green
            row[3 * x + 2] = uint8_t(200 - x - y);     // red
        }
    }
    return b;
}

TEST(Bitmap, RowsHoldBlueGreenRed)
{
    Bitmap b(2, 1);
    // qRgb takes red, green and blue, but the scan line stores blue first, so pixel 1, starting at
    // byte 3, reads 0x33, 0x22, 0x11.
    b.image().setPixel(1, 0, qRgb(0x11, 0x22, 0x33)); // red, green, blue
    const uint8_t *row = b.ScanLine(0);
    EXPECT_EQ(row[3], 0x33);
    EXPECT_EQ(row[4], 0x22);
    EXPECT_EQ(row[5], 0x11);
}

TEST(Bitmap, ResizeKeepsTheOverlapAndWhitensTheRest)
{
    Bitmap b = pattern(3, 2);
    b.SetSize(4, 3);
    ASSERT_EQ(b.Width(), 4);
    ASSERT_EQ(b.Height(), 3);
    // Green of pixel (2,1) keeps its pattern value 100 + 2 + 7 = 109, so the old 3 x 2 area
    // survived; byte 9 of row 1 is the blue of new column 3, which is white.
    EXPECT_EQ(b.ScanLine(1)[3 * 2 + 1], 100 + 2 + 7);
    EXPECT_EQ(b.ScanLine(1)[3 * 3], 255);
    EXPECT_EQ(b.ScanLine(2)[0], 255);
    // A negative width leaves an empty bitmap instead of failing.
    b.SetSize(-5, 2);
    EXPECT_TRUE(b.Empty());
}

TEST(Bitmap, ConvertsOtherFormatsTo24Bits)
{
    Bitmap b;
    // Assigning an ARGB32 image directly bypasses the 24-bit layout, which gives SetPixelFormat24
    // something to convert.
    b.image() = QImage(2, 2, QImage::Format_ARGB32);
    b.image().fill(qRgb(1, 2, 3));
    b.SetPixelFormat24();
    EXPECT_EQ(b.image().format(), QImage::Format_BGR888);
    // Pixel 1 of row 1 starts at byte 3: blue 3 there and red 1 at byte 5, the BGR order of
    // qRgb(1, 2, 3).
    EXPECT_EQ(b.ScanLine(1)[3], 3);
    EXPECT_EQ(b.ScanLine(1)[5], 1);
}

// Raw samples: blue 0, green the high byte, red the low byte; the canvas
// reads the sample back as the colour value.
TEST(RawSample, EncodingThroughTheCanvas)
{
    const struct {
        int v;
        uint8_t bytes[3];
    } cases[] = {{0, {0, 0, 0}}, {256, {0, 1, 0}}, {65535, {0, 255, 255}}, {33816, {0, 132, 24}}, {1, {0, 0, 1}}};
    Bitmap b(int(std::size(cases)), 1);
    for (size_t i = 0; i < std::size(cases); ++i)
        pixels::EncodeRawSample(b.ScanLine(0) + 3 * i, cases[i].v);
    TImage image;
    image.SetSize(b.Width(), 1);
    // Drawing through the canvas and reading back checks that Pixel returns the same integer that
    // DecodeRawSample gets from the bytes.
    image.Draw(0, 0, b);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const uint8_t *p = image.Picture().ScanLine(0) + 3 * i;
        EXPECT_EQ(p[0], cases[i].bytes[0]) << cases[i].v;
        EXPECT_EQ(p[1], cases[i].bytes[1]) << cases[i].v;
        EXPECT_EQ(p[2], cases[i].bytes[2]) << cases[i].v;
        EXPECT_EQ(pixels::DecodeRawSample(p), cases[i].v);
        EXPECT_EQ(image.Pixel(int(i), 0), cases[i].v);
    }
}

TEST(Canvas, ColourValueIsBlueGreenRed)
{
    TImage image;
    image.SetSize(2, 2);
    // The canvas treats the colour value's top byte, 0x10, as blue and its low byte, 0x30, as red,
    // the reverse of qRgb.
    image.SetPixel(1, 1, 0x00102030);
    const uint8_t *p = image.Picture().ScanLine(1) + 3;
    EXPECT_EQ(p[0], 0x10); // blue
    EXPECT_EQ(p[1], 0x20); // green
    EXPECT_EQ(p[2], 0x30); // red
    EXPECT_EQ(image.Pixel(1, 1), 0x00102030);
}

TEST(Canvas, OutsideTheBitmapReadsMinusOneAndWritesAreLost)
{
    TImage image;
    image.SetSize(3, 2);
    image.Draw(0, 0, pattern(3, 2));
    // Snapshot for the final comparison, which shows that writes outside the bounds changed
    // nothing.
    const Bitmap before = image.Picture();
    // Each edge just past the 3 x 2 bounds, the far corner, and coordinates far out in both
    // directions.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {3, 2}, {-100000, 100000}}) {
        EXPECT_EQ(image.Pixel(x, y), -1) << x << "," << y;
        image.SetPixel(x, y, 0x123456);
    }
    EXPECT_EQ(image.Picture().image(), before.image());
}

TEST(Canvas, EmptyPictureTakesTheControlSizeOnFirstUse)
{
    TImage image;
    image.SetSize(5, 4);
    // An empty picture takes the control's 5 x 4 size in white on first use, so the far corner
    // (4,3) reads 0xFFFFFF.
    EXPECT_EQ(image.Pixel(4, 3), 0xFFFFFF);
    EXPECT_EQ(image.Picture().Width(), 5);
    EXPECT_EQ(image.Picture().Height(), 4);
}

// A zoom changes the control's size, never the bitmap's.
TEST(Canvas, ResizingTheControlKeepsAFilledBitmap)
{
    TImage image;
    image.SetSize(4, 3);
    image.Draw(0, 0, pattern(4, 3));
    image.setStretch(true);
    image.SetSize(8, 6);
    EXPECT_EQ(image.Picture().Width(), 4);
    EXPECT_EQ(image.Picture().Height(), 3);
    // x = 4 lies inside the 8 x 6 control but outside the 4 x 3 bitmap, so it reads -1.
    EXPECT_EQ(image.Pixel(4, 0), -1);
}

TEST(Canvas, DrawIsClippedToTheBitmap)
{
    TImage image;
    image.SetSize(2, 2);
    const Bitmap big = pattern(4, 3);
    // The 2 x 2 canvas keeps only the top-left 2 x 2 of the 4 x 3 bitmap, so the first 6 bytes of
    // row 1 match.
    image.Draw(0, 0, big);
    ASSERT_EQ(image.Picture().Width(), 2);
    EXPECT_EQ(std::memcmp(image.Picture().ScanLine(1), big.ScanLine(1), 6), 0);
    image.Draw(1, 1, big); // offset: only the top-left pixel of big lands
    EXPECT_EQ(std::memcmp(image.Picture().ScanLine(1) + 3, big.ScanLine(0), 3), 0);
    // Row 0 is not covered by the offset draw, so it still holds the first draw.
    EXPECT_EQ(std::memcmp(image.Picture().ScanLine(0), big.ScanLine(0), 6), 0);
}

TEST(BitmapFile, RoundTripThroughAwkwardPaths)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Bitmap b = pattern(5, 3); // odd width: rows are padded in the file
    for (const QString &name :
         {QStringLiteral("plain.bmp"), QStringLiteral("星 の 画像 [1] (2)+.bmp"), QStringLiteral("ビットマップ.bmp")}) {
        const QString path = dir.filePath(name);
        ASSERT_TRUE(b.SaveToFile(path)) << name.toStdString();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // "BM" is the BMP signature, and the bits-per-pixel field sits at offset 28, inside the
        // first 30 bytes.
        const QByteArray head = f.read(30);
        ASSERT_EQ(head.left(2), QByteArray("BM"));
        EXPECT_EQ(uint8_t(head[28]), 24) << "bits per pixel";
        Bitmap back;
        ASSERT_TRUE(back.LoadFromFile(path)) << name.toStdString();
        ASSERT_EQ(back.Width(), 5);
        ASSERT_EQ(back.Height(), 3);
        // 15 bytes are 5 pixels of 3 bytes each, which leaves out any row padding.
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(std::memcmp(back.ScanLine(y), b.ScanLine(y), 15), 0) << "row " << y;
    }
}

TEST(BitmapFile, FailuresLeaveTheBitmapAndReportFalse)
{
    QTemporaryDir dir;
    Bitmap b = pattern(2, 2);
    // Neither a missing file nor a file that only starts with "BM" may replace the 2 x 2 pattern.
    EXPECT_FALSE(b.LoadFromFile(dir.filePath(QStringLiteral("missing.bmp"))));
    QFile junk(dir.filePath(QStringLiteral("junk.bmp")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("BM not really a bitmap");
    junk.close();
    EXPECT_FALSE(b.LoadFromFile(junk.fileName()));
    EXPECT_EQ(b.Width(), 2);
    EXPECT_EQ(b.ScanLine(1)[4], pattern(2, 2).ScanLine(1)[4]);
    // Saving fails into a folder that does not exist, and also for an empty bitmap.
    EXPECT_FALSE(b.SaveToFile(dir.filePath(QStringLiteral("no/such/folder/x.bmp"))));
    EXPECT_FALSE(Bitmap().SaveToFile(dir.filePath(QStringLiteral("empty.bmp"))));
}

} // namespace
