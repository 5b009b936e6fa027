// Large image files that cost no disk: a header, then the data as a hole
// of a sparse file (all zero when read).
#pragma once

#include <QByteArray>

#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

// Writes `header` to a new file at `path` (bytes) and extends the file to
// `size` bytes.  False when the system refuses.
inline bool writeSparseFile(const QByteArray &path, const QByteArray &header, int64_t size)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool written =
        ::write(fd, header.constData(), size_t(header.size())) == header.size() && ::ftruncate(fd, off_t(size)) == 0;
    return ::close(fd) == 0 && written;
}

// A 24-bit bottom-up Windows bitmap of w x h, all black.
inline bool writeSparseBitmap(const QByteArray &path, int w, int h)
{
    const int64_t size = 54 + int64_t((3 * int64_t(w) + 3) & ~int64_t(3)) * h;
    QByteArray head(54, '\0');
    auto le = [&head](int at, uint32_t v, int n) {
        for (int k = 0; k < n; ++k)
            head[at + k] = char((v >> (8 * k)) & 0xFF);
    };
    head[0] = 'B';
    head[1] = 'M';
    le(2, uint32_t(size > 0xFFFFFFFF ? 0 : size), 4); // the file size, when it fits
    le(10, 54, 4);                                    // where the rows start
    le(14, 40, 4);                                    // the information header's size
    le(18, uint32_t(w), 4);
    le(22, uint32_t(h), 4);
    le(26, 1, 2);  // planes
    le(28, 24, 2); // bits per pixel
    return writeSparseFile(path, head, size);
}
