import quorix as q
from contract import MAX, MAX_PERIOD, ZERO, Row, window_errors
from contract import exempt, STOP

HLC = ("high", "low", "close")
MULT = "multiplier must be greater than zero"
KASE = "invalid period: Kase DevStop period must be >= 2"
NRTR = "invalid parameter: NRTR percentage must be in (0, 100)"
NAN, INF = float("nan"), float("inf")
BAD_FLOATS = (0.0, -0.0, -1.0, NAN, INF, -INF)
PAIR_DOC = "Batch over input columns high, low, close. Returns shape `(n, 2)` with\ncolumns `[{}, {}]`; warmup rows are `NaN`."
VALUE_DIRECTION = PAIR_DOC.format("value", "direction")


def float_errors(lead):
    """Float parameters that fail, after the leading arguments `lead`."""
    return [(lead + (m,), ValueError, MULT) for m in BAD_FLOATS]


def conversion_errors(period_name, float_name):
    return [({period_name: -1}, OverflowError, "can't convert negative int to unsigned", period_name),
            ({period_name: 1.5}, TypeError, "'float' object cannot be interpreted as an integer", period_name),
            ({float_name: "x"}, TypeError, "must be real number, not str", float_name)]


def atr_stop_errors():
    """Multiplier first, so a zero period with a bad multiplier reports the multiplier."""
    return (float_errors((14,)) + [((0, 0.0), ValueError, MULT), ((MAX_PERIOD + 1, NAN), ValueError, MULT)]
            + window_errors() + conversion_errors("atr_period", "multiplier"))


def candle_row(cls, args=(), outputs=2, **kw):
    return Row(cls, args, kind="candle", columns=HLC, outputs=outputs, **kw)


def price_row(cls, args=(), **kw):
    return Row(cls, args, fast="exact", warmup=1, **kw)


