"""Volume-weighted window sums once a bad print has left the window.

A print of price and volume far beyond the other candles leaves its rounding
residue in the running sums when it leaves; they are rebuilt on a rhythm, but
from the row the print has left every route must read what a fresh object fed
that window reads, not the residue until the next rebuild."""

import math

import pytest

import quorix as q
from contract import as_rows, same

# Ordinary candles (high, low, close, volume) around 100, and two prints; the
# same below zero.
B = [(100.02, 99.98, 100.0, 300.0), (100.03, 99.99, 100.01, 200.0), (100.01, 99.97, 99.99, 250.0)]
PRINT = (1.72e15, 1.72e15, 1.72e15, 1.72e15)
SPREAD_PRINT = (1.01e15, 0.99e15, 1e15, 1e15)
NEG_B = [(-lo, -h, -c, v) for h, lo, c, v in B]
NEG_PRINT = (-1.72e15, -1.72e15, -1.72e15, 1.72e15)

HLCV = ("high", "low", "close", "volume")
CV = ("close", "volume")
HLV = ("high", "low", "volume")


def series(before, bad, after):
    """`before` ordinary candles, the print, then `after` ordinary ones, as
    candles opening at their close; below zero with a print below zero."""
    base = NEG_B if bad[2] < 0 else B
    rows = (base * before)[:before] + [bad] + (base * after)[:after]
    return [(c, h, lo, c, v, 0) for h, lo, c, v in rows]


def columns(cs, names):
    at = {"high": 1, "low": 2, "close": 3, "volume": 4}
    return [[c[at[n]] for c in cs] for n in names]


def flat(v):
    if v is None:
        return None
    return (float(v),) if isinstance(v, float) else tuple(float(x) for x in v)


def blank(row):
    """A batch row of NaN as the update's None."""
    return None if all(math.isnan(x) for x in row) else row


# (constructor, batch columns, rows a fresh object needs, rows before the
# print, rows after it, the print, output cells compared). The rows before put
# the print's departure well ahead of the next rebuild. VolumeWeightedMacd's
# signal line remembers the print for good; its MACD line is the two averages'
# difference. Prices below zero, and windows longer than 2^10 candles, are
# those whose rebuild cannot bound its largest term by its sums.
CASES = [
    (lambda: q.MFI(14), HLCV, 15, 15, 30, SPREAD_PRINT, None),
    (lambda: q.MFI(3), HLCV, 4, 4, 12, PRINT, None),
    (lambda: q.RollingVWAP(20), HLCV, 20, 24, 45, PRINT, None),
    (lambda: q.RollingVWAP(3), HLCV, 3, 4, 12, PRINT, None),
    (lambda: q.VWMA(20), CV, 20, 24, 45, PRINT, None),
    (lambda: q.VWMA(3), CV, 3, 4, 12, PRINT, None),
    (lambda: q.VolumeWeightedSr(20), HLV, 20, 24, 45, PRINT, None),
    (lambda: q.VolumeWeightedSr(3), HLV, 3, 4, 12, PRINT, None),
    (lambda: q.VolumeWeightedMacd(12, 26, 9), CV, 34, 26, 70, PRINT, slice(0, 1)),
    (lambda: q.VolumeWeightedMacd(2, 5, 2), CV, 6, 5, 16, PRINT, slice(0, 1)),
    (lambda: q.RollingVWAP(20), HLCV, 20, 24, 45, NEG_PRINT, None),
    (lambda: q.VolumeWeightedSr(20), HLV, 20, 24, 45, NEG_PRINT, None),
    (lambda: q.VWMA(20), CV, 20, 24, 45, NEG_PRINT, None),
    (lambda: q.MFI(14), HLCV, 15, 15, 30, NEG_PRINT, None),
    (lambda: q.RollingVWAP(1500), HLCV, 1500, 1600, 1540, PRINT, None),
    (lambda: q.VolumeWeightedSr(1500), HLV, 1500, 1600, 1540, PRINT, None),
]


@pytest.mark.parametrize("make, names, window, before, after, bad, cells", CASES,
                         ids=[f"{c[0]().name()}-{i}" for i, c in enumerate(CASES)])
def test_window_value_returns_once_the_print_has_left(make, names, window, before, after, bad, cells):
    cs = series(before, bad, after)
    obj = make()
    routes = {
        "update": [flat(obj.update(c)) for c in cs],
        "batch": [blank(r) for r in map(flat, as_rows(make().batch(*columns(cs, names))))],
    }
    cells = cells or slice(None)
    checked = 0
    for i in range(before + window, len(cs)):
        fresh = make()
        for c in cs[i + 1 - window: i]:
            fresh.update(c)
        want = flat(fresh.update(cs[i]))[cells]
        for route, got in routes.items():
            for g, w in zip(got[i][cells], want):
                assert abs(g - w) <= 1e-9 * max(1.0, abs(w)), (route, i, got[i], want)
        checked += 1
    assert checked >= 5
    # A batch split anywhere around the print gives the updates' doubles.
    for cut in (before - 1, before, before + 1, before + window, before + window + 1):
        obj = make()
        rows = [blank(flat(r)) for part in (cs[:cut], cs[cut:]) for r in as_rows(obj.batch(*columns(part, names)))]
        assert all(same(r, u) for r, u in zip(rows, routes["update"])), cut
