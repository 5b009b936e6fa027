// A view of the rows of a 24-bit picture: three bytes per pixel, blue,
// green, red, rows `stride` bytes apart.  The pictures of the form library
// hand it out and the pixel layer works through it; it neither owns nor
// allocates a picture.
#pragma once

#include <cstddef>
#include <cstdint>

struct Rows24 {
    uint8_t *data = nullptr;
    std::ptrdiff_t stride = 0;
    int width = 0;
    int height = 0;

    uint8_t *row(int y) const { return data + y * stride; }
    uint8_t *at(int x, int y) const { return data + y * stride + 3 * x; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    bool sameSize(const Rows24 &o) const { return width == o.width && height == o.height; }
};
