"""Breadth measures: the worked examples, a reference written from the rules
for every class over random ticks, the member rules, and the argument forms."""

import math
import random
from fractions import Fraction

import numpy as np
import pytest

import quorix as q
from contract import CrossSectionInput, assert_rows, bits, inputs, Row
from helpers import dwarfs, sum_from_zero

NAN, INF = math.nan, math.inf
F = False


def fma(a, b, c):
    """a * b + c rounded once (exact rational arithmetic, one rounding)."""
    return float(Fraction(a) * Fraction(b) + Fraction(c))


def tick(changes, volumes=None, new_high=None, new_low=None):
    m = len(changes)
    return (list(changes), list(volumes or [1.0] * m), list(new_high or [F] * m), list(new_low or [F] * m))


def feed(obj, ticks):
    return [obj.update(*t) for t in ticks]


UP3 = tick([1, 2, 3, -1])
DOWN3 = tick([1, -2, -3, -1])
EVEN = tick([1, 2, -1, -2])

# ---------------------------------------------------------------- worked examples

EXAMPLES = [
    (q.AdvanceDecline, [UP3, DOWN3], [2.0, 0.0]),
    (q.AdvanceDeclineRatio, [UP3, DOWN3], [3.0, 1 / 3]),
    (q.AbsoluteBreadthIndex, [UP3, DOWN3, EVEN], [2.0, 2.0, 0.0]),
    (q.McClellanOscillator, [UP3, DOWN3, EVEN], [0.0, -50.0, -67.5]),
    (q.McClellanSummationIndex, [UP3, DOWN3, EVEN], [0.0, -50.0, -117.5]),
    (q.Trin, [tick([1, 1, 1, -1], [100, 200, 300, 50])], [0.25]),
    (q.Trin, [tick([1, 1, 1, -1], [0.0] * 4)], [3.0]),
    (q.UpDownVolumeRatio, [tick([-1.0, 0.0], [5.0, 3.0]), tick([1.0, -1.0], [10.0, 0.5])], [-0.0, 10.0]),
    (q.UpDownVolumeRatio, [tick([1.0, -1.0], [-0.0, 3.0])], [-0.0]),
    (q.NewHighsNewLows, [tick([1, 1, 1], new_high=[True, True, F], new_low=[F, True, F]), tick([0.0]),
                         tick([1.0], new_high=[True], new_low=[True])], [1.0, 0.0, 0.0]),
    (q.AdVolumeLine, [tick([1.0, -2.0, 0.0], [100.0, 40.0, 7.0])] * 2, [60.0, 120.0]),
    (q.CumulativeVolumeIndex, [tick([1.0, -2.0, 0.0], [100.0, 40.0, 7.0])] * 2, [60.0, 120.0]),
    (q.AdVolumeLine, [tick([1.0], [5.0]), tick([0.0, -0.0], [9.0, 9.0])], [5.0, 5.0]),
    (q.TickIndex, [tick([0.5, 0.2, -0.1, 0.0])], [1.0]),
]


@pytest.mark.parametrize("cls,ticks,want", EXAMPLES, ids=[f"{e[0].__name__}-{i}" for i, e in enumerate(EXAMPLES)])
def test_worked_examples(cls, ticks, want):
    assert_rows(feed(cls(), ticks), want)


def test_all_unchanged_tick():
    t = tick([0.0, -0.0, 0.0])
    assert q.McClellanOscillator().update(*UP3) == 0.0
    assert q.AdvanceDeclineRatio().update(*t) == 0.0 and q.Trin().update(*t) == 0.0
    b = q.BreadthThrust(1)
    assert b.update(*t) == 0.0
    assert bits(q.AbsoluteBreadthIndex().update(*t)) == bits(0.0)


