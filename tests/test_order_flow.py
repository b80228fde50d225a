"""Order-book and trade-flow measures: each class against an independent
plain-Python reference over random books and trades (bit for bit), the worked
examples as tables, the input checks in their order, and the batch rule that
rows before a bad one stay applied."""

import math
import struct
from collections import deque

import pytest

import quorix as q
from contract import books, trades
from helpers import dwarfs, log_ratio

NAN, INF = math.nan, math.inf


def bits(v):
    return None if v is None else struct.pack("<d", v)


def same_stream(got, want):
    assert [bits(v) for v in got] == [bits(v) for v in want]


def mid2(a, b):
    h = 8.988465674311579e307
    return (a + b) * 0.5 if abs(a) <= h and abs(b) <= h else a * 0.5 + b * 0.5


# ---------------------------------------------------------------- references


def imbalance(b, a):
    s = b + a
    return 0.0 if s <= 0 else (b - a) / s


def total(xs):
    s = 0.0
    for x in xs:
        s += x
    return s


def ref_depth_slope(bp, bs, ap, as_):
    m = mid2(bp[0], ap[0])
    if len(bp) < 2 or len(ap) < 2:
        return 0.0

    def slope(px, sz, bid):
        sd = sd2 = sdc = sc = c = 0.0
        for p, z in zip(px, sz):
            d = m - p if bid else p - m
            c += z
            sd += d
            sd2 += d * d
            sdc += d * c
            sc += c
        n = float(len(px))
        den = n * sd2 - sd * sd
        return 0.0 if den == 0.0 else (n * sdc - sc * sd) / den

    return mid2(slope(bp, bs, True), slope(ap, as_, False))


def ref_microprice(bp, bs, ap, as_):
    s = bs[0] + as_[0]
    return mid2(bp[0], ap[0]) if s <= 0 else (bs[0] * ap[0] + bp[0] * as_[0]) / s


MEMORYLESS = [
    (q.OrderBookImbalanceTop1, lambda bp, bs, ap, as_: imbalance(bs[0], as_[0])),
    (q.OrderBookImbalanceFull, lambda bp, bs, ap, as_: imbalance(total(bs), total(as_))),
    (lambda: q.OrderBookImbalanceTopN(2), lambda bp, bs, ap, as_: imbalance(total(bs[:2]), total(as_[:2]))),
    (q.QuotedSpread, lambda bp, bs, ap, as_: ((ap[0] - bp[0]) / mid2(bp[0], ap[0])) * 10000.0),
    (q.Microprice, ref_microprice),
    (q.DepthSlope, ref_depth_slope),
]


def ref_ofi(period, snaps):
    out, prev, flows, s, pushes = [], None, deque(), 0.0, 0
    for bp, bs, ap, as_ in snaps:
        cur = (bp[0], bs[0], ap[0], as_[0])
        if prev is None:
            prev = cur
            out.append(None)
            continue
        pb, pbs, pa, pas = prev
        b, bsz, a, asz = cur
        flow = (float(b >= pb) * bsz - float(b <= pb) * pbs) - (float(a <= pa) * asz - float(a >= pa) * pas)
        prev = cur
        if len(flows) == period:
            s -= flows.popleft()
        flows.append(flow)
        s = s + flow
        pushes += 1
        if pushes == period:
            s, pushes = sum_from(-0.0, flows), 0
        out.append(s if len(flows) == period else None)
    return out


def sum_from(start, xs):
    s = start
    for x in xs:
        s += x
    return s


def ref_trade_imbalance(window, ts):
    """Running sums, re-summed from the window (oldest first) when the size
    leaving exceeds 2^10 times every size the window keeps (one of them not
    zero) or a sum is not finite; a side with no size above zero in the
    window holds 0."""
    out, ring, b, s = [], deque(), 0.0, 0.0
    for _, size, buy in ts:
        pair = (size, 0.0) if buy else (0.0, size)
        ring.append(pair)
        b, s = b + pair[0], s + pair[1]
        if len(ring) > window:
            ob, os_ = ring.popleft()
            b, s = b - ob, s - os_
            if dwarfs(ob + os_, [p[0] + p[1] for p in ring]) or not (math.isfinite(b) and math.isfinite(s)):
                b, s = sum_from(0.0, [p[0] for p in ring]), sum_from(0.0, [p[1] for p in ring])
        b = b if any(p[0] > 0 for p in ring) else 0.0
        s = s if any(p[1] > 0 for p in ring) else 0.0
        out.append(None if len(ring) < window else 0.0 if s + b <= 0 else (b - s) / (s + b))
    return out


