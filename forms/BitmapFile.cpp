// Windows bitmap files: reading through Qt's image reader, writing safely.
#include "forms/Bitmap.h"
#include "forms/Paths.h"

#include "core/files.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <unistd.h>

namespace forms {

namespace {

uint32_t le32(const QByteArray &b, int at)
{
    if (at + 4 > b.size())
        return 0;
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

// The largest value of a channel's bit field (31 for 5 bits), 0 for none.
uint32_t fieldMax(uint32_t mask)
{
    if (mask == 0)
        return 0;
    while ((mask & 1) == 0)
        mask >>= 1;
    return mask;
}

// Qt's reader widens a channel of a 16-bit file by a factor (8 for 5 bits,
// 4 for 6), so white comes out as 248 or 252.  The table maps its result to
// the full range the way other readers scale: (v * 255 + max div 2) div max.
std::array<uint8_t, 256> fullRange(uint32_t max)
{
    std::array<uint8_t, 256> t{};
    const uint32_t factor = 256 / (max + 1);
    for (uint32_t q = 0; q < 256; ++q) {
        const uint32_t v = factor ? q / factor : q;
        t[q] = uint8_t(v > max ? 255 : (v * 255 + max / 2) / max);
    }
    return t;
}

// The blue, green and red fields of a 16-bit file, or none for any other
// depth (Qt decodes those exactly).
bool sixteenBitFields(const QByteArray &head, uint32_t masks[3])
{
    if (head.size() < 34 || head[0] != 'B' || head[1] != 'M')
        return false;
    const uint32_t infoSize = le32(head, 14);
    if (infoSize < 40 || (uint8_t(head[28]) | uint8_t(head[29]) << 8) != 16)
        return false;
    const uint32_t compression = le32(head, 30);
    if (compression == 3 /* bit fields */) {
        // After a 40-byte header, or inside a longer one: at offset 54.
        masks[2] = le32(head, 54);
        masks[1] = le32(head, 58);
        masks[0] = le32(head, 62);
    } else if (compression == 0) {
        masks[2] = 0x7C00;
        masks[1] = 0x03E0;
        masks[0] = 0x001F;
    } else {
        return false;
    }
    return true;
}

} // namespace

bool ReadImageFile(const QString &path, const char *format, QImage &image, QString *reason, QByteArray *head)
{
    auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    std::string why;
    const int fd = open_regular_file(PathBytes(path).constData(), why);
    if (fd < 0)
        return fail(QString::fromStdString(why));
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    if (head)
        *head = file.peek(66);
    QImageReader reader(&file, format);
    const QSize size = reader.size(); // from the header
    if (size.isValid()) {
        // Qt decodes into up to four bytes a pixel, and the picture is then
        // converted to three.
        const uint64_t bytes = uint64_t(size.width()) * uint64_t(size.height()) * 7;
        const std::string refusal = memory_refusal(bytes, picture_text(size.width(), size.height()));
        if (!refusal.empty())
            return fail(QString::fromStdString(refusal));
        // Qt's own limit on a decoded image (128 MB unless told otherwise)
        // follows the memory that is free.
        const uint64_t avail = available_memory();
        const uint64_t megabytes = (avail - avail / 8) >> 20;
        QImageReader::setAllocationLimit(megabytes > uint64_t(INT_MAX) ? INT_MAX
                                                                       : int(std::max<uint64_t>(megabytes, 1)));
    }
    QImage loaded = reader.read();
    if (loaded.isNull())
        return fail(reader.errorString());
    image = std::move(loaded);
    return true;
}

bool Bitmap::LoadFromFile(const QString &path, QString *reason)
{
    QByteArray head;
    QImage loaded;
    if (!ReadImageFile(path, "bmp", loaded, reason, &head))
        return false;
    loaded.convertTo(QImage::Format_BGR888);
    uint32_t masks[3];
    if (sixteenBitFields(head, masks)) {
        std::array<uint8_t, 256> table[3];
        bool any = false;
        for (int c = 0; c < 3; ++c) {
            const uint32_t max = fieldMax(masks[c]);
            if (max >= 1 && max < 255) {
                table[c] = fullRange(max);
                any = true;
            } else {
                for (int q = 0; q < 256; ++q)
                    table[c][q] = uint8_t(q);
            }
        }
        for (int y = 0; any && y < loaded.height(); ++y) {
            uint8_t *row = loaded.scanLine(y);
            for (int x = 0; x < loaded.width(); ++x)
                for (int c = 0; c < 3; ++c)
                    row[3 * x + c] = table[c][row[3 * x + c]];
        }
    }
    img_ = std::move(loaded);
    return true;
}

bool Bitmap::SaveToFile(const QString &path, QString *reason) const
{
    auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (Empty())
        return fail(QStringLiteral("empty picture"));
    // The file is made in memory first: a copy in the writer's layout and
    // the file's bytes.
    const uint64_t bytes = uint64_t(Width()) * uint64_t(Height()) * 6;
    const std::string refusal = memory_refusal(bytes, picture_text(Width(), Height()));
    if (!refusal.empty())
        return fail(QString::fromStdString(refusal));
    QByteArray contents;
    {
        QBuffer buffer(&contents);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "bmp");
        // Qt's BMP writer stores an image without alpha channel as 24 bits.
        if (!writer.write(img_.convertToFormat(QImage::Format_RGB888)))
            return fail(writer.errorString());
    }
    // A complete new file beside the target replaces it only once every
    // byte is on the disk; a device, FIFO or socket is refused as it is.
    std::string why;
    const bool written = replace_file(
        PathBytes(path).toStdString(),
        [&contents](const std::string &temp, std::string &error) {
            return write_new_file(temp, contents.constData(), size_t(contents.size()), error);
        },
        why);
    return written || fail(QString::fromStdString(why));
}

} // namespace forms
