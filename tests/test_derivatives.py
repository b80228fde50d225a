"""Derivatives measures: the worked examples, references written from the
rules (the funding mean and z-score with their re-summation rhythms), the
order in which each class applies its input rules, and the refusals."""

import math
import random

import pytest

import quorix as q
from contract import assert_rows

NAN, INF = math.nan, math.inf
FUNDING = "invalid derivatives tick: funding_rate must be finite"
PRICE = "invalid derivatives tick: mark_price, index_price and futures_price must be finite and positive"
QUANTITY = ("invalid derivatives tick: open interest, sizes, volumes and liquidations must be finite and "
            "non-negative")


def feed(obj, ticks):
    return [obj.update(*t) if isinstance(t, tuple) else obj.update(t) for t in ticks]


# ---------------------------------------------------------------- worked examples


EXAMPLES = [
    (q.FundingRate(), [0.0001, -0.0003], [0.0001, -0.0003]),
    (q.FundingImpliedApr(1095), [0.0001], [0.0001 * 1095]),
    (q.FundingBasis(), [(101.0, 100.0)], [0.01]),
    (q.PerpetualPremiumIndex(), [(101.0, 100.0)], [0.01]),
    (q.TermStructureBasis(), [(105.0, 100.0)], [0.05]),
    (q.CalendarSpread(), [(105.0, 100.0)], [0.05]),
    (q.FundingRateMean(3), [1, 2, 3, 4], [None, None, 2.0, 3.0]),
    (q.FundingRateZScore(3), [1, 2, 3], [None, None, (3 - 2) / math.sqrt(2 / 3)]),
    (q.FundingRateZScore(3), [1.0, 1.0, 1.0], [None, None, 0.0]),
    (q.FundingRateZScore(1), [1.0, 5.0, -2.0], [0.0, 0.0, 0.0]),
    (q.OIPriceDivergence(1), [(100, 50), (110, 55), (121, 55)], [None, 0.0, 0.1]),
    (q.OIPriceDivergence(1), [(0, 50), (10, 55)], [None, -0.1]),
    (q.OIWeighted(), [(100, 0), (110, 1), (120, 3)], [100.0, 110.0, 117.5]),
    (q.OpenInterestDelta(), [5, 7], [None, 2.0]),
    (q.OpenInterestMomentum(2), [100, 110, 120, 0], [None, None, 20.0, -100.0]),
    (q.OpenInterestMomentum(2), [0, 110, 120], [None, None, 0.0]),
    (q.OiToVolumeRatio(), [(50, 0, 0), (50, 10, 15)], [0.0, 2.0]),
    (q.LongShortRatio(), [(3, 0), (3, -0.0), (3, 1.5)], [0.0, 0.0, 2.0]),
    (q.TakerBuySellRatio(), [(3, 0), (3, 1.5)], [0.0, 2.0]),
    (q.LiquidationFeatures(), [(3, 1), (0, 0)], [(3.0, 1.0, 2.0, 4.0, 0.5), (0.0, 0.0, 0.0, 0.0, 0.0)]),
    (q.EstimatedLeverageRatio(), [(NAN, 5), (10, 0), (10, -5), (-10, 5)], [None, 0.0, 0.0, -2.0]),
]


@pytest.mark.parametrize("obj,ticks,want", EXAMPLES, ids=[f"{type(e[0]).__name__}-{i}" for i, e in enumerate(EXAMPLES)])
def test_worked_examples(obj, ticks, want):
    assert_rows(feed(obj, ticks), want)


def test_worked_batches():
    assert_rows(q.FundingRateMean(3).batch([1, 2, 3, 4]), [None, None, 2.0, 3.0])
    assert_rows(q.OpenInterestDelta().batch([1, 4]), [None, 3.0])
    assert_rows(q.EstimatedLeverageRatio().batch([10, INF], [5, 5]), [2.0, None])
    m = q.LiquidationFeatures().batch([3, 0], [1, 0])
    assert m.shape == (2, 5) and m.tolist() == [[3.0, 1.0, 2.0, 4.0, 0.5], [0.0] * 5]
    assert q.LiquidationFeatures().batch([], []).shape == (0, 5)


def test_oi_weighted_reset_restarts_the_sums():
    o = q.OIWeighted()
    feed(o, [(100, 0), (110, 1), (120, 3)])
    o.reset()
    assert o.update(90, 0) == 90.0


def test_estimated_leverage_ratio_skips_non_finite_input():
    o = q.EstimatedLeverageRatio()
    assert o.update(NAN, 5) is None and o.update(1, INF) is None and not o.is_ready()
    assert o.update(10, 0) == 0.0 and o.is_ready()


# ---------------------------------------------------------------- references


def mean_reference(xs, w):
    """The funding mean as its rules run: add first, re-sum W + 1 values from
    -0.0 every W updates, then let the oldest go."""
    ring, total, count, out = [], 0.0, 0, []
    for x in xs:
        ring.append(x)
        total = total + x
        count += 1
        if count >= w:
            acc = -0.0
            for v in ring:
                acc += v
            total, count = acc, 0
        if len(ring) > w:
            total = total - ring.pop(0)
        out.append(total / w if len(ring) == w else None)
    return out


