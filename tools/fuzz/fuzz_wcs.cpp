// libFuzzer target: header text through the card checks to wcslib and on
// to pixel-to-sky, all in this process: the canonical cards wcslib writes
// back (the side of the child SkyApart starts), the sky the program builds
// from them, and the sky built from the checked cards directly
// (Sky::FromHeader).  A crash or hang here is one the checks let through.
#include "fitsimage/Sky.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Headers of at most this many cards (a WCS needs a few dozen).
constexpr std::size_t kMostCards = 400;

void probe(const fitsimage::Sky &sky)
{
    const double pixels[][2] = {{0, 0}, {10.5, 20.25}, {-100, 5000}, {1e6, -1e6}};
    for (const auto &p : pixels) {
        double ra = 0, dec = 0;
        if (sky.Position(p[0], p[1], ra, dec) && !(ra >= 0 && ra < 360 && std::isfinite(dec)))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    std::string cards(reinterpret_cast<const char *>(data), std::min(size, kMostCards * 80));
    cards.resize((cards.size() + 79) / 80 * 80, ' ');

    std::string reason;
    const std::string checked = fitsimage::CheckSkyCards(cards, reason);
    if (checked.empty() != !reason.empty() && !cards.empty())
        std::abort(); // a refusal says why, and only a refusal empties the cards
    const std::string canonical = fitsimage::CanonicalSkyCards(cards, reason, true);
    if (canonical.size() % 80 != 0)
        std::abort();
    if (!canonical.empty()) {
        std::string again;
        if (std::unique_ptr<fitsimage::Sky> sky = fitsimage::Sky::FromHeader(canonical, &again))
            probe(*sky);
    }
    if (std::unique_ptr<fitsimage::Sky> direct = fitsimage::Sky::FromHeader(cards))
        probe(*direct);
    return 0;
}
