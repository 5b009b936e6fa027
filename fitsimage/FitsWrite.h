// Frames written as FITS through CFITSIO: one primary image of two axes.
#pragma once

#include "fitsimage/FitsImage.h"

#include <string>

namespace fitsimage {

// The cards a written image takes over from the header it was read with:
// all but those that describe the file's structure (SIMPLE, XTENSION,
// BITPIX, NAXISn, EXTEND, PCOUNT, GCOUNT, the scaling and blank cards,
// which are written anew, the checksums, which would be stale, and the
// compression cards).
bool IsStructuralCard(const char *card);

// Writes `values` to a new file at `path` (which must not exist) with the
// BITPIX, BSCALE, BZERO and BLANK of `info` and every other card of its
// header: astropy reads back the same values.  False with CFITSIO's reason
// (or the system's) when it cannot; a partly written file is the caller's
// to remove.
bool WriteFits(const std::string &path, const Values &values, const Info &info, std::string &reason);

} // namespace fitsimage
