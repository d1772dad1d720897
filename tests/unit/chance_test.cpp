/*
 * Checks the stats chance calculation against a table of worked values, its symmetry for hit
 * counts below and above half the trials, its underflow to zero, and the text that doubleText
 * shows for the results. Each test calls chanceOf first and then feeds its probability to
 * psychicDegree, so a degree check holds only while the probability check holds.
 */
#include "platform/numtext.h"
#include "stats/chance.h"

#include <gtest/gtest.h>

#include <cmath>

using esp::stats::chanceOf;
using esp::stats::psychicDegree;

namespace {

// Equal to 6 significant digits.
void expectSixDigits(double actual, double expected, const char* what) {
    // A relative tolerance of 5e-6 keeps six significant digits, so expected 0.5 allows 2.5e-6; an
    // expected zero would give a zero tolerance, so a fixed 1e-9 is used instead.
    const double tolerance = expected == 0 ? 1e-9 : std::fabs(expected) * 5e-6;
    EXPECT_NEAR(actual, expected, tolerance) << what;
}

TEST(Chance, WorkedValues) {
    struct Case {
        qint32 trials;
        float hits;
        double z, probability, degree;
        bool large;
    };
    // In each row the expected degree is the reciprocal of the expected probability, and only rows
    // with z near 2.8 or higher expect largeArgument.
    const Case cases[] = {
        {0, 0, 0, 0.5, 2, false},
        {10, 5, 0, 0.5, 2, false},
        {1, 0, -0.998004, 0.159139, 6.28383, false},
        {1, 1, 0.998004, 0.159139, 6.28383, false},
        {10, 7, 1.26411, 0.103095, 9.69981, false},
        {20, 14, 1.78805, 0.0368887, 27.1085, false},
        {100, 60, 1.99960, 0.0228098, 43.8408, false},
        {50, 35, 2.82763, 0.00234468, 426.497, true},
        {100, 70, 3.99920, 3.17785e-5, 31467.9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.trials << " trials, " << c.hits << " hits");
        const auto chance = chanceOf(c.trials, c.hits);
        expectSixDigits(chance.z, c.z, "z");
        expectSixDigits(chance.probability, c.probability, "probability");
        expectSixDigits(psychicDegree(chance.probability), c.degree, "degree");
        EXPECT_EQ(chance.largeArgument, c.large);
    }
}

TEST(Chance, BelowChanceMirrorsAboveChance) {
    for (const auto& [trials, above, below] :
         {std::tuple{10, 7.f, 3.f}, {50, 35.f, 15.f}, {100, 70.f, 30.f}, {3, 3.f, 0.f}}) {
        const auto high = chanceOf(trials, above);
        const auto low = chanceOf(trials, below);
        EXPECT_DOUBLE_EQ(low.z, -high.z);
        EXPECT_DOUBLE_EQ(low.probability, high.probability) << trials << " trials";
        EXPECT_EQ(low.largeArgument, high.largeArgument);
    }
}

TEST(Chance, UnderflowShowsInfiniteDegree) {
    // 10 000 hits in 10 000 trials is 100 standard deviations out: the density underflows.
    const auto chance = chanceOf(10000, 10000);
    EXPECT_EQ(chance.probability, 0);
    // The probability must underflow to exactly zero, so that the degree shows as infinity rather
    // than a huge finite number.
    EXPECT_EQ(esp::platform::doubleText(chance.probability), "0");
    EXPECT_EQ(esp::platform::doubleText(psychicDegree(chance.probability)), QStringLiteral("∞"));
}

TEST(Chance, ShownTextOfTheWorkedExamples) {
    EXPECT_EQ(esp::platform::doubleText(chanceOf(0, 0).probability), "0.5");
    EXPECT_EQ(esp::platform::doubleText(psychicDegree(chanceOf(0, 0).probability)), "2");
    // A probability near 3e-5 is shown in exponent form.
    EXPECT_TRUE(esp::platform::doubleText(chanceOf(100, 70).probability).endsWith("E-05"));
}

} // namespace