def test_high_low_index_records():
    three = tick([1, 1, 1], new_high=[True, True, F], new_low=[F, True, F])
    assert q.HighLowIndex(1).update(*three) == 66.66666666666667
    assert q.HighLowIndex(1).update(*tick([1.0])) == 0.0
    assert q.HighLowIndex(1).update(*tick([1.0], new_high=[True], new_low=[True])) == 50.0
    # records 100, 0, 50, 100 through a window of three
    ticks = [tick([1.0], new_high=[True]), tick([1.0], new_low=[True]),
             tick([1.0, 1.0], new_high=[True, F], new_low=[F, True]), tick([1.0], new_high=[True])]
    h = q.HighLowIndex(3)
    ready = []
    out = []
    for t in ticks:
        out.append(h.update(*t))
        ready.append(h.is_ready())
    assert out == [None, None, 50.0, 50.0] and ready == [F, F, True, True]
    two = q.HighLowIndex(2)
    assert_rows(two.batch(*zip(*ticks[:3])), [None, 50.0, 25.0])
    assert_rows(two.batch(*zip(*ticks[3:])), [75.0])
    two.reset()
    assert two.update(*ticks[0]) is None


def test_breadth_thrust_shares():
    # shares 0.75, 0.25, 0.5
    ticks = [tick([1, 1, 1, -1]), tick([1, -1, -1, -1]), tick([1, -1, 0.0])]
    assert feed(q.BreadthThrust(2), ticks) == [None, 0.5, 0.5]
    assert_rows(q.BreadthThrust(2).batch(*zip(*ticks)), [None, 0.5, 0.5])


@pytest.mark.parametrize("cls,extra", [(q.PercentAboveMa, "above_ma"), (q.BullishPercentIndex, "on_buy_signal")])
def test_percentages(cls, extra):
    assert cls().update(*tick([1, 2, 3]), [True, F, F]) == 100.0 / 3.0 == 33.333333333333336
    assert cls().update(*tick([1, 0.0]), [F, F]) == 0.0
    assert cls().update(*tick([1, 0.0]), [True, True]) == 100.0
    with pytest.raises(ValueError) as info:
        cls().update(*tick([1, 2, 3]), [True, F])
    assert str(info.value) == f"change, volume, new_high, new_low and {extra} must be equal length"
    obj = cls()
    with pytest.raises(ValueError) as info:
        obj.batch(*zip(tick([1.0]), tick([2.0])), [[True]])
    assert str(info.value) == f"change, volume, new_high, new_low and {extra} must have the same number of ticks"
    assert not obj.is_ready()
    with pytest.raises(TypeError) as info:
        cls().update(*tick([1.0]), [1])
    assert info.value.__notes__ == [f"while processing '{extra}'"]


# ---------------------------------------------------------------- a reference over random ticks


