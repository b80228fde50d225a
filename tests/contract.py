"""The streaming contract every indicator class honours, checked from one table.

Each family lists its classes as `Row`s in tests/contract_rows/<group>.py; the
checks below run for every row (see test_contract.py).
"""

import math
import random
import struct
from dataclasses import dataclass, field


@dataclass
class Row:
    cls: object
    args: tuple = ()
    kwargs: dict = field(default_factory=dict)
    kind: str = "scalar"  # "scalar": update(value); "candle": update(candle)
    columns: tuple = None  # batch columns of a candle class, in order
    repr: str = None  # None: the interpreter's default object repr
    name: str = None
    warmup: int = None
    fast: str = None  # None | "exact" | "kernel"
    tol: float = 1e-9  # kernel tolerance, relative to the input's magnitude
    errors: list = field(default_factory=list)  # [(args, ExcType, message)]
    n: int = 400
    ready_after: int = None  # inputs after which is_ready turns true (default: warmup)
    first_value: bool = True  # the first value comes with input number `warmup`

    @property
    def id(self):
        return f"{self.cls.__name__}{self.args}"

    def make(self):
        return self.cls(*self.args, **self.kwargs)


def bits(x):
    return struct.pack("<d", x)


def same(a, b):
    """Bit-for-bit equality of two outputs (None, float, tuple, array row)."""
    if a is None or b is None:
        return a is None and b is None
    if isinstance(a, float):
        return bits(a) == bits(b)
    return len(a) == len(b) and all(bits(x) == bits(y) for x, y in zip(a, b))


def prices(n, seed=7, start=100.0):
    rnd = random.Random(seed)
    out, p = [], start
    for _ in range(n):
        p = max(1.0, p + rnd.gauss(0.0, 1.0))
        out.append(round(p, 4))
    return out


def candles(n, seed=11):
    rnd = random.Random(seed)
    out, c = [], 100.0
    for i in range(n):
        o = c
        c = max(1.0, o + rnd.gauss(0.0, 1.0))
        h = max(o, c) + abs(rnd.gauss(0.0, 0.5))
        lo = max(0.5, min(o, c) - abs(rnd.gauss(0.0, 0.5)))
        v = round(abs(rnd.gauss(1000.0, 300.0)), 2)
        out.append((round(o, 4), round(h, 4), round(lo, 4), round(c, 4), v, 1_700_000_000_000 + 60_000 * i))
    return out


FIELDS = {"open": 0, "high": 1, "low": 2, "close": 3, "volume": 4, "timestamp": 5}


def inputs(row, n=None, seed=None):
    n = row.n if n is None else n
    if row.kind == "candle":
        return candles(n, seed or 11)
    return prices(n, seed or 7)


def run_batch(row, obj, xs, method="batch"):
    fn = getattr(obj, method)
    if row.kind == "candle":
        cols = [[x[FIELDS[c]] for x in xs] for c in row.columns]
        res = fn(*cols)
    else:
        res = fn(xs)
    return as_rows(res)


def as_rows(res):
    """Batch output as a list of rows: floats (array) or tuples (Matrix)."""
    if type(res).__name__ == "Matrix":
        return [tuple(r) for r in res]
    return list(res)


def update_rows(obj, xs):
    return [obj.update(x) for x in xs]


def nan_row_like(r):
    return None if r is None else r


def batch_matches_updates(b_rows, u_rows):
    """A batch row equals the update output, NaN (all columns) where update gave None."""
    assert len(b_rows) == len(u_rows)
    for i, (b, u) in enumerate(zip(b_rows, u_rows)):
        if u is None:
            if isinstance(b, float):
                assert math.isnan(b), f"row {i}: {b} where update gave None"
            else:
                assert all(math.isnan(v) for v in b), f"row {i}: {b} where update gave None"
        else:
            assert same(b if isinstance(b, float) else tuple(b), u), f"row {i}: batch {b} != update {u}"


def rows_equal(a, b):
    assert len(a) == len(b)
    for i, (x, y) in enumerate(zip(a, b)):
        assert same(x, y), f"row {i}: {x} != {y}"


def close_rows(a, b, atol):
    assert len(a) == len(b)
    for i, (x, y) in enumerate(zip(a, b)):
        xs = (x,) if isinstance(x, float) else tuple(x)
        ys = (y,) if isinstance(y, float) else tuple(y)
        for u, v in zip(xs, ys):
            if math.isnan(u) or math.isnan(v):
                assert math.isnan(u) and math.isnan(v), f"row {i}: {x} vs {y}"
            else:
                assert abs(u - v) <= atol, f"row {i}: {x} vs {y} (atol {atol})"


def default_repr(obj):
    return f"<quorix._quorix.{type(obj).__name__} object at 0x"


def magnitude(xs):
    flat = [v for x in xs for v in (x if isinstance(x, tuple) else (x,)) if isinstance(v, float)]
    return max(1.0, max(abs(v) for v in flat)) if flat else 1.0
