import math

import quorix as q
from contract import MAX_PERIOD, Row, window_errors
from contract import exempt, BARS, STATE

OHLC = ("open", "high", "low", "close")
OHLCV = OHLC + ("volume",)
HLC = ("high", "low", "close")


def amount_errors(param):
    text = f"invalid period: {param} must be finite and positive"
    return [((v,), ValueError, text) for v in (0.0, -0.0, -1.0, math.inf, -math.inf, math.nan)] + [
        (("x",), TypeError, None, param)]


def count_errors(param):
    return window_errors() + [((-1,), OverflowError, None, param), ((1.5,), TypeError, None, param)]


def close_builder(cls, args, param, value, update_doc, batch_doc, errors, accepted, signature=None, repr=None):
    return Row(cls, args, contract="builder", outputs=3, repr=repr or f"{cls.__name__}({param}={args[0]:g})",
               signature=signature or f"({param})", docs={"update": update_doc, "batch": batch_doc},
               getters={param: value}, errors=errors, accepted=accepted)


def candle_builder(cls, args, columns, outputs, param, value, update_doc, batch_doc, errors, accepted, repr):
    return Row(cls, args, contract="builder", kind="candle", columns=columns, outputs=outputs, repr=repr,
               signature=f"({param})", docs={"update": update_doc, "batch": batch_doc}, getters={param: value},
               errors=errors, accepted=accepted, length_message="open, high, low, close must be equal length")


CLOSE_OCD = "Batch over a close column. Returns shape `(k, 3)` of `[open, close, direction]`."
OHLCV_UPDATE = "Feed one candle; returns bars completed as `(open, high, low, close, volume)`."
OHLCV_BATCH = "Batch over OHLCV columns. Returns shape `(k, 5)` of `[open, high, low, close, volume]`."