ROWS = [
    candle_row(q.SuperTrend, repr="SuperTrend(atr_period=10, multiplier=3)", warmup=10,
               signature="(atr_period=10, multiplier=3.0)", docs={"batch": VALUE_DIRECTION},
               getters={"params": (10, 3.0)}, accepted=[((MAX_PERIOD,), MAX_PERIOD), ((1, 5e-324), 1)],
               errors=float_errors((10,)) + [((0, 0.0), ValueError, MULT)] + window_errors()
               + conversion_errors("atr_period", "multiplier")),
    candle_row(q.SuperTrend, (1, 0.5), repr="SuperTrend(atr_period=1, multiplier=0.5)", warmup=1),
    candle_row(q.AtrTrailingStop, outputs=1, repr="AtrTrailingStop(atr_period=14, multiplier=3)", warmup=14,
               signature="(atr_period=14, multiplier=3.0)",
               docs={"batch": "Batch over input columns high, low, close (all equal length)."},
               getters={"params": (14, 3.0)}, accepted=[((MAX_PERIOD,), MAX_PERIOD), ((2, 1e-300), 2)],
               errors=atr_stop_errors()),
    candle_row(q.AtrTrailingStop, (1, 0.75), outputs=1, repr="AtrTrailingStop(atr_period=1, multiplier=0.75)",
               warmup=1),
    candle_row(q.VoltyStop, outputs=1, repr="VoltyStop(atr_period=14, multiplier=2)", warmup=14,
               signature="(atr_period=14, multiplier=2.0)", getters={"params": (14, 2.0)},
               accepted=[((MAX_PERIOD,), MAX_PERIOD)], errors=atr_stop_errors()),
    candle_row(q.VoltyStop, (3, 0.5), outputs=1, repr="VoltyStop(atr_period=3, multiplier=0.5)", warmup=3),
    candle_row(q.YoyoExit, outputs=1, repr="YoyoExit(atr_period=14, multiplier=2)", warmup=14,
               signature="(atr_period=14, multiplier=2.0)", getters={"params": (14, 2.0), "in_trade": True},
               accepted=[((MAX_PERIOD,), MAX_PERIOD)], errors=atr_stop_errors()),
    candle_row(q.YoyoExit, (2, 0.5), outputs=1, repr="YoyoExit(atr_period=2, multiplier=0.5)", warmup=2),
    candle_row(q.AtrRatchet, repr="AtrRatchet(atr_period=14, start_mult=4, increment=0.1)", warmup=14,
               signature="(atr_period=14, start_mult=4.0, increment=0.1)", docs={"batch": VALUE_DIRECTION},
               getters={"params": (14, 4.0, 0.1)}, accepted=[((MAX_PERIOD,), MAX_PERIOD), ((1, 5e-324, 5e-324), 1)],
               errors=float_errors((14,)) + float_errors((14, 4.0)) + [
                   ((0, 4.0, 0.0), ValueError, MULT), ((0, -1.0, 0.1), ValueError, MULT)] + window_errors()
               + conversion_errors("atr_period", "increment")),
    candle_row(q.AtrRatchet, (3, 1.5, 0.5), repr="AtrRatchet(atr_period=3, start_mult=1.5, increment=0.5)",
               warmup=3),
    candle_row(q.ChandelierExit, repr="ChandelierExit(period=22, multiplier=3)", warmup=22,
               signature="(period=22, multiplier=3.0)", docs={"batch": PAIR_DOC.format("long_stop", "short_stop")},
               getters={"params": (22, 3.0)}, accepted=[((MAX_PERIOD,), MAX_PERIOD), ((1,), 1)],
               errors=float_errors((22,)) + [((0, -1.0), ValueError, MULT)] + window_errors()
               + conversion_errors("period", "multiplier")),
    candle_row(q.ChandelierExit, (3, 1.0), repr="ChandelierExit(period=3, multiplier=1)", warmup=3),
    candle_row(q.ModifiedMaStop, repr="ModifiedMaStop(period=14)", warmup=14, signature="(period=14)",
               docs={"batch": VALUE_DIRECTION}, getters={"period": 14}, accepted=[((MAX_PERIOD,), MAX_PERIOD)],
               errors=window_errors() + [
                   ((-1,), OverflowError, "can't convert negative int to unsigned", "period")]),
    candle_row(q.ModifiedMaStop, (1,), repr="ModifiedMaStop(period=1)", warmup=1),
    candle_row(q.ModifiedMaStop, (3,), repr="ModifiedMaStop(period=3)", warmup=3, n=1200),
    candle_row(q.ChandeKrollStop, repr="ChandeKrollStop(atr_period=10, atr_multiplier=1, stop_period=9)", warmup=18,
               signature="(atr_period=10, atr_multiplier=1.0, stop_period=9)",
               docs={"batch": PAIR_DOC.format("stop_long", "stop_short")}, getters={"params": (10, 1.0, 9)},
               accepted=[((MAX_PERIOD, 1.0, MAX_PERIOD), 2 * MAX_PERIOD - 1), ((1, 1.0, 1), 1)],
               errors=float_errors((10,)) + [
                   ((0, 0.0), ValueError, MULT),
                   ((10, 1.0, 0), ValueError, ZERO), ((0, 1.0, 0), ValueError, ZERO),
                   ((10, 1.0, MAX_PERIOD + 1), ValueError, MAX), ((0, 1.0, MAX_PERIOD + 1), ValueError, MAX),
                   ((0,), ValueError, ZERO), ((MAX_PERIOD + 1,), ValueError, MAX)]
               + conversion_errors("stop_period", "atr_multiplier")),
    candle_row(q.ChandeKrollStop, (1, 1.0, 1), repr="ChandeKrollStop(atr_period=1, atr_multiplier=1, stop_period=1)",
               warmup=1),
    candle_row(q.ChandeKrollStop, (3, 0.5, 5), repr="ChandeKrollStop(atr_period=3, atr_multiplier=0.5, stop_period=5)",
               warmup=7),
    candle_row(q.KaseDevStop, repr="KaseDevStop(period=30, dev=1)", warmup=31, signature="(period=30, dev=1.0)",
               docs={"batch": VALUE_DIRECTION}, getters={"params": (30, 1.0)},
               accepted=[((2,), 3), ((MAX_PERIOD, 5e-324), MAX_PERIOD + 1)],
               errors=[((0,), ValueError, KASE), ((1,), ValueError, KASE), ((1, 0.0), ValueError, KASE),
                       ((MAX_PERIOD + 1,), ValueError, MAX), ((MAX_PERIOD + 1, NAN), ValueError, MAX)]
               + float_errors((2,)) + conversion_errors("period", "dev")),
    candle_row(q.KaseDevStop, (2, 0.5), repr="KaseDevStop(period=2, dev=0.5)", warmup=3),
    candle_row(q.KaseDevStop, (5, 2.0), repr="KaseDevStop(period=5, dev=2)", warmup=6, n=1200),
    candle_row(q.ElderSafeZone, repr="ElderSafeZone(period=14, coeff=2)", warmup=15, signature="(period=14, coeff=2.0)",
               docs={"batch": VALUE_DIRECTION}, getters={"params": (14, 2.0)},
               accepted=[((1,), 2), ((MAX_PERIOD, 5e-324), MAX_PERIOD + 1)],
               errors=window_errors() + [((0, 0.0), ValueError, ZERO), ((MAX_PERIOD + 1, -1.0), ValueError, MAX)]
               + float_errors((14,)) + conversion_errors("period", "coeff")),
    candle_row(q.ElderSafeZone, (1, 0.5), repr="ElderSafeZone(period=1, coeff=0.5)", warmup=2),
    price_row(q.PercentageTrailingStop, (), repr="PercentageTrailingStop(percent=5)",
              signature="(percent=5.0)", getters={"percent": 5.0}, accepted=[((5e-324,), 1), ((1e300,), 1)],
              errors=float_errors(()) + [({"percent": "x"}, TypeError, "must be real number, not str", "percent")]),
    price_row(q.PercentageTrailingStop, (0.5,), repr="PercentageTrailingStop(percent=0.5)"),
    price_row(q.StepTrailingStop, (), repr="StepTrailingStop(step_size=1)", signature="(step_size=1.0)",
              getters={"step_size": 1.0}, accepted=[((5e-324,), 1)],
              errors=float_errors(()) + [({"step_size": None}, TypeError, "must be real number, not NoneType",
                                          "step_size")]),
    price_row(q.StepTrailingStop, (0.25,), repr="StepTrailingStop(step_size=0.25)"),
    price_row(q.RenkoTrailingStop, (), repr="RenkoTrailingStop(block_size=1)",
              signature="(block_size=1.0)", getters={"block_size": 1.0}, accepted=[((5e-324,), 1)],
              errors=float_errors(()) + [({"block_size": "x"}, TypeError, "must be real number, not str",
                                          "block_size")]),
    price_row(q.RenkoTrailingStop, (0.5,), repr="RenkoTrailingStop(block_size=0.5)"),
    candle_row(q.TimeBasedStop, outputs=1, repr="TimeBasedStop(max_bars=5)", warmup=1, signature="(max_bars=5)",
               docs={"batch": "Batch over input columns: high, low, close (all 1-D, equal length).\n"
                              "Ignores price; counts bars. Returns progress in `[0, 1]`."},
               getters={"max_bars": 5}, accepted=[((MAX_PERIOD,), 1), ((1,), 1)],
               errors=window_errors() + [
                   ((-1,), OverflowError, "can't convert negative int to unsigned", "max_bars")]),
    candle_row(q.TimeBasedStop, (300,), outputs=1, repr="TimeBasedStop(max_bars=300)", warmup=1),
    candle_row(q.Nrtr, repr="Nrtr(pct=2)", warmup=1, signature="(pct=2.0)", docs={"batch": VALUE_DIRECTION},
               getters={"pct": 2.0}, accepted=[((99.99,), 1), ((5e-324,), 1)],
               errors=[((p,), ValueError, NRTR) for p in (100.0, 0.0, -0.0, -1.0, 150.0, NAN, INF, -INF)] + [
                   (("x",), TypeError, "must be real number, not str", "pct")]),
    candle_row(q.Nrtr, (0.5,), repr="Nrtr(pct=0.5)", warmup=1),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={
        q.SuperTrend: STOP,
        q.AtrTrailingStop: STOP,
        q.VoltyStop: STOP,
        q.YoyoExit: STOP,
        q.AtrRatchet: STOP,
        q.ChandelierExit: STOP,
        q.ModifiedMaStop: STOP,
        q.ChandeKrollStop: STOP,
        q.KaseDevStop: STOP,
        q.ElderSafeZone: STOP,
        q.PercentageTrailingStop: STOP,
        q.StepTrailingStop: STOP,
        q.RenkoTrailingStop: STOP,
        q.TimeBasedStop: STOP,
        q.Nrtr: STOP,
    },
    flat_level={q.RenkoTrailingStop: "a block size in price units", q.StepTrailingStop: "a step size in price units"},
)
