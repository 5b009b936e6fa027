#include "fitsimage/Sky.h"

#include <wcslib/wcs.h>
#include <wcslib/wcsfix.h>
#include <wcslib/wcshdr.h>
#include <wcslib/wcsutil.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace fitsimage {

namespace {
// wcslib keeps no shared state in these calls, but its header parser is a
// generated scanner: one parse at a time.
std::mutex g_parse;

constexpr int kCard = 80;
constexpr int kMostAxes = 99;
constexpr int kMostSipOrder = 20;

bool startsWith(const char *card, const char *word)
{
    return std::strncmp(card, word, std::strlen(word)) == 0;
}

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

// The keyword of a card, without its trailing blanks.
std::string keywordOf(const char *card)
{
    std::string k(card, 8);
    k.erase(k.find_last_not_of(' ') + 1);
    return k;
}

// Whether the value of a keyword decides where a pixel lies on the sky:
// such a card, malformed, leaves the header without sky positions (blanking
// it would give wrong ones).  Other cards wcslib reads (dates, EQUINOX,
// RADESYS) name and describe the coordinates without moving them.
bool placesPixels(const char *card)
{
    for (const char *word : {"WCSAXES", "CTYPE", "CRPIX", "CRVAL", "CDELT", "CUNIT", "CROTA", "LONPOLE", "LATPOLE",
                             "A_", "B_", "AP_", "BP_", "CPDIS", "CQDIS", "CPERR", "CQERR", "DVERR"})
        if (startsWith(card, word))
            return true;
    for (const char *pair : {"CD", "PC", "PV", "PS", "DP", "DQ"})
        if (startsWith(card, pair) && digit(card[2]))
            return true;
    return false;
}

// The value field of a value card (columns 11 to 80): a string, a
// logical, an integer, a real or a complex number, or nothing, followed by
// blanks or a "/" comment.  Empty when well formed, else what is wrong.
std::string valueProblem(const char *card, bool &integer, long long &number, char &kind)
{
    integer = false;
    number = 0;
    kind = 'u'; // undefined; 's' string, 'l' logical, 'c' complex, 'n' number
    int i = 10;
    auto blanks = [&] {
        while (i < kCard && card[i] == ' ')
            ++i;
    };
    // [+-]digits[.digits][(E|D)[+-]digits]; false when no digits.
    auto real = [&](bool &whole, long long &value) {
        whole = true;
        value = 0;
        const int start = i;
        bool negative = false;
        if (i < kCard && (card[i] == '+' || card[i] == '-'))
            negative = card[i++] == '-';
        int digits = 0;
        while (i < kCard && digit(card[i])) {
            if (value < 1000000000000LL) // saturates far above any bound checked
                value = value * 10 + (card[i] - '0');
            ++i, ++digits;
        }
        if (i < kCard && card[i] == '.') {
            whole = false;
            ++i;
            while (i < kCard && digit(card[i]))
                ++i, ++digits;
        }
        if (digits == 0) {
            i = start;
            return false;
        }
        if (i < kCard && (card[i] == 'E' || card[i] == 'D' || card[i] == 'e' || card[i] == 'd')) {
            whole = false;
            ++i;
            if (i < kCard && (card[i] == '+' || card[i] == '-'))
                ++i;
            int exponent = 0;
            while (i < kCard && digit(card[i]))
                ++i, ++exponent;
            if (exponent == 0)
                return false;
        }
        if (negative)
            value = -value;
        return true;
    };
    blanks();
    if (i < kCard && card[i] == '\'') {
        int length = 0;
        ++i;
        while (true) {
            if (i >= kCard)
                return "a string without its closing quote";
            if (card[i] == '\'') {
                if (i + 1 < kCard && card[i + 1] == '\'') {
                    i += 2;
                    ++length;
                    continue;
                }
                ++i;
                break;
            }
            ++i;
            ++length;
        }
        if (length > 68)
            return "a string longer than 68 characters";
        kind = 's';
    } else if (i < kCard && (card[i] == 'T' || card[i] == 'F')) {
        ++i;
        kind = 'l';
    } else if (i < kCard && card[i] == '(') {
        kind = 'c';
        ++i;
        bool whole = false;
        long long part = 0;
        blanks();
        if (!real(whole, part))
            return "a complex number without its real part";
        blanks();
        if (i >= kCard || card[i] != ',')
            return "a complex number without its comma";
        ++i;
        blanks();
        if (!real(whole, part))
            return "a complex number without its imaginary part";
        blanks();
        if (i >= kCard || card[i] != ')')
            return "a complex number without its closing parenthesis";
        ++i;
    } else if (i < kCard && card[i] != '/') {
        if (!real(integer, number))
            return "a value that is no string, logical or number";
        kind = 'n';
    }
    blanks();
    if (i < kCard && card[i] != '/')
        return "text after its value";
    return "";
}

// The largest axis number a world-coordinate keyword names (CRPIXja,
// PCi_ja, A_p_q ...), or 0.
int axisOf(const std::string &keyword)
{
    int most = 0;
    int value = 0;
    bool inNumber = false;
    for (char c : keyword + ' ') {
        if (digit(c)) {
            value = std::min(value * 10 + (c - '0'), 100000);
            inNumber = true;
        } else {
            if (inNumber)
                most = std::max(most, value);
            value = 0;
            inNumber = false;
        }
    }
    return most;
}

std::string cardText(std::size_t index, std::string keyword)
{
    for (char &c : keyword)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            c = '?';
    return "card " + std::to_string(index + 1) + " (" + (keyword.empty() ? std::string("blank keyword") : keyword) +
           ")";
}

const char *kCannot = "the header's world coordinates cannot be used: ";

// wcslib's words for a status of one of its tables.
std::string wcslibWords(const char *const *table, int last, int status)
{
    return status >= 0 && status <= last ? table[status] : "status " + std::to_string(status);
}

// Whether a description looks celestial (a projection code in a CTYPEi).
bool looksCelestial(const wcsprm &w)
{
    for (int k = 0; k < w.naxis; ++k)
        if (std::strlen(w.ctype[k]) >= 8 && w.ctype[k][4] == '-')
            return true;
    return false;
}

// wcspih on checked cards; false with the reason when wcslib refuses them.
// `locked`: one parse at a time in this process (a forked child, alone in
// its process, must not wait for a lock a thread of its parent held).
bool parse(const std::string &checked, int &nwcs, wcsprm *&all, std::string &reason, bool locked = true)
{
    const int records = static_cast<int>(checked.size() / kCard);
    std::string header = checked.substr(0, static_cast<std::size_t>(records) * kCard);
    int rejected = 0;
    nwcs = 0;
    all = nullptr;
    if (records <= 0)
        return true;
    std::unique_lock<std::mutex> lock(g_parse, std::defer_lock);
    if (locked)
        lock.lock();
    const int status = wcspih(header.data(), records, WCSHDR_all, 0, &rejected, &nwcs, &all);
    if (status != 0) {
        reason = std::string(kCannot) + "wcslib cannot parse the header (" +
                 wcslibWords(wcshdr_errmsg, WCSHDRERR_BAD_TABULAR_PARAMS, status) + ")";
        nwcs = 0;
        all = nullptr;
        return false;
    }
    return true;
}

// The first celestial description that wcslib sets up, or null with the
// reason where one that looks celestial fails.
wcsprm *chooseCelestial(int nwcs, wcsprm *all, std::string &reason)
{
    for (int k = 0; k < nwcs; ++k) {
        wcsprm *w = all + k;
        int stat[NWCSFIX];
        wcsfix(1, nullptr, w, stat);
        const int status = wcsset(w);
        if (status != 0) {
            if (reason.empty() && looksCelestial(*w))
                reason = std::string(kCannot) + "wcslib refuses them (" +
                         wcslibWords(wcs_errmsg, WCSERR_UNSET, status) + ")";
            continue;
        }
        if (w->lng < 0 || w->lat < 0)
            continue;
        reason.clear();
        return w;
    }
    return nullptr;
}

} // namespace

