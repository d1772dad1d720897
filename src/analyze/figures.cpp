#include "analyze/figures.h"

#include "stats/chance.h"

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/normal.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace esp::analyze {

namespace {

namespace bm = boost::math;

// Figures are returned, never thrown: an overflow becomes infinity, an underflow 0, and the
// arguments are checked before they reach Boost. Whatever underflows is worked out again in
// logarithms below.
using Policy = bm::policies::policy<bm::policies::domain_error<bm::policies::ignore_error>,
                                    bm::policies::pole_error<bm::policies::ignore_error>,
                                    bm::policies::overflow_error<bm::policies::ignore_error>,
                                    bm::policies::underflow_error<bm::policies::ignore_error>,
                                    bm::policies::denorm_error<bm::policies::ignore_error>,
                                    bm::policies::evaluation_error<bm::policies::ignore_error>,
                                    bm::policies::rounding_error<bm::policies::ignore_error>>;

using Binomial = bm::binomial_distribution<long double, Policy>;

constexpr double kHalfAlpha = 0.025; // two-sided 95 %

// Below this a long double from Boost may have lost digits to gradual underflow (its least
// normal value is about 3.4e-4932): such a figure is worked out in logarithms instead.
constexpr long double kLeastTrusted = 1e-4900L;
// A series is summed until its next term no longer changes a long double.
constexpr long double kSeriesEnd = 1e-21L;

const long double kLn2 = std::log(2.0L);
const long double kLn10 = std::log(10.0L);

long double lnOf(qint64 count) {
    return std::log(static_cast<long double>(count));
}

// ln P(X = h) for X binomial with n and 1/2.
long double lnPmfHalf(qint64 n, qint64 h) {
    if (h <= 0 || h >= n)
        return -static_cast<long double>(n) * kLn2;
    const long double v =
        bm::pdf(Binomial(static_cast<long double>(n), 0.5L), static_cast<long double>(h));
    if (v > kLeastTrusted)
        return std::log(v);
    // Far from n/2. The probability at the observed rate p never underflows, and the one at 1/2
    // is it times (2p)^h (2(1-p))^(n-h).
    const long double p = static_cast<long double>(h) / static_cast<long double>(n);
    const long double atRate =
        bm::pdf(Binomial(static_cast<long double>(n), p), static_cast<long double>(h));
    const long double d = 2 * p - 1;
    return std::log(atRate) - (static_cast<long double>(h) * std::log1p(d) +
                               static_cast<long double>(n - h) * std::log1p(-d));
}

// The Bayes factor of "hit rate uniform on [0.5, 1]" against "hit rate 0.5":
//   BF = 2 ∫_0.5^1 θ^h (1-θ)^(n-h) dθ / 0.5^n = 2 P(Y <= h) / ((n + 1) P(X = h))
// with X binomial (n, 1/2) and Y binomial (n + 1, 1/2). Where P(Y <= h) underflows, h lies far
// below (n + 1) / 2, and writing P(Y <= h) as P(Y = h) times the sum of P(Y = k) / P(Y = h)
// over k <= h cancels every large factor exactly: BF = that sum / (n + 1 - h), a sum whose
// terms fall fast.
Magnitude bayesFactorAbove(qint64 n, qint64 h, long double lower, long double pmf) {
    // P(Y <= h) = P(X <= h) - P(X = h) / 2: Y is X plus one more fair toss.
    const long double lowerY = lower - pmf / 2;
    if (lower > kLeastTrusted && pmf > kLeastTrusted && lowerY >= pmf / 2)
        return Magnitude::fromValue((2 * lower - pmf) / (static_cast<long double>(n + 1) * pmf));
    const long double lowerOfY =
        lowerY >= pmf / 2
            ? lowerY
            : bm::cdf(Binomial(static_cast<long double>(n + 1), 0.5L), static_cast<long double>(h));
    if (lowerOfY > kLeastTrusted)
        return Magnitude::fromLn(kLn2 + std::log(lowerOfY) - lnOf(n + 1) - lnPmfHalf(n, h));
    long double term = 1, sum = 1;
    for (qint64 k = h; k >= 1; --k) {
        term *= static_cast<long double>(k) / static_cast<long double>(n + 2 - k);
        sum += term;
        if (term < sum * kSeriesEnd)
            break;
    }
    return Magnitude::fromValue(sum / static_cast<long double>(n + 1 - h));
}

Magnitude bayesFactorAbove(qint64 n, qint64 h) {
    const Binomial binomial(static_cast<long double>(n), 0.5L);
    return bayesFactorAbove(n, h, bm::cdf(binomial, static_cast<long double>(h)),
                            bm::pdf(binomial, static_cast<long double>(h)));
}

Magnitude planned(Direction direction, const Magnitude& above, const Magnitude& below,
                  const Magnitude& either) {
    switch (direction) {
    case Direction::Above:
        return above;
    case Direction::Below:
        return below;
    case Direction::TwoSided:
        break;
    }
    return either;
}

Magnitude twoSidedOf(const Magnitude& above, const Magnitude& below) {
    const Magnitude& nearer = above.ln < below.ln ? above : below;
    if (nearer.ln + kLn2 >= 0)
        return Magnitude::fromValue(1);
    if (nearer.value > kLeastTrusted)
        return Magnitude::fromValue(2 * nearer.value);
    return Magnitude::fromLn(nearer.ln + kLn2);
}

} // namespace

Magnitude Magnitude::fromValue(long double v) {
    return {std::log(v), v};
}

Magnitude Magnitude::fromLn(long double ln) {
    static const long double lnLeast = std::log(std::numeric_limits<long double>::min());
    static const long double lnMost = std::log(std::numeric_limits<long double>::max());
    Magnitude m;
    m.ln = ln;
    m.value = ln < lnLeast  ? 0
              : ln > lnMost ? std::numeric_limits<long double>::infinity()
                            : std::exp(ln);
    return m;
}

double Magnitude::log10() const {
    return static_cast<double>(ln / kLn10);
}

std::optional<double> Magnitude::asDouble() const {
    if (!(value >= std::numeric_limits<double>::min() &&
          value <= std::numeric_limits<double>::max()))
        return std::nullopt;
    return static_cast<double>(value);
}

Magnitude upperTail(qint64 trials, qint64 hits) {
    if (hits <= 0)
        return Magnitude::fromValue(1);
    const long double v = bm::cdf(bm::complement(Binomial(static_cast<long double>(trials), 0.5L),
                                                 static_cast<long double>(hits - 1)));
    if (v > kLeastTrusted)
        return Magnitude::fromValue(v);
    // Far above n/2: P(X = h) times the sum of P(X = k) / P(X = h) over k >= h.
    long double term = 1, sum = 1;
    for (qint64 k = hits; k < trials; ++k) {
        term *= static_cast<long double>(trials - k) / static_cast<long double>(k + 1);
        sum += term;
        if (term < sum * kSeriesEnd)
            break;
    }
    return Magnitude::fromLn(lnPmfHalf(trials, hits) + std::log(sum));
}

Magnitude lowerTail(qint64 trials, qint64 hits) {
    return upperTail(trials, trials - hits); // a fair coin is symmetric
}

Magnitude bayesFactor(qint64 trials, qint64 hits, Direction direction) {
    if (trials <= 0)
        return Magnitude::fromValue(1);
    switch (direction) {
    case Direction::Above:
        return bayesFactorAbove(trials, hits);
    case Direction::Below:
        return bayesFactorAbove(trials, trials - hits); // the mirror image
    case Direction::TwoSided:
        break;
    }
    // Uniform on [0, 1]: BF = 2^n B(h + 1, n - h + 1) = 1 / ((n + 1) P(X = h)).
    return Magnitude::fromLn(-lnOf(trials + 1) - lnPmfHalf(trials, hits));
}

Figures figuresOf(qint64 trials, qint64 hits, Direction direction) {
    Figures f;
    f.trials = trials;
    f.hits = hits;
    f.direction = direction;
    f.pNormal = stats::chanceOf(static_cast<qint32>(std::min<qint64>(trials, INT32_MAX)),
                                static_cast<float>(hits))
                    .probability;
    if (trials <= 0)
        return f; // nothing observed: both hypotheses predict it, every probability is 1
    f.hitRate = static_cast<double>(hits) / static_cast<double>(trials);

    // The interval is a double, found in double arithmetic: enough for any bound shown.
    using DoublePolicy = bm::policies::normalise<Policy, bm::policies::promote_double<false>>::type;
    using DoubleBinomial = bm::binomial_distribution<double, DoublePolicy>;
    const double n = static_cast<double>(trials);
    const double h = static_cast<double>(hits);
    f.ciLow = hits == 0 ? 0.0 : DoubleBinomial::find_lower_bound_on_p(n, h, kHalfAlpha);
    f.ciHigh = hits == trials ? 1.0 : DoubleBinomial::find_upper_bound_on_p(n, h, kHalfAlpha);

    // The smaller tail from Boost; the other is one less it plus P(X = h), at least about
    // one half, so nothing is lost to the subtraction.
    const long double pmf =
        bm::pdf(Binomial(static_cast<long double>(trials), 0.5L), static_cast<long double>(hits));
    if (2 * hits >= trials) {
        f.pAbove = upperTail(trials, hits);
        f.pBelow = Magnitude::fromValue(std::min(1.0L, 1 - f.pAbove.value + pmf));
    } else {
        f.pBelow = lowerTail(trials, hits);
        f.pAbove = Magnitude::fromValue(std::min(1.0L, 1 - f.pBelow.value + pmf));
    }
    f.pTwoSided = twoSidedOf(f.pAbove, f.pBelow);
    f.pPlanned = planned(direction, f.pAbove, f.pBelow, f.pTwoSided);
    switch (direction) {
    case Direction::Above:
        f.bf10 = bayesFactorAbove(trials, hits, f.pBelow.value, pmf);
        break;
    case Direction::Below:
        // The mirror image: P(X <= n - h) is P(X >= h).
        f.bf10 = bayesFactorAbove(trials, trials - hits, f.pAbove.value, pmf);
        break;
    case Direction::TwoSided:
        f.bf10 = bayesFactor(trials, hits, direction);
        break;
    }
    return f;
}

long double walkReachProbability(qint64 steps, qint64 reach) {
    if (reach <= 0)
        return 1;
    if (reach > steps)
        return 0;
    // S_n = 2X - n with X binomial (n, 1/2). The walk stays inside (−a, a) all along with
    // probability Σ_j (−1)^j P((2j−1)a < S_n < (2j+1)a).
    const Binomial binomial(static_cast<long double>(steps), 0.5L);
    const auto inside = [&](qint64 low, qint64 high) { // P(low < S_n < high)
        // low < 2X - n < high  ⇔  (low + n) / 2 < X < (high + n) / 2
        const qint64 from = (low + steps) >= 0 ? (low + steps) / 2 + 1 : 0;
        const qint64 to = (high + steps + 1) / 2 - 1;
        const qint64 first = std::max<qint64>(from, 0);
        const qint64 last = std::min<qint64>(to, steps);
        if (first > last)
            return 0.0L;
        const long double upTo = bm::cdf(binomial, static_cast<long double>(last));
        const long double below =
            first > 0 ? bm::cdf(binomial, static_cast<long double>(first - 1)) : 0.0L;
        return upTo - below;
    };
    long double stay = inside(-reach, reach);
    for (qint64 j = 1; (2 * j - 1) * reach <= steps; ++j) {
        const long double image = inside((2 * j - 1) * reach, (2 * j + 1) * reach) +
                                  inside(-(2 * j + 1) * reach, -(2 * j - 1) * reach);
        stay += (j % 2 ? -image : image);
        if (image < 1e-30L)
            break;
    }
    return std::clamp(1 - stay, 0.0L, 1.0L);
}

qint64 simultaneousBand(qint64 steps, double level) {
    if (steps <= 0)
        return 0;
    // Leaving ±m means reaching ±(m + 1); the chance falls as m grows.
    qint64 low = 0, high = steps; // the walk never leaves ±steps
    while (low < high) {
        const qint64 m = low + (high - low) / 2;
        if (walkReachProbability(steps, m + 1) <= level)
            high = m;
        else
            low = m + 1;
    }
    return low;
}

Magnitude normalUpperTail(double z) {
    // Boost's long double tail holds to about z = 150; beyond, the asymptotic series
    // φ(z)/z (1 - 1/z² + 3/z⁴ - 15/z⁶ + 105/z⁸) is exact to a long double's precision.
    if (z < 140) {
        const bm::normal_distribution<long double, Policy> standard;
        return Magnitude::fromValue(bm::cdf(bm::complement(standard, static_cast<long double>(z))));
    }
    const long double x = z;
    const long double r = 1 / (x * x);
    const long double series = 1 - r * (1 - 3 * r * (1 - 5 * r * (1 - 7 * r)));
    const long double lnRootTwoPi = 0.5L * std::log(2 * std::acos(-1.0L));
    return Magnitude::fromLn(-x * x / 2 - std::log(x) - lnRootTwoPi + std::log(series));
}

Combined stoufferOf(std::span<const Score> scores, Direction direction) {
    Combined c;
    double sum = 0;
    for (const Score& s : scores) {
        if (s.trials <= 0)
            continue;
        const double n = static_cast<double>(s.trials);
        sum += (static_cast<double>(s.hits) - n / 2) / std::sqrt(n / 4);
        ++c.scores;
    }
    if (c.scores > 0)
        c.z = sum / std::sqrt(static_cast<double>(c.scores));
    const Magnitude above = normalUpperTail(c.z);
    const Magnitude below = normalUpperTail(-c.z);
    c.p = planned(direction, above, below, twoSidedOf(above, below));
    return c;
}

} // namespace esp::analyze
