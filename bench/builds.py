"""Two or more builds side by side: ns per element of `batch` and of `batch_fast`,
each on its own line, and the `update` ratio to `math.fabs`, for a few classes,
measured in one run on each of a few walks.

Each build is a Python interpreter that imports its own quorix (a `.venv` of a
checkout, say). The builds take turns, round after round, in fresh processes
on the same cores, and each figure keeps its minimum over the rounds, so a
drift of the machine's speed falls on all of them alike.

    python3 bench/builds.py --build old=../old/.venv/bin/python --build new=.venv/bin/python \\
        --rounds 7 'Variance(20)' 'StdDev(20)' 'Beta(20)'

The walks are geometric random walks of steps drawn with the spread given: by
default a smooth one (0.1 % steps, `--n` rows), one of 1 % steps over a
million rows and one of 3 % steps over 100,000 rows. Those two span many
orders of magnitude end to end though little within a window, which the
smooth one does not: a test that looks at a whole series' range, or branches
on the values, runs differently there. `--walk ROWS:STEP` (repeated) names
the walks instead. `batch` and `batch_fast` are timed on every walk, `update`
on the first only.

A class of two series (`--pair NAME`, or one of PAIRS below) gets the close
and a second walk; a candle class (`--candle NAME=col,col,...`, or one of
CANDLES below) gets candles around the walk, its batch the named columns and
its update the candles. Pin the run with taskset to compare on fixed cores.
Prints; never asserts.
"""

import argparse
import array
import json
import math
import os
import random
import statistics
import subprocess
import sys
import tempfile

PAIRS = {"Beta", "RollingCovariance", "PearsonCorrelation", "RollingCorrelation", "PairwiseBeta", "Alpha",
         "TreynorRatio", "BetaNeutralSpread", "Cointegration", "SpreadBollingerBands", "PairSpreadZScore"}
HLC = ("high", "low", "close")
CANDLES = {"IMI": ("open",) + HLC, "RVI": ("open",) + HLC, "TSV": ("close", "volume"), "UltimateOscillator": HLC,
           "Vortex": HLC, "ADAPTIVECCI": HLC, "ChaikinMoneyFlow": HLC + ("volume",), "MFI": HLC + ("volume",),
           "DemandIndex": HLC + ("volume",)}

WORKER = r"""
import array, json, math, random, sys, time
import quorix as q
ctor, pair, cols, paths, calls, reps, first = json.loads(sys.argv[1])
def load(path):
    out = array.array('d')
    with open(path, "rb") as f:
        out.frombytes(f.read())
    return out
x = load(paths[0])
n = len(x)
args = (x, load(paths[1])) if pair else (x,)
if cols:
    r = random.Random(3); prev = x[0]; bars = []
    for c in x:
        bars.append((prev, max(prev, c) * (1.0 + 0.0005 * r.random()), min(prev, c) * (1.0 - 0.0005 * r.random()), c,
                     1000.0 + 1000.0 * r.random(), 0))
        prev = c
    field = {"open": 0, "high": 1, "low": 2, "close": 3, "volume": 4, "timestamp": 5}
    args = tuple(array.array('d', [b[field[k]] for b in bars]) for k in cols)
make = lambda: eval("q." + ctor)
best = {}
def tmin(key, f):
    for _ in range(reps):
        t = time.perf_counter(); f(); t = time.perf_counter() - t
        best[key] = min(best.get(key, 1e9), t)
o = make()
tmin("batch", lambda: make().batch(*args))
if hasattr(o, "batch_fast"):
    tmin("batch_fast", lambda: make().batch_fast(*args))
xs = bars[:calls] if cols else list(x[:calls]); ys = list(args[-1][:calls])
def upd():
    u = make().update
    if pair:
        for a, b in zip(xs, ys): u(a, b)
    else:
        for a in xs: u(a)
def fab():
    f = math.fabs
    if pair:
        for a, b in zip(xs, ys): f(a)
    elif cols:
        for a in xs: f(a[3])
    else:
        for a in xs: f(a)
if first:
    tmin("update", upd); tmin("fabs", fab)
print(json.dumps({k: v for k, v in best.items()}))
"""


