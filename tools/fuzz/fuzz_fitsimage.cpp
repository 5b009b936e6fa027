// libFuzzer target: the FITS image reader on arbitrary file contents,
// through CFITSIO's in-memory open in the reader's child process; then the
// sky positions, the values' texts and the raw-sample mapping of what it
// read, in this process.
#include "fitsimage/FitsApart.h"
#include "fitsimage/FitsImage.h"
#include "fitsimage/RawSamples.h"
#include "fitsimage/Sky.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
// Images the harness reads at most (the reader itself only weighs them
// against the machine's free memory, far more than the fuzzer's limit).
constexpr uint64_t kMostBytes = 64u << 20;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    // As the program reads: apart, in a child process, whatever CFITSIO
    // does with the bytes.
    fitsimage::ApartRequest request;
    request.mostBytes = kMostBytes;
    request.extraBytesPerPixel = 4;
    fitsimage::ApartResult r = fitsimage::ReadMemoryApart(data, size, request);
    if (r.kind == fitsimage::ApartResult::Refused) {
        if (r.reason.empty())
            std::abort(); // a refusal says why
        return 0;
    }
    const fitsimage::Info &info = r.info;
    if (info.width() < 1 || info.height() < 1 || info.planes < 1 || info.header.size() % 80 != 0)
        std::abort();
    std::unique_ptr<fitsimage::Sky> sky = fitsimage::Sky::FromHeader(info.header);
    if (r.kind != fitsimage::ApartResult::Read)
        return 0;
    const fitsimage::Values &values = r.values;
    if (values.width() != info.width() || values.height() != info.height())
        std::abort();
    for (int k = 0; k < 4; ++k) {
        const int x = (values.width() - 1) * (k & 1), y = (values.height() - 1) * (k >> 1);
        if (values.Text(x, y).empty())
            std::abort();
        double ra = 0, dec = 0;
        if (sky && sky->Position(x, y, ra, dec) && !(ra >= 0 && ra < 360 && std::isfinite(dec)))
            std::abort();
    }
    // Every raw sample lies in 0..65535, the same by row and by pixel.
    const fitsimage::RawMapping mapping = fitsimage::ChooseRawMapping(values);
    std::vector<double> scratch(static_cast<std::size_t>(values.width()));
    std::vector<uint16_t> row(static_cast<std::size_t>(values.width()));
    for (int y = 0; y < values.height(); ++y) {
        fitsimage::RawRow(values, mapping, y, row.data(), scratch.data());
        for (int x = 0; x < values.width(); ++x) {
            const int v = fitsimage::RawSampleAt(values, mapping, x, y);
            if (v < 0 || v > 65535 || v != row[static_cast<std::size_t>(x)])
                std::abort();
        }
    }
    return 0;
}
