"""MACD family: batch and batch_fast per element on 1,000,000 prices (the
seeded one-pass shortcut against the blocked vector kernel), and the update
cost of the oscillators built from averages."""

import sys

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from common import N, batch_rows, best_of, header, inputs, per_call_ns, row, run  # noqa: E402

import quorix as q  # noqa: E402

FAST = [
    ("MACD(12, 26, 9)", lambda: q.MACD(12, 26, 9)),
    ("MACDFIX(9)", lambda: q.MACDFIX(9)),
]

EXACT = [
    ("MACDEXT()", lambda: q.MACDEXT()),
    ("MacdHistogram()", lambda: q.MacdHistogram()),
    ("PPO()", lambda: q.PPO()),
    ("PpoHistogram()", lambda: q.PpoHistogram()),
    ("ElderImpulse()", lambda: q.ElderImpulse()),
    ("STC()", lambda: q.STC()),
]


def main():
    xs, arr, _ = inputs()
    header()
    for label, make in FAST:
        batch_rows(label, make, arr)
        # A warmed object takes the per-element path.
        def warmed():
            obj = make()
            obj.update(1.0)
            obj.batch(arr)

        w = best_of(warmed) / N
        row("quorix", f"{label}.batch (per-element path)", N, "ns/elem", w)
    for label, make in EXACT:
        b = best_of(lambda: make().batch(arr)) / N
        row("quorix", f"{label}.batch", N, "ns/elem", b)
    small = xs[:200_000]
    row("quorix", "MACD().update", len(small), "ns/call", per_call_ns(q.MACD().update, small))


if __name__ == "__main__":
    run(main)