def reference(name, period=None):
    """The class's outputs over ticks, written from its rules."""
    state = {"line": 0.0, "fast": None, "slow": None, "sum": 0.0, "ema": None, "seed": -0.0, "k": 0, "win": []}

    def counts(t):
        a = sum(1 for c in t[0] if c > 0)
        d = sum(1 for c in t[0] if c < 0)
        return a, d

    def volumes(t):
        up, down = -0.0, -0.0
        for c, v in zip(t[0], t[1]):
            if c > 0:
                up += v
            if c < 0:
                down += v
        return up, down

    def mcclellan(t):
        a, d = counts(t)
        x = (float(a) - float(d)) / float(max(a + d, 1)) * 1000.0
        if state["fast"] is None:
            state["fast"] = state["slow"] = x
        else:
            state["fast"] = (x - state["fast"]) * 0.1 + state["fast"]
            state["slow"] = (x - state["slow"]) * 0.05 + state["slow"]
        return state["fast"] - state["slow"]

    def step(t):
        a, d = counts(t)
        up, down = volumes(t)
        if name == "AdvanceDecline":
            state["line"] = (float(a) - float(d)) + state["line"]
            return state["line"]
        if name in ("AdVolumeLine", "CumulativeVolumeIndex"):
            state["line"] = state["line"] + (up - down)
            return state["line"]
        if name == "AdvanceDeclineRatio":
            return a / max(d, 1)
        if name == "AbsoluteBreadthIndex":
            return abs(float(a) - float(d))
        if name == "Trin":
            return (a / max(d, 1)) / (max(up, 1.0) / max(down, 1.0))
        if name == "UpDownVolumeRatio":
            return up / max(down, 1.0)
        if name == "McClellanOscillator":
            return mcclellan(t)
        if name == "McClellanSummationIndex":
            state["sum"] = mcclellan(t) + state["sum"]
            return state["sum"]
        if name == "TickIndex":
            return float(a) - float(d)
        if name == "NewHighsNewLows":
            return float(sum(t[2])) - float(sum(t[3]))
        if name in ("PercentAboveMa", "BullishPercentIndex"):
            return float(sum(t[4])) * 100.0 / float(len(t[0]))
        if name == "BreadthThrust":
            r = a / max(a + d, 1)
            if state["ema"] is None:
                state["seed"] = r + state["seed"]
                state["k"] += 1
                if state["k"] < period:
                    return None
                state["ema"] = state["seed"] / period
                return state["ema"]
            alpha = 2.0 / (period + 1.0)
            state["ema"] = fma(alpha, r, state["ema"] * (1.0 - alpha))
            return state["ema"]
        if name == "HighLowIndex":
            # The moving average's own order: add while filling, then new + (sum - oldest),
            # re-summed from +0.0 when the oldest dwarfs the window (a window of zeros
            # once a record leaves it); re-summed oldest first from -0.0 every 16 * period
            # records.
            h, lo = sum(t[2]), sum(t[3])
            x = float(h) * 100.0 / float(max(h + lo, 1))
            win = state["win"]
            if len(win) == period:
                gone = win.pop(0)
                state["sum"] = x + (state["sum"] - gone)
                win.append(x)
                if dwarfs(gone, win):
                    state["sum"] = sum_from_zero(win)
            else:
                state["sum"] = x + state["sum"]
                win.append(x)
            state["k"] += 1
            if state["k"] >= 16 * period:
                acc = -0.0
                for v in win:
                    acc += v
                state["sum"], state["k"] = acc, 0
            return state["sum"] / period if len(win) == period else None
        raise KeyError(name)

    return step


CLASSES = [("AdvanceDecline", ()), ("AdvanceDeclineRatio", ()), ("AbsoluteBreadthIndex", ()), ("Trin", ()),
           ("UpDownVolumeRatio", ()), ("McClellanOscillator", ()), ("McClellanSummationIndex", ()),
           ("BreadthThrust", (5,)), ("NewHighsNewLows", ()), ("AdVolumeLine", ()),
           ("CumulativeVolumeIndex", ()), ("TickIndex", ()), ("PercentAboveMa", ()), ("BullishPercentIndex", ())]


@pytest.mark.parametrize("name,args", CLASSES, ids=[c[0] for c in CLASSES])
def test_against_reference(name, args):
    cls = getattr(q, name)
    extra = {"PercentAboveMa": "above_ma", "BullishPercentIndex": "on_buy_signal"}.get(name)
    row = Row(cls, args, kind=CrossSectionInput(extra))
    ticks = inputs(row, 300, seed=21)
    step = reference(name, *args)
    assert_rows(feed(cls(*args), ticks), [step(t) for t in ticks])


def test_high_low_index_against_reference():
    row = Row(q.HighLowIndex, (4,), kind=CrossSectionInput())
    ticks = inputs(row, 300, seed=22)
    step = reference("HighLowIndex", 4)
    assert_rows(feed(q.HighLowIndex(4), ticks), [step(t) for t in ticks])


# ---------------------------------------------------------------- members, arguments and batches


def test_member_rules():
    ad = q.AdvanceDecline()
    ad.update(*tick([1.0]))
    cases = [
        (tick([], [], [], []), "invalid cross-section: cross-section must contain at least one member"),
        (([1.0], [1.0, 2.0], [F], [F]), "change, volume, new_high and new_low must be equal length"),
        (tick([INF]), "invalid cross-section: member change must be finite"),
        (tick([1.0], [-5e-324]), "invalid cross-section: member volume must be finite and non-negative"),
        (tick([1.0, NAN], [-1.0, 1.0]), "invalid cross-section: member volume must be finite and non-negative"),
    ]
    for t, message in cases:
        with pytest.raises(ValueError) as info:
            ad.update(*t)
        assert str(info.value) == message
    assert ad.update(*tick([1.0, -1.0, 0.0], [-0.0, 0.0, 1.0], [True, True, F], [True, F, F])) == 1.0


