/*
 * Finds the image files the readers know and orders them. ReaderIndexFor maps a file name's ending
 * to the open button's filter index, ImageFilesIn lists a folder's regular files that have a known
 * index, and ExpandFolders replaces each folder in a path list by that listing. For ordering,
 * DateObsOf reads DATE-OBS from FITS headers through zlib, so plain and gzip-compressed files are
 * read the same way; the list is sorted by that time when every file has a valid one, otherwise by
 * name.
 */
#include "shell/ImageFiles.h"

#include "forms/Paths.h"

#include "core/files.h"
#include "fitsimage/Cards.h"

#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr int kBlock = 2880;
constexpr int kCard = 80;
// Headers longer than this many blocks are not searched further.
constexpr int kMostBlocks = 200;

// The value field begins at column 11, after the keyword and "= "; strtoll stops at the first
// non-digit, so a trailing comment is ignored and a non-number gives 0.
long long integerValue(const char *card)
{
    const std::string c(card + 10, kCard - 10);
    return std::strtoll(c.c_str(), nullptr, 10);
}

// Reads one header from `in`: DATE-OBS and whether the HDU holds data (any
// NAXISn above 0 with NAXIS above 0).  False when the header ends early.
bool readHeader(gzFile in, std::string &dateObs, bool &hasData)
{
    char block[kBlock];
    long long naxis = 0;
    bool anyZero = false;
    // At most 200 blocks of 2880 bytes, 7200 cards, are read before the header is given up.
    for (int b = 0; b < kMostBlocks; ++b) {
        if (gzread(in, block, kBlock) != kBlock)
            return false;
        for (int at = 0; at < kBlock; at += kCard) {
            const char *card = block + at;
            // END is matched with its padding to 8 characters, so a keyword that merely begins
            // with END does not end the header.
            if (std::strncmp(card, "END     ", 8) == 0) {
                hasData = naxis > 0 && !anyZero;
                return true;
            }
            // Only the first DATE-OBS of the header is kept.
            if (std::strncmp(card, "DATE-OBS= ", 10) == 0 && dateObs.empty())
                dateObs = fitsimage::CardValue(std::string(card, kCard), "DATE-OBS");
            else if (std::strncmp(card, "NAXIS   = ", 10) == 0)
                naxis = integerValue(card);
            else if (std::strncmp(card, "NAXIS", 5) == 0 && card[8] == '=' && integerValue(card) == 0)
                anyZero = true;
        }
    }
    return false;
}

QDateTime timeOf(const QString &dateObs)
{
    // ISO with milliseconds is tried first, then plain ISO; a valid result is marked as UTC.
    QDateTime t = QDateTime::fromString(dateObs, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(dateObs, Qt::ISODate);
    if (t.isValid())
        t.setTimeSpec(Qt::UTC);
    return t;
}

QString fileNameOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace

int ReaderIndexFor(const QString &path)
{
    // Lowercased, so the extension matches in any case; .bmp is tested first, and .fz also covers
    // names such as .fits.fz.
    const QString name = fileNameOf(path).toLower();
    if (name.endsWith(QLatin1String(".bmp")))
        return 1;
    for (const char *fits : {".fit", ".fts", ".fits", ".fz", ".fits.gz", ".fit.gz", ".fts.gz"})
        if (name.endsWith(QLatin1String(fits)))
            return 2;
    if (name.endsWith(QLatin1String(".ppm")))
        return 3;
    return 0;
}

bool IsFitsFileName(const QString &path)
{
    return ReaderIndexFor(path) == 2;
}

QString DateObsOf(const QString &path)
{
    std::string reason;
    const int fd = open_regular_file(forms::PathBytes(path).constData(), reason);
    if (fd < 0)
        return {};
    gzFile in = gzdopen(fd, "rb");
    if (!in) {
        ::close(fd);
        return {};
    }
    std::string dateObs;
    bool hasData = false;
    // The primary header, then the first extension's when the primary is
    // empty (no data follows an empty primary header).
    if (readHeader(in, dateObs, hasData) && dateObs.empty() && !hasData)
        readHeader(in, dateObs, hasData);
    gzclose(in);
    return QString::fromLatin1(dateObs.c_str());
}

bool IsFolder(const QString &path)
{
    struct stat st {};
    return ::stat(forms::PathBytes(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QStringList ImageFilesIn(const QString &folder, QString *why)
{
    const QByteArray dir = forms::PathBytes(folder);
    DIR *d = ::opendir(dir.constData());
    if (!d) {
        if (why)
            *why = QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    QString base = folder;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    struct Entry {
        QString path, name;
        QDateTime time;
    };
    std::vector<Entry> found;
    while (const dirent *e = ::readdir(d)) {
        // Skips ".", ".." and every hidden name.
        if (e->d_name[0] == '.')
            continue;
        const QString name = forms::PathFromBytes(QByteArray(e->d_name));
        if (ReaderIndexFor(name) == 0)
            continue;
        const QString path = base + name;
        struct stat st {};
        if (::stat(forms::PathBytes(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        found.push_back({path, name, {}});
    }
    ::closedir(d);

    // Time ordering holds only while every file has a valid time: a non-FITS file or a FITS file
    // without a readable DATE-OBS ends the loop and switches the whole list to name order.
    bool everyTime = !found.empty();
    for (Entry &e : found) {
        if (!everyTime)
            break;
        if (IsFitsFileName(e.path))
            e.time = timeOf(DateObsOf(e.path));
        everyTime = e.time.isValid();
    }
    std::sort(found.begin(), found.end(), [everyTime](const Entry &a, const Entry &b) {
        // Equal times fall back to name order.
        if (everyTime && a.time != b.time)
            return a.time < b.time;
        return a.name < b.name;
    });
    QStringList out;
    for (const Entry &e : found)
        out << e.path;
    return out;
}

QStringList ExpandFolders(const QStringList &paths)
{
    QStringList out;
    for (const QString &p : paths)
        out << (IsFolder(p) ? ImageFilesIn(p) : QStringList{p});
    return out;
}
