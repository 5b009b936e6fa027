// The display words of telvane-ops against astropy.visualization: frames
// of 32-bit reals, unsigned 16-bit samples and blank-holding reals and
// integers, every limit rule with every stretch, exported as PNG and
// compared with astropy's levels grey level by grey level; the colour
// tables, the blank colour, info's lines and the refusals.
#include "display/Display.h"
#include "tests/fitsimage/FitsCases.h"
#include "tests/shell/Programs.h"
#include "tests/core/temp_dir.h"

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

// Converts a standard string to a QString; the tests use it for the script's names, paths and
// words before passing them to the program.
QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// One "case NAME FRAME LIMITS STRETCH" line of the script's output; NAME also names the case's
// .png export and its .levels file, and LIMITS may hold several space-separated words.
struct PeerCase {
    std::string name, frame, limits, stretch;
};
// One "frame NAME FILE WIDTH HEIGHT" line of the script's output; every export and levels file of
// the frame's cases must match these sizes.
struct PeerFrame {
    std::string name, file;
    int width = 0, height = 0;
};

class DisplayPrograms : public testing::Test {
protected:
    // Runs the Python script once for the whole suite and keeps its output. A failed run is only
    // recorded in made_, so SetUp can fail each test with the script's own words.
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        std::string out;
        // The command is the interpreter, the quoted script, the word "make" and the quoted folder
        // the script writes its frames and levels into.
        made_ = fitscases::run(std::string(fitscases::kPython) + " " + fitscases::quoted(TELVANE_DISPLAY_CASES) +
                                   " make " + fitscases::quoted(dir_->path().string()),
                               out);
        output_ = out;
        std::stringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            const std::vector<std::string> f = fitscases::fields(line);
            // Only five-field lines starting with "frame" or "case" are kept; any other output
            // line is passed over. std::stoi throws if a frame line's width or height is not a
            // number.
            if (f.size() == 5 && f[0] == "frame")
                frames_.push_back({f[1], f[2], std::stoi(f[3]), std::stoi(f[4])});
            else if (f.size() == 5 && f[0] == "case")
                cases_.push_back({f[1], f[2], f[3], f[4]});
        }
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        frames_.clear();
        cases_.clear();
    }
    // The tests index frames_[0] and frames_[1], so a script that made fewer frames would be read
    // past the end without this check.
    void SetUp() override
    {
        ASSERT_TRUE(made_) << "/usr/bin/python3 with astropy could not render the frames:\n" << output_;
        ASSERT_EQ(frames_.size(), 4u) << output_;
    }
    static QString path(const std::string &file) { return q(dir_->file(file)); }
    // Astropy's level of each pixel, -1 for a blank one.
    static std::vector<int16_t> levels(const std::string &name)
    {
        // Each level is two bytes, low byte first, read as signed: bytes 0x2A 0x00 give 42 and
        // 0xFF 0xFF give -1, the blank mark. A missing file gives an empty vector, which the size
        // checks in the tests catch.
        std::ifstream in(dir_->file(name + ".levels"), std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<int16_t> v(bytes.size() / 2);
        for (std::size_t k = 0; k < v.size(); ++k)
            v[k] = int16_t(uint8_t(bytes[2 * k]) | (uint8_t(bytes[2 * k + 1]) << 8));
        return v;
    }
    // Builds "limits" followed by each space-separated word of the rule, so "99.5" becomes limits
    // 99.5 and a two-number rule becomes limits LO HI.
    static QStringList limitsWord(const std::string &limits)
    {
        QStringList w = {QStringLiteral("limits")};
        for (const QString &part : q(limits).split(QLatin1Char(' ')))
            w << part;
        return w;
    }

    // Static, so every test shares the one folder and the one run of the script.
    static TempDir *dir_;
    static bool made_;
    static std::string output_;
    static std::vector<PeerFrame> frames_;
    static std::vector<PeerCase> cases_;
};
TempDir *DisplayPrograms::dir_ = nullptr;
bool DisplayPrograms::made_ = false;
std::string DisplayPrograms::output_;
std::vector<PeerFrame> DisplayPrograms::frames_;
std::vector<PeerCase> DisplayPrograms::cases_;

