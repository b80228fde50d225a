import quorix as q
from contract import MAX, MAX_PERIOD, ZERO, Row, window_errors
from contract import exempt, ANCHORED, RECURSIVE

PMO_MIN = "invalid period: PMO smoothing periods must be >= 2"
KST_SIGNATURE = "(roc1=10, roc2=15, roc3=20, roc4=30, sma1=10, sma2=10, sma3=10, sma4=15, signal=9)"
KST_NAMES = ("roc1", "roc2", "roc3", "roc4", "sma1", "sma2", "sma3", "sma4", "signal")


def rate_rows(cls, value_getter):
    """The rate-of-change members share their surface; MOM alone has `value`."""
    name = cls.__name__
    getters = {"period": 10, "value": None} if value_getter else {"period": 10}
    return [
        Row(cls, (), repr=f"{name}(period=10)", warmup=11, fast="exact", signature="(period=10)", getters=getters,
            accepted=[((MAX_PERIOD,), MAX_PERIOD + 1)],
            errors=window_errors() + [((-1,), OverflowError, None, "period"), ({"period": 2.0}, TypeError, None, "period")]),
        Row(cls, (1,), repr=f"{name}(period=1)", warmup=2, fast="exact"),
        Row(cls, (3,), repr=f"{name}(period=3)", warmup=4, fast="exact"),
    ]


def kst_errors():
    """Every zero is reported before any length above MAX_PERIOD; then the
    lengths are tested against it in signature order."""
    errors = [({k: 0}, ValueError, ZERO) for k in KST_NAMES]
    errors += [({"roc1": MAX_PERIOD + 1, "signal": 0}, ValueError, ZERO),
               ({"sma4": 0, "roc2": MAX_PERIOD + 1}, ValueError, ZERO)]
    errors += [({k: MAX_PERIOD + 1}, ValueError, MAX) for k in KST_NAMES]
    errors += [({"sma3": -1}, OverflowError, None, "sma3"), ({"roc2": "15"}, TypeError, None, "roc2")]
    return errors