std::string CardProblem(const char *card)
{
    const std::string keyword = keywordOf(card);
    const bool places = placesPixels(card);
    std::string problem;
    bool keywordOk = true;
    for (std::size_t k = 0; k < 8; ++k) {
        const char c = card[k];
        const bool allowed = (c >= 'A' && c <= 'Z') || digit(c) || c == '_' || c == '-' ||
                             (c == ' ' && card[std::min<std::size_t>(k + 1, 7)] == ' ');
        keywordOk = keywordOk && allowed;
    }
    for (int k = 0; k < kCard && problem.empty(); ++k)
        if (static_cast<unsigned char>(card[k]) < 0x20 || static_cast<unsigned char>(card[k]) > 0x7e)
            problem = "bytes that are not FITS text (printable ASCII)";
    const bool valueCard = card[8] == '=' && card[9] == ' ';
    bool integer = false;
    long long number = 0;
    char kind = 'u';
    if (problem.empty() && !keywordOk)
        problem = "a keyword that is not FITS";
    if (problem.empty() && valueCard)
        problem = valueProblem(card, integer, number, kind);
    // A world coordinate that places pixels is a number, but for the
    // axis types, units and distortion records (strings).
    const bool text = startsWith(card, "CTYPE") || startsWith(card, "CUNIT") || startsWith(card, "CPDIS") ||
                      startsWith(card, "CQDIS") ||
                      ((startsWith(card, "DP") || startsWith(card, "DQ")) && digit(card[2]));
    if (problem.empty() && valueCard && places && !text && kind != 'n')
        problem = "a value that is not a number";
    if (problem.empty() && valueCard && places && text && kind != 's')
        problem = "a value that is not a string";
    // Commentary keywords aside, a card without its value indicator is
    // malformed (wcslib's parser fails on such a world-coordinate card).
    const bool commentary = keyword.empty() || keyword == "COMMENT" || keyword == "HISTORY" || keyword == "CONTINUE" ||
                            keyword == "HIERARCH" || keyword == "END";
    if (problem.empty() && !valueCard && !commentary)
        problem = "no value indicator (\"= \" in columns 9 and 10)";
    if (problem.empty() && places && axisOf(keyword) > kMostAxes)
        problem = "an axis number beyond " + std::to_string(kMostAxes);
    if (problem.empty() && startsWith(card, "WCSAXES") && (!integer || number < 1 || number > kMostAxes))
        problem = "not a number of axes from 1 to " + std::to_string(kMostAxes);
    if (problem.empty() &&
        (startsWith(card, "A_ORDER") || startsWith(card, "B_ORDER") || startsWith(card, "AP_ORDER") ||
         startsWith(card, "BP_ORDER")) &&
        (!integer || number < 0 || number > kMostSipOrder))
        problem = "not a polynomial order from 0 to " + std::to_string(kMostSipOrder);
    if (problem.empty() && keyword == "NAXIS" && (!integer || number < 0 || number > 999))
        problem = "not a number of axes from 0 to 999";
    if (problem.empty() &&
        (startsWith(card, "A_") || startsWith(card, "B_") || startsWith(card, "AP_") || startsWith(card, "BP_")) &&
        axisOf(keyword) > kMostSipOrder)
        problem = "a polynomial term beyond order " + std::to_string(kMostSipOrder);
    return problem;
}