ROWS = [
    close_builder(q.RenkoBars, (1.0,), "box_size", 1.0,
                  "Feed one close; returns bricks completed on it as `(open, close, direction)`.", CLOSE_OCD,
                  amount_errors("box_size"), [((5e-324,), None)]),
    Row(q.RenkoBars, (0.25,), contract="builder", outputs=3, repr="RenkoBars(box_size=0.25)"),
    close_builder(q.RangeBars, (1.0,), "range", 1.0,
                  "Feed one close; returns bars completed on it as `(open, close, direction)`.", CLOSE_OCD,
                  amount_errors("range"), [((5e-324,), None)]),
    close_builder(q.KagiBars, (2.0,), "reversal", 2.0,
                  "Feed one close; returns completed segments as `(start, end, direction)`.",
                  "Batch over a close column. Returns shape `(k, 3)` of `[start, end, direction]`.",
                  amount_errors("reversal"), [((5e-324,), None)]),
    Row(q.PointAndFigureBars, (0.5,), contract="builder", outputs=3, repr="PointAndFigureBars(box_size=0.5, reversal=3)",
        signature="(box_size, reversal=3)",
        docs={"update": "Feed one close; returns completed columns as `(direction, high, low)`.",
              "batch": "Batch over a close column. Returns shape `(k, 3)` of `[direction, high, low]`."},
        getters={"box_size": 0.5, "reversal": 3},
        errors=amount_errors("box_size") + [
            ((1.0, 0), ValueError, "period must be greater than zero"),
            ((1.0, MAX_PERIOD + 1), ValueError, window_errors()[1][2]),
            ((0.0, -1), OverflowError, None, "reversal"),
            ((0.0, 0), ValueError, "invalid period: box_size must be finite and positive")],
        accepted=[((1.0, MAX_PERIOD), None), ((5e-324, 1), None)]),
    Row(q.PointAndFigureBars, (1.0, 1), contract="builder", outputs=3, repr="PointAndFigureBars(box_size=1, reversal=1)"),
    candle_builder(q.TickBars, (5,), OHLCV, 5, "ticks", 5, OHLCV_UPDATE, OHLCV_BATCH, count_errors("ticks"),
                   [((MAX_PERIOD,), None)], "TickBars(ticks=5)"),
    Row(q.TickBars, (1,), contract="builder", kind="candle", columns=OHLCV, outputs=5, repr="TickBars(ticks=1)",
        length_message="open, high, low, close must be equal length"),
    candle_builder(q.VolumeBars, (3000.0,), OHLCV, 5, "volume_per_bar", 3000.0, OHLCV_UPDATE, OHLCV_BATCH,
                   amount_errors("volume_per_bar"), [((5e-324,), None)], "VolumeBars(volume_per_bar=3000)"),
    candle_builder(q.DollarBars, (250000.0,), OHLCV, 6, "dollar_per_bar", 250000.0,
                   "Feed one candle; returns bars completed as `(open, high, low, close, volume, dollar)`.",
                   "Batch over OHLCV columns. Returns shape `(k, 6)` of `[open, high, low, close, volume, dollar]`.",
                   amount_errors("dollar_per_bar"), [((5e-324,), None)], "DollarBars(dollar_per_bar=250000)"),
    candle_builder(q.ImbalanceBars, (2.5,), OHLC, 6, "threshold", 2.5,
                   "Feed one candle; returns bars completed as `(open, high, low, close, imbalance, direction)`.",
                   "Batch over OHLC columns. Returns shape `(k, 6)` of `[open, high, low, close, imbalance, direction]`.",
                   amount_errors("threshold"), [((5e-324,), None)], "ImbalanceBars(threshold=2.5)"),
    candle_builder(q.RunBars, (2,), OHLC, 6, "run_length", 2,
                   "Feed one candle; returns bars completed as `(open, high, low, close, length, direction)`.",
                   "Batch over OHLC columns. Returns shape `(k, 6)` of `[open, high, low, close, length, direction]`.",
                   count_errors("run_length"), [((MAX_PERIOD,), None)], "RunBars(run_length=2)"),
    close_builder(q.ThreeLineBreakBars, (), "lines", 3,
                  "Feed one close; returns bars completed on it as `(open, close, direction)`.", CLOSE_OCD,
                  count_errors("lines"), [((MAX_PERIOD,), None)], signature="(lines=3)",
                  repr="ThreeLineBreakBars(lines=3)"),
    Row(q.ThreeLineBreakBars, (1,), contract="builder", outputs=3, repr="ThreeLineBreakBars(lines=1)"),
    # Heikin-Ashi transforms and the line-break direction follow the streaming contract.
    Row(q.HeikinAshi, kind="candle", columns=OHLC, outputs=4, warmup=1, repr="HeikinAshi()", signature="()",
        docs={"update": "Returns `(ha_open, ha_high, ha_low, ha_close)`.",
              "batch": "Batch over OHLC input columns. Returns shape `(n, 4)` with columns\n"
                       "`[ha_open, ha_high, ha_low, ha_close]`."},
        getters={}, errors=[((5,), TypeError, "HeikinAshi.__new__() takes 0 positional arguments but 1 was given")]),
    Row(q.HeikinAshiOscillator, kind="candle", columns=OHLC, warmup=5, signature="(period=5)", getters={},
        errors=window_errors() + [((-1,), OverflowError, None, "period")], accepted=[((MAX_PERIOD,), MAX_PERIOD)]),
    Row(q.HeikinAshiOscillator, (1,), kind="candle", columns=OHLC, warmup=1),
    Row(q.SmoothedHeikinAshi, kind="candle", columns=OHLC, outputs=4, warmup=5, signature="(period=5)",
        docs={"update": "Returns `(open, high, low, close)`."}, getters={},
        errors=window_errors() + [((-1,), OverflowError, None, "period")], accepted=[((MAX_PERIOD,), MAX_PERIOD)]),
    Row(q.SmoothedHeikinAshi, (1,), kind="candle", columns=OHLC, outputs=4, warmup=1),
    Row(q.ThreeLineBreak, kind="candle", columns=HLC, warmup=2, signature="(lines=3)", getters={},
        errors=window_errors() + [((-1,), OverflowError, None, "lines")], accepted=[((MAX_PERIOD,), 2)]),
    Row(q.ThreeLineBreak, (1,), kind="candle", columns=HLC, warmup=2),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={q.HeikinAshi: BARS, q.HeikinAshiOscillator: BARS, q.SmoothedHeikinAshi: BARS, q.ThreeLineBreak: STATE},
    flat_level={q.DollarBars: "a bar closes once price times volume reaches a fixed sum of money"},
)
