"""Candle patterns over one and two candles: the worked examples, every rule
against a plain-Python reference on candles whose prices sit on a grid (so
that the thresholds are met exactly), and the frame's own rules for windows,
readiness and failing rows."""

import itertools
import math
import random

import pytest

import quorix as q
from contract import assert_rows, candles

HALF_MAX = 8.988465674311579e307


def c6(o, h, lo, c):
    return (float(o), float(h), float(lo), float(c), 0.0, 0)


def columns(cs):
    return [[c[k] for c in cs] for k in range(4)]


# ---------------------------------------------------------------- references
# Written from the rules' text: each threshold one product, compared as stated.


def midpoint(a, b):
    if abs(a) <= HALF_MAX and abs(b) <= HALF_MAX:
        return (a + b) * 0.5
    return a * 0.5 + b * 0.5


def geometry(c):
    o, h, lo, cl = c[:4]
    return dict(o=o, h=h, l=lo, c=cl, rng=h - lo, body=cl - o, up=h - max(o, cl), low=min(o, cl) - lo)


def sign(x):
    return 1.0 if x > 0 else -1.0


def ref_marubozu(c):
    g = geometry(c)
    if g["rng"] <= 0 or g["body"] == 0:
        return 0.0
    lim = 0.05 * g["rng"]
    return sign(g["body"]) if g["up"] <= lim and g["low"] <= lim else 0.0


def ref_spinning_top(c):
    g = geometry(c)
    if g["rng"] <= 0 or g["body"] == 0 or abs(g["body"]) > 0.3 * g["rng"]:
        return 0.0
    t = 2 * abs(g["body"])
    return sign(g["body"]) if g["up"] >= t and g["low"] >= t else 0.0


def ref_belt_hold(c):
    g = geometry(c)
    if g["rng"] <= 0 or abs(g["body"]) < 0.5 * g["rng"]:
        return 0.0
    if g["body"] > 0 and g["o"] - g["l"] <= 0.05 * g["rng"]:
        return 1.0
    if g["body"] < 0 and g["h"] - g["o"] <= 0.05 * g["rng"]:
        return -1.0
    return 0.0


def doji06(g):
    return g["rng"] > 0 and not abs(g["body"]) > 0.1 * g["rng"]


def ref_dragonfly(c):
    g = geometry(c)
    return 1.0 if doji06(g) and g["up"] <= 0.1 * g["rng"] and g["low"] >= 0.5 * g["rng"] else 0.0


def ref_gravestone(c):
    g = geometry(c)
    return -1.0 if doji06(g) and g["up"] >= 0.5 * g["rng"] and g["low"] <= 0.1 * g["rng"] else 0.0


def ref_long_legged(c):
    g = geometry(c)
    return 1.0 if doji06(g) and g["up"] >= 0.3 * g["rng"] and g["low"] >= 0.3 * g["rng"] else 0.0


def ref_rickshaw(c):
    g = geometry(c)
    if not doji06(g) or g["up"] < 0.3 * g["rng"] or g["low"] < 0.3 * g["rng"]:
        return 0.0
    pos = (midpoint(g["o"], g["c"]) - g["l"]) / g["rng"]
    return 1.0 if 0.4 <= pos <= 0.6 else 0.0


def ref_high_wave(c):
    g = geometry(c)
    return 1.0 if g["rng"] > 0 and g["up"] >= 0.4 * g["rng"] and g["low"] >= 0.4 * g["rng"] else 0.0


def ref_doji(signed):
    def f(c):
        g = geometry(c)
        if g["rng"] <= 0 or abs(g["body"]) > g["rng"] * 0.1:
            return 0.0
        if not signed:
            return 1.0
        p = (midpoint(g["o"], g["c"]) - g["l"]) / g["rng"]
        return 1.0 if p > 0.6666666666666666 else -1.0 if p < 0.3333333333333333 else 0.0
    return f


def ref_takuri(c):
    g = geometry(c)
    if g["rng"] <= 0 or abs(g["body"]) > 0.1 * g["rng"]:
        return 0.0
    return 1.0 if g["up"] <= 0.05 * g["rng"] and 0.7 * g["rng"] <= g["low"] else 0.0


def ref_hammer(long_lower, code):
    def f(c):
        g = geometry(c)
        if g["rng"] <= 0 or g["body"] == 0:
            return 0.0
        b = abs(g["body"])
        short, long_ = (g["up"], g["low"]) if long_lower else (g["low"], g["up"])
        return code if short <= b and b + b <= long_ else 0.0
    return f


