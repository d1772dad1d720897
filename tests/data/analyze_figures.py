#!/usr/bin/env python3
"""Writes analyze-figures.json: the analyzer's figures for a table of scores, worked out here
independently of the program, with exact rational arithmetic wherever the figure is rational.

- Tail probabilities: sums of binomial coefficients over 2^n, as fractions (big integers).
- Bayes factors for each planned direction (the hit rate uniform on [1/2, 1], on [0, 1/2] or on
  [0, 1] against 1/2): for short runs 2 * integral of t^h (1-t)^(n-h) over the side, divided by
  2^-n, with the integrand expanded by the binomial theorem and integrated term by term, as
  fractions; that agrees exactly with the sum form
      BF_above = sum_{k<=h} C(n+1, k) / ((n+1) C(n, h)),   BF_two_sided = 2^n / ((n+1) C(n, h)),
  which is checked here and used for long runs. Where the exact sum has hundreds of thousands of
  terms, it is summed in 60-digit decimals from its largest term down, to far below 1e-40 (its
  terms fall geometrically; the remainder is bounded by the last term over one less the ratio).
- Logarithms (log10_*, always finite): from the exact integers, 60 significant digits.
- Clopper-Pearson bounds (irrational): bisection on the exact tail sums in 80-digit decimals, or
  the closed form 1 - 0.025^(1/n) for no hits.
- Stouffer's z from 80-digit square roots; its tail from math.erfc, or for z far out from the
  asymptotic series in 60-digit decimals.
- The simultaneous band of a chance walk: the least m such that the walk of n steps leaves +-m
  anywhere with probability at most 5 %, by counting the walks that stay inside (exact
  integers), and the rate at which simulated walks (fixed seed) leave it.

Run from anywhere: python3 tests/data/analyze_figures.py
"""

import itertools
import json
import math
import os
import random
from decimal import Decimal, getcontext
from fractions import Fraction

getcontext().prec = 80
DIGITS = 25
LN10 = Decimal(10).ln()
LN2 = Decimal(2).ln()


def text(value):
    """A figure as a decimal string with DIGITS significant digits."""
    if value == 0:
        return "0"
    if isinstance(value, Fraction):
        value = Decimal(value.numerator) / Decimal(value.denominator)
    return format(+value, f".{DIGITS - 1}e")


def ln_int(x):
    """ln of a positive integer of any size, to 60 digits."""
    shift = max(0, x.bit_length() - 256)
    return Decimal(x >> shift).ln() + shift * LN2


def log10_of(value):
    """log10 of a positive Fraction or Decimal, to 60 digits."""
    if isinstance(value, Fraction):
        result = (ln_int(value.numerator) - ln_int(value.denominator)) / LN10
    else:
        result = value.ln() / LN10
    return format(+result, ".20e")


def upper_tail(n, h):
    """P(X >= h), summing whichever side has fewer terms."""
    if h <= 0:
        return Fraction(1)
    if h > n:
        return Fraction(0)
    if 2 * h > n:
        return Fraction(sum(math.comb(n, k) for k in range(h, n + 1)), 2**n)
    return 1 - Fraction(sum(math.comb(n, k) for k in range(0, h)), 2**n)


def lower_tail(n, h):
    return upper_tail(n, n - h)


def tail_sum_decimal(n, h):
    """sum_{k<=h} C(n, k) / C(n, h), from k = h down, when h is far below n/2."""
    total, term, k = Decimal(0), Decimal(1), h
    while True:
        total += term
        if k == 0:
            return total
        term = term * k / (n - k + 1)
        k -= 1
        if term < total * Decimal("1e-45"):
            return total


def bayes_factor_integral(n, h):
    """BF of 'uniform on [1/2, 1]' against 1/2: the integral expanded term by term."""
    if n - h <= h:
        integral = sum(
            Fraction((-1) ** j * math.comb(n - h, j), h + j + 1)
            * (1 - Fraction(1, 2 ** (h + j + 1)))
            for j in range(n - h + 1)
        )
    else:
        integral = sum(
            Fraction((-1) ** j * math.comb(h, j), n - h + j + 1)
            * Fraction(1, 2 ** (n - h + j + 1))
            for j in range(h + 1)
        )
    return 2 * integral * 2**n


