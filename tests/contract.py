"""The streaming contract every indicator class honours, checked from one table.

Each family lists its classes as `Row`s in tests/contract_rows/<group>.py; the
checks in test_contract.py run for every row. This module also holds the input
generators and the row comparator every test file shares.
"""

import math
import random
import re
import struct
from dataclasses import dataclass, field


class _Any:
    """A getter value that exists but is not fixed by the constructor."""

    def __repr__(self):
        return "ANY"


ANY = _Any()

ZERO = "period must be greater than zero"
MAX = "invalid period: period exceeds the maximum supported window length (see MAX_PERIOD)"
MAX_PERIOD = 16777216


def window_errors(*lead):
    """A window length of zero and one past MAX_PERIOD, given after `lead`."""
    return [(lead + (0,), ValueError, ZERO), (lead + (MAX_PERIOD + 1,), ValueError, MAX)]


def least_period_errors(least, text, *lead):
    """A window length below a class minimum of `least` (zero included) takes the
    class's text "invalid period: <text>"; then one past MAX_PERIOD."""
    msg = "invalid period: " + text
    return [(lead + (k,), ValueError, msg) for k in sorted({0, least - 1})] + \
        [(lead + (MAX_PERIOD + 1,), ValueError, MAX)]


@dataclass
class Row:
    cls: object
    args: tuple = ()
    kwargs: dict = field(default_factory=dict)
    kind: object = "scalar"  # the input kind: "scalar", "candle", "timestamped" or an InputKind such as PAIR_XY (see below)
    columns: tuple = None  # batch columns of a candle class, in order
    outputs: int = 1  # output columns: 1 gives floats and an array, k a k-tuple and a Matrix
    update_type: type = float  # what a one-output update returns (int for a count); batch stays float
    wide: int = None  # a run-time-width row: update gives an array('d') (wide=0) or a tuple of `wide` floats and an array('d'); batch a Matrix of `outputs` columns
    repr: str = None  # None: the interpreter's default object repr
    name: str = None  # None: the class name
    warmup: int = None
    fast: str = None  # None | "exact" | "kernel"
    tol: float = 1e-9  # kernel tolerance, relative to the input's magnitude
    errors: list = field(default_factory=list)  # [(args, ExcType, message[, argname])], in check order
    n: int = 400
    ready_after: int = None  # inputs after which is_ready turns true (default: warmup)
    first_value: bool = True  # the first value comes with input number `warmup`
    signature: str = None  # the class __text_signature__; marks the row that carries the class facts
    methods: dict = field(default_factory=dict)  # extra or differing method text signatures
    docs: dict = field(default_factory=dict)  # method docstrings; unlisted methods have none
    getters: dict = None  # {name: value after construction}, the exact getter set; None: unchecked
    accepted: list = field(default_factory=list)  # [(args, warmup or None)]
    length_message: str = None  # candle columns of unequal length; None: "a and b ...", "a, b, c ..."
    column_error: str = None  # a batch that checks all its columns first: the text of every bad value
    applies_none: bool = False  # a batch that checks every row first: the row's own message, no row applied
    # "indicator": the streaming contract; "builder": update returns a list of
    # completed bars (tuples), batch a Matrix of one row per bar, no is_ready
    # or warmup_period; update takes the close ("scalar") or one float per
    # column ("candle"); "plain": only the methods the row lists
    contract: str = "indicator"
    # The two window rules every row is held to (test_contract_windows.py):
    # flat_level: why the answer to a series flat from its first value depends
    #   on the level beyond scaling with it (a transform of the price itself, a
    #   threshold in price units); the rule then asks only that the routes agree.
    # memory: why a value is not a function of the last `window` inputs (a
    #   recursive average, a cumulative line, a state machine): the rule then
    #   does not compare the class with a fresh object after a huge value.
    # window: the inputs a fresh object needs to read what the class reads
    #   (default: the warm-up), an int or f(inputs up to the row).
    # one_value: why the rows the second rule samples all read one value on
    #   the row's input (a window of one, a pattern the input never
    #   completes); without it such a row fails, as a rule that reads one
    #   value cannot fail. A class that keeps a running sum needs an input
    #   on which its value moves instead.
    # conditioning: why a value read once a bad print has left, or on a
    #   nearly flat window, may differ from a fresh object's beyond the last
    #   digits (a window of two pairs whose pivot a rebuild drew towards the
    #   print, a statistic of a nearly flat spread): the rule then allows 1e-6
    #   of the scale instead of 1e-9.
    # saturates: why a row with memory may read inf or NaN for good after one
    #   finite positive print (a cumulative line whose exact value lies beyond
    #   the double range, an oscillator on one); without it the last value of
    #   such a row is finite wherever the clean input's is.
    flat_level: str = None
    memory: str = None
    window: object = None
    one_value: str = None
    conditioning: str = None
    # ties: why the value compares quantities that are equal in exact arithmetic
    #   (two volatilities of windows holding the same returns) and rounding
    #   decides the order: the near-flat rule then accepts what a fresh object
    #   fed the window or more inputs (up to twice as many) reads, as fresh
    #   objects differ among themselves there.
    ties: str = None
    saturates: str = None

    @property
    def id(self):
        return f"{self.cls.__name__}{self.args}" + (f"{self.kwargs}" if self.kwargs else "")

    def make(self):
        return self.cls(*self.args, **self.kwargs)

    @property
    def class_name(self):
        return self.cls.__name__

    @property
    def input(self):
        """The row's InputKind."""
        return INPUT_KINDS[self.kind] if isinstance(self.kind, str) else self.kind

    def unequal_columns_message(self):
        if self.length_message is not None:
            return self.length_message
        return self.input.unequal_columns_message(self.input.batch_params(self))

    @property
    def builder(self):
        return self.contract == "builder"

    def standard_methods(self):
        """The methods every class has, with their text signatures."""
        if self.contract == "plain":
            return {}
        if self.builder:
            names = self.input.batch_params(self) if self.kind == "candle" else ["close"]
            args = "($self, " + ", ".join(names) + ")"
            return {"update": args, "batch": args, "reset": "($self)", "name": "($self)"}
        update = "($self, " + ", ".join(self.input.update_params(self)) + ")"
        batch = "($self, " + ", ".join(self.input.batch_params(self)) + ")"
        out = {"update": update, "batch": batch, "reset": "($self)", "is_ready": "($self)",
               "warmup_period": "($self)", "name": "($self)"}
        if self.fast is not None:
            out["batch_fast"] = batch
        return out