def ref_marubozu_end(open_end):
    def f(c):
        g = geometry(c)
        if g["rng"] <= 0 or 0.7 * g["rng"] > abs(g["body"]):
            return 0.0
        lim = 0.05 * g["rng"]
        up_shadow = g["o"] - g["l"] if open_end else g["h"] - g["c"]
        down_shadow = g["h"] - g["o"] if open_end else g["c"] - g["l"]
        if g["body"] > 0 and up_shadow <= lim:
            return 1.0
        if g["body"] < 0 and down_shadow <= lim:
            return -1.0
        return 0.0
    return f


def ref_tweezer(p, c):
    def eq(a, b):
        return abs(a - b) <= 0.001 * max(abs(a), abs(b))
    return 1.0 if eq(p[2], c[2]) else -1.0 if eq(p[1], c[1]) else 0.0


def ref_piercing(p, c):
    po, ph, pl, pc = p[:4]
    co, ch, cl, cc = c[:4]
    mid = midpoint(po, pc)
    if co < pl and cc > co and po > pc and cc < po and cc > mid:
        return 1.0
    if co > ph and cc < co and pc > po and cc > po and cc < mid:
        return -1.0
    return 0.0


def ref_doji_star(p, c):
    gp, gc = geometry(p), geometry(c)
    if gc["rng"] <= 0 or gp["rng"] <= 0:
        return 0.0
    if abs(gp["body"]) < 0.5 * gp["rng"] or abs(gc["body"]) > 0.1 * gc["rng"]:
        return 0.0
    if gp["body"] < 0 and gp["c"] > max(gc["o"], gc["c"]):
        return 1.0
    if gp["body"] > 0 and gp["c"] < min(gc["o"], gc["c"]):
        return -1.0
    return 0.0


def ref_counterattack(p, c):
    gp, gc = geometry(p), geometry(c)
    if abs(gc["body"]) < 0.5 * gc["rng"] or abs(gp["body"]) < 0.5 * gp["rng"]:
        return 0.0
    if abs(gc["c"] - gp["c"]) > (gc["rng"] + gp["rng"]) * (0.5 * 0.05):
        return 0.0
    if gc["body"] > 0 and gp["body"] < 0:
        return 1.0
    if gc["body"] < 0 and gp["body"] > 0:
        return -1.0
    return 0.0


def ref_homing_pigeon(p, c):
    po, pc, co, cc = p[0], p[3], c[0], c[3]
    return 1.0 if po > pc and cc >= pc and co > cc and co <= po and po - pc > co - cc else 0.0


def ref_on_neck(p, c):
    po, pl, pc, rng = p[0], p[2], p[3], p[1] - p[2]
    co, cc = c[0], c[3]
    ok = rng > 0 and po > pc and po - pc >= 0.5 * rng and cc > co and co < pl and abs(cc - pl) <= 0.05 * rng
    return -1.0 if ok else 0.0


# (class, constructor args, reference, codes the class can give)
ONE_CANDLE = [
    (q.Marubozu, (), ref_marubozu, {1.0, -1.0, 0.0}),
    (q.SpinningTop, (), ref_spinning_top, {1.0, -1.0, 0.0}),
    (q.BeltHold, (), ref_belt_hold, {1.0, -1.0, 0.0}),
    (q.DragonflyDoji, (), ref_dragonfly, {1.0, 0.0}),
    (q.GravestoneDoji, (), ref_gravestone, {-1.0, 0.0}),
    (q.LongLeggedDoji, (), ref_long_legged, {1.0, 0.0}),
    (q.RickshawMan, (), ref_rickshaw, {1.0, 0.0}),
    (q.HighWave, (), ref_high_wave, {1.0, 0.0}),
    (q.Doji, (), ref_doji(False), {1.0, 0.0}),
    (q.Doji, (True,), ref_doji(True), {1.0, -1.0, 0.0}),
    (q.Takuri, (), ref_takuri, {1.0, 0.0}),
    (q.Hammer, (), ref_hammer(True, 1.0), {1.0, 0.0}),
    (q.HangingMan, (), ref_hammer(True, -1.0), {-1.0, 0.0}),
    (q.InvertedHammer, (), ref_hammer(False, 1.0), {1.0, 0.0}),
    (q.ShootingStar, (), ref_hammer(False, -1.0), {-1.0, 0.0}),
    (q.OpeningMarubozu, (), ref_marubozu_end(True), {1.0, -1.0, 0.0}),
    (q.ClosingMarubozu, (), ref_marubozu_end(False), {1.0, -1.0, 0.0}),
]
TWO_CANDLE = [
    (q.Tweezer, ref_tweezer, {1.0, -1.0, 0.0}),
    (q.PiercingDarkCloud, ref_piercing, {1.0, -1.0, 0.0}),
    (q.DojiStar, ref_doji_star, {1.0, -1.0, 0.0}),
    (q.Counterattack, ref_counterattack, {1.0, -1.0, 0.0}),
    (q.HomingPigeon, ref_homing_pigeon, {1.0, 0.0}),
    (q.OnNeck, ref_on_neck, {-1.0, 0.0}),
]


