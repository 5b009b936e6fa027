#include "fitsimage/FitsImage.h"

#include "core/files.h"

#include <fitsio.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace fitsimage {

namespace {

constexpr int kMaxAxes = 999;

template <class T>
constexpr int codeOf()
{
    if constexpr (std::is_same_v<T, uint8_t>) return TBYTE;
    else if constexpr (std::is_same_v<T, int8_t>) return TSBYTE;
    else if constexpr (std::is_same_v<T, int16_t>) return TSHORT;
    else if constexpr (std::is_same_v<T, uint16_t>) return TUSHORT;
    else if constexpr (std::is_same_v<T, int32_t>) return TINT;
    else if constexpr (std::is_same_v<T, uint32_t>) return TUINT;
    else if constexpr (std::is_same_v<T, int64_t>) return TLONGLONG;
    else if constexpr (std::is_same_v<T, uint64_t>) return TULONGLONG;
    else if constexpr (std::is_same_v<T, float>) return TFLOAT;
    else return TDOUBLE;
}

// CFITSIO's words for a status, with the first message of its stack.
std::string statusText(int status)
{
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    std::string reason = text;
    char message[FLEN_ERRMSG] = {};
    std::string detail;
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

Storage storageOf(int equivalentType, int bitpix)
{
    switch (equivalentType) {
    case BYTE_IMG: return Storage::UInt8;
    case SBYTE_IMG: return Storage::Int8;
    case SHORT_IMG: return Storage::Int16;
    case USHORT_IMG: return Storage::UInt16;
    case LONG_IMG: return Storage::Int32;
    case ULONG_IMG: return Storage::UInt32;
    case LONGLONG_IMG: return Storage::Int64;
    case ULONGLONG_IMG: return Storage::UInt64;
    case FLOAT_IMG: return bitpix == FLOAT_IMG ? Storage::Float32 : Storage::Float64;
    default: return Storage::Float64;
    }
}

// A gzip file inflated into memory, growing only while free memory allows.
bool inflateAll(int fd, std::vector<unsigned char> &out, std::string &reason)
{
    z_stream z{};
    if (inflateInit2(&z, 15 + 32) != Z_OK) { // gzip or zlib header, several members
        reason = "the decompressor cannot start";
        return false;
    }
    std::vector<unsigned char> in(1 << 16);
    out.clear();
    std::size_t used = 0;
    int rc = Z_OK;
    bool eof = false;
    while (true) {
        if (z.avail_in == 0 && !eof) {
            const ssize_t n = ::read(fd, in.data(), in.size());
            if (n < 0) {
                reason = std::strerror(errno);
                inflateEnd(&z);
                return false;
            }
            eof = n == 0;
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(n);
        }
        if (used == out.size()) {
            const std::size_t grown = std::max<std::size_t>(out.size() * 2, 1 << 20);
            if (!memory_fits(grown - out.size())) {
                reason = "the decompressed file would not fit in the free memory (more than " + byte_text(out.size()) +
                         ", " + byte_text(available_memory()) + " free)";
                inflateEnd(&z);
                return false;
            }
            try {
                out.resize(grown);
            } catch (const std::bad_alloc &) {
                reason = "no memory to decompress the file";
                inflateEnd(&z);
                return false;
            }
        }
        z.next_out = out.data() + used;
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - used, 1u << 30));
        const std::size_t before = z.avail_out;
        rc = inflate(&z, Z_NO_FLUSH);
        used += before - z.avail_out;
        if (rc == Z_STREAM_END) {
            // Concatenated members: go on with the next one.
            if (z.avail_in == 0 && eof)
                break;
            if (z.avail_in == 0) {
                const ssize_t n = ::read(fd, in.data(), in.size());
                if (n <= 0)
                    break;
                z.next_in = in.data();
                z.avail_in = static_cast<uInt>(n);
            }
            inflateReset(&z);
            continue;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            reason = std::string("the gzip data are corrupt") + (z.msg ? std::string(" (") + z.msg + ")" : "");
            inflateEnd(&z);
            return false;
        }
        if (rc == Z_BUF_ERROR && eof && z.avail_in == 0) {
            reason = "the gzip data end before their end";
            inflateEnd(&z);
            return false;
        }
    }
    inflateEnd(&z);
    out.resize(used);
    return true;
}

template <class T>
std::string integerText(T v)
{
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return std::string(text, end);
}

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

std::size_t StorageBytes(Storage s)
{
    return ForStorage(s, [](auto t) { return sizeof(t); });
}

int StorageCode(Storage s)
{
    return ForStorage(s, [](auto t) { return codeOf<decltype(t)>(); });
}

uint64_t Info::valueBytes() const
{
    return saturatingProduct({static_cast<uint64_t>(std::max(0, width())), static_cast<uint64_t>(std::max(0, height())),
                              StorageBytes(storage) + (hasBlank ? 1u : 0u)});
}