ROWS = [
    *rate_rows(q.MOM, True),
    *rate_rows(q.ROC, False),
    *rate_rows(q.ROCP, False),
    *rate_rows(q.ROCR, False),
    *rate_rows(q.ROCR100, False),
    Row(q.KST, (), outputs=2, repr="KST", warmup=53, signature=KST_SIGNATURE, methods={"classic": "()"},
        getters={}, accepted=[({"roc1": 30, "roc4": 10}, 48), ({"signal": MAX_PERIOD}, 45 + MAX_PERIOD - 1)],
        errors=kst_errors()),
    Row(q.KST, (1, 1, 1, 1, 1, 1, 1, 1, 1), outputs=2, repr="KST", warmup=2),
    Row(q.KST, (30, 10, 5, 2, 3, 1, 7, 2, 4), outputs=2, repr="KST", warmup=36),
    Row(q.Coppock, (), repr="Coppock(roc_long=14, roc_short=11, wma_period=10)", warmup=24, fast="exact",
        signature="(roc_long=14, roc_short=11, wma_period=10)", getters={"periods": (14, 11, 10), "value": None},
        accepted=[((5, 10), 20), ((MAX_PERIOD, 1, MAX_PERIOD), 2 * MAX_PERIOD)],
        errors=[((0, 11, 10), ValueError, ZERO), ((14, 0, 10), ValueError, ZERO), ((14, 11, 0), ValueError, ZERO),
                ((MAX_PERIOD + 1, 11, 0), ValueError, ZERO), ((MAX_PERIOD + 1, 11, 10), ValueError, MAX),
                ((14, MAX_PERIOD + 1, 10), ValueError, MAX), ((14, 11, MAX_PERIOD + 1), ValueError, MAX),
                ({"wma_period": -1}, OverflowError, None, "wma_period")]),
    Row(q.Coppock, (1, 1, 1), repr="Coppock(roc_long=1, roc_short=1, wma_period=1)", warmup=2, fast="exact",
        getters={"periods": (1, 1, 1), "value": None}),
    Row(q.Coppock, (5, 10, 3), repr="Coppock(roc_long=5, roc_short=10, wma_period=3)", warmup=13, fast="exact"),
    Row(q.TRIX, (), repr=None, warmup=89, fast="exact", signature="(period=30)", getters={},
        accepted=[((MAX_PERIOD,), 3 * MAX_PERIOD - 1)],
        errors=window_errors() + [({"period": -30}, OverflowError, None, "period")]),
    Row(q.TRIX, (1,), repr=None, warmup=2, fast="exact"),
    Row(q.TRIX, (5,), repr=None, warmup=14, fast="exact"),
    Row(q.TSI, (), repr="TSI(long=25, short=13)", warmup=38, fast="exact", signature="(long=25, short=13)",
        getters={"periods": (25, 13), "value": None},
        accepted=[((3, 10), 13), ((MAX_PERIOD, MAX_PERIOD), 2 * MAX_PERIOD)],
        errors=[((0, 13), ValueError, ZERO), ((25, 0), ValueError, ZERO), ((MAX_PERIOD + 1, 0), ValueError, ZERO),
                ((MAX_PERIOD + 1, 13), ValueError, MAX), ((25, MAX_PERIOD + 1), ValueError, MAX),
                ({"short": -1}, OverflowError, None, "short"), ({"long": 2.5}, TypeError, None, "long")]),
    Row(q.TSI, (1, 1), repr="TSI(long=1, short=1)", warmup=2, fast="exact"),
    Row(q.TSI, (3, 10), repr="TSI(long=3, short=10)", warmup=13, fast="exact",
        getters={"periods": (3, 10), "value": None}),
    Row(q.PMO, (), repr="PMO(smoothing1=35, smoothing2=20)", warmup=2, fast="exact",
        signature="(smoothing1=35, smoothing2=20)", getters={"periods": (35, 20), "value": None},
        accepted=[((100_000_000, 2), 2), ((2**64 - 1, 2**64 - 1), 2)],
        errors=[((0, 20), ValueError, ZERO), ((35, 0), ValueError, ZERO), ((1, 0), ValueError, ZERO),
                ((1, 20), ValueError, PMO_MIN), ((35, 1), ValueError, PMO_MIN),
                ({"smoothing2": -1}, OverflowError, None, "smoothing2"),
                ({"smoothing1": 2**64}, OverflowError, None, "smoothing1")]),
    Row(q.PMO, (2, 2), repr="PMO(smoothing1=2, smoothing2=2)", warmup=2, fast="exact",
        getters={"periods": (2, 2), "value": None}),
    Row(q.PMO, (3, 9), repr="PMO(smoothing1=3, smoothing2=9)", warmup=2, fast="exact"),
    Row(q.WAVE_PM, (), repr=None, name="WavePm", warmup=66, fast="exact", signature="(length=32, smoothing=3)",
        getters={"length": 32, "smoothing": 3}, accepted=[((MAX_PERIOD, MAX_PERIOD), 3 * MAX_PERIOD - 1)],
        errors=[((0, 3), ValueError, ZERO), ((32, 0), ValueError, ZERO), ((0, MAX_PERIOD + 1), ValueError, ZERO),
                ((MAX_PERIOD + 1, 0), ValueError, MAX), ((MAX_PERIOD + 1, 3), ValueError, MAX),
                ((32, MAX_PERIOD + 1), ValueError, MAX), ({"smoothing": -3}, OverflowError, None, "smoothing")]),
    Row(q.WAVE_PM, (1, 1), repr=None, name="WavePm", warmup=2, fast="exact", getters={"length": 1, "smoothing": 1}),
    Row(q.WAVE_PM, (5, 2), repr=None, name="WavePm", warmup=11, fast="exact"),
    Row(q.AnchoredRSI, (), repr="AnchoredRSI()", warmup=2, fast="exact", signature="()",
        methods={"set_anchor": "($self)"},
        docs={"set_anchor": "Re-anchor the cumulative window at the next bar that arrives.",
              "batch": "Batch over a close-price column.", "batch_fast": "Batch over a close-price column."},
        getters={"value": None}),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={q.TRIX: RECURSIVE, q.TSI: RECURSIVE, q.PMO: RECURSIVE, q.WAVE_PM: RECURSIVE, q.AnchoredRSI: ANCHORED},
)
