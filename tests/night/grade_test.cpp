// Grading a night: frames with known stars written as FITS into a folder
// with a truncated frame and a file that is no FITS, graded by the module
// and by telvane-grade.
#include "night/Grade.h"

#include "fitsimage/Cards.h"

#include "tests/night/NightFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using nightframes::Card;
using nightframes::NightFolder;

TEST(Night, CardValuesAsTheHeaderWritesThem)
{
    // Card pads each card to 80 columns, the header ends with an END card, and CardValue finds a
    // card by its key.
    const std::string header = Card("DATE    = '2026-12-11'") + Card("DATE-OBS= '2026-12-12T21:00:00' / UT") +
                               Card("OBJECT  = 'M 31''s core   ' / quoted quote") +
                               Card("EXPOSURE=                 30.5 / s") + Card("COMMENT = not a value") + Card("END");
    // A quoted value comes back without its quotes, with a doubled quote undone and trailing
    // blanks trimmed, and a number comes back as the text before its slash. A missing key, or a
    // mere prefix of a present key (DATE-OB against DATE-OBS), yields an empty string.
    const struct {
        const char *key, *value;
    } cases[] = {
        {"DATE", "2026-12-11"},
        {"DATE-OBS", "2026-12-12T21:00:00"},
        {"OBJECT", "M 31's core"},
        {"EXPOSURE", "30.5"},
        {"FILTER", ""},
        {"DATE-OB", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fitsimage::CardValue(header, c.key), c.value) << c.key;
}

TEST(Night, FoldersGiveTheirFitsFramesInNameOrder)
{
    // NightFolder writes four good frames, a truncated copy, a non-FITS file and a text file into
    // a fresh temporary folder.
    NightFolder night;
    const std::string lone = night.dir.file("notes.txt");
    // The folder contributes only its files with FITS extensions, matched regardless of case, in
    // name order. notes.txt appears once, last, only because it is named directly.
    const std::vector<std::string> frames = night::FramesIn({night.dir.path().string(), lone});
    std::vector<std::string> names;
    for (const std::string &f : frames)
        names.push_back(f.substr(f.rfind('/') + 1));
    EXPECT_EQ(names, (std::vector<std::string>{"a1.fits", "a2.FIT", "a3.fts", "a4.fits", "b-truncated.fits",
                                               "c-not.fits", "notes.txt"}));
}

TEST(Night, EveryFrameGetsItsRowAndTheRuleFindsTheSoftOne)
{
    NightFolder night;
    // The second option is the pixel scale used for frames without a WCS, and the third is the
    // thread count, compared later against a one-thread run.
    std::vector<night::FrameGrade> rows =
        night::GradeFrames(night::FramesIn({night.dir.path().string()}), night::Options{5, 1.5, 2});
    // Files that cannot be graded still get a row, so six files give six rows in input order.
    ASSERT_EQ(rows.size(), 6u);
    const double truth[] = {3.0, 3.1, 3.0, 6.0};
    for (int i = 0; i < 4; ++i) {
        const night::FrameGrade &r = rows[i];
        ASSERT_TRUE(r.graded) << r.path << ": " << r.reason;
        EXPECT_GE(r.stars, 25) << r.path;
        EXPECT_LE(r.stars, 30) << r.path;
        // The measured FWHM must lie within 5% of the width the stars were drawn with, and a4 at
        // 6.0 is the soft frame.
        EXPECT_NEAR(r.fwhm, truth[i], 0.05 * truth[i]) << r.path;
        EXPECT_NEAR(r.fwhmArcsec, 1.5 * r.fwhm, 1e-9) << r.path;
        EXPECT_GT(r.hfr, 0.4 * truth[i]) << r.path;
        EXPECT_LT(r.eccentricity, 0.4) << r.path;
        // Sky 1000 and noise 10 are the levels WriteFrame adds.
        EXPECT_NEAR(r.background, 1000, 3) << r.path;
        EXPECT_NEAR(r.noise, 10, 1) << r.path;
        EXPECT_GT(r.snrWeight, 5) << r.path;
        EXPECT_EQ(r.exposure, 120) << r.path;
        // The doubled quote in the FILTER card comes back as a single quote.
        EXPECT_EQ(r.filter, "Ha's") << r.path;
    }
    EXPECT_EQ(rows[3].dateObs, "2026-12-12T00:00:00");
    // The truncated frame and the non-FITS file stay ungraded, and each carries a non-empty
    // reason.
    for (int i = 4; i < 6; ++i) {
        EXPECT_FALSE(rows[i].graded) << rows[i].path;
        EXPECT_FALSE(rows[i].reason.empty()) << rows[i].path;
    }

    // A frame is rejected when its FWHM exceeds 1.3 times the median. With measured widths near
    // 3.0, 3.1, 3.0 and 6.0, the cut lands near 4, so only the 6.0 frame fails.
    night::Rule rule;
    rule.maxFwhmTimesMedian = 1.3;
    night::ApplyRule(rows, rule);

    // The table reads back as the rows it was written from.
    std::string table = night::CsvHeader() + "\n";
    for (const night::FrameGrade &r : rows)
        table += night::CsvRow(r) + "\n";
    // The rows are compared through CsvRow, so every written column must survive the round trip,
    // and the graded flag is checked on its own.
    const std::vector<night::FrameGrade> back = night::ParseCsv(table);
    ASSERT_EQ(back.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(night::CsvRow(back[i]), night::CsvRow(rows[i]));
        EXPECT_EQ(back[i].graded, rows[i].graded);
    }
    // A table whose header is not CsvHeader yields no rows.
    EXPECT_TRUE(night::ParseCsv("file,stars\nx,1\n").empty());
    EXPECT_TRUE(rows[0].keep && rows[1].keep && rows[2].keep);
    EXPECT_FALSE(rows[3].keep);
    EXPECT_EQ(rows[3].why, "fwhm > 1.3x median");
    // The ungraded truncated frame is not kept either.
    EXPECT_FALSE(rows[4].keep);

    // The same rows on one thread as on two.
    const std::vector<night::FrameGrade> alone =
        night::GradeFrames(night::FramesIn({night.dir.path().string()}), night::Options{5, 1.5, 1});
    // Grading on one thread must give identical rows. keep and why are copied over because
    // ApplyRule ran only on the two-thread rows.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        night::FrameGrade a = alone[i];
        a.keep = rows[i].keep;
        a.why = rows[i].why;
        EXPECT_EQ(night::CsvRow(a), night::CsvRow(rows[i]));
    }
}

