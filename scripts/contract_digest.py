"""Digests of every contract row's outputs, for proving a change bit-neutral.

    .venv/bin/python scripts/contract_digest.py > before.txt
    ... change, rebuild ...
    .venv/bin/python scripts/contract_digest.py > after.txt
    diff before.txt after.txt        # no output: every bit is the same

For each row of tests/contract_rows it runs `update` over the row's inputs,
`batch` over the same inputs, and `batch_fast` where the class has one, on the
row's own input and on a longer one (3,000 rows, another seed), and prints one
SHA-256 per row and route over the exact bytes of every value (None, NaN
payloads and the sign of zero included). `--only NAME...` limits it to classes.
"""

import argparse
import hashlib
import importlib
import os
import pkgutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

import contract_rows  # noqa: E402
from contract import column_data, inputs, update_rows  # noqa: E402


def _feed(h, v):
    if v is None:
        h.update(b"N")
    elif isinstance(v, bool):
        h.update(b"T" if v else b"F")
    elif isinstance(v, int):
        h.update(b"i" + str(v).encode())
    elif isinstance(v, float):
        h.update(b"d" + struct.pack("<d", v))
    elif type(v).__name__ == "Matrix":
        h.update(b"M" + repr(v.shape).encode())
        for r in v:
            _feed(h, tuple(r))
    elif type(v).__name__ == "array":
        h.update(b"a%d" % len(v) + v.tobytes())
    elif isinstance(v, (tuple, list)):
        h.update(b"(%d" % len(v))
        for x in v:
            _feed(h, x)
        h.update(b")")
    else:
        h.update(b"?" + repr(v).encode())


def _digest(fn):
    h = hashlib.sha256()
    try:
        _feed(h, fn())
    except Exception as e:  # a route that raises is part of what it does
        h.update(b"E" + type(e).__name__.encode() + str(e).encode())
    return h.hexdigest()[:24]


def rows():
    out = []
    for mod in pkgutil.iter_modules(contract_rows.__path__):
        out.extend(importlib.import_module(f"contract_rows.{mod.name}").ROWS)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--only", nargs="*")
    a = ap.parse_args()
    for row in rows():
        if a.only and row.class_name not in a.only:
            continue
        if row.contract == "plain":
            continue
        for label, xs in (("n", inputs(row)), ("long", inputs(row, 3000, seed=4242))):
            routes = {"update": lambda xs=xs: update_rows(row.make(), xs, row),
                      "batch": lambda xs=xs: row.make().batch(*column_data(row, xs))}
            if row.fast is not None:
                routes["fast"] = lambda xs=xs: row.make().batch_fast(*column_data(row, xs))
            for name, fn in routes.items():
                print(f"{row.id} {label} {name} {_digest(fn)}")


if __name__ == "__main__":
    main()
