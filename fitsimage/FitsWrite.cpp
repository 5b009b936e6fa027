#include "fitsimage/FitsWrite.h"
#include "fitsimage/Sky.h"

#include "core/files.h"

#include <fitsio.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace fitsimage {

namespace {

std::string statusText(int status)
{
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    fits_clear_errmsg();
    return text;
}

bool startsWith(const char *card, const char *word)
{
    return std::strncmp(card, word, std::strlen(word)) == 0;
}

// A FITS file built in memory; CFITSIO grows it with realloc.
struct MemoryFits {
    fitsfile *fits = nullptr;
    void *buffer = nullptr;
    std::size_t size = 0;
    int status = 0;

    MemoryFits()
    {
        size = 2880;
        buffer = std::malloc(size);
        if (!buffer)
            status = MEMORY_ALLOCATION;
        else
            fits_create_memfile(&fits, &buffer, &size, 2880 * 16, std::realloc, &status);
    }
    ~MemoryFits()
    {
        int ignored = 0;
        if (fits)
            fits_close_file(fits, &ignored);
        std::free(buffer);
    }
    // Closes the file, which completes it in the buffer.
    bool finish()
    {
        fits_close_file(fits, &status);
        fits = nullptr;
        return status == 0;
    }
};

std::string shortest(double v)
{
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return std::string(text, ec == std::errc() ? end : text);
}

// The stored integer of BITPIX `bits` whose physical value (stored x
// BSCALE + BZERO) is `value`: exactly for integers where the scaling is
// whole; for reals the nearest stored integer, kept only when it reads back
// as the same double.
bool storedOf(const Values &values, std::size_t i, const Info &info, int bits, long long &stored)
{
    using Wide = __int128;
    const Wide low = -(Wide{1} << (bits - 1)), high = (Wide{1} << (bits - 1)) - 1;
    const Wide lowest = bits == 8 ? 0 : low, highest = bits == 8 ? 255 : high;
    const bool wholeScale = std::floor(info.bscale) == info.bscale && std::floor(info.bzero) == info.bzero &&
                            std::fabs(info.bscale) < 1e18 && std::fabs(info.bzero) < 1e19 && info.bscale != 0;
    return ForStorage(values.storage(), [&](auto t) {
        using T = decltype(t);
        const T v = values.as<T>()[i];
        if constexpr (std::is_integral_v<T>) {
            if (wholeScale) {
                const Wide zero = static_cast<Wide>(info.bzero), scale = static_cast<Wide>(info.bscale);
                const Wide offset = static_cast<Wide>(v) - zero;
                if (offset % scale != 0)
                    return false;
                const Wide s = offset / scale;
                if (s < lowest || s > highest)
                    return false;
                stored = static_cast<long long>(s);
                return true;
            }
        }
        const double physical = static_cast<double>(v);
        if (!std::isfinite(physical))
            return false;
        long double exact = (static_cast<long double>(physical) - info.bzero) / info.bscale;
        // Beyond the stored range by a rounding at most (2^63 read from
        // 2^63 - 1 + BZERO 1): the end of the range, if it reads back.
        if (!(exact > static_cast<long double>(lowest) - 4096) || !(exact < static_cast<long double>(highest) + 4096))
            return false;
        exact = std::min(std::max(exact, static_cast<long double>(lowest)), static_cast<long double>(highest));
        Wide s = static_cast<Wide>(std::llroundl(exact));
        s = std::min(std::max(s, lowest), highest);
        for (Wide candidate : {s, s - 1, s + 1}) {
            if (candidate < lowest || candidate > highest)
                continue;
            if (static_cast<double>(static_cast<long long>(candidate)) * info.bscale + info.bzero == physical) {
                stored = static_cast<long long>(candidate);
                return true;
            }
        }
        return false;
    });
}

// Writes the stored integers of a scaled integer image row by row, or
// refuses before writing the first row whose value no stored integer
// gives.
bool writeStoredIntegers(fitsfile *fits, const Values &values, const Info &info, std::string &reason, int &status)
{
    const int w = values.width(), h = values.height(), bits = info.bitpix;
    std::vector<long long> row(static_cast<std::size_t>(std::max(w, 1)));
    for (int y = 0; y < h && status == 0; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            if (values.IsBlank(x, y) && info.hasBlank) {
                row[static_cast<std::size_t>(x)] = info.blank;
                continue;
            }
            if (!storedOf(values, i, info, bits, row[static_cast<std::size_t>(x)])) {
                reason = "the value " + values.Text(x, y) + " at x " + std::to_string(x) + ", y " + std::to_string(y) +
                         " cannot be written as BITPIX " + std::to_string(bits) + " with BSCALE " +
                         shortest(info.bscale) + " and BZERO " + shortest(info.bzero);
                return false;
            }
        }
        LONGLONG first[2] = {1, y + 1};
        fits_write_pixll(fits, TLONGLONG, first, w, row.data(), &status);
    }
    return true;
}

} // namespace

