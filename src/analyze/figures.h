#pragma once

#include "stats/direction.h"

#include <QString>
#include <QtGlobal>

#include <optional>
#include <span>

namespace esp::analyze {

using stats::Direction;
using stats::directionFromKey;
using stats::directionKey;

// A positive figure that may lie far beyond a long double's range (2000 hits in 2000 is
// 2^-2000; 10^6 misses in 10^6 is 2^-1000000): its natural logarithm, always finite, and its
// value where a long double holds it to full precision.
struct Magnitude {
    long double ln = 0;
    long double value = 1; // 0 or infinity where the figure lies beyond a long double

    static Magnitude fromValue(long double v);
    static Magnitude fromLn(long double ln);
    double log10() const;
    // The value where it is a normal double, for readers that hold numbers as doubles.
    std::optional<double> asDouble() const;
};

// The figures of one score: `hits` out of `trials` guesses, each a fair coin toss under chance.
struct Figures {
    qint64 trials = 0;
    qint64 hits = 0;
    Direction direction = Direction::Above;
    double hitRate = 0; // hits / trials; 0 when there are no trials
    double ciLow = 0;   // Clopper–Pearson exact 95 % interval for the hit rate
    double ciHigh = 1;
    double pNormal = 0.5; // the trial window's own figure (normal approximation, nearer tail)
    Magnitude pAbove;     // P(X >= hits)
    Magnitude pBelow;     // P(X <= hits)
    Magnitude pTwoSided;  // min(1, 2 min(pAbove, pBelow))
    Magnitude pPlanned;   // the one of the three that `direction` names
    // Bayes factor of "the hit rate lies on the planned side of 0.5" (uniform there: [0.5, 1]
    // above, [0, 0.5] below, [0, 1] either way) against "the hit rate is 0.5".
    Magnitude bf10;
};

// Every figure above for one score. `trials` >= 0 and 0 <= `hits` <= `trials`.
Figures figuresOf(qint64 trials, qint64 hits, Direction direction = Direction::Above);

// P(X >= hits) and P(X <= hits) for X binomial with `trials` and 1/2.
Magnitude upperTail(qint64 trials, qint64 hits);
Magnitude lowerTail(qint64 trials, qint64 hits);
// The Bayes factor of `direction` described above.
Magnitude bayesFactor(qint64 trials, qint64 hits, Direction direction);

// Stouffer's combination of several scores: z_i = (h_i - n_i/2) / sqrt(n_i/4) summed over the
// scores with n_i > 0 and divided by the square root of their number; its probability is the
// tail of the planned direction under the standard normal.
struct Score {
    qint64 trials = 0;
    qint64 hits = 0;
};
struct Combined {
    int scores = 0; // how many had trials
    double z = 0;   // 0 when none had
    Magnitude p;    // 1 - Φ(z) above, Φ(z) below, 2 (1 - Φ(|z|)) either way
};
Combined stoufferOf(std::span<const Score> scores, Direction direction = Direction::Above);

// The chance that a fair walk of ±1 steps reaches ±`reach` (or beyond) somewhere along its
// first `steps` steps: exact, by the reflection principle (the walk that stays strictly inside
// ±reach ends in (−reach, reach) less its mirror images, summed over the images).
long double walkReachProbability(qint64 steps, qint64 reach);

// The simultaneous band of a fair walk of `steps` steps: the least whole m such that the walk
// leaves ±m anywhere along its length with probability at most `level`. (Whole steps make the
// probability jump: it is the largest value not above `level`, near it for long walks.)
qint64 simultaneousBand(qint64 steps, double level = 0.05);

// The upper tail of the standard normal, 1 - Φ(z), never 0.
Magnitude normalUpperTail(double z);

} // namespace esp::analyze
