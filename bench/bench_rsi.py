"""RSI: update cost against a bare C builtin, batch paths per element, peers when installed."""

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
    upd = per_call_ns(q.RSI(14).update, small)
    row("python", "math.fabs (baseline)", len(small), "ns/call", base)
    row("quorix", "RSI(14).update", len(small), "ns/call", upd, upd / base)

    for label, data in (("array('d')", arr), ("numpy", np_arr)):
        if data is None:
            continue
        b = best_of(lambda: q.RSI(14).batch(data)) / N
        f = best_of(lambda: q.RSI(14).batch_fast(data)) / N
        row("quorix", f"RSI(14).batch {label}", N, "ns/elem", b)
        row("quorix", f"RSI(14).batch_fast {label}", N, "ns/elem", f, b / f)
    if np_arr is not None:
        try:
            import talib

            row("talib", "RSI(14)", N, "ns/elem", best_of(lambda: talib.RSI(np_arr, 14)) / N)
        except ImportError:
            print("(TA-Lib not installed: pip install '.[bench]' to compare)")


if __name__ == "__main__":
    main()
