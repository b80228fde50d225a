"""Market data read offline: rows per second of CandleReader, TickAggregator
and Resampler beside pandas on the same data.

    ./scripts/bench.sh --data [--rows 1000000] [--repeat 3]

CandleReader reads a generated CSV file of `--rows` candles (written once to a
temporary directory): ours is the file read as text, `CandleReader(text)` and
`read()` into a list of tuples; the peer is `pandas.read_csv` on the same file
(pandas is the optional `bench` extra; without it only our figures print).
TickAggregator rolls `--rows` ticks into one-minute candles and Resampler
turns `--rows` one-minute candles into five-minute ones, one call per input;
the peer is pandas' `resample` with the same open/high/low/close/sum rules
over a DatetimeIndex frame built beforehand. It prints, never fails.
"""

import argparse
import os
import random
import tempfile
import time

try:
    import quorix._quorix as q
except ImportError as e:
    raise SystemExit(f"bench/data_bench.py cannot import {e.name or e}: run it as ./scripts/bench.sh --data "
                     "[--rows N], which builds quorix into .venv beside pandas")

try:
    import pandas as pd
except ImportError:  # the peer is optional
    pd = None

HEADER = "timestamp,open,high,low,close,volume\n"


def best(fn, repeat):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def write_csv(path, n, seed=1):
    rnd = random.Random(seed)
    p, ts = 100.0, 1_600_000_000_000
    lines = [HEADER]
    for _ in range(n):
        o = p
        p = max(0.01, p + rnd.gauss(0, 0.2))
        h, lo = max(o, p) + rnd.random() * 0.1, min(o, p) - rnd.random() * 0.1
        lines.append(f"{ts},{o:.4f},{h:.4f},{lo:.4f},{p:.4f},{rnd.random() * 1000:.3f}\n")
        ts += 60_000
    with open(path, "w", newline="") as f:
        f.writelines(lines)


def line(name, n, ours, peer):
    rate = n / ours
    text = f"{name:<16} {n:>9} rows  ours {rate / 1e6:7.2f} M rows/s ({ours / n * 1e9:7.1f} ns/row)"
    if peer is not None:
        text += f"   pandas {n / peer / 1e6:7.2f} M rows/s ({peer / n * 1e9:7.1f} ns/row)   ours/pandas time {ours / peer:5.2f}"
    print(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rows", type=int, default=1_000_000)
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args()
    n, rep = args.rows, args.repeat

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "candles.csv")
        write_csv(path, n)

        def ours_read():
            with open(path, encoding="utf-8", newline="") as f:
                return q.CandleReader(f.read()).read()

        candles = ours_read()
        assert len(candles) == n
        with open(path, encoding="utf-8", newline="") as f:
            text = f.read()
        t_ours = best(ours_read, rep)
        t_parse = best(lambda: q.CandleReader(text), rep)
        t_peer = best(lambda: pd.read_csv(path), rep) if pd else None
        line("CandleReader", n, t_ours, t_peer)
        line("  parse only", n, t_parse, None)

    # Ticks: several a second, about 1,000,000 of them over some days.
    rnd = random.Random(2)
    ticks, ts, p = [], 1_600_000_000_000, 100.0
    for _ in range(n):
        ts += rnd.randint(0, 400)
        p = max(0.01, p + rnd.gauss(0, 0.01))
        ticks.append((p, rnd.random(), ts))

    def ours_ticks():
        agg = q.TickAggregator(60_000)
        push = agg.push
        for t in ticks:
            push(*t)

    t_ours = best(ours_ticks, rep)
    t_peer = None
    if pd:
        frame = pd.DataFrame({"price": [t[0] for t in ticks], "size": [t[1] for t in ticks]},
                             index=pd.to_datetime([t[2] for t in ticks], unit="ms"))

        def peer_ticks():
            r = frame.resample("1min")
            return pd.concat([r["price"].ohlc(), r["size"].sum()], axis=1)

        t_peer = best(peer_ticks, rep)
    line("TickAggregator", n, t_ours, t_peer)

    def ours_resample():
        res = q.Resampler(300_000)
        update = res.update
        for c in candles:
            update(*c)
        res.flush()

    t_ours = best(ours_resample, rep)
    t_peer = None
    if pd:
        frame = pd.DataFrame([c[:5] for c in candles], columns=["open", "high", "low", "close", "volume"],
                             index=pd.to_datetime([c[5] for c in candles], unit="ms"))
        rules = {"open": "first", "high": "max", "low": "min", "close": "last", "volume": "sum"}

        def peer_resample():
            return frame.resample("5min").agg(rules)

        t_peer = best(peer_resample, rep)
    line("Resampler", n, t_ours, t_peer)


if __name__ == "__main__":
    main()
