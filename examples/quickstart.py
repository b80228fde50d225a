"""A first look at quorix: stream candles from the bundled sample file through a few indicators."""

import csv
import os

import quorix as q

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "data", "sample_closes.csv"), newline="") as f:
    rows = list(csv.DictReader(f))
closes = [float(r["close"]) for r in rows]

# Streaming: one observation at a time.
sma = q.SMA(20)
for i, price in enumerate(closes):
    value = sma.update(price)
    if value is not None and i % 50 == 0:
        print(f"{rows[i]['timestamp']}  close={price:9.2f}  {sma!r}={value:9.4f}")

# Whole columns at once: one output row per input row, NaN while warming up.
out = q.SMA(20).batch(closes)
print(f"batch: {len(out)} rows, last = {out[-1]:.4f}, streaming last = {sma.value:.4f}")
# Indicator classes only: the package also exports __version__ and Matrix.
# Indicator classes have `update` and `name`; Matrix and the market-data
# classes (CandleReader, TickAggregator, Resampler, BinanceFeed) lack one.
indicators = [n for n in q.__all__
              if isinstance(getattr(q, n), type) and all(hasattr(getattr(q, n), m) for m in ("update", "name"))]
print("available indicators:", ", ".join(indicators))
