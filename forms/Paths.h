// File names as the bytes they are.  A Linux file name is a string of bytes
// that need not be UTF-8 (a name written on a Latin-1 system, "lat\xE9n1.bmp");
// Qt's own conversions turn such bytes into U+FFFD and the file can no
// longer be opened.  These keep every byte: what is UTF-8 reads as its
// characters, any other byte b as the lone surrogate U+DC00 + b, which
// PathBytes turns back into b.
#pragma once

#include <QByteArray>
#include <QString>

namespace forms {

// A path from the system (a command-line argument, a directory entry).
QString PathFromBytes(const QByteArray &bytes);
// The bytes to hand to the system for a path: PathBytes(PathFromBytes(b))
// is b for every b.
QByteArray PathBytes(const QString &path);

// The path a file dialog chose.  Qt lists a folder with a replacement
// character in place of the bytes of a name that are not UTF-8; each such
// part of the path is looked up again among its folder's entries and,
// when exactly one entry reads that way, taken as that entry's bytes.
QString PathFromDialog(const QString &chosen);

} // namespace forms
