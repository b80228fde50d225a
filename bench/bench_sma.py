"""SMA: update cost against a bare C builtin, batch paths per element, peers when installed."""

import math
import sys

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from common import N, best_of, header, inputs, per_call_ns, row  # noqa: E402

import quorix as q  # noqa: E402


def main():
    xs, arr, np_arr = inputs()
    header()
    small = xs[:200_000]
    base = per_call_ns(math.fabs, small)
    upd = per_call_ns(q.SMA(20).update, small)
    row("python", "math.fabs (baseline)", len(small), "ns/call", base)
    row("quorix", "SMA(20).update", len(small), "ns/call", upd, upd / base)

    for label, data in (("array('d')", arr), ("numpy", np_arr)):
        if data is None:
            continue
        b = best_of(lambda: q.SMA(20).batch(data)) / N
        f = best_of(lambda: q.SMA(20).batch_fast(data)) / N
        row("quorix", f"SMA(20).batch {label}", N, "ns/elem", b)
        row("quorix", f"SMA(20).batch_fast {label}", N, "ns/elem", f, b / f)
    if np_arr is not None:
        import numpy as np

        def np_sma():
            c = np.cumsum(np_arr)
            c[20:] = c[20:] - c[:-20]
            return c[19:] / 20

        row("numpy", "cumsum window mean", N, "ns/elem", best_of(np_sma) / N)
        try:
            import talib

            row("talib", "SMA(20)", N, "ns/elem", best_of(lambda: talib.SMA(np_arr, 20)) / N)
        except ImportError:
            print("(TA-Lib not installed: pip install '.[bench]' to compare)")
    try:
        from talipp.indicators import SMA as TSMA

        t = TSMA(20)
        row("talipp", "SMA(20).add", len(small[:50_000]), "ns/call", per_call_ns(t.add, small[:50_000], 1))
    except ImportError:
        print("(talipp not installed: pip install '.[bench]' to compare)")


if __name__ == "__main__":
    try:
        main()
    except Exception as e:  # a benchmark never fails the build
        print(f"benchmark error: {e!r}")
