"""RSI: update cost against a bare C builtin, batch paths per element, peers when installed."""

import sys

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from common import N, batch_rows_by_input, header, inputs, run, talib_row, update_rows  # noqa: E402

import quorix as q  # noqa: E402


def main():
    xs, arr, np_arr = inputs()
    header()
    update_rows("RSI(14)", lambda: q.RSI(14), xs[:200_000])
    batch_rows_by_input("RSI(14)", lambda: q.RSI(14), arr, np_arr)
    if np_arr is not None:
        talib_row("RSI(14)", lambda talib: talib.RSI(np_arr, 14), N)


if __name__ == "__main__":
    run(main)