def bayes_factor_above(n, h):
    """The same from the sum form; exact where the sum is short, else 60-digit decimals."""
    if h <= 5000 or n <= 5000:
        value = Fraction(sum(math.comb(n + 1, k) for k in range(h + 1)), (n + 1) * math.comb(n, h))
        if n <= 300:
            assert value == bayes_factor_integral(n, h)
        return value
    return tail_sum_decimal(n + 1, h) / (n + 1 - h)


def bayes_factors(n, h):
    return {
        "above": bayes_factor_above(n, h),
        "below": bayes_factor_above(n, n - h),
        "two-sided": Fraction(2**n, (n + 1) * math.comb(n, h)),
    }


def tail_at(n, h, p, upper):
    """P(X >= h) (upper) or P(X <= h) for X binomial(n, p), p a Decimal in (0, 1)."""
    q = 1 - p
    term = q**n  # k = 0
    total = Decimal(0)
    for k in range(n + 1):
        if (upper and k >= h) or (not upper and k <= h):
            total += term
        if k < n:
            term = term * (n - k) / (k + 1) * p / q
    return total


def clopper_pearson(n, h):
    target = Decimal("0.025")
    if n > 5000:
        # Only the closed forms: no hits, or every one a hit.
        assert h in (0, n)
        bound = 1 - target ** (Decimal(1) / n)
        return (Decimal(0), bound) if h == 0 else (1 - bound, Decimal(1))

    def solve(upper):
        lo, hi = Decimal(0), Decimal(1)
        for _ in range(120):
            mid = (lo + hi) / 2
            value = tail_at(n, h, mid, upper)
            if (value < target) == upper:
                lo = mid
            else:
                hi = mid
        return (lo + hi) / 2

    low = Decimal(0) if h == 0 else solve(True)
    high = Decimal(1) if h == n else solve(False)
    return low, high


def magnitude(value):
    """A figure and its log10; the figure itself only where a long double holds it."""
    log10 = log10_of(value)
    shown = text(value) if Decimal(log10) > -4900 and Decimal(log10) < 4900 else None
    return shown, log10


def figures(n, h, exact_tails=True):
    out = {"trials": n, "hits": h}
    if exact_tails:
        up, down = upper_tail(n, h), lower_tail(n, h)
    else:
        # Long runs far from n/2: only the far tail is summed (from its largest term).
        assert h < n / 2
        up = None
        # ln P(X <= h) = ln C(n, h) - n ln 2 + ln(the sum), in 60-digit logarithms.
        down = ln_int(math.comb(n, h)) - n * LN2 + tail_sum_decimal(n, h).ln()
    for key, value in (("above", up), ("below", down)):
        if value is None:
            continue  # not worked out here
        if isinstance(value, Decimal) and not exact_tails:
            out["p_" + key] = None
            out["log10_p_" + key] = format(+(value / LN10), ".20e")
        else:
            out["p_" + key], out["log10_p_" + key] = magnitude(value)
    if exact_tails:
        two = min(Fraction(1), 2 * min(up, down))
        out["p_two_sided"], out["log10_p_two_sided"] = magnitude(two)
    bf = bayes_factors(n, h)
    out["bf10"] = {}
    out["log10_bf10"] = {}
    for key, value in bf.items():
        shown, log10 = magnitude(value)
        out["bf10"][key] = shown
        out["log10_bf10"][key] = log10
    if n <= 5000 or h in (0, n):
        low, high = clopper_pearson(n, h)
        out["ci95"] = [text(low), text(high)]
    return out


def normal_upper_tail(z):
    if z < 30:
        return format(0.5 * math.erfc(z / math.sqrt(2)), ".17e"), None
    x = Decimal(z)
    r = 1 / (x * x)
    series = sum(Decimal((-1) ** k * math.prod(range(1, 2 * k, 2))) * r**k for k in range(12))
    ln_q = -x * x / 2 - x.ln() - (2 * Decimal(math.pi)).ln() / 2 + series.ln()
    return None, format(+(ln_q / LN10), ".20e")


