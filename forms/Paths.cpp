#include "forms/Paths.h"

#include <QFile>

#include <dirent.h>

namespace forms {

namespace {

constexpr char16_t kEscape = 0xDC00; // + a byte of 0x80 .. 0xFF

bool continuation(uint8_t b)
{
    return (b & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at `p` (of `left` bytes),
// or 0 when it is none: no overlong forms, no surrogates, nothing above
// U+10FFFF.
int sequenceLength(const uint8_t *p, qsizetype left)
{
    const uint8_t b = p[0];
    if (b < 0x80)
        return 1;
    int n = 0;
    uint8_t low = 0x80, high = 0xBF; // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0)
            low = 0xA0;
        if (b == 0xED)
            high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0)
            low = 0x90;
        if (b == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (left < n || p[1] < low || p[1] > high)
        return 0;
    for (int k = 2; k < n; ++k)
        if (!continuation(p[k]))
            return 0;
    return n;
}

void appendUtf8(QByteArray &out, char32_t c)
{
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xF0 | (c >> 18)));
        out.append(char(0x80 | ((c >> 12) & 0x3F)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
}

// The entry of `folder` (bytes; empty for the working folder) that Qt shows
// as `shown`, when exactly one does; otherwise the bytes of `shown`.
QByteArray entryShownAs(const QByteArray &folder, const QString &shown)
{
    QByteArray found = PathBytes(shown);
    DIR *d = opendir(folder.isEmpty() ? "." : folder.constData());
    if (!d)
        return found;
    int matches = 0;
    while (const dirent *e = readdir(d)) {
        const QByteArray name(e->d_name);
        if (QFile::decodeName(name) == shown) {
            found = name;
            ++matches;
        }
    }
    closedir(d);
    return matches == 1 ? found : PathBytes(shown);
}

} // namespace

QString PathFromBytes(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.constData());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const int n = sequenceLength(p + i, size - i);
        if (n == 0) {
            out.append(QChar(char16_t(kEscape + p[i])));
            ++i;
            continue;
        }
        out.append(QString::fromUtf8(reinterpret_cast<const char *>(p + i), n));
        i += n;
    }
    return out;
}

QByteArray PathBytes(const QString &path)
{
    QByteArray out;
    out.reserve(path.size());
    const qsizetype size = path.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = path.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(path.at(i + 1).unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(c, path.at(i + 1).unicode()));
            ++i;
        } else if (c >= kEscape + 0x80 && c <= kEscape + 0xFF) {
            out.append(char(c - kEscape));
        } else if (QChar::isSurrogate(c)) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

QString PathFromDialog(const QString &chosen)
{
    if (!chosen.contains(QChar(QChar::ReplacementCharacter)))
        return chosen;
    const QStringList parts = chosen.split(QLatin1Char('/'));
    QByteArray bytes; // the path so far
    for (qsizetype k = 0; k < parts.size(); ++k) {
        // The folder that holds this part: the working folder for the
        // first part of a relative path, the root after a leading '/'.
        const QByteArray folder = k == 0 ? QByteArray() : bytes.isEmpty() ? QByteArray("/") : bytes;
        if (k > 0)
            bytes.append('/');
        const QString &part = parts[k];
        bytes.append(part.contains(QChar(QChar::ReplacementCharacter)) ? entryShownAs(folder, part) : PathBytes(part));
    }
    return PathFromBytes(bytes);
}

} // namespace forms
