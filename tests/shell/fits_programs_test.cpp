// Every FITS image through telvane-ops as a script opens it: the pixel
// values and sky positions it prints against astropy's, what it saves read
// back by astropy and checked by fitsverify, and the files it refuses.
#include "tests/fitsimage/FitsCases.h"
#include "tests/shell/Programs.h"
#include "tests/core/temp_dir.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using fitscases::Case;
using fitscases::expectSameValue;
using fitscases::quoted;

// Turns a std::string path, read as UTF-8, into the QString that the program's argument list and
// path() need.
QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// The value of a NAME= line of the output, or a null string.
QString valueOf(const QString &out, const QString &name, int nth = 0)
{
    // Only lines that start with NAME= are counted, so nth picks one of several repeats (0-based).
    // For example, with nth 1 and the lines value=3 and value=5, the first match leaves seen at 1
    // and the second returns "5". A line such as skyX= never matches sky.
    int seen = 0;
    for (const QString &line : out.split(QLatin1Char('\n')))
        if (line.startsWith(name + QLatin1Char('=')) && seen++ == nth)
            return line.mid(name.size() + 1);
    // A null string, not an empty one, so callers such as hasSky can tell a missing line from a
    // line with no value.
    return QString();
}

// The test files are written once per suite into one temporary directory, and every test shares
// them through these static members. SetUpTestSuite builds them before any test runs. SetUp then
// stops each test, with the peer's output, if building them failed.
class FitsPrograms : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Allocated here and deleted in TearDownTestSuite, so the directory and its files last for
        // the whole suite.
        dir_ = new TempDir;
        std::string out;
        // The peer's make step writes the files into the directory and prints a description of
        // them. That printed text is kept for failure messages and parsed into the readable cases
        // and the map of refused files, keyed by a short label.
        made_ = fitscases::peer("make " + quoted(dir_->path().string()), out);
        output_ = out;
        fitscases::parseCases(out, cases_, refused_);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        // Both containers are emptied along with the directory, so no case outlives the files it
        // names.
        cases_.clear();
        refused_.clear();
    }
    void SetUp() override
    {
        ASSERT_TRUE(made_) << "/usr/bin/python3 with astropy could not write the files:\n" << output_;
        // At least 20 cases are required, so a peer that wrote only a few files cannot let the
        // loops below pass almost empty.
        ASSERT_GE(cases_.size(), 20u) << output_;
    }
    // A file name resolved inside the suite's directory.
    static QString path(const std::string &file) { return q(dir_->file(file)); }

    static TempDir *dir_;
    static bool made_;
    static std::string output_;
    static std::vector<Case> cases_;
    static std::map<std::string, std::string> refused_;
};
TempDir *FitsPrograms::dir_ = nullptr;
bool FitsPrograms::made_ = false;
std::string FitsPrograms::output_;
std::vector<Case> FitsPrograms::cases_;
std::map<std::string, std::string> FitsPrograms::refused_;