def grid_candles(top, scale=1.0, shift=0.0):
    """Every valid candle with prices on the grid 0..top, times `scale`, plus `shift`."""
    out = []
    for lo in range(top + 1):
        for h in range(lo, top + 1):
            for o, c in itertools.product(range(lo, h + 1), repeat=2):
                out.append(c6(*(v * scale + shift for v in (o, h, lo, c))))
    return out


GRID = grid_candles(20) + grid_candles(10, 0.1) + grid_candles(10, 7.3, -50.0)


@pytest.mark.parametrize("cls,args,ref,codes", ONE_CANDLE, ids=lambda v: getattr(v, "__name__", None))
def test_one_candle_rules_against_reference(cls, args, ref, codes):
    want = [ref(c) for c in GRID]
    assert set(want) == codes  # the grid meets every outcome
    assert_rows(cls(*args).batch(*columns(GRID)), want)
    obj = cls(*args)
    assert_rows([obj.update(c) for c in GRID[:3000]], want[:3000])


def pair_sequence(n, seed):
    """Consecutive candles from a small grid: equal prices, touching opens and
    closes and exact fractions of ranges turn up often."""
    rnd = random.Random(seed)
    small = grid_candles(10, 1.0) + [c6(o + 3, h + 3, lo + 3, c + 3) for (o, h, lo, c, _, _) in grid_candles(6, 1.0)]
    return [rnd.choice(small) for _ in range(n)]


@pytest.mark.parametrize("cls,ref,codes", TWO_CANDLE, ids=lambda v: getattr(v, "__name__", None))
def test_two_candle_rules_against_reference(cls, ref, codes):
    seq = pair_sequence(60000, seed=hash(cls.__name__) % 1000)
    want = [None] + [ref(p, c) for p, c in zip(seq, seq[1:])]
    assert set(want[1:]) == codes
    assert_rows(cls().batch(*columns(seq)), want)
    obj = cls()
    assert_rows([obj.update(c) for c in seq[:3000]], want[:3000])


# ---------------------------------------------------------------- worked examples
# (class, candles (open, high, low, close) oldest first, code of the last)

