"""Shared timing helpers for the benchmarks (plain scripts; they never fail a build)."""

import array
import math
import time

N = 1_000_000


def best_of(fn, repeat=5):
    best = math.inf
    for _ in range(repeat):
        t0 = time.perf_counter_ns()
        fn()
        best = min(best, time.perf_counter_ns() - t0)
    return best


def inputs(n=N):
    import random

    rnd = random.Random(1)
    p, xs = 100.0, []
    for _ in range(n):
        p = max(1.0, p + rnd.gauss(0, 1))
        xs.append(p)
    try:
        import numpy as np

        arr = np.array(xs, dtype=np.float64)
    except ImportError:
        arr = None
    return xs, array.array("d", xs), arr


def per_call_ns(fn, xs, repeat=3):
    """ns per call of fn(x) in a plain Python loop over xs."""

    def loop():
        for x in xs:
            fn(x)

    return best_of(loop, repeat) / len(xs)


def row(library, indicator, size, unit, value, ratio=None):
    r = f"{ratio:8.2f}x" if ratio is not None else ""
    print(f"{library:<10} {indicator:<28} {size:>9} {value:>10.2f} {unit:<8} {r}")


def header():
    print(f"{'library':<10} {'indicator':<28} {'size':>9} {'value':>10} {'unit':<8} ratio")