// A celestial WCS gives the arc-seconds a pixel (here 0.75" along both
// axes), which win over the scale given for frames without one; a hostile
// world-coordinate card costs only the sky.
TEST(Night, TheWcsGivesThePixelScale)
{
    // A CDELT of 2.0833333333333E-04 degrees times 3600 gives 0.75 arc-seconds per pixel, and the
    // negative sign on axis 1 does not change the scale.
    TempDir dir;
    const std::string wcs = Card("CTYPE1  = 'RA---TAN'") + Card("CTYPE2  = 'DEC--TAN'") +
                            Card("CRPIX1  =                120.0") + Card("CRPIX2  =                100.0") +
                            Card("CRVAL1  =                 10.0") + Card("CRVAL2  =                 41.0") +
                            Card("CDELT1  =  -2.0833333333333E-04") + Card("CDELT2  =   2.0833333333333E-04");
    nightframes::WriteFrame(dir.file("wcs.fits"), 3.0, 20, 9, wcs);
    // The same stars with an out-of-range WCSAXES value and only one CTYPE must still grade,
    // falling back to the 2.0 scale from Options.
    nightframes::WriteFrame(dir.file("hostile.fits"), 3.0, 20, 9,
                            Card("WCSAXES = 3974474555994725966") + Card("CTYPE1  = 'RA---TAN'"));
    const std::vector<night::FrameGrade> rows =
        night::GradeFrames({dir.file("wcs.fits"), dir.file("hostile.fits")}, night::Options{5, 2.0, 1});
    ASSERT_TRUE(rows[0].graded) << rows[0].reason;
    EXPECT_NEAR(rows[0].pixelScale, 0.75, 1e-6);
    EXPECT_NEAR(rows[0].fwhmArcsec, 0.75 * rows[0].fwhm, 1e-9);
    ASSERT_TRUE(rows[1].graded) << rows[1].reason;
    EXPECT_EQ(rows[1].pixelScale, 2.0);
}

TEST(Night, ACancelledRunMarksTheFramesNotBegun)
{
    NightFolder night;
    // The callback receives the number of finished frames and returns whether to continue. With
    // one thread and kNone as the fallback scale, it stops after two frames.
    const std::vector<night::FrameGrade> rows =
        night::GradeFrames(night::FramesIn({night.dir.path().string()}), night::Options{5, night::kNone, 1},
                           [](std::size_t done) { return done < 2; });
    // Frames that were never begun still get rows, each with the reason "cancelled".
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_TRUE(rows[0].graded && rows[1].graded);
    for (std::size_t i = 2; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].reason, "cancelled");
}

#ifdef TELVANE_GRADE_PROGRAM
// The program: the table on standard output or in a file, the reasons on
// standard error, the failures counted in the exit status.
struct Outcome {
    // Stays -1 unless the program exits normally.
    int status = -1;
    std::string out;
};

Outcome Grade(const std::string &args)
{
    Outcome run;
    // Standard error goes to /dev/null, so out holds only standard output. args is pasted into a
    // shell command, so callers quote any paths themselves.
    const std::string command = std::string(TELVANE_GRADE_PROGRAM) + " " + args + " 2>/dev/null";
    FILE *pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(Night, TheProgramWritesOneRowAFrameAndCountsTheFailures)
{
    NightFolder night;
    const std::string folder = "'" + night.dir.path().string() + "'";
    const Outcome table = Grade("--jobs 2 --max-fwhm 1.3x-median " + folder);
    // An exit status of 2 matches the two files in the folder that cannot be graded.
    EXPECT_EQ(table.status, 2);
    std::istringstream lines(table.out);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);)
        rows.push_back(line);
    // One header line and six frame rows.
    ASSERT_EQ(rows.size(), 7u) << table.out;
    EXPECT_EQ(rows[0], night::CsvHeader());
    // rows[1] is a1, kept with an empty reason. rows[4] is a4, rejected by the rule.
    EXPECT_NE(rows[1].find(",yes,,"), std::string::npos) << rows[1];
    EXPECT_NE(rows[4].find(",no,fwhm > 1.3x median,"), std::string::npos) << rows[4];
    EXPECT_NE(rows[5].find("b-truncated.fits"), std::string::npos) << rows[5];

    const std::string out = night.dir.file("night.csv");
    // With --csv, the table goes to the file and nothing goes to standard output, while the status
    // still counts the failures.
    const Outcome file = Grade("--csv '" + out + "' " + folder);
    EXPECT_EQ(file.status, 2);
    EXPECT_TRUE(file.out.empty());
    EXPECT_EQ(read_bytes(out).substr(0, night::CsvHeader().size()), night::CsvHeader());

    // No arguments, zero jobs, an unparsable --max-fwhm, an unknown option and --csv without a
    // value must each end with status 125.
    for (const char *bad : {"", "--jobs 0 x.fits", "--max-fwhm soft x.fits", "--frobnicate x.fits", "--csv"})
        EXPECT_EQ(Grade(bad).status, 125) << bad;
}
#endif

} // namespace