// Compares red, green and blue only; alpha is not looked at.
bool isBlankColour(QRgb c)
{
    return qRed(c) == display::kBlankColour.r && qGreen(c) == display::kBlankColour.g &&
           qBlue(c) == display::kBlankColour.b;
}

TEST_F(DisplayPrograms, ExportedLevelsAreAstropysWithinOneGreyLevel)
{
    for (const PeerFrame &frame : frames_) {
        // One session per frame: every case's limits, stretch and export.
        QStringList args = {QStringLiteral("open"), path(frame.file)};
        // Pointers into cases_, which nothing changes while the test runs.
        std::vector<const PeerCase *> mine;
        for (const PeerCase &c : cases_)
            if (c.frame == frame.name) {
                args << limitsWord(c.limits) << QStringLiteral("scale") << q(c.stretch) << QStringLiteral("export")
                     << path(c.name + ".png");
                mine.push_back(&c);
            }
        // One run for the frame: if any word in the chain fails, the status check below fails the
        // whole frame at once.
        const Outcome r = run(kOps, args, RunOptions{QString(), {}, {}, 300});
        ASSERT_EQ(r.status, 0) << frame.name << ": " << r.err.toStdString();
        for (const PeerCase *c : mine) {
            SCOPED_TRACE(c->name);
            const QImage png(path(c->name + ".png"));
            ASSERT_FALSE(png.isNull());
            ASSERT_EQ(png.width(), frame.width);
            ASSERT_EQ(png.height(), frame.height);
            const std::vector<int16_t> expected = levels(c->name);
            ASSERT_EQ(expected.size(), std::size_t(frame.width) * frame.height);
            std::size_t near = 0, worst = 0;
            for (int y = 0; y < frame.height; ++y)
                for (int x = 0; x < frame.width; ++x) {
                    // Levels are stored row by row: in a frame 40 wide, pixel (3, 2) is entry 2 *
                    // 40 + 3 = 83.
                    const int e = expected[std::size_t(y) * frame.width + x];
                    const QRgb got = png.pixel(x, y);
                    // A blank must be exactly the blank colour. It counts as near, so the share
                    // below is taken over all pixels.
                    if (e < 0) {
                        ASSERT_TRUE(isBlankColour(got)) << "blank pixel " << x << " " << y;
                        ++near;
                        continue;
                    }
                    // No colour map is chosen in this session, so any pixel that is not grey fails
                    // here.
                    ASSERT_TRUE(qRed(got) == qGreen(got) && qGreen(got) == qBlue(got)) << x << " " << y;
                    // Only red is compared because the pixel is grey. For example, a PNG value of
                    // 128 against astropy's 127 gives d = 1, which counts as near.
                    const std::size_t d = std::size_t(std::abs(qRed(got) - e));
                    worst = std::max(worst, d);
                    near += d <= 1;
                }
            // With 0.999, a 100 x 100 frame may have at most 10 pixels more than one grey level
            // away.
            const double share = double(near) / double(expected.size());
            EXPECT_GE(share, 0.999) << "largest difference " << worst << " grey levels";
        }
    }
}

