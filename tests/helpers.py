"""References shared by the family test files.

The references are written from the rules alone, in plain Python: they never
call the library, so a table built from them is an independent expectation.
"""

import math
import random
from collections import deque
from fractions import Fraction


def fma(a, b, c):
    """a * b + c rounded once (exact rational arithmetic, then one rounding), with
    IEEE's infinities, NaN and signed zeros."""
    if not (math.isfinite(a) and math.isfinite(b) and math.isfinite(c)):
        return a * b + c  # an infinite or NaN operand leaves nothing to round
    r = Fraction(a) * Fraction(b) + Fraction(c)
    if r == 0:
        # An exact zero is -0.0 only when a zero product of negative sign meets -0.0.
        negative_product = math.copysign(1.0, a) * math.copysign(1.0, b) < 0
        if (a == 0 or b == 0) and c == 0 and negative_product and math.copysign(1.0, c) < 0:
            return -0.0
        return 0.0
    try:
        return float(r)
    except OverflowError:
        return math.copysign(math.inf, r)


def dwarfs(left, kept):
    """The rule by which a window's running sums are re-summed: the magnitude
    leaving exceeds 2^10 times every magnitude the window keeps (the arriving
    one included; a NaN never compares), and is not zero itself (a window of
    zeros is re-summed when any other term leaves it)."""
    left = abs(left)
    return left > 0.0 and all(left > 1024.0 * abs(m) for m in kept)


def log_ratio(a, b):
    """ln(a / b) for finite positive a and b as the library takes it: the log of
    the quotient while that is a normal double, the difference of the logs
    where it overflows or falls below the normal range."""
    r = a / b
    if 2.2250738585072014e-308 <= r <= 1.7976931348623157e308:
        return math.log(r)
    return math.log(a) - math.log(b)


def wma_sums(window):
    """A weighted window's sums taken again: (weighted, plain), oldest first
    from -0.0, the weights 1 (oldest) .. n."""
    w = s = -0.0
    for k, v in enumerate(window):
        s, w = s + v, w + (k + 1.0) * v
    return w, s


def wma_resums(old, x, window, ws, total):
    """Whether a full weighted window re-sums after a push (x arriving, old
    leaving, `window` the values now kept, oldest first): the step's test
    (|old| > 2^10 |x|, or x zero or subnormal), then a sum not finite or the
    rule `dwarfs`."""
    tested = abs(x) < 2.2250738585072014e-308 or abs(old) > 1024.0 * abs(x)
    return tested and (not (math.isfinite(ws) and math.isfinite(total)) or dwarfs(old, window))


def strands_pivot(gone, kept):
    """The rule by which sums about a pivot are re-centred out of their
    rhythm: the value leaving lies more than 2^10 times farther from the
    newest value (the last kept) than every kept value does (2^20 times for
    a window of two). A window that has just turned flat (every kept value
    the newest, the one leaving another) meets it."""
    newest = kept[-1]
    far = abs(gone - newest)
    ratio = 1024.0 * 1024.0 if len(kept) == 2 else 1024.0
    return all(far > ratio * abs(v - newest) for v in kept)


def leaves_fourth_power_residue(gone, pivot, kept):
    """The rule by which sums about a pivot whose fourth powers are read
    are re-centred out of their rhythm besides strands_pivot: the value
    leaving lies more than 2^4 times farther from the pivot than every kept
    value lies from the newest (2^16 in the fourth power)."""
    newest = kept[-1]
    out = abs(gone - pivot)
    return all(out > 16.0 * abs(v - newest) for v in kept)


RESIDUE_OWED = 2.0 ** 23
KURTOSIS_WEIGHT = 2.0 ** 6


def residue_floor(pivot, n):
    """The least central sum of squares a window of n values about `pivot`
    is taken to have: 2^-50 of the pivot squared and the least normal double,
    per value."""
    h = 2.0 ** -50 * pivot
    return n * (h * h + 2.2250738585072014e-308)


def owes_residue(carried2, carried4, s1, s2, n, floor2, reads=2):
    """The residue rule of sums about a pivot: the squares (`carried2`) and,
    for a reader of cubes or fourth powers (`reads` 3 or 4), the fourth
    powers (`carried4`) of the terms entered and left since the last rebuild
    exceed 2^23 times the central sum read from the window (n times the
    variance, and its square over n) plus its floor; a reader of the fourth
    powers weighs both by 2^6."""
    inv = 1.0 / n
    c2 = s2 - s1 * (s1 * inv)
    w = KURTOSIS_WEIGHT if reads == 4 else 1.0
    if carried2 * w > RESIDUE_OWED * (c2 + floor2):
        return True
    if reads < 3:
        return False
    return carried4 * w > RESIDUE_OWED * ((c2 * c2) * inv + (floor2 * floor2) * inv)


