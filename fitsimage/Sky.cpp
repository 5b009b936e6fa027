#include "fitsimage/Sky.h"

#include <wcslib/wcs.h>
#include <wcslib/wcsfix.h>
#include <wcslib/wcshdr.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

namespace fitsimage {

namespace {
// wcslib keeps no shared state in these calls, but its header parser is a
// generated scanner: one parse at a time.
std::mutex g_parse;
} // namespace

Sky::~Sky()
{
    if (all_)
        wcsvfree(&nwcs_, &all_);
}

std::unique_ptr<Sky> Sky::FromHeader(const std::string &cards)
{
    const int records = static_cast<int>(cards.size() / 80);
    if (records <= 0)
        return nullptr;
    std::unique_ptr<Sky> sky(new Sky);
    std::string header = cards.substr(0, static_cast<std::size_t>(records) * 80);
    int rejected = 0;
    {
        std::lock_guard<std::mutex> lock(g_parse);
        if (wcspih(header.data(), records, WCSHDR_all, 0, &rejected, &sky->nwcs_, &sky->all_) != 0)
            return nullptr;
    }
    // The primary description when it is celestial, else the first
    // alternative that is.
    for (int k = 0; k < sky->nwcs_; ++k) {
        wcsprm *w = sky->all_ + k;
        int stat[NWCSFIX];
        wcsfix(1, nullptr, w, stat);
        if (wcsset(w) != 0)
            continue;
        if (w->lng < 0 || w->lat < 0)
            continue;
        sky->wcs_ = w;
        sky->naxis_ = w->naxis;
        break;
    }
    if (!sky->wcs_)
        return nullptr;
    return sky;
}

bool Sky::Position(double x, double y, double &ra, double &dec) const
{
    std::vector<double> pixel(static_cast<std::size_t>(naxis_), 1.0), image(pixel.size()), world(pixel.size());
    pixel[0] = x + 1; // FITS counts pixels from 1
    if (naxis_ > 1)
        pixel[1] = y + 1;
    double phi = 0, theta = 0;
    int stat = 0;
    if (wcsp2s(wcs_, 1, naxis_, pixel.data(), image.data(), &phi, &theta, world.data(), &stat) != 0 || stat != 0)
        return false;
    ra = world[static_cast<std::size_t>(wcs_->lng)];
    dec = world[static_cast<std::size_t>(wcs_->lat)];
    if (!std::isfinite(ra) || !std::isfinite(dec))
        return false;
    ra = std::fmod(ra, 360.0);
    if (ra < 0)
        ra += 360.0;
    return true;
}

std::string Sky::Hours(double ra)
{
    // Hundredths of a second of time, rounded, carried upwards.
    long long cs = std::llround(ra / 15.0 * 360000.0);
    cs %= 24LL * 360000;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%05.2f", cs / 360000, cs / 6000 % 60, (cs % 6000) / 100.0);
    return text;
}

std::string Sky::Degrees(double dec)
{
    const char sign = dec < 0 ? '-' : '+';
    long long ds = std::llround(std::fabs(dec) * 36000.0); // tenths of an arcsecond
    char text[32];
    std::snprintf(text, sizeof text, "%c%02lld:%02lld:%04.1f", sign, ds / 36000, ds / 600 % 60, (ds % 600) / 10.0);
    return text;
}

} // namespace fitsimage