// ----------------------------------------------------------------- Values

Values::Values(Storage storage, int width, int height, int bitpix)
    : storage_(storage)
    , width_(width)
    , height_(height)
    , bitpix_(bitpix)
{
    const uint64_t bytes = saturatingProduct({static_cast<uint64_t>(width), static_cast<uint64_t>(height),
                                              StorageBytes(storage)});
    if (bytes > std::numeric_limits<std::size_t>::max() / 2)
        throw std::bad_alloc();
    size_ = static_cast<std::size_t>(bytes);
    bytes_.reset(new unsigned char[std::max<std::size_t>(size_, 1)](), std::default_delete<unsigned char[]>());
}

Values::Values(Storage storage, int width, int height, int bitpix, void *buffer, void (*release)(void *, std::size_t),
               std::size_t bufferBytes)
    : storage_(storage)
    , width_(width)
    , height_(height)
    , bitpix_(bitpix)
    , size_(bufferBytes)
{
    bytes_.reset(static_cast<unsigned char *>(buffer), [release, bufferBytes](unsigned char *p) { release(p, bufferBytes); });
}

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

std::string Values::Text(int x, int y) const
{
    if (IsBlank(x, y))
        return "nan";
    const std::size_t i = static_cast<std::size_t>(y) * width_ + x;
    switch (storage_) {
    case Storage::Float32: return realText(as<float>()[i], 9);
    case Storage::Float64: return realText(as<double>()[i], bitpix_ == DOUBLE_IMG ? 17 : 0);
    default: break;
    }
    return ForStorage(storage_, [&](auto t) {
        using T = decltype(t);
        if constexpr (std::is_integral_v<T>) {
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

void Values::Row(int y, double *out) const
{
    rowAs(*this, y, out);
}

void Values::Row(int y, float *out) const
{
    rowAs(*this, y, out);
}

// ------------------------------------------------------------------- File

struct File::Impl {
    fitsfile *fits = nullptr;
    int fd = -1;                         // the file CFITSIO reads, kept open
    std::vector<unsigned char> memory;   // an inflated or given file
    void *memoryPointer = nullptr;       // CFITSIO's view of it
    std::size_t memorySize = 0;          // padded to whole 2880-byte blocks
    std::size_t realSize = 0;            // the file's own bytes
    bool gzipped = false;
    long long plane = 1;                 // the plane the reads take (1-based)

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
        realSize = memory.size();
        try {
            memory.resize((realSize + 2879) / 2880 * 2880, 0);
        } catch (const std::bad_alloc &) {
            reason = "no memory for the file";
            return false;
        }
        memoryPointer = memory.data();
        memorySize = memory.size();
        return true;
    }
    uint64_t fileSize() const
    {
        if (memoryPointer)
            return realSize;
        struct stat st;
        return fd >= 0 && ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }
};

File::~File() = default;

std::unique_ptr<File> File::Open(const std::string &path, std::string &reason)
{
    std::unique_ptr<File> file(new File);
    file->impl_ = std::make_unique<Impl>();
    Impl &d = *file->impl_;
    d.fd = open_regular_file(path.c_str(), reason);
    if (d.fd < 0)
        return nullptr;
    unsigned char magic[2] = {};
    const ssize_t n = ::pread(d.fd, magic, 2, 0);
    if (n < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    int status = 0;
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
        d.fits = nullptr;
        return nullptr;
    }
    return file;
}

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

void File::ChoosePlane(long long plane)
{
    impl_->plane = plane;
}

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
        reason = "the file has no HDU " + std::to_string(only) + " (it has " + std::to_string(count) + ", 0 the primary)";
        return false;
    }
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
        for (int k = 2; k < naxis; ++k) {
            planes *= static_cast<unsigned long long>(axes[k]);
            if (planes > static_cast<unsigned __int128>(std::numeric_limits<long long>::max()))
                planes = std::numeric_limits<long long>::max();
        }
        found.planes = static_cast<long long>(planes);
        if (axes[0] > std::numeric_limits<int>::max() || axes[1] > std::numeric_limits<int>::max()) {
            reason = "the image is " + std::to_string(axes[0]) + " x " + std::to_string(axes[1]) +
                     " pixels, more than a picture can have";
            return false;
        }
        int equivalent = bitpix;
        fits_get_img_equivtype(d.fits, &equivalent, &status);
        double value = 0;
        int keyStatus = 0;
        if (fits_read_key_dbl(d.fits, "BSCALE", &value, nullptr, &keyStatus) == 0)
            found.bscale = value;
        keyStatus = 0;
        if (fits_read_key_dbl(d.fits, "BZERO", &value, nullptr, &keyStatus) == 0)
            found.bzero = value;
        // Unsigned 64-bit integers (BZERO 2^63), which this CFITSIO's
        // equivalent type does not name.
        if (bitpix == LONGLONG_IMG && found.bscale == 1.0 && found.bzero == 9223372036854775808.0)
            equivalent = ULONGLONG_IMG;
        found.storage = storageOf(equivalent, bitpix);
        keyStatus = 0;
        LONGLONG blank = 0;
        if (bitpix > 0 && fits_read_key_lnglng(d.fits, "BLANK", &blank, nullptr, &keyStatus) == 0) {
            found.hasBlank = true;
            found.blank = blank;
        }
        found.tileCompressed = fits_is_compressed_image(d.fits, &status) != 0;
        found.gzipped = d.gzipped;
        char *cards = nullptr;
        int keys = 0;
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
        if (naxis < 2 || naxis > kMaxAxes || !std::all_of(axes.begin(), axes.begin() + naxis, [](LONGLONG a) { return a >= 1; }))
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

bool File::ReadFirstPlane(const Info &info, Values &values, std::string &reason)
{
    if (!DataComplete(info, reason))
        return false;
    const int w = info.width(), h = info.height();
    const uint64_t bytes = info.valueBytes();
    reason = memory_refusal(bytes, picture_text(w, h));
    if (!reason.empty())
        return false;
    Values v;
    try {
        v = Values(info.storage, w, h, info.bitpix);
        if (info.hasBlank && info.storage != Storage::Float32 && info.storage != Storage::Float64)
            v.blanks().assign(static_cast<std::size_t>(w) * h, 0);
    } catch (const std::bad_alloc &) {
        reason = no_memory_text(bytes, picture_text(w, h));
        return false;
    }
    if (!ReadFirstPlaneInto(info, v.data(), v.blanks().empty() ? nullptr : v.blanks().data(), reason))
        return false;
    values = std::move(v);
    return true;
}

bool File::ReadFirstPlaneInto(const Info &info, void *values, uint8_t *flags, std::string &reason)
{
    Impl &d = *impl_;
    if (!DataComplete(info, reason))
        return false;
    const int w = info.width(), h = info.height();
    std::vector<LONGLONG> first(info.axes.size(), 1);
    // The chosen plane's first pixel: its index over NAXIS3, NAXIS4, ...
    long long index = d.plane - 1;
    for (std::size_t k = 2; k < first.size(); ++k) {
        first[k] = index % info.axes[k] + 1;
        index /= info.axes[k];
    }
    const LONGLONG count = static_cast<LONGLONG>(w) * h;
    int anyBlank = 0, status = 0;
    ForStorage(info.storage, [&](auto t) {
        using T = decltype(t);
        const int code = codeOf<T>();
        if (flags) {
            fits_read_pixnullll(d.fits, code, first.data(), count, values, reinterpret_cast<char *>(flags), &anyBlank,
                                &status);
        } else if constexpr (std::is_floating_point_v<T>) {
            T blank = std::numeric_limits<T>::quiet_NaN();
            fits_read_pixll(d.fits, code, first.data(), count, &blank, values, &anyBlank, &status);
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
            const T blankValue = static_cast<T>(info.bscale * static_cast<double>(info.blank) + info.bzero);
            T *data = static_cast<T *>(values);
            for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i)
                if (flags[i])
                    data[i] = blankValue;
        });
    return true;
}

bool ReadImage(const std::string &path, Info &info, Values &values, std::string &reason)
{
    std::unique_ptr<File> file = File::Open(path, reason);
    return file && file->FindImage(info, reason) && file->ReadFirstPlane(info, values, reason);
}

bool IsPlainFrame(const Info &info)
{
    return info.hdu == 0 && !info.gzipped && !info.tileCompressed && info.bitpix == SHORT_IMG &&
           info.axes.size() == 2 && info.bscale == 1.0 && info.width() <= 99999 && info.height() <= 99999;
}

Values FromFoldedFrame(Plane folded, const Info &info)
{
    const int w = info.width(), h = info.height();
    Values v(info.storage, w, h, info.bitpix);
    if (info.hasBlank)
        v.blanks().assign(static_cast<std::size_t>(w) * h, 0);
    ForStorage(info.storage, [&](auto t) {
        using T = decltype(t);
        T *out = v.as<T>();
        for (int x = 0; x < w; ++x) {
            const int32_t *column = folded[x];
            for (int y = 0; y < h; ++y) {
                const int32_t stored = column[y] - 32768;
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                if constexpr (std::is_integral_v<T>)
                    out[i] = static_cast<T>(stored + static_cast<long long>(info.bzero));
                else
                    out[i] = static_cast<T>(stored + info.bzero);
                if (info.hasBlank && stored == info.blank) {
                    v.blanks()[i] = 1;
                    if constexpr (std::is_floating_point_v<T>)
                        out[i] = std::numeric_limits<T>::quiet_NaN();
                }
            }
        }
    });
    if (info.hasBlank && (info.storage == Storage::Float32 || info.storage == Storage::Float64))
        v.blanks().clear(); // NaN marks them
    return v;
}

} // namespace fitsimage
