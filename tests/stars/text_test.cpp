/*
 * Checks the three text forms of measured stars. StarLines gives one key=value line per field, or
 * the single line "star=none" when there is no star. StarListLines gives a count line, then one
 * short line per star in the order given. StarsCsv gives a header, then one row per star. All
 * three are fed from one sample star, varied per case, so the expected strings pin down each
 * field's rounding and its spelling for models, flags and absent values.
 */
#include "stars/StarText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using stars::Model;
using stars::Star;

// Every field gets a value that shows its rounding: 1234.56789 is expected as 1234.568 (three
// decimals), 2.8196 as 2.820, 179.96 as angle=180.0 (one decimal). beta stays 0 for models other
// than Moffat, which the expected output shows as "beta=none" and as an empty CSV column.
Star Sample(Model model)
{
    Star s;
    s.x = 1234.56789;
    s.y = 0.5;
    s.fwhm = 3.14159;
    s.fwhmMajor = 3.5;
    s.fwhmMinor = 2.8196;
    s.model = model;
    s.beta = model == Model::Moffat ? 2.71828 : 0;
    s.hfr = 1.6665;
    s.peak = 65535;
    s.background = 1001.234567;
    s.noise = 12.5;
    s.flux = 123456.789;
    s.snr = 250.04;
    s.roundness = 0.8056;
    s.angle = 179.96;
    return s;
}

TEST(StarLines, OneStarALineEach)
{
    struct Case {
        const char *name;
        Star star;
        std::vector<std::string> lines;
    };
    Star saturated = Sample(Model::Gaussian);
    saturated.saturated = true;
    saturated.blankCore = true;
    Star tiny = Sample(Model::Moments);
    tiny.x = -0.0004; // rounds to zero: no "-0.000"
    tiny.y = -1.25;
    // Small and large values keep their digits rather than a fixed three decimals: 0.000123456789
    // is expected as 0.0001234568 and 1.5e7 as 1.5e+07.
    tiny.background = 0.000123456789;
    tiny.flux = 1.5e7;
    tiny.snr = 0;
    const Case cases[] = {
        {"moffat",
         Sample(Model::Moffat),
         {"centroid=1234.568 0.500", "fwhm=3.142", "fwhm_axes=3.500 2.820", "model=moffat", "beta=2.718", "hfr=1.667",
          "peak=65535", "background=1001.235", "flux=123456.8", "snr=250.0", "roundness=0.806", "angle=180.0",
          "saturated=no", "blank_core=no"}},
        {"gaussian, saturated, blank core",
         saturated,
         {"centroid=1234.568 0.500", "fwhm=3.142", "fwhm_axes=3.500 2.820", "model=gaussian", "beta=none", "hfr=1.667",
          "peak=65535", "background=1001.235", "flux=123456.8", "snr=250.0", "roundness=0.806", "angle=180.0",
          "saturated=yes", "blank_core=yes"}},
        {"moments, small and large values",
         tiny,
         {"centroid=0.000 -1.250", "fwhm=3.142", "fwhm_axes=3.500 2.820", "model=moments", "beta=none", "hfr=1.667",
          "peak=65535", "background=0.0001234568", "flux=1.5e+07", "snr=0.0", "roundness=0.806", "angle=180.0",
          "saturated=no", "blank_core=no"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(stars::StarLines(c.star), c.lines) << c.name;
}

TEST(StarLines, NoStarIsOneLine)
{
    // An empty optional still yields exactly one line, not an empty list.
    EXPECT_EQ(stars::StarLines(std::nullopt), std::vector<std::string>{"star=none"});
}

TEST(StarListLines, CountThenOneLinePerStarInOrder)
{
    Star faint = Sample(Model::Gaussian);
    faint.x = 10;
    faint.y = 20.25;
    faint.flux = 99.5;
    // The short line holds x, y, fwhm, hfr, peak, flux and snr. 5.55 is stored as a double just
    // below 5.55, so it is expected as 5.5.
    faint.snr = 5.55;
    const std::vector<Star> stars = {Sample(Model::Moffat), faint};
    EXPECT_EQ(stars::StarListLines(stars),
              (std::vector<std::string>{"stars=2", "star=1234.568 0.500 3.142 1.667 65535 123456.8 250.0",
                                        "star=10.000 20.250 3.142 1.667 65535 99.5 5.5"}));
    // With no stars only the count line remains.
    EXPECT_EQ(stars::StarListLines({}), std::vector<std::string>{"stars=0"});
}

TEST(StarsCsv, HeaderThenOneRowPerStar)
{
    Star saturated = Sample(Model::Gaussian);
    saturated.saturated = true;
    saturated.blankCore = true;
    saturated.peakSnr = 12.34;
    // keptByPeak turns the last column into "peak", and peak_snr 12.34 prints as 12.3. The Moffat
    // sample leaves both unset and prints 0.0 and "snr". The saturated and blank_core flags print
    // as 1 or 0.
    saturated.keptByPeak = true;
    const std::string header = "x,y,fwhm,hfr,peak,flux,snr,fwhm_major,fwhm_minor,model,beta,background,noise,"
                               "roundness,angle,saturated,blank_core,peak_snr,kept\n";
    // An empty list still produces the header with its newline.
    EXPECT_EQ(stars::StarsCsv({}), header);
    EXPECT_EQ(stars::StarsCsv({Sample(Model::Moffat), saturated}),
              header + "1234.568,0.500,3.142,1.667,65535,123456.8,250.0,3.500,2.820,moffat,2.718,1001.235,12.5,0.806,"
                       "180.0,0,0,0.0,snr\n"
                       "1234.568,0.500,3.142,1.667,65535,123456.8,250.0,3.500,2.820,gaussian,,1001.235,12.5,0.806,"
                       "180.0,1,1,12.3,peak\n");
}

} // namespace
