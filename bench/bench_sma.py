"""SMA: update cost against a bare C builtin, batch paths per element, peers when installed."""

import sys

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from common import (  # noqa: E402
    N,
    batch_rows_by_input,
    best_of,
    header,
    inputs,
    per_call_ns,
    row,
    run,
    talib_row,
    update_rows,
)

import quorix as q  # noqa: E402


def main():
    xs, arr, np_arr = inputs()
    header()
    small = xs[:200_000]
    update_rows("SMA(20)", lambda: q.SMA(20), small)
    batch_rows_by_input("SMA(20)", lambda: q.SMA(20), arr, np_arr)
    if np_arr is not None:
        import numpy as np

        def np_sma():
            c = np.cumsum(np_arr)
            c[20:] = c[20:] - c[:-20]
            return c[19:] / 20

        row("numpy", "cumsum window mean", N, "ns/elem", best_of(np_sma) / N)
        talib_row("SMA(20)", lambda talib: talib.SMA(np_arr, 20), N)
    try:
        from talipp.indicators import SMA as TSMA

        t = TSMA(20)
        row("talipp", "SMA(20).add", len(small[:50_000]), "ns/call", per_call_ns(t.add, small[:50_000], 1))
    except ImportError:
        print("(talipp not installed: pip install '.[bench]' to compare)")


if __name__ == "__main__":
    run(main)
