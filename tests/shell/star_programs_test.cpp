// The star words of telvane-ops as a script uses them: star X Y, stars
// [SIGMA] and stars-csv PATH [SIGMA] on a frame with known stars.
#include "tests/shell/ImageWindows.h"
#include "tests/shell/Programs.h"

#include "tests/stars/synthetic.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Returns the text after "name=" on the first line that starts with it, so lineOf("fwhm=3.01\n",
// "fwhm") gives "3.01"; "stars=3" never matches the name "star", because the '=' is part of the
// prefix.
QString lineOf(const QString &out, const QString &name)
{
    for (const QString &line : out.split(QLatin1Char('\n')))
        if (line.startsWith(name + QLatin1Char('=')))
            return line.mid(name.size() + 1);
    // A null QString, unlike the empty text after a bare "name=", lets the tests use isNull() to
    // mean that the line was absent.
    return QString();
}

// The fixture writes a 128x96 FITS frame with three stars at known positions and heights; each
// test then reads that frame back through telvane-ops.
class StarWords : public testing::Test {
protected:
    QTemporaryDir dir;
    QString frame;
    // Three round Gaussian stars of FWHM 3 on a sky of 500 with noise 3.
    const double truth[3][3] = {{30.4, 25.6, 4000}, {90.2, 60.7, 8000}, {55.5, 20.3, 2000}};

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        synthetic::Image img(128, 96);
        for (const auto &t : truth)
            synthetic::AddStar(img, {false, 3.0}, t[0], t[1], t[2], 15);
        // The sky level of 500 set here is what the star word's background line is later expected
        // to reproduce within 2.
        synthetic::AddNoise(img, 500, 3.0, 3);
        // The space and the brackets in the name make sure the path reaches the separate process
        // unchanged.
        frame = dir.filePath(QStringLiteral("night [1].fits"));
        // The lambda hands the writer each pixel of the synthetic image.
        writeRealFrame(frame, img.width, img.height, [&](int x, int y) { return img.at(x, y); });
    }
};

