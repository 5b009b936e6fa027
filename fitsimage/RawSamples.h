// The raw samples of a frame window (0 to 65535, what every frame command
// reads) made from physical values of any range.
//
// Values that are all whole numbers from 0 to 65535 (a camera frame stored
// as 16-bit unsigned, 32-bit or real numbers) keep their values.  Any other
// values are stretched linearly so that a low and a high bound map to 0 and
// 65535, values beyond them to those ends, blanks to 0.  The bounds are
// robust order statistics of the finite values: the k-th smallest and the
// k-th largest, k = max(16, n / 10000) (n the values looked at, every one up
// to 4 194 304, a regular subsample beyond), so that a few hot or dead
// pixels do not flatten the sky into one grey; where those two meet, the
// smallest and the largest.  Samples round to the nearest whole number.
#pragma once

#include "fitsimage/FitsImage.h"

#include <cstdint>

namespace fitsimage {

struct RawMapping {
    bool identity = true;
    // 64-bit integers are measured from their smallest value (exactly,
    // before they become doubles): low, high and the values RawSample is
    // given are then counted from this origin.  0 for every other storage.
    long double origin = 0;
    double low = 0, high = 65535;
    bool allBlank = false; // no finite value at all: every sample 0
};

RawMapping ChooseRawMapping(const Values &values);
// The raw sample of one physical value (less the mapping's origin).
int RawSample(const RawMapping &m, double v);
// The raw samples of row y; `scratch` holds width doubles.  Safe on several
// threads.
void RawRow(const Values &values, const RawMapping &m, int y, uint16_t *out, double *scratch);
// The raw sample of one pixel, the same as RawRow's.
int RawSampleAt(const Values &values, const RawMapping &m, int x, int y);

} // namespace fitsimage