def zscore_reference(xs, w):
    ring, k, s1, s2, count, out = [], None, 0.0, 0.0, 0, []
    for x in xs:
        if len(ring) == w:
            d = ring.pop(0) - k
            s1, s2 = s1 - d, s2 - d * d
        ring.append(x)
        if k is None:
            k = x
        d = x - k
        s1, s2 = s1 + d, s2 + d * d
        count += 1
        if count >= w:
            t = 0.0
            for v in ring:
                t += v
            m = t / len(ring)
            k, s1, s2 = m, 0.0, 0.0
            for v in ring:
                s1 += v - m
                s2 += (v - m) * (v - m)
            count = 0
        if len(ring) < w:
            out.append(None)
            continue
        a, b = s1 / w, s2 / w
        var = b - a * a
        if not var > 0.0:
            var = 0.0
        out.append(0.0 if var == 0.0 else (x - (a + k)) / math.sqrt(var))
    return out


def rates(n, seed):
    rnd = random.Random(seed)
    return [rnd.gauss(1e-4, 3e-4) * rnd.choice((1e-3, 1.0, 1e3)) for _ in range(n)]


@pytest.mark.parametrize("w", [1, 2, 3, 7, 50])
def test_mean_and_zscore_follow_their_operation_order(w):
    xs = rates(400, w)
    assert_rows(feed(q.FundingRateMean(w), xs), mean_reference(xs, w))
    assert_rows(q.FundingRateMean(w).batch(xs), mean_reference(xs, w))
    assert_rows(feed(q.FundingRateZScore(w), xs), zscore_reference(xs, w))


def test_mean_of_one_keeps_the_rounding_of_add_then_remove():
    xs = [0.1, 0.2, 0.3]
    assert_rows(feed(q.FundingRateMean(1), xs), [0.1, (0.1 + 0.2) - 0.1, (0.2 + 0.3) - 0.2])
    assert (0.1 + 0.2) - 0.1 != 0.2


def test_windowed_readiness_and_reset():
    z = q.FundingRateZScore(3)
    feed(z, [1, 2, 3])
    assert z.is_ready()
    z.reset()
    assert not z.is_ready() and feed(z, [4, 5]) == [None, None]
    m = q.OpenInterestMomentum(2)
    assert feed(m, [1, 2]) == [None, None] and not m.is_ready()
    assert m.update(3) == 200.0 and m.is_ready()


# ---------------------------------------------------------------- rules and their order


REFUSALS = [
    (q.FundingRate, (), (NAN,), FUNDING),
    (q.FundingRateMean, (3,), (INF,), FUNDING),
    (q.FundingBasis, (), (101.0, 0.0), PRICE),
    (q.FundingBasis, (), (-1.0, 100.0), PRICE),
    (q.FundingBasis, (), (101.0, -0.0), PRICE),
    (q.PerpetualPremiumIndex, (), (5e-324, NAN), PRICE),
    (q.OIPriceDivergence, (1,), (-1.0, NAN), PRICE),  # the price rule first
    (q.OIPriceDivergence, (1,), (-5e-324, 1.0), QUANTITY),
    (q.OIWeighted, (), (NAN, -1.0), PRICE),  # the price rule first
    (q.OIWeighted, (), (1.0, -1.0), QUANTITY),
    (q.OiToVolumeRatio, (), (50, -1, 0), QUANTITY),
    (q.LongShortRatio, (), (INF, 1), QUANTITY),
    (q.LiquidationFeatures, (), (1, -INF), QUANTITY),
]


@pytest.mark.parametrize("cls,args,tick,message", REFUSALS, ids=[f"{r[0].__name__}{r[2]}" for r in REFUSALS])
def test_refused_inputs(cls, args, tick, message):
    obj = cls(*args)
    with pytest.raises(ValueError) as info:
        obj.update(*tick)
    assert str(info.value) == message
    assert not obj.is_ready()


def test_accepted_edges():
    assert q.FundingBasis().update(5e-324, 5e-324) == 0.0
    assert q.OpenInterestDelta().update(-0.0) is None
    assert q.LongShortRatio().update(-0.0, 2.0) == 0.0


def test_batch_stops_at_the_refused_row():
    m = q.FundingRateMean(1)
    with pytest.raises(ValueError, match="^" + FUNDING + "$"):
        m.batch([0.1, NAN, 0.2])
    assert m.is_ready()
    assert m.update(0.2) == (0.1 + 0.2) - 0.1


def test_unequal_columns_leave_the_state():
    b = q.FundingBasis()
    with pytest.raises(ValueError) as info:
        b.batch([1.0, 2.0], [1.0])
    assert str(info.value) == "mark_price and index_price must be equal length"
    assert not b.is_ready()
    assert len(b.batch([], [])) == 0 and not b.is_ready()
