#pragma once

#include <QtGlobal>

namespace esp::stats {

// How likely a score this far from chance is if every guess were a fair coin toss.
struct Chance {
    double z = 0;               // standard score of the hits
    double probability = 0;     // one-tailed tail probability, never negative
    bool largeArgument = false; // |z| >= 2: evaluated by the continued fraction for large z
};

// The normal approximation to the binomial with p = 0.5: z is the distance of `hits` from
// trials / 2 in standard deviations (with a small guard so zero trials stay defined), and the
// tail probability comes from one of two continued fractions truncated at seven levels.
// A score as far below chance as another is above it gets the same probability.
Chance chanceOf(qint32 trials, float hits);

// The psychic degree shown beside the probability: its reciprocal (infinite when the
// probability underflows to 0).
double psychicDegree(double probability);

} // namespace esp::stats
