/*
 * Opens a FITS file that is on disk, gzip-compressed or given in memory, finds an image HDU with
 * at least two axes, and reads one 2-D plane of it into a typed pixel buffer. A gzip file is
 * inflated whole into memory, with the buffer sized from the byte counts its own headers declare,
 * and is then handed to CFITSIO as a memory file; other files are opened through their descriptor
 * path. Open or OpenMemory comes first, then FindImage fills an Info, which ReadFirstPlane or
 * ReadFirstPlaneInto consume for the plane set by ChoosePlane, after DataComplete has checked that
 * the file is long enough. Values holds the pixels, with an optional byte per pixel flagging
 * blanks, and turns them into doubles, text or rows. Integers whose scaled values need 64 bits are
 * read unscaled and scaled here, and tile-compressed images have their cards checked before
 * CFITSIO decompresses any tile.
 */
#include "fitsimage/FitsImage.h"

#include "core/files.h"
#include "core/fits.h"

#include <fitsio.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace fitsimage {

namespace {

// Upper bound on the axis count, used both when parsing NAXISn cards and as the length of the axis
// arrays passed to CFITSIO; FITS itself allows NAXIS up to 999.
constexpr int kMaxAxes = 999;

// Maps a C++ element type to the CFITSIO datatype code used for reads; any type not listed, double
// included, falls through to TDOUBLE, so a new Storage type must be added here or it is read as
// double.
template <class T>
constexpr int codeOf()
{
    if constexpr (std::is_same_v<T, uint8_t>)
        return TBYTE;
    else if constexpr (std::is_same_v<T, int8_t>)
        return TSBYTE;
    else if constexpr (std::is_same_v<T, int16_t>)
        return TSHORT;
    else if constexpr (std::is_same_v<T, uint16_t>)
        return TUSHORT;
    else if constexpr (std::is_same_v<T, int32_t>)
        return TINT;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return TUINT;
    else if constexpr (std::is_same_v<T, int64_t>)
        return TLONGLONG;
    else if constexpr (std::is_same_v<T, uint64_t>)
        return TULONGLONG;
    else if constexpr (std::is_same_v<T, float>)
        return TFLOAT;
    else
        return TDOUBLE;
}

// CFITSIO's words for a status, with the first message of its stack.
std::string statusText(int status)
{
    char text[FLEN_STATUS] = {};
    // fits_get_errstatus gives the fixed text for the code; the message stack is then read
    // separately below.
    fits_get_errstatus(status, text);
    std::string reason = text;
    char message[FLEN_ERRMSG] = {};
    std::string detail;
    // fits_read_errmsg pops one message per call until the stack is empty; the loop drains it
    // entirely, keeping only the first non-empty message, so that stale messages do not surface
    // with a later error.
    while (fits_read_errmsg(message)) {
        if (detail.empty() && message[0] != '\0')
            detail = message;
    }
    // The detail often names a file by a descriptor path; keep the status
    // text first, the detail only when it adds words.
    if (!detail.empty() && detail != reason && detail.find("/proc/self/fd/") == std::string::npos)
        reason += " (" + detail + ")";
    return reason;
}

// Multiplies in 128 bits and returns UINT64_MAX as soon as the product passes 64 bits, so an
// oversized size compares as too large instead of wrapping. Example: {2^33, 2^33, 2} returns the
// maximum at the second factor, and a zero factor coming after the overflow is never reached.
uint64_t saturatingProduct(std::initializer_list<uint64_t> factors)
{
    unsigned __int128 p = 1;
    for (uint64_t f : factors) {
        p *= f;
        if (p > std::numeric_limits<uint64_t>::max())
            return std::numeric_limits<uint64_t>::max();
    }
    return static_cast<uint64_t>(p);
}

// Picks the Storage from CFITSIO's equivalent type, which already accounts for BSCALE and BZERO.
// FLOAT_IMG means Float32 only when the stored BITPIX is itself -32, so integers scaled to reals
// become Float64; DOUBLE_IMG and unknown codes also become Float64.
Storage storageOf(int equivalentType, int bitpix)
{
    switch (equivalentType) {
    case BYTE_IMG:
        return Storage::UInt8;
    case SBYTE_IMG:
        return Storage::Int8;
    case SHORT_IMG:
        return Storage::Int16;
    case USHORT_IMG:
        return Storage::UInt16;
    case LONG_IMG:
        return Storage::Int32;
    case ULONG_IMG:
        return Storage::UInt32;
    case LONGLONG_IMG:
        return Storage::Int64;
    case ULONGLONG_IMG:
        return Storage::UInt64;
    case FLOAT_IMG:
        return bitpix == FLOAT_IMG ? Storage::Float32 : Storage::Float64;
    default:
        return Storage::Float64;
    }
}

// The least size of a FITS file whose first bytes are known: its headers,
// HDU by HDU as they arrive, say how many bytes of data follow each.
class DeclaredSize {
public:
    // Reads the headers that lie complete in the first `used` bytes; the
    // file holds at least the returned bytes (the end of the last HDU whose
    // header is known).
    uint64_t update(const unsigned char *bytes, uint64_t used)
    {
        // Each pass parses the HDU that starts at next_ and needs at least one full card there.
        // next_ and ended_ persist between calls, so calls with a growing `used` resume at the
        // first HDU not yet sized, rescanning that HDU's header from its start each time.
        while (!ended_ && used >= next_ + 80) {
            const char *first = reinterpret_cast<const char *>(bytes + next_);
            const bool primary = next_ == 0;
            if (std::strncmp(first, primary ? "SIMPLE  " : "XTENSION", 8) != 0) {
                ended_ = true; // no further HDU: what follows is not FITS
                break;
            }
            uint64_t at = next_;
            long long bitpix = 0, naxis = 0, pcount = 0, gcount = 1;
            std::vector<long long> axes;
            bool end = false;
            // Cards are 80 bytes; only the keywords that size the data are read, and any other
            // card is passed over.
            while (!end && at + 80 <= used) {
                const char *card = reinterpret_cast<const char *>(bytes + at);
                at += 80;
                if (std::strncmp(card, "END     ", 8) == 0)
                    end = true;
                else if (std::strncmp(card, "BITPIX  ", 8) == 0)
                    bitpix = integerValue(card);
                else if (std::strncmp(card, "PCOUNT  ", 8) == 0)
                    pcount = integerValue(card);
                else if (std::strncmp(card, "GCOUNT  ", 8) == 0)
                    gcount = integerValue(card);
                else if (std::strncmp(card, "NAXIS   ", 8) == 0)
                    naxis = integerValue(card);
                else if (std::strncmp(card, "NAXIS", 5) == 0 && card[5] >= '1' && card[5] <= '9') {
                    // The axis number is taken from up to three characters after "NAXIS", so
                    // NAXIS12 gives 12; the axes vector grows to that length, and axes whose cards
                    // have not appeared stay 0.
                    const int k = std::atoi(std::string(card + 5, 3).c_str());
                    if (k >= 1 && k <= kMaxAxes) {
                        if (static_cast<int>(axes.size()) < k)
                            axes.resize(static_cast<std::size_t>(k), 0);
                        axes[static_cast<std::size_t>(k - 1)] = integerValue(card);
                    }
                }
            }
            if (!end)
                break; // the header is not all there yet
            // The header is padded to whole 2880-byte blocks. Example: END in the tenth card
            // leaves at = 800, so headerEnd = 2880.
            const uint64_t headerEnd = (at + 2879) / 2880 * 2880;
            // Starts at 1 when there are axes and at 0 for NAXIS = 0, so a header-only HDU adds
            // just PCOUNT times GCOUNT.
            unsigned __int128 data = naxis > 0 ? 1 : 0;
            // Random groups (NAXIS1 = 0) count the further axes only.
            for (long long k = 0; k < naxis && k < static_cast<long long>(axes.size()); ++k)
                if (!(k == 0 && axes[0] == 0 && naxis > 1))
                    data *= static_cast<unsigned long long>(std::max(0LL, axes[static_cast<std::size_t>(k)]));
            // If some NAXISn card up to NAXIS is absent, the axis product is dropped and only
            // PCOUNT counts.
            if (naxis > static_cast<long long>(axes.size()))
                data = 0;
            // The FITS size rule |BITPIX|/8 × GCOUNT × (PCOUNT + axis product). Example: BITPIX
            // 16, NAXIS1 100, NAXIS2 50, PCOUNT 0, GCOUNT 1 gives 10000 bytes, padded below to
            // 11520 (four blocks).
            data = (data + static_cast<unsigned long long>(std::max(0LL, pcount))) *
                   static_cast<unsigned long long>(std::max(0LL, gcount)) *
                   static_cast<unsigned long long>(std::llabs(bitpix) / 8);
            // A declared size over 2^62 bytes stops the scan with next_ set to half of UINT64_MAX;
            // the caller's memory check then refuses that size rather than doing arithmetic on it.
            if (data > (static_cast<unsigned __int128>(1) << 62)) {
                next_ = std::numeric_limits<uint64_t>::max() / 2;
                ended_ = true;
                break;
            }
            next_ = headerEnd + (static_cast<uint64_t>(data) + 2879) / 2880 * 2880;
        }
        return next_;
    }
    // Whether the bytes after the last known HDU are no FITS: nothing more
    // need be read.
    bool ended() const { return ended_; }

private:
    // The value field starts at column 11, after "= "; leading spaces are skipped and from_chars
    // parses an optional minus sign and digits, leaving 0 when no number is there.
    static long long integerValue(const char *card)
    {
        long long v = 0;
        const char *p = card + 10;
        while (p < card + 80 && *p == ' ')
            ++p;
        std::from_chars(p, card + 80, v);
        return v;
    }
    // Byte offset where the next HDU's header must begin, which is also the least file size known
    // so far.
    uint64_t next_ = 0;
    bool ended_ = false;
};

// A gzip file inflated into memory.  The size its FITS headers declare is
// weighed against the free memory as soon as the first header is in, and
// the buffer takes that size at once (one copy, no doubling); what follows
// the last HDU (zeros, trailing bytes after the gzip data) is passed over.
bool inflateAll(int fd, std::vector<unsigned char> &out, std::string &reason)
{
    z_stream z{};
    // Window bits 15 + 32 make zlib detect a gzip or zlib header by itself.
    if (inflateInit2(&z, 15 + 32) != Z_OK) { // gzip or zlib header, several members
        reason = "the decompressor cannot start";
        return false;
    }
    // Calls inflateEnd on every return path, success or failure.
    struct Ender {
        z_stream *z;
        ~Ender() { inflateEnd(z); }
    } ender{&z};
    std::vector<unsigned char> in(1 << 16);
    out.clear();
    DeclaredSize declared;
    uint64_t used = 0;
    bool eof = false, firstMember = true;
    // Reads more compressed input only after zlib has consumed the previous chunk or while not at
    // end of file. EINTR reports success with nothing read, so the main loop simply runs again; a
    // read of 0 bytes sets eof.
    auto fill = [&]() {
        if (z.avail_in > 0 || eof)
            return true;
        const ssize_t n = ::read(fd, in.data(), in.size());
        if (n < 0) {
            if (errno == EINTR)
                return true;
            reason = std::strerror(errno);
            return false;
        }
        eof = n == 0;
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(n);
        return true;
    };
    // Room for `size` bytes, taken once where the size is known.
    auto room = [&](uint64_t size, bool known) {
        if (size <= out.size())
            return true;
        uint64_t target = size;
        if (!known)
            target = std::max<uint64_t>({size, out.size() * 2, 1u << 20});
        target = (target + 2879) / 2880 * 2880;
        // Only the growth, target minus what is already held, is weighed against free memory.
        // Known sizes take memory_refusal's message, with no_memory_text used when that message
        // comes back empty.
        if (target > std::numeric_limits<std::size_t>::max() / 2 || !memory_fits(target - out.size())) {
            reason = known ? memory_refusal(target, "gzip を展開した FITS ファイル")
                           : "the file inflates beyond the free memory (more than " + byte_text(out.size()) + ", " +
                                 byte_text(available_memory()) + " free)";
            if (reason.empty())
                reason = no_memory_text(target, "gzip を展開した FITS ファイル");
            return false;
        }
        try {
            // reserve asks for exactly the target, so the resize that zero-fills the new bytes
            // does not round the capacity up by the vector's growth policy.
            out.reserve(static_cast<std::size_t>(target));
            out.resize(static_cast<std::size_t>(target));
        } catch (const std::bad_alloc &) {
            reason = no_memory_text(target, "gzip を展開した FITS ファイル");
            return false;
        }
        return true;
    };
    // Each pass tops up the input, reparses the headers over what has been inflated, stops once
    // the declared HDUs are complete and followed by non-FITS bytes, grows the buffer, and
    // inflates into its free tail.
    while (true) {
        if (!fill())
            return false;
        const uint64_t need = declared.update(out.data(), used);
        if (declared.ended() && used >= need)
            break; // all the HDUs are in; the rest is no FITS
        // A full buffer grows either to the declared size, when the headers declare more than has
        // been inflated, or by at least one byte under the doubling rule.
        if (used == out.size() && !room(std::max(need, used + 1), need > used))
            return false;
        // Even with space left, the buffer grows at once to a newly declared size, so that it
        // reaches its final size in one allocation.
        if (need > out.size() && !room(need, true))
            return false;
        z.next_out = out.data() + used;
        // avail_out is a 32-bit uInt, so each inflate call is offered at most 1 GiB of the buffer.
        z.avail_out = static_cast<uInt>(std::min<uint64_t>(out.size() - used, 1u << 30));
        const uint64_t before = z.avail_out;
        const int rc = inflate(&z, Z_NO_FLUSH);
        used += before - z.avail_out;
        if (rc == Z_STREAM_END) {
            firstMember = false;
            // Another gzip member may follow; anything else after the data
            // is trailing bytes, passed over as gzip itself does.
            if (!fill())
                return false;
            // 0x1f is the first gzip magic byte; only when the next compressed byte is that does
            // another member follow, and inflateReset restarts the stream for it.
            if (z.avail_in == 0 || z.next_in[0] != 0x1f)
                break;
            inflateReset(&z);
            continue;
        }
        // Z_BUF_ERROR with no input left at end of file means the stream stopped in the middle of
        // a member.
        if (rc == Z_BUF_ERROR && eof && z.avail_in == 0) {
            if (!firstMember)
                break; // a member cut short after the first: what came is kept
            reason = "the compressed data are truncated: the gzip stream ends after " + byte_text(used) +
                     " of inflated data";
            return false;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            if (!firstMember)
                break; // bytes after the first member that are no gzip
            reason = std::string("the compressed data are corrupt") + (z.msg ? std::string(" (") + z.msg + ")" : "");
            return false;
        }
    }
    // Trims the buffer, grown ahead of need, back to the bytes actually inflated; padMemory pads
    // it to whole blocks afterwards.
    out.resize(static_cast<std::size_t>(used));
    return true;
}

// What makes a tile-compressed image unreadable before any tile is
// decompressed (CFITSIO trusts these cards, and a wrong one makes it read
// past its buffers): "" when its cards agree.
std::string compressionProblem(fitsfile *fits)
{
    int status = 0;
    // Reads an integer card with its own status, so that a missing card neither fails the whole
    // check nor sets `status`; `present` tells whether the card was found, and otherwise the
    // fallback is returned.
    auto key = [&](const char *name, long long fallback, bool &present) {
        LONGLONG v = 0;
        int s = 0;
        present = fits_read_key_lnglng(fits, name, &v, nullptr, &s) == 0;
        return present ? static_cast<long long>(v) : fallback;
    };
    // Copies the name into a writable buffer because fits_get_colnum takes a non-const template.
    auto hasColumn = [&](const char *name) {
        int column = 0, s = 0;
        char word[FLEN_VALUE];
        std::snprintf(word, sizeof word, "%s", name);
        return fits_get_colnum(fits, CASEINSEN, word, &column, &s) == 0;
    };
    bool present = false;
    const long long zbitpix = key("ZBITPIX", 0, present);
    if (!present ||
        (zbitpix != 8 && zbitpix != 16 && zbitpix != 32 && zbitpix != 64 && zbitpix != -32 && zbitpix != -64))
        return "the compressed image's ZBITPIX is missing or not 8, 16, 32, 64, -32 or -64";
    char type[FLEN_VALUE] = {};
    if (fits_read_key_str(fits, "ZCMPTYPE", type, nullptr, &status) != 0)
        return "the compressed image has no ZCMPTYPE";
    const std::string algorithm = type;
    // NOCOMPRESS is accepted as an algorithm, but none of the algorithm-specific checks below
    // apply to it.
    const bool rice = algorithm == "RICE_1" || algorithm == "RICE_ONE";
    const bool hcompress = algorithm == "HCOMPRESS_1";
    const bool plio = algorithm == "PLIO_1";
    const bool gzip = algorithm == "GZIP_1" || algorithm == "GZIP_2";
    if (!rice && !hcompress && !plio && !gzip && algorithm != "NOCOMPRESS")
        return "the compression " + algorithm + " is not one the FITS library knows";
    // Reals in tiles of an integer algorithm are quantized: a scale and a
    // zero for every tile, and (RICE) four bytes a pixel.
    bool scaleCard = false, zeroCard = false;
    // Only the presence of these cards matters here; their values are discarded.
    key("ZSCALE", 0, scaleCard);
    key("ZZERO", 0, zeroCard);
    const bool quantized = hasColumn("ZSCALE") || scaleCard;
    const bool zeroed = hasColumn("ZZERO") || zeroCard;
    // Real pixels under an integer algorithm need both a scale and a zero, each given as a card or
    // as a column.
    if (zbitpix < 0 && (rice || hcompress || plio) && !(quantized && zeroed))
        return "the compressed image's ZBITPIX is " + std::to_string(zbitpix) + ", but " + algorithm +
               " holds integers and the tiles have no ZSCALE and ZZERO";
    if (plio && zbitpix == 64)
        return "the compressed image's ZBITPIX is 64, more than PLIO_1 holds";
    // BYTEPIX is sought among the ZNAMEk/ZVALk pairs up to the first missing ZNAMEk, with 4 as the
    // default; a later BYTEPIX entry overrides an earlier one, and a missing ZVALk yields -1,
    // which is refused below.
    if (rice) {
        long long bytepix = 4;
        for (int k = 1; k <= 99; ++k) {
            char name[16], value[16], word[FLEN_VALUE] = {};
            std::snprintf(name, sizeof name, "ZNAME%d", k);
            int s = 0;
            if (fits_read_key_str(fits, name, word, nullptr, &s) != 0)
                break;
            if (std::string(word) == "BYTEPIX") {
                std::snprintf(value, sizeof value, "ZVAL%d", k);
                bytepix = key(value, -1, present);
            }
        }
        if (bytepix != 1 && bytepix != 2 && bytepix != 4 && bytepix != 8)
            return "the compressed image's BYTEPIX is " + std::to_string(bytepix) + ", not 1, 2, 4 or 8";
        if (zbitpix < 0 && bytepix != 4)
            return "the compressed image's ZBITPIX is " + std::to_string(zbitpix) + ", but its RICE_1 tiles hold " +
                   std::to_string(bytepix) + "-byte integers";
    }
    // ZNAXIS must lie within the same bound as NAXIS.
    const long long zaxes = key("ZNAXIS", -1, present);
    if (zaxes < 1 || zaxes > kMaxAxes)
        return "the compressed image's ZNAXIS is missing or not 1 to " + std::to_string(kMaxAxes);
    unsigned __int128 tiles = 1, tilePixels = 1;
    std::vector<long long> sides, tileSides;
    // Counts the tiles per axis; ZTILE1 defaults to the whole first axis and the other ZTILEn to
    // 1, giving one tile per row. Example: ZNAXIS1 100, ZNAXIS2 50, no ZTILE cards gives 50 tiles
    // of 100 pixels each.
    for (long long k = 1; k <= zaxes; ++k) {
        const std::string n = std::to_string(k);
        const long long side = key(("ZNAXIS" + n).c_str(), -1, present);
        if (side < 1)
            return "the compressed image's ZNAXIS" + n + " is missing or below 1";
        const long long tile = key(("ZTILE" + n).c_str(), k == 1 ? side : 1, present);
        if (tile < 1)
            return "the compressed image's ZTILE" + n + " is below 1";
        tiles *= static_cast<unsigned long long>((side + tile - 1) / tile);
        tilePixels *= static_cast<unsigned long long>(std::min(tile, side));
        // Tile counts are capped at 2^62 and tile pixels at INT_MAX.
        if (tiles > (static_cast<unsigned __int128>(1) << 62) || tilePixels > std::numeric_limits<int>::max())
            return "the compressed image's tiles (ZTILEn) are too many or too large";
        sides.push_back(side);
        tileSides.push_back(std::min(tile, side));
    }
    const long long rows = key("NAXIS2", -1, present);
    // There is always at least one tile, so a missing or negative NAXIS2, which counts as 0 here,
    // always fails.
    if (static_cast<unsigned __int128>(std::max(0LL, rows)) != tiles)
        return "the compressed image's table has " + std::to_string(rows) + " rows for " +
               std::to_string(static_cast<unsigned long long>(tiles)) + " tiles (ZNAXISn over ZTILEn)";
    if (hcompress) {
        // Each HCOMPRESS stream names the sides of its tile, which the
        // decompressor fills without checking them against its buffer.
        int column = 0;
        if (fits_get_colnum(fits, CASEINSEN, const_cast<char *>("COMPRESSED_DATA"), &column, &status) != 0)
            return "the compressed image has no COMPRESSED_DATA column";
        for (long long row = 1; row <= rows; ++row) {
            // The pixels of this tile: the last along an axis may be short.
            long long index = row - 1, pixels = 1;
            // Decomposes the 0-based row into per-axis tile positions, first axis fastest.
            // Example: sides {100, 50}, tiles {30, 50}: row 4 is position 3 on axis 1, pixels
            // min(30, 100 − 90) = 10, times 50 = 500.
            for (std::size_t k = 0; k < sides.size(); ++k) {
                const long long count = (sides[k] + tileSides[k] - 1) / tileSides[k];
                const long long at = index % count;
                index /= count;
                pixels *= std::min(tileSides[k], sides[k] - at * tileSides[k]);
            }
            LONGLONG length = 0, offset = 0;
            if (fits_read_descriptll(fits, column, row, &length, &offset, &status) != 0)
                return "the compressed image's tile " + std::to_string(row) + " cannot be found (" +
                       statusText(status) + ")";
            if (length == 0)
                continue; // held in another column (a tile stored uncompressed)
            unsigned char head[14] = {};
            int anyNull = 0;
            // Reads the stream's first 14 bytes; status is reset so that the short-read code does
            // not linger.
            if (length < 14 || fits_read_col(fits, TBYTE, column, row, 1, 14, nullptr, head, &anyNull, &status) != 0) {
                status = 0;
                return "the compressed image's tile " + std::to_string(row) + " is too short for an HCOMPRESS stream";
            }
            // Builds a signed big-endian 32-bit integer from four header bytes.
            auto word = [&](int at) {
                return static_cast<long long>(static_cast<int32_t>(
                    static_cast<uint32_t>(head[at]) << 24 | static_cast<uint32_t>(head[at + 1]) << 16 |
                    static_cast<uint32_t>(head[at + 2]) << 8 | head[at + 3]));
            };
            const long long nx = word(2), ny = word(6);
            // The stream must start with the bytes 0xDD 0x99 and name sides nx and ny whose
            // product equals this tile's pixel count; each side fits 32 bits, so the product fits
            // in long long.
            if (head[0] != 0xDD || head[1] != 0x99 || nx < 1 || ny < 1 || nx * ny != pixels)
                return "the compressed image's tile " + std::to_string(row) +
                       " is corrupt: its HCOMPRESS stream does not describe a tile of " + std::to_string(pixels) +
                       " pixels";
        }
    }
    // Failed key lookups above pushed messages onto CFITSIO's stack; clearing them keeps them out
    // of a later statusText.
    fits_clear_errmsg();
    return "";
}

// Shortest decimal form of an integer; 32 characters hold any 64-bit value with its sign.
template <class T>
std::string integerText(T v)
{
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return std::string(text, end);
}

// A positive `digits` value gives %g with that many significant digits; 0 gives to_chars' shortest
// form that reads back to the same value. Example: 0.1 prints "0.1" with 0 digits and
// "0.10000000000000001" with 17.
std::string realText(double v, int digits)
{
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v > 0 ? "inf" : "-inf";
    char text[64];
    if (digits > 0) {
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        return text;
    }
    auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return std::string(text, end);
}

} // namespace

