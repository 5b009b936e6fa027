/*
 * Turns measured stars into text: "name=value" lines for one star, one short line per star for a
 * list, and CSV with a header row. Every number goes through Number, which formats with
 * std::to_chars (so the program's locale has no effect), writes a non-finite value as 0 and drops
 * the sign of a value that rounds to zero. Fixed gives a set count of decimals; Data gives 7
 * significant digits in general format.
 */
#include "stars/StarText.h"

#include <charconv>
#include <cmath>

namespace stars {

namespace {

// A number in the C locale; never "-0", "nan" or "inf" (a value that is
// not finite is written as 0: a measured star has none).
std::string Number(double v, std::chars_format format, int precision)
{
    if (!std::isfinite(v))
        v = 0;
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, format, precision);
    std::string s(buffer, r.ptr);
    // A negative value that rounds to zero has only '-', '0' and '.' characters: -0.0004 at 3
    // decimals gives "-0.000", which becomes "0.000".
    if (!s.empty() && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos)
        s.erase(0, 1);
    return s;
}

std::string Fixed(double v, int decimals)
{
    return Number(v, std::chars_format::fixed, decimals);
}
std::string Data(double v)
{
    return Number(v, std::chars_format::general, 7);
}

std::string Beta(const Star &s)
{
    // The lines write "none" here, while the CSV leaves its beta field empty for a non-Moffat
    // star.
    return s.model == Model::Moffat ? Fixed(s.beta, 3) : "none";
}

} // namespace

std::vector<std::string> StarLines(const std::optional<Star> &star)
{
    if (!star)
        return {"star=none"};
    const Star &s = *star;
    return {
        "centroid=" + Fixed(s.x, 3) + " " + Fixed(s.y, 3),
        "fwhm=" + Fixed(s.fwhm, 3),
        "fwhm_axes=" + Fixed(s.fwhmMajor, 3) + " " + Fixed(s.fwhmMinor, 3),
        std::string("model=") + ModelName(s.model),
        "beta=" + Beta(s),
        "hfr=" + Fixed(s.hfr, 3),
        "peak=" + Data(s.peak),
        "background=" + Data(s.background),
        "flux=" + Data(s.flux),
        "snr=" + Fixed(s.snr, 1),
        "roundness=" + Fixed(s.roundness, 3),
        "angle=" + Fixed(s.angle, 1),
        std::string("saturated=") + (s.saturated ? "yes" : "no"),
        std::string("blank_core=") + (s.blankCore ? "yes" : "no"),
    };
}

std::vector<std::string> StarListLines(const std::vector<Star> &stars)
{
    std::vector<std::string> lines;
    // One more than the star count, for the leading "stars=N" line.
    lines.reserve(stars.size() + 1);
    lines.push_back("stars=" + std::to_string(stars.size()));
    for (const Star &s : stars)
        lines.push_back("star=" + Fixed(s.x, 3) + " " + Fixed(s.y, 3) + " " + Fixed(s.fwhm, 3) + " " + Fixed(s.hfr, 3) +
                        " " + Data(s.peak) + " " + Data(s.flux) + " " + Fixed(s.snr, 1));
    return lines;
}

std::string StarsCsv(const std::vector<Star> &stars)
{
    std::string out = "x,y,fwhm,hfr,peak,flux,snr,fwhm_major,fwhm_minor,model,beta,background,noise,roundness,"
                      "angle,saturated,blank_core,peak_snr,kept\n";
    for (const Star &s : stars) {
        // The fields must keep the header's order; an empty beta still adds its comma, so every
        // row has 19 fields.
        out += Fixed(s.x, 3) + "," + Fixed(s.y, 3) + "," + Fixed(s.fwhm, 3) + "," + Fixed(s.hfr, 3) + "," +
               Data(s.peak) + "," + Data(s.flux) + "," + Fixed(s.snr, 1) + "," + Fixed(s.fwhmMajor, 3) + "," +
               Fixed(s.fwhmMinor, 3) + "," + ModelName(s.model) + "," +
               (s.model == Model::Moffat ? Fixed(s.beta, 3) : std::string()) + "," + Data(s.background) + "," +
               Data(s.noise) + "," + Fixed(s.roundness, 3) + "," + Fixed(s.angle, 1) + "," + (s.saturated ? "1" : "0") +
               "," + (s.blankCore ? "1" : "0") + "," + Fixed(s.peakSnr, 1) + "," + (s.keptByPeak ? "peak" : "snr") +
               "\n";
    }
    return out;
}

} // namespace stars
