// FITS images as astronomers have them, through CFITSIO: every BITPIX,
// BSCALE and BZERO, blank pixels, the image in any HDU, tile-compressed
// images and gzip-compressed files, cubes (their first plane), headers of
// any length.  Paths are taken literally, never through CFITSIO's extended
// file-name syntax.  No Qt.
#pragma once

#include "core/plane.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fitsimage {

// How the values of one plane are kept: the physical values (BSCALE x
// stored + BZERO) in the narrowest type that holds every one of them
// exactly, as CFITSIO's equivalent image type says.  Integers stay
// integers, 64-bit ones included; scaled integers that are not whole
// numbers are kept as doubles.
enum class Storage { UInt8, Int8, Int16, UInt16, Int32, UInt32, Int64, UInt64, Float32, Float64 };

// What the file says of its image.
struct Info {
    int hdu = 0;                 // 0 the primary HDU, n the n-th extension
    int bitpix = 0;              // BITPIX as stored (8, 16, 32, 64, -32, -64)
    std::vector<long long> axes; // NAXIS1, NAXIS2, ...
    long long planes = 1;        // NAXIS3 x NAXIS4 x ...
    double bscale = 1, bzero = 0;
    bool hasBlank = false; // integer images: a BLANK card
    long long blank = 0;
    bool tileCompressed = false; // a compressed image in a binary table
    bool gzipped = false;        // the whole file gzip-compressed
    Storage storage = Storage::Float32;
    // Every card of the image's header, 80 characters each, without END
    // (CONTINUE and HIERARCH cards as they stand).
    std::string header;
    // Bytes from the file's start to the image's data (its header's end).
    long long dataOffset = 0;

    int width() const { return axes.size() > 0 ? static_cast<int>(axes[0]) : 0; }
    int height() const { return axes.size() > 1 ? static_cast<int>(axes[1]) : 0; }
    // Bytes of the values of one plane.
    uint64_t valueBytes() const;
};

std::size_t StorageBytes(Storage s);
// CFITSIO's data type code of a storage (TBYTE, TSHORT, ... TDOUBLE).
int StorageCode(Storage s);

// Calls f with a zero of the storage's C type (uint8_t ... double), so that
// generic code can take the values as that type.
template <class F>
decltype(auto) ForStorage(Storage s, F &&f)
{
    switch (s) {
    case Storage::UInt8:
        return f(uint8_t{});
    case Storage::Int8:
        return f(int8_t{});
    case Storage::Int16:
        return f(int16_t{});
    case Storage::UInt16:
        return f(uint16_t{});
    case Storage::Int32:
        return f(int32_t{});
    case Storage::UInt32:
        return f(uint32_t{});
    case Storage::Int64:
        return f(int64_t{});
    case Storage::UInt64:
        return f(uint64_t{});
    case Storage::Float32:
        return f(float{});
    case Storage::Float64:
        break;
    }
    return f(double{});
}

// The physical values of one plane, row by row: row 0 is the first row the
// file stores, x runs along NAXIS1.
class Values {
public:
    Values() = default;
    // Allocates a width x height plane of the storage, all zero
    // (std::bad_alloc).
    Values(Storage storage, int width, int height, int bitpix);
    // Takes over `buffer` (at least width x height samples of the storage,
    // aligned for them), which `release` frees when the values go.
    Values(Storage storage, int width, int height, int bitpix, void *buffer, void (*release)(void *, std::size_t),
           std::size_t bufferBytes);