def ref_sign_autocorrelation(period, ts):
    out, ring = [], deque(maxlen=period)
    for _, _, buy in ts:
        ring.append(1.0 if buy else -1.0)
        if len(ring) < period:
            out.append(None)
            continue
        w = list(ring)
        acc = 0.0
        for i in range(1, period):
            acc += w[i - 1] * w[i]
        out.append(acc / (period - 1.0))
    return out


def ref_cvd(ts):
    out, c = [], 0.0
    for _, size, buy in ts:
        c = c + (size if buy else -size)
        out.append(c)
    return out


def ref_pin(window, ts):
    out, ring = [], deque(maxlen=window)
    for _, _, buy in ts:
        ring.append(1.0 if buy else 0.0)
        if len(ring) < window:
            out.append(None)
            continue
        b, n = float(sum(1 for v in ring if v > 0)), float(window)
        out.append(abs((b - n) + b) / n)
    return out


def ref_vpin(v, nb, ts):
    out, ring, s, closes = [], deque(), 0.0, 0
    buy_v = sell_v = filled = 0.0
    n = float(nb)
    for _, x, buy in ts:
        room = v - filled
        amount = math.fmod(x - room, v) + (room + v * n) if x > room and (x - room) / v > n else x
        while amount > 0:
            f = v - filled
            if math.isnan(f) or amount < f:
                f = amount
            if buy:
                buy_v += f
            else:
                sell_v += f
            filled += f
            if filled >= v:
                if len(ring) == nb:
                    s -= ring.popleft()
                e = abs(buy_v - sell_v)
                ring.append(e)
                s += e
                closes += 1
                if closes == nb:
                    s, closes = sum_from(-0.0, ring), 0
                buy_v = sell_v = filled = 0.0
            amount = amount - f
        out.append(s / (n * v) if len(ring) == nb else None)
    return out


def ref_roll(period, ts):
    out, prev, ring = [], None, deque(maxlen=period)
    for p, _, _ in ts:
        if prev is None:
            prev = p
            out.append(None)
            continue
        ring.append(p - prev)
        prev = p
        if len(ring) < period:
            out.append(None)
            continue
        w = list(ring)
        m = sum_from(-0.0, w) / period
        acc = 0.0
        for i in range(1, period):
            acc += (w[i] - m) * (w[i - 1] - m)
        c = acc / (period - 1.0)
        out.append(2.0 * math.sqrt(-c) if c < 0 else 0.0)
    return out


def amihud_term(r, p, size):
    """|r| / (p * size); where the product leaves the normal range, the price
    scaled by a power of two and the quotient scaled back."""
    value = p * size
    if 2.2250738585072014e-308 <= value <= 1.7976931348623157e308:
        return abs(r) / value
    k = 2.0 ** 600 if p < 1.0 else 2.0 ** -600
    return (abs(r) / ((p * k) * size)) * k


def ref_amihud(period, ts):
    out, prev, cur, ring, s, appends, infinite = [], None, None, deque(), 0.0, 0, 0
    for p, size, _ in ts:
        if size == 0.0:
            out.append(cur)
            continue
        if prev is None:
            prev = p
            out.append(None)
            continue
        r = log_ratio(p, prev)
        prev = p
        gone = 0.0
        if len(ring) == period:
            gone = ring.popleft()
            s -= gone
        qv = amihud_term(r, p, size)
        ring.append(qv)
        s += qv
        # An infinite term is counted while held; the sum is taken again when
        # the last has left, or when the term leaving dwarfs the window.
        if gone > 1024.0 * qv or qv == INF:
            infinite += (qv == INF) - (gone == INF)
            if infinite:
                s = INF
            elif gone == INF or dwarfs(gone, ring):
                s = sum_from(-0.0, ring)
        appends += 1
        if appends == period:
            s, appends = sum_from(-0.0, ring), 0
        if len(ring) < period:
            out.append(None)
            continue
        cur = s / period
        out.append(cur)
    return out


def ref_effective(ts):
    return [((p - m) * (2.0 if buy else -2.0)) / m * 10000.0 for p, _, buy, m in ts]


def ref_realized(h, ts):
    out, ring = [], deque()
    for p, _, buy, m in ts:
        ring.append((1.0 if buy else -1.0, p, m))
        if len(ring) > h:
            s0, p0, m0 = ring.popleft()
            out.append(((p0 - m) * (s0 + s0)) / m0 * 10000.0)
        else:
            out.append(None)
    return out