def stouffer(scores):
    used = [(n, h) for n, h in scores if n > 0]
    z = sum(Decimal(2 * h - n) / Decimal(n).sqrt() for n, h in used) / Decimal(len(used)).sqrt()
    above, log_above = normal_upper_tail(float(z))
    below, log_below = normal_upper_tail(-float(z))
    return {"stouffer_z": text(z), "p_stouffer_above": above, "log10_p_stouffer_above": log_above,
            "p_stouffer_below": below}


def walk_stays(n, m):
    """How many of the 2^n walks of n steps stay within +-m all along."""
    counts = {0: 1}
    for _ in range(n):
        nxt = {}
        for s, c in counts.items():
            for t in (s - 1, s + 1):
                if -m <= t <= m:
                    nxt[t] = nxt.get(t, 0) + c
        counts = nxt
    return sum(counts.values())


def band(n):
    """The least m whose band a chance walk of n steps leaves with probability <= 5 %."""
    lo, hi = 0, n
    while lo < hi:
        m = (lo + hi) // 2
        if Fraction(2**n - walk_stays(n, m), 2**n) <= Fraction(1, 20):
            hi = m
        else:
            lo = m + 1
    leave = Fraction(2**n - walk_stays(n, lo), 2**n)
    below = Fraction(2**n - walk_stays(n, lo - 1), 2**n) if lo > 0 else Fraction(1)
    return lo, leave, below


def simulated_leave_rate(n, m, walks, seed):
    rng = random.Random(seed)
    left = 0
    for _ in range(walks):
        bits = rng.getrandbits(n)
        steps = (1 if (bits >> i) & 1 else -1 for i in range(n))
        if any(abs(s) > m for s in itertools.accumulate(steps)):
            left += 1
    return left / walks


CASES = [
    ("at chance, 20", 20, 10),
    ("at chance, 1000", 1000, 500),
    ("at chance, one short of half", 21, 10),
    ("no hits, 20", 20, 0),
    ("no hits, 1", 1, 0),
    ("all hits, 20", 20, 20),
    ("all hits, 1", 1, 1),
    ("14 of 20", 20, 14),
    ("6 of 20, below chance", 20, 6),
    ("thousands, above", 2000, 1062),
    ("thousands, below", 5000, 2450),
    ("thousands, all hits", 2000, 2000),
    ("thousands, no hits", 2000, 0),
    # Beyond a long double: 2^-16384 is about 1e-4932.
    ("sixteen thousand all hits", 16500, 16500),
    ("a million, no hits", 1000000, 0),
    ("a million, all hits", 1000000, 1000000),
]

# Far below chance in long runs, where the Bayes factor's tail underflows a long double.
FAR_BELOW = [
    ("20000 trials, 100 hits", 20000, 100),
    ("a million trials, 424000 hits", 1000000, 424000),
]

POOLS = [
    ("three subjects", [(20, 14), (30, 12), (100, 55)]),
    ("unreadable file in the middle", [(20, 14), (30, 12)]),
    ("one subject", [(50, 35)]),
    ("below chance", [(20, 6), (40, 15)]),
]

BANDS = [1, 2, 10, 100, 1000]


def main():
    cases = []
    for name, n, h in CASES:
        cases.append({"name": name, **figures(n, h)})
    for name, n, h in FAR_BELOW:
        cases.append({"name": name, **figures(n, h, exact_tails=False)})
    pools = []
    for name, scores in POOLS:
        n = sum(s[0] for s in scores)
        h = sum(s[1] for s in scores)
        pools.append({"name": name, "files": [list(s) for s in scores], **figures(n, h),
                      **stouffer(scores)})
    # A thousand subjects who each hit all of a thousand trials: z = 1000.
    far = stouffer([(1000, 1000)] * 1000)
    bands = []
    for n in BANDS:
        m, leave, below = band(n)
        entry = {"steps": n, "band": m, "leave": text(leave), "leave_one_narrower": text(below)}
        if n == 1000:
            entry["simulated_walks"] = 20000
            entry["simulated_leave_rate"] = simulated_leave_rate(n, m, 20000, 20)
        bands.append(entry)
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "analyze-figures.json")
    with open(out, "w", encoding="utf-8") as f:
        json.dump({"cases": cases, "pooled": pools, "far_stouffer": far, "bands": bands}, f,
                  indent=1, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    main()
