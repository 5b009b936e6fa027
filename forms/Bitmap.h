// A 24-bit bitmap with row access: three bytes per pixel, blue, green, red.
#pragma once

#include "core/rows24.h"

#include <QImage>
#include <QString>

#include <cstdint>

namespace forms {

// Paths are taken as the bytes they are (PathBytes).
class Bitmap {
public:
    Bitmap(int width = 0, int height = 0);

    int Width() const { return img_.width(); }
    int Height() const { return img_.height(); }
    bool Empty() const { return img_.isNull() || img_.width() == 0 || img_.height() == 0; }

    // Resizes to width x height (negative sizes count as 0), keeping the
    // pixels of the overlap; new pixels are white.
    void SetSize(int width, int height);

    // Row y, 3 * Width() bytes: blue, green, red per pixel.  y must lie in
    // 0 .. Height() - 1.  A picture held in another layout (image() may be
    // one grey byte a pixel, a third of the memory) is converted to 24 bits
    // first, to the same colours.
    uint8_t *ScanLine(int y);
    const uint8_t *ScanLine(int y) const;

    // Reads a Windows bitmap file of any depth Qt's reader knows (through
    // ReadImageFile, below); the
    // picture is converted to 24 bits, and the 5- and 6-bit channels of a
    // 16-bit file are scaled to the full 0..255 range.  On failure the bitmap
    // is left unchanged, false is returned and *reason (when given) says why.
    bool LoadFromFile(const QString &path, QString *reason = nullptr);
    // Writes a 24-bit Windows bitmap file without ever destroying the one
    // there: the picture goes to a new file in the same folder, every write
    // and the close checked, which replaces the target only when it was
    // written, flushed and closed (replace_file).  A target that is not a
    // regular file (a device, a FIFO, a socket) is refused and left as it
    // is.  On failure the target is as it was, no scratch file is left,
    // false is returned and *reason (when given) has the system's reason
    // in words.
    bool SaveToFile(const QString &path, QString *reason = nullptr) const;

    // Converts the pixels to the 24-bit layout in place (no change when
    // already 24-bit).
    void SetPixelFormat24();

    // The rows as the pixel layer sees them (converted to 24 bits first).
    Rows24 Rows();

    QImage &image() { return img_; }
    const QImage &image() const { return img_; }

private:
    void to24() const;
    mutable QImage img_; // converted to 24 bits when its rows are read
};

// Reads an image file with Qt's reader for `format` ("bmp", "ico"): only a
// regular file, opened without blocking (a FIFO or device is refused with
// the reason in words, as are the system's own reasons); an image larger
// than the free memory allows is refused as "メモリを確保できません" with its
// size before it is decoded, and Qt's own allocation limit follows the free
// memory.  `head`, when given, receives the file's first 66 bytes.
bool ReadImageFile(const QString &path, const char *format, QImage &image, QString *reason, QByteArray *head = nullptr);

// Raises Exception ("メモリを確保できません: ..." with the picture's size and
// the bytes) unless `count` more 24-bit pictures of width x height fit in
// the free memory.
void RequirePictureMemory(int width, int height, int count);

} // namespace forms