def mean_or_flat(vals):
    """The pivot of a re-centre: the mean (summed oldest first from 0.0, over
    the count), or the value itself when every value is the same."""
    if all(v == vals[0] for v in vals):
        return vals[0]
    total = 0.0
    for v in vals:
        total += v
    return total / len(vals)


def sums_about_mean(vals):
    """The re-centre of a window about a pivot: the pivot (mean_or_flat) and
    the sums of v - pivot and (v - pivot)^2 about it, each from 0.0."""
    mean = mean_or_flat(vals)
    s = q = 0.0
    for v in vals:
        s += v - mean
        q += (v - mean) * (v - mean)
    return mean, s, q


def sum_from_zero(xs):
    """Oldest first from 0.0, as a window is re-summed."""
    s = 0.0
    for x in xs:
        s += x
    return s


class Ema:
    """The exponential average: seeded with the mean of the first n values
    (summed from -0.0), then one fused step alpha * x + value * (1 - alpha) per
    value; a non-finite value is passed over and gives nothing."""

    def __init__(self, n, alpha=None):
        self.n = n
        self.alpha = 2.0 / (n + 1.0) if alpha is None else alpha
        self.m = 1.0 - self.alpha
        self.seed, self.count, self.value = -0.0, 0, None

    def update(self, x):
        if not math.isfinite(x):
            return None
        if self.value is None:
            self.seed = x + self.seed
            self.count += 1
            if self.count == self.n:
                self.value = self.seed / self.n
            return self.value
        self.value = fma(self.alpha, x, self.value * self.m)
        return self.value

    __call__ = update


class Sma:
    """The simple average: a running sum over a ring of n values, re-summed from
    -0.0 (oldest value first) every 16 * n updates, and from +0.0 whenever the
    value leaving is more than 1024 times every value kept, or the sum is not
    finite."""

    def __init__(self, n):
        self.n, self.ring, self.head, self.filled, self.total, self.since = n, [0.0] * n, 0, 0, 0.0, 0

    def update(self, x):
        if not math.isfinite(x):
            return None
        if self.filled == self.n:
            old = self.ring[self.head]
            self.ring[self.head] = x
            self.total = x + (self.total - old)
            kept = self.ring[self.head + 1 :] + self.ring[: self.head + 1]
            if not math.isfinite(self.total) or all(abs(old) > 1024.0 * abs(v) for v in kept):
                s = 0.0
                for v in kept:
                    s = v + s
                self.total = s
        else:
            self.ring[self.head] = x
            self.total = x + self.total
            self.filled += 1
        self.head = (self.head + 1) % self.n
        self.since += 1
        if self.since >= 16 * self.n:
            s = -0.0
            for v in self.ring[self.head :] + self.ring[: self.head]:
                s += v
            self.total, self.since = s, 0
        return self.total / self.n if self.filled == self.n else None

    __call__ = update


class Cmo:
    """Chande momentum over the last n changes, from running gain and loss totals
    (a change leaving the window is subtracted, the new one added); a flat window
    gives 0 and a non-finite value is passed over."""

    def __init__(self, n):
        self.n, self.prev, self.win, self.g, self.lo = n, None, deque(), 0.0, 0.0

    def update(self, x):
        if not math.isfinite(x):
            return None
        if self.prev is None:
            self.prev = x
            return None
        d, self.prev = x - self.prev, x
        if len(self.win) == self.n:
            og, ol = self.win.popleft()
            self.g, self.lo = self.g - og, self.lo - ol
        pair = (d if d > 0 else 0.0, -d if -d > 0 else 0.0)
        self.win.append(pair)
        self.g, self.lo = self.g + pair[0], self.lo + pair[1]
        if len(self.win) < self.n:
            return None
        g, lo = self.g, self.lo
        return 0.0 if g + lo == 0 else ((g - lo) * 100.0) / (g + lo)


def tick_grid(seed, n=3000, p=0.1):
    """Prices on a 0.01 grid from 100.00 (illiquid data): each row moves one
    tick, up or down, with probability p, so windows often turn flat after
    values that differ."""
    r = random.Random(seed)
    ticks, out = 10_000, []
    for _ in range(n):
        if r.random() < p:
            ticks += r.choice((-1, 1))
        out.append(ticks / 100.0)
    return out