EXAMPLES = [
    (q.Marubozu, [(1, 20, 0, 19)], 1.0),
    (q.Marubozu, [(19, 20, 0, 1)], -1.0),
    (q.Marubozu, [(1.5, 20, 0, 19)], 0.0),
    (q.SpinningTop, [(4, 10, 0, 6)], 1.0),
    (q.SpinningTop, [(6, 10, 0, 4)], -1.0),
    (q.SpinningTop, [(5, 10, 0, 5)], 0.0),
    (q.BeltHold, [(0, 10, 0, 8)], 1.0),
    (q.BeltHold, [(0.5, 10, 0, 8)], 1.0),
    (q.BeltHold, [(0, 10, 0, 5)], 1.0),
    (q.BeltHold, [(0, 10, 0, 4)], 0.0),
    (q.BeltHold, [(10, 10, 0, 2)], -1.0),
    (q.DragonflyDoji, [(10, 10, 0, 10)], 1.0),
    (q.GravestoneDoji, [(0, 10, 0, 0)], -1.0),
    (q.LongLeggedDoji, [(5, 10, 0, 5)], 1.0),
    (q.LongLeggedDoji, [(3, 10, 0, 3)], 1.0),
    (q.LongLeggedDoji, [(2.9, 10, 0, 3)], 0.0),
    (q.LongLeggedDoji, [(3.5, 10, 0, 3.5)], 1.0),
    (q.RickshawMan, [(5, 10, 0, 5)], 1.0),
    (q.RickshawMan, [(4, 10, 0, 4)], 1.0),
    (q.RickshawMan, [(6, 10, 0, 6)], 1.0),
    (q.RickshawMan, [(3.5, 10, 0, 3.5)], 0.0),
    (q.HighWave, [(4, 10, 0, 6)], 1.0),
    (q.HighWave, [(4, 10, 0, 6.5)], 0.0),
    (q.Doji, [(10, 11, 9, 10)], 1.0),
    (q.Doji, [(5, 10, 0, 6)], 1.0),
    (q.Doji, [(5, 10, 0, 6.0000001)], 0.0),
    (q.Takuri, [(9.0, 10, 0, 9.5)], 1.0),
    (q.Hammer, [(9, 10, 7, 10)], 1.0),
    (q.HangingMan, [(9, 10, 7, 10)], -1.0),
    (q.Hammer, [(10, 10, 7, 9)], 1.0),
    (q.HangingMan, [(10, 10, 7, 9)], -1.0),
    (q.Hammer, [(10, 10, 7, 10)], 0.0),
    (q.InvertedHammer, [(9, 12, 9, 10)], 1.0),
    (q.ShootingStar, [(9, 12, 9, 10)], -1.0),
    (q.InvertedHammer, [(9, 11.9, 9, 10)], 0.0),
    (q.ShootingStar, [(9, 11.9, 9, 10)], 0.0),
    (q.OpeningMarubozu, [(10, 20, 10, 17)], 1.0),
    (q.ClosingMarubozu, [(10, 20, 10, 17)], 0.0),
    (q.OpeningMarubozu, [(10, 10, 2.7, 3)], -1.0),
    (q.ClosingMarubozu, [(10, 10, 2.7, 3)], -1.0),
    (q.Tweezer, [(100.5, 101, 100.0, 100.5), (100.5, 101, 100.1, 100.5)], 1.0),
    (q.Tweezer, [(100.5, 101, 100.0, 100.5), (100.5, 103, 100.2, 100.5)], 0.0),
    (q.Tweezer, [(100.5, 101, 100.0, 100.5), (100.5, 101, 100.0, 100.5)], 1.0),
    (q.Tweezer, [(0, 1, 0, 0), (0, 5, 0, 0)], 1.0),
    (q.PiercingDarkCloud, [(110, 111, 99, 100), (98, 108, 97, 106)], 1.0),
    (q.PiercingDarkCloud, [(110, 111, 99, 100), (98, 108, 97, 105)], 0.0),
    (q.PiercingDarkCloud, [(100, 111, 99, 110), (112, 113, 102, 104)], -1.0),
    (q.PiercingDarkCloud, [(100, 111, 99, 110), (112, 113, 102, 105)], 0.0),
    (q.PiercingDarkCloud, [(110, 111, 99, 100), (99, 108, 99, 106)], 0.0),
    (q.PiercingDarkCloud, [(110, 111, 99, 100), (98, 110, 97, 110)], 0.0),
    (q.DojiStar, [(110, 111, 99, 100), (98, 99, 97, 98.1)], 1.0),
    (q.DojiStar, [(110, 111, 99, 100), (98, 99, 97, 98.3)], 0.0),
    (q.DojiStar, [(110, 111, 99, 100), (98, 98, 98, 98)], 0.0),
    (q.DojiStar, [(10, 10, 0, 5), (0, 1, -9, -1)], 1.0),  # half-range body; doji body exactly a tenth
    (q.Counterattack, [(100, 101, 89, 90), (80, 91, 79, 90.2)], 1.0),
    (q.Counterattack, [(100, 101, 89, 90), (80, 91, 79, 90.7)], 0.0),
    (q.Counterattack, [(100, 100, 90, 90), (81, 90.5, 80.5, 90.5)], 1.0),  # closes exactly the limit 0.5 apart
    (q.Counterattack, [(100, 100, 89.99999999999999, 89.99999999999999), (81, 90.5, 80.5, 90.5)], 0.0),
    (q.Counterattack, [(90, 101, 89, 100), (80, 91, 79, 90.2)], 0.0),
    (q.HomingPigeon, [(110, 111, 99, 100), (108, 109, 101, 102)], 1.0),
    (q.HomingPigeon, [(110, 111, 99, 100), (110, 111, 99, 100)], 0.0),
    (q.HomingPigeon, [(110, 111, 99, 100), (110, 111, 99, 105)], 1.0),
    (q.OnNeck, [(110, 111, 99, 100), (97, 99.5, 96, 99.4)], -1.0),
    (q.OnNeck, [(110, 111, 99, 100), (97, 100, 96, 99.7)], 0.0),
    (q.OnNeck, [(10, 10, 0, 0), (-1, 0.5, -1, 0.5)], -1.0),  # exactly 0.05 x range above the low
    (q.OnNeck, [(10, 10, 0, 0), (-1, 0, -1, -0.5)], -1.0),  # and below it
    (q.OnNeck, [(10, 10, 10, 10), (9, 10, 8, 10)], 0.0),
]