def ref_kyle(window, ts):
    """The running sums about a pivot, rebuilt about the window means every
    `window` pushes and, between those, once the squares of signed sizes they
    have carried owe a residue beyond 2^-30 of the sizes' central sum."""
    out, prev, ring = [], None, deque()
    x0 = y0 = None
    sums = [0.0, 0.0, 0.0, 0.0]  # dx, dy, dx2, dxdy
    count = 0
    carried, floor, n = 0.0, 0.0, float(window)

    def rebuild():
        m = float(len(ring))
        xs, ys = [a for a, _ in ring], [b for _, b in ring]
        mx = xs[0] if len(set(xs)) == 1 else sum_from(0.0, xs) / m
        my = ys[0] if len(set(ys)) == 1 else sum_from(0.0, ys) / m
        out = [0.0, 0.0, 0.0, 0.0]
        for a, b in ring:
            dx, dy = a - mx, b - my
            out = [out[0] + dx, out[1] + dy, out[2] + dx * dx, out[3] + dx * dy]
        f = 2.0 ** -50 * mx
        return mx, my, out, out[2], n * (f * f + 2.2250738585072014e-308)

    for _, size, buy, mid in ts:
        if prev is None:
            prev = mid
            out.append(None)
            continue
        x, y = (size if buy else -size), mid - prev
        prev = mid
        gone2 = 0.0
        left = len(ring) == window
        if left:
            xo, yo = ring.popleft()
            dx, dy = xo - x0, yo - y0
            gone2 = dx * dx
            sums = [sums[0] - dx, sums[1] - dy, sums[2] - gone2, sums[3] - dx * dy]
        ring.append((x, y))
        if x0 is None:
            x0, y0 = x, y
            f = 2.0 ** -50 * x
            floor = n * (f * f + 2.2250738585072014e-308)
        dx, dy = x - x0, y - y0
        sums = [sums[0] + dx, sums[1] + dy, sums[2] + dx * dx, sums[3] + dx * dy]
        carried = carried + (gone2 + dx * dx)
        count += 1
        if count == window:
            x0, y0, sums, carried, floor = rebuild()
            count = 0
        elif left and carried > 2.0 ** 23 * ((sums[2] - sums[0] * sums[0] * (1.0 / n)) + floor):
            x0, y0, sums, carried, floor = rebuild()
        if len(ring) < window:
            out.append(None)
            continue
        n = float(window)
        mx = sums[0] / n
        var = sums[2] / n - mx * mx
        var = var if var > 0 else 0.0
        out.append(0.0 if var == 0 else (sums[3] / n - mx * (sums[1] / n)) / var)
    return out


def ref_footprint(tick, ts):
    ladder, out = {}, []
    for p, size, buy in ts:
        k = math.floor(p / tick + 0.5)  # positive quotients: half away from zero
        sell, b = ladder.get(k, (0.0, 0.0))
        ladder[k] = (sell, b + size) if buy else (sell + size, b)
        out.append([[float(lv) * tick, *ladder[lv]] for lv in sorted(ladder)])
    return out


# ---------------------------------------------------------------- against the references


SNAPS = books(500, seed=3)
TRADES = trades(600, seed=4)


def with_prints(ts, prints):
    """ts with the prices at the given places replaced: {index: price}."""
    return [(prints[i],) + t[1:] if i in prints else t for i, t in enumerate(ts)]


# Tiny and huge positive prints among the trades: terms that dwarf the window,
# one beyond the double range, two of those held at once, a price repeated at
# 5e-324 (a zero return over a product that underflows).
PRINTED_TRADES = with_prints(TRADES, {40: 1e-300, 90: 5e-324, 140: 1e300, 200: 5e-324, 202: 5e-324,
                                      203: 5e-324, 300: 1e-300})
MID_TRADES = trades(600, seed=5, mid=True)


def updates(obj, xs):
    return [obj.update(*x) for x in xs]


@pytest.mark.parametrize("make,ref", MEMORYLESS)
def test_memoryless_book_measures_match_reference(make, ref):
    same_stream(updates(make(), SNAPS), [ref(*s) for s in SNAPS])


@pytest.mark.parametrize("cls,args,ref,data", [
    (q.OrderFlowImbalance, (1,), lambda xs: ref_ofi(1, xs), SNAPS),
    (q.OrderFlowImbalance, (7,), lambda xs: ref_ofi(7, xs), SNAPS),
    (q.SignedVolume, (), lambda xs: [s if b else -s for _, s, b in xs], TRADES),
    (q.CumulativeVolumeDelta, (), ref_cvd, TRADES),
    (q.TradeImbalance, (1,), lambda xs: ref_trade_imbalance(1, xs), TRADES),
    (q.TradeImbalance, (9,), lambda xs: ref_trade_imbalance(9, xs), TRADES),
    (q.TradeSignAutocorrelation, (5,), lambda xs: ref_sign_autocorrelation(5, xs), TRADES),
    (q.Pin, (6,), lambda xs: ref_pin(6, xs), TRADES),
    (q.Vpin, (20.0, 3), lambda xs: ref_vpin(20.0, 3, xs), TRADES),
    (q.Vpin, (0.3, 50), lambda xs: ref_vpin(0.3, 50, xs), TRADES),
    (q.RollMeasure, (5,), lambda xs: ref_roll(5, xs), TRADES),
    (q.AmihudIlliquidity, (4,), lambda xs: ref_amihud(4, xs), TRADES),
    (q.AmihudIlliquidity, (4,), lambda xs: ref_amihud(4, xs), PRINTED_TRADES),
    (q.AmihudIlliquidity, (1,), lambda xs: ref_amihud(1, xs), PRINTED_TRADES),
    (q.EffectiveSpread, (), ref_effective, MID_TRADES),
    (q.RealizedSpread, (3,), lambda xs: ref_realized(3, xs), MID_TRADES),
    (q.KylesLambda, (2,), lambda xs: ref_kyle(2, xs), MID_TRADES),
    (q.KylesLambda, (11,), lambda xs: ref_kyle(11, xs), MID_TRADES),
])
def test_stateful_measures_match_reference(cls, args, ref, data):
    same_stream(updates(cls(*args), data), ref(data))