def walk(n, step, seed):
    """A geometric random walk from 100, steps of spread `step` (0.01: 1 %)."""
    r = random.Random(seed)
    v = 100.0
    out = array.array("d")
    for _ in range(n):
        v *= math.exp(r.gauss(0.0, step))
        out.append(v)
    return out


def parse_walk(text):
    rows, step = text.split(":")
    return int(rows.replace("_", "")), float(step)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", action="append", required=True, metavar="NAME=PYTHON")
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--reps", type=int, default=3, help="timed runs per figure in each round")
    p.add_argument("--n", type=int, default=400_000, help="rows of the smooth walk")
    p.add_argument("--walk", action="append", type=parse_walk, metavar="ROWS:STEP",
                   help="a walk of ROWS rows and steps of spread STEP (0.01: 1 %%), instead of the default three")
    p.add_argument("--calls", type=int, default=100_000)
    p.add_argument("--pair", nargs="*", default=[], help="more class names that take two series")
    p.add_argument("--candle", nargs="*", default=[], metavar="NAME=COLS",
                   help="more candle classes and their batch columns, e.g. ATR=high,low,close")
    p.add_argument("ctors", nargs="+", metavar="CALL", help="constructor calls, e.g. 'Variance(20)'")
    a = p.parse_args()
    builds = [b.split("=", 1) for b in a.build]
    pairs = PAIRS | set(a.pair)
    candles = dict(CANDLES, **{k: tuple(v.split(",")) for k, v in (c.split("=", 1) for c in a.candle)})
    walks = a.walk or [(a.n, 0.001), (1_000_000, 0.01), (100_000, 0.03)]
    res = {}
    with tempfile.TemporaryDirectory() as tmp:
        # Each walk written once, read by every worker (seed 1 the close, seed 2 a second series).
        paths = []
        for w, (n, step) in enumerate(walks):
            names = []
            for seed in (1, 2):
                name = os.path.join(tmp, f"walk{w}-{seed}")
                with open(name, "wb") as f:
                    walk(n, step, seed).tofile(f)
                names.append(name)
            paths.append(names)
        for _ in range(a.rounds):
            for ctor in a.ctors:
                pair = ctor.split("(")[0] in pairs
                cols = candles.get(ctor.split("(")[0])
                for w in range(len(walks)):
                    for name, py in builds:
                        job = json.dumps([ctor, pair, cols, paths[w], a.calls, a.reps, w == 0])
                        out = subprocess.run([py, "-c", WORKER, job], capture_output=True, text=True)
                        if out.returncode:
                            sys.exit(f"{name} {ctor}: {out.stderr.strip()}")
                        d = json.loads(out.stdout)
                        cur = res.setdefault((ctor, w, name), {})
                        for k, v in d.items():
                            cur[k] = min(cur.get(k, 1e9), v)
    names = [b[0] for b in builds]
    head = f"{'class':24}{'walk':>14}{'route':>11}" + "".join(f"{n:>10}" for n in names)
    print(head + "".join(f"{n + '/' + names[0]:>12}" for n in names[1:]))
    ratios = {n: [] for n in names[1:]}
    for ctor in a.ctors:
        for w, (n, step) in enumerate(walks):
            label = f"{n:,} {100 * step:g}%"
            for route in ("batch", "batch_fast", "update"):
                if route not in res[(ctor, w, names[0])]:
                    continue
                if route == "update":
                    v = [res[(ctor, w, b)]["update"] / res[(ctor, w, b)]["fabs"] for b in names]
                else:
                    v = [res[(ctor, w, b)][route] / n * 1e9 for b in names]
                for b, x in zip(names[1:], v[1:]):
                    ratios[b].append(x / v[0])
                line = f"{ctor:24}{label:>14}{route:>11}" + "".join(f"{x:10.3f}" for x in v)
                print(line + "".join(f"{x / v[0]:12.3f}" for x in v[1:]), flush=True)
    for b, r in ratios.items():
        if r:
            print(f"{b}/{names[0]}: median {statistics.median(r):.3f}, largest {max(r):.3f} over {len(r)} figures")


if __name__ == "__main__":
    main()
