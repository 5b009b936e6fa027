// Sky positions of pixels through wcslib: any projection wcslib knows, SIP
// distortion where the header has it, the celestial axes of 3- and 4-axis
// (radio) headers.  No Qt.
//
// wcslib's header parser does not survive every hostile card (a huge
// WCSAXES, a string without its closing quote): a header's cards are
// checked before wcslib sees them (CheckSkyCards), and the program parses a
// file's header apart, in a child process (SkyApart, FitsApart.h), which
// hands back the celestial WCS as wcslib writes it.
#pragma once

#include <memory>
#include <string>

struct wcsprm;

namespace fitsimage {

// What is wrong with one 80-character card, or "": bytes that are not FITS
// text, a keyword that is not FITS, a malformed value, and for the
// world-coordinate keywords an axis number beyond 99, a WCSAXES outside 1
// to 99, a SIP order or term beyond 20.
std::string CardProblem(const char *card);
// Whether a card's value decides where a pixel lies on the sky (CTYPEi,
// CRPIXi, CDi_j, PCi_j, PVi_m, the SIP terms, WCSAXES, NAXIS ...).
bool PlacesPixels(const char *card);

// Checks the cards of a header (80 characters each) before wcslib is given
// them: every card FITS text (printable ASCII), every value card's value
// well formed (a closed string of at most 68 characters, a logical, an
// integer, a real or a complex number, then blanks or a comment), WCSAXES
// and the axis numbers of the world-coordinate keywords 1 to 99, SIP orders
// 0 to 20.  Returns the cards wcslib may see, malformed cards that are no
// world-coordinate keyword blanked; "" with `reason` in words when a
// world-coordinate card is malformed.
std::string CheckSkyCards(const std::string &cards, std::string &reason);

// The celestial WCS of a header as wcslib writes it back (canonical cards:
// the primary description when it is celestial, else the first alternative
// that is), parsed in this process: the side of the child of SkyApart.
// "" when the header has none; `reason` then says why when the header has
// world-coordinate cards that wcslib refuses, and stays empty when it has
// none.  `alone`: the caller is a forked child, the only thread of its
// process (the parse then takes no lock a thread of its parent may hold).
std::string CanonicalSkyCards(const std::string &cards, std::string &reason, bool alone = false);

class Sky {
public:
    ~Sky();
    Sky(const Sky &) = delete;
    Sky &operator=(const Sky &) = delete;

    // The celestial WCS of a header (80-character cards, as Info::header
    // holds them), or null when it has none that wcslib accepts (`reason`,
    // when given, then says why where the header has world coordinates
    // that cannot be used).  The cards are checked first (CheckSkyCards).
    static std::unique_ptr<Sky> FromHeader(const std::string &cards, std::string *reason = nullptr);

    // Right ascension (0 to 360) and declination in degrees of pixel (x, y)
    // of the first plane: 0-based, row 0 the first stored row, the pixel's
    // centre at whole numbers.  False where the projection has no sky.
    bool Position(double x, double y, double &ra, double &dec) const;
    // The pixel (x, y) of the first plane, counted as Position counts, at a
    // right ascension and declination in degrees.  False where the sky
    // position has no pixel (the far side of the projection).
    bool Pixel(double ra, double dec, double &x, double &y) const;

    // "hh:mm:ss.ss" of a right ascension and "+dd:mm:ss.s" of a
    // declination, both in degrees.
    static std::string Hours(double ra);
    static std::string Degrees(double dec);

private:
    Sky() = default;
    int naxis_ = 0;
    int nwcs_ = 0;
    wcsprm *all_ = nullptr; // every WCS of the header, as wcspih made them
    wcsprm *wcs_ = nullptr; // the celestial one used
};

} // namespace fitsimage
