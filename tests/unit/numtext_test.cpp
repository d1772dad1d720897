/*
 * Checks the text the platform number formatters give: doubles are rounded to 15 significant
 * digits and singles to 7, with trailing zeros dropped. Both switch to an "E" form with a sign and
 * at least two exponent digits once a magnitude falls below 1E-4 or reaches that digit count.
 * Integers come out in full, and infinity and NaN as symbols.
 */
#include "platform/numtext.h"

#include <gtest/gtest.h>

#include <limits>

using esp::platform::doubleText;
using esp::platform::intText;
using esp::platform::singleText;

namespace {

struct DoubleCase {
    double value;
    const char* text;
};

TEST(NumberText, DoublesUpToFifteenDigits) {
    const DoubleCase cases[] = {
        {0, "0"},
        {2, "2"},
        {-3, "-3"},
        {0.5, "0.5"},
        {0.05, "0.05"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {43.84083, "43.84083"},
        {0.0001, "0.0001"}, // last plain magnitude below 1
        {0.00001, "1E-05"}, // exponent form starts below 1E-4
        {3.17785e-5, "3.17785E-05"},
        {-2.5e-7, "-2.5E-07"},
        {123456789012345.0, "123456789012345"}, // 15 digits still plain
        {1e15, "1E+15"},
        {1234567890123456.0, "1.23456789012346E+15"},
        {0.9999999999999999, "1"},        // rounding carries into a new digit
        {9.999999999999999e-5, "0.0001"}, // and back out of the exponent form
        {1e300, "1E+300"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(doubleText(c.value).toStdString(), c.text) << c.value;
}

// Each tick adds 0.05 in single precision, then widens the sum to double before taking 0.05 off,
// so the float's error shows. float(0.05) is about 0.0500000007450581, which leaves
// 7.45058056916825E-10 on the first tick.
TEST(NumberText, ReactionTimeTicksAsShown) {
    // What the reaction-time box shows after each tick: single-precision sums less one tick.
    float time = 0;
    const char* shown[] = {"7.45058056916825E-10", "0.0500000014901161", "0.100000005960464",
                           "0.150000002980232", "0.2"};
    for (const char* text : shown) {
        time = static_cast<float>(static_cast<double>(time) + 0.05);
        EXPECT_EQ(doubleText(static_cast<double>(time) - 0.05).toStdString(), text);
    }
}

// 12345678 has eight digits, one more than a single keeps here, so it becomes 1.234568E+07.
TEST(NumberText, SinglesUpToSevenDigits) {
    const DoubleCase cases[] = {
        {0.25, "0.25"},     {0.05, "0.05"},       {1.0 / 3, "0.3333333"},
        {0.15, "0.15"},     {1234567, "1234567"}, {12345678, "1.234568E+07"},
        {0.00002, "2E-05"}, {-0.1, "-0.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(singleText(static_cast<float>(c.value)).toStdString(), c.text) << c.value;
}

TEST(NumberText, Integers) {
    EXPECT_EQ(intText(0), "0");
    EXPECT_EQ(intText(32765), "32765");
    EXPECT_EQ(intText(-32768), "-32768");
    EXPECT_EQ(intText(std::numeric_limits<qint32>::max()), "2147483647");
}

TEST(NumberText, NonFiniteValuesDoNotCrash) {
    EXPECT_EQ(doubleText(std::numeric_limits<double>::infinity()), "∞");
    EXPECT_EQ(doubleText(std::numeric_limits<double>::quiet_NaN()), "NaN");
}

} // namespace