// ForStorage calls the lambda with a value of the element type, so sizeof gives that type's width.
std::size_t StorageBytes(Storage s)
{
    return ForStorage(s, [](auto t) { return sizeof(t); });
}

int StorageCode(Storage s)
{
    return ForStorage(s, [](auto t) { return codeOf<decltype(t)>(); });
}

// Width × height × (element bytes, plus one blank-flag byte when BLANK is set), saturating.
// Example: 1000 × 1000 Int16 with BLANK gives 3,000,000 bytes; negative sides count as 0.
uint64_t Info::valueBytes() const
{
    return saturatingProduct({static_cast<uint64_t>(std::max(0, width())), static_cast<uint64_t>(std::max(0, height())),
                              StorageBytes(storage) + (hasBlank ? 1u : 0u)});
}

// ----------------------------------------------------------------- Values

Values::Values(Storage storage, int width, int height, int bitpix)
    : storage_(storage), width_(width), height_(height), bitpix_(bitpix)
{
    // Sizes above half of size_t throw bad_alloc, which is the exception callers already catch for
    // allocation failure.
    const uint64_t bytes =
        saturatingProduct({static_cast<uint64_t>(width), static_cast<uint64_t>(height), StorageBytes(storage)});
    if (bytes > std::numeric_limits<std::size_t>::max() / 2)
        throw std::bad_alloc();
    size_ = static_cast<std::size_t>(bytes);
    // At least one byte, so an empty image still has a buffer; the trailing () zero-fills it.
    bytes_.reset(new unsigned char[std::max<std::size_t>(size_, 1)](), std::default_delete<unsigned char[]>());
}

