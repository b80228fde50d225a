import quorix as q
from contract import MAX, MAX_PERIOD, ZERO, Row, window_errors
from contract import exempt, RECURSIVE, STOP

HLC = ("high", "low", "close")
HLC_DOC = "Batch over input columns: high, low, close (all 1-D, equal length)."
MULT = "multiplier must be greater than zero"
NAN, INF = float("nan"), float("inf")
BAD_FACTORS = (0.0, -0.0, -0.01, NAN, INF, -INF)
PERIOD_TYPE_ERRORS = [
    ((-1,), OverflowError, "can't convert negative int to unsigned", "period"),
    ((1.5,), TypeError, "'float' object cannot be interpreted as an integer", "period"),
]
SAREXT_ORDER = "invalid period: acceleration init must be <= max"


def movement(cls, period=14, surface=False):
    """A directional-movement class with one window: PLUS_DM, MINUS_DM, PLUS_DI, MINUS_DI, DX."""
    name = cls.__name__
    facts = {}
    if surface:
        facts = dict(signature="(period=14)", docs={"batch": HLC_DOC}, getters={"period": period},
                     accepted=[((MAX_PERIOD,), MAX_PERIOD + 1), ((1,), 2)],
                     errors=window_errors() + PERIOD_TYPE_ERRORS)
    return Row(cls, (period,), kind="candle", columns=HLC, repr=f"{name}(period={period})", warmup=period + 1,
               **facts)


def psar_errors():
    """Each factor not finite or not above zero, in signature order, then af_start above af_max."""
    out = []
    for key in ("af_start", "af_step", "af_max"):
        out += [({key: v}, ValueError, MULT) for v in BAD_FACTORS]
    out += [({"af_start": 0.5, "af_step": 0.0}, ValueError, MULT),  # the value tests before the relation
            ({"af_start": 0.3}, ValueError, "invalid period: af_start must be <= af_max"),
            ({"af_step": "x"}, TypeError, "must be real number, not str", "af_step")]
    return out


def sarext_errors():
    """start and offset, then the long side (values, relation), then the short side."""
    out = [({"start_value": v}, ValueError, MULT) for v in (NAN, INF, -INF)]
    out += [({"offset_on_reverse": v}, ValueError, MULT) for v in (-0.5, -5e-324, NAN, INF, -INF)]
    for side in ("long", "short"):
        for key in (f"accel_init_{side}", f"accel_{side}", f"accel_max_{side}"):
            out += [({key: v}, ValueError, MULT) for v in BAD_FACTORS]
        out.append(({f"accel_init_{side}": 0.3}, ValueError, SAREXT_ORDER))
    out += [
        # Check order: offset before the long side, the long relation before
        # a bad short factor, the long side before the short one.
        ({"offset_on_reverse": -1.0, "accel_long": 0.0}, ValueError, MULT),
        ({"accel_init_long": 0.3, "accel_short": 0.0}, ValueError, SAREXT_ORDER),
        ({"accel_init_short": 0.3, "accel_long": 0.0}, ValueError, MULT),
        ({"accel_max_short": "x"}, TypeError, "must be real number, not str", "accel_max_short"),
    ]
    return out


