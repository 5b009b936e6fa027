// Sky positions of pixels through wcslib: any projection wcslib knows, SIP
// distortion where the header has it, the celestial axes of 3- and 4-axis
// (radio) headers.  No Qt.
#pragma once

#include <memory>
#include <string>

struct wcsprm;

namespace fitsimage {

class Sky {
public:
    ~Sky();
    Sky(const Sky &) = delete;
    Sky &operator=(const Sky &) = delete;

    // The celestial WCS of a header (80-character cards, as Info::header
    // holds them), or null when it has none that wcslib accepts.
    static std::unique_ptr<Sky> FromHeader(const std::string &cards);

    // Right ascension (0 to 360) and declination in degrees of pixel (x, y)
    // of the first plane: 0-based, row 0 the first stored row, the pixel's
    // centre at whole numbers.  False where the projection has no sky.
    bool Position(double x, double y, double &ra, double &dec) const;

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
