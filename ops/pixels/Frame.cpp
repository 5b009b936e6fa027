/*
 * Carries a 16-bit frame to the screen in two ways: from column-major planes indexed [x][y], and
 * from a row callback worked in parallel under OpenMP. Both paths sample the same grid for the
 * statistics. The mean and minimum then set the scale for Render and levelOf, and the fills write
 * grey levels or raw samples into 24-bit rows. ReadFoldedFrame supplies the folded planes, and
 * CheckMean with RaiseDivision turns an empty sample set into the division error.
 */
#include "ops/pixels/Frame.h"

#include "core/fits.h"

#include <algorithm>
#include <cmath>

namespace pixels {

namespace {

// Visits the samples the statistics are taken on: the sampling grid, x
// outer and y inner, or every sample of a frame too small for a grid.
template <class Visit>
void ForStatisticsSamples(Plane frame, int width, int height, Visit visit)
{
    // Below 21 samples a side the grid would be empty or nearly so, hence every sample; e.g. width
    // 30 gives x = 10, 14, 18 (x < 20).
    if (width > 20 && height > 20) {
        for (int x = 10; x < width - 10; x += 4) {
            const int32_t *column = frame[x];
            for (int y = 10; y < height - 10; y += 4)
                visit(column[y]);
        }
        return;
    }
    for (int x = 0; x < width; ++x) {
        const int32_t *column = frame[x];
        for (int y = 0; y < height; ++y)
            visit(column[y]);
    }
}

} // namespace

FrameStatistics GridStatistics(Plane frame, int width, int height)
{
    // minimum starts at 65536, above any 16-bit sample, so the first sample lowers it; with no
    // samples it stays 65536 and count stays 0.
    FrameStatistics st;
    ForStatisticsSamples(frame, width, height, [&st](int s) {
        st.sum += s;
        st.count += 1;
        if (s < st.minimum)
            st.minimum = s;
    });
    // Leaves NaN rather than dividing when nothing was sampled; CheckMean, which reads count, is
    // what raises.
    st.mean = st.count != 0 ? st.sum / st.count : std::nan("");
    return st;
}

double GridVariance(Plane frame, int width, int height, double mean)
{
    double squares = 0, count = 0;
    ForStatisticsSamples(frame, width, height, [&](int s) {
        const double d = s - mean;
        squares += d * d;
        count += 1;
    });
    // Divides by count - 1, the sample variance: one sample gives 0 / 0, NaN, and no samples give
    // 0 / -1.
    return squares / (count - 1);
}

int ReadFoldedFrame(const char *path, PlaneOwner &frame, double *bzero, std::string *cards)
{
    char header[kFitsHeaderBytes];
    int w = 0, h = 0, count = 0;
    double offset = 0;
    Plane p = nullptr;
    // On a refusal this returns before adopt, so frame keeps whatever it held.
    if (read_fits(path, header, &w, &h, &count, &offset, &p) != 0)
        return 1;
    frame.adopt(w, h, p);
    fold_plane(32768, w, h, frame.get());
    if (bzero)
        *bzero = offset;
    if (cards)
        cards->assign(header, static_cast<std::size_t>(std::min(count, kFitsHeaderCards)) * 80);
    return 0;
}

void RaiseDivision(double a)
{
    // A sum of 0 (or NaN) over zero samples is 0 / 0, invalid; any other sum over zero is division
    // by zero.
    throw FloatingPointError(a == 0 || std::isnan(a) ? FloatingPointError::Kind::InvalidOp
                                                     : FloatingPointError::Kind::ZeroDivide);
}

void CheckMean(const FrameStatistics &st)
{
    if (st.count == 0)
        RaiseDivision(st.sum);
}

void Render(Plane frame, Plane display, int width, int height, int minimum, double mean, int flat)
{
    // range is the divisor of the scale, and the factor 50 puts the mean at level 50; e.g. minimum
    // 100, mean 300, sample 500 gives (400 * 50) / 200 = 100.
    const double range = mean - minimum;
    if (range == 0) {
        // Nothing to scale: the minimum as one flat level, the limits of
        // the division on either side of it.
        for (int x = 0; x < width; ++x) {
            const int32_t *in = frame[x];
            int32_t *out = display[x];
            for (int y = 0; y < height; ++y)
                out[y] = in[y] == minimum ? flat : in[y] > minimum ? 255 : 0;
        }
        return;
    }
    for (int x = 0; x < width; ++x) {
        const int32_t *in = frame[x];
        int32_t *out = display[x];
        for (int y = 0; y < height; ++y) {
            const double q = ((in[y] - minimum) * 50) / range;
            // Limited before the conversion, so that no quotient outside the
            // integer range is ever converted.
            out[y] = q > 255 ? 255 : q < 0 ? 0 : static_cast<int>(q);
        }
    }
}

void FillGrey(Plane display, const Rows24 &out)
{
    for (int y = 0; y < out.height; ++y) {
        uint8_t *row = out.row(y);
        for (int x = 0; x < out.width; ++x) {
            const uint8_t g = static_cast<uint8_t>(display[x][y]);
            row[3 * x] = g;
            row[3 * x + 1] = g;
            row[3 * x + 2] = g;
        }
    }
}

void FillRaw(Plane frame, const Rows24 &out)
{
    for (int y = 0; y < out.height; ++y) {
        uint8_t *row = out.row(y);
        for (int x = 0; x < out.width; ++x)
            EncodeRawSample(row + 3 * x, frame[x][y]);
    }
}

namespace {

// The level of one raw sample, as Render computes it.
inline uint8_t levelOf(int32_t s, int minimum, double range, int flat)
{
    if (range == 0)
        return static_cast<uint8_t>(s == minimum ? flat : s > minimum ? 255 : 0);
    // The same expression as Render, so RenderRows gives the bytes Render gives.
    const double q = ((s - minimum) * 50) / range;
    return static_cast<uint8_t>(q > 255 ? 255 : q < 0 ? 0 : static_cast<int>(q));
}

} // namespace

FrameStatistics RowStatistics(int width, int height, const RawRow &row)
{
    // The sum is of whole numbers below 2^53 however it is grouped, so the
    // rows may be summed apart and the parts added: the same double.
    const bool grid = width > 20 && height > 20;
    // Bounds and step of the grid as ForStatisticsSamples walks it, but with rows outer: e.g.
    // height 30 gives rows = (20 - 10 + 3) / 4 = 3, rows 10, 14, 18.
    const int y0 = grid ? 10 : 0, y1 = grid ? height - 10 : height, dy = grid ? 4 : 1;
    const int x0 = grid ? 10 : 0, x1 = grid ? width - 10 : width, dx = grid ? 4 : 1;
    const int rows = y1 > y0 ? (y1 - y0 + dy - 1) / dy : 0;
    long long sum = 0, count = 0;
    int minimum = 65536;
#pragma omp parallel reduction(+ : sum, count) reduction(min : minimum)
    {
        // A row buffer per thread, at least one element, because the callback fills whole rows.
        std::vector<uint16_t> samples(static_cast<std::size_t>(std::max(width, 1)));
#pragma omp for schedule(static)
        for (int r = 0; r < rows; ++r) {
            row(y0 + r * dy, samples.data());
            for (int x = x0; x < x1; x += dx) {
                const int s = samples[static_cast<std::size_t>(x)];
                sum += s;
                count += 1;
                minimum = std::min(minimum, s);
            }
        }
    }
    FrameStatistics st;
    // Integer totals are converted once at the end; count 0 leaves NaN for CheckMean, as in
    // GridStatistics.
    st.sum = static_cast<double>(sum);
    st.count = static_cast<double>(count);
    st.minimum = minimum;
    st.mean = st.count != 0 ? st.sum / st.count : std::nan("");
    return st;
}

void RenderRows(int width, int height, const RawRow &row, int minimum, double mean, int flat, uint8_t *grey,
                std::ptrdiff_t stride)
{
    const double range = mean - minimum;
#pragma omp parallel
    {
        std::vector<uint16_t> samples(static_cast<std::size_t>(std::max(width, 1)));
#pragma omp for schedule(static)
        for (int y = 0; y < height; ++y) {
            row(y, samples.data());
            uint8_t *out = grey + y * stride;
            for (int x = 0; x < width; ++x)
                out[x] = levelOf(samples[static_cast<std::size_t>(x)], minimum, range, flat);
        }
    }
}

void EncodeRows(int width, int height, const RawRow &row, const Rows24 &out)
{
#pragma omp parallel
    {
        std::vector<uint16_t> samples(static_cast<std::size_t>(std::max(width, 1)));
#pragma omp for schedule(static)
        for (int y = 0; y < height; ++y) {
            row(y, samples.data());
            uint8_t *pixel = out.row(y);
            for (int x = 0; x < width; ++x)
                EncodeRawSample(pixel + 3 * x, samples[static_cast<std::size_t>(x)]);
        }
    }
}

void FillColor(Plane red, Plane green, Plane blue, const Rows24 &out)
{
    for (int y = 0; y < out.height; ++y) {
        uint8_t *row = out.row(y);
        for (int x = 0; x < out.width; ++x) {
            // Blue goes to byte 0 and red to byte 2, the blue, green, red byte order of the
            // pictures.
            row[3 * x] = static_cast<uint8_t>(blue[x][y]);
            row[3 * x + 1] = static_cast<uint8_t>(green[x][y]);
            row[3 * x + 2] = static_cast<uint8_t>(red[x][y]);
        }
    }
}

} // namespace pixels