// Adopts a caller's buffer without copying; `release` gets the pointer and bufferBytes when the
// last owner drops it.
Values::Values(Storage storage, int width, int height, int bitpix, void *buffer, void (*release)(void *, std::size_t),
               std::size_t bufferBytes)
    : storage_(storage), width_(width), height_(height), bitpix_(bitpix), size_(bufferBytes)
{
    bytes_.reset(static_cast<unsigned char *>(buffer),
                 [release, bufferBytes](unsigned char *p) { release(p, bufferBytes); });
}

// Relabels the element type only when the widths match, as when scale64 has rewritten 8-byte
// integers as Int64 or doubles in place; a different width leaves the type unchanged.
void Values::Retype(Storage storage)
{
    if (StorageBytes(storage) == StorageBytes(storage_))
        storage_ = storage;
}

// With flags present they decide; without them, reals are blank when NaN and integers are never
// blank. x and y are not range-checked.
bool Values::IsBlank(int x, int y) const
{
    const std::size_t i = static_cast<std::size_t>(y) * width_ + x;
    if (!blank_.empty())
        return blank_[i] != 0;
    if (storage_ == Storage::Float32)
        return std::isnan(as<float>()[i]);
    if (storage_ == Storage::Float64)
        return std::isnan(as<double>()[i]);
    return false;
}