def test_footprint_matches_reference():
    got = [m.tolist() for m in q.Footprint(0.25).batch(*zip(*TRADES[:200]))]
    assert got == ref_footprint(0.25, TRADES[:200])


# ---------------------------------------------------------------- worked examples


def book(bid, ask):
    """One snapshot from [(price, size), ...] per side."""
    return ([p for p, _ in bid], [s for _, s in bid], [p for p, _ in ask], [s for _, s in ask])


@pytest.mark.parametrize("make,bid,ask,want", [
    (q.OrderBookImbalanceTop1, [(100, 3)], [(101, 1)], 0.5),
    (q.OrderBookImbalanceTop1, [(100, 0)], [(101, 0)], 0.0),
    (q.OrderBookImbalanceTop1, [(100, 0)], [(101, 2)], -1.0),
    (q.OrderBookImbalanceFull, [(100, 1), (99, 2)], [(101, 3)], 0.0),
    (q.OrderBookImbalanceFull, [(100, 0), (99, -0.0)], [(101, 0)], 0.0),
    (lambda: q.OrderBookImbalanceTopN(2), [(100, 1), (99, 1), (98, 10)], [(101, 1)], (2 - 1) / 3),
    (q.QuotedSpread, [(99.5, 1)], [(100.5, 1)], 100.0),
    (q.Microprice, [(100, 3)], [(101, 1)], 100.75),
    (q.Microprice, [(100, 0)], [(101, 0)], 100.5),
    (q.DepthSlope, [(99, 1), (98, 1)], [(101, 1), (102, 1)], 1.0),
    (q.DepthSlope, [(99, 2), (98, 2)], [(101, 1), (102, 1)], 1.5),
    (q.DepthSlope, [(99, 2)], [(101, 1), (102, 1)], 0.0),
    (q.QuotedSpread, [(1e308, 1)], [(1.5e308, 1)], ((1.5e308 - 1e308) / (0.5e308 + 0.75e308)) * 10000),
])
def test_book_examples(make, bid, ask, want):
    obj = make()
    assert obj.update(*book(bid, ask)) == want
    assert obj.is_ready()


def test_top_n_bounds_match_top1_and_full():
    top1, full = [q.OrderBookImbalanceTop1().update(*s) for s in SNAPS], [q.OrderBookImbalanceFull().update(*s) for s in SNAPS]
    same_stream([q.OrderBookImbalanceTopN(1).update(*s) for s in SNAPS], top1)
    same_stream([q.OrderBookImbalanceTopN(100).update(*s) for s in SNAPS], full)


OFI_SNAPS = [book([(100, 5)], [(101, 5)]), book([(100, 7)], [(101, 5)]),
             book([(100.5, 1)], [(101, 4)]), book([(100, 3)], [(100.5, 2)])]


def test_order_flow_imbalance_example_reset_and_batch():
    o = q.OrderFlowImbalance(2)
    assert o.warmup_period() == 3
    got = []
    for s in OFI_SNAPS:
        got.append(o.update(*s))
        got.append(o.is_ready())
    assert got == [None, False, None, False, 4.0, True, -1.0, True]
    o.reset()
    assert [o.update(*s) for s in (OFI_SNAPS[3], OFI_SNAPS[3])] == [None, None]
    assert list(q.OrderFlowImbalance(2).batch(OFI_SNAPS))[2:] == [4.0, -1.0]
    fresh = q.OrderFlowImbalance(2)
    assert len(fresh.batch([])) == 0 and fresh.update(*OFI_SNAPS[0]) is None


