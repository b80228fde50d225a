import math

import quorix as q
from contract import BOOK, MAX, MAX_PERIOD, MID_TRADE, TRADE, ZERO, Row, least_period_errors, trades, window_errors
from contract import exempt, sized_trades, CUMULATIVE, STATE


def conversions(name, *lead):
    """A negative and a non-integer window length fail in conversion, naming the argument."""
    return [(lead + (-1,), OverflowError, None, name), (lead + (2.5,), TypeError, None, name)]


def nonzero_ready(window, n=400):
    """Trades until AmihudIlliquidity is ready: it needs window + 1 trades of non-zero size."""
    sizes = [t[1] for t in trades(n)]
    seen = 0
    for i, s in enumerate(sizes):
        seen += s != 0.0
        if seen == window + 1:
            return i + 1
    raise AssertionError("too few non-zero trades")


def plain(cls):
    """A class without parameters (any argument is a TypeError of the matcher)."""
    name = cls.__name__
    return dict(repr=f"{name}()", warmup=1, signature="()", getters={})


VPIN = "invalid parameter: VPIN bucket_volume must be finite and positive"
TICK = "invalid tick: footprint tick_size must be finite and positive"

ROWS = [
    *[Row(cls, kind=BOOK, **plain(cls))
      for cls in (q.OrderBookImbalanceTop1, q.OrderBookImbalanceFull, q.Microprice, q.QuotedSpread, q.DepthSlope)],
    Row(q.OrderBookImbalanceTopN, (3,), kind=BOOK, repr="OrderBookImbalanceTopN(levels=3)", warmup=1,
        signature="(levels)", getters={}, accepted=[((1,), 1), ((MAX_PERIOD,), 1)],
        errors=window_errors() + conversions("levels")),
    Row(q.OrderBookImbalanceTopN, (1,), kind=BOOK, repr="OrderBookImbalanceTopN(levels=1)", warmup=1),
    Row(q.OrderFlowImbalance, (5,), kind=BOOK, repr="OrderFlowImbalance(period=5)", warmup=6,
        signature="(period)", getters={}, accepted=[((1,), 2), ((MAX_PERIOD,), MAX_PERIOD + 1)],
        errors=window_errors() + conversions("period")),
    Row(q.OrderFlowImbalance, (1,), kind=BOOK, repr="OrderFlowImbalance(period=1)", warmup=2),
    Row(q.SignedVolume, kind=TRADE, **plain(q.SignedVolume)),
    Row(q.CumulativeVolumeDelta, kind=TRADE, **plain(q.CumulativeVolumeDelta)),
    Row(q.TradeImbalance, (10,), kind=TRADE, repr="TradeImbalance(window=10)", warmup=10, signature="(window)",
        getters={}, accepted=[((1,), 1), ((MAX_PERIOD,), MAX_PERIOD)], errors=window_errors() + conversions("window")),
    Row(q.TradeImbalance, (1,), kind=TRADE, repr="TradeImbalance(window=1)", warmup=1),
    Row(q.TradeSignAutocorrelation, (6,), kind=TRADE, repr="TradeSignAutocorrelation(period=6)", warmup=6,
        signature="(period)", getters={}, accepted=[((2,), 2), ((MAX_PERIOD,), MAX_PERIOD)],
        errors=least_period_errors(2, "trade-sign autocorrelation needs period >= 2") + conversions("period")),
    Row(q.Pin, (8,), kind=TRADE, repr="Pin(window=8)", name="PIN", warmup=8, signature="(window)", getters={},
        accepted=[((1,), 1), ((MAX_PERIOD,), MAX_PERIOD)], errors=window_errors() + conversions("window")),
    Row(q.Vpin, (25.0, 4), kind=TRADE, repr="Vpin(bucket_volume=25, num_buckets=4)", signature="(bucket_volume, num_buckets)",
        getters={}, accepted=[((5e-324, 1), 1), ((1e300, MAX_PERIOD), 1)],
        errors=[((0.0, 0), ValueError, ZERO), ((-1.0, MAX_PERIOD + 1), ValueError, MAX)] +
        [((v, 3), ValueError, VPIN) for v in (0.0, -0.0, -1.0, math.nan, math.inf, -math.inf)] +
        [(("x", 3), TypeError, None, "bucket_volume")] + conversions("num_buckets", 1.0)),
    Row(q.Vpin, (0.5, 1), kind=TRADE, repr="Vpin(bucket_volume=0.5, num_buckets=1)"),
    Row(q.AmihudIlliquidity, (5,), kind=TRADE, repr="AmihudIlliquidity(period=5)", warmup=6, first_value=False,
        ready_after=nonzero_ready(5), signature="(period)", getters={},
        accepted=[((1,), 2), ((MAX_PERIOD,), MAX_PERIOD + 1)], errors=window_errors() + conversions("period")),
    Row(q.RollMeasure, (6,), kind=TRADE, repr="RollMeasure(period=6)", warmup=7, signature="(period)", getters={},
        accepted=[((3,), 4), ((MAX_PERIOD,), MAX_PERIOD + 1)],
        errors=least_period_errors(3, "Roll measure needs period >= 3") + conversions("period")),
    Row(q.EffectiveSpread, kind=MID_TRADE, **plain(q.EffectiveSpread)),
    Row(q.RealizedSpread, (3,), kind=MID_TRADE, repr="RealizedSpread(horizon=3)", warmup=4, signature="(horizon)",
        getters={}, accepted=[((1,), 2), ((MAX_PERIOD,), MAX_PERIOD + 1)],
        errors=window_errors() + conversions("horizon")),
    Row(q.KylesLambda, (7,), kind=MID_TRADE, repr="KylesLambda(window=7)", warmup=8, signature="(window)", getters={},
        accepted=[((2,), 3), ((MAX_PERIOD,), MAX_PERIOD + 1)],
        errors=least_period_errors(2, "kyle's lambda needs window >= 2") + conversions("window")),
    Row(q.KylesLambda, (2,), kind=MID_TRADE, repr="KylesLambda(window=2)", warmup=3),
    Row(q.Footprint, (0.5,), kind=TRADE, update_type=q.Matrix, repr="Footprint(tick_size=0.5)", warmup=1, n=150,
        signature="(tick_size)", getters={}, accepted=[((5e-324,), 1), ((1e308,), 1)],
        errors=[((v,), ValueError, TICK) for v in (0.0, -0.0, -1.0, math.nan, math.inf, -math.inf)] +
        [(("x",), TypeError, None, "tick_size")]),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={q.CumulativeVolumeDelta: CUMULATIVE, q.Vpin: STATE, q.Footprint: CUMULATIVE},
    flat_level={q.Footprint: "price levels on a grid of `tick_size`"},
    window={q.AmihudIlliquidity: lambda r: sized_trades(r.args[0] + 1)},
)
