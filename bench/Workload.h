// The pixel work of the benchmark, free of windows, so that it can be timed
// inside the command and measured on its own.
#pragma once

#include "core/plane.h"

#include <cstddef>
#include <cstdint>

namespace bench {

constexpr int kFrames = 4;
constexpr int kSide = 1000;
constexpr int kFoldOffset = 32768;
// Star centres lie on this grid, at least this far from every edge.
constexpr int kStarSpacing = 100;

// The sides of the benchmark's frames: 1000 x 1000 unless a run asks for
// today's sensor sizes.
struct FrameSize {
    int width = kSide;
    int height = kSide;
    bool operator==(const FrameSize &) const = default;
    double pixels() const { return double(width) * double(height); }
};

// The program's pseudo-random generator: 15-bit draws from a 32-bit state
// that is 1 at program start and never reseeded.
uint32_t &GeneratorState();
int Random();

// Fills a width x height frame with the background and the stars, drawing
// from the generator in the fixed loop order: x outer, y inner for the
// background; the star centres at 100, 200, ... while at least 100 from the
// far edge (x outer, y inner; 81 stars on 1000 x 1000), each with its
// 20 x 20 window, dx outer, dy inner.
void SynthesizeFrame(Plane frame, int width = kSide, int height = kSide);

// accumulator[x][y] += frame[x][y].
void AddFrame(Plane accumulator, Plane frame, int width, int height);

// The 7 x 7 kernel: 0.0 but for 1.0 at [2][2] and negative zeros at [2][1],
// [2][3], [1][2] and [3][2].
void SetKernel(RealPlane kernel);

// Sum over x and y of (1 + x + width y) x accumulator[x][y] in unsigned
// 64-bit arithmetic, kept modulo 2^53 so that it stays exact as a JSON
// number (the sum of a 1000 x 1000 run is far below that).
uint64_t Checksum(Plane accumulator, int width, int height);

// Microseconds of the monotonic clock the millisecond ticks come from.
int64_t MonotonicMicros();

// One reading of that clock as both: the millisecond tick counter as
// forms::GetTickCount gives it (whole milliseconds, 32 bits) and its
// microseconds, so that a stage's ticks and microseconds time exactly the
// same instants.
struct ClockReading {
    uint32_t ticks = 0;
    int64_t micros = 0;
};
ClockReading ReadClock();

} // namespace bench
