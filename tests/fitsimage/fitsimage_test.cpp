// The FITS image reader, the sky positions and the writer against astropy:
// astropy writes every kind of file and says what it reads in them; it also
// reads back what we write, and fitsverify checks it.
#include "fitsimage/FitsApart.h"
#include "fitsimage/FitsImage.h"
#include "fitsimage/FitsWrite.h"
#include "fitsimage/RawSamples.h"
#include "fitsimage/Sky.h"

#include "tests/fitsimage/FitsCases.h"

#include "core/files.h"
#include "core/fits.h"
#include "core/plane_owner.h"
#include "tests/core/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace fitscases;

// The first image of a file as the program reads it: apart, in a child.
bool readImage(const std::string &path, fitsimage::Info &info, fitsimage::Values &values, std::string &reason)
{
    // ReadImageApart gives a kind and a reason; the info and values are taken only when the kind
    // is Read, and any other kind, Refused or TooLarge among them, makes this return false with
    // the reason kept.
    fitsimage::ApartResult r = fitsimage::ReadImageApart(path);
    reason = r.reason;
    if (r.kind != fitsimage::ApartResult::Read)
        return false;
    // Moving hands the result's buffers to the caller; r is not used after this.
    info = std::move(r.info);
    values = std::move(r.values);
    return true;
}

// The files astropy made, made once for all tests of the suite.
class FitsFiles : public testing::Test {
protected:
    // Runs once before the suite's first test: the peer script writes every case file into one
    // folder that lives until TearDownTestSuite, and its printed listing is parsed into cases_ and
    // refused_.
    static void SetUpTestSuite()
    {
        // Held by pointer so that the folder is made here and removed in TearDownTestSuite, not at
        // static construction or destruction.
        dir_ = new TempDir;
        std::string out;
        // A failure is only recorded here; SetUp asserts made_ in every test, so each test fails
        // with the script's output.
        made_ = peer("make " + quoted(dir_->path().string()), out);
        output_ = out;
        // parseCases skips lines with the wrong number of fields, so a damaged listing shows up
        // only as too few cases in SetUp.
        parseCases(out, cases_, refused_);
    }
    static void TearDownTestSuite()
    {
        // Deleting the TempDir removes every file in the folder, the copies the tests wrote there
        // included.
        delete dir_;
        dir_ = nullptr;
        cases_.clear();
        refused_.clear();
    }
    void SetUp() override
    {
        ASSERT_TRUE(made_) << kPython << " with astropy could not write the files:\n" << output_;
        // A listing of fewer than 20 cases fails every test of the suite, with the script's output
        // to show why.
        ASSERT_GE(cases_.size(), 20u) << output_;
    }
    // Case and refused file names are relative to the suite's folder; this gives the full path.
    static std::string path(const std::string &file) { return dir_->file(file); }

    // Created in SetUpTestSuite and deleted in TearDownTestSuite; null outside a suite run.
    static TempDir *dir_;
    static bool made_;
    // The script's whole printed output, kept for failure messages.
    static std::string output_;
    // One entry per case line of the listing, with the pixel and sky lines that follow it attached
    // to it.
    static std::vector<Case> cases_;
    // Refused case name to file name, from the listing's refused lines.
    static std::map<std::string, std::string> refused_;
};
// Each suite run fills these in SetUpTestSuite and clears them in TearDownTestSuite.
TempDir *FitsFiles::dir_ = nullptr;
bool FitsFiles::made_ = false;
std::string FitsFiles::output_;
std::vector<Case> FitsFiles::cases_;
std::map<std::string, std::string> FitsFiles::refused_;

