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


def update_rows(name, make, xs):
    """ns per update() call of a fresh make() over xs, against math.fabs as a bare C builtin."""
    base = per_call_ns(math.fabs, xs)
    upd = per_call_ns(make().update, xs)
    row("python", "math.fabs (baseline)", len(xs), "ns/call", base)
    row("quorix", f"{name}.update", len(xs), "ns/call", upd, upd / base)


def batch_rows(name, make, data, label=None):
    """batch and batch_fast ns/element of a fresh make() over data; the ratio is the speed-up."""
    suffix = f" {label}" if label else ""
    b = best_of(lambda: make().batch(data)) / len(data)
    f = best_of(lambda: make().batch_fast(data)) / len(data)
    row("quorix", f"{name}.batch{suffix}", len(data), "ns/elem", b)
    row("quorix", f"{name}.batch_fast{suffix}", len(data), "ns/elem", f, b / f)


def batch_rows_by_input(name, make, arr, np_arr):
    """batch_rows over the array('d') input and, when numpy is installed, the numpy one."""
    for label, data in (("array('d')", arr), ("numpy", np_arr)):
        if data is not None:
            batch_rows(name, make, data, label)


def talib_row(name, run_talib, size):
    """run_talib(talib) timed per element when TA-Lib is installed."""
    try:
        import talib
    except ImportError:
        print("(TA-Lib not installed: pip install '.[bench]' to compare)")
        return
    row("talib", name, size, "ns/elem", best_of(lambda: run_talib(talib)) / size)


def run(main):
    """A benchmark never fails the build: an error is printed, not raised."""
    try:
        main()
    except Exception as e:
        print(f"benchmark error: {e!r}")
