/*
 * Converts between text and numbers. StrToInt and StrToFloat trim spaces and tabs, then raise
 * EConvertError unless the whole text is a number of that kind. FloatToStr prints up to 15
 * significant digits, and FormatFloat fills a picture made of '0', '#' and '.'. Both printers
 * start from toDecimal, which rounds through snprintf and returns separate digits and an exponent.
 * Trunc refuses values outside int with EInvalidOp.
 */
#include "forms/Convert.h"

#include "forms/Errors.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace forms {

namespace {

bool isBlank(QChar c)
{
    // Only space and tab count as blanks. Newlines and other whitespace stay in the text and make
    // it fail to parse.
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString trimmedBlanks(const QString &text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && isBlank(text[b]))
        ++b;
    while (e > b && isBlank(text[e - 1]))
        --e;
    return text.mid(b, e - b);
}

[[noreturn]] void notInteger(const QString &text)
{
    throw EConvertError(QStringLiteral("'%1' は整数ではありません").arg(text));
}

[[noreturn]] void notReal(const QString &text)
{
    throw EConvertError(QStringLiteral("'%1' は浮動小数点数ではありません").arg(text));
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Digits and exponent of value rounded to `digits` significant decimal
// digits: value = 0.d1d2d3... * 10^exponent (d1 != 0 unless value is 0).
struct Decimal {
    bool negative = false;
    std::string digits; // without trailing zeros; empty for zero
    int exponent = 0;
};

Decimal toDecimal(double value, int digits)
{
    Decimal d;
    d.negative = std::signbit(value);
    char buf[64];
    // With digits - 1 decimals, %e yields exactly `digits` significant digits. For 1234.5 at 3
    // digits the buffer holds "1.23e+03", which gives digits "123" and exponent 4, that is 0.123 *
    // 10^4.
    std::snprintf(buf, sizeof buf, "%.*e", digits - 1, std::fabs(value));
    // buf: d.ddddde[+-]xx
    std::string s(buf);
    const auto epos = s.find('e');
    std::string mant = s.substr(0, epos);
    int exp10 = std::atoi(s.c_str() + epos + 1);
    std::string ds;
    for (char c : mant)
        if (c != '.')
            ds.push_back(c);
    while (!ds.empty() && ds.back() == '0')
        ds.pop_back();
    // Digits that are all zeros mean the value was zero. This includes -0.0, which is reported as
    // a zero that is not negative.
    if (ds.empty()) {
        d.negative = false;
        return d;
    }
    d.digits = ds;
    d.exponent = exp10 + 1;
    return d;
}

} // namespace

int StrToInt(const QString &text)
{
    const QString t = trimmedBlanks(text);
    qsizetype i = 0;
    bool negative = false;
    // The sign comes before any hex prefix, so "-$10" gives -16.
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    bool hex = false;
    if (i < t.size() && t[i] == QLatin1Char('$')) {
        hex = true;
        ++i;
    } else if (i + 1 < t.size() && t[i] == QLatin1Char('0') &&
               (t[i + 1] == QLatin1Char('x') || t[i + 1] == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    if (i >= t.size())
        notInteger(text);
    if (hex) {
        // More than eight hex digits cannot fit in 32 bits. Up to eight digits are read as an
        // unsigned value, so "$FFFFFFFF" yields -1.
        if (t.size() - i > 8)
            notInteger(text);
        uint32_t v = 0;
        for (; i < t.size(); ++i) {
            const int h = hexDigit(t[i]);
            if (h < 0)
                notInteger(text);
            v = v * 16 + uint32_t(h);
        }
        if (negative)
            v = 0u - v;
        return int(int32_t(v));
    }
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        const char16_t u = t[i].unicode();
        if (u < '0' || u > '9')
            notInteger(text);
        v = v * 10 + (u - '0');
        // The limit is INT32_MAX + 1 so that "-2147483648" still passes. Checking after every
        // digit keeps the int64 from overflowing on a long run of digits.
        if (v > int64_t(INT32_MAX) + 1)
            notInteger(text);
    }
    if (negative)
        v = -v;
    // The range is checked after the sign is applied: "2147483648" fails and "-2147483648" passes.
    if (v > INT32_MAX || v < INT32_MIN)
        notInteger(text);
    return int(v);
}

double StrToFloat(const QString &text)
{
    const QString t = trimmedBlanks(text);
    std::string s;
    s.reserve(size_t(t.size()));
    qsizetype i = 0;
    // at() returns 0 past the end, which matches none of the tests below, so the scanner needs no
    // separate end checks.
    auto at = [&](qsizetype k) -> char16_t { return k < t.size() ? t[k].unicode() : 0; };
    if (at(i) == '+' || at(i) == '-')
        s.push_back(char(at(i++)));
    int mantDigits = 0;
    while (at(i) >= '0' && at(i) <= '9') {
        s.push_back(char(at(i++)));
        ++mantDigits;
    }
    if (at(i) == '.') {
        s.push_back(char(at(i++)));
        while (at(i) >= '0' && at(i) <= '9') {
            s.push_back(char(at(i++)));
            ++mantDigits;
        }
    }
    // The mantissa needs at least one digit: "." and "e5" fail, while ".5" and "5." pass.
    if (mantDigits == 0)
        notReal(text);
    if (at(i) == 'e' || at(i) == 'E') {
        s.push_back('e');
        ++i;
        if (at(i) == '+' || at(i) == '-')
            s.push_back(char(at(i++)));
        int expDigits = 0;
        while (at(i) >= '0' && at(i) <= '9') {
            s.push_back(char(at(i++)));
            ++expDigits;
        }
        // An exponent marker needs digits, so "1e" and "1e+" fail.
        if (expDigits == 0)
            notReal(text);
    }
    // Anything left over, such as "1.5x" or a blank in the middle, rejects the text.
    if (i != t.size())
        notReal(text);
    // The C locale's strtod: '.' is the decimal separator here.
    const double v = std::strtod(s.c_str(), nullptr);
    // A value that overflows to infinity, such as "1e400", is refused, but underflow is not.
    if (std::isinf(v))
        notReal(text);
    return v;
}

QString IntToStr(int value)
{
    return QString::number(value);
}

QString FloatToStr(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    const Decimal d = toDecimal(value, 15);
    if (d.digits.empty())
        return QStringLiteral("0");
    std::string out;
    if (d.negative)
        out.push_back('-');
    const int n = int(d.digits.size());
    // Scientific form is used outside exponents -3 to 15. For example, 1e15 (exponent 16) prints
    // as "1E15", 0.0001 (exponent -3) as "0.0001", and 0.00001 (exponent -4) as "1E-5".
    if (d.exponent > 15 || d.exponent < -3) {
        out.push_back(d.digits[0]);
        if (n > 1) {
            out.push_back('.');
            out.append(d.digits, 1);
        }
        out.push_back('E');
        out.append(std::to_string(d.exponent - 1));
    } else if (d.exponent <= 0) {
        out.append("0.");
        out.append(size_t(-d.exponent), '0');
        out.append(d.digits);
    } else {
        for (int k = 0; k < d.exponent; ++k)
            out.push_back(k < n ? d.digits[size_t(k)] : '0');
        if (n > d.exponent) {
            out.push_back('.');
            out.append(d.digits, size_t(d.exponent));
        }
    }
    return QString::fromStdString(out);
}

QString FormatFloat(const QString &pattern, double value)
{
    if (std::isnan(value) || std::isinf(value))
        return FloatToStr(value);
    // Split the picture into prefix, number picture and suffix.
    qsizetype first = -1, last = -1;
    for (qsizetype k = 0; k < pattern.size(); ++k) {
        const QChar c = pattern[k];
        if (c == QLatin1Char('0') || c == QLatin1Char('#') || c == QLatin1Char('.')) {
            if (first < 0)
                first = k;
            last = k;
        }
    }
    // With no picture characters the pattern is returned as it is and the value is not used.
    if (first < 0)
        return pattern;
    const QString prefix = pattern.left(first);
    const QString suffix = pattern.mid(last + 1);
    const QString pic = pattern.mid(first, last - first + 1);
    const qsizetype dot = pic.indexOf(QLatin1Char('.'));
    const QString intPic = dot < 0 ? pic : pic.left(dot);
    const QString fracPic = dot < 0 ? QString() : pic.mid(dot + 1);
    // The '0's set the minimum digits and '#' adds optional ones, so a fraction picture "0#"
    // prints 1 or 2 decimals.
    const int minInt = int(intPic.count(QLatin1Char('0')));
    const int minFrac = int(fracPic.count(QLatin1Char('0')));
    const int maxFrac = int(fracPic.count(QLatin1Char('0')) + fracPic.count(QLatin1Char('#')));

    // Round half away from zero on the 17-digit decimal form.
    Decimal d = toDecimal(value, 17);
    std::string digits = d.digits;
    int exponent = d.exponent;
    bool negative = d.negative;
    // For 3.14159 with "0.00" the digits start "314159" with exponent 1, so keep is 3. The next
    // digit is '1', so "314" stays as it is and prints 3.14.
    const int keep = exponent + maxFrac; // significant digits to keep
    if (!digits.empty()) {
        // A negative keep means the value lies below half a unit in the last shown place, so it
        // becomes zero.
        if (keep < 0) {
            digits.clear();
        } else if (int(digits.size()) > keep) {
            const bool up = digits[size_t(keep)] >= '5';
            digits.resize(size_t(keep));
            if (up) {
                int k = keep - 1;
                while (k >= 0 && digits[size_t(k)] == '9') {
                    digits[size_t(k)] = '0';
                    --k;
                }
                // A carry past the first digit adds a leading '1'. For 9.96 with "0.0", "99"
                // becomes "100" with exponent 2, which prints "10.0".
                if (k < 0) {
                    digits.insert(digits.begin(), '1');
                    ++exponent;
                } else {
                    ++digits[size_t(k)];
                }
            }
            while (!digits.empty() && digits.back() == '0')
                digits.pop_back();
        }
    }
    // A value that rounded to zero loses its sign, so -0.001 with "0.0" prints "0.0".
    if (digits.empty())
        negative = false;
    auto digitAt = [&](int pos) -> char { // pos: 0 = first digit after the point is pos 0 of fraction
        return (pos >= 0 && pos < int(digits.size())) ? digits[size_t(pos)] : '0';
    };
    std::string intPart;
    if (!digits.empty())
        for (int k = 0; k < exponent; ++k)
            intPart.push_back(digitAt(k));
    while (int(intPart.size()) < minInt)
        intPart.insert(intPart.begin(), '0');
    std::string fracPart;
    for (int k = 0; k < maxFrac; ++k)
        fracPart.push_back(digits.empty() ? '0' : digitAt(exponent + k));
    while (int(fracPart.size()) > minFrac && fracPart.back() == '0')
        fracPart.pop_back();
    std::string out;
    if (negative)
        out.push_back('-');
    out += intPart;
    if (!fracPart.empty()) {
        out.push_back('.');
        out += fracPart;
    }
    // With a picture such as "#.##" and a value of 0, both parts are empty, so a lone "0" is
    // written.
    if (intPart.empty() && fracPart.empty())
        out += "0";
    return prefix + QString::fromStdString(out) + suffix;
}

QString FormatPercent(double value)
{
    char buf[400];
    // One decimal is printed, so 12.345 gives "12.3%".
    std::snprintf(buf, sizeof buf, "%2.1f%%", value);
    return QString::fromLatin1(buf);
}

int Trunc(double value)
{
    // The negated test also rejects NaN. The bounds admit every value whose truncation fits in
    // int, such as -2147483648.9.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        throw EInvalidOp();
    return static_cast<int>(value);
}

} // namespace forms
