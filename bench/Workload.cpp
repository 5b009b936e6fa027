/*
 * Builds synthetic star frames from one generator whose state carries over between calls, so every
 * frame depends on every earlier draw and on the order of the draws. A run sums its frames into an
 * accumulator, and Checksum reduces that accumulator to one weighted number. MonotonicMicros and
 * ReadClock read the same monotonic clock, so stage timings line up.
 */
#include "bench/Workload.h"

#include <cmath>
#include <ctime>

namespace bench {

uint32_t &GeneratorState()
{
    static uint32_t state = 1;
    return state;
}

int Random()
{
    uint32_t &s = GeneratorState();
    // The unsigned product wraps modulo 2^32, which gives a linear congruential step.
    s = s * 22695477u + 1u;
    // Bits 16 to 30 of the state give a draw from 0 to 32767.
    return static_cast<int>((s >> 16) & 32767u);
}

void SynthesizeFrame(Plane frame, int width, int height)
{
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) {
            const int r = Random();
            // The background runs from 1032 to 1065: r = 0 gives int(32.768 + 1000), and r = 32767
            // gives int(1065.535).
            frame[x][y] = static_cast<int>((r + 32768) * 0.001 + 1000);
        }
    // Each window spans cx-10 to cx+9, so a centre at least 100 from every edge stays inside the
    // frame.
    for (int cx = kStarSpacing; cx <= width - kStarSpacing; cx += kStarSpacing)
        for (int cy = kStarSpacing; cy <= height - kStarSpacing; cy += kStarSpacing)
            for (int dx = -10; dx <= 9; ++dx)
                for (int dy = -10; dy <= 9; ++dy) {
                    const int s = frame[cx + dx][cy + dy];
                    const double v = std::exp(-0.1 * (dx * dx + dy * dy)) * 15000 + s;
                    const int r = Random(); // drawn after v, in exactly this order
                    // The noise 90r/32768 - 45 adds from -45 up to just under 45.
                    frame[cx + dx][cy + dy] = static_cast<int>(v + 90.0 * r / 32768 - 45);
                }
}

void AddFrame(Plane accumulator, Plane frame, int width, int height)
{
    for (int x = 0; x < width; ++x) {
        int32_t *acc = accumulator[x];
        const int32_t *in = frame[x];
        for (int y = 0; y < height; ++y)
            acc[y] += in[y];
    }
}

void SetKernel(RealPlane kernel)
{
    kernel[2][2] = 1.0;
    kernel[2][1] = -0.0;
    kernel[2][3] = -0.0;
    kernel[1][2] = -0.0;
    kernel[3][2] = -0.0;
}

uint64_t Checksum(Plane accumulator, int width, int height)
{
    uint64_t sum = 0;
    // The int64 cast sign-extends negative sums, so they wrap as two's complement in the unsigned
    // total.
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            sum += (1u + static_cast<uint64_t>(x) + static_cast<uint64_t>(width) * static_cast<uint64_t>(y)) *
                   static_cast<uint64_t>(static_cast<int64_t>(accumulator[x][y]));
    return sum & ((uint64_t(1) << 53) - 1);
}

int64_t MonotonicMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

ClockReading ReadClock()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    return {uint32_t(ms), int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000};
}

} // namespace bench