@pytest.mark.parametrize("make,rows,want", [
    (q.SignedVolume, [(2.5, True), (2.5, False), (0.0, False), (-0.0, True), (-0.0, False)], [2.5, -2.5, -0.0, -0.0, 0.0]),
    (q.CumulativeVolumeDelta, [(1, True), (3, False), (0.5, True)], [1.0, -2.0, -1.5]),
    (lambda: q.TradeImbalance(3), [(1, True), (2, False), (3, True), (4, True), (0, False)],
     [None, None, 1 / 3, 5 / 9, 1.0]),
    (lambda: q.TradeImbalance(1), [(1, True), (2, False), (0, True)], [1.0, -1.0, 0.0]),
    # The sell leaving a window without sells takes the residue of the sell
    # sum with it: the buy stands alone.
    (lambda: q.TradeImbalance(1), [(0.2, False), (0.1, False), (0.3, True)], [-1.0, -1.0, 1.0]),
    (lambda: q.TradeSignAutocorrelation(3), [(1, True)] * 3 + [(1, False), (1, True)], [None, None, 1.0, 0.0, -1.0]),
    (lambda: q.TradeSignAutocorrelation(2), [(1, False), (1, False), (1, True)], [None, 1.0, -1.0]),
    (lambda: q.Pin(4), [(1, True), (1, True), (1, False), (1, True), (1, False)], [None, None, None, 0.5, 0.0]),
    (lambda: q.Pin(1), [(1, True), (1, False)], [1.0, 1.0]),
    (lambda: q.Vpin(10.0, 2), [(10, True), (5, False), (5, False), (25, True), (5, False)], [None, None, 1.0, 1.0, 0.5]),
    (lambda: q.Vpin(10.0, 2), [(1000, True), (0, False)], [1.0, 1.0]),
    (lambda: q.RollMeasure(3), [(1, True)] * 4, [None, None, None, 0.0]),
    (lambda: q.AmihudIlliquidity(1), [(1.0, True), (2.0, True), (0.0, True)],
     [None, abs(math.log(101 / 100)) / 202, abs(math.log(101 / 100)) / 202]),
    (lambda: q.Footprint(1.0), [(1.0, True)], [[[101.0, 0.0, 1.0]]]),
])
def test_trade_examples(make, rows, want):
    obj = make()
    prices = {q.RollMeasure: [1, 2, 3, 4]}.get(type(obj), [100.0, 101.0, 102.0, 103.0, 104.0])
    if isinstance(obj, q.AmihudIlliquidity):
        prices = [100.0, 101.0, 150.0]
    if isinstance(obj, q.Footprint):
        prices = [100.5]
    got = [obj.update(p, s, b) for p, (s, b) in zip(prices, rows)]
    got = [g.tolist() if isinstance(g, q.Matrix) else g for g in got]
    if isinstance(obj, q.Footprint):
        assert got == want[0:1]
        return
    same_stream(got, want)


def test_roll_measure_alternating_prices():
    r = q.RollMeasure(3)
    assert [r.update(p, 1.0, True) for p in (10, 11, 10, 11)] == [None, None, None, 2 * math.sqrt(8 / 9)]
    assert 2 * math.sqrt(8 / 9) == 1.8856180831641267


def test_amihud_zero_size_keeps_previous_price():
    a = q.AmihudIlliquidity(1)
    a.update(100.0, 1.0, True)
    a.update(500.0, 0.0, True)  # no value yet, and the previous price stays 100
    assert a.update(101.0, 2.0, True) == abs(math.log(101 / 100)) / 202


AMIHUD_TRADES = [(100.0 + 0.1 * k + (0.05 if k % 3 else -0.05), 2.0 + k % 3, k % 2 == 0) for k in range(24)]


@pytest.mark.parametrize("price", [1e-300, 5e-324, 1e300])
@pytest.mark.parametrize("period", [5, 3, 1])
def test_amihud_forgets_a_tiny_or_huge_print(price, period):
    """Once a print has left the window, update and batch read what a fresh
    object fed the window reads: not a negative mean (the residue of a huge
    term), not NaN (an infinite term subtracted from an infinite sum)."""
    ts = with_prints(AMIHUD_TRADES, {12: price})
    got = updates(q.AmihudIlliquidity(period), ts)
    batch = list(q.AmihudIlliquidity(period).batch(*[list(col) for col in zip(*ts)]))
    assert [bits(v) for v in got[period + 1:]] == [bits(v) for v in batch[period + 1:]]
    for i in range(13 + period, len(ts)):
        fresh = updates(q.AmihudIlliquidity(period), ts[i - period: i + 1])[-1]
        assert got[i] == pytest.approx(fresh, rel=1e-9, abs=0.0), (i, got[i], fresh)
    if period == 5:
        assert got[18] == 2.260905319914991e-06


def test_amihud_terms_of_tiny_prints():
    a = q.AmihudIlliquidity(1)
    a.update(100.0, 1.0, True)
    # ln(1e-300 / 100) is finite, and so is its term.
    assert a.update(1e-300, 1.0, True) == abs(math.log(1e-300) - math.log(100.0)) / 1e-300
    assert a.update(5e-324, 1.0, True) == INF  # about 1.4e326: beyond the range
    assert a.update(5e-324, 0.5, True) == 0.0  # no return over a product that underflows
    assert a.update(100.0, 1.0, True) == abs(math.log(100.0) - math.log(5e-324)) / 100.0