// Each case runs as one command line: open the file, print its info, print one value line per
// sample pixel, then save. Everything it saved is then read back and verified in two batch runs
// after the loop.
TEST_F(FitsPrograms, PixelAndSkyAreAstropysAndSavedFilesReadBack)
{
    std::string listing, outputs;
    for (const Case &c : cases_) {
        SCOPED_TRACE(c.name);
        const QString saved = path("saved-" + c.name + ".fits");
        QStringList args = {QStringLiteral("open"), path(c.file), QStringLiteral("info")};
        for (const auto &p : c.pixels)
            args << QStringLiteral("pixel") << QString::number(p.x) << QString::number(p.y);
        // save comes last, so the saved file holds the image exactly as it was opened.
        args << QStringLiteral("save") << saved;
        const Outcome r = run(kOps, args);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(valueOf(r.out, QStringLiteral("FilterI")), QStringLiteral("2"));
        EXPECT_EQ(valueOf(r.out, QStringLiteral("DemX")), QString::number(c.width));
        EXPECT_EQ(valueOf(r.out, QStringLiteral("DemY")), QString::number(c.height));
        EXPECT_EQ(valueOf(r.out, QStringLiteral("BITPIX")), QString::number(c.bitpix));
        EXPECT_EQ(valueOf(r.out, QStringLiteral("hdu")), QString::number(c.hdu));
        EXPECT_EQ(valueOf(r.out, QStringLiteral("planes")), QString::number(c.planes));
        // The kth value= line answers the kth pixel argument, so the pixels must be passed in the
        // same order.
        for (std::size_t k = 0; k < c.pixels.size(); ++k) {
            const auto &p = c.pixels[k];
            expectSameValue(valueOf(r.out, QStringLiteral("value"), int(k)).toStdString(), p.value,
                            c.name + " at " + std::to_string(p.x) + "," + std::to_string(p.y));
        }
        // Sky positions where the header has them, to a microdegree.
        const bool hasSky = !valueOf(r.out, QStringLiteral("sky")).isNull();
        // A sky line must appear exactly when the case lists sky positions, no more and no less.
        EXPECT_EQ(hasSky, !c.sky.empty());
        for (std::size_t k = 0; k < c.sky.size(); ++k) {
            // Each sky line holds RA and Dec separated by a single space.
            const QStringList radec = valueOf(r.out, QStringLiteral("sky"), int(k)).split(QLatin1Char(' '));
            ASSERT_EQ(radec.size(), 2);
            // At least 8 decimals.
            EXPECT_GE(radec[0].size() - radec[0].indexOf(QLatin1Char('.')) - 1, 8);
            const double ra = radec[0].toDouble(), dec = radec[1].toDouble();
            double dra = std::fabs(ra - c.sky[k].ra);
            // RA wraps at 360. For example, 359.9999999 against 0.0000001 gives a raw difference
            // of 359.9999998, and the wrapped difference is 0.0000002.
            dra = std::min(dra, 360 - dra);
            // The RA difference is scaled by cos(Dec) so the limit applies to the real angle on
            // the sky; near a pole a large RA difference is a small angle.
            EXPECT_LT(dra * std::cos(dec * M_PI / 180), 1e-6) << k;
            EXPECT_LT(std::fabs(dec - c.sky[k].dec), 1e-6) << k;
        }
        // One line per saved file: its path, a tab, then "x y " for each sample pixel. This is the
        // list the peer's values step reads.
        listing += saved.toStdString() + "\t";
        for (const auto &p : c.pixels)
            listing += std::to_string(p.x) + " " + std::to_string(p.y) + " ";
        listing += "\n";
        // Every saved path is collected so that a single fitsverify run checks them all.
        outputs += " " + quoted(saved.toStdString());
    }

    // What was saved, as astropy reads it, and fitsverify's verdicts.
    const std::string list = dir_->file("saved.txt");
    write_bytes(list, listing);
    std::string printed;
    ASSERT_TRUE(fitscases::peer("values " + quoted(list), printed)) << printed;
    std::vector<std::size_t> seen(cases_.size(), 0);
    std::stringstream lines(printed);
    std::string line;
    while (std::getline(lines, line)) {
        const auto f = fitscases::fields(line);
        ASSERT_EQ(f.size(), 5u) << line;
        // Field 1 indexes cases_. This works because the listing was written in cases_ order.
        const std::size_t n = std::stoul(f[1]);
        ASSERT_LT(n, cases_.size());
        ASSERT_LT(seen[n], cases_[n].pixels.size());
        // seen[n] advances one pixel at a time, so the values must come back in the order the
        // pixels were listed.
        expectSameValue(f[4], cases_[n].pixels[seen[n]++].value, "saved " + cases_[n].name);
    }
    // This catches values that never came back; the assertion above catches extra ones.
    for (std::size_t n = 0; n < cases_.size(); ++n)
        EXPECT_EQ(seen[n], cases_[n].pixels.size()) << cases_[n].name;
    std::string verdicts;
    EXPECT_TRUE(fitscases::run("fitsverify -q" + outputs, verdicts)) << verdicts;
}

