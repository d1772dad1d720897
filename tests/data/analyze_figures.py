#!/usr/bin/env python3
"""Writes analyze-figures.json: the analyzer's figures for a table of scores, worked out here
independently of the program, with exact rational arithmetic wherever the figure is rational.

- Tail probabilities: sums of binomial coefficients over 2^n, as fractions.
- Bayes factor: 2 * integral over [1/2, 1] of t^h (1-t)^(n-h), divided by 2^-n, with the
  integrand expanded by the binomial theorem and integrated term by term, as fractions.
- Clopper-Pearson bounds (irrational): bisection on the exact tail sums, evaluated with
  80-digit decimals, to far below a double's resolution.
- Stouffer's z from 80-digit square roots; its upper tail from math.erfc (double precision).

Run from anywhere: python3 tests/data/analyze_figures.py
"""

import json
import math
import os
from decimal import Decimal, getcontext
from fractions import Fraction

getcontext().prec = 80
DIGITS = 25


def text(value):
    """A figure as a decimal string with DIGITS significant digits."""
    if value == 0:
        return "0"
    if isinstance(value, Fraction):
        value = Decimal(value.numerator) / Decimal(value.denominator)
    return format(+value, f".{DIGITS - 1}e")


def upper_tail(n, h):
    return Fraction(sum(math.comb(n, k) for k in range(max(h, 0), n + 1)), 2**n)


def lower_tail(n, h):
    return Fraction(sum(math.comb(n, k) for k in range(0, min(h, n) + 1)), 2**n)


def bayes_factor(n, h):
    # The integral over [1/2, 1]: expand whichever power has the smaller exponent.
    if n - h <= h:
        # (1 - t)^(n-h) = sum_j C(n-h, j) (-t)^j; integral of t^(h+j) over [1/2, 1].
        integral = sum(
            Fraction((-1) ** j * math.comb(n - h, j), h + j + 1)
            * (1 - Fraction(1, 2 ** (h + j + 1)))
            for j in range(n - h + 1)
        )
    else:
        # With u = 1 - t over [0, 1/2]: t^h = (1 - u)^h = sum_j C(h, j) (-u)^j.
        integral = sum(
            Fraction((-1) ** j * math.comb(h, j), n - h + j + 1)
            * Fraction(1, 2 ** (n - h + j + 1))
            for j in range(h + 1)
        )
    return 2 * integral * 2**n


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

    def solve(upper):
        # Upper side (lower bound): P(X >= h; p) grows with p. Lower side: P(X <= h; p) falls.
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


def figures(n, h):
    up, down = upper_tail(n, h), lower_tail(n, h)
    exact = up if 2 * h >= n else down
    two = min(Fraction(1), 2 * min(up, down))
    low, high = clopper_pearson(n, h)
    return {
        "trials": n,
        "hits": h,
        "p_exact": text(exact),
        "p_exact_two_sided": text(two),
        "bf10_above": text(bayes_factor(n, h)),
        "ci95": [text(low), text(high)],
    }


def stouffer(scores):
    used = [(n, h) for n, h in scores if n > 0]
    z = sum(Decimal(2 * h - n) / Decimal(n).sqrt() for n, h in used) / Decimal(len(used)).sqrt()
    p = 0.5 * math.erfc(float(z) / math.sqrt(2))
    return {"stouffer_z": text(z), "p_stouffer": format(p, ".17e")}


CASES = [
    ("at chance, 20", 20, 10),
    ("at chance, 1000", 1000, 500),
    ("at chance, one short of half", 21, 10),
    ("no hits, 20", 20, 0),
    ("no hits, 1", 1, 0),
    ("all hits, 20", 20, 20),
    ("all hits, 1", 1, 1),
    ("14 of 20", 20, 14),
    ("thousands, above", 2000, 1062),
    ("thousands, below", 5000, 2450),
    ("thousands, all hits", 2000, 2000),
    ("thousands, no hits", 2000, 0),
]

POOLS = [
    ("three subjects", [(20, 14), (30, 12), (100, 55)]),
    ("unreadable file in the middle", [(20, 14), (30, 12)]),
    ("one subject", [(50, 35)]),
]


def main():
    cases = []
    for name, n, h in CASES:
        cases.append({"name": name, **figures(n, h)})
    pools = []
    for name, scores in POOLS:
        n = sum(s[0] for s in scores)
        h = sum(s[1] for s in scores)
        pools.append({"name": name, "files": [list(s) for s in scores], **figures(n, h),
                      **stouffer(scores)})
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "analyze-figures.json")
    with open(out, "w", encoding="utf-8") as f:
        json.dump({"cases": cases, "pooled": pools}, f, indent=1, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    main()