bool PlacesPixels(const char *card)
{
    return placesPixels(card) || keywordOf(card) == "NAXIS";
}

std::string CheckSkyCards(const std::string &cards, std::string &reason)
{
    reason.clear();
    const std::size_t records = cards.size() / kCard;
    std::string checked = cards.substr(0, records * kCard);
    for (std::size_t n = 0; n < records; ++n) {
        char *card = checked.data() + n * kCard;
        const std::string problem = CardProblem(card);
        if (problem.empty())
            continue;
        if (PlacesPixels(card)) {
            reason = std::string(kCannot) + cardText(n, keywordOf(card)) + ": " + problem;
            return "";
        }
        std::memset(card, ' ', kCard); // not a world coordinate: passed over
    }
    return checked;
}

std::string CanonicalSkyCards(const std::string &cards, std::string &reason, bool alone)
{
    reason.clear();
    const std::string checked = CheckSkyCards(cards, reason);
    if (!reason.empty())
        return "";
    int nwcs = 0;
    wcsprm *all = nullptr;
    if (!parse(checked, nwcs, all, reason, !alone))
        return "";
    std::string canonical;
    if (wcsprm *w = chooseCelestial(nwcs, all, reason)) {
        int records = 0;
        char *text = nullptr;
        const int status = wcshdo(WCSHDO_all | WCSHDO_P17, w, &records, &text);
        if (status == 0 && text && records > 0)
            canonical.assign(text, static_cast<std::size_t>(records) * kCard);
        else
            reason = std::string(kCannot) + "wcslib cannot write them back (" +
                     wcslibWords(wcs_errmsg, WCSERR_UNSET, status) + ")";
        wcsdealloc(text);
    }
    if (all)
        wcsvfree(&nwcs, &all);
    return canonical;
}

Sky::~Sky()
{
    if (all_)
        wcsvfree(&nwcs_, &all_);
}

std::unique_ptr<Sky> Sky::FromHeader(const std::string &cards, std::string *reason)
{
    std::string why;
    const std::string checked = CheckSkyCards(cards, why);
    std::unique_ptr<Sky> sky(new Sky);
    if (why.empty() && parse(checked, sky->nwcs_, sky->all_, why)) {
        sky->wcs_ = chooseCelestial(sky->nwcs_, sky->all_, why);
        if (sky->wcs_)
            sky->naxis_ = sky->wcs_->naxis;
    }
    if (reason)
        *reason = why;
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

bool Sky::Pixel(double ra, double dec, double &x, double &y) const
{
    if (!std::isfinite(ra) || !std::isfinite(dec))
        return false;
    // The axes beside the celestial ones keep their values at the first
    // pixel of the first plane.
    const std::size_t n = static_cast<std::size_t>(naxis_);
    std::vector<double> pixel(n, 1.0), image(n), world(n);
    double phi = 0, theta = 0;
    int stat = 0;
    if (wcsp2s(wcs_, 1, naxis_, pixel.data(), image.data(), &phi, &theta, world.data(), &stat) != 0 || stat != 0)
        return false;
    world[static_cast<std::size_t>(wcs_->lng)] = ra;
    world[static_cast<std::size_t>(wcs_->lat)] = dec;
    if (wcss2p(wcs_, 1, naxis_, world.data(), &phi, &theta, image.data(), pixel.data(), &stat) != 0 || stat != 0)
        return false;
    x = pixel[0] - 1; // FITS counts pixels from 1
    y = n > 1 ? pixel[1] - 1 : 0;
    return std::isfinite(x) && std::isfinite(y);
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