TEST_F(DisplayPrograms, ColourTablesAndInfo)
{
    // The zscale-asinh levels of the 16-bit frame through each table.
    const PeerFrame &frame = frames_[1];
    const std::string base = frame.name + "-zscale-asinh";
    // info runs twice: first before any limits or scale, then again after every table has been
    // chosen and exported.
    QStringList args = {QStringLiteral("open"),   path(frame.file),         QStringLiteral("info"),
                        QStringLiteral("limits"), QStringLiteral("zscale"), QStringLiteral("scale"),
                        QStringLiteral("asinh")};
    for (const std::string &name : display::ColormapNames())
        args << QStringLiteral("colormap") << q(name) << QStringLiteral("export") << path(name + ".png");
    args << QStringLiteral("info");
    const Outcome r = run(kOps, args);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // Before a scale is chosen the window shows its first view.
    EXPECT_TRUE(r.out.contains(QStringLiteral("scale=none\nlimits=none\ncolormap=grey\n"))) << r.out.toStdString();
    // These two lines can only come from the second info, after the loop has set each table in
    // turn.
    EXPECT_TRUE(r.out.contains(QStringLiteral("scale=asinh\n"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("colormap=magma\n"))) << r.out.toStdString();
    // The expected levels come from the script's case named after this frame with zscale and
    // asinh; each table must map those same levels to colours.
    const std::vector<int16_t> expected = levels(base);
    for (const std::string &name : display::ColormapNames()) {
        SCOPED_TRACE(name);
        display::Colormap c;
        ASSERT_TRUE(display::ParseColormap(name, c));
        const display::Rgb *table = display::Table(c);
        const QImage png(path(name + ".png"));
        ASSERT_FALSE(png.isNull());
        std::size_t near = 0;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                const int e = expected[std::size_t(y) * frame.width + x];
                const QRgb got = png.pixel(x, y);
                // A pixel counts as near if it matches any table entry within one level of
                // astropy's, with the range kept inside 0..255. Level 0 checks entries 0 and 1,
                // and level 255 checks 254 and 255. A blank (-1) checks entry 0 only.
                for (int l = std::max(0, e - 1); l <= std::min(255, e + 1); ++l)
                    if (qRed(got) == table[l].r && qGreen(got) == table[l].g && qBlue(got) == table[l].b) {
                        ++near;
                        break;
                    }
            }
        EXPECT_GE(double(near) / double(expected.size()), 0.999);
    }
}

TEST_F(DisplayPrograms, RefusalsNameTheChoices)
{
    // The first frame serves as a readable FITS file for the refusals that need one.
    const QString frame = path(frames_[0].file);
    const struct {
        const char *name;
        QStringList args;
        int status;
        const char *message;
    } cases[] = {
        {"unknown stretch",
         {QStringLiteral("open"), frame, QStringLiteral("scale"), QStringLiteral("cubic")},
         2,
         "unknown stretch 'cubic'; the choices are: linear, log, power, sqrt, squared, asinh, sinh, histeq"},
        {"unknown limits",
         {QStringLiteral("open"), frame, QStringLiteral("limits"), QStringLiteral("99.9")},
         2,
         "missing arguments for 'limits'"},
        {"unknown rule",
         {QStringLiteral("open"), frame, QStringLiteral("limits"), QStringLiteral("auto")},
         2,
         "the choices are: minmax, zscale, 99.5, 99, 98, 97.5, 95, 90, LO HI"},
        {"unknown table",
         {QStringLiteral("open"), frame, QStringLiteral("colormap"), QStringLiteral("jet")},
         2,
         "unknown colour map 'jet'; the choices are: grey, inverted-grey, heat, cool, viridis, magma"},
        {"no window", {QStringLiteral("scale"), QStringLiteral("log")}, 1, "there is no image window"},
        {"a picture",
         {QStringLiteral("open"), path("bitmap.bmp"), QStringLiteral("scale"), QStringLiteral("log")},
         1,
         "holds no values to scale"},
        {"export as bitmap",
         {QStringLiteral("open"), frame, QStringLiteral("export"), path("x.bmp")},
         2,
         "export writes PNG"},
        {"export into a folder that is not there",
         {QStringLiteral("open"), frame, QStringLiteral("export"), path("no/such/x.png")},
         1,
         "cannot be written"},
    };
    // A plain bitmap gives "open" a picture that holds no values to scale.
    QImage picture(4, 3, QImage::Format_RGB888);
    picture.fill(Qt::gray);
    ASSERT_TRUE(picture.save(path("bitmap.bmp"), "BMP"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run(kOps, c.args);
        EXPECT_EQ(r.status, c.status) << r.err.toStdString();
        // contains rather than equality, so the message may carry more words around the tested
        // part.
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
    }
    // Nothing of a refused export is left in the folder.
    EXPECT_FALSE(QFile::exists(path("x.bmp")));
}

} // namespace
