"""The benchmark: one table over every row in bench/rows/.

For each row it measures
  - ns per `update` call, timed with the same Python loop as `math.fabs` (a bare
    one-argument C builtin), the two interleaved over several repetitions; medians
    and their ratio;
  - ns per element of `batch` and `batch_fast` on N (default 1,000,000) float64 rows
    of numpy input (fresh object per run, median of several runs);
  - the peer's ns per element on the same input where one is paired and installed
    (TA-Lib's `talib`, optional), the ratios batch/peer and best/peer (best: the
    faster of batch and batch_fast), and the largest absolute difference between
    our batch and the peer's output on the rows where both have a value, so a
    mispaired row shows at once;
  - for rows with a streaming peer (`talipp`, optional), a second table of our
    `update` against its `add` per call, with the same difference check.

    ./scripts/bench.sh                      # every row (installs the peers into .venv first)
    ./scripts/bench.sh --only SMA EMA       # a subset, by class name or row label
    ./scripts/bench.sh --quick --n 200000   # fewer repetitions, shorter input

The quorix under test is whatever `import quorix` finds (scripts/bench.sh runs it
with the .venv that test.sh builds into). The machine's noise is the caller's
business: pin the process to one core for stable ratios, e.g.
`taskset -c 3 ./scripts/bench.sh`, and compare figures only within one run. The
script prints; it never asserts a target and exits 0 once it runs, so it can never
fail a build; without quorix or numpy it says how to run it and exits 2.
"""

import argparse
import array
import gc
import importlib
import math
import os
import pkgutil
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

# numpy's BLAS threads spin on the cores a pinned run measures on; none of the
# timed work uses them.
for _var in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(_var, "1")

import rows as rows_pkg  # noqa: E402

CANDLE_FIELDS = ("open", "high", "low", "close", "volume")
TIMESTAMP_0 = 1_700_000_000_000  # ms; the candle update calls carry the timestamp column's stamps

# Row modules print in this order (the subsystem order); any other module follows, by name.
MODULE_ORDER = ("moving_averages", "ma_oscillators", "momentum", "volatility", "trend", "volume", "cycles",
                "statistics")


def load_rows():
    names = [m.name for m in pkgutil.iter_modules(rows_pkg.__path__)]
    rank = {n: i for i, n in enumerate(MODULE_ORDER)}
    out = []
    for name in sorted(names, key=lambda n: (rank.get(n, len(rank)), n)):
        out.extend(importlib.import_module(f"rows.{name}").ROWS)
    return out


# ---------------------------------------------------------------- inputs


def make_inputs(n, np, seed=1):
    """Candle columns as contiguous float64 arrays: a geometric random walk for the
    close (small steps, so it stays well inside (0, inf) over millions of rows), the
    open at the previous close, high/low around them, a positive volume."""
    rng = np.random.default_rng(seed)
    close = 100.0 * np.exp(np.cumsum(rng.normal(0.0, 0.001, n)))
    open_ = np.empty(n)
    open_[0] = 100.0
    open_[1:] = close[:-1]
    high = np.maximum(open_, close) * (1.0 + np.abs(rng.normal(0.0, 0.0005, n)))
    low = np.minimum(open_, close) * (1.0 - np.abs(rng.normal(0.0, 0.0005, n)))
    volume = 1.0 + np.abs(rng.normal(1000.0, 300.0, n))
    # A second price series for two-series classes: half the close's steps, half its own.
    other = 50.0 * np.exp(np.cumsum(0.5 * np.diff(np.log(close), prepend=np.log(100.0)) + rng.normal(0.0, 0.0007, n)))
    # Funding-like rates: small values of either sign.
    rate = rng.normal(1e-4, 3e-4, n)
    cols = {"open": open_, "high": high, "low": low, "close": close, "volume": volume, "other": other, "rate": rate}
    cols = {k: np.ascontiguousarray(v, dtype=np.float64) for k, v in cols.items()}
    # The timestamped classes' sixth column: one candle a minute, so the rows
    # span many local days (about 694 for a million rows).
    cols["timestamp"] = TIMESTAMP_0 + 60_000 * np.arange(n, dtype=np.int64)
    # Trades at the close: a size (now and then zero), the side, the quote mid.
    cols["size"] = np.where(rng.random(n) < 0.05, 0.0, np.round(rng.exponential(5.0, n), 3))
    cols["is_buy"] = rng.random(n) < 0.5
    cols["mid"] = close * (1.0 + rng.normal(0.0, 0.0002, n))
    cols["snapshots"] = book_snapshots(n, rng)
    cols["rising"] = rising(0, n, np)
    return cols


