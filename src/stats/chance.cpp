#include "stats/chance.h"

#include <cmath>
#include <limits>

namespace esp::stats {

namespace {

constexpr double kHitChance = 0.5;
constexpr double kDeviationGuard = 0.001;
constexpr double kPi = 3.14159;
constexpr double kLargeArgument = 2;
constexpr int kLevels = 7;

// Tail for large arguments: Q = density / (x + 1/(x + 2/(x + 3/(x + ...)))).
double largeArgumentTail(double x, double density) {
    double t = 0;
    for (int k = kLevels; k >= 1; --k)
        t = k / (x + t);
    return density / (x + t);
}

// Central part for small arguments, subtracted from one half; the denominators alternate in
// sign, starting with + at the deepest level.
double smallArgumentTail(double z, double x, double density) {
    const double z2 = z * z;
    double t = 0;
    double sign = 1;
    for (int k = kLevels; k >= 1; --k) {
        t = (k * z2) / ((2 * k + 1) + sign * t);
        sign = -sign;
    }
    return 0.5 - (x * density) / (1 - t);
}

} // namespace

Chance chanceOf(qint32 trials, float hits) {
    const double n = trials;
    const double mean = n * kHitChance;
    const double variance = mean * kHitChance;

    Chance result;
    result.z = (static_cast<double>(hits) - mean) / (std::sqrt(variance) + kDeviationGuard);
    const double x = std::fabs(result.z);
    const double density = std::exp(-(result.z * result.z) / 2) / std::sqrt(2 * kPi);
    result.largeArgument = x >= kLargeArgument;
    const double tail = result.largeArgument ? largeArgumentTail(x, density)
                                             : smallArgumentTail(result.z, x, density);
    result.probability = std::fabs(tail);
    return result;
}

double psychicDegree(double probability) {
    if (probability == 0)
        return std::numeric_limits<double>::infinity();
    return 1 / probability;
}

} // namespace esp::stats
