// The FITS files astropy writes for the tests (fits_cases.py) and what
// astropy reads in them; shared by the reader's tests and the programs'.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fitscases {

inline const char *kPython = "/usr/bin/python3";

inline std::string quoted(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a command; its standard output, and whether it ended with status 0.
inline bool run(const std::string &command, std::string &out)
{
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return false;
    char buffer[4096];
    std::size_t n;
    out.clear();
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    return pclose(pipe) == 0;
}

// Runs the peer script with `args`.
inline bool peer(const std::string &args, std::string &out)
{
    return run(std::string(kPython) + " " + quoted(TELVANE_FITS_CASES) + " " + args, out);
}

inline std::vector<std::string> fields(const std::string &line)
{
    std::vector<std::string> f;
    std::stringstream s(line);
    std::string part;
    while (std::getline(s, part, '\t'))
        f.push_back(part);
    return f;
}

struct Probe {
    int x, y;
    std::string value;
};
struct SkyProbe {
    int x, y;
    double ra, dec;
};
struct Case {
    std::string name, file;
    int width = 0, height = 0, bitpix = 0, hdu = 0;
    long long planes = 1;
    std::vector<Probe> pixels;
    std::vector<SkyProbe> sky;
};

// Reads the output of "fits_cases.py make".
inline void parseCases(const std::string &out, std::vector<Case> &cases, std::map<std::string, std::string> &refused)
{
    std::stringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::vector<std::string> f = fields(line);
        if (f.empty())
            continue;
        if (f[0] == "case" && f.size() == 8) {
            Case c;
            c.name = f[1];
            c.file = f[2];
            c.width = std::stoi(f[3]);
            c.height = std::stoi(f[4]);
            c.bitpix = std::stoi(f[5]);
            c.hdu = std::stoi(f[6]);
            c.planes = std::stoll(f[7]);
            cases.push_back(c);
        } else if (f[0] == "pixel" && f.size() == 4 && !cases.empty()) {
            cases.back().pixels.push_back({std::stoi(f[1]), std::stoi(f[2]), f[3]});
        } else if (f[0] == "sky" && f.size() == 5 && !cases.empty()) {
            cases.back().sky.push_back({std::stoi(f[1]), std::stoi(f[2]), std::stod(f[3]), std::stod(f[4])});
        } else if (f[0] == "refused" && f.size() == 3) {
            refused[f[1]] = f[2];
        }
    }
}

// Our text of a value against astropy's: integers to the digit, reals as
// the same double (astropy's text is the shortest that reads back); where
// astropy's value is a single-precision one (BITPIX -32, and scaled 8- and
// 16-bit integers, which astropy scales in float32 arithmetic) within the
// rounding of that arithmetic.
inline void expectSameValue(const std::string &ours, const std::string &theirs, const std::string &where)
{
    if (theirs == "nan") {
        EXPECT_EQ(ours, "nan") << where;
        return;
    }
    if (theirs == "inf" || theirs == "-inf") {
        EXPECT_EQ(ours, theirs) << where;
        return;
    }
    const bool integer = theirs.find_first_of(".eE") == std::string::npos;
    const double expected = std::strtod(theirs.c_str(), nullptr);
    if (integer)
        EXPECT_EQ(ours, theirs) << where;
    else if (expected != 0 && std::fabs(expected) < 1e-30)
        // Subnormal and tiny numbers: the same single or double, never 0.
        EXPECT_EQ(static_cast<float>(expected) == expected
                      ? double(static_cast<float>(std::strtod(ours.c_str(), nullptr)))
                      : std::strtod(ours.c_str(), nullptr),
                  expected)
            << where << ": ours " << ours << ", astropy " << theirs;
    else if (static_cast<double>(static_cast<float>(expected)) == expected)
        EXPECT_NEAR(std::strtod(ours.c_str(), nullptr), expected, 1e-5 + std::fabs(expected) * 2.4e-7)
            << where << ": ours " << ours << ", astropy " << theirs;
    else
        EXPECT_EQ(std::strtod(ours.c_str(), nullptr), expected) << where << ": ours " << ours << ", astropy " << theirs;
}

} // namespace fitscases