bool IsStructuralCard(const char *card)
{
    static const char *const exact[] = {
        "SIMPLE  ", "XTENSION", "BITPIX  ", "NAXIS   ", "EXTEND  ", "PCOUNT  ", "GCOUNT  ", "BSCALE  ",
        "BZERO   ", "BLANK   ", "CHECKSUM", "DATASUM ", "END     ", "ZIMAGE  ", "ZCMPTYPE", "ZBITPIX ",
        "ZNAXIS  ", "ZTILELEN", "ZQUANTIZ", "ZDITHER0", "ZSIMPLE ", "ZEXTEND ", "ZPCOUNT ", "ZGCOUNT ",
        "ZHECKSUM", "ZDATASUM", "ZBLANK  ", "ZSCALE  ", "ZZERO   ", "TFIELDS ", "THEAP   "};
    for (const char *k : exact)
        if (std::strncmp(card, k, 8) == 0)
            return true;
    // NAXISn, the compression's numbered cards ZNAXISn, ZTILEn, ZNAMEn,
    // ZVALn, and the columns of the table that held the compressed image.
    for (const char *prefix : {"NAXIS", "ZNAXIS", "ZTILE", "ZNAME", "ZVAL", "TTYPE", "TFORM", "TUNIT", "TDIM", "TNULL",
                               "TSCAL", "TZERO", "TDISP"}) {
        const std::size_t n = std::strlen(prefix);
        if (startsWith(card, prefix) && card[n] >= '1' && card[n] <= '9')
            return true;
    }
    return false;
}