def test_argument_forms():
    t = UP3
    want = q.AdVolumeLine().update(*t)
    flags = np.array([False, True, False, False])
    assert q.AdVolumeLine().update(np.array(t[0], dtype=float), tuple(t[1]), [np.bool_(False)] * 4, flags) == want
    assert q.NewHighsNewLows().update(*t[:2], flags, [F] * 4) == 1.0
    for bad, name in ((("x",) + t[1:], "change"), ((t[0], 5.0) + t[2:], "volume"),
                      ((t[0], t[1], [0, 0, 0, 0], t[3]), "new_high"), (t[:3] + ("abcd",), "new_low")):
        with pytest.raises(TypeError) as info:
            q.AdVolumeLine().update(*bad)
        assert info.value.__notes__ == [f"while processing '{name}'"]


def test_batch_ticks_of_varying_size_and_keywords():
    ticks = [tick([1, 2, -3]), tick([1, -1, -1, 0.0, 2.0]), tick([-2, 4])]
    want = feed(q.AdvanceDecline(), ticks)
    cols = dict(zip(("change", "volume", "new_high", "new_low"), zip(*ticks)))
    assert_rows(q.AdvanceDecline().batch(**cols), want)
    with pytest.raises(ValueError) as info:
        q.AdvanceDecline().batch(cols["change"], cols["volume"], cols["new_high"], cols["new_low"][:2])
    assert str(info.value) == "change, volume, new_high and new_low must have the same number of ticks"


def test_failed_batch_keeps_the_earlier_ticks():
    line = q.AdVolumeLine()
    good = tick([1.0, -2.0, 0.0], [100.0, 40.0, 7.0])
    with pytest.raises(ValueError) as info:
        line.batch(*zip(good, tick([], [], [], []), good))
    assert str(info.value) == "invalid cross-section: cross-section must contain at least one member"
    assert line.is_ready() and line.update(*good) == 120.0


def test_empty_batch_and_reset():
    for cls in (q.AdvanceDecline, q.AdVolumeLine, q.TickIndex):
        obj = cls()
        assert len(obj.batch([], [], [], [])) == 0 and not obj.is_ready() and obj.warmup_period() == 1
    ad = q.AdVolumeLine()
    feed(ad, [tick([1.0], [3.0])] * 2)
    ad.reset()
    assert not ad.is_ready() and ad.update(*tick([1.0], [3.0])) == 3.0
    m = q.McClellanOscillator()
    feed(m, [UP3, DOWN3])
    m.reset()
    assert m.update(*DOWN3) == 0.0


def test_failed_update_changes_nothing():
    ad = q.AdvanceDecline()
    ad.update(*UP3)
    with pytest.raises(ValueError):
        ad.update(*tick([NAN, 1.0]))
    assert ad.update(*UP3) == 4.0


def test_batch_reads_nested_arrays_and_tuples():
    rnd = random.Random(5)
    ticks = [tick([round(rnd.gauss(0, 1), 2) for _ in range(6)], [1.0] * 6, [rnd.random() < 0.3 for _ in range(6)],
                  [rnd.random() < 0.3 for _ in range(6)]) for _ in range(50)]
    want = feed(q.McClellanSummationIndex(), ticks)
    change, volume, high, low = (np.array(c) for c in zip(*ticks))
    assert_rows(q.McClellanSummationIndex().batch(change, volume, high, low), want)
    as_tuples = [tuple(tuple(t) for t in col) for col in zip(*ticks)]
    assert_rows(q.McClellanSummationIndex().batch(*as_tuples), want)
    for bad, name in (((t for t in change),) + (volume, high, low), "change"), \
                     ((change, volume, [[1] * 6] * 50, low), "new_high"):
        obj = q.McClellanSummationIndex()
        with pytest.raises(TypeError) as info:
            obj.batch(*bad)
        assert info.value.__notes__ == [f"while processing '{name}'"]
        assert not obj.is_ready()
