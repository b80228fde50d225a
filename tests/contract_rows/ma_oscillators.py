import quorix as q
from contract import MAX, MAX_PERIOD, ZERO, Row, window_errors
from contract import exempt, RECURSIVE

MACD_ORDER = "invalid period: fast period must be strictly less than slow period"
PPO_ORDER = "invalid period: PPO fast period must be < slow period"
AO_ORDER = "invalid period: AO fast period must be strictly less than slow"
TYPE_CODE = "invalid period: unsupported moving-average type code (expected 0..=5)"
STC_FACTOR = "invalid period: STC factor must be a finite value in (0, 1]"
MACD_UPDATE = "Returns `(macd, signal, histogram)` or `None` during warmup."
MACD_BATCH = ("Batch over a series of closes. Returns a 2D array of shape `(n, 3)`\n"
              "with columns `[macd, signal, histogram]`. Warmup rows are NaN.")
MACD_DOCS = {"update": MACD_UPDATE, "batch": MACD_BATCH}

EXP_LEGS = "recursive: its exponential legs carry every earlier input"

ROWS = [
    Row(q.MACD, (), outputs=3, repr="MACD(fast=12, slow=26, signal=9)", warmup=34, fast="kernel",
        tol=1e-12, n=1100, signature="(fast=12, slow=26, signal=9)", docs=MACD_DOCS, getters={"periods": (12, 26, 9)},
        accepted=[((MAX_PERIOD - 1, MAX_PERIOD, MAX_PERIOD), 2 * MAX_PERIOD - 1)],
        errors=[((0, 26, 9), ValueError, ZERO), ((30, 26, 0), ValueError, ZERO), ((26, 26), ValueError, MACD_ORDER),
                ((MAX_PERIOD + 1, 26), ValueError, MACD_ORDER), ((5, 10, MAX_PERIOD + 1), ValueError, MAX),
                ((12, MAX_PERIOD + 1), ValueError, MAX)]),
    Row(q.MACD, (1, 2, 1), outputs=3, repr="MACD(fast=1, slow=2, signal=1)", warmup=2, fast="kernel", tol=1e-12),
    Row(q.MACD, (3, 7, 5), outputs=3, repr="MACD(fast=3, slow=7, signal=5)", warmup=11, fast="kernel", tol=1e-12),
    Row(q.MACDFIX, (), outputs=3, repr="MACDFIX(signal=9)", warmup=34, fast="kernel", tol=1e-12,
        n=600, signature="(signal=9)",
        docs={**MACD_DOCS, "batch_fast": "Opt-in fast batch, shape `(n, 3)` like `batch`; each value agrees with\n"
                                         "`batch` to within a few units in the last place."},
        getters={"signal_period": 9}, errors=window_errors()),
    Row(q.MACDFIX, (1,), outputs=3, repr="MACDFIX(signal=1)", warmup=26, fast="kernel", tol=1e-12),
    Row(q.MacdHistogram, (), repr="MacdHistogram(fast=12, slow=26, signal=9)", warmup=34,
        fast="exact", signature="(fast=12, slow=26, signal=9)", getters={},
        errors=[((0, 26, 9), ValueError, ZERO), ((26, 26), ValueError, MACD_ORDER),
                ((12, 26, MAX_PERIOD + 1), ValueError, MAX)]),
    Row(q.MACDEXT, (), outputs=3, repr="MACDEXT()", warmup=34,
        signature="(fast=12, fast_matype=0, slow=26, slow_matype=0, signal=9, signal_matype=0)", docs=MACD_DOCS,
        getters={},
        errors=[((12, 6), ValueError, TYPE_CODE), ((0, 0, 26, 0, 9, 7), ValueError, TYPE_CODE),
                ((12, 0, 26, 9), ValueError, TYPE_CODE), ((0,), ValueError, ZERO),
                ((12, 0, 26, 0, 0), ValueError, ZERO),
                ((26, 0, 26), ValueError, "invalid period: fast period must be < slow period"),
                ((12, 0, MAX_PERIOD + 1), ValueError, MAX), ((12, 5, MAX_PERIOD + 1), ValueError, MAX),
                ({"fast_matype": -1}, OverflowError, "number too small to fit in target type", "fast_matype"),
                ({"fast_matype": 2**32}, OverflowError, "number too large to fit in target type", "fast_matype"),
                ({"fast_matype": 2**32 - 1}, ValueError, TYPE_CODE)]),
    # Legs of other types than the simple average (WMA, DEMA, TEMA; EMA, TRIMA).
    Row(q.MACDEXT, (5, 2, 12, 3, 4, 4), outputs=3, repr="MACDEXT()", warmup=32, memory=EXP_LEGS),
    Row(q.MACDEXT, (3, 1, 8, 5, 4, 0), outputs=3, repr="MACDEXT()", warmup=11, memory=EXP_LEGS),
    Row(q.PPO, (), repr="PPO(fast=12, slow=26)", warmup=26, fast="exact", signature="(fast=12, slow=26)",
        getters={"periods": (12, 26), "value": None},
        errors=[((0, 0), ValueError, ZERO), ((12, 0), ValueError, ZERO), ((26, 26), ValueError, PPO_ORDER),
                ((30, 26), ValueError, PPO_ORDER), ((1, MAX_PERIOD + 1), ValueError, MAX)]),
    Row(q.APO, (), repr="APO(fast=12, slow=26)", warmup=26, fast="exact", signature="(fast=12, slow=26)",
        getters={},
        errors=[((0, 26), ValueError, ZERO),
                ((26, 26), ValueError, "invalid period: APO fast period must be strictly less than slow"),
                ((1, MAX_PERIOD + 1), ValueError, MAX)]),
    Row(q.PpoHistogram, (), repr="PpoHistogram(fast=12, slow=26, signal=9)", warmup=34,
        fast="exact", signature="(fast=12, slow=26, signal=9)", getters={},
        errors=[((30, 20, 0), ValueError, ZERO), ((30, 20, MAX_PERIOD + 1), ValueError, MAX),
                ((30, 20, 9), ValueError, PPO_ORDER), ((0, 20, 9), ValueError, ZERO),
                ((1, MAX_PERIOD + 1, 9), ValueError, MAX)]),
    Row(q.AwesomeOscillator, (), kind="candle", columns=("high", "low"), repr=None,
        warmup=34, signature="(fast=5, slow=34)", getters={},
        errors=[((0, 34), ValueError, ZERO), ((34, 34), ValueError, AO_ORDER), ((40, 34), ValueError, AO_ORDER),
                ((5, MAX_PERIOD + 1), ValueError, MAX)]),
    Row(q.AwesomeOscillatorHistogram, (), kind="candle", columns=("high", "low"),
        repr="AwesomeOscillatorHistogram(fast=5, slow=34, sma_period=5)",
        warmup=39, signature="(fast=5, slow=34, sma_period=5)", getters={},
        accepted=[((5, 34, MAX_PERIOD + 1), 34 + MAX_PERIOD + 1)],  # the signal window has no upper test
        errors=[((5, 34, 0), ValueError, ZERO), ((0, 34, 5), ValueError, ZERO),
                ((34, 34), ValueError,
                 "invalid period: AwesomeOscillatorHistogram fast must be strictly less than slow"),
                ((5, MAX_PERIOD + 1), ValueError, MAX), ((5, 34, 2**62), MemoryError, None),
                ((5, 34, 2**64 - 1), MemoryError, None)]),
    Row(q.AwesomeOscillatorHistogram, (1, 2, 1), kind="candle", columns=("high", "low"),
        repr="AwesomeOscillatorHistogram(fast=1, slow=2, sma_period=1)", warmup=3),
    Row(q.AcceleratorOscillator, (), kind="candle", columns=("high", "low"),
        repr="AcceleratorOscillator(ao_fast=5, ao_slow=34, signal_period=5)",
        warmup=38, signature="(ao_fast=5, ao_slow=34, signal_period=5)",
        docs={"batch": "Batch over input columns high, low (both equal length)."}, getters={"params": (5, 34, 5)},
        errors=[((34, 5, 0), ValueError, AO_ORDER), ((5, 34, 0), ValueError, ZERO), ((0, 34, 5), ValueError, ZERO),
                ((5, 34, MAX_PERIOD + 1), ValueError, MAX), ((5, MAX_PERIOD + 1, 0), ValueError, MAX)]),
    Row(q.Alligator, (), kind="candle", columns=("high", "low"), outputs=3, repr="Alligator(jaw=13, teeth=8, lips=5)",
        warmup=13, signature="(jaw=13, teeth=8, lips=5)", getters={},
        errors=[((0, 8, 5), ValueError, ZERO), ((MAX_PERIOD + 1, 8, 5), ValueError, MAX),
                ((0, MAX_PERIOD + 1, 5), ValueError, ZERO), ((13, 8, MAX_PERIOD + 1), ValueError, MAX)]),
    Row(q.Alligator, (3, 8, 5), kind="candle", columns=("high", "low"), outputs=3,
        repr="Alligator(jaw=3, teeth=8, lips=5)", warmup=8),
    Row(q.GatorOscillator, (), kind="candle", columns=("high", "low", "close"), outputs=2, repr=None,
        warmup=13, signature="(jaw_period=13, teeth_period=8, lips_period=5)",
        docs={"batch": "Batch over high/low/close input columns. Returns shape `(n, 2)` for\n`[upper, lower]`."},
        getters={}, errors=[((13, 0), ValueError, ZERO), ((13, 8, MAX_PERIOD + 1), ValueError, MAX)]),
    Row(q.ElderRay, (), kind="candle", columns=("high", "low", "close"), outputs=2, repr=None,
        warmup=13, signature="(period=13)",
        docs={"batch": "Batch over high/low/close input columns. Returns shape `(n, 2)` for\n"
                       "`[bull_power, bear_power]`."},
        getters={"period": 13}, errors=window_errors()),
    Row(q.ElderImpulse, (), repr="ElderImpulse(ema_period=13, macd_fast=12, macd_slow=26, macd_signal=9)",
        warmup=35, fast="exact",
        signature="(ema_period=13, macd_fast=12, macd_slow=26, macd_signal=9)", getters={},
        errors=[((0, 30, 20), ValueError, ZERO), ((MAX_PERIOD + 1, 30, 20), ValueError, MAX),
                ((13, 30, 20, 0), ValueError, ZERO), ((13, 26, 26), ValueError, MACD_ORDER),
                ((13, 12, 26, MAX_PERIOD + 1), ValueError, MAX)]),
    Row(q.ElderImpulse, (50,), repr="ElderImpulse(ema_period=50, macd_fast=12, macd_slow=26, macd_signal=9)",
        warmup=51, fast="exact"),
    Row(q.STC, (), repr="STC(fast=23, slow=50, schaff_period=10, factor=0.5)", warmup=68, fast="exact",
        signature="(fast=23, slow=50, schaff_period=10, factor=0.5)", getters={},
        accepted=[({"schaff_period": MAX_PERIOD + 1}, 50 + 2 * (MAX_PERIOD + 1) - 2)],  # no upper test
        errors=[((50, 50), ValueError, "invalid period: STC fast period must be strictly less than slow"),
                ((50, 40, 0), ValueError, ZERO), ((23, 50, 10, 0.0), ValueError, STC_FACTOR),
                ((1, MAX_PERIOD + 1, 10, 2.0), ValueError, STC_FACTOR), ((1, MAX_PERIOD + 1, 10, 0.5), ValueError, MAX),
                ({"schaff_period": 2**62}, MemoryError, None), ({"schaff_period": 2**64 - 1}, MemoryError, None)]),
    Row(q.STC, (3, 7, 4, 1.0), repr="STC(fast=3, slow=7, schaff_period=4, factor=1)", warmup=13,
        fast="exact"),
    Row(q.WaveTrend, (), kind="candle", columns=("high", "low", "close"), outputs=2,
        repr="WaveTrend(channel_period=10, average_period=21, signal_period=4)", warmup=42,
        signature="(channel_period=10, average_period=21, signal_period=4)", methods={"classic": "()"},
        getters={"periods": (10, 21, 4)},
        errors=[((0,), ValueError, ZERO), ((10, 21, 0), ValueError, ZERO), ((MAX_PERIOD + 1,), ValueError, MAX),
                ((10, MAX_PERIOD + 1), ValueError, MAX), ((MAX_PERIOD + 1, 0), ValueError, ZERO)]),
    Row(q.WaveTrend, (2, 3, 2), kind="candle", columns=("high", "low", "close"), outputs=2,
        repr="WaveTrend(channel_period=2, average_period=3, signal_period=2)", warmup=6),
]

# The window rules (test_contract_windows.py) do not apply to these classes as they stand, for the reasons given.
ROWS = exempt(
    ROWS,
    memory={
        q.MACD: RECURSIVE,
        q.MACDFIX: RECURSIVE,
        q.MacdHistogram: RECURSIVE,
        q.PPO: RECURSIVE,
        q.APO: RECURSIVE,
        q.PpoHistogram: RECURSIVE,
        q.Alligator: RECURSIVE,
        q.GatorOscillator: RECURSIVE,
        q.ElderRay: RECURSIVE,
        q.ElderImpulse: RECURSIVE,
        q.STC: RECURSIVE,
        q.WaveTrend: RECURSIVE,
    },
)
