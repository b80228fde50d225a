"""Core averages: batch and batch_fast per element on 1,000,000 prices, and the
speed-up of the vector path."""

import sys

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from common import batch_rows, header, inputs, run  # noqa: E402

import quorix as q  # noqa: E402

CASES = [
    ("EMA(20)", lambda: q.EMA(20)),
    ("WMA(20)", lambda: q.WMA(20)),
    ("HMA(20)", lambda: q.HMA(20)),
    ("TRIMA(20)", lambda: q.TRIMA(20)),
    ("DEMA(20)", lambda: q.DEMA(20)),
    ("TEMA(20)", lambda: q.TEMA(20)),
    ("SMMA(20)", lambda: q.SMMA(20)),
]


def main():
    _, arr, _ = inputs()
    header()
    for label, make in CASES:
        batch_rows(label, make, arr)


if __name__ == "__main__":
    run(main)