ROWS = [
    Row(q.ADX, (), kind="candle", columns=HLC, outputs=3, warmup=28, signature="(period=14)",
        docs={"update": "Returns `(plus_di, minus_di, adx)` or None during warmup.",
              "batch": "Batch returns shape `(n, 3)`: `[plus_di, minus_di, adx]`."},
        getters={}, accepted=[((MAX_PERIOD,), 2 * MAX_PERIOD), ((1,), 2)],
        errors=window_errors() + PERIOD_TYPE_ERRORS),
    Row(q.ADX, (1,), kind="candle", columns=HLC, outputs=3, warmup=2),
    Row(q.ADX, (3,), kind="candle", columns=HLC, outputs=3, warmup=6),
    Row(q.ADXR, (), kind="candle", columns=HLC, repr="ADXR(period=14)", warmup=41, signature="(period=14)",
        getters={"period": 14, "value": None}, accepted=[((MAX_PERIOD,), 3 * MAX_PERIOD - 1), ((1,), 2)],
        errors=window_errors() + PERIOD_TYPE_ERRORS),
    Row(q.ADXR, (1,), kind="candle", columns=HLC, repr="ADXR(period=1)", warmup=2),
    Row(q.ADXR, (4,), kind="candle", columns=HLC, repr="ADXR(period=4)", warmup=11),
    movement(q.PLUS_DM, surface=True),
    movement(q.PLUS_DM, 1),
    movement(q.MINUS_DM, surface=True),
    movement(q.MINUS_DM, 3),
    movement(q.PLUS_DI, surface=True),
    movement(q.PLUS_DI, 2),
    movement(q.MINUS_DI, surface=True),
    movement(q.MINUS_DI, 1),
    movement(q.DX, surface=True),
    movement(q.DX, 1),
    movement(q.DX, 5),
    Row(q.PSAR, (), kind="candle", columns=HLC, warmup=2, signature="(af_start=0.02, af_step=0.02, af_max=0.20)",
        getters={}, accepted=[((0.2, 5.0, 0.2), 2), ((5e-324, 5e-324, 5e-324), 2)], errors=psar_errors()),
    Row(q.PSAR, (0.01, 0.05, 0.5), kind="candle", columns=HLC, warmup=2),
    Row(q.SAREXT, (), kind="candle", columns=HLC, repr="SAREXT()", warmup=2,
        signature="(start_value=0.0, offset_on_reverse=0.0, accel_init_long=0.02, accel_long=0.02, "
                  "accel_max_long=0.2, accel_init_short=0.02, accel_short=0.02, accel_max_short=0.2)",
        docs={"batch": HLC_DOC}, getters={},
        accepted=[({"offset_on_reverse": -0.0}, 2), ({"accel_long": 0.5}, 2), ({"start_value": -1e300}, 2)],
        errors=sarext_errors()),
    Row(q.SAREXT, (0.0, 0.01, 0.01, 0.03, 0.3, 0.04, 0.01, 0.1), kind="candle", columns=HLC, repr="SAREXT()",
        warmup=2),
    Row(q.SAREXT, (95.0,), kind="candle", columns=HLC, repr="SAREXT()", warmup=2),
    Row(q.SAREXT, (-150.0, 0.02), kind="candle", columns=HLC, repr="SAREXT()", warmup=2),
    Row(q.MIDPOINT, (), repr="MIDPOINT(period=14)", warmup=14, fast="exact", signature="(period=14)",
        getters={"period": 14}, accepted=[((MAX_PERIOD,), MAX_PERIOD), ((1,), 1)],
        errors=window_errors() + PERIOD_TYPE_ERRORS),
    Row(q.MIDPOINT, (1,), repr="MIDPOINT(period=1)", warmup=1, fast="exact"),
    Row(q.MIDPOINT, (5,), repr="MIDPOINT(period=5)", warmup=5, fast="exact"),
    Row(q.MIDPRICE, (), kind="candle", columns=HLC, repr="MIDPRICE(period=14)", warmup=14, signature="(period=14)",
        docs={"batch": HLC_DOC}, getters={"period": 14}, accepted=[((MAX_PERIOD,), MAX_PERIOD), ((1,), 1)],
        errors=window_errors() + PERIOD_TYPE_ERRORS),
    Row(q.MIDPRICE, (1,), kind="candle", columns=HLC, repr="MIDPRICE(period=1)", warmup=1),
    Row(q.MIDPRICE, (3,), kind="candle", columns=HLC, repr="MIDPRICE(period=3)", warmup=3),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={
        q.ADX: RECURSIVE,
        q.ADXR: RECURSIVE,
        q.PLUS_DM: RECURSIVE,
        q.MINUS_DM: RECURSIVE,
        q.PLUS_DI: RECURSIVE,
        q.MINUS_DI: RECURSIVE,
        q.DX: RECURSIVE,
        q.PSAR: STOP,
        q.SAREXT: STOP,
    },
    flat_level={q.SAREXT: "a start value in price units decides the first side"},
)