    Storage storage() const { return storage_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // BITPIX of the file the values came from: it sets how a real prints.
    int bitpix() const { return bitpix_; }
    bool empty() const { return width_ <= 0 || height_ <= 0; }

    // Takes the samples as another storage of the same size (the reader's,
    // once it knows how scaled 64-bit integers came out).
    void Retype(Storage storage);

    bool IsBlank(int x, int y) const;
    // The value as a double (NaN for a blank pixel).  64-bit integers
    // beyond 2^53 round; Text is exact.
    double Physical(int x, int y) const;
    // The value as the readout and the scripts print it: integers exactly
    // (64-bit ones included); BITPIX -32 with 9 significant digits, -64 with
    // 17; scaled integers that are not whole numbers in the shortest form
    // that reads back the same double; "nan" for a blank pixel.
    std::string Text(int x, int y) const;
    // Physical values of row y (NaN for blanks).
    void Row(int y, double *out) const;
    void Row(int y, float *out) const;

    // Raw access for the reader and the writer.
    void *data() { return bytes_.get(); }
    const void *data() const { return bytes_.get(); }
    template <class T>
    const T *as() const
    {
        return reinterpret_cast<const T *>(bytes_.get());
    }
    template <class T>
    T *as()
    {
        return reinterpret_cast<T *>(bytes_.get());
    }
    // Blank flags of an integer plane with a BLANK card (1 for blank), or
    // empty.
    std::vector<uint8_t> &blanks() { return blank_; }
    const std::vector<uint8_t> &blanks() const { return blank_; }
    std::size_t bytes() const { return size_ + blank_.size(); }

private:
    Storage storage_ = Storage::Float32;
    int width_ = 0, height_ = 0, bitpix_ = -32;
    std::shared_ptr<unsigned char> bytes_; // aligned for every storage
    std::size_t size_ = 0;
    std::vector<uint8_t> blank_;
};

// An image HDU of a file: its index (0 the primary), EXTNAME (empty when
// it has none), BITPIX and axes.
struct ImageHdu {
    int hdu = 0;
    std::string extname;
    int bitpix = 0;
    std::vector<long long> axes;
};

// An open FITS file.  Bad input (not a regular file, not FITS, truncated,
// a corrupt compressed tile, sizes beyond this machine's memory) gives
// false with the reason in words: CFITSIO's status text, or the system's.
class File {
public:
    ~File();
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    // Opens exactly the file at `path`.  A gzip-compressed file is inflated
    // into memory first, refused when it would not fit in free memory.
    static std::unique_ptr<File> Open(const std::string &path, std::string &reason);
    // Opens a FITS file held in memory (the bytes are copied).
    static std::unique_ptr<File> OpenMemory(const void *bytes, std::size_t size, std::string &reason);

    // Moves to the first HDU holding an image of two or more axes of at
    // least one pixel each (tables are passed over) and describes it.
    // False with "no image" in the reason when there is none.
    // With `hdu` 0 or more: that HDU only (0 the primary), refused in
    // words when it holds no such image.
    bool FindImage(Info &info, std::string &reason, int hdu = -1);
    // The plane the reads below take (1-based, counted over NAXIS3,
    // NAXIS4, ... as they are stored); 1 unless chosen.
    void ChoosePlane(long long plane);
    // Every HDU holding an image FindImage would take, in file order.
    bool ListImages(std::vector<ImageHdu> &list, std::string &reason);
    // Whether the file holds all of the first plane's data (a truncated
    // file is refused in words before anything is allocated).
    bool DataComplete(const Info &info, std::string &reason);
    // Reads the image's first plane.  Checks the data's size against the
    // file and the memory before anything is allocated.
    // Scaled 64-bit integers (Scaled64) set info.storage to what they came
    // out as.
    bool ReadFirstPlane(Info &info, Values &values, std::string &reason);
    // Reads the first plane into `values` (width x height samples of the
    // storage) and, for an integer image with a BLANK card (HasBlankFlags),
    // its blank flags into `flags` (one byte a pixel; else null).  A blank
    // pixel of an integer plane holds the physical value of the stored
    // BLANK.  A real image's infinities and subnormal numbers stay as they
    // are.  Scaled 64-bit integers set info.storage to what they came out as.
    bool ReadFirstPlaneInto(Info &info, void *values, uint8_t *flags, std::string &reason);

private:
    File() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Reads the first image of a file in this process: Open, FindImage,
// ReadFirstPlane.  (CFITSIO itself does not survive every malformed file:
// the program reads through ReadImageApart, FitsApart.h.)
bool ReadImage(const std::string &path, Info &info, Values &values, std::string &reason);

// Whether the 16-bit reader of frames (read_fits) takes this image: the
// primary HDU of an uncompressed file, BITPIX 16, two axes of 1 to 99999,
// BSCALE 1, a header of no more blocks than that reader reads.
bool IsPlainFrame(const Info &info);
// Integers whose physical values need 64 bits: 64-bit integers with a
// scaling other than none and the unsigned offset (BZERO 2^63), and 8-, 16-
// and 32-bit integers offset by a whole BZERO beyond 32 bits.  Read as
// stored and scaled by the reader, exactly as 64-bit integers where BSCALE
// and BZERO are whole numbers and every value fits, else as doubles (stored
// x BSCALE + BZERO, as astropy reads 64-bit integers).
bool Scaled64(const Info &info);
// Whether the values of an image carry blank flags: integers with a BLANK
// card (kept as integers, or scaled 64-bit ones).
bool HasBlankFlags(const Info &info);

// The values of a plain 16-bit frame from its samples as read_fits_rows
// gives them, row-major and folded by 32768 (folded = stored + 32768):
// physical = stored + BZERO, kept as the image type the file declares.
// A whole BZERO beyond 32 bits sets info.storage to Int64 (Scaled64).
// (Unsigned 16-bit values, BZERO 32768, are the folded samples themselves.)
Values FromFoldedRows(const uint16_t *folded, Info &info);

} // namespace fitsimage
