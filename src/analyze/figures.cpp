#include "analyze/figures.h"

#include "stats/chance.h"

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include <algorithm>
#include <cmath>

namespace esp::analyze {

namespace {

namespace bm = boost::math;

// Figures are returned, never thrown: an overflow becomes infinity, an underflow 0, and the
// arguments are checked before they reach Boost.
using Policy = bm::policies::policy<bm::policies::domain_error<bm::policies::ignore_error>,
                                    bm::policies::pole_error<bm::policies::ignore_error>,
                                    bm::policies::overflow_error<bm::policies::ignore_error>,
                                    bm::policies::underflow_error<bm::policies::ignore_error>,
                                    bm::policies::denorm_error<bm::policies::ignore_error>,
                                    bm::policies::evaluation_error<bm::policies::ignore_error>,
                                    bm::policies::rounding_error<bm::policies::ignore_error>>;

using Binomial = bm::binomial_distribution<long double, Policy>;

constexpr double kHalfAlpha = 0.025; // two-sided 95 %

// Bayes factor of "hit rate uniform on [0.5, 1]" (density 2 there) against "hit rate 0.5":
//   BF = 2 ∫_0.5^1 θ^h (1-θ)^(n-h) dθ / 0.5^n
//      = 2 · B(h+1, n-h+1) · (1 - I_0.5(h+1, n-h+1)) · 2^n.
// Summed in logarithms: B itself underflows long before the factor does.
long double bayesFactorAbove(qint64 trials, qint64 hits) {
    const long double n = static_cast<long double>(trials);
    const long double h = static_cast<long double>(hits);
    const long double upperPart = bm::ibetac(h + 1, n - h + 1, 0.5L, Policy());
    if (upperPart <= 0) {
        // Only far below chance in a very long run: the integral is then its boundary term at
        // 0.5, e^f(0.5) / |f'(0.5)| with f = h ln θ + (n-h) ln(1-θ), so BF = 1 / (n - 2h).
        return 1 / (n - 2 * h);
    }
    const long double logBeta =
        bm::lgamma(h + 1, Policy()) + bm::lgamma(n - h + 1, Policy()) - bm::lgamma(n + 2, Policy());
    const long double ln2 = std::log(2.0L);
    return std::exp(ln2 + logBeta + std::log(upperPart) + n * ln2);
}

} // namespace

long double upperTail(qint64 trials, qint64 hits) {
    if (hits <= 0)
        return 1;
    if (hits > trials)
        return 0;
    const Binomial binomial(static_cast<long double>(trials), 0.5L);
    return bm::cdf(bm::complement(binomial, static_cast<long double>(hits - 1)));
}

long double lowerTail(qint64 trials, qint64 hits) {
    if (hits >= trials)
        return 1;
    if (hits < 0)
        return 0;
    const Binomial binomial(static_cast<long double>(trials), 0.5L);
    return bm::cdf(binomial, static_cast<long double>(hits));
}

Figures figuresOf(qint64 trials, qint64 hits) {
    Figures f;
    f.trials = trials;
    f.hits = hits;
    f.pNormal = stats::chanceOf(static_cast<qint32>(std::min<qint64>(trials, INT32_MAX)),
                                static_cast<float>(hits))
                    .probability;
    if (trials <= 0)
        return f; // nothing observed: both hypotheses predict it, every probability is 1
    f.hitRate = static_cast<double>(hits) / static_cast<double>(trials);

    using DoubleBinomial = bm::binomial_distribution<double, Policy>;
    const double n = static_cast<double>(trials);
    const double h = static_cast<double>(hits);
    f.ciLow = DoubleBinomial::find_lower_bound_on_p(n, h, kHalfAlpha);
    f.ciHigh = DoubleBinomial::find_upper_bound_on_p(n, h, kHalfAlpha);

    const long double upper = upperTail(trials, hits);
    const long double lower = lowerTail(trials, hits);
    f.pExact = 2 * hits >= trials ? upper : lower;
    f.pExactTwoSided = std::min(1.0L, 2 * std::min(upper, lower));
    f.bf10Above = bayesFactorAbove(trials, hits);
    return f;
}

Combined stoufferOf(std::span<const Score> scores) {
    Combined c;
    double sum = 0;
    for (const Score& s : scores) {
        if (s.trials <= 0)
            continue;
        const double n = static_cast<double>(s.trials);
        sum += (static_cast<double>(s.hits) - n / 2) / std::sqrt(n / 4);
        ++c.scores;
    }
    if (c.scores == 0)
        return c;
    c.z = sum / std::sqrt(static_cast<double>(c.scores));
    const bm::normal_distribution<double, Policy> standard;
    c.pUpper = bm::cdf(bm::complement(standard, c.z));
    return c;
}

} // namespace esp::analyze