// Widens the stored value to double, so Int64 and UInt64 values above 2^53 lose low digits; blanks
// give NaN.
double Values::Physical(int x, int y) const
{
    if (IsBlank(x, y))
        return std::nan("");
    const std::size_t i = static_cast<std::size_t>(y) * width_ + x;
    return ForStorage(storage_, [&](auto t) {
        using T = decltype(t);
        return static_cast<double>(as<T>()[i]);
    });
}

// Float32 uses 9 significant digits, enough to read back the same float; Float64 uses 17 when
// BITPIX is -64 and the shortest exact form otherwise, as for doubles derived from scaled
// integers.
std::string Values::Text(int x, int y) const
{
    if (IsBlank(x, y))
        return "nan";
    const std::size_t i = static_cast<std::size_t>(y) * width_ + x;
    switch (storage_) {
    case Storage::Float32:
        return realText(as<float>()[i], 9);
    case Storage::Float64:
        return realText(as<double>()[i], bitpix_ == DOUBLE_IMG ? 17 : 0);
    default:
        break;
    }
    return ForStorage(storage_, [&](auto t) {
        using T = decltype(t);
        if constexpr (std::is_integral_v<T>) {
            // One-byte values are printed through int.
            if constexpr (sizeof(T) == 1)
                return integerText(static_cast<int>(as<T>()[i]));
            else
                return integerText(as<T>()[i]);
        } else {
            return realText(as<T>()[i], 0);
        }
    });
}

