// FITS images read apart from the program.  CFITSIO does not survive every
// malformed file (a corrupt compressed tile or a mangled header can make it
// write past its buffers, abort or loop), so the program opens, parses and
// reads files in a child process, whose values come back in memory shared
// with it.  A child that crashes, runs out of time or out of its address
// space ends alone, and the file is refused in words.
#pragma once

#include "fitsimage/FitsImage.h"
#include "fitsimage/Sky.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fitsimage {

struct ApartRequest {
    // Stop after describing a plain 16-bit frame (IsPlainFrame): the frame
    // reader reads those.
    bool stopAtPlainFrame = false;
    // Bytes a pixel the caller will need beside the values (its planes and
    // pictures): the read is refused as too large when the values and these
    // do not fit in the free memory.
    uint64_t extraBytesPerPixel = 0;
    // When not 0: values of more bytes than this are refused as too large
    // too (for callers with a budget of their own).
    uint64_t mostBytes = 0;
    // When 0 or more: the image of this HDU only (0 the primary), as the
    // HDU list below counts them; else the first image of the file.
    int hdu = -1;
    // The plane to read (1-based, over NAXIS3, NAXIS4, ...): a plane
    // beyond the image's is refused in words.
    long long plane = 1;
    // Set by ListImagesApart (ImageList.h): the child lists the image HDUs
    // instead.
    bool listImages = false;
};

struct ApartResult {
    enum Kind {
        Read,     // info and values
        Plain,    // info only: a plain 16-bit frame (stopAtPlainFrame)
        TooLarge, // info only; needBytes would not fit in the free memory
        Refused,  // reason says why
    } kind = Refused;
    Info info;
    Values values;
    uint64_t needBytes = 0;
    std::string reason;
    // Whether CFITSIO took the file for FITS at all (a refusal with this
    // false is a file that is no FITS to it).
    bool opened = false;
};

ApartResult ReadImageApart(const std::string &path, const ApartRequest &request = {});
// The same for a file held in memory (CFITSIO's in-memory open).
ApartResult ReadMemoryApart(const void *bytes, std::size_t size, const ApartRequest &request = {});

// The celestial WCS of a header, parsed apart: wcslib's parser runs in a
// child process on the checked cards and hands back the WCS as wcslib
// writes it (CanonicalSkyCards, Sky.h), which this process checks and
// parses.  Null when the header has no celestial WCS; `reason` then says
// why where it has world coordinates that cannot be used (malformed cards,
// wcslib refusing them or failing on them), and is empty otherwise.
std::unique_ptr<Sky> SkyApart(const std::string &header, std::string &reason);

} // namespace fitsimage