@pytest.mark.parametrize("cls,cs,code", EXAMPLES, ids=[f"{e[0].__name__}-{i}" for i, e in enumerate(EXAMPLES)])
def test_worked_examples(cls, cs, code):
    obj = cls()
    outs = [obj.update(c6(*c)) for c in cs]
    assert outs[:-1] == [None] * (len(cs) - 1)
    assert outs[-1] == code and type(outs[-1]) is float
    assert_rows(cls().batch(*columns([c6(*c) for c in cs])), outs)


SIGNED_DOJI = [
    ((10, 11, 9, 10), 0.0),  # body in the middle third
    ((10.9, 11, 9, 10.9), 1.0),
    ((9.1, 11, 9, 9.1), -1.0),
    ((1.9, 3, 0, 2.1), 0.0),  # the body's midpoint exactly two thirds up
    ((0.9, 3, 0, 1.1), 0.0),  # exactly one third
    ((10, 10, 10, 10), 0.0),
]


@pytest.mark.parametrize("candle,code", SIGNED_DOJI)
def test_signed_doji(candle, code):
    assert q.Doji(signed=True).update(c6(*candle)) == code


def test_doji_flag():
    assert q.Doji(True).is_signed() is True and q.Doji().is_signed() is False
    np = pytest.importorskip("numpy")
    assert q.Doji(np.bool_(True)).is_signed() is True and q.Doji(signed=np.bool_(False)).is_signed() is False
    d = q.Doji(signed=True)
    d.update(c6(10.9, 11, 9, 10.9))
    d.reset()
    assert d.is_signed() is True and d.update(c6(9.1, 11, 9, 9.1)) == -1.0


ALL = [e[0] for e in ONE_CANDLE] + [e[0] for e in TWO_CANDLE]


def test_flat_candle_gives_zero():
    flat = c6(5, 5, 5, 5)
    for cls in {e[0] for e in ONE_CANDLE}:
        assert cls().update(flat) == 0.0, cls.__name__
    assert q.Doji(True).update(flat) == 0.0
    for cls, _, _ in TWO_CANDLE:
        obj = cls()
        obj.update(flat)
        assert obj.update(flat) in (0.0, 1.0), cls.__name__  # equal lows make a tweezer bottom
    t = q.Tweezer()
    t.update(flat)
    assert t.update(flat) == 1.0


# ---------------------------------------------------------------- the frame


def test_one_candle_classes_answer_at_once():
    xs = candles(50, seed=4)
    for cls in {e[0] for e in ONE_CANDLE}:
        obj = cls()
        assert obj.warmup_period() == 1 and obj.is_ready() is False
        assert type(obj.update(xs[0])) is float and obj.is_ready() is True
        out = cls().batch(*columns(xs))
        assert not any(math.isnan(v) for v in out)


def test_two_candle_window_readiness_and_reset():
    for cls, _, _ in TWO_CANDLE:
        obj = cls()
        assert obj.warmup_period() == 2
        assert obj.update(c6(110, 111, 99, 100)) is None and obj.is_ready() is False
        assert type(obj.update(c6(1, 2, 0, 1))) is float and obj.is_ready() is True  # ready even on 0.0
        # A batch after one update answers on its first row; after reset it starts over.
        obj.reset()
        assert obj.is_ready() is False
        obj.update(c6(110, 111, 99, 100))
        assert not math.isnan(obj.batch([98], [108], [97], [106])[0])
        obj.reset()
        assert math.isnan(obj.batch([98], [108], [97], [106])[0])
        assert obj.warmup_period() == 2


