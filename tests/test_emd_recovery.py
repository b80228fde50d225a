"""EmpiricalModeDecomposition after a huge bar in an ordinary series.

The band-pass rings down over many rows after a spike, so no value leaving
its windows dwarfs the next, and in a walk its values never fade below the
residue the spike left in the running sums: that residue stayed for good (a
mean off by 6e-4 for a bar of 1e15, by 48 for one of 1e20, and thresholds off
likewise), though the band-pass itself returns to the clean series' bits.
Once the ringing has faded, every route now answers what it answers for the
clean walk; and input without such a bar keeps the plain running sums' bits.
"""

import math
import random
from collections import deque

import pytest

import quorix as q
from contract import bits

SPIKE_AT = 200
ROWS = 30_000


def walk(seed, n=ROWS):
    r = random.Random(seed)
    w = [100.0]
    for _ in range(n):
        w.append(w[-1] + r.gauss(0, 1))
    return w


def by_update(obj, xs):
    """Each row's mean (NaN before the first), upper and lower."""
    rows = []
    for x in xs:
        v = obj.update(x)
        rows.append((math.nan if v is None else v, obj.upper, obj.lower))
    return rows


def faded_from(spiked, clean, period):
    """The first row from which the band-pass gives the clean walk's bits."""
    a, b = q.BANDPASS(period, 0.1).batch(spiked), q.BANDPASS(period, 0.1).batch(clean)
    last = max(i for i in range(len(a)) if bits(a[i]) != bits(b[i]))
    return last + 1


@pytest.mark.parametrize("seed, period", [(4, 20), (7, 3), (11, 30), (5, 8)])
@pytest.mark.parametrize("spike", [1e12, 1e15, 1e18, 1e20])
def test_every_route_forgets_a_huge_bar_once_it_has_rung_down(spike, seed, period):
    clean = walk(seed)
    spiked = list(clean)
    spiked[SPIKE_AT] = spike
    start = faded_from(spiked, clean, period)
    assert start < ROWS - 1000, start

    want = by_update(q.EmpiricalModeDecomposition(period), clean)
    got = by_update(q.EmpiricalModeDecomposition(period), spiked)
    for i in range(start, len(spiked)):
        assert all(abs(g - w) <= 1e-12 for g, w in zip(got[i], want[i])), (i, got[i], want[i])

    # batch, batch_fast and a batch split across the spike and the ringing
    # give what repeated update gives, bit for bit, thresholds included.
    means = [bits(g[0]) for g in got]
    for route in ("batch", "batch_fast", "split"):
        obj = q.EmpiricalModeDecomposition(period)
        if route == "split":
            out = []
            for a, b in zip((0, 150, SPIKE_AT + 1, 1234, 5000), (150, SPIKE_AT + 1, 1234, 5000, len(spiked))):
                out += obj.batch(spiked[a:b])
        else:
            out = getattr(obj, route)(spiked)
        assert [bits(v) for v in out] == means, route
        assert (bits(obj.upper), bits(obj.lower)) == (bits(got[-1][1]), bits(got[-1][2])), route


def plain(period, fraction, xs):
    """Means and final thresholds from running sums that are never re-summed."""
    band, peaks, valleys = deque(), deque(), deque()
    band_sum = peak_sum = valley_sum = 0.0
    bp1 = bp2 = peak = valley = 0.0
    upper = lower = 0.0
    out = []
    for bp in q.BANDPASS(period, 0.1).batch(xs):
        if bp1 > bp and bp1 > bp2:
            peak = bp1
        if bp > bp1 and bp2 > bp1:
            valley = bp1
        bp2, bp1 = bp1, bp
        if len(band) == 2 * period:
            band_sum = band_sum - band.popleft()
        band.append(bp)
        band_sum = bp + band_sum
        if len(peaks) == 50:
            peak_sum = peak_sum - peaks.popleft()
            valley_sum = valley_sum - valleys.popleft()
        peaks.append(peak)
        valleys.append(valley)
        peak_sum = peak + peak_sum
        valley_sum = valley + valley_sum
        if len(band) < 2 * period or len(peaks) < 50:
            out.append(math.nan)
            continue
        upper = (fraction * peak_sum) / 50.0
        lower = (valley_sum * fraction) / 50.0
        out.append(band_sum / float(2 * period))
    return out, upper, lower


def tick_grid(seed, n):
    """Prices on a 0.01 grid that move on one row in ten: the band-pass rings
    down a thousandfold over the longer flat stretches."""
    r = random.Random(seed)
    v, out = 100.0, []
    for _ in range(n):
        if r.random() < 0.1:
            v = round(v + r.choice((-0.01, 0.01)), 2)
        out.append(v)
    return out


def fall(seed, n):
    """A price falling a thousandfold, its moves shrinking with it."""
    r = random.Random(seed)
    v, out, d = 1000.0, [], math.log(1000.0) / n
    for _ in range(n):
        v *= math.exp(-d + r.gauss(0, 0.01))
        out.append(v)
    return out


def wander(seed, n):
    """A price wandering over orders of magnitude, 2% a row."""
    r = random.Random(seed)
    v, out = 100.0, []
    for _ in range(n):
        v *= math.exp(r.gauss(0, 0.02))
        out.append(v)
    return out


@pytest.mark.parametrize("series, period, seed", [
    (tick_grid, 3, 3), (tick_grid, 5, 3),  # flat stretches: the band-pass shrinks a thousandfold
    (fall, 3, 3), (fall, 8, 3),  # far below the largest value it ever had
    (walk, 100, 3),  # held peaks and valleys near zero for a whole lap
    (wander, 20, 3),
    (wander, 1, 2),  # a band-pass that integrates (period 1) follows the price's distance from its start
])
def test_ordinary_input_keeps_the_running_sums_bits(series, period, seed):
    # Inputs whose band-pass values shrink a thousandfold below the largest
    # they ever had, and these never beyond the price: nothing of the kind is
    # taken for a spike's ringing.
    xs = series(seed, 60_000)
    want, upper, lower = plain(period, 0.5, xs)
    obj = q.EmpiricalModeDecomposition(period, 0.5)
    assert [bits(v) for v in obj.batch(xs)] == [bits(v) for v in want]
    assert (bits(obj.upper), bits(obj.lower)) == (bits(upper), bits(lower))