namespace {

// Row y of the values as reals of type R, blanks NaN.
template <class R>
void rowAs(const Values &v, int y, R *out)
{
    // Converts every value of the row first, then overwrites flagged pixels with NaN; real NaNs
    // stay NaN through the conversion.
    const int w = v.width();
    const std::size_t base = static_cast<std::size_t>(y) * w;
    ForStorage(v.storage(), [&](auto t) {
        using T = decltype(t);
        const T *row = v.as<T>() + base;
        for (int x = 0; x < w; ++x)
            out[x] = static_cast<R>(row[x]);
    });
    if (!v.blanks().empty())
        for (int x = 0; x < w; ++x)
            if (v.blanks()[base + x])
                out[x] = std::numeric_limits<R>::quiet_NaN();
}

} // namespace

// Row of doubles with blanks as NaN.
void Values::Row(int y, double *out) const
{
    rowAs(*this, y, out);
}

// Row of floats with blanks as NaN.
void Values::Row(int y, float *out) const
{
    rowAs(*this, y, out);
}

// ------------------------------------------------------------------- File

struct File::Impl {
    // Closed in the destructor before the descriptor.
    fitsfile *fits = nullptr;
    int fd = -1;                       // the file CFITSIO reads, kept open
    std::vector<unsigned char> memory; // an inflated or given file
    void *memoryPointer = nullptr;     // CFITSIO's view of it
    std::size_t memorySize = 0;        // padded to whole 2880-byte blocks
    std::size_t realSize = 0;          // the file's own bytes
    bool gzipped = false;
    // 1-based index over all axes beyond the first two.
    long long plane = 1; // the plane the reads take (1-based)

    // Members are destroyed after this body, so CFITSIO's memory file is closed while its bytes
    // still exist.
    ~Impl()
    {
        int status = 0;
        if (fits)
            fits_close_file(fits, &status);
        if (fd >= 0)
            ::close(fd);
    }
    // CFITSIO reads a file held in memory in whole blocks of 2880 bytes:
    // the buffer is padded with zeros to the next whole block, and the
    // file's own size kept for the checks of truncated data.
    bool padMemory(std::string &reason)
    {
        // Example: a 5000-byte file becomes a 5760-byte buffer, with realSize kept at 5000.
        realSize = memory.size();
        try {
            memory.resize((realSize + 2879) / 2880 * 2880, 0);
        } catch (const std::bad_alloc &) {
            reason = "no memory for the file";
            return false;
        }
        // CFITSIO is given the addresses of these two fields, so the buffer must not be resized
        // while the file is open.
        memoryPointer = memory.data();
        memorySize = memory.size();
        return true;
    }
    // Memory files report their unpadded size so that padding zeros never pass as data; disk files
    // use fstat, and 0 is returned when neither applies.
    uint64_t fileSize() const
    {
        if (memoryPointer)
            return realSize;
        struct stat st;
        return fd >= 0 && ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }
};

File::~File() = default;