# Why a class is not held to a fresh object after a huge value (Row.memory).
RECURSIVE = "recursive: an exponential or Wilder average carries every earlier input"
FILTER = "recursive: an infinite-impulse-response filter carries every earlier input"
ADAPTIVE = "recursive: an average whose smoothing adapts, carried from every earlier input"
CUMULATIVE = "cumulative: a running total from the first input on"
ANCHORED = "anchored: it reads every input since its anchor"
SWINGS = "a swing tracker: the swings it holds go back as far as the price has not reversed"
STOP = "a trailing stop: its side and level carry from reversal to reversal"
STATE = "a state machine: its counts and levels carry over any number of inputs"
SESSIONS = "keyed by days and sessions: what it holds spans days, not a count of inputs"
BARS = "recursive: each bar's open is the one before's midpoint"
HOLDS = ("it holds its last value while its window gives none (a range of zero): that value may come from any "
         "number of inputs back")

# Why a row with memory may read inf or NaN for good after one finite positive
# print (Row.saturates): the exact value lies beyond the double range.
RETURN_TOTAL = ("a running total of volume times the return: the return after a price at 5e-324 is about 2e325, "
                "and the exact total stays beyond the double range from then on")
RETURN_PRODUCT = ("a running product of one plus the return: the return after a price at 5e-324 is about 2e325, "
                  "and the exact product stays beyond the double range from then on")

# Why the rows the second window rule samples all read one value (Row.one_value).
WINDOW_OF_ONE = "a window of one: its spread, rank or distance from its own average is always the same"
TWO_POINTS = "a line fitted through two points passes through both: nothing departs from it"
PATTERN = "a pattern that keeps no sum, which the row's input never completes"
# Why a value read after a bad print has left, or on a nearly flat window, may
# differ from a fresh object's beyond the last digits (Row.conditioning).
PAIR_OF_TWO = ("a window of two pairs re-centres every second push: when one of those falls while the print is "
               "in, the next push lets the print go about a pivot up to 10^4 spreads away, whose sums lose "
               "digits in proportion until the next re-centre; a rule that told such a print from a small step "
               "after a large one in ordinary data (trade sizes) would move ordinary results")
TIED_RANKS = ("it ranks or labels by comparing volatilities that are equal in exact arithmetic where windows hold "
              "the same returns (a flat run): which one rounding puts first decides the value, and fresh objects "
              "fed the window and a few values more differ among themselves")
FLAT_SPREAD_TEST = ("a unit-root statistic of a nearly flat spread: the residuals are what the hedge ratio's last "
                    "digits leave of the prices, so fresh objects fed the window and a few values more differ by "
                    "1e-7 of the statistic among themselves")