@pytest.mark.parametrize("make,rows,want", [
    (q.EffectiveSpread, [(101.0, True, 100.0)], [200.0]),
    (q.EffectiveSpread, [(101.0, False, 100.0)], [-200.0]),
    (q.EffectiveSpread, [(99.0, True, 100.0)], [-200.0]),
    (lambda: q.RealizedSpread(1), [(101.0, True, 100.0), (100.0, False, 100.5)], [None, 100.0]),
    (lambda: q.KylesLambda(2), [(100.0, True, 100.0, 7.0), (100.0, True, 101.0, 1.0), (100.0, True, 103.0, 2.0)],
     [None, None, 1.0]),
    (lambda: q.KylesLambda(2), [(100.0, True, 100.0, 1.0), (100.0, False, 101.0, 1.0), (100.0, False, 103.0, 1.0)],
     [None, None, 0.0]),
])
def test_mid_examples(make, rows, want):
    obj = make()
    got = [obj.update(r[0], r[3] if len(r) > 3 else 1.0, r[1], r[2]) for r in rows]
    same_stream(got, want)


def test_readiness_of_realized_spread_and_vpin():
    r = q.RealizedSpread(5)
    assert [r.update(100.0, 1.0, True, 100.0) is not None or r.is_ready() for _ in range(6)] == [False] * 5 + [True]
    v = q.Vpin(10.0, 2)
    assert v.warmup_period() == 1
    v.update(1.0, 15.0, True)
    assert not v.is_ready()
    v.update(1.0, 5.0, False)
    assert v.is_ready()


def test_vpin_shortened_trade_leaves_the_same_ring():
    a = q.Vpin(10.0, 2)
    assert a.update(1.0, 1000.0, True) == 1.0
    # the open bucket is empty: a sell of 10 closes a bucket of its own
    assert a.update(1.0, 10.0, False) == 1.0
    assert q.Vpin(1e-300, 3).update(1.0, 1e300, True) == 1.0  # long pours stay short


# ---------------------------------------------------------------- footprint


def test_footprint_ladder():
    f = q.Footprint(0.5)
    assert not f.is_ready() and f.warmup_period() == 1
    m = f.update(100.26, 1.0, True)
    assert m.shape == (1, 3) and len(m) == 1 and m[0].typecode == "d" and m.tolist() == [[100.5, 0.0, 1.0]]
    assert f.update(100.24, 2.0, False).tolist() == [[100.0, 2.0, 0.0], [100.5, 0.0, 1.0]]
    assert f.update(100.3, 3.0, True).tolist() == [[100.0, 2.0, 0.0], [100.5, 0.0, 4.0]]
    assert f.update(0.2, 0.0, True).tolist()[0] == [0.0, 0.0, 0.0]  # below half a tick: level 0, kept at size 0
    assert q.Footprint(0.1).update(0.35, 1.0, False).tolist() == [[0.30000000000000004, 1.0, 0.0]]
    f.reset()
    assert not f.is_ready() and f.update(1.0, 1.0, True).tolist() == [[1.0, 0.0, 1.0]]


def test_footprint_batch_and_saturated_level():
    f, g = q.Footprint(0.5), q.Footprint(0.5)
    ms = f.batch([100.0, 101.0, 100.0], [1.0, 2.0, 3.0], [True, False, True])
    assert [m.shape for m in ms] == [(1, 3), (2, 3), (2, 3)]
    for p, s, b in [(100.0, 1.0, True), (101.0, 2.0, False), (100.0, 3.0, True)]:
        last = g.update(p, s, b)
    assert ms[-1].tolist() == last.tolist()
    assert f.batch([], [], []) == []
    top = q.Footprint(5e-324).update(1e308, 1.0, True).tolist()
    assert top == [[9223372036854775807 * 5e-324, 0.0, 1.0]]


# ---------------------------------------------------------------- input checks


