// The colour tables a display level (0..255) is shown through.
#pragma once

#include <cstdint>

namespace display {

struct Rgb {
    uint8_t r, g, b;
};

extern const Rgb kHeat[256];
extern const Rgb kCool[256];
extern const Rgb kViridis[256];
extern const Rgb kMagma[256];

} // namespace display