def days_back(period, offset_minutes=0):
    """The rows a fresh AverageDailyRange needs: from the first candle of the
    local day `period` finished days before the open one."""
    def rows(xs):
        day = [(x[5] + offset_minutes * 60_000) // 86_400_000 for x in xs]
        starts = [i for i in range(1, len(xs)) if day[i] != day[i - 1]]
        return len(xs) - starts[-period - 1] if len(starts) > period else len(xs) + 1
    return rows


def sized_trades(count):
    """The rows holding the last `count` trades of non-zero size: a trade of
    size zero repeats the value and moves nothing."""
    def rows(xs):
        k, seen = len(xs), 0
        while k > 0 and seen < count:
            k -= 1
            seen += xs[k][1] != 0.0
        return len(xs) - k if seen == count else len(xs) + 1
    return rows


def exempt(rows, memory=None, flat_level=None, window=None, one_value=None, conditioning=None, saturates=None,
           ties=None):
    """The rows with the window rules' exemptions set for whole classes:
    memory, flat_level, one_value, conditioning, saturates and ties map a class
    to its reason (the last four also to {constructor args: reason}, for single
    rows), window a class to f(row), the inputs its fresh object needs (an int
    or f(inputs))."""
    for r in rows:
        if saturates and r.cls in saturates:
            why = saturates[r.cls]
            r.saturates = why.get(r.args) if isinstance(why, dict) else why
        if memory and r.cls in memory:
            r.memory = memory[r.cls]
        if flat_level and r.cls in flat_level:
            r.flat_level = flat_level[r.cls]
        if one_value and r.cls in one_value:
            why = one_value[r.cls]
            r.one_value = why.get(r.args) if isinstance(why, dict) else why
        if conditioning and r.cls in conditioning:
            why = conditioning[r.cls]
            r.conditioning = why.get(r.args) if isinstance(why, dict) else why
        if ties and r.cls in ties:
            why = ties[r.cls]
            r.ties = why.get(r.args) if isinstance(why, dict) else why
        if window and r.cls in window:
            r.window = window[r.cls](r)
    return rows


def construct(cls, args):
    """Calls cls with a tuple (positional) or a dict (keywords)."""
    return cls(**args) if isinstance(args, dict) else cls(*args)


# ---------------------------------------------------------------- generators


def walk(n, seed=5, start=100.0, step=1.0, places=None, floor=None, nans=(), zeros=()):
    """The one Gaussian random walk: each value moves by N(0, step) from the last;
    `floor` clamps the walk from below, `places` rounds each emitted value, and
    the values at the positions `nans` and `zeros` are replaced by NaN and 0.0."""
    rnd = random.Random(seed)
    out, p = [], start
    for _ in range(n):
        p = p + rnd.gauss(0.0, step)
        if floor is not None:
            p = max(floor, p)
        out.append(p if places is None else round(p, places))
    for i in nans:
        out[i] = math.nan
    for i in zeros:
        out[i] = 0.0
    return out


def prices(n, seed=7, start=100.0):
    """A positive price series: the walk floored at 1, rounded to 4 places."""
    return walk(n, seed, start, places=4, floor=1.0)


def returns(n, seed=23):
    """Per-period returns as fractions, as a risk class takes them: both signs,
    about 1 % in size (Gaussian, mean 0.0003, sigma 0.012, to 5 places), so
    that its windows hold gains, losses and drawdowns."""
    rnd = random.Random(seed)
    return [round(rnd.gauss(0.0003, 0.012), 5) for _ in range(n)]


def noisy(n, seed=3, spread=1e3, scales=(1e-6, 1.0, 30.0)):
    """Values without memory, spread over several magnitudes: each is
    uniform(-spread, spread) times a scale drawn from `scales`."""
    rnd = random.Random(seed)
    return [rnd.uniform(-spread, spread) * rnd.choice(scales) for _ in range(n)]


def candles(n, seed=11):
    """Valid candles (open, high, low, close, volume, timestamp) around a walk."""
    rnd = random.Random(seed)
    out, c = [], 100.0
    for i in range(n):
        o = c
        c = max(1.0, o + rnd.gauss(0.0, 1.0))
        h = max(o, c) + abs(rnd.gauss(0.0, 0.5))
        lo = max(0.5, min(o, c) - abs(rnd.gauss(0.0, 0.5)))
        v = round(abs(rnd.gauss(1000.0, 300.0)), 2)
        out.append((round(o, 4), round(h, 4), round(lo, 4), round(c, 4), v, 1_700_000_000_000 + 60_000 * i))
    return out


def bar(close, high=None, low=None, volume=0.0, timestamp=0):
    """One candle opening at its close; high and low default to the close."""
    return (close, close if high is None else high, close if low is None else low, close, volume, timestamp)


def session_candles(n, seed=13):
    """Valid candles stamped over many local days: the first day holds one
    candle, later days one to six at random minutes, one to three days apart
    (crossing month ends), and now and then a candle stamped a day back (a
    date that differs opens a session whatever its direction)."""
    rnd = random.Random(seed)
    day, stamps = 19_720, []  # 2023-12-29
    while len(stamps) < n:
        k = 1 if not stamps else rnd.randint(1, 6)
        for minute in sorted(rnd.sample(range(1440), k)):
            back = 86_400_000 if len(stamps) > 1 and rnd.random() < 0.03 else 0
            stamps.append(day * 86_400_000 + minute * 60_000 + rnd.randrange(60_000) - back)
        day += rnd.choice((1, 1, 1, 2, 3))
    return [c[:5] + (t,) for c, t in zip(candles(n, seed), stamps)]


def trades(n, seed=17, mid=False):
    """Valid trades (price, size, is_buy[, mid]): prices on a walk, sizes spread
    over magnitudes with now and then a zero (and a -0.0), sides at random, and
    a mid near the price."""
    rnd = random.Random(seed)
    out = []
    for p in prices(n, seed):
        r = rnd.random()
        size = 0.0 if r < 0.05 else -0.0 if r < 0.07 else round(rnd.choice((0.01, 1.0, 50.0)) * rnd.random(), 4)
        t = (p, size, rnd.random() < 0.5)
        out.append(t + (round(p + rnd.uniform(-0.05, 0.05), 4),) if mid else t)
    return out


def books(n, seed=19):
    """Valid order-book snapshots (bid_px, bid_sz, ask_px, ask_sz) around a
    walking mid: one to five levels a side, sizes now and then zero."""
    rnd = random.Random(seed)
    out = []
    for m in prices(n, seed, start=1000.0):
        half = rnd.choice((0.01, 0.05, 0.5))
        sides = []
        for sign in (-1, 1):
            px, sz, p = [], [], m + sign * half
            for _ in range(rnd.randint(1, 5)):
                px.append(round(p, 4))
                sz.append(0.0 if rnd.random() < 0.1 else round(rnd.uniform(0.1, 20.0), 3))
                p += sign * rnd.choice((0.01, 0.1, 1.0))
            sides.append((px, sz))
        out.append((sides[0][0], sides[0][1], sides[1][0], sides[1][1]))
    return out


def logwalk(n, step, seed, drift=0.0, start=100.0):
    """A walk of the log price from `start`: each value moves by a factor
    exp(N(drift, step)) from the last, so it stays positive at any length."""
    rnd, lp, out = random.Random(seed), math.log(start), []
    for _ in range(n):
        lp += rnd.gauss(drift, step)
        out.append(math.exp(lp))
    return out


def flat_runs(xs, seed, every=700, longest=2000):
    """xs with runs where the value stays put, as a thinly traded price does:
    from a place up to `every` values after the last run, the value there
    repeats 2 to `longest` times."""
    rnd, out = random.Random(seed), list(xs)
    i = rnd.randrange(every)
    while i < len(out):
        k = rnd.randint(2, longest)
        v = out[i]
        for j in range(i, min(len(out), i + k)):
            out[j] = v
        i += k + rnd.randrange(every)
    return out


def tick_pairs(n, seed=1):
    """Two prices on tick grids as (x, y) pairs: two counts near 1,234,567
    that each move a tick up or down or (half the time) stay put; x is the
    first in hundredths, y the mean of both in hundredths, to 3 places."""
    r = random.Random(seed)
    t = u = 1234567
    out = []
    for _ in range(n):
        t += r.choice((-1, 0, 0, 1))
        u += r.choice((-1, 0, 0, 1))
        out.append((t / 100, round((t + u) / 400, 3)))
    return out


# A bad print: a price (and its candle's volume) far out of any window's range.
HUGE = 1.72e15
# Bad prints that are valid finite prices at the ends of the double range: a
# square (a variance) or a product (price times volume) of the first overflows,
# a log of the last two is far from every other log, and the last is the least
# subnormal.
EXTREMES = (1e300, 1e-300, 5e-324)


def print_label(v):
    """1e300, 1e-300, 5e-324: a bad print at one of EXTREMES as its label names it."""
    return repr(v).replace("+", "")


def positive_print(label):
    """Whether the bad print `label` names is finite and positive (all but the zeros)."""
    return not label.startswith("zero")
# The volume of every candle in a flat series.
FLAT_VOLUME = 1500.0

FIELDS = {"open": 0, "high": 1, "low": 2, "close": 3, "volume": 4, "timestamp": 5}


def pair_prices(n, seed=7):
    """Two positive price series that move partly together, as (x, y) pairs:
    x is prices(n, seed), y half x and half an independent walk."""
    x, other = prices(n, seed), prices(n, seed + 100)
    return [(a, round(0.5 * a + 0.5 * b, 4)) for a, b in zip(x, other)]


# ---------------------------------------------------------------- input kinds
#
# What the contract checks need to know about the input a class takes: how to
# generate it, how update and batch are called with it, and what a bad input
# is and gives. A row names its kind (`Row.kind`); a new kind of input is one
# more class here, and the checks stay as they are.


class InputKind:
    def inputs(self, row, n, seed):
        """n inputs, one per update call."""
        raise NotImplementedError

    def update_params(self, row):
        """The names of update's arguments."""
        raise NotImplementedError

    def batch_params(self, row):
        """The names of batch's arguments, one series each."""
        raise NotImplementedError

    def update_args(self, x):
        """The arguments of the update call for input x."""
        return (x,)

    def columns(self, row, xs):
        """The batch arguments for the inputs xs."""
        raise NotImplementedError

    def bad_updates(self, row, x):
        """[(update args, None or (ExcType, message regex))]: rejected inputs and
        what update gives for them; either way the state stays untouched."""
        return []

    def with_bad_rows(self, xs, positions):
        """xs with the inputs at `positions` replaced by rejected ones that batch
        turns into NaN rows, or None when batch refuses a bad row instead."""
        return None

    def unconvertible_updates(self, row):
        """[(update args, argument name)]: calls whose named argument does not convert."""
        return []

    def kernel_cases(self, series, other):
        """Inputs that carry the values of `series` (a vector kernel's fallback
        cases): every series position it can hold them in, `other` filling the rest."""
        return None

    # A kind whose classes refuse a bad row with an error (batch stops there,
    # the rows before it stay applied) instead of passing it over.
    refuses_bad_rows = False

    def flat(self, row, level, n):
        """n copies of one input whose prices stand at `level` (other
        quantities fixed): every price scales with the level and nothing else does."""
        raise NotImplementedError

    def spiked(self, x):
        """The input x as a bad print: its prices (and volume) at HUGE."""
        raise NotImplementedError

    def bad_prints(self, x):
        """[(label, input)]: bad prints in x's place that the class accepts:
        the huge one, and those whose terms are not finite (a zero price
        under a log or a ratio)."""
        return [("huge", self.spiked(x))]

    def refused_rows(self, row, x):
        """[(bad input, ExcType, message)]: inputs in x's place that batch refuses."""
        return []

    def unequal_columns_message(self, names):
        """The text of a batch whose columns differ in length."""
        if len(names) == 2:
            return f"{names[0]} and {names[1]} must be equal length"
        return ", ".join(names) + " must be equal length"


class ScalarInput(InputKind):
    """update(value), batch(prices)."""

    def inputs(self, row, n, seed):
        return prices(n, seed or 7)

    def update_params(self, row):
        return ("value",)

    def batch_params(self, row):
        return ("prices",)

    def columns(self, row, xs):
        return [xs]

    def bad_updates(self, row, x):
        return [((v,), None) for v in (math.nan, math.inf, -math.inf)]

    def with_bad_rows(self, xs, positions):
        out = list(xs)
        for k, i in enumerate(positions):
            out[i] = (math.nan, math.inf)[k % 2]
        return out

    def unconvertible_updates(self, row):
        return [(("x",), "value")]

    def flat(self, row, level, n):
        return [level] * n

    def spiked(self, x):
        return HUGE

    def bad_prints(self, x):
        return [("huge", HUGE), ("zero", 0.0)] + [(print_label(v), v) for v in EXTREMES]

    def kernel_cases(self, series, other):
        return [series]


class ReturnsInput(ScalarInput):
    """update(value), batch(prices) of a class whose input is a return."""

    def inputs(self, row, n, seed):
        return returns(n, seed or 23)


class CandleInput(InputKind):
    """update(candle), batch(<the row's columns>)."""

    def inputs(self, row, n, seed):
        return candles(n, seed or 11)

    def update_params(self, row):
        return ("candle",)

    def batch_params(self, row):
        return tuple(row.columns)

    def columns(self, row, xs):
        return [[x[FIELDS[c]] for x in xs] for c in row.columns]

    def bad_updates(self, row, x):
        o, h, lo, c, v, ts = x
        return [(((o, lo - 1.0, h + 1.0, c, v, ts),), (ValueError, "^invalid candle: high must be >= low$")),
                (([o, h, lo, c, v, ts],), (TypeError, None))]

    def stamps(self, n):
        return [1_700_000_000_000 + 60_000 * i for i in range(n)]

    def flat(self, row, level, n):
        return [(level, level, level, level, FLAT_VOLUME, t) for t in self.stamps(n)]

    def spiked(self, x):
        return (HUGE,) * 5 + (x[5],)

    def bad_prints(self, x):
        o, h, lo, c, v, ts = x
        return [("huge", self.spiked(x)), ("zero candle", (0.0, 0.0, 0.0, 0.0, 0.0, ts)),
                ("zero low", (o, h, 0.0, c, v, ts))] + \
            [(f"{print_label(e)} candle", (e, e, e, e, v, ts)) for e in EXTREMES]  # the volume and the time kept


class TimestampedInput(CandleInput):
    """update(candle), batch(open, high, low, close, volume, timestamp): candles
    whose timestamps the class reads (session_candles, over many local days)."""

    def inputs(self, row, n, seed):
        return session_candles(n, seed or 13)

    def stamps(self, n):
        return [x[5] for x in session_candles(n)]


class NamedInput(InputKind):
    """An input of several named arguments (`self.names`): update takes one
    value per name, batch one column per name, in that order."""

    def update_params(self, row):
        return self.names

    def batch_params(self, row):
        return self.names

    def update_args(self, x):
        return x

    def columns(self, row, xs):
        return [[x[k] for x in xs] for k in range(len(self.names))]


class PairInput(NamedInput):
    """update(first, second), batch(first, second): two aligned series,
    named as the class names them ("x", "y" / "a", "b" / "asset", "benchmark")."""

    def __init__(self, first, second):
        self.names = (first, second)

    def inputs(self, row, n, seed):
        return pair_prices(n, seed or 7)

    def columns(self, row, xs):
        return [[x for x, _ in xs], [y for _, y in xs]]

    def bad_updates(self, row, x):
        a, b = x
        return [((math.nan, b), None), ((a, math.inf), None), ((-math.inf, math.nan), None)]

    def with_bad_rows(self, xs, positions):
        out = list(xs)
        for k, i in enumerate(positions):
            a, b = out[i]
            out[i] = (math.nan, b) if k % 2 == 0 else (a, math.inf)
        return out

    def unconvertible_updates(self, row):
        return [(("x", 1.0), self.names[0]), ((1.0, "x"), self.names[1])]

    def flat(self, row, level, n):
        return [(level, level / 2)] * n  # halving is exact: both series keep the level's digits

    def spiked(self, x):
        return (HUGE, HUGE / 2)

    def bad_prints(self, x):
        return [("huge", self.spiked(x)), ("zero first", (0.0, x[1])), ("zero second", (x[0], 0.0))] + \
            [(f"{print_label(e)} {which}", (e, x[1]) if which == "first" else (x[0], e))
             for e in EXTREMES for which in ("first", "second")]

    def kernel_cases(self, series, other):
        other = (other * (len(series) // max(1, len(other)) + 1))[: len(series)]
        return [list(zip(series, other)), list(zip(other, series))]


class DerivativesInput(NamedInput):
    """update(<one number per input>), batch(<one column per input>): the named
    inputs of a derivatives tick, each generated and refused under its rule.
    `checked=False`: a class without rules, where a non-finite input gives None
    and a NaN row."""

    refuses_bad_rows = True

    # name -> rule; the generators and the refused values follow the rule.
    RULES = {"funding_rate": "funding", "mark_price": "price", "index_price": "price", "futures_price": "price",
             "open_interest": "quantity", "long_size": "quantity", "short_size": "quantity",
             "taker_buy_volume": "quantity", "taker_sell_volume": "quantity", "long_liquidation": "quantity",
             "short_liquidation": "quantity", "exchange_reserve": None}
    MESSAGES = {"funding": "funding_rate must be finite",
                "price": "mark_price, index_price and futures_price must be finite and positive",
                "quantity": "open interest, sizes, volumes and liquidations must be finite and non-negative"}
    REFUSED = {"funding": (math.nan, math.inf, -math.inf),
               "price": (0.0, -0.0, -1.0, math.nan, math.inf),
               "quantity": (-1.0, -5e-324, math.nan, math.inf)}

    def __init__(self, *names, checked=True):
        self.names = names
        self.checked = checked
        self.refuses_bad_rows = checked

    def series(self, name, n, seed):
        rule = self.RULES[name]
        rnd = random.Random(seed)
        if rule == "funding":
            return [round(rnd.gauss(1e-4, 3e-4), 8) if rnd.random() > 0.05 else 0.0 for _ in range(n)]
        if rule == "price":
            return prices(n, seed)
        # Quantities: a walk floored at zero, with zeros of both signs among them.
        out = walk(n, seed, start=40.0, step=6.0, places=3, floor=0.0)
        for i in range(0, n, 17):
            out[i] = (0.0, -0.0)[(i // 17) % 2]
        if rule is None:  # a reserve may be zero or negative
            out = [v - 10.0 for v in out]
        return out

    def inputs(self, row, n, seed):
        cols = [self.series(name, n, (seed or 7) + 31 * k) for k, name in enumerate(self.names)]
        return list(zip(*cols))

    def _bad(self, x):
        """(bad input, message) for every refused value of every input."""
        for k, name in enumerate(self.names):
            rule = self.RULES[name]
            values = self.REFUSED.get(rule, (math.nan, math.inf, -math.inf)) if self.checked else (math.nan, math.inf)
            for v in values:
                bad = tuple(v if j == k else x[j] for j in range(len(x)))
                yield bad, "invalid derivatives tick: " + self.MESSAGES[rule] if self.checked else None

    def bad_updates(self, row, x):
        return [(bad, None if msg is None else (ValueError, "^" + re.escape(msg) + "$")) for bad, msg in self._bad(x)]

    def with_bad_rows(self, xs, positions):
        if self.checked:
            return None
        out = list(xs)
        for k, i in enumerate(positions):
            j = k % len(self.names)
            out[i] = tuple((math.nan, math.inf)[k % 2] if m == j else v for m, v in enumerate(out[i]))
        return out

    def refused_rows(self, row, x):
        return [(bad, ValueError, msg) for bad, msg in self._bad(x)] if self.checked else []

    # A flat tick: prices at the level, a fixed funding rate and fixed quantities.
    FLAT = {"funding": 1e-4, "quantity": 1500.0, None: 1500.0}

    def flat(self, row, level, n):
        tick = tuple(level if self.RULES[name] == "price" else self.FLAT[self.RULES[name]] for name in self.names)
        return [tick] * n

    def spiked(self, x):
        return tuple(HUGE if self.RULES[name] != "funding" else v for name, v in zip(self.names, x))

    def bad_prints(self, x):
        """The huge tick, and every price of the tick at each of EXTREMES (a
        funding rate and a quantity kept: a tick without a price takes none)."""
        prices = [k for k, name in enumerate(self.names) if self.RULES[name] == "price"]
        if not prices:
            return [("huge", self.spiked(x))]
        return [("huge", self.spiked(x))] + \
            [(f"{print_label(e)} prices", tuple(e if k in prices else v for k, v in enumerate(x))) for e in EXTREMES]

    def unconvertible_updates(self, row):
        return [(tuple("x" if j == k else 1.0 for j in range(len(self.names))), name)
                for k, name in enumerate(self.names)]


class CrossSectionInput(NamedInput):
    """update(change, volume, new_high, new_low[, extra]): one tick, one sequence
    per argument with one entry per member; batch(<the same names>): one
    sequence of ticks per argument. `extra` names the fifth flag sequence of a
    class that reads one. Ticks hold 1 to 9 members, unchanged members (both
    zeros) and zero volumes among them."""

    refuses_bad_rows = True
    NAMES = ("change", "volume", "new_high", "new_low")

    def __init__(self, extra=None):
        self.names = self.NAMES + ((extra,) if extra else ())

    def inputs(self, row, n, seed):
        rnd = random.Random(seed or 13)
        out = []
        for _ in range(n):
            m = rnd.randint(1, 9)
            change = [rnd.choice((0.0, -0.0)) if rnd.random() < 0.15 else round(rnd.gauss(0.0, 1.0), 3)
                      for _ in range(m)]
            volume = [rnd.choice((0.0, -0.0)) if rnd.random() < 0.1 else round(abs(rnd.gauss(500.0, 300.0)), 2)
                      for _ in range(m)]
            flags = [[rnd.random() < p for _ in range(m)] for p in (0.2, 0.15, 0.5)[: len(self.names) - 2]]
            out.append((change, volume, *flags))
        return out

    def unequal_columns_message(self, names):
        return ", ".join(names[:-1]) + " and " + names[-1] + " must have the same number of ticks"

    def _refused(self, x):
        """(bad tick, message): every member check, and members of unequal length."""
        def tick(**put):
            return tuple(put.get(name, x[k]) for k, name in enumerate(self.names))

        change, volume = x[0], x[1]
        m = len(change)
        section = "invalid cross-section: "
        volume_text = section + "member volume must be finite and non-negative"
        cases = [(tuple([] for _ in self.names), section + "cross-section must contain at least one member")]
        for bad in (math.nan, math.inf, -math.inf):
            cases.append((tick(change=change[:-1] + [bad]), section + "member change must be finite"))
        for bad in (-1.0, -5e-324, math.nan, math.inf):
            cases.append((tick(volume=volume[:-1] + [bad]), volume_text))
        # The first failing member is reported: member 0's volume before member 1's change.
        cases.append((tick(change=[1.0, math.nan] + change[2:] if m > 1 else [1.0, math.nan],
                           volume=[-1.0] + volume[1:] if m > 1 else [-1.0, 1.0],
                           **{n: (x[k] if m > 1 else x[k] + x[k]) for k, n in enumerate(self.names) if k > 1}),
                      volume_text))
        extra = "" if len(self.names) == 4 else f", new_high, new_low and {self.names[4]}"
        length_text = ("change, volume, new_high and new_low" if not extra else "change, volume" + extra) + \
            " must be equal length"
        for k, name in enumerate(self.names):
            cases.append((tick(**{name: x[k] + x[k][:1]}), length_text))
        return cases

    def bad_updates(self, row, x):
        out = [(bad, (ValueError, "^" + re.escape(msg) + "$")) for bad, msg in self._refused(x)]
        out.append(((x[0], x[1], [1] * len(x[0]), *x[3:]), (TypeError, None)))
        return out

    def refused_rows(self, row, x):
        return [(bad, ValueError, msg) for bad, msg in self._refused(x)]

    def flat(self, row, level, n):
        """The same cross-section every tick: changes at the level, of both
        signs and none, fixed volumes."""
        change = [level, -level / 2, 0.0, level / 4]
        volume = [1000.0, 2500.0, 0.0, 400.0]
        flags = [[True, False, False, True], [False, True, False, False], [True, True, False, False]]
        return [(change, volume, *flags[: len(self.names) - 2])] * n

    def spiked(self, x):
        return ([HUGE] * len(x[0]), [HUGE] * len(x[1])) + tuple(x[2:])

    # A cross-section holds no price: its members' changes and volumes are
    # what the breadth classes count and sum, and the huge tick (every change
    # and volume at HUGE) is the bad print they take.

    def unconvertible_updates(self, row):
        good = ([1.0], [2.0]) + tuple([True] for _ in self.names[2:])
        out = [(("x",) + good[1:], "change"), ((good[0], ["v"]) + good[2:], "volume")]
        for k in range(2, len(self.names)):
            out.append((tuple([1] if j == k else g for j, g in enumerate(good)), self.names[k]))
        return out


TRADE_PRICE = "^invalid trade: trade price must be finite and positive$"
TRADE_SIZE = "^invalid trade: trade size must be finite and non-negative$"
TRADE_MID = "^invalid trade: trade-quote mid must be finite and positive$"


class TradeInput(NamedInput):
    """update(price, size, is_buy[, mid]), batch over one column each: a bad
    trade raises (price, then size, then mid) and batch stops at it."""

    def __init__(self, mid=False):
        self.mid = mid
        self.names = ("price", "size", "is_buy") + (("mid",) if mid else ())

    def inputs(self, row, n, seed):
        return trades(n, seed or 17, self.mid)

    def bad_updates(self, row, x):
        p, s, b = x[:3]
        tail = x[3:]
        out = [((math.nan, s, b) + tail, (ValueError, TRADE_PRICE)), ((0.0, -1.0, b) + tail, (ValueError, TRADE_PRICE)),
               ((p, -5e-324, b) + tail, (ValueError, TRADE_SIZE)), ((p, math.inf, b) + tail, (ValueError, TRADE_SIZE))]
        if self.mid:
            out += [((p, s, b, -0.0), (ValueError, TRADE_MID)), ((p, -1.0, b, 0.0), (ValueError, TRADE_SIZE))]
        return out

    def flat(self, row, level, n):
        return [(level, 2.5, True) + ((level,) if self.mid else ())] * n

    def spiked(self, x):
        return (HUGE,) + tuple(x[1:3]) + ((HUGE,) if self.mid else ())

    def bad_prints(self, x):
        """The huge trade, and the price at each of EXTREMES (size, side and
        mid kept)."""
        return [("huge", self.spiked(x))] + [(f"{print_label(e)} price", (e,) + tuple(x[1:])) for e in EXTREMES]

    def unconvertible_updates(self, row):
        tail = (1.0,) if self.mid else ()
        out = [(("x", 1.0, True) + tail, "price"), ((1.0, "x", True) + tail, "size"), ((1.0, 1.0, 1) + tail, "is_buy")]
        if self.mid:
            out.append(((1.0, 1.0, True, "x"), "mid"))
        return out


BOOK_UNCROSSED = r"^invalid order book: order book must be uncrossed \(best_bid < best_ask\)$"


class BookInput(InputKind):
    """update(bid_px, bid_sz, ask_px, ask_sz), batch(snapshots): a bad book
    raises and batch stops at it."""

    def inputs(self, row, n, seed):
        return books(n, seed or 19)

    def update_params(self, row):
        return ("bid_px", "bid_sz", "ask_px", "ask_sz")

    def batch_params(self, row):
        return ("snapshots",)

    def update_args(self, x):
        return x

    def columns(self, row, xs):
        return [list(xs)]

    def bad_updates(self, row, x):
        bp, bs, ap, as_ = x
        return [((bp, bs, [bp[0]], [1.0]), (ValueError, BOOK_UNCROSSED)),
                ((bp, bs + [1.0], ap, as_), (ValueError, "^bid/ask price and size arrays must be equal length$")),
                (([], [], [], []), (ValueError, "^invalid order book: order book must have at least one bid and one ask$")),
                ((bp, bs, ap, [math.nan] * len(ap)),
                 (ValueError, "^invalid order book: level size must be finite and non-negative$"))]

    def flat(self, row, level, n):
        return [([level, level * 0.999], [1.5, 4.0], [level * 1.001, level * 1.002], [2.5, 3.0])] * n

    def spiked(self, x):
        bp, bs, ap, as_ = x
        return ([p * 1e13 for p in bp], bs, [p * 1e13 for p in ap], as_)

    def bad_prints(self, x):
        """The huge book; the book scaled so that its best bid stands at 1e300
        and at 1e-300 (its levels keep their order); and a book of one level a
        side at the least subnormal prices, 5e-324 and 1e-323 (no level can lie
        below it, so the sides keep one each)."""
        bp, bs, ap, as_ = x
        out = [("huge", self.spiked(x))]
        for e in EXTREMES[:2]:
            f = e / bp[0]
            out.append((f"{print_label(e)} book", ([p * f for p in bp], bs, [p * f for p in ap], as_)))
        out.append(("5e-324 book", ([5e-324], bs[:1], [1e-323], as_[:1])))
        return out

    def unconvertible_updates(self, row):
        ok = ([1.0], [1.0], [2.0], [1.0])
        return [(ok[:k] + (["x"],) + ok[k + 1:], name) for k, name in enumerate(self.update_params(row))]


TRADE = TradeInput()
MID_TRADE = TradeInput(mid=True)
BOOK = BookInput()


PAIR_XY = PairInput("x", "y")
PAIR_AB = PairInput("a", "b")
PAIR_ASSET = PairInput("asset", "benchmark")


class PairReturnsInput(PairInput):
    """Two aligned series of returns: the asset's, and a benchmark's that
    moves half with it."""

    def inputs(self, row, n, seed):
        a, other = returns(n, seed or 23), returns(n, (seed or 23) + 100)
        return [(x, round(0.5 * x + 0.5 * y, 5)) for x, y in zip(a, other)]


RETURN_PAIR = PairReturnsInput("asset", "benchmark")

INPUT_KINDS = {"scalar": ScalarInput(), "returns": ReturnsInput(), "candle": CandleInput(),
               "timestamped": TimestampedInput()}


def all_rows():
    """Every row of tests/contract_rows, in module order."""
    import importlib
    import pkgutil

    import contract_rows
    out = []
    for mod in pkgutil.iter_modules(contract_rows.__path__):
        out.extend(importlib.import_module(f"contract_rows.{mod.name}").ROWS)
    return out


def inputs(row, n=None, seed=None):
    return row.input.inputs(row, row.n if n is None else n, seed)


def column_data(row, xs):
    return row.input.columns(row, xs)


def run_batch(row, obj, xs, method="batch"):
    return as_rows(getattr(obj, method)(*column_data(row, xs)))


def builder_update(row, obj, x):
    """One update of a bar builder: the close, or the row's columns of a candle."""
    return obj.update(*[x[FIELDS[c]] for c in row.columns]) if row.kind == "candle" else obj.update(x)


def flat_row(out):
    """A run-time-width output as one flat tuple: the leading floats, then the array's values."""
    if out is None:
        return None
    if type(out).__name__ == "array":
        return tuple(out)
    return tuple(out[:-1]) + tuple(out[-1])


def update_rows(obj, xs, row=None):
    """Per-input update results, each input called as its kind says (run-time-width
    rows flattened); for a bar builder the bars of all inputs in order, which is
    what batch gives as its rows."""
    if row is None:
        return [obj.update(x) for x in xs]
    if row.builder:
        return [b for x in xs for b in builder_update(row, obj, x)]
    outs = [obj.update(*row.input.update_args(x)) for x in xs]
    return outs if row.wide is None else [flat_row(o) for o in outs]


# ---------------------------------------------------------------- comparing rows


def bits(x):
    return struct.pack("<d", x)


def cell_bits(x):
    """A row cell's bits; a None cell (a partial row from update) is the NaN
    that batch writes in its place."""
    return bits(math.nan if x is None else x)


def same(a, b):
    """Bit-for-bit equality of two outputs (None, float, tuple, array row).
    Inside a row, a None cell matches NaN: partial rows from update against
    the same rows from batch."""
    if a is None or b is None:
        return a is None and b is None
    if type(a).__name__ == "Matrix" or type(b).__name__ == "Matrix":  # a whole table as one result
        return type(a) is type(b) and a.shape == b.shape and all(same(tuple(x), tuple(y)) for x, y in zip(a, b))
    if isinstance(a, (int, float)) or isinstance(b, (int, float)):
        return isinstance(a, (int, float)) and isinstance(b, (int, float)) and bits(a) == bits(b)
    return len(a) == len(b) and all(cell_bits(x) == cell_bits(y) for x, y in zip(a, b))


def is_batch(res):
    return type(res).__name__ in ("Matrix", "array")


def as_rows(res):
    """Batch output as a list of rows: floats (array) or tuples (Matrix)."""
    if type(res).__name__ == "Matrix":
        return [tuple(r) for r in res]
    return list(res)


def nan_cell(v):
    return v is None or math.isnan(v)


def blank(r):
    """A row without a value: NaN (or None, in a partial row) in every column."""
    return isinstance(r, float) and math.isnan(r) or isinstance(r, tuple) and all(nan_cell(v) for v in r)


def batch_rows(res):
    """Batch output as rows, with the all-NaN rows (no value) as None."""
    return [None if blank(r) else r for r in as_rows(res)]


def assert_rows(got, want, atol=None):
    """Row by row: bit for bit, or within `atol` with NaN in the same places.

    `got` is a list of update outputs or a batch result (array or Matrix); in a
    batch result a row of NaN stands for None. `want` is a list of outputs."""
    from_batch = is_batch(got)
    got = as_rows(got) if from_batch else list(got)
    want = as_rows(want) if is_batch(want) else list(want)
    assert len(got) == len(want), f"{len(got)} rows, want {len(want)}"
    for i, (g, w) in enumerate(zip(got, want)):
        if from_batch and blank(g) and (w is None or blank(w)):
            continue
        if atol is None or g is None or w is None:
            assert same(g, w), f"row {i}: {g!r} != {w!r}"
            continue
        gs = (g,) if isinstance(g, float) else tuple(g)
        ws = (w,) if isinstance(w, float) else tuple(w)
        assert len(gs) == len(ws), f"row {i}: {g!r} vs {w!r}"
        for u, v in zip(gs, ws):
            if nan_cell(u) or nan_cell(v):
                assert nan_cell(u) and nan_cell(v), f"row {i}: {g!r} vs {w!r}"
            elif u != v:  # equal values (infinities too) agree without a difference
                assert abs(u - v) <= atol, f"row {i}: {g!r} vs {w!r} (atol {atol})"


def default_repr(obj):
    return f"<quorix._quorix.{type(obj).__name__} object at 0x"


def magnitude(xs):
    flat = [v for x in xs for v in (x if isinstance(x, tuple) else (x,)) if isinstance(v, float)]
    return max(1.0, max(abs(v) for v in flat)) if flat else 1.0