// Pointing the word at (91, 59.5), near the brightest star at (90.2, 60.7), must give its centroid
// within 0.1, its FWHM within 0.15 of 3, and every named field.
TEST_F(StarWords, StarPrintsTheMeasurementOrNone)
{
    Outcome r = run(
        kOps, {QStringLiteral("open"), frame, QStringLiteral("star"), QStringLiteral("91"), QStringLiteral("59.5")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The centroid prints as "X Y" on one line, so splitting on the space must give exactly two
    // fields.
    const QStringList centroid = lineOf(r.out, QStringLiteral("centroid")).split(QLatin1Char(' '));
    ASSERT_EQ(centroid.size(), 2) << r.out.toStdString();
    EXPECT_NEAR(centroid[0].toDouble(), 90.2, 0.1);
    EXPECT_NEAR(centroid[1].toDouble(), 60.7, 0.1);
    EXPECT_NEAR(lineOf(r.out, QStringLiteral("fwhm")).toDouble(), 3.0, 0.15);
    EXPECT_EQ(lineOf(r.out, QStringLiteral("fwhm_axes")).split(QLatin1Char(' ')).size(), 2);
    // Either fitted model is accepted; only the presence of the line is fixed, not which profile
    // wins.
    EXPECT_TRUE(lineOf(r.out, QStringLiteral("model")) == QStringLiteral("gaussian") ||
                lineOf(r.out, QStringLiteral("model")) == QStringLiteral("moffat"))
        << r.out.toStdString();
    // These lines are checked only for presence, since their values depend on the fit.
    for (const char *name : {"beta", "hfr", "peak", "background", "flux", "snr", "roundness"})
        EXPECT_FALSE(lineOf(r.out, QString::fromLatin1(name)).isNull()) << name << "\n" << r.out.toStdString();
    EXPECT_NEAR(lineOf(r.out, QStringLiteral("background")).toDouble(), 500, 2);

    // Empty sky: an answer, not a number, and no failure.
    r = run(kOps, {QStringLiteral("open"), frame, QStringLiteral("star"), QStringLiteral("110"), QStringLiteral("85")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(lineOf(r.out, QStringLiteral("star")), QStringLiteral("none")) << r.out.toStdString();
    EXPECT_TRUE(lineOf(r.out, QStringLiteral("fwhm")).isNull());

    // Positions far outside the frame, however far: none.
    for (const char *far : {"-1e308", "2147483647", "1e300"}) {
        r = run(kOps,
                {QStringLiteral("open"), frame, QStringLiteral("star"), QString::fromLatin1(far), QStringLiteral("0")});
        EXPECT_EQ(r.status, 0) << far << r.err.toStdString();
        EXPECT_EQ(lineOf(r.out, QStringLiteral("star")), QStringLiteral("none")) << far << r.out.toStdString();
    }

    // No window, or a position that is not a number.
    r = run(kOps, {QStringLiteral("star"), QStringLiteral("1"), QStringLiteral("2")});
    EXPECT_EQ(r.status, 1);
    r = run(kOps, {QStringLiteral("open"), frame, QStringLiteral("star"), QStringLiteral("x"), QStringLiteral("2")});
    EXPECT_EQ(r.status, 2);
}

TEST_F(StarWords, StarsListsEveryStarBrightestFirstAndWritesCsv)
{
    Outcome r = run(kOps, {QStringLiteral("open"), frame, QStringLiteral("stars")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(lineOf(r.out, QStringLiteral("stars")), QStringLiteral("3")) << r.out.toStdString();
    QStringList rows;
    for (const QString &line : r.out.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("star=")))
            rows << line.mid(5);
    ASSERT_EQ(rows.size(), 3) << r.out.toStdString();
    const QStringList first = rows[0].split(QLatin1Char(' '));
    ASSERT_EQ(first.size(), 7); // X Y FWHM HFR PEAK FLUX SNR
    // The first row must be the star of height 8000 at (90.2, 60.7), the brightest of the three.
    EXPECT_NEAR(first[0].toDouble(), 90.2, 0.1);
    EXPECT_NEAR(first[1].toDouble(), 60.7, 0.1);
    // Field 5 is FLUX, so each row's flux must be at least the next row's: the order does not
    // increase, and ties are allowed.
    for (int k = 1; k < rows.size(); ++k)
        EXPECT_GE(rows[k - 1].split(QLatin1Char(' '))[5].toDouble(), rows[k].split(QLatin1Char(' '))[5].toDouble());

    // A threshold far above every star finds none; one of no sigma is refused.
    r = run(kOps, {QStringLiteral("open"), frame, QStringLiteral("stars"), QStringLiteral("100000")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lineOf(r.out, QStringLiteral("stars")), QStringLiteral("0"));
    // A sigma of 0 is refused as a usage error with status 2, whereas a sigma that is too high
    // simply finds nothing.
    r = run(kOps, {QStringLiteral("open"), frame, QStringLiteral("stars"), QStringLiteral("0")});
    EXPECT_EQ(r.status, 2);

    // The same table as CSV, with its header row.
    const QString csv = dir.filePath(QStringLiteral("night.csv"));
    r = run(kOps, {QStringLiteral("open"), frame, QStringLiteral("stars-csv"), csv, QStringLiteral("5")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(lineOf(r.out, QStringLiteral("stars")), QStringLiteral("3"));
    const QStringList lines = QString::fromUtf8(readBytes(csv)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A header row plus the three stars, which are still found at sigma 5, gives four non-empty
    // lines.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("x,y,fwhm,hfr,peak,flux,snr"))) << lines[0].toStdString();
    // The first CSV row starts with the same X and Y text as the first stdout row, so both outputs
    // share the order and the number formatting.
    EXPECT_TRUE(lines[1].startsWith(first[0] + QLatin1Char(',') + first[1] + QLatin1Char(',')))
        << lines[1].toStdString();

    // A target that is no regular file is refused and left as it is.
    const QString fifo = dir.filePath(QStringLiteral("pipe.csv"));
    // mkfifo makes a named pipe with owner read and write access; with no reader, opening it for
    // writing would block, so the test relies on the runner refusing it without writing.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    r = run(kOps, {QStringLiteral("open"), frame, QStringLiteral("stars-csv"), fifo});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("FIFO"))) << r.err.toStdString();
    // stat afterwards shows the path is still a FIFO and was not replaced by a regular file.
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// star X Y keeps the list's rule: a star the list reports is reported at
// its position with the list's numbers (a bright one, and a faint one kept
// by its peak), and a spike of noise (a pixel far above the sky, one beside
// it half as far) that the list leaves out is star=none with its reason.
TEST(StarWordsSnrRule, StarReportsWhatTheListKeepsAndNoneForNoise)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The star heights and the spike are given in multiples of this noise level, so the second
    // star is 9 sigma high and the spike pixel is 10 sigma.
    constexpr double sigma = 10;
    synthetic::Image img(160, 120);
    synthetic::AddStar(img, {false, 3.0}, 40.3, 30.4, 100 * sigma, 15);
    synthetic::AddStar(img, {false, 3.0}, 100.3, 60.4, 9 * sigma, 15);
    // A lone spike of 10 sigma with a neighbour of 4.5 sigma looks like a peak, but the list must
    // leave it out, which is why it reports 2 stars.
    img.at(60, 90) += 10 * sigma;
    img.at(61, 90) += 4.5 * sigma;
    synthetic::AddNoise(img, 1000, sigma, 20);
    const QString frame = dir.filePath(QStringLiteral("faint.fits"));
    writeRealFrame(frame, img.width, img.height, [&](int x, int y) { return img.at(x, y); });

    Outcome r = run(kOps, {QStringLiteral("open"), frame, QStringLiteral("stars")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // Exactly two rows are expected: the two real stars, without the spike at (60, 90).
    ASSERT_EQ(lineOf(r.out, QStringLiteral("stars")), QStringLiteral("2")) << r.out.toStdString();
    QStringList listed;
    for (const QString &line : r.out.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("star=")))
            listed << line.mid(5);

    // Each case says where to point the star word, whether a star is expected there, and whether
    // its SNR should be below 5.
    struct Case {
        const char *name;
        const char *x, *y;
        bool star;
        bool faint; // its SNR below 5
    };
    const Case cases[] = {
        {"bright", "41", "30", true, false},
        {"faint, kept by its peak", "100", "61", true, true},
        {"a spike of noise", "60", "90", false, false},
    };
    for (const Case &c : cases) {
        r = run(kOps, {QStringLiteral("open"), frame, QStringLiteral("star"), QString::fromLatin1(c.x),
                       QString::fromLatin1(c.y)});
        ASSERT_EQ(r.status, 0) << c.name << r.err.toStdString();
        // For the spike the word must answer none and give the SNR reason line, the same rule the
        // list used to drop it.
        if (!c.star) {
            EXPECT_EQ(lineOf(r.out, QStringLiteral("star")), QStringLiteral("none")) << c.name << r.out.toStdString();
            EXPECT_EQ(lineOf(r.out, QStringLiteral("reason")), QStringLiteral("SNR below the threshold"))
                << c.name << r.out.toStdString();
            continue;
        }
        // The list's line: X Y FWHM HFR PEAK FLUX SNR, as the word writes them.
        const QString centroid = lineOf(r.out, QStringLiteral("centroid"));
        // The anchor and the trailing space match only the row whose X field is exactly the
        // printed centroid X, so "40.3" cannot match a row starting "40.31"; escape keeps the dots
        // literal.
        const QStringList same = listed.filter(
            QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(centroid) + QStringLiteral(" ")));
        // Exactly one row must match, which also proves that the star word prints the centroid in
        // the list's exact text.
        ASSERT_EQ(same.size(), 1) << c.name << "\n" << r.out.toStdString() << listed.join('\n').toStdString();
        const QStringList fields = same[0].split(QLatin1Char(' '));
        ASSERT_EQ(fields.size(), 7);
        // Fields are compared as strings, so the star word and the list must agree to the last
        // printed digit.
        EXPECT_EQ(lineOf(r.out, QStringLiteral("fwhm")), fields[2]) << c.name;
        EXPECT_EQ(lineOf(r.out, QStringLiteral("hfr")), fields[3]) << c.name;
        EXPECT_EQ(lineOf(r.out, QStringLiteral("peak")), fields[4]) << c.name;
        EXPECT_EQ(lineOf(r.out, QStringLiteral("flux")), fields[5]) << c.name;
        EXPECT_EQ(lineOf(r.out, QStringLiteral("snr")), fields[6]) << c.name;
        // Only the faint star's SNR is below 5, so that case really exercises keeping a star by
        // its peak.
        EXPECT_EQ(fields[6].toDouble() < 5, c.faint) << c.name << " " << same[0].toStdString();
        // A star that is kept prints no reason line.
        EXPECT_TRUE(lineOf(r.out, QStringLiteral("reason")).isNull()) << c.name;
    }
}

// A star whose core a pipeline marked blank (BLANK in a 16-bit file): found
// and measured from its wings, flagged, never a centroid pulled aside.
TEST(StarWordsBlankCore, StarAndListFindTheStarFromItsWings)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A 120x100 image with one Moffat star of FWHM 4 at (60.3, 49.8) on a sky of 1000.
    synthetic::Image img(120, 100);
    synthetic::Profile p;
    p.moffat = true;
    p.fwhm = 4;
    const double sx = 60.3, sy = 49.8;
    synthetic::AddStar(img, p, sx, sy, 6000, 40);
    synthetic::AddNoise(img, 1000, 10, 9);
    const int w = img.width, h = img.height;
    // The 16-bit values are built by hand rather than through writeRealFrame, so the file can
    // carry a BLANK value with a matching mask.
    fitsimage::Values v(fitsimage::Storage::Int16, w, h, 16);
    // The mask holds one entry per pixel, all 0 at first, in the same row-major order as i = y*w +
    // x below.
    v.blanks().assign(std::size_t(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            // The sky of 1000 plus a star of height 6000 stays well inside int16 after rounding.
            v.as<int16_t>()[i] = int16_t(std::lround(img.at(x, y)));
            // Pixels within 2.3 of (60, 50) are set to the blank value and flagged; for example
            // (62, 51) at about 2.24 is blanked, while (62, 52) at about 2.83 is kept.
            if (std::hypot(x - 60, y - 50) <= 2.3) {
                v.as<int16_t>()[i] = -32768;
                v.blanks()[i] = 1;
            }
        }
    fitsimage::Info info;
    info.bitpix = 16;
    info.axes = {w, h};
    // These settings declare -32768 as the blank value, matching what was written into the core
    // pixels above.
    info.hasBlank = true;
    info.blank = -32768;
    const QString file = dir.filePath(QStringLiteral("cored.fits"));
    std::string reason;
    ASSERT_TRUE(fitsimage::WriteFits(QFile::encodeName(file).toStdString(), v, info, reason)) << reason;

    Outcome r =
        run(kOps, {QStringLiteral("open"), file, QStringLiteral("star"), QStringLiteral("63"), QStringLiteral("47")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList centroid = lineOf(r.out, QStringLiteral("centroid")).split(QLatin1Char(' '));
    ASSERT_EQ(centroid.size(), 2) << r.out.toStdString();
    // The centroid must land within 0.1 of the true position and the FWHM within 0.2 of 4, even
    // though the core is missing.
    EXPECT_NEAR(centroid[0].toDouble(), sx, 0.1);
    EXPECT_NEAR(centroid[1].toDouble(), sy, 0.1);
    EXPECT_NEAR(lineOf(r.out, QStringLiteral("fwhm")).toDouble(), 4, 0.2);
    EXPECT_EQ(lineOf(r.out, QStringLiteral("blank_core")), QStringLiteral("yes"));

    const QString csv = dir.filePath(QStringLiteral("cored.csv"));
    r = run(kOps, {QStringLiteral("open"), file, QStringLiteral("stars-csv"), csv});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(lineOf(r.out, QStringLiteral("stars")), QStringLiteral("1"));
    const QStringList lines = QString::fromUtf8(readBytes(csv)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A header row and one data row, because the frame holds a single star.
    ASSERT_EQ(lines.size(), 2);
    const QStringList names = lines[0].split(QLatin1Char(',')), values = lines[1].split(QLatin1Char(','));
    ASSERT_EQ(names.size(), values.size());
    // Columns are looked up by their header names, so the check holds whatever the column order
    // is.
    EXPECT_EQ(values[names.indexOf(QStringLiteral("blank_core"))], QStringLiteral("1")) << lines[1].toStdString();
    EXPECT_EQ(values[names.indexOf(QStringLiteral("kept"))], QStringLiteral("snr")) << lines[1].toStdString();
    // Column 0 holds x, as the header in the earlier CSV test shows.
    EXPECT_NEAR(lines[1].section(QLatin1Char(','), 0, 0).toDouble(), sx, 0.1);
}

} // namespace
