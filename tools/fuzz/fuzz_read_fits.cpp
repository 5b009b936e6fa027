// libFuzzer target: read_fits on arbitrary file contents.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/fits.h"
#include "tools/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Created once per process: its constructor makes the scratch file and silences stdout, and
    // each input overwrites that file.
    static FuzzFile file;
    const char *path = file.write(data, size);
    std::vector<char> header(kFitsHeaderBytes);
    // The -1 starting values make any output left unset fail the checks.
    int width = -1, height = -1, cards = -1;
    double offset = 0.0;
    Plane plane = nullptr;
    const int status = read_fits(path, header.data(), &width, &height, &cards, &offset, &plane);
    if (status == 0) {
        // On success the card count must be a positive multiple of 36, one 2880-byte block of
        // 80-byte cards.
        if (plane == nullptr || width < 1 || height < 1 || cards < 36 || cards % 36 != 0)
            std::abort();
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y)
                if (plane[x][y] < 0 || plane[x][y] > 65535)
                    std::abort();
        // Freed each time so memory does not pile up across inputs.
        free_plane(width, height, plane);
    } else if (plane != nullptr) {
        std::abort(); // a refusal must not hand out a plane
    }
    return 0;
}