def test_batch_failing_row_keeps_the_rows_before_it():
    seq = [c6(110, 111, 99, 100 + k) for k in range(4)] + [c6(110, 111, 99, 100), c6(110, 111, 99, 104)]
    cols = columns(seq)
    cols[3][5] = math.nan
    obj = q.PiercingDarkCloud()
    with pytest.raises(ValueError) as info:
        obj.batch(*cols)
    assert str(info.value) == "invalid candle: open, high, low, close must all be finite"
    assert obj.is_ready() is True
    # The next candle is judged against row 4; against row 3 it would give 0.0.
    assert obj.update(c6(98, 108, 97, 106)) == 1.0


def test_batch_row_checks_in_order():
    obj = q.Marubozu()
    # low above high and open above high: the earlier check is reported
    with pytest.raises(ValueError, match="^invalid candle: high must be >= low$"):
        obj.batch([12.0], [10.0], [11.0], [10.5])
    # the checks are inclusive: open at the high and close at the low pass
    assert list(obj.batch([10.0], [10.0], [2.0], [2.0])) == [-1.0]
    with pytest.raises(ValueError, match="^open, high, low, close must be equal length$"):
        obj.batch([1.0] * 3, [1.0] * 3, [1.0] * 3, [1.0] * 2)


def test_invalid_candle_between_valid_ones_changes_nothing():
    obj = q.HomingPigeon()
    obj.update(c6(110, 111, 99, 100))
    with pytest.raises(ValueError, match="^invalid candle: high must be >= low$"):
        obj.update((108, 100, 101, 102, 0.0, 0))
    with pytest.raises(ValueError, match="^invalid candle: volume must be non-negative$"):
        obj.update((108, 109, 101, 102, -1.0, 0))
    assert obj.update(c6(108, 109, 101, 102)) == 1.0


def test_reset_keeps_the_constants():
    xs = candles(300, seed=8) + [c6(1, 20, 0, 19), c6(100.5, 101, 100.0, 100.5), c6(100.5, 101, 100.1, 100.5)]
    for cls in (q.Marubozu, q.SpinningTop, q.BeltHold, q.Tweezer, q.Counterattack):
        used = cls()
        used.batch(*columns(xs[:50]))
        used.reset()
        assert_rows(used.batch(*columns(xs)), cls().batch(*columns(xs)))


def test_extreme_prices_give_codes():
    """Ranges and bodies that overflow to infinity still give one of the codes."""
    big = 1.7976931348623157e308
    cs = [c6(-big, big, -big, big), c6(big, big, -big, -big), c6(0, big, -big, 0), c6(big, big, big, big),
          c6(-big, -big, -big, -big), c6(1e308, big, -1e308, -1e308), c6(-5e-324, 5e-324, -5e-324, 5e-324)]
    seq = [a for a in cs for _ in range(2)] + cs[::-1] + cs
    for cls in ALL + [lambda: q.Doji(True)]:
        obj = cls()
        outs = [obj.update(c) for c in seq]
        assert set(outs[1:]) <= {1.0, -1.0, 0.0}
        assert_rows(cls().batch(*columns(seq)), outs)


BAD_ROWS = [  # (column, value, message)
    (3, math.nan, "open, high, low, close must all be finite"),
    (1, -math.inf, "open, high, low, close must all be finite"),
    (2, 1e9, "high must be >= low"),
    (0, 1e9, "high must be >= low"),  # open above high too, but the range check comes first
    (3, -1e9, "low must be <= open and <= close"),
]


@pytest.mark.parametrize("cls", [q.PiercingDarkCloud, q.Hammer, q.Doji])
@pytest.mark.parametrize("at", [0, 1, 1023, 1024, 1025, 2047, 2500])
def test_failing_row_anywhere_in_a_long_batch(cls, at):
    """Rows run in blocks; a failing row in any of them stops the batch there,
    with the rows before it applied and none after."""
    seq = pair_sequence(3000, seed=at)
    for j, (col, value, message) in enumerate(BAD_ROWS):
        data = columns(seq)
        data[col][at] = value
        if col == 0 and value == 1e9:
            data[2][at] = 2e9
        obj = cls()
        with pytest.raises(ValueError) as info:
            obj.batch(*data)
        assert str(info.value) == "invalid candle: " + message
        twin = cls()
        for c in seq[:at]:
            twin.update(c)
        assert obj.is_ready() is twin.is_ready()
        more = pair_sequence(50, seed=j)
        assert_rows([obj.update(c) for c in more], [twin.update(c) for c in more])
