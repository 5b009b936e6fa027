/*
 * Keeps a picture in a QImage and brings it to a three-byte blue, green, red layout only on
 * demand. SetSize, ScanLine and Rows all call to24 first, so a picture held in another format is
 * converted just before its rows are used. SetSize allocates a new image, copies the overlapping
 * pixels row by row and whitens the rest. RequirePictureMemory checks a size against the free
 * memory before any picture is made.
 */
#include "forms/Bitmap.h"
#include "forms/Errors.h"

#include "core/files.h"

#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <new>

namespace forms {

namespace {
constexpr QImage::Format kFormat = QImage::Format_BGR888;
}

Bitmap::Bitmap(int width, int height)
{
    SetSize(width, height);
}

void Bitmap::SetSize(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    // Nothing to do when the size is unchanged and the picture is already 24-bit or null. A
    // same-size picture in another format falls through and is rebuilt as 24-bit.
    if (width == Width() && height == Height() && (img_.isNull() || img_.format() == kFormat))
        return;
    if (width == 0 || height == 0) {
        img_ = QImage();
        return;
    }
    QImage next(width, height, kFormat);
    if (next.isNull())
        throw std::bad_alloc();
    // The overlap is copied, only the rest is whitened.
    int w = 0, h = 0;
    if (!Empty()) {
        // The old rows must be three bytes a pixel before memcpy copies 3 * w bytes from them.
        SetPixelFormat24();
        w = std::min(width, Width());
        h = std::min(height, Height());
    }
    for (int y = 0; y < height; ++y) {
        uint8_t *row = next.scanLine(y);
        // Growing 2 x 2 to 3 x 3: rows 0 and 1 keep 6 bytes and whiten 3, while row 2 keeps
        // nothing and whitens all 9 bytes.
        const int kept = y < h ? w : 0;
        if (kept > 0)
            std::memcpy(row, img_.constScanLine(y), size_t(3) * kept);
        std::memset(row + 3 * kept, 0xff, size_t(3) * (width - kept));
    }
    img_ = std::move(next);
}

uint8_t *Bitmap::ScanLine(int y)
{
    SetPixelFormat24();
    return img_.scanLine(y);
}

const uint8_t *Bitmap::ScanLine(int y) const
{
    // A picture kept in another layout (one grey byte a pixel) becomes the
    // 24-bit rows it stands for the first time they are read.
    to24();
    return img_.constScanLine(y);
}

Rows24 Bitmap::Rows()
{
    SetPixelFormat24();
    if (Empty())
        return {};
    return {img_.bits(), img_.bytesPerLine(), img_.width(), img_.height()};
}

void RequirePictureMemory(int width, int height, int count)
{
    const uint64_t bytes =
        uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0)) * 3 * uint64_t(std::max(count, 0));
    const std::string refusal = memory_refusal(bytes, picture_text(width, height));
    if (!refusal.empty())
        throw Exception(QString::fromStdString(refusal));
}

void Bitmap::SetPixelFormat24()
{
    to24();
}

void Bitmap::to24() const
{
    if (!img_.isNull() && img_.format() != kFormat)
        img_ = img_.convertToFormat(kFormat);
}

} // namespace forms
