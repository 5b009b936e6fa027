#include "fitsimage/FitsWrite.h"

#include "core/files.h"

#include <fitsio.h>

#include <algorithm>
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

} // namespace

bool IsStructuralCard(const char *card)
{
    static const char *const exact[] = {"SIMPLE  ", "XTENSION", "BITPIX  ", "NAXIS   ", "EXTEND  ", "PCOUNT  ",
                                        "GCOUNT  ", "BSCALE  ", "BZERO   ", "BLANK   ", "CHECKSUM", "DATASUM ",
                                        "END     ", "ZIMAGE  ", "ZCMPTYPE", "ZBITPIX ", "ZNAXIS  ", "ZTILELEN",
                                        "ZQUANTIZ", "ZDITHER0", "ZSIMPLE ", "ZEXTEND ", "ZPCOUNT ", "ZGCOUNT ",
                                        "ZHECKSUM", "ZDATASUM", "ZBLANK  ", "ZSCALE  ", "ZZERO   ",
                                        "TFIELDS ", "THEAP   "};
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
        // CFITSIO writes stored numbers from the physical values by the
        // scaling's inverse.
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
        fits_write_record(out.fits, card, &out.status);
    }
    if (out.status != 0) {
        reason = statusText(out.status);
        return false;
    }

    // Row by row; a blank pixel is written as the stored BLANK value (NaN
    // in a real image).
    const int w = values.width(), h = values.height();
    const double blankPhysical = info.bscale * static_cast<double>(info.blank) + info.bzero;
    std::vector<double> row(static_cast<std::size_t>(std::max(w, 1)));
    for (int y = 0; y < h && out.status == 0; ++y) {
        LONGLONG first[2] = {1, y + 1};
        const bool realImage = info.bitpix < 0;
        const bool exactIntegers = values.storage() != Storage::Float32 && values.storage() != Storage::Float64;
        if (exactIntegers) {
            // Integers go as integers: 64-bit values stay exact.
            const std::size_t base = static_cast<std::size_t>(y) * w;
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