// The descriptor stays open for the File's lifetime, in the gzip case too.
std::unique_ptr<File> File::Open(const std::string &path, std::string &reason)
{
    std::unique_ptr<File> file(new File);
    file->impl_ = std::make_unique<Impl>();
    Impl &d = *file->impl_;
    d.fd = open_regular_file(path.c_str(), reason);
    if (d.fd < 0)
        return nullptr;
    unsigned char magic[2] = {};
    // pread leaves the descriptor's offset at 0, so inflateAll reads the stream from its first
    // byte.
    const ssize_t n = ::pread(d.fd, magic, 2, 0);
    if (n < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    int status = 0;
    // 0x1f 0x8b is the gzip magic.
    if (n == 2 && magic[0] == 0x1f && magic[1] == 0x8b) {
        if (!inflateAll(d.fd, d.memory, reason))
            return nullptr;
        d.gzipped = true;
        if (!d.padMemory(reason))
            return nullptr;
        fits_open_memfile(&d.fits, "inflated.fits", READONLY, &d.memoryPointer, &d.memorySize, 0, nullptr, &status);
    } else {
        // CFITSIO opens the very file checked above, by a name free of
        // brackets, plus signs and length limits.
        const std::string name = "/proc/self/fd/" + std::to_string(d.fd);
        fits_open_diskfile(&d.fits, name.c_str(), READONLY, &status);
    }
    if (status != 0) {
        reason = statusText(status);
        // Nulled so that the destructor does not close a handle that failed to open.
        d.fits = nullptr;
        return nullptr;
    }
    return file;
}

// The bytes are copied, so the caller's buffer need not outlive the File.
std::unique_ptr<File> File::OpenMemory(const void *bytes, std::size_t size, std::string &reason)
{
    std::unique_ptr<File> file(new File);
    file->impl_ = std::make_unique<Impl>();
    Impl &d = *file->impl_;
    try {
        d.memory.assign(static_cast<const unsigned char *>(bytes), static_cast<const unsigned char *>(bytes) + size);
    } catch (const std::bad_alloc &) {
        reason = "no memory for the file";
        return nullptr;
    }
    if (!d.padMemory(reason))
        return nullptr;
    int status = 0;
    fits_open_memfile(&d.fits, "memory.fits", READONLY, &d.memoryPointer, &d.memorySize, 0, nullptr, &status);
    if (status != 0) {
        reason = statusText(status);
        d.fits = nullptr;
        return nullptr;
    }
    return file;
}

// Not checked against Info.planes here; DataComplete and ReadFirstPlaneInto use it.
void File::ChoosePlane(long long plane)
{
    impl_->plane = plane;
}

// A negative `only` searches every HDU from the primary; otherwise only that 0-based HDU is
// examined. The first image with two or more axes, all at least 1, is taken.
bool File::FindImage(Info &info, std::string &reason, int only)
{
    Impl &d = *impl_;
    int status = 0;
    int count = 0;
    fits_get_num_hdus(d.fits, &count, &status);
    if (status != 0) {
        reason = statusText(status);
        return false;
    }
    if (only >= count) {
        reason =
            "the file has no HDU " + std::to_string(only) + " (it has " + std::to_string(count) + ", 0 the primary)";
        return false;
    }
    // CFITSIO numbers HDUs from 1. Example: only = 2 examines CFITSIO HDU 3 alone.
    for (int hdu = only < 0 ? 1 : only + 1; hdu <= (only < 0 ? count : only + 1); ++hdu) {
        int type = 0;
        if (fits_movabs_hdu(d.fits, hdu, &type, &status) != 0) {
            reason = statusText(status);
            return false;
        }
        if (type != IMAGE_HDU)
            continue; // tables are passed over (a compressed image counts as an image)
        int bitpix = 0, naxis = 0;
        std::vector<LONGLONG> axes(kMaxAxes);
        if (fits_get_img_paramll(d.fits, kMaxAxes, &bitpix, &naxis, axes.data(), &status) != 0) {
            reason = statusText(status);
            return false;
        }
        if (naxis < 2 || naxis > kMaxAxes)
            continue;
        bool pixels = true;
        for (int k = 0; k < naxis; ++k)
            pixels = pixels && axes[k] >= 1;
        if (!pixels)
            continue;

        Info found;
        found.hdu = hdu - 1;
        found.bitpix = bitpix;
        found.axes.assign(axes.begin(), axes.begin() + naxis);
        unsigned __int128 planes = 1;
        // Planes are the product of the axes beyond the first two, capped at LLONG_MAX. Example:
        // 100 × 100 × 3 × 4 gives 12.
        for (int k = 2; k < naxis; ++k) {
            planes *= static_cast<unsigned long long>(axes[k]);
            if (planes > static_cast<unsigned __int128>(std::numeric_limits<long long>::max()))
                planes = std::numeric_limits<long long>::max();
        }
        found.planes = static_cast<long long>(planes);
        // Width and height must fit in int, as Values and Info take them.
        if (axes[0] > std::numeric_limits<int>::max() || axes[1] > std::numeric_limits<int>::max()) {
            reason = "the image is " + std::to_string(axes[0]) + " x " + std::to_string(axes[1]) +
                     " pixels, more than a picture can have";
            return false;
        }
        // The scaling: finite numbers, BSCALE not 0, or the image is refused
        // (its values would all be wrong).
        for (const auto &[name, target] : {std::pair<const char *, double *>{"BSCALE", &found.bscale},
                                           std::pair<const char *, double *>{"BZERO", &found.bzero}}) {
            double value = 0;
            int keyStatus = 0;
            fits_read_key_dbl(d.fits, name, &value, nullptr, &keyStatus);
            if (keyStatus == KEY_NO_EXIST) {
                fits_clear_errmsg();
                continue;
            }
            if (keyStatus != 0) {
                reason = std::string("the ") + name + " card's value is not a number (" + statusText(keyStatus) + ")";
                return false;
            }
            if (!std::isfinite(value) || (target == &found.bscale && value == 0)) {
                reason = std::string(name) + " is " + realText(value, 0) + ", not a finite number" +
                         (target == &found.bscale ? " other than 0" : "");
                return false;
            }
            *target = value;
        }
        int equivalent = bitpix;
        fits_get_img_equivtype(d.fits, &equivalent, &status);
        // Unsigned 64-bit integers (BZERO 2^63), which this CFITSIO's
        // equivalent type does not name.
        if (bitpix == LONGLONG_IMG && found.bscale == 1.0 && found.bzero == 9223372036854775808.0)
            equivalent = ULONGLONG_IMG;
        found.storage = storageOf(equivalent, bitpix);
        // Integers whose physical values need 64 bits are read as stored
        // and scaled here (Scaled64): exact integers where every value
        // fits, else doubles.
        if (Scaled64(found))
            found.storage = Storage::Float64;
        int keyStatus = 0;
        LONGLONG blank = 0;
        // BLANK applies only to integer BITPIX.
        if (bitpix > 0 && fits_read_key_lnglng(d.fits, "BLANK", &blank, nullptr, &keyStatus) == 0) {
            found.hasBlank = true;
            found.blank = blank;
        }
        found.tileCompressed = fits_is_compressed_image(d.fits, &status) != 0;
        found.gzipped = d.gzipped;
        if (found.tileCompressed) {
            reason = compressionProblem(d.fits);
            if (!reason.empty())
                return false;
        }
        LONGLONG head = 0, start = 0, end = 0;
        // dataOffset is the byte where the HDU's data begin, left unset if the address query
        // fails; status is cleared afterwards either way.
        if (fits_get_hduaddrll(d.fits, &head, &start, &end, &status) == 0)
            found.dataOffset = static_cast<long long>(start);
        status = 0;
        char *cards = nullptr;
        int keys = 0;
        // Copies every header card, comments included, into one string of 80-character cards,
        // which is freed through CFITSIO.
        if (fits_hdr2str(d.fits, 0, nullptr, 0, &cards, &keys, &status) != 0) {
            reason = statusText(status);
            return false;
        }
        found.header.assign(cards, std::strlen(cards));
        fits_free_memory(cards, &status);
        if (status != 0) {
            reason = statusText(status);
            return false;
        }
        info = std::move(found);
        return true;
    }
    reason = only < 0 ? "the file holds no image (no HDU with two or more axes)"
                      : "HDU " + std::to_string(only) + " holds no image of two or more axes";
    return false;
}

// Lists every image HDU with two or more axes, all at least 1, together with its EXTNAME when
// present; unlike FindImage, it makes no scaling or compression checks.
bool File::ListImages(std::vector<ImageHdu> &list, std::string &reason)
{
    Impl &d = *impl_;
    int status = 0, count = 0;
    list.clear();
    if (fits_get_num_hdus(d.fits, &count, &status) != 0) {
        reason = statusText(status);
        return false;
    }
    for (int hdu = 1; hdu <= count; ++hdu) {
        int type = 0;
        if (fits_movabs_hdu(d.fits, hdu, &type, &status) != 0) {
            reason = statusText(status);
            return false;
        }
        if (type != IMAGE_HDU)
            continue;
        int bitpix = 0, naxis = 0;
        std::vector<LONGLONG> axes(kMaxAxes);
        if (fits_get_img_paramll(d.fits, kMaxAxes, &bitpix, &naxis, axes.data(), &status) != 0) {
            reason = statusText(status);
            return false;
        }
        if (naxis < 2 || naxis > kMaxAxes ||
            !std::all_of(axes.begin(), axes.begin() + naxis, [](LONGLONG a) { return a >= 1; }))
            continue;
        ImageHdu found;
        found.hdu = hdu - 1;
        found.bitpix = bitpix;
        found.axes.assign(axes.begin(), axes.begin() + naxis);
        char name[FLEN_VALUE] = {};
        int keyStatus = 0;
        if (fits_read_key_str(d.fits, "EXTNAME", name, nullptr, &keyStatus) == 0)
            found.extname = name;
        list.push_back(std::move(found));
    }
    return true;
}

// Moves CFITSIO to the image's HDU, which ReadFirstPlaneInto relies on, since it reads right after
// this call.
bool File::DataComplete(const Info &info, std::string &reason)
{
    Impl &d = *impl_;
    int status = 0;
    int type = 0;
    if (fits_movabs_hdu(d.fits, info.hdu + 1, &type, &status) != 0) {
        reason = statusText(status);
        return false;
    }
    LONGLONG head = 0, start = 0, end = 0;
    if (fits_get_hduaddrll(d.fits, &head, &start, &end, &status) != 0) {
        reason = statusText(status);
        return false;
    }
    const uint64_t size = d.fileSize();
    uint64_t need = 0;
    // For compressed images, `end` is the byte after the padded data, so the file must reach at
    // least into its last block. Example: end = 8640 needs 5761 bytes.
    if (info.tileCompressed)
        need = end > 2880 ? static_cast<uint64_t>(end) - 2879 : static_cast<uint64_t>(end);
    else
        need = saturatingProduct({static_cast<uint64_t>(info.width()), static_cast<uint64_t>(info.height()),
                                  static_cast<uint64_t>(std::abs(info.bitpix) / 8), static_cast<uint64_t>(d.plane)}) +
               static_cast<uint64_t>(start);
    if (size < need) {
        reason = "the file is truncated: its data need " + byte_text(need) + ", the file holds " + byte_text(size);
        return false;
    }
    return true;
}

bool File::ReadFirstPlane(Info &info, Values &values, std::string &reason)
{
    if (!DataComplete(info, reason))
        return false;
    const int w = info.width(), h = info.height();
    const uint64_t bytes = info.valueBytes();
    // memory_refusal returns an empty text when the bytes can be afforded.
    reason = memory_refusal(bytes, picture_text(w, h));
    if (!reason.empty())
        return false;
    Values v;
    try {
        v = Values(info.storage, w, h, info.bitpix);
        if (HasBlankFlags(info))
            v.blanks().assign(static_cast<std::size_t>(w) * h, 0);
    } catch (const std::bad_alloc &) {
        reason = no_memory_text(bytes, picture_text(w, h));
        return false;
    }
    if (!ReadFirstPlaneInto(info, v.data(), v.blanks().empty() ? nullptr : v.blanks().data(), reason))
        return false;
    // ReadFirstPlaneInto may change info.storage, through scale64, to Int64 or Float64, both 8
    // bytes wide like the Int64 or Float64 buffer already made, so the values are relabelled to
    // match.
    v.Retype(info.storage);
    values = std::move(v);
    return true;
}

namespace {

// A whole number below 1e30 in magnitude, so that the later cast to __int128, whose range reaches
// about 1.7e38, stays in range.
bool wholeNumber(double v)
{
    return std::floor(v) == v && std::fabs(v) < 1e30;
}

// Scales stored 64-bit integers in place (Scaled64): exactly, as 64-bit
// integers, when BSCALE and BZERO are whole numbers and every value fits;
// else as doubles by astropy's arithmetic (stored as a double, times BSCALE,
// plus BZERO).  Blank flags are set from the stored BLANK.
void scale64(Info &info, void *buffer, uint8_t *flags, std::size_t count)
{
    auto *stored = static_cast<unsigned char *>(buffer);
    // memcpy reads each 8-byte value without assuming the buffer's alignment or type.
    auto storedAt = [&](std::size_t i) {
        int64_t v;
        std::memcpy(&v, stored + i * 8, 8);
        return v;
    };
    auto blank = [&](std::size_t i) { return info.hasBlank && storedAt(i) == info.blank; };
    if (flags)
        for (std::size_t i = 0; i < count; ++i)
            flags[i] = blank(i) ? 1 : 0;
    using Wide = __int128;
    // Exact only when BSCALE and BZERO are whole and every non-blank result fits int64. Example:
    // BZERO 2^40, BSCALE 1, stored 5 gives 2^40 + 5 as Int64.
    const bool whole = wholeNumber(info.bscale) && wholeNumber(info.bzero);
    const Wide scale = whole ? static_cast<Wide>(info.bscale) : 0, zero = whole ? static_cast<Wide>(info.bzero) : 0;
    auto fits64 = [](Wide v) {
        return v >= std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max();
    };
    bool exact = whole;
    for (std::size_t i = 0; i < count && exact; ++i)
        exact = blank(i) || fits64(scale * storedAt(i) + zero);
    if (exact) {
        for (std::size_t i = 0; i < count; ++i) {
            const Wide p = scale * storedAt(i) + zero;
            // A blank whose scaled value does not fit becomes 0; its flag still marks it.
            const int64_t v = fits64(p) ? static_cast<int64_t>(p) : 0;
            std::memcpy(stored + i * 8, &v, 8);
        }
        info.storage = Storage::Int64;
        return;
    }
    // The double path: each stored value is converted to double, then scaled.
    for (std::size_t i = 0; i < count; ++i) {
        const double v = static_cast<double>(storedAt(i)) * info.bscale + info.bzero;
        std::memcpy(stored + i * 8, &v, 8);
    }
    info.storage = Storage::Float64;
}

} // namespace

// For BITPIX 64, everything except the identity scaling and the unsigned offset 2^63. For narrower
// integers, BSCALE 1 with a whole BZERO above 2^31 in magnitude; 2^31 exactly, the unsigned 32-bit
// offset, is left to CFITSIO.
bool Scaled64(const Info &info)
{
    if (info.bitpix == LONGLONG_IMG)
        return !(info.bscale == 1.0 && info.bzero == 0.0) &&
               !(info.bscale == 1.0 && info.bzero == 9223372036854775808.0);
    // Narrower integers offset by a whole BZERO beyond 32 bits (the
    // unsigned offsets of 8, 16 and 32 bits aside).
    return info.bitpix > 0 && info.bscale == 1.0 && wholeNumber(info.bzero) && std::fabs(info.bzero) > 2147483648.0;
}

// Flags are needed for integer BITPIX with BLANK when values stay integers or pass through 64-bit
// scaling; real storage from CFITSIO's scaling marks blanks as NaN instead.
bool HasBlankFlags(const Info &info)
{
    return info.hasBlank && info.bitpix > 0 &&
           (Scaled64(info) || (info.storage != Storage::Float32 && info.storage != Storage::Float64));
}

// `values` must hold width × height elements of info.storage, 8 bytes each when Scaled64 is true,
// and `flags`, when not null, width × height bytes.
bool File::ReadFirstPlaneInto(Info &info, void *values, uint8_t *flags, std::string &reason)
{
    Impl &d = *impl_;
    if (!DataComplete(info, reason))
        return false;
    const int w = info.width(), h = info.height();
    std::vector<LONGLONG> first(info.axes.size(), 1);
    // The chosen plane's first pixel: its index over NAXIS3, NAXIS4, ...
    long long index = d.plane - 1;
    // Splits the 0-based plane index over NAXIS3, NAXIS4 and on, first fastest. Example: axes
    // {512, 512, 3, 4}, plane 8: index 7 gives NAXIS3 position 2 and NAXIS4 position 3.
    for (std::size_t k = 2; k < first.size(); ++k) {
        first[k] = index % info.axes[k] + 1;
        index /= info.axes[k];
    }
    const LONGLONG count = static_cast<LONGLONG>(w) * h;
    int anyBlank = 0, status = 0;
    if (Scaled64(info)) {
        // The stored integers as they are; the scaling is applied here,
        // where 64-bit values do not pass through a double.
        fits_set_bscale(d.fits, 1.0, 0.0, &status);
        fits_read_pixll(d.fits, TLONGLONG, first.data(), count, nullptr, values, &anyBlank, &status);
        if (status != 0) {
            reason = statusText(status);
            return false;
        }
        scale64(info, values, flags, static_cast<std::size_t>(count));
        return true;
    }
    ForStorage(info.storage, [&](auto t) {
        using T = decltype(t);
        const int code = codeOf<T>();
        if (flags) {
            // CFITSIO sets a flag byte for each pixel equal to the stored BLANK.
            fits_read_pixnullll(d.fits, code, first.data(), count, values, reinterpret_cast<char *>(flags), &anyBlank,
                                &status);
        } else if constexpr (std::is_floating_point_v<T>) {
            // A real image's values are copied as they stand: infinities
            // and subnormal numbers stay (CFITSIO's check for undefined
            // values would make them NaN and 0).  Compressed tiles keep the
            // check, which marks their blank pixels NaN.
            T blank = std::numeric_limits<T>::quiet_NaN();
            // Integer images read as reals keep CFITSIO's undefined-value check, which turns
            // stored BLANK pixels into NaN.
            const bool check = info.bitpix > 0 || info.tileCompressed;
            fits_read_pixll(d.fits, code, first.data(), count, check ? &blank : nullptr, values, &anyBlank, &status);
        } else {
            fits_read_pixll(d.fits, code, first.data(), count, nullptr, values, &anyBlank, &status);
        }
    });
    if (status != 0) {
        reason = statusText(status);
        return false;
    }
    // A blank pixel of an integer plane holds the physical value of the
    // stored BLANK, so that the plane writes back as it was read.
    if (flags)
        ForStorage(info.storage, [&](auto t) {
            using T = decltype(t);
            // Example: BLANK -32768 with BSCALE 1 and BZERO 32768, read as UInt16, gives a blank
            // value of 0.
            const T blankValue = static_cast<T>(info.bscale * static_cast<double>(info.blank) + info.bzero);
            T *data = static_cast<T *>(values);
            for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i)
                if (flags[i])
                    data[i] = blankValue;
        });
    return true;
}

