// Image files by their names, and the image files of a folder in the order
// a night was taken.
#pragma once

#include <QString>
#include <QStringList>

// The reader a file's name asks for: 1 Windows bitmap (.bmp), 2 FITS (.fit,
// .fts, .fits and the compressed .fz, .fits.gz, .fit.gz, .fts.gz), 3
// portable pixmap (.ppm), in any case; 0 for any other name.
int ReaderIndexFor(const QString &path);
bool IsFitsFileName(const QString &path);

// The DATE-OBS of a FITS file: of its primary header, or of the first
// extension's when the primary holds no image (a tile-compressed file).
// Gzip-compressed files are read through.  Empty when there is none or the
// file cannot be read.
QString DateObsOf(const QString &path);

// Whether the path names a folder (following a symbolic link).
bool IsFolder(const QString &path);

// The image files of a folder: its regular files (not hidden) whose name
// has a reader, sorted by DATE-OBS when every one of them has a readable
// one (equal times by name), else by name.  Empty, with `why` in words,
// when the folder cannot be listed.
QStringList ImageFilesIn(const QString &folder, QString *why = nullptr);

// The paths with every folder among them replaced by its image files.
QStringList ExpandFolders(const QStringList &paths);