TEST_F(FitsPrograms, FilesThatCannotBeShownGiveTheErrorAndNoWindow)
{
    // A header of 50000 x 50000 on a small file; the same claim on a sparse
    // file of the full size, which no memory here holds; a FIFO.
    std::string header;
    // Pads each card to the fixed 80 characters of a FITS header record.
    auto card = [&](const std::string &text) { header += text + std::string(80 - text.size(), ' '); };
    card("SIMPLE  =                    T");
    card("BITPIX  =                  -64");
    card("NAXIS   =                    2");
    card("NAXIS1  =                50000");
    card("NAXIS2  =                50000");
    card("END");
    // Pads the header to one 2880-byte FITS block. The END card is already in place.
    header.resize(2880, ' ');
    // This header declares 8 * 50000 * 50000 bytes of data but only 5000 follow, so the open must
    // report truncation.
    write_bytes(dir_->file("small.fits"), header + std::string(5000, '\0'));
    write_bytes(dir_->file("sparse.fits"), header);
    // Extends the file to 2880 + 20,000,000,000 bytes. 8LL keeps the product in 64 bits, since 8 *
    // 50000 * 50000 would overflow int. The data are now complete, so the open must fail on memory
    // instead.
    ASSERT_EQ(truncate(dir_->file("sparse.fits").c_str(), 2880 + 8LL * 50000 * 50000), 0);
    // A named pipe given a .fits name, which the open must refuse by saying what it is.
    ASSERT_EQ(mkfifo(dir_->file("pipe.fits").c_str(), 0600), 0);

    const struct {
        std::string file;
        const char *words;
    } cases[] = {
        {refused_["table"], "no image"},
        {refused_["truncated"], "truncated"},
        {refused_["corrupt"], ""},
        {"small.fits", "truncated"},
        {"sparse.fits", "メモリを確保できません"},
        {"pipe.fits", "FIFO"},
        // Compressed headers at odds with their tiles, refused before a tile
        // is decompressed.
        {refused_["ricem64"], "ZBITPIX is -64, but RICE_1 holds integers"},
        {refused_["hcsides"], "HCOMPRESS stream does not describe a tile"},
        // gzip files say what happened to them.
        {refused_["gzcut"], "compressed data are truncated"},
        {refused_["gzbad"], "compressed data are corrupt"},
        {refused_["gzbomb"], "メモリを確保できません"},
        // Files both readers refuse: the FITS library's words.
        {refused_["bitpix7"], "illegal BITPIX"},
        {refused_["bscalenan"], "BSCALE card's value is not a number"},
    };
    for (const auto &c : cases) {
        const Outcome r = run(kOps, {QStringLiteral("open"), path(c.file), QStringLiteral("info")});
        // Exit status 1 for a file that cannot be opened, as opposed to the 2 a bad pixel request
        // gets in the last test.
        EXPECT_EQ(r.status, 1) << c.file << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(path(c.file))) << c.file << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.words))) << c.file << ": " << r.err.toStdString();
        // No windows= line means the program opened no window for the file.
        EXPECT_FALSE(r.out.contains(QStringLiteral("windows="))) << c.file;
    }
}

TEST_F(FitsPrograms, HostileWorldCoordinatesOpenWithoutSkyAndSayWhy)
{
    const struct {
        const char *file, *card;
    } cases[] = {{"wcsaxes.fits", "(WCSAXES)"}, {"sipstring.fits", "(A_2_0)"}, {"openquote.fits", "(CTYPE1)"}};
    for (const auto &c : cases) {
        const Outcome r = run(kOps, {QStringLiteral("open"), path(c.file), QStringLiteral("pixel"), QStringLiteral("3"),
                                     QStringLiteral("4")});
        // The open still succeeds, and the pixel value is printed without a sky position.
        EXPECT_EQ(r.status, 0) << c.file << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("value="))) << c.file;
        EXPECT_FALSE(r.out.contains(QStringLiteral("sky="))) << c.file;
        EXPECT_TRUE(
            r.err.contains(QStringLiteral("note: no sky position: the header's world coordinates cannot be used")))
            << c.file << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.card))) << c.file << ": " << r.err.toStdString();
    }
}

TEST_F(FitsPrograms, PixelOutsideTheImageOrWithoutFitsDataIsRefused)
{
    // Column 37 lies outside the image. The program must exit with 2 and print no value.
    const Outcome outside = run(kOps, {QStringLiteral("open"), path("f32.fits"), QStringLiteral("pixel"),
                                       QStringLiteral("37"), QStringLiteral("0")});
    EXPECT_EQ(outside.status, 2);
    EXPECT_TRUE(outside.err.contains(QStringLiteral("outside"))) << outside.err.toStdString();
    EXPECT_FALSE(outside.out.contains(QStringLiteral("value="))) << outside.out.toStdString();
    // A pixel request with no image open has nothing to read and fails with status 1.
    const Outcome none = run(kOps, {QStringLiteral("pixel"), QStringLiteral("0"), QStringLiteral("0")});
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(none.err.contains(QStringLiteral("no image window"))) << none.err.toStdString();
}

} // namespace
