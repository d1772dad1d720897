/*
 * Turns numbers into the text the program shows: integers through QString::number, and floats and
 * doubles through one routine. That routine lets snprintf round to the wanted significant digits,
 * then rebuilds the digits in plain or exponent form using the exponent after rounding.
 */
#include "platform/numtext.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace esp::platform {
namespace {

QString formatSignificant(double value, int digits) {
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-∞") : QStringLiteral("∞");
    if (value == 0)
        return QStringLiteral("0");

    // Let printf round to the wanted digits; its exponent is then the exponent after rounding.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", digits - 1, value);
    std::string s(buf);
    const auto ePos = s.find('e');
    // Rounding can carry into a new digit: 9.9999999 at 7 digits prints as 1.000000e+01, so the
    // exponent is read from this text and not from the value.
    const int exponent = std::atoi(s.c_str() + ePos + 1);
    std::string mantissa = s.substr(0, ePos);
    const bool negative = mantissa[0] == '-';
    if (negative)
        mantissa.erase(0, 1);
    std::string significand; // the digits alone, leading digit first
    for (char c : mantissa)
        if (c != '.')
            significand += c;
    while (significand.size() > 1 && significand.back() == '0')
        significand.pop_back();

    std::string out = negative ? "-" : "";
    // Trace 3.17785e-05 as a double: snprintf gives 3.17785000000000e-05, and dropping the
    // trailing zeros leaves 317785 with exponent -5, which is below -4, so the result is
    // 3.17785E-05.
    if (exponent < -4 || exponent >= digits) {
        out += significand[0];
        if (significand.size() > 1)
            out += "." + significand.substr(1);
        char exp[16];
        std::snprintf(exp, sizeof exp, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += exp;
    } else if (exponent < 0) {
        // 0.05 has exponent -2: one zero after the point, then the digits.
        out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + significand;
    } else {
        const auto intDigits = static_cast<size_t>(exponent) + 1;
        if (significand.size() <= intDigits) {
            out += significand + std::string(intDigits - significand.size(), '0');
        } else {
            out += significand.substr(0, intDigits) + "." + significand.substr(intDigits);
        }
    }
    return QString::fromLatin1(out.c_str());
}

} // namespace

QString intText(qint64 value) {
    return QString::number(value);
}

QString singleText(float value) {
    return formatSignificant(static_cast<double>(value), 7);
}

QString doubleText(double value) {
    return formatSignificant(value, 15);
}

} // namespace esp::platform
