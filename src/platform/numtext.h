#pragma once

#include <QString>

namespace esp::platform {

// Numbers as the program shows them in boxes and writes them to files.
//
// Integers: plain decimal, "-" when negative.
// Single: at most 7 significant digits; double: at most 15. Trailing zeros are dropped,
// a "0" stands before the point below 1 ("0.05"), and the exponent form is used when the
// decimal exponent (after rounding) is below -4 or at least the digit count:
// 7.45058056916825E-10, 3.17785E-05, 1E+15. The exponent has a sign and at least two digits.
QString intText(qint64 value);
QString singleText(float value);
QString doubleText(double value);

} // namespace esp::platform