// Reads the first image's first plane; a fresh File starts at plane 1.
bool ReadImage(const std::string &path, Info &info, Values &values, std::string &reason)
{
    std::unique_ptr<File> file = File::Open(path, reason);
    return file && file->FindImage(info, reason) && file->ReadFirstPlane(info, values, reason);
}

// True for a primary-HDU, uncompressed, two-axis 16-bit image with BSCALE 1, sides within
// kFitsMaxSide and data starting within kFitsMaxHeaderBlocks header blocks; BZERO is not checked.
bool IsPlainFrame(const Info &info)
{
    return info.hdu == 0 && !info.gzipped && !info.tileCompressed && info.bitpix == SHORT_IMG &&
           info.axes.size() == 2 && info.bscale == 1.0 && info.width() <= kFitsMaxSide &&
           info.height() <= kFitsMaxSide && info.dataOffset <= static_cast<long long>(kFitsMaxHeaderBlocks) * 2880;
}

// Each input value is the stored 16-bit integer plus 32768 as uint16, rows of width pixels;
// info.storage may be changed and the values are built in that type.
Values FromFoldedRows(const uint16_t *folded, Info &info)
{
    // A whole BZERO beyond 32 bits: 64-bit integers where stored + BZERO
    // fit, as the reader takes them (Scaled64).
    if (Scaled64(info))
        info.storage = std::fabs(info.bzero) + 32768.0 < 9223372036854775807.0 ? Storage::Int64 : Storage::Float64;
    const int w = info.width(), h = info.height();
    Values v(info.storage, w, h, info.bitpix);
    if (info.hasBlank)
        v.blanks().assign(static_cast<std::size_t>(w) * h, 0);
    uint8_t *blanks = v.blanks().empty() ? nullptr : v.blanks().data();
    const bool hasBlank = info.hasBlank;
    // Integer storage adds BZERO truncated to whole; real storage adds it as a double.
    const long long blank = info.blank, zero = static_cast<long long>(info.bzero);
    const double realZero = info.bzero;
    ForStorage(info.storage, [&](auto t) {
        using T = decltype(t);
        T *out = v.as<T>();
        // Rows go to every core: each value is written once, whatever the
        // order.
#pragma omp parallel for schedule(static)
        for (int y = 0; y < h; ++y) {
            const std::size_t base = static_cast<std::size_t>(y) * w;
            const uint16_t *in = folded + base;
            T *row = out + base;
            for (int x = 0; x < w; ++x) {
                // Undoes the fold. Example: 0 gives -32768 and 65535 gives 32767; with BZERO 32768
                // and UInt16 storage, 0 becomes 0.
                const int32_t stored = static_cast<int32_t>(in[x]) - 32768;
                if constexpr (std::is_integral_v<T>)
                    row[x] = static_cast<T>(stored + zero);
                else
                    row[x] = static_cast<T>(stored + realZero);
            }
            if (!hasBlank)
                continue;
            uint8_t *flags = blanks + base;
            for (int x = 0; x < w; ++x)
                if (static_cast<int32_t>(in[x]) - 32768 == blank) {
                    flags[x] = 1;
                    if constexpr (std::is_floating_point_v<T>)
                        row[x] = std::numeric_limits<T>::quiet_NaN();
                }
        }
    });
    if (info.hasBlank && (info.storage == Storage::Float32 || info.storage == Storage::Float64))
        v.blanks().clear(); // NaN marks them
    return v;
}

} // namespace fitsimage