// Each case's size, BITPIX, HDU and plane count must equal astropy's, and each probed pixel's text
// must match astropy's value under expectSameValue's rules.
TEST_F(FitsFiles, EveryKindOfImageReadsAsAstropyReadsIt)
{
    for (const Case &c : cases_) {
        SCOPED_TRACE(c.name);
        fitsimage::Info info;
        fitsimage::Values values;
        std::string reason;
        // ASSERT ends the whole test at the first case that does not read, as every case runs
        // inside this one test body.
        ASSERT_TRUE(readImage(path(c.file), info, values, reason)) << reason;
        EXPECT_EQ(info.width(), c.width);
        EXPECT_EQ(info.height(), c.height);
        EXPECT_EQ(info.bitpix, c.bitpix);
        EXPECT_EQ(info.hdu, c.hdu);
        EXPECT_EQ(info.planes, c.planes);
        // The values' own size must agree too, since Text below is indexed by the probe positions.
        ASSERT_EQ(values.width(), c.width);
        ASSERT_EQ(values.height(), c.height);
        for (const Probe &p : c.pixels)
            expectSameValue(values.Text(p.x, p.y), p.value,
                            c.name + " at " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
}

TEST_F(FitsFiles, CompressionAndOddNamesAreRecognised)
{
    // Only the cases named here are checked; each pair says whether the file is tile-compressed
    // and whether it is gzipped.
    const std::map<std::string, std::pair<bool, bool>> expected = {
        // name: tile-compressed, gzip-compressed
        {"rice", {true, false}},         {"hcompress", {true, false}},     {"plio", {true, false}},
        {"gzipfloat", {true, false}},    {"plain_fits_gz", {false, true}}, {"plain_fit_gz", {false, true}},
        {"plain_fts_gz", {false, true}}, {"brackets", {false, false}},     {"long", {false, false}},
    };
    // A case absent from the map is passed over, and a name in the map that the script did not
    // make is never checked.
    for (const Case &c : cases_) {
        auto it = expected.find(c.name);
        if (it == expected.end())
            continue;
        fitsimage::Info info;
        fitsimage::Values values;
        std::string reason;
        ASSERT_TRUE(readImage(path(c.file), info, values, reason)) << c.name << ": " << reason;
        EXPECT_EQ(info.tileCompressed, it->second.first) << c.name;
        EXPECT_EQ(info.gzipped, it->second.second) << c.name;
        EXPECT_FALSE(fitsimage::IsPlainFrame(info)) << c.name;
    }
    // The long header keeps its continued string and its HIERARCH card.
    fitsimage::Info info;
    fitsimage::Values values;
    std::string reason;
    ASSERT_TRUE(readImage(path("long.fits"), info, values, reason)) << reason;
    // Two 2880-byte blocks: a longer header shows the reader kept all of it, not just its first
    // blocks.
    EXPECT_GT(info.header.size(), 2u * 2880);
    EXPECT_NE(info.header.find("CONTINUE"), std::string::npos);
    // A HIERARCH keyword longer than eight characters must reach info.header as it stands.
    EXPECT_NE(info.header.find("HIERARCH ESO DET CHIP TEMP"), std::string::npos);
}

TEST_F(FitsFiles, SkyPositionsAreAstropysWithinAMicrodegree)
{
    // Counts probe checks over both parsers; at least one must run, so a listing without any sky
    // lines fails.
    int checked = 0;
    for (const Case &c : cases_) {
        fitsimage::Info info;
        fitsimage::Values values;
        std::string reason;
        ASSERT_TRUE(readImage(path(c.file), info, values, reason)) << reason;
        // In this process, and as the program parses them: apart, from
        // the cards wcslib writes back.
        std::string why;
        // FromHeader parses in this process, while SkyApart parses apart and fills why when it
        // refuses.
        std::unique_ptr<fitsimage::Sky> here = fitsimage::Sky::FromHeader(info.header);
        std::unique_ptr<fitsimage::Sky> apart = fitsimage::SkyApart(info.header, why);
        // Either parser must yield a Sky exactly when astropy listed sky probes for the case.
        EXPECT_EQ(here != nullptr, !c.sky.empty()) << c.name;
        EXPECT_EQ(apart != nullptr, !c.sky.empty()) << c.name << ": " << why;
        // These three cases hold cards for which the world coordinates are refused; only they may
        // set a reason, and every other case must leave why empty.
        const bool hostile = c.name == "wcsaxes" || c.name == "sipstring" || c.name == "openquote";
        EXPECT_EQ(why.empty(), !hostile) << c.name << ": " << why;
        // Both Sky objects are checked against the same probes; a null one is passed over, the
        // expectations above having already judged it.
        for (const fitsimage::Sky *sky : {here.get(), apart.get()}) {
            if (!sky)
                continue;
            for (const SkyProbe &p : c.sky) {
                double ra = 0, dec = 0;
                ASSERT_TRUE(sky->Position(p.x, p.y, ra, dec)) << c.name;
                double dra = std::fabs(ra - p.ra);
                // Right ascension wraps at 360, so 359.9999 against 0.0001 counts as 0.0002
                // degrees apart, not 359.9998.
                dra = std::min(dra, 360 - dra);
                // The RA difference is scaled by cos(dec) to make it an angle on the sky: at dec
                // 60 an RA error of 2e-6 degree is 1e-6 degree.
                EXPECT_LT(dra * std::cos(p.dec * M_PI / 180), 1e-6) << c.name << " at " << p.x << "," << p.y;
                EXPECT_LT(std::fabs(dec - p.dec), 1e-6) << c.name << " at " << p.x << "," << p.y;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 0);
}

TEST_F(FitsFiles, FilesWithoutAWholeImageAreRefusedInWords)
{
    // An empty words entry, as for corrupt, is found in any reason, so there only a non-empty
    // reason is required.
    const struct {
        const char *name;
        const char *words;
    } cases[] = {
        {"table", "no image"},
        {"truncated", "truncated"},
        {"corrupt", ""},
        // Compressed headers that disagree with their tiles, refused before
        // CFITSIO reads past its buffers.
        {"ricem64", "ZBITPIX is -64, but RICE_1 holds integers"},
        {"hcsides", "HCOMPRESS stream does not describe a tile"},
        // gzip files: cut short, corrupt, declaring more than the memory.
        {"gzcut", "compressed data are truncated"},
        {"gzbad", "compressed data are corrupt"},
        {"gzbomb", "メモリを確保できません"},
        // Headers the library refuses in its own words.
        {"bitpix7", "BITPIX"},
        {"bscalenan", "BSCALE card's value is not a number"},
    };
    for (const auto &c : cases) {
        // Each of these must have been listed as refused; without this check refused_[name] would
        // insert an empty file name and read that.
        ASSERT_TRUE(refused_.count(c.name)) << c.name;
        fitsimage::Info info;
        fitsimage::Values values;
        std::string reason;
        // Whatever the library says as it fails stays off standard output.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(readImage(path(refused_[c.name]), info, values, reason)) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
        EXPECT_FALSE(reason.empty()) << c.name;
        EXPECT_NE(reason.find(c.words), std::string::npos) << c.name << ": " << reason;
    }
}

TEST_F(FitsFiles, HostileWorldCoordinatesCostTheSkyPositionsAndSayWhy)
{
    // Cards that crash wcslib's parser (a huge WCSAXES, a SIP coefficient
    // with text after its string) or leave a string open: the image reads,
    // without sky positions, and the reason names the card.
    const struct {
        const char *file, *words;
    } cases[] = {
        {"wcsaxes.fits", "(WCSAXES): not a number of axes from 1 to 99"},
        {"sipstring.fits", "(A_2_0): text after its value"},
        {"openquote.fits", "(CTYPE1): a string without its closing quote"},
    };
    for (const auto &c : cases) {
        fitsimage::Info info;
        fitsimage::Values values;
        std::string reason;
        ASSERT_TRUE(readImage(path(c.file), info, values, reason)) << c.file << ": " << reason;
        std::string why;
        testing::internal::CaptureStdout();
        EXPECT_EQ(fitsimage::SkyApart(info.header, why), nullptr) << c.file;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.file << ": nothing on standard output";
        // The reason must carry both the general phrase and the words naming the card.
        EXPECT_NE(why.find("world coordinates cannot be used"), std::string::npos) << c.file << ": " << why;
        EXPECT_NE(why.find(c.words), std::string::npos) << c.file << ": " << why;
        std::string here;
        // FromHeader, given a string to fill, must refuse too and give the very text SkyApart
        // gave, so both paths report alike.
        EXPECT_EQ(fitsimage::Sky::FromHeader(info.header, &here), nullptr) << c.file;
        EXPECT_EQ(here, why) << c.file;
    }
}

TEST(SkyCards, MalformedCardsAreCheckedBeforeWcslibSeesThem)
{
    // Pads a card's text with spaces to the 80 columns of a FITS card; every text passed here is
    // shorter than 80.
    auto card = [](const std::string &text) { return text + std::string(80 - text.size(), ' '); };
    // Eight cards of a plain TAN projection, so the card under test is always the ninth, which
    // every refusal must name as card 9.
    const std::string tan = card("CTYPE1  = 'RA---TAN'") + card("CTYPE2  = 'DEC--TAN'") + card("CRPIX1  = 10.5") +
                            card("CRPIX2  = 5.5") + card("CRVAL1  = 10.0") + card("CRVAL2  = 40.0") +
                            card("CDELT1  = -0.001") + card("CDELT2  = 0.001");
    const struct {
        std::string card;
        const char *refusal; // "" when the header keeps its sky
    } cases[] = {
        {"DATE-OBS= '2026-12-12T22:00:00' / a comment", ""},
        {"EXPTIME = 10.0s", ""}, // not a world coordinate: passed over
        {"OBSERVER= 'Ann", ""},  // the same, an open string
        {"COMMENT   any text ' at all", ""},
        {"GAIN    = (1.0, 2.0)", ""},
        {"CRVAL3  = (1.0, 2.0)", "(CRVAL3): a value that is not a number"},
        {"WCSAXES =                    2", ""},
        {"WCSAXES =                  100", "(WCSAXES): not a number of axes"},
        {"WCSAXES =                  2.5", "(WCSAXES): not a number of axes"},
        {"CRPIX1  = 10.5.5", "(CRPIX1): text after its value"},
        {"CRPIX1  = abc", "(CRPIX1): a value that is no string"},
        {"CD1_1   = 'x' y", "(CD1_1): text after its value"},
        {"PC1_1   = (1.0 2.0)", "(PC1_1): a complex number without its comma"},
        {"CRPIX999= 1.0", "(CRPIX999): an axis number beyond 99"},
        {"A_ORDER =                   21", "(A_ORDER): not a polynomial order"},
        {"A_25_0  = 1.0", "(A_25_0): a polynomial term beyond order 20"},
        {std::string("CUNIT1  = 'd\x01g'"), "(CUNIT1): bytes that are not FITS text"},
        {std::string("A_2_0   = '\x01'"), "(A_2_0): bytes that are not FITS text"}, // crashes wcslib
        {std::string("CRPIX1\x80 = 1"), "(CRPIX1?): bytes that are not FITS text"}, // wcslib loops for ever
        {"crpix1  = 1.0", ""},                                                      // no FITS keyword: passed over
        {"B_2_0   DD= -3.5E-06", "(B_2_0): no value indicator"},                    // crashes wcslib (found by fuzzing)
        {"A_2_0   =    / 2.1E-05", "(A_2_0): a value that is not a number"},        // the same
        {"CRPIX1  = 'abc'", "(CRPIX1): a value that is not a number"},
        {"CTYPE1  = 5", "(CTYPE1): a value that is not a string"},
    };
    for (const auto &c : cases) {
        std::string reason;
        // On acceptance the checked header keeps all nine cards, tan.size() + 80 bytes; on refusal
        // it is empty and reason names the card.
        const std::string checked = fitsimage::CheckSkyCards(tan + card(c.card), reason);
        // FromHeader gets the same header with no reason string and must agree: a Sky exactly when
        // the check accepts.
        std::unique_ptr<fitsimage::Sky> sky = fitsimage::Sky::FromHeader(tan + card(c.card));
        // An empty refusal text marks a card that must pass.
        if (*c.refusal == '\0') {
            EXPECT_EQ(reason, "") << c.card;
            EXPECT_EQ(checked.size(), tan.size() + 80) << c.card;
            EXPECT_NE(sky, nullptr) << c.card;
        } else {
            EXPECT_NE(reason.find(c.refusal), std::string::npos) << c.card << ": " << reason;
            EXPECT_NE(reason.find("card 9"), std::string::npos) << c.card << ": " << reason;
            EXPECT_EQ(checked, "") << c.card;
            EXPECT_EQ(sky, nullptr) << c.card;
        }
    }
    // A header without world coordinates has no sky and no reason.
    std::string reason;
    // A header of one OBJECT card has no world coordinates: neither a Sky nor a reason.
    EXPECT_EQ(fitsimage::SkyApart(card("OBJECT  = 'M31'"), reason), nullptr);
    EXPECT_EQ(reason, "");
}

TEST(SkyPixels, APixelsSkyPositionLeadsBackToThePixel)
{
    auto card = [](const std::string &text) { return text + std::string(80 - text.size(), ' '); };
    auto tan = [&card](const char *crpix1, const char *crpix2) {
        // CRVAL1 359.9 puts RA 0 just beside the reference point, so the points below, hundreds of
        // columns to either side, fall on both sides of the wrap.
        return card("CTYPE1  = 'RA---TAN'") + card("CTYPE2  = 'DEC--TAN'") + card(std::string("CRPIX1  = ") + crpix1) +
               card(std::string("CRPIX2  = ") + crpix2) + card("CRVAL1  = 359.9") + card("CRVAL2  = 40.0") +
               card("CDELT1  = -0.001") + card("CDELT2  = 0.001");
    };
    // Moving CRPIX by 30 columns and 20 rows must move the pixel of every sky position by the same
    // amounts, which the loop checks.
    std::unique_ptr<fitsimage::Sky> sky = fitsimage::Sky::FromHeader(tan("10.5", "5.5"));
    // The same sky, its reference pixel 30 columns and 20 rows further on.
    std::unique_ptr<fitsimage::Sky> moved = fitsimage::Sky::FromHeader(tan("40.5", "25.5"));
    ASSERT_NE(sky, nullptr);
    ASSERT_NE(moved, nullptr);
    // Points on either side of RA 0 and far from the reference pixel.
    const struct {
        double x, y;
    } points[] = {{9.5, 4.5}, {0, 0}, {-300.25, 1200.75}, {2000, -1500}, {123.4, 56.7}};
    for (const auto &p : points) {
        double ra = 0, dec = 0, x = 0, y = 0;
        // Position followed by Pixel must come back within 1e-7 pixel, even 2000 pixels from the
        // reference.
        ASSERT_TRUE(sky->Position(p.x, p.y, ra, dec)) << p.x << "," << p.y;
        ASSERT_TRUE(sky->Pixel(ra, dec, x, y)) << p.x << "," << p.y;
        EXPECT_NEAR(x, p.x, 1e-7);
        EXPECT_NEAR(y, p.y, 1e-7);
        ASSERT_TRUE(moved->Pixel(ra, dec, x, y)) << p.x << "," << p.y;
        EXPECT_NEAR(x, p.x + 30, 1e-7);
        EXPECT_NEAR(y, p.y + 20, 1e-7);
    }
    double x = 0, y = 0;
    // The far side of the tangent plane has no pixel; neither has a position
    // that is not a number.
    EXPECT_FALSE(sky->Pixel(179.9, -40.0, x, y));
    // A NaN right ascension must give false rather than a NaN pixel.
    EXPECT_FALSE(sky->Pixel(std::nan(""), 40.0, x, y));
}

TEST_F(FitsFiles, WhatWeWriteReadsBackToTheSameValues)
{
    // Every value of every case, read, written and read again: the same
    // text (64-bit integers and scaled ones exact, infinities and subnormal
    // numbers kept), and for a scaled integer image the same stored
    // integers where the values were exact.
    for (const Case &c : cases_) {
        fitsimage::Info info, again;
        fitsimage::Values values, back;
        std::string reason;
        ASSERT_TRUE(readImage(path(c.file), info, values, reason)) << c.name << ": " << reason;
        // Each copy gets its own file, named by case, so no case overwrites another's.
        const std::string out = dir_->file("again-" + c.name + ".fits");
        ASSERT_TRUE(fitsimage::WriteFits(out, values, info, reason)) << c.name << ": " << reason;
        ASSERT_TRUE(readImage(out, again, back, reason)) << c.name << ": " << reason;
        // BSCALE and BZERO must come back exactly equal, not merely close.
        EXPECT_EQ(again.bscale, info.bscale) << c.name;
        EXPECT_EQ(again.bzero, info.bzero) << c.name;
        // Scaled 64-bit integers that came out as doubles may come back as
        // exact integers of the same doubles.
        if (!(fitsimage::Scaled64(info) && values.storage() == fitsimage::Storage::Float64)) {
            EXPECT_EQ(back.storage(), values.storage()) << c.name;
        }
        for (int y = 0; y < values.height(); ++y)
            for (int x = 0; x < values.width(); ++x) {
                const double a = values.Physical(x, y), b = back.Physical(x, y);
                // Physical values must be equal or both NaN, since a NaN never compares equal to
                // itself.
                ASSERT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << c.name << " at " << x << "," << y;
                // Text is compared only where the storage kinds agree; elsewhere equal physical
                // values are the whole check.
                if (back.storage() == values.storage()) {
                    ASSERT_EQ(back.Text(x, y), values.Text(x, y)) << c.name << " at " << x << "," << y;
                }
            }
    }
}

TEST(FitsWriting, ValuesNoStoredIntegerGivesAreRefusedBeforeWriting)
{
    // A 16-bit image with BZERO 100: 100.5 and 32868 (32768 + 100) have no
    // stored 16-bit integer; 32867 and NaN at a BLANK pixel have.
    TempDir dir;
    fitsimage::Info info;
    info.bitpix = 16;
    // Stored 16-bit integers span -32768 to 32767, so with BZERO 100 physical values run from
    // -32668 to 32867; 32868 is one past the top and 100.5 is no whole number.
    info.bzero = 100;
    info.axes = {2, 1};
    info.hasBlank = true;
    // Stored -32768 is the BLANK, so a NaN is written as it, and -32667, stored -32767, is the
    // lowest other value, used for the second pixel.
    info.blank = -32768;
    const struct {
        double first;
        const char *refusal;
    } cases[] = {{32867, ""}, {NAN, ""}, {100.5, "100.5 at x 0, y 0"}, {32868, "32868 at x 0, y 0"}};
    for (const auto &c : cases) {
        // Values held as doubles, so that every case value, 100.5 and NaN included, can be put in
        // before writing.
        fitsimage::Values values(fitsimage::Storage::Float64, 2, 1, 16);
        values.as<double>()[0] = c.first;
        values.as<double>()[1] = -32667;
        std::string reason;
        const std::string out = dir.file("out.fits");
        // The previous case's file is removed so that the stat check below sees only what this
        // case wrote.
        std::remove(out.c_str());
        const bool written = fitsimage::WriteFits(out, values, info, reason);
        // WriteFits must succeed exactly when the case has no refusal text.
        EXPECT_EQ(written, *c.refusal == '\0') << c.first << ": " << reason;
        if (!written) {
            EXPECT_NE(reason.find(c.refusal), std::string::npos) << reason;
            // info's bscale was never set, and the reason must show the scaling as BSCALE 1 with
            // the BZERO of 100.
            EXPECT_NE(reason.find("cannot be written as BITPIX 16 with BSCALE 1 and BZERO 100"), std::string::npos)
                << reason;
            struct stat st;
            // stat must fail: a refused write leaves no file at all, neither an empty nor a
            // partial one.
            EXPECT_NE(stat(out.c_str(), &st), 0) << "nothing is written";
            continue;
        }
        fitsimage::Info read;
        fitsimage::Values back;
        ASSERT_TRUE(readImage(out, read, back, reason)) << reason;
        // The NaN pixel reads back as nan through the BLANK, and 32867 as the same integer text.
        EXPECT_EQ(back.Text(0, 0), std::isnan(c.first) ? "nan" : "32867");
        EXPECT_EQ(back.Text(1, 0), "-32667");
    }
}

TEST(FitsRefusals, FifosDevicesFoldersAndMissingFilesAreRefusedAtOnce)
{
    TempDir dir;
    // No process opens this FIFO for writing, so a plain open for reading would wait; the refusal
    // naming FIFO is expected at once.
    ASSERT_EQ(mkfifo(dir.file("pipe.fits").c_str(), 0600), 0);
    const struct {
        std::string path;
        const char *words;
    } cases[] = {{dir.file("pipe.fits"), "FIFO"},
                 {"/dev/zero", "device"},
                 {dir.path().string(), "directory"},
                 {dir.file("missing.fits"), "No such file"}};
    for (const auto &c : cases) {
        fitsimage::Info info;
        fitsimage::Values values;
        std::string reason;
        EXPECT_FALSE(readImage(c.path, info, values, reason)) << c.path;
        EXPECT_NE(reason.find(c.words), std::string::npos) << c.path << ": " << reason;
    }
}

TEST(FitsRefusals, AFileTheFitsLibraryFailsOnIsRefusedAndTheProgramGoesOn)
{
    // A tile-compressed image whose mangled header makes the CFITSIO of
    // Debian 12 abort on its own buffer check (found by fuzzing): refused in
    // words, and this process goes on.
    const std::string path = TELVANE_FITS_DATA "/aborts-cfitsio.fz";
    // The file must be reported as Refused, not Read or TooLarge, and with a reason.
    fitsimage::ApartResult r = fitsimage::ReadImageApart(path);
    EXPECT_EQ(r.kind, fitsimage::ApartResult::Refused);
    EXPECT_FALSE(r.reason.empty());
    fitsimage::Values values;
    fitsimage::Info info;
    std::string reason;
    // The second read, through readImage, shows this process can still read after the refusal and
    // refuses again.
    EXPECT_FALSE(readImage(path, info, values, reason));
    EXPECT_FALSE(reason.empty());
}

TEST(FitsRefusals, ASizeBeyondTheMemoryIsRefusedBeforeAnythingIsAllocated)
{
    // A header claiming 800,000 x 800,000 doubles (5 TB) on a sparse file of
    // that size.
    TempDir dir;
    std::string header;
    // Each call appends one card padded with spaces to 80 columns.
    auto card = [&](const std::string &text) { header += text + std::string(80 - text.size(), ' '); };
    card("SIMPLE  =                    T");
    card("BITPIX  =                  -64");
    card("NAXIS   =                    2");
    card("NAXIS1  =               800000");
    card("NAXIS2  =               800000");
    card("END");
    // Padding to 2880 makes the header one whole FITS block, so the data start at byte 2880.
    header.resize(2880, ' ');
    const std::string path = dir.file("huge.fits");
    write_bytes(path, header);
    // truncate extends the file to the header plus 8 bytes × 800000 × 800000, 5.12e12 bytes,
    // without writing them, so the file holds all its declared data and only the memory is short.
    ASSERT_EQ(truncate(path.c_str(), 2880 + 8LL * 800000 * 800000), 0);
    fitsimage::ApartRequest request;
    // The reader is asked to count 17 bytes per pixel beyond the 8-byte sample, so needBytes must
    // be 25 × 6.4e11 = 1.6e13.
    request.extraBytesPerPixel = 17;
    const fitsimage::ApartResult r = fitsimage::ReadImageApart(path, request);
    // TooLarge still fills info with the header's sizes, while values stay empty.
    EXPECT_EQ(r.kind, fitsimage::ApartResult::TooLarge) << r.reason;
    EXPECT_EQ(r.info.width(), 800000);
    EXPECT_EQ(r.info.height(), 800000);
    EXPECT_EQ(r.needBytes, (8ull + 17) * 800000 * 800000);
    EXPECT_TRUE(r.values.empty());
    // In this process, the reader refuses in words.
    fitsimage::Info info;
    fitsimage::Values values;
    std::string reason;
    // ReadImage in this process must also refuse, with the memory refusal text and the image's
    // size in its reason.
    EXPECT_FALSE(fitsimage::ReadImage(path, info, values, reason));
    EXPECT_NE(reason.find("メモリを確保できません"), std::string::npos) << reason;
    EXPECT_NE(reason.find("800000 × 800000"), std::string::npos) << reason;
}

TEST_F(FitsFiles, WhatWeWriteAstropyReadsBackAndFitsverifyPasses)
{
    // Every case written anew; then one astropy run reads them all back and
    // one fitsverify run checks them all.
    std::string listing, outputs;
    for (const Case &c : cases_) {
        fitsimage::Info info;
        fitsimage::Values values;
        std::string reason;
        ASSERT_TRUE(readImage(path(c.file), info, values, reason)) << c.name << ": " << reason;
        const std::string out = dir_->file("out-" + c.name + ".fits");
        ASSERT_TRUE(fitsimage::WriteFits(out, values, info, reason)) << c.name << ": " << reason;
        // One listing line per case: the written path, a tab, then the x and y of each probe in
        // the order astropy listed them.
        listing += out + "\t";
        for (const Probe &p : c.pixels)
            listing += std::to_string(p.x) + " " + std::to_string(p.y) + " ";
        listing += "\n";
        // All the written paths, gathered for a single fitsverify run.
        outputs += " " + quoted(out);
    }
    const std::string list = dir_->file("written.txt");
    write_bytes(list, listing);
    std::string printed;
    // The script reads every written file and prints one five-field line per probe: field 1 is the
    // case's index in the listing, fields 2 and 3 the pixel, field 4 its value.
    ASSERT_TRUE(peer("values " + quoted(list), printed)) << printed;
    // seen[n] counts answers for case n, so they must come in the order its probes were listed.
    std::vector<std::size_t> seen(cases_.size(), 0);
    std::stringstream lines(printed);
    std::string line;
    while (std::getline(lines, line)) {
        const std::vector<std::string> f = fields(line);
        ASSERT_EQ(f.size(), 5u) << line;
        const std::size_t n = std::stoul(f[1]);
        ASSERT_LT(n, cases_.size()) << line;
        const Case &c = cases_[n];
        // More answers than probes for one case fail at once, before reading past its pixels.
        ASSERT_LT(seen[n], c.pixels.size()) << line;
        const Probe &p = c.pixels[seen[n]++];
        ASSERT_EQ(std::stoi(f[2]), p.x);
        ASSERT_EQ(std::stoi(f[3]), p.y);
        expectSameValue(f[4], p.value, "written " + c.name + " at " + f[2] + "," + f[3]);
    }
    // Every probe must have been answered; a case whose lines are missing shows up here.
    for (std::size_t n = 0; n < cases_.size(); ++n)
        EXPECT_EQ(seen[n], cases_[n].pixels.size()) << cases_[n].name;

    std::string verdict;
    // With -q each output line must begin with verification OK, and there must be one such line
    // per written file.
    EXPECT_TRUE(run("fitsverify -q" + outputs, verdict)) << verdict;
    std::stringstream verdicts(verdict);
    std::size_t passed = 0;
    while (std::getline(verdicts, line)) {
        EXPECT_EQ(line.rfind("verification OK", 0), 0u) << line;
        passed += line.rfind("verification OK", 0) == 0;
    }
    EXPECT_EQ(passed, cases_.size()) << verdict;
}

// The cards of each file astropy lists, by the file's place in `paths`.
std::vector<std::vector<std::string>> cardsOf(const std::vector<std::string> &paths, std::string &printed)
{
    // One script run lists the cards of all the files, the paths quoted for the shell.
    std::string args = "header";
    for (const std::string &p : paths)
        args += " " + quoted(p);
    std::vector<std::vector<std::string>> cards;
    // If the script fails, the list comes back empty and printed holds its output for the caller's
    // message.
    if (!peer(args, printed))
        return cards;
    std::stringstream lines(printed);
    std::string line;
    while (std::getline(lines, line)) {
        // A line beginning with file and a tab starts the next file's list; lines before the first
        // such line are dropped.
        if (line.rfind("file\t", 0) == 0)
            cards.emplace_back();
        else if (!cards.empty())
            cards.back().push_back(line);
    }
    return cards;
}

TEST_F(FitsFiles, WrittenHeadersKeepTheirCardsAndScaling)
{
    const std::vector<std::string> files = {"long.fits", "sip.fits", "scaled16.fits", "u16.fits", "radio.fits"};
    std::vector<std::string> originals, copies;
    for (const std::string &file : files) {
        fitsimage::Info info;
        fitsimage::Values values;
        std::string reason;
        ASSERT_TRUE(readImage(path(file), info, values, reason)) << reason;
        const std::string out = dir_->file("cards-" + file);
        ASSERT_TRUE(fitsimage::WriteFits(out, values, info, reason)) << reason;
        originals.push_back(path(file));
        copies.push_back(out);
    }
    std::string printed;
    // Both lists must have one entry per file in the order given, so original[k] and copied[k]
    // describe the same file.
    const auto original = cardsOf(originals, printed);
    ASSERT_EQ(original.size(), files.size()) << printed;
    const auto copied = cardsOf(copies, printed);
    ASSERT_EQ(copied.size(), files.size()) << printed;
    for (std::size_t k = 0; k < files.size(); ++k) {
        // Every card of the original but the structural ones stands in the
        // copy; the scaling with the same values.
        const std::set<std::string> copy(copied[k].begin(), copied[k].end());
        for (const std::string &line : original[k]) {
            // IsStructuralCard reads a full 80-column card, so a shorter listed line is padded; a
            // longer one gets no padding.
            const std::string padded = line + std::string(80 - std::min<std::size_t>(80, line.size()), ' ');
            const bool scaling = line.rfind("BSCALE", 0) == 0 || line.rfind("BZERO", 0) == 0;
            // Structural cards are passed over, but BSCALE and BZERO are checked whether or not
            // they count as structural.
            if (fitsimage::IsStructuralCard(padded.c_str()) && !scaling)
                continue;
            if (scaling) {
                bool found = false;
                // Scaling cards are compared by the number after column 10, so 32768 matches
                // 3.2768E+04; the last copy card with the same keyword decides.
                for (const std::string &c : copy)
                    if (c.rfind(line.substr(0, 8), 0) == 0)
                        found =
                            std::strtod(c.substr(10).c_str(), nullptr) == std::strtod(line.substr(10).c_str(), nullptr);
                EXPECT_TRUE(found) << files[k] << ": " << line;
                continue;
            }
            // Every other card must stand in the copy word for word.
            EXPECT_TRUE(copy.count(line)) << files[k] << ": " << line;
        }
    }
}

// The raw samples of a frame as a plane, frame[x][y], row by row.
PlaneOwner rawPlane(const fitsimage::Values &v, const fitsimage::RawMapping &m)
{
    PlaneOwner frame;
    EXPECT_EQ(frame.allocate(v.width(), v.height()), 0);
    std::vector<double> scratch(static_cast<std::size_t>(v.width()));
    std::vector<uint16_t> row(static_cast<std::size_t>(v.width()));
    for (int y = 0; y < v.height(); ++y) {
        // RawRow maps one row of values through the mapping into 16-bit samples, with scratch as a
        // working row of the same width.
        fitsimage::RawRow(v, m, y, row.data(), scratch.data());
        // The plane is indexed column first, frame[x][y], so each row is scattered across the
        // columns.
        for (int x = 0; x < v.width(); ++x)
            frame[x][y] = row[static_cast<std::size_t>(x)];
    }
    return frame;
}

TEST(RawSamples, CameraValuesStayAndOtherRangesStretchRobustly)
{
    // Whole numbers within 0..65535 keep their values.
    {
        fitsimage::Values v(fitsimage::Storage::UInt16, 4, 2, 16);
        const uint16_t data[8] = {0, 1, 1000, 65535, 7, 8, 9, 10};
        std::copy(data, data + 8, v.as<uint16_t>());
        // Whole numbers all within 0..65535 give the identity mapping, each sample keeping its
        // value.
        const fitsimage::RawMapping m = fitsimage::ChooseRawMapping(v);
        EXPECT_TRUE(m.identity);
        const PlaneOwner frame = rawPlane(v, m);
        // frame[3][0] is data[3], 65535, and frame[0][1] is data[4], 7, since row 1 of a 4-wide
        // image starts at index 4.
        EXPECT_EQ(frame[3][0], 65535);
        EXPECT_EQ(frame[2][0], 1000);
        EXPECT_EQ(frame[0][1], 7);
    }
    // A 0..1 frame with one hot pixel of 1e5 and one blank: the sky keeps
    // its gradations; the hot pixel takes the top, the blank 0.
    {
        const int w = 200, h = 150;
        fitsimage::Values v(fitsimage::Storage::Float32, w, h, -32);
        float *p = v.as<float>();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p[y * w + x] = float((x * 7 + y * 13) % 1000) / 1000.0f;
        p[5 * w + 5] = 1e5f;
        p[6 * w + 6] = std::nanf("");
        const fitsimage::RawMapping m = fitsimage::ChooseRawMapping(v);
        // The hot pixel does not set the top: high stays below 1, so the sky's range is not
        // squeezed into a few levels.
        EXPECT_FALSE(m.identity);
        EXPECT_LT(m.high, 1.0);
        const PlaneOwner frame = rawPlane(v, m);
        std::set<int> levels;
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y)
                levels.insert(frame[x][y]);
        // More than 900 distinct output levels from the sky's 1000 show its gradations kept.
        EXPECT_GT(levels.size(), 900u);
        // Values above high clip to 65535, and the NaN pixel takes 0.
        EXPECT_EQ(frame[5][5], 65535);
        EXPECT_EQ(frame[6][6], 0);
        // Out-of-range inputs clip at both ends: far below low to 0, infinity to 65535.
        EXPECT_EQ(fitsimage::RawSample(m, -1e9), 0);
        EXPECT_EQ(fitsimage::RawSample(m, INFINITY), 65535);
    }
    // A constant frame maps to one level (the display then refuses it).
    {
        fitsimage::Values v(fitsimage::Storage::Float64, 3, 3, -64);
        std::fill(v.as<double>(), v.as<double>() + 9, 2.5);
        const fitsimage::RawMapping m = fitsimage::ChooseRawMapping(v);
        // The frame's single value maps to level 0.
        EXPECT_EQ(fitsimage::RawSample(m, 2.5), 0);
    }
}

// The stretch's bounds are the k-th smallest and k-th largest finite value
// looked at (every value up to 4 194 304 of them, every step-th beyond),
// k = max(16, n / 10000): checked against a sort of those values, with
// ties, blanks and infinities, below and above the subsampling.
TEST(RawSamples, BoundsAreTheOrderStatisticsOfTheValuesLookedAt)
{
    struct Case {
        const char *name;
        int w, h;
    } const cases[] = {{"every value", 640, 480}, {"every second value", 2100, 2100}};
    for (const Case &c : cases) {
        const std::size_t n = std::size_t(c.w) * c.h;
        fitsimage::Values v(fitsimage::Storage::Float32, c.w, c.h, -32);
        float *p = v.as<float>();
        uint32_t seed = 12345;
        for (std::size_t i = 0; i < n; ++i) {
            // A linear congruential sequence from a fixed seed, so each run tests the same values.
            seed = seed * 1664525u + 1013904223u;
            p[i] = float((seed >> 8) % 5000) * 0.25f - 300.0f; // many ties
        }
        // Every 997th value is blank, plus one +inf and one -inf; none of them may count.
        for (std::size_t i = 0; i < n; i += 997)
            p[i] = std::nanf("");
        p[4] = INFINITY;
        p[n - 2] = -INFINITY;
        // step is n / 2^22 rounded up: 307200 gives 1 and 4410000 gives 2.
        const std::size_t step = (n + (std::size_t(1) << 22) - 1) >> 22;
        std::vector<double> looked;
        for (std::size_t i = 0; i < n; i += step)
            if (std::isfinite(p[i]))
                looked.push_back(p[i]);
        std::sort(looked.begin(), looked.end());
        // For 640 × 480, 306889 finite values are looked at, so k = max(16, 30) = 30; the cap at
        // (count - 1) / 2 keeps low from passing high on tiny frames.
        const std::size_t k =
            std::min<std::size_t>(std::max<std::size_t>(16, looked.size() / 10000), (looked.size() - 1) / 2);
        const fitsimage::RawMapping m = fitsimage::ChooseRawMapping(v);
        EXPECT_FALSE(m.identity) << c.name;
        EXPECT_FALSE(m.allBlank) << c.name;
        // EXPECT_EQ, not NEAR: the bounds must be the very values taken from the frame.
        EXPECT_EQ(m.low, looked[k]) << c.name;
        EXPECT_EQ(m.high, looked[looked.size() - 1 - k]) << c.name;
    }
}

TEST_F(FitsFiles, FoldedFramesGiveTheFilesValues)
{
    for (const char *file : {"i16.fits", "u16.fits", "scaled16.fits", "bzero9e18.fits", "cards36100.fits"}) {
        fitsimage::Info info;
        fitsimage::Values direct;
        std::string reason;
        ASSERT_TRUE(readImage(path(file), info, direct, reason)) << reason;
        // Scaled frames, and headers beyond the frame reader's 1000 blocks,
        // are the general reader's.
        EXPECT_EQ(fitsimage::IsPlainFrame(info), info.bscale == 1.0 && info.dataOffset <= 1000 * 2880) << file;
        if (!fitsimage::IsPlainFrame(info))
            continue;
        // The samples read_fits gives, folded (stored + 32768), are the
        // rows read_fits_rows gives.
        int w = 0, h = 0, cards = 0;
        double bzero = 0;
        Plane samples = nullptr;
        // read_fits with a null header pointer gives the stored samples as a w × h plane, with the
        // BZERO in bzero.
        ASSERT_EQ(read_fits(path(file).c_str(), nullptr, &w, &h, &cards, &bzero, &samples), 0) << file;
        PlaneOwner folded;
        // folded takes over the plane that read_fits allocated.
        folded.adopt(w, h, samples);
        // Folding by 32768 maps stored -32768 to 0 and 32767 to 65535, the unsigned form that
        // read_fits_rows gives.
        fold_plane(32768, w, h, folded.get());
        int rw = 0, rh = 0, rcards = 0;
        double rzero = 0;
        uint16_t *read = nullptr;
        ASSERT_EQ(read_fits_rows(path(file).c_str(), nullptr, &rw, &rh, &rcards, &rzero, &read), 0) << file;
        // read_fits_rows hands back one buffer, released here with std::free on every exit, the
        // ASSERT returns included.
        const std::unique_ptr<uint16_t, void (*)(void *)> rows(read, std::free);
        // std::tie compares width, height and card count in one assertion.
        ASSERT_EQ(std::tie(rw, rh, rcards), std::tie(w, h, cards)) << file;
        EXPECT_EQ(rzero, bzero) << file;
        // The rows are laid out y × w + x and the plane as [x][y]; both layouts must hold the same
        // samples.
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y)
                ASSERT_EQ(rows.get()[std::size_t(y) * w + x], folded[x][y]) << file << " at " << x << "," << y;
        // FromFoldedRows rebuilds the values from the folded rows and info, and must match the
        // direct read in storage kind and in every value's text.
        const fitsimage::Values derived = fitsimage::FromFoldedRows(rows.get(), info);
        EXPECT_EQ(derived.storage(), direct.storage()) << file;
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y)
                ASSERT_EQ(derived.Text(x, y), direct.Text(x, y)) << file << " at " << x << "," << y;
    }
}

TEST(FoldedFrames, RowsOnEveryCoreGiveEveryValueInItsPlace)
{
    // Odd sides; a BLANK; integer, unsigned, real and 64-bit values.
    const int w = 333, h = 277;
    std::vector<uint16_t> rows(std::size_t(w) * h);
    const auto folded = [&](int x, int y) -> uint16_t & { return rows[std::size_t(y) * w + x]; };
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            folded(x, y) = static_cast<uint16_t>((x * 7919 + y * 104729) % 65536);
    folded(5, 7) = 0; // stored -32768, the BLANK
    const struct {
        double bzero;
        fitsimage::Storage storage;
    } cases[] = {{0, fitsimage::Storage::Int16},
                 {32768, fitsimage::Storage::UInt16},
                 {0.5, fitsimage::Storage::Float64},
                 {9e18, fitsimage::Storage::Float64}};
    for (const auto &c : cases) {
        fitsimage::Info info;
        info.bitpix = 16;
        info.axes = {w, h};
        info.bzero = c.bzero;
        info.storage = c.storage;
        info.hasBlank = true;
        info.blank = -32768;
        const fitsimage::Values v = fitsimage::FromFoldedRows(rows.data(), info);
        EXPECT_EQ(v.storage(), info.storage) << c.bzero;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Unfolding undoes the fold: stored = folded - 32768, so folded 0 is stored
                // -32768, the BLANK.
                const long long stored = folded(x, y) - 32768;
                if (stored == -32768) {
                    ASSERT_TRUE(v.IsBlank(x, y)) << c.bzero;
                    continue;
                }
                ASSERT_FALSE(v.IsBlank(x, y)) << c.bzero << " at " << x << "," << y;
                // For double storage the expected value is stored + bzero in double arithmetic,
                // and the reader must give exactly that sum, even with 9e18.
                if (v.storage() == fitsimage::Storage::Float64)
                    ASSERT_EQ(v.Physical(x, y), stored + c.bzero) << c.bzero << " at " << x << "," << y;
                else
                    ASSERT_EQ(v.Text(x, y), std::to_string(stored + static_cast<long long>(c.bzero)))
                        << c.bzero << " at " << x << "," << y;
            }
    }
}

TEST(SkyText, SexagesimalCarriesRoundedDigits)
{
    // 10.684708 degrees / 15 = 0.7123139 hours, that is 0 h, 42.7388 min, so 42 m and 44.33 s.
    EXPECT_EQ(fitsimage::Sky::Hours(10.684708), "00:42:44.33");
    // 359.99999999 degrees is 23:59:59.9999976, which rounds up through every field and wraps to
    // 00:00:00.00.
    EXPECT_EQ(fitsimage::Sky::Hours(359.99999999), "00:00:00.00");
    // 0.26875 × 60 = 16.125 arcminutes, and 0.125 × 60 = 7.5 arcseconds.
    EXPECT_EQ(fitsimage::Sky::Degrees(41.26875), "+41:16:07.5");
    // The sign is kept even when the degrees are zero: -0.5 becomes -00:30:00.0.
    EXPECT_EQ(fitsimage::Sky::Degrees(-0.5), "-00:30:00.0");
    // 0.019 × 60 = 1.14 arcminutes, and 0.14 × 60 = 8.4 arcseconds.
    EXPECT_EQ(fitsimage::Sky::Degrees(-43.019), "-43:01:08.4");
}

} // namespace
