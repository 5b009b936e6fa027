/*
 * Makes the library's errors carry UTF-8 text and checks floating-point results in software. NaN,
 * infinities and division by zero become EInvalidOp, EOverflow or EZeroDivide.
 */
#include "forms/Errors.h"

#include <cmath>

namespace forms {

Exception::Exception(const QString &message) : std::runtime_error(message.toStdString()) {}

EMathError::EMathError(Kind kind) : Exception(QString::fromUtf8(FloatingPointError::text(kind))), kind_(kind) {}

double CheckFloat(double value)
{
    if (std::isnan(value))
        throw EInvalidOp();
    if (std::isinf(value))
        throw EOverflow();
    return value;
}

double Divide(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        throw EInvalidOp();
    // NaN was handled above, so 0/0 is invalid while any other value over zero is a zero divide. A
    // -0.0 divisor compares equal to zero too.
    if (b == 0.0) {
        if (a == 0.0)
            throw EInvalidOp();
        throw EZeroDivide();
    }
    return CheckFloat(a / b);
}

} // namespace forms