def rising(start, count, np):
    """The strictly rising close of the RISING input: 100 + 0.01 i for i in [start, start + count)."""
    return 100.0 + 0.01 * np.arange(start, start + count, dtype=np.float64)


def book_snapshots(n, rng, distinct=1000):
    """n order-book snapshots (bid_px, bid_sz, ask_px, ask_sz) of one to ten
    levels a side, drawn from a pool of `distinct` books (the list holds references)."""
    pool = []
    for _ in range(distinct):
        m, half = 100.0 + rng.normal(0.0, 1.0), 0.005 * (1 + rng.integers(0, 5))
        bid_n, ask_n = 1 + int(rng.integers(0, 10)), 1 + int(rng.integers(0, 10))
        bid_px = [round(m - half - 0.01 * i, 4) for i in range(bid_n)]
        ask_px = [round(m + half + 0.01 * i, 4) for i in range(ask_n)]
        pool.append((bid_px, rng.uniform(0.0, 50.0, bid_n).round(3).tolist(),
                     ask_px, rng.uniform(0.0, 50.0, ask_n).round(3).tolist()))
    picks = rng.integers(0, distinct, n)
    return [pool[i] for i in picks]


class Inputs:
    def __init__(self, n, calls, stream_calls, as_array, np):
        self.n = n
        self.cols = make_inputs(n, np)
        self.as_array = as_array
        k = min(calls, n)
        self.scalar_calls = self.cols["close"][:k].tolist()
        lists = [self.cols[f][:k].tolist() for f in CANDLE_FIELDS]
        self.candle_calls = [(o, h, lo, c, v, TIMESTAMP_0 + 60_000 * i)
                             for i, (o, h, lo, c, v) in enumerate(zip(*lists))]
        self.pair_calls = list(zip(self.scalar_calls, self.cols["other"][:k].tolist()))
        trade = [self.cols[f][:k].tolist() for f in ("close", "size", "is_buy", "mid")]
        self.trade_calls = list(zip(*trade[:3]))
        self.mid_trade_calls = list(zip(*trade))
        self.book_calls = self.cols["snapshots"][:k]
        self.stream_calls = self.scalar_calls[: min(stream_calls, k)]
        self._ours = {}
        # update's calls by input kind, and whether each call's tuple is spread into arguments
        self.calls = {"value": (self.scalar_calls, False), "candle": (self.candle_calls, False),
                      "pair": (self.pair_calls, True), "trade": (self.trade_calls, True),
                      "mid_trade": (self.mid_trade_calls, True), "book": (self.book_calls, True)}

    CROSS_MEMBERS = 40

    def cross(self):
        """Breadth cross-sections as lists: N // 100 ticks of 40 members, one list
        of per-tick lists per argument."""
        if not hasattr(self, "_cross"):
            import numpy as np

            rng = np.random.default_rng(3)
            t, m = max(1, self.n // 100), self.CROSS_MEMBERS
            change = np.round(rng.normal(0.0, 1.0, (t, m)), 3)
            change[rng.random((t, m)) < 0.1] = 0.0
            volume = np.round(np.abs(rng.normal(1000.0, 300.0, (t, m))), 2)
            flags = {k: (rng.random((t, m)) < p).tolist()
                     for k, p in (("new_high", 0.1), ("new_low", 0.1), ("above_ma", 0.5), ("on_buy_signal", 0.4))}
            self._cross = {"change": change.tolist(), "volume": volume.tolist(), **flags}
        return self._cross

    def batch_args(self, row):
        """The columns our batch takes (numpy, or array('d') copies with --array)."""
        names = row.input.columns
        if row.input.calls == "cross":
            return [self.cross()[c] for c in names]
        if not self.as_array:
            return [self.cols[c] for c in names]
        code = {"timestamp": "q"}  # int64 milliseconds
        plain = {"is_buy": lambda v: v.tolist(), "snapshots": lambda v: v}  # no array form: a list
        return [self._ours.setdefault(c, plain[c](self.cols[c]) if c in plain else
                                      array.array(code.get(c, "d"), self.cols[c].tobytes())) for c in names]

    def peer_args(self, row, peer):
        return [self.cols[c] for c in (peer.cols or row.input.columns)]

    def fill_args(self, row):
        """The columns of the batch that fills a row's object before update is timed."""
        if row.input.calls == "rising":
            import numpy as np

            return [rising(0, row.fill, np)]
        return [c[: row.fill] for c in self.batch_args(row)]

    def update_calls(self, row):
        """(calls, spread): the update calls of the row's input kind."""
        if row.input.calls == "rising":  # above the fill, so each call rises
            import numpy as np

            k = min(len(self.scalar_calls), row.calls or len(self.scalar_calls))
            return rising(row.fill, k, np).tolist(), False
        if row.input.calls == "cross":
            k = min(len(self.scalar_calls), len(self.cross()["change"]))
            return list(zip(*[self.cross()[c][:k] for c in row.input.columns])), True
        if row.input.calls == "args":
            k = len(self.scalar_calls)
            cols = [self.cols[c][:k].tolist() for c in row.input.columns]
            return (list(zip(*cols)), True) if len(cols) > 1 else (cols[0], False)
        return self.calls[row.input.calls]


# ---------------------------------------------------------------- timing


def _loop(f, xs):
    # The one timing loop: fabs and update run through this same code object.
    t0 = time.perf_counter_ns()
    for x in xs:
        f(x)
    return time.perf_counter_ns() - t0


def _loop2(f, xs):
    # update with two arguments (pair input); fabs still runs through _loop.
    t0 = time.perf_counter_ns()
    for x, y in xs:
        f(x, y)
    return time.perf_counter_ns() - t0


def _loopn(f, xs):
    # update with three or more arguments (trades, book snapshots).
    t0 = time.perf_counter_ns()
    for x in xs:
        f(*x)
    return time.perf_counter_ns() - t0


def time_update(upd, calls, floats, reps, spread=False, fresh=None):
    """Median ns/call of upd over calls and of math.fabs over floats (same length),
    interleaved, alternating which goes first. With `fresh`, each loop runs a new
    update callable that fresh() makes, untimed, instead of upd."""
    fabs = math.fabs
    loop = (_loop2 if len(calls[0]) == 2 else _loopn) if spread else _loop
    nxt = fresh or (lambda: upd)
    _loop(fabs, floats)
    loop(nxt(), calls)
    a, b = [], []
    for r in range(reps):
        if r % 2:
            u = nxt()
            b.append(loop(u, calls))
            a.append(_loop(fabs, floats))
        else:
            a.append(_loop(fabs, floats))
            u = nxt()
            b.append(loop(u, calls))
    n = len(calls)
    return statistics.median(a) / n, statistics.median(b) / n


def time_runs(jobs, reps):
    """jobs: {key: (setup, run)}; each repetition runs every job once (interleaved),
    setup untimed. Returns the median ns per run and each job's first result.

    One untimed round comes first: it keeps each job's result for the agreement
    check and lets the allocator settle, and the timed rounds then rotate the
    order, so that no job always runs right after another's allocations (the
    first job of a fixed order paid for memory the others had just left)."""
    times = {k: [] for k in jobs}
    keys = list(jobs)
    first = {k: run(setup()) for k, (setup, run) in jobs.items()}
    for r in range(reps):
        s = r % len(keys)
        for k in keys[s:] + keys[:s]:
            setup, run = jobs[k]
            arg = setup()
            t0 = time.perf_counter_ns()
            res = run(arg)
            times[k].append(time.perf_counter_ns() - t0)
            del res
    return {k: statistics.median(v) for k, v in times.items()}, first


# ---------------------------------------------------------------- comparison


def columns_of(res, np):
    """Our batch output as a list of float64 columns (none for a list of tables)."""
    if isinstance(res, list):
        return []
    if isinstance(res, array.array):
        return [np.frombuffer(res, dtype=np.float64)]
    rows, width = res.shape
    return [np.fromiter((res[i, j] for i in range(rows)), np.float64, rows) for j in range(width)]


def peer_columns(res, np):
    if isinstance(res, (tuple, list)):
        return [np.asarray(c, dtype=np.float64) for c in res]
    return [np.asarray(res, dtype=np.float64)]


def _as_tuple(sel, default):
    if sel is None:
        return tuple(default)
    return (sel,) if isinstance(sel, int) else tuple(sel)


# Rows of the overlap skipped for the "after 1k" column: the peers seed some averages
# differently (TA-Lib's MACD fast leg, KAMA, MAMA), a transient that decays long before.
SETTLE = 1000


def max_diff(ours, theirs, peer, np):
    """(whole, settled): the largest |ours - theirs| over the selected column pairs on
    rows where both have a value, and the same past the first SETTLE such rows; a
    string when the shapes cannot pair or nothing overlaps."""
    outs = _as_tuple(peer.out, range(len(theirs)))
    mine = _as_tuple(peer.ours, range(len(outs)))
    if len(outs) != len(mine) or max(outs) >= len(theirs) or max(mine) >= len(ours):
        why = f"shape {len(ours)}v{len(theirs)}"
        return why, why
    whole, settled = None, None
    for i, j in zip(mine, outs):
        a, b = ours[i], theirs[j]
        if len(a) != len(b):
            return "length", "length"
        d = np.abs(a - b)[~(np.isnan(a) | np.isnan(b))]
        if d.size:
            whole = max(whole or 0.0, float(d.max()))
        if d.size > SETTLE:
            settled = max(settled or 0.0, float(d[SETTLE:].max()))
    return ("no overlap" if whole is None else whole), ("-" if settled is None else settled)


def peer_callable(peer):
    """The function to call for a peer, or a reason it cannot run."""
    if callable(peer.fn):
        return lambda *cols: peer.fn(*cols, *peer.args, **peer.kwargs)
    try:
        mod = importlib.import_module(peer.lib)
    except ImportError:
        return f"{peer.lib} not installed"
    fn = getattr(mod, peer.fn, None)
    if fn is None:
        return f"no {peer.lib}.{peer.fn}"
    return lambda *cols: fn(*cols, *peer.args, **peer.kwargs)


# ---------------------------------------------------------------- one row


def guarded(fn, args):
    # A failing peer spoils its own cell only, not the row.
    try:
        return fn(*args)
    except Exception as e:
        return e


def measure(row, q, inp, opts, np):
    cls = getattr(q, row.cls, None)
    if cls is None:
        return {"error": "not built"}

    def make():
        return cls(*row.args, **row.kwargs)

    out = {}
    calls, spread = inp.update_calls(row)
    gc.collect()
    gc.disable()
    try:
        def updater():
            o = make()
            if row.fill:
                o.batch(*fill)
            upd = o.update
            if row.builder and row.cols:  # the candle's prices as separate floats
                upd = lambda c, u=upd, k=len(row.cols): u(*c[:k])  # noqa: E731
            return upd

        fill = inp.fill_args(row) if row.fill else None
        out["fabs"], out["update"] = time_update(updater(), calls, inp.scalar_calls[: len(calls)], opts.update_reps,
                                                 spread, fresh=updater if row.fill else None)

        args = inp.batch_args(row)
        n = len(args[0])
        jobs = {"batch": (make, lambda o: o.batch(*args))}
        if row.fast:
            if hasattr(cls, "batch_fast"):
                jobs["fast"] = (make, lambda o: o.batch_fast(*args))
            else:
                out["fast_missing"] = True
        if opts.warm:

            def warmed():
                o = make()
                o.update(*calls[0]) if spread else o.update(calls[0])
                return o

            jobs["warm"] = (warmed, lambda o: o.batch(*args))
        peers = []
        for k, peer in enumerate(row.peers):
            fn = peer_callable(peer)
            if isinstance(fn, str):
                peers.append((peer, fn))
                continue
            pargs = inp.peer_args(row, peer)
            jobs[("peer", k)] = (lambda: None, lambda _, fn=fn, pargs=pargs: guarded(fn, pargs))
            peers.append((peer, None))
        medians, first = time_runs(jobs, opts.batch_reps)
    finally:
        gc.enable()

    for key in ("batch", "fast", "warm"):
        if key in medians:
            out[key] = medians[key] / n
    ours = columns_of(first["batch"], np)
    out["peers"] = []
    for k, (peer, why) in enumerate(peers):
        if why:
            out["peers"].append({"name": peer.name, "note": why})
            continue
        if isinstance(first[("peer", k)], Exception):
            out["peers"].append({"name": peer.name, "note": f"error: {first[('peer', k)]!r}"[:60]})
            continue
        theirs = peer_columns(first[("peer", k)], np)
        diff, tail = max_diff(ours, theirs, peer, np)
        out["peers"].append({"name": peer.name, "ns": medians[("peer", k)] / n, "diff": diff, "tail": tail})
    return out


def measure_streams(row, q, inp, opts):
    """Our update against each streaming peer's add, per call, interleaved."""
    cls = getattr(q, row.cls, None)
    results = []
    xs = inp.stream_calls
    for st in row.stream:
        try:
            mod = importlib.import_module(f"{st.lib}.indicators")
            pcls = getattr(mod, st.cls)
        except (ImportError, AttributeError):
            results.append({"name": st.name, "note": f"{st.lib}.{st.cls} not available"})
            continue
        if cls is None:
            results.append({"name": st.name, "note": "not built"})
            continue
        ours, theirs = [], []
        gc.collect()
        gc.disable()
        try:
            for r in range(opts.update_reps):
                o, p = cls(*row.args, **row.kwargs), pcls(*st.args)
                pair = [(ours, o.update), (theirs, p.add)]
                for acc, f in pair if r % 2 == 0 else pair[::-1]:
                    acc.append(_loop(f, xs))
        finally:
            gc.enable()
        o, p = cls(*row.args, **row.kwargs), pcls(*st.args)
        a = [o.update(x) for x in xs]
        for x in xs:
            p.add(x)
        diff = max((abs(u - v) for u, v in zip(a, list(p)) if u is not None and v is not None), default="no overlap")
        n = len(xs)
        results.append({"name": st.name, "update": statistics.median(ours) / n,
                        "ns": statistics.median(theirs) / n, "diff": diff})
    return results


# ---------------------------------------------------------------- printing


def fmt(v, pattern="{:.2f}", none="-"):
    return none if v is None else pattern.format(v)


def fmt_diff(d):
    return d if isinstance(d, str) else f"{d:.1e}"


# (key, title, unit, width, align); "warm" only with --warm.
COLUMNS = [
    ("class", "class", "", 36, "<"),
    ("fabs", "fabs", "ns", 5, ">"),
    ("update", "update", "ns", 6, ">"),
    ("ratio", "x fabs", "", 6, ">"),
    ("batch", "batch", "ns/el", 6, ">"),
    ("fast", "fast", "ns/el", 7, ">"),
    ("warm", "warm", "ns/el", 6, ">"),
    ("peer", "peer", "", 24, "<"),
    ("peer_ns", "peer", "ns/el", 6, ">"),
    ("b_peer", "b/peer", "", 6, ">"),
    ("best_peer", "best/p", "", 6, ">"),
    ("diff", "max|diff|", "", 9, ">"),
    ("tail", "after 1k", "", 9, ">"),
]


class Table:
    def __init__(self, warm):
        self.cols = [c for c in COLUMNS if warm or c[0] != "warm"]

    def line(self, cells):
        return "  ".join(f"{str(cells.get(k, '')):{a}{w}}" for k, _, _, w, a in self.cols).rstrip()

    def header(self):
        return [self.line({k: t for k, t, _, _, _ in self.cols}), self.line({k: u for k, _, u, _, _ in self.cols})]

    def row_lines(self, row, res):
        if "error" in res:
            return [self.line({"class": row.label, "peer": res["error"]})]
        cells = {"class": row.label, "fabs": fmt(res["fabs"], "{:.1f}"), "update": fmt(res["update"], "{:.1f}"),
                 "ratio": fmt(res["update"] / res["fabs"], "{:.2f}x"), "batch": fmt(res["batch"]),
                 "fast": "missing" if res.get("fast_missing") else fmt(res.get("fast")), "warm": fmt(res.get("warm"))}
        best = min(v for v in (res["batch"], res.get("fast")) if v is not None)
        out = []
        for k, p in enumerate(res["peers"] or [None]):
            if k:
                cells = {"class": f"  + {row.cls}"}
            if p is not None:
                cells["peer"] = p["name"]
                if "note" in p:
                    cells["peer_ns"] = p["note"]
                else:
                    cells.update(peer_ns=fmt(p["ns"]), b_peer=fmt(res["batch"] / p["ns"], "{:.2f}x"),
                                 best_peer=fmt(best / p["ns"], "{:.2f}x"), diff=fmt_diff(p["diff"]),
                                 tail=fmt_diff(p["tail"]))
            out.append(self.line(cells))
        return out


def print_header(opts, n, np):
    import quorix as q

    try:
        import talib

        tl = f"talib {talib.__version__}"
    except ImportError:
        tl = "talib not installed"
    print(f"quorix {q.__version__} ({Path(q.__file__).parent}); {tl}; numpy {np.__version__}; "
          f"python {sys.version.split()[0]}")
    kind = "array('d')" if opts.array else "numpy float64"
    print(f"update: ns/call over {min(opts.calls, n)} calls, median of {opts.update_reps}, interleaved with math.fabs; "
          f"batch: ns/element over {n} rows of {kind}, median of {opts.batch_reps}")
    print(f"max|diff|: largest |ours - peer| where both have a value; after 1k: the same past the first "
          f"{SETTLE} of those rows (seeding transients gone)")
    print()


def print_streams(results):
    if not results:
        return
    print()
    print(f"{'class':<28}  {'update':>7}  {'streaming peer':<28}  {'peer':>8}  {'upd/peer':>8}  {'max|diff|':>9}")
    print(f"{'':<28}  {'ns':>7}  {'':<28}  {'ns/call':>8}")
    for label, r in results:
        if "note" in r:
            print(f"{label:<28}  {'':>7}  {r['name']:<28}  {r['note']}")
        else:
            print(f"{label:<28}  {r['update']:7.1f}  {r['name']:<28}  {r['ns']:8.1f}  "
                  f"{r['update'] / r['ns']:7.3f}x  {fmt_diff(r['diff']):>9}")


# ---------------------------------------------------------------- main


def parse(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--only", nargs="+", metavar="NAME", help="rows whose class name or label matches (any case)")
    p.add_argument("--n", type=int, default=1_000_000, help="batch input length (default 1,000,000)")
    p.add_argument("--calls", type=int, default=100_000, help="update calls per timed loop (default 100,000)")
    p.add_argument("--quick", action="store_true", help="fewer repetitions")
    p.add_argument("--array", action="store_true", help="feed batch array('d') instead of numpy (peers keep numpy)")
    p.add_argument("--warm", action="store_true",
                   help="also time batch on an object that has taken one update (the continuing path)")
    p.add_argument("--no-stream", action="store_true", help="skip the streaming-peer table")
    opts = p.parse_args(argv)
    opts.update_reps = 3 if opts.quick else 9
    opts.batch_reps = 3 if opts.quick else 7
    opts.stream_calls = 5_000 if opts.quick else 20_000
    opts.n = max(opts.n, 1)
    opts.calls = max(opts.calls, 1)
    return opts


def select(rows, only):
    if not only:
        return rows
    want = {w.lower() for w in only}
    chosen = [r for r in rows if r.cls.lower() in want or r.label.lower().replace(" ", "") in want]
    known = {r.cls.lower() for r in rows} | {r.label.lower().replace(" ", "") for r in rows}
    for w in sorted(want - known):
        print(f"(no row matches {w!r})")
    return chosen


def main(argv=None):
    opts = parse(argv)
    try:
        import numpy as np

        import quorix as q
    except ImportError as e:
        print(f"bench/run.py cannot import {e.name or e}: run it as ./scripts/bench.sh [--only NAME...], "
              "which builds quorix into .venv beside numpy and the peers", file=sys.stderr)
        return 2
    rows = select(load_rows(), opts.only)
    if not rows:
        return 0
    inp = Inputs(opts.n, opts.calls, opts.stream_calls, opts.array, np)
    print_header(opts, opts.n, np)
    table = Table(opts.warm)
    print("\n".join(table.header()))
    streams = []
    for row in rows:
        try:
            res = measure(row, q, inp, opts, np)
        except Exception as e:  # a broken row is reported, never fatal
            res = {"error": f"error: {e!r}"[:80]}
        for text in table.row_lines(row, res):
            print(text, flush=True)
        if row.stream and not opts.no_stream:
            try:
                streams.extend((row.label, r) for r in measure_streams(row, q, inp, opts))
            except Exception as e:
                streams.append((row.label, {"name": "", "note": f"error: {e!r}"[:80]}))
    print_streams(streams)
    if not opts.only:
        print_coverage(rows, q)
    return 0


def print_coverage(rows, q):
    """Name the built classes that have no row, and rows whose fast flag is wrong."""
    have = {r.cls for r in rows}
    built = [n for n in getattr(q, "__all__", ()) if hasattr(getattr(q, n), "batch")]
    missing = [n for n in built if n not in have]
    wrong = sorted({r.cls for r in rows if hasattr(q, r.cls) and r.fast != hasattr(getattr(q, r.cls), "batch_fast")})
    if missing:
        print(f"\n(no row yet for: {', '.join(missing)})")
    if wrong:
        print(f"\n(fast flag disagrees with the class for: {', '.join(wrong)})")


if __name__ == "__main__":
    sys.exit(main())
