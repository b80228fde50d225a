"""A first look at quorix: stream the closing prices of the bundled sample file (hourly closes
with millisecond timestamps) through a few indicators, then a short map of the classes, grouped
by what their `update` takes."""

import csv
import inspect
import os
from datetime import datetime, timezone

import quorix as q

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "data", "sample_closes.csv"), newline="") as f:
    rows = list(csv.DictReader(f))
closes = [float(r["close"]) for r in rows]


def utc(ms):
    """A millisecond timestamp as a UTC date and time."""
    return datetime.fromtimestamp(int(ms) / 1000, timezone.utc).strftime("%Y-%m-%d %H:%M UTC")


# Streaming: one observation at a time.
sma = q.SMA(20)
for i, price in enumerate(closes):
    value = sma.update(price)
    if value is not None and i % 100 == 0:
        print(f"{utc(rows[i]['timestamp'])}  close={price:9.2f}  {sma!r}={value:9.4f}")

# Whole columns at once: one output row per input row, NaN while warming up.
out = q.SMA(20).batch(closes)
print(f"batch: {len(out)} rows, last = {out[-1]:.4f}, streaming last = {sma.value:.4f}")

# Several outputs per row come back as a Matrix, one column per output.
m = q.MACD(12, 26, 9).batch(closes)
last = ", ".join(f"{name}={v:.4f}" for name, v in zip(("macd", "signal", "histogram"), m[-1]))
print(f"MACD batch: {m!r}, at {utc(rows[-1]['timestamp'])}: {last}")

# The families, by the arguments of `update` (its text signature names them).
TWO_SERIES = {("x", "y"), ("a", "b"), ("asset", "benchmark")}
FAMILIES = (
    ("series", "one number: update(value)"),
    ("candle", "one candle: update((open, high, low, close, volume, timestamp))"),
    ("pair", "two series: update(x, y)"),
    ("trade", "one trade: update(price, size, is_buy[, mid])"),
    ("book", "one order book: update(bid_px, bid_sz, ask_px, ask_sz)"),
    ("derivatives", "derivatives fields: update(funding_rate), update(mark_price, index_price), ..."),
    ("breadth", "one cross-section: update(change, volume, new_high, new_low)"),
    ("bars", "bar builders: update(...) returns the bars it completed"),
)


def family(cls):
    params = tuple(inspect.signature(cls.update).parameters)[1:]
    if not hasattr(cls, "warmup_period"):
        return "bars"
    if params == ("value",):
        return "series"
    if params == ("candle",):
        return "candle"
    if params in TWO_SERIES:
        return "pair"
    if params[:3] == ("price", "size", "is_buy"):
        return "trade"
    if params[:1] == ("bid_px",):
        return "book"
    if params[:1] == ("change",):
        return "breadth"
    return "derivatives"


classes = [getattr(q, n) for n in q.__all__ if isinstance(getattr(q, n), type)]
# Indicator classes have `update` and `name`; Matrix and the market-data classes lack one.
indicators = [c for c in classes if hasattr(c, "update") and hasattr(c, "name")]
groups = {key: [] for key, _ in FAMILIES}
for cls in indicators:
    groups[family(cls)].append(cls.__name__)

print(f"\nquorix {q.__version__}: {len(indicators)} indicator classes, by what update takes")
for key, text in FAMILIES:
    names = groups[key]
    print(f"{len(names):4}  {text}")
    shown = "      e.g. " + names[0]
    for n in names[1:]:
        if len(shown) + len(n) + 7 > 96:
            shown += ", ..."
            break
        shown += ", " + n
    print(shown)
others = [c.__name__ for c in classes if c not in indicators and c is not q.Matrix]
functions = [n for n in q.__all__ if callable(getattr(q, n)) and not isinstance(getattr(q, n), type)]
print(f"market data: {', '.join(others + functions)}")
print("batch results: array('d'), or q.Matrix for several outputs per row")
print("every name: quorix.__all__; help(q.ATR.batch) shows the columns a class takes")