bool WriteFits(const std::string &path, const Values &values, const Info &info, std::string &reason)
{
    MemoryFits out;
    LONGLONG axes[2] = {values.width(), values.height()};
    // Unsigned integers by their standard offsets, which CFITSIO writes
    // itself; any other scaling as the source had it, integers as integers.
    int type = info.bitpix;
    const bool unit = info.bscale == 1.0;
    if (unit && info.bitpix == BYTE_IMG && info.bzero == -128.0)
        type = SBYTE_IMG;
    else if (unit && info.bitpix == SHORT_IMG && info.bzero == 32768.0)
        type = USHORT_IMG;
    else if (unit && info.bitpix == LONG_IMG && info.bzero == 2147483648.0)
        type = ULONG_IMG;
    else if (unit && info.bitpix == LONGLONG_IMG && info.bzero == 9223372036854775808.0)
        type = ULONGLONG_IMG;
    fits_create_imgll(out.fits, type, 2, axes, &out.status);
    if (type == info.bitpix && (info.bscale != 1.0 || info.bzero != 0.0)) {
        const char *comment = "physical = BSCALE * stored + BZERO";
        auto exactly = [&](const char *key, double v, const char *note) {
            if (v == std::floor(v) && std::fabs(v) < 9.0e18)
                fits_update_key_lng(out.fits, key, static_cast<LONGLONG>(v), note, &out.status);
            else
                fits_update_key_dbl(out.fits, key, v, -17, note, &out.status);
        };
        exactly("BSCALE", info.bscale, comment);
        exactly("BZERO", info.bzero, nullptr);
        // CFITSIO writes a real image's stored numbers from the physical
        // values by the scaling's inverse; an integer image's stored
        // integers are worked out below.
        if (info.bitpix < 0)
            fits_set_bscale(out.fits, info.bscale, info.bzero, &out.status);
    }
    if (info.hasBlank && info.bitpix > 0) {
        fits_update_key_lng(out.fits, "BLANK", info.blank, "stored value of a blank pixel", &out.status);
        fits_set_imgnull(out.fits, info.blank, &out.status);
    }
    // A plane of a cube keeps the cube's world coordinates (the plane is the
    // first along the further axes): WCSAXES says how many they have.
    int worldAxes = 0;
    bool continued = false, longWarned = false;
    for (std::size_t at = 0; at + 80 <= info.header.size(); at += 80) {
        const char *card = info.header.data() + at;
        continued = continued || std::strncmp(card, "CONTINUE", 8) == 0;
        longWarned = longWarned || std::strncmp(card, "LONGSTRN", 8) == 0;
        if (std::strncmp(card, "WCSAXES", 7) == 0)
            worldAxes = -1; // stated already
        for (const char *key : {"CTYPE", "CRPIX", "CRVAL", "CDELT", "CUNIT", "CROTA"})
            if (worldAxes >= 0 && std::strncmp(card, key, 5) == 0 && card[5] >= '1' && card[5] <= '9' &&
                (card[6] == ' ' || card[6] == '='))
                worldAxes = std::max(worldAxes, card[5] - '0');
    }
    if (worldAxes > 2)
        fits_update_key_lng(out.fits, "WCSAXES", worldAxes, "number of world coordinate axes", &out.status);
    if (continued && !longWarned)
        fits_write_key_longwarn(out.fits, &out.status);
    for (std::size_t at = 0; at + 80 <= info.header.size() && out.status == 0; at += 80) {
        char card[81];
        std::memcpy(card, info.header.data() + at, 80);
        card[80] = '\0';
        if (IsStructuralCard(card))
            continue;
        // A malformed card (an open string, a WCSAXES no reader survives)
        // is kept as the text of a COMMENT card, where it harms no reader.
        if (!CardProblem(card).empty()) {
            for (char &c : card)
                if (c != '\0' && (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e))
                    c = '?';
            fits_write_comment(out.fits, (std::string("malformed card: ") + card).substr(0, 72).c_str(), &out.status);
            continue;
        }
        fits_write_record(out.fits, card, &out.status);
    }
    if (out.status != 0) {
        reason = statusText(out.status);
        return false;
    }

    // Row by row; a blank pixel is written as the stored BLANK value (NaN
    // in a real image).
    const int w = values.width(), h = values.height();
    const bool scaledIntegers = info.bitpix > 0 && type == info.bitpix && (info.bscale != 1.0 || info.bzero != 0.0);
    if (scaledIntegers) {
        // The stored integers themselves: the scaling is the file's, not
        // CFITSIO's to apply in doubles.
        fits_set_hdustruc(out.fits, &out.status);
        fits_set_bscale(out.fits, 1.0, 0.0, &out.status);
        if (!writeStoredIntegers(out.fits, values, info, reason, out.status))
            return false;
    }
    std::vector<double> row(static_cast<std::size_t>(std::max(w, 1)));
    const double blankPhysical = info.bscale * static_cast<double>(info.blank) + info.bzero;
    for (int y = 0; y < h && out.status == 0 && !scaledIntegers; ++y) {
        LONGLONG first[2] = {1, y + 1};
        const bool realImage = info.bitpix < 0;
        const bool realValues = values.storage() == Storage::Float32 || values.storage() == Storage::Float64;
        const std::size_t base = static_cast<std::size_t>(y) * w;
        if (!realValues || (realImage && info.bscale == 1.0 && info.bzero == 0.0)) {
            // Integers go as integers (64-bit values stay exact), reals of
            // an unscaled real image as they are (infinities and subnormal
            // numbers included).
            ForStorage(values.storage(), [&](auto t) {
                using T = decltype(t);
                fits_write_pixll(out.fits, StorageCode(values.storage()), first, w,
                                 const_cast<T *>(values.as<T>() + base), &out.status);
            });
            continue;
        }
        values.Row(y, row.data());
        if (!realImage && info.hasBlank)
            for (double &v : row)
                if (std::isnan(v))
                    v = blankPhysical;
        fits_write_pixll(out.fits, TDOUBLE, first, w, row.data(), &out.status);
    }
    if (out.status != 0 || !out.finish()) {
        reason = statusText(out.status);
        return false;
    }
    return write_new_file(path, out.buffer, out.size, reason);
}

} // namespace fitsimage
