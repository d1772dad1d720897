#pragma once

#include <QtGlobal>

#include <span>

namespace esp::analyze {

// The figures of one score: `hits` out of `trials` guesses, each a fair coin toss under chance.
//
// Tail probabilities and the Bayes factor are long doubles: a run of a few thousand trials all
// hit lies far below the smallest double (2000 hits in 2000 is 2^-2000), and the report must not
// show it as 0. Where even a long double underflows (beyond about 16 000 trials at the extremes)
// a probability is 0.
struct Figures {
    qint64 trials = 0;
    qint64 hits = 0;
    double hitRate = 0; // hits / trials; 0 when there are no trials
    double ciLow = 0;   // Clopper–Pearson exact 95 % interval for the hit rate
    double ciHigh = 1;
    double pNormal = 0.5;   // the trial window's own figure (normal approximation)
    long double pExact = 1; // exact one-tailed probability toward the side of the score
    long double pExactTwoSided = 1;
    long double bf10Above = 1; // Bayes factor: hit rate uniform on [0.5, 1] against 0.5
};

// Every figure above for one score. `trials` >= 0 and 0 <= `hits` <= `trials`.
Figures figuresOf(qint64 trials, qint64 hits);

// P(X >= hits) and P(X <= hits) for X binomial with `trials` and 1/2.
long double upperTail(qint64 trials, qint64 hits);
long double lowerTail(qint64 trials, qint64 hits);

// Stouffer's combination of several scores: z_i = (h_i - n_i/2) / sqrt(n_i/4) summed over the
// scores with n_i > 0 and divided by the square root of their number.
struct Score {
    qint64 trials = 0;
    qint64 hits = 0;
};
struct Combined {
    int scores = 0;      // how many had trials
    double z = 0;        // 0 when none had
    double pUpper = 0.5; // upper-tail probability of z under the standard normal
};
Combined stoufferOf(std::span<const Score> scores);

} // namespace esp::analyze
