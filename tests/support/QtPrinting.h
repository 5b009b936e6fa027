// GoogleTest prints Qt's strings and byte arrays as their text, so that a
// failed comparison shows "0.fit" rather than the object's bytes.  Include
// it in every test that compares them (it must be seen before the
// comparison).
#pragma once

#include <QByteArray>
#include <QString>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// Bytes that are not printable ASCII are shown as \xNN.
inline void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    static const char digits[] = "0123456789abcdef";
    *out << '"';
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f && u != '\\' && u != '"')
            *out << c;
        else
            *out << "\\x" << digits[u >> 4] << digits[u & 15];
    }
    *out << '"';
}