BOOK_ERRORS = [
    # (book, message): the first failing check, in the order the checks run
    (([100.0, 99.0], [1.0], [101.0], [1.0]), "bid/ask price and size arrays must be equal length"),
    (([], [], [101.0], [1.0]), "invalid order book: order book must have at least one bid and one ask"),
    (([], [], [], []), "invalid order book: order book must have at least one bid and one ask"),
    (([100.0, 100.0], [1.0, 1.0], [101.0], [1.0]), "invalid order book: bids must be strictly descending in price"),
    (([100.0], [1.0], [101.0, 101.0], [1.0, 1.0]), "invalid order book: asks must be strictly ascending in price"),
    (([100.0], [1.0], [100.0], [1.0]), "invalid order book: order book must be uncrossed (best_bid < best_ask)"),
    (([101.0], [1.0], [100.0], [1.0]), "invalid order book: order book must be uncrossed (best_bid < best_ask)"),
    (([100.0], [-5e-324], [101.0], [1.0]), "invalid order book: level size must be finite and non-negative"),
    (([0.0], [1.0], [101.0], [1.0]), "invalid order book: level price must be finite and positive"),
    (([-0.0], [1.0], [101.0], [1.0]), "invalid order book: level price must be finite and positive"),
    (([100.0, 101.0], [1.0, 1.0], [102.0], [NAN]), "invalid order book: level size must be finite and non-negative"),
    (([100.0, NAN], [NAN, 1.0], [101.0], [1.0]), "invalid order book: level size must be finite and non-negative"),
    (([100.0], [1.0], [INF], [1.0]), "invalid order book: level price must be finite and positive"),
]


@pytest.mark.parametrize("snap,message", BOOK_ERRORS)
def test_book_checks_in_order(snap, message):
    for obj in (q.OrderFlowImbalance(1), q.DepthSlope()):
        with pytest.raises(ValueError) as info:
            obj.update(*snap)
        assert str(info.value) == message
        assert not obj.is_ready()


@pytest.mark.parametrize("snap", [([100.0], [0.0], [100.5], [-0.0]), ([5e-324], [1.0], [1.0], [1.0]),
                                  ([100.0, 99.0], [1.0, 1.0], [101.0, 102.0, 103.0, 104.0, 105.0], [1.0] * 5)])
def test_valid_books(snap):
    assert q.OrderBookImbalanceTop1().update(*snap) is not None


def test_snapshot_argument_errors_change_nothing():
    ok = OFI_SNAPS[0]
    cases = [
        ([ok, list(ok)], TypeError, None),
        ([ok, ok[:3]], ValueError, "expected tuple of length 4, but got tuple of length 3"),
        ("abcd", TypeError, None),
        ([ok, ([1.0], [1.0], "x", [1.0])], TypeError, None),
    ]
    for snaps, exc, message in cases:
        o = q.OrderFlowImbalance(1)
        with pytest.raises(exc) as info:
            o.batch(snaps)
        assert type(info.value) is exc
        if message is not None:
            assert str(info.value) == message
        assert info.value.__notes__ == ["while processing 'snapshots'"]
        assert o.update(*OFI_SNAPS[1]) is None  # not primed by the first snapshot


def test_book_batch_keeps_rows_before_a_bad_snapshot():
    crossed = ([101.0], [1.0], [100.0], [1.0])
    top, ofi = q.OrderBookImbalanceTop1(), q.OrderFlowImbalance(1)
    for obj in (top, ofi):
        with pytest.raises(ValueError, match=r"uncrossed \(best_bid < best_ask\)"):
            obj.batch([OFI_SNAPS[0], crossed, OFI_SNAPS[1]])
    assert top.is_ready()
    assert ofi.update(*OFI_SNAPS[1]) == 2.0  # primed by the first snapshot


TRADE_ERRORS = [
    ((NAN, 1.0, True), "invalid trade: trade price must be finite and positive"),
    ((0.0, -1.0, True), "invalid trade: trade price must be finite and positive"),
    ((-0.0, 1.0, True), "invalid trade: trade price must be finite and positive"),
    ((1.0, -1.0, True), "invalid trade: trade size must be finite and non-negative"),
    ((1.0, -5e-324, True), "invalid trade: trade size must be finite and non-negative"),
    ((1.0, INF, False), "invalid trade: trade size must be finite and non-negative"),
]
MID_ERRORS = [((p, s, b, 1.0), m) for (p, s, b), m in TRADE_ERRORS] + [
    ((1.0, 1.0, True, 0.0), "invalid trade: trade-quote mid must be finite and positive"),
    ((1.0, -1.0, True, 0.0), "invalid trade: trade size must be finite and non-negative"),
    ((1.0, 1.0, True, NAN), "invalid trade: trade-quote mid must be finite and positive"),
]
TRADE_CLASSES = [q.SignedVolume, q.CumulativeVolumeDelta, lambda: q.TradeImbalance(2),
                 lambda: q.TradeSignAutocorrelation(2), lambda: q.Pin(2), lambda: q.Vpin(1.0, 1),
                 lambda: q.RollMeasure(3), lambda: q.AmihudIlliquidity(1), lambda: q.Footprint(1.0)]
MID_CLASSES = [q.EffectiveSpread, lambda: q.RealizedSpread(1), lambda: q.KylesLambda(2)]


@pytest.mark.parametrize("make", TRADE_CLASSES + MID_CLASSES)
def test_trade_checks_in_order(make):
    obj = make()
    mid = obj.update.__text_signature__.endswith("mid)")
    for args, message in MID_ERRORS if mid else TRADE_ERRORS:
        with pytest.raises(ValueError) as info:
            obj.update(*args)
        assert str(info.value) == message
    assert not obj.is_ready()


@pytest.mark.parametrize("make", TRADE_CLASSES + MID_CLASSES)
def test_trade_batch_keeps_rows_before_a_bad_one(make):
    mid = make().update.__text_signature__.endswith("mid)")
    rows = (MID_TRADES if mid else TRADES)[:6]
    bad = list(rows)
    bad[2] = (bad[2][0], -1.0) + bad[2][2:]
    a, b = make(), make()
    with pytest.raises(ValueError, match="^invalid trade: trade size must be finite and non-negative$"):
        a.batch(*[list(c) for c in zip(*bad)])
    for r in rows[:2]:
        b.update(*r)

    def plain(v):
        return v.tolist() if isinstance(v, q.Matrix) else v
    assert [plain(a.update(*r)) for r in rows[2:]] == [plain(b.update(*r)) for r in rows[2:]]


def test_trade_batch_length_and_conversions_come_first():
    c = q.CumulativeVolumeDelta()
    with pytest.raises(ValueError, match="^price, size, is_buy must be equal length$"):
        c.batch([1, 1, 1], [1, 1, 1], [True, True])
    with pytest.raises(ValueError, match="^price, size, is_buy, mid must be equal length$"):
        q.KylesLambda(2).batch([1, 1], [1, 1], [True, True], [1.0])
    with pytest.raises(TypeError) as info:
        c.batch([1.0], [1.0], [1])
    assert info.value.__notes__ == ["while processing 'is_buy'"]
    with pytest.raises(TypeError):
        c.batch("1", [1.0], [True])
    assert not c.is_ready()
    with pytest.raises(ValueError, match="size must be finite"):
        c.batch([1, 1, 1], [1, -1, 1], [True] * 3)
    assert c.update(1.0, 1.0, True) == 2.0


def test_numpy_inputs():
    np = pytest.importorskip("numpy")
    c = q.CumulativeVolumeDelta()
    assert c.update(np.float64(1.0), np.float32(2.0), np.bool_(True)) == 2.0
    out = c.batch(np.array([1.0, 1.0]), np.array([1.0, 3.0]), np.array([True, False]))
    assert list(out) == [3.0, 0.0]
    m = q.Microprice()
    assert m.update(np.array([100.0]), np.array([3.0]), np.array([101.0]), np.array([1.0])) == 100.75


# ---------------------------------------------------------------- overflow


@pytest.mark.parametrize("window", [1, 2, 10])
def test_trade_imbalance_stays_within_its_range(window):
    # Zero and -0.0 sizes among ordinary ones (the contract's trades): a side
    # whose sizes have all left, or a window of zero sizes, counts as no
    # volume, not as the rounding residue of the sizes before, so every value
    # is in [-1, 1].
    for ts in (trades(400), trades(3000, seed=23)):
        out = q.TradeImbalance(window).batch(*zip(*ts))
        assert [v for v in out if not -1.0 <= v <= 1.0 and not math.isnan(v)] == []


def test_trade_imbalance_recovers_from_an_overflowed_sum():
    # Two huge buys overflow the buy sum; once they have left the window the
    # sum is re-summed from the ring, so the measure is finite again (it would
    # otherwise stay NaN for good). What the huge sizes absorbed stays lost,
    # as in any sum that is never rebuilt.
    t = q.TradeImbalance(2)
    assert t.update(1.0, 1e308, True) is None
    assert math.isnan(t.update(1.0, 1e308, True))  # inf / inf while both are in the window
    out = [t.update(1.0, 1.0, b) for b in (True, False, True, True, False)]
    assert all(math.isfinite(v) and -1.0 <= v <= 1.0 for v in out)
    ordinary = q.TradeImbalance(2)
    assert [ordinary.update(1.0, 1.0, b) for b in (True, False, True)] == [None, 0.0, 0.0]


def test_a_sequence_reporting_a_huge_length_is_read_as_it_iterates():
    class Liar:
        def __init__(self, items):
            self.items = items

        def __len__(self):
            return 2 ** 62

        def __getitem__(self, i):
            return self.items[i]

    import collections.abc
    collections.abc.Sequence.register(Liar)
    assert q.Microprice().update(Liar([100.0]), [3.0], [101.0], [1.0]) == 100.75
    assert list(q.OrderBookImbalanceTop1().batch(Liar([OFI_SNAPS[0]]))) == [0.0]
    assert list(q.SignedVolume().batch(Liar([1.0]), [2.0], Liar([False]))) == [-2.0]
