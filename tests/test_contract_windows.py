"""Two window rules every contract row is held to.

A series flat from its first value reads the answer exact arithmetic gives, at
any level: a level without an exact binary form (100.42) leaves a window's
running mean an ulp off the level, and a deviation from that mean, or a
comparison with it, must not turn that ulp into an answer. The exact answer is
the one at a power of two (32, 64 and 128 keep every sum exact), unchanged
where the output does not move with the level, scaled with the level where it
does (a price).

A value that depends on a bounded window of inputs reads, once a bad print
has left that window, what a fresh object fed the window reads: a running
sum must not keep a huge print's rounding residue, nor the non-finite term of
a zero price, until its next re-summation. Each bad print falls at every
phase of that rhythm, and the rule fails on a row whose sampled rows all read
one value: there it could not fail.

The bad prints are a huge value, zeros whose terms are not finite, and valid
prices at the ends of the double range (1e300, 1e-300, 5e-324), whose
squares, products and quotients leave it. A value with memory beyond a
window follows its own formula after one, in every route, and one finite
positive print does not leave it reading inf or NaN for good.

A window that turns nearly flat (a run of equal prices fills it, or all but
a few of its values) reads what a fresh object fed the window reads: a
running sum's residue, small against the values that left, is not small
against such a window's own spread. The walks: a log walk with flat runs
the length of a few windows, a smoother one whose few values before a run
lie close together, two tick walks for pairs (with the bad prints on them
too), and for a kernel a walk falling through many orders of magnitude.

A row exempt from a rule says why (`Row.flat_level`, `Row.memory`,
`Row.one_value`, `Row.conditioning`, `Row.saturates`);
the rule then asks only that every route agree with update.
"""

import math

import pytest

import quorix as q
from contract import (CandleInput, PairInput, Row, ScalarInput, all_rows, as_rows, bits, column_data, flat_runs, inputs,
                      logwalk, magnitude, positive_print, tick_pairs, update_rows)

ROWS = [r for r in all_rows() if r.contract != "plain"]

# Levels without an exact binary form, and powers of two whose sums are exact.
LEVELS = (100.42, 49.9, 12345.67, 0.07, 1000000.01, 3.3, 987.65, 0.29, 70.27)
PROBES = (32.0, 64.0, 128.0)
TOL = 1e-9


def _params(rows):
    return pytest.mark.parametrize("row", rows, ids=[r.id for r in rows])


def flatten(v):
    """One output as a flat tuple of floats (None for no value)."""
    if v is None:
        return None
    if isinstance(v, (int, float)):
        return (float(v),)
    if isinstance(v, tuple) and any(x is None for x in v):  # a partial row: NaN cells, as batch writes them
        return tuple(math.nan if x is None else float(x) for x in v)
    if type(v).__name__ == "Matrix":
        return tuple(float(x) for r in v for x in r)
    out = ()
    for x in v:
        out += flatten(x) if not isinstance(x, (int, float)) else (float(x),)
    return out


def blank(cells):
    return cells is None or all(math.isnan(c) for c in cells)


def routes(row):
    return ("update", "batch") + (("batch_fast",) if row.fast else ())


def run(row, xs, route):
    """Every output of a fresh object fed xs through one route, flattened; a
    bar builder's bars in order."""
    obj = row.make()
    if route == "update":
        got = update_rows(obj, xs, row)
    else:
        res = getattr(obj, route)(*column_data(row, xs))
        got = res if isinstance(res, list) else as_rows(res)
    out = [flatten(g) for g in got]
    return out if row.builder else [None if blank(c) else c for c in out]


def route_tol(row, route):
    return max(TOL, row.tol) if route == "batch_fast" and row.fast == "kernel" else TOL


# What a row that says why (Row.conditioning) is held to after a bad print.
CONDITIONED_TOL = 1e-6


def near(g, w, tol):
    if math.isnan(w) or math.isnan(g):
        return math.isnan(w) and math.isnan(g)
    return g == w or abs(g - w) <= tol


def compare(got, want, where, tol_of):
    """Mismatches of two output lists: (where, index, got, want), a few."""
    bad = []
    if len(got) != len(want):
        return [(where, "rows", len(got), len(want))]
    for i, (g, w) in enumerate(zip(got, want)):
        if g is None or w is None or len(g) != len(w):
            if not (g is None and w is None):
                bad.append((where, i, g, w))
        elif not all(near(a, b, tol_of(i, k, b)) for k, (a, b) in enumerate(zip(g, w))):
            bad.append((where, i, g, w))
        if len(bad) >= 3:
            break
    return bad


# ---------------------------------------------------------------- a flat series


def flat_length(row):
    w = 0 if row.builder else row.make().warmup_period()
    return min(max(2 * w + 40, 100), 800)


def power_of(a, b, c):
    """p where a, b, c (the answers at 32, 64, 128) go as the level to the
    power p, for p in -1, 0, 1, 2 (to 1e-12: an answer taken through a log
    and an exp misses a power of two by an ulp); None for none of them."""
    if a == b == c:
        return 0
    if a == 0.0 or b == 0.0 or math.isinf(b) or math.isnan(a) or math.isnan(b) or math.isnan(c):
        return None
    for p in (1, -1, 2, 0):
        f = 2.0 ** p
        if math.isclose(b, f * a, rel_tol=1e-12) and math.isclose(c, f * b, rel_tol=1e-12):
            return p
    return None


def scaled(probes, level):
    """The exact answer at `level` from the answers at the PROBES, cell by
    cell, with the scale its tolerance is taken of: an output equal at every
    probe does not move with the level, one that doubles from probe to probe
    is a price (a ratio of prices halves, a squared price quadruples). None
    where a cell does none of these (its answer depends on the level some
    other way)."""
    lo, mid, hi = probes
    if len(lo) != len(mid) or len(mid) != len(hi):
        return None
    out = []
    for rows in zip(lo, mid, hi):
        if all(r is None for r in rows):
            out.append(None)
            continue
        if any(r is None or len(r) != len(rows[1]) for r in rows):
            return None
        cells = []
        for a, b, c in zip(*rows):
            if math.isnan(a) and math.isnan(b) and math.isnan(c):
                cells.append((math.nan, 0.0))
                continue
            p = power_of(a, b, c)
            if p is None:
                return None
            e = b if p == 0 else b * (level / 64.0) ** p
            # An answer of 0 may be a price difference: its scale is the level.
            cells.append((e, max(abs(e), level if p == 1 or e == 0.0 else 0.0)))
        out.append(tuple(cells))
    return out


def expected_flat(row, n):
    probes = [run(row, row.input.flat(row, p, n), "update") for p in PROBES]
    return probes, {level: scaled(probes, level) for level in LEVELS}


@_params(ROWS)
def test_flat_series_reads_its_exact_answer(row):
    n = flat_length(row)
    probes, expected = expected_flat(row, n)
    bad = []
    for level in LEVELS:
        xs = row.input.flat(row, level, n)
        by_route = {route: run(row, xs, route) for route in routes(row)}
        want = expected[level]
        if row.flat_level is not None or want is None:
            assert row.flat_level is not None, \
                f"the flat answer depends on the level beyond scaling with it ({probes[0][-1]}, {probes[1][-1]}, " \
                f"{probes[2][-1]} at 32, 64, 128): mend it or say why in the row's flat_level"
            for route in routes(row)[1:]:
                tol = route_tol(row, route)
                bad += compare(by_route[route], by_route["update"], (level, route),
                               lambda i, k, w, tol=tol: tol * max(abs(w), level))
            continue
        values = [None if r is None else tuple(c[0] for c in r) for r in want]
        scale = [None if r is None else tuple(c[1] for c in r) for r in want]
        for route, got in by_route.items():
            tol = route_tol(row, route)
            bad += compare(got, values, (level, route), lambda i, k, w, tol=tol: tol * scale[i][k])
    assert bad == []


# ---------------------------------------------------------------- after a bad print


def window_of(row, xs):
    """The inputs a fresh object needs to read what the class reads after xs."""
    w = row.window if row.window is not None else row.make().warmup_period()
    return w(xs) if callable(w) else w


def recovery_rows(row, xs, at, every_row=False):
    """Sampled rows (or all) whose window no longer holds position `at`: (row, window)."""
    rows = []
    for i in range(at, len(xs)):
        k = window_of(row, xs[: i + 1])
        if i + 1 - k > at:
            rows.append((i, k))
    if every_row:
        return rows
    step = max(1, len(rows) // 25)
    return rows[:6] + rows[6::step] + rows[-2:]


BOUNDED = [r for r in ROWS if not r.builder and r.memory is None]
UNBOUNDED = [r for r in ROWS if not r.builder and r.memory is not None]


def phases(w):
    """Where a bad print falls, as offsets from the first place after the
    warm-up: every phase of a re-summation rhythm of about the window's
    length for short windows (ten places at least, so that a window of two
    meets inputs on which its value moves), a few for long ones."""
    if w <= 16:
        return range(max(w + 1, 10))
    return sorted({0, 1, 2, w // 3, w // 2, w - 2, w - 1, w})


def clean_input(row, make=None):
    """The row's input (or make(n)'s), long enough for every phase; the first
    bad print's place and the window."""
    w = window_of(row, inputs(row, 200))
    first = w + 7
    n = first + max(phases(w)) + 3 * w + 60
    return (inputs(row, n) if make is None else make(n)), first, w


def bad_inputs(row, xs, first, w):
    """(label, input, place) for every bad print at every phase."""
    for offset in phases(w):
        at = first + offset
        for label, bad in row.input.bad_prints(xs[at]):
            spiked = list(xs)
            spiked[at] = bad
            yield f"{label} at {at}", spiked, at


def bad_print_mismatches(row, make=None, exact_batch=False, every_row=False):
    """The second rule on one row: ([(where, index, got, want)], the fresh
    objects' values). Each bad print at each phase, on the row's input (or
    make(n)'s, which may be longer than n), and the clean input itself: the
    sampled rows (`every_row`: all rows) a print has left read what a fresh
    object fed their window reads, in every route; `exact_batch` also holds
    batch to update bit for bit throughout."""
    clean, first, w = clean_input(row, make)
    fresh = {}

    def want(xs, i, k):
        if (i, k) not in fresh:
            fresh[i, k] = run(row, xs[i + 1 - k: i + 1], "update")[-1]
        return fresh[i, k]

    bad = []
    for label, xs, at in [("clean", clean, first)] + list(bad_inputs(row, clean, first, w)):
        by_route = {route: run(row, xs, route) for route in routes(row)}
        if exact_batch:
            bad += [((label, "batch"), i, b, u) for i, (b, u) in enumerate(zip(by_route["batch"], by_route["update"]))
                    if (b is None) != (u is None) or b is not None and list(map(bits, b)) != list(map(bits, u))][:3]
        for i, k in recovery_rows(row, xs, at, every_row):
            wanted = want(xs, i, k)
            scale = max(1.0, magnitude(xs[i + 1 - k: i + 1]))
            for route, got in by_route.items():
                tol = max(route_tol(row, route), CONDITIONED_TOL if row.conditioning and label != "clean" else 0.0)
                bad += compare([got[i]], [wanted], (label, route, i),
                               lambda _, k_, w_, tol=tol: tol * max(scale, abs(w_)))
        if bad:
            break
    return bad, fresh


@_params(BOUNDED)
def test_value_returns_once_a_bad_print_has_left(row):
    """From the row a bad print (a huge value, a zero price whose terms are
    not finite) has left the window, every route reads what a fresh object
    fed that window reads (1e-9 of the scale), at every phase of the class's
    re-summation rhythm. Ordinary input is held to the same, so the row's
    window is the class's; and the rows sampled must not all read one value,
    or the rule could not fail."""
    bad, fresh = bad_print_mismatches(row)
    assert bad == []
    values = {tuple(math.nan if math.isnan(c) else c for c in v) if v is not None else None for v in fresh.values()}
    if row.one_value is None:
        assert len(values) > 1, \
            f"every sampled row reads {values.pop()}: give the row an input on which its value moves, " \
            "or say why in its one_value"


def finite_cells(v):
    return None if v is None else tuple(math.isfinite(c) for c in v)


@_params(UNBOUNDED)
def test_routes_agree_after_a_bad_print(row):
    """A class with memory beyond a window follows its own formula after a
    bad print, the same in every route; and one finite positive print does
    not leave it reading inf or NaN for good: its last value is finite
    wherever the clean input's is (unless the row says why its formula
    saturates, Row.saturates)."""
    clean, first, w = clean_input(row)
    last = run(row, clean, "update")[-1]
    bad = []
    for label, bad_print in row.input.bad_prints(clean[first]):
        xs = list(clean)
        xs[first] = bad_print
        by_route = {route: run(row, xs, route) for route in routes(row)}
        if row.saturates is None and positive_print(label) and last is not None:
            got = by_route["update"][-1]
            if got is None or any(f and not g for f, g in zip(finite_cells(last), finite_cells(got))):
                bad.append((label, "last value not finite", got, last))
        for route in routes(row)[1:]:
            tol = route_tol(row, route)
            scale = max(1.0, magnitude(xs)) if row.fast == "kernel" else 0.0
            bad += compare(by_route[route], by_route["update"], (label, route),
                           lambda i, k, w_, tol=tol: 0.0 if route == "batch" else tol * scale)
    assert bad == []


# ---------------------------------------------------------------- near-flat windows


# The walks' length, and the falling walk's: long enough that a window meets
# a flat run after a small step (its spread a sliver of the values that left).
NEAR_FLAT_LENGTH = 20000
FALLING_LENGTH = 3000


def walk_candles(xs):
    """Candles of a series: each opens at the close before it, spans both,
    closes at its value, trades a fixed volume, a minute apart; a run of
    equal values gives candles at one price."""
    out, o = [], xs[0]
    for i, c in enumerate(xs):
        out.append((o, max(o, c), min(o, c), c, 1000.0, 1_700_000_000_000 + 60_000 * i))
        o = c
    return out


def near_flat_kind(row):
    """"series", "candles" or "pairs": the kinds the near-flat walks fit
    (prices; not returns, nor candles keyed by their dates); None for others."""
    kind = type(row.input)
    return {ScalarInput: "series", CandleInput: "candles", PairInput: "pairs"}.get(kind)


def near_flat_walks(row, w):
    """[(label, inputs)]: walks with flat runs that fill windows of w (runs
    of 2 to max(30, 3w) equal values, up to max(20, 2w) apart): a 1 % log
    walk; a 0.1 % one, whose few values before a run lie close together;
    for pairs, two tick walks; and for a kernel row a walk falling 2 % a
    step (8 % steps) through many orders of magnitude."""
    every, longest = max(20, 2 * w), max(30, 3 * w)
    kind = near_flat_kind(row)
    n = NEAR_FLAT_LENGTH
    fall = [logwalk(FALLING_LENGTH, 0.08, seed, drift=-0.02) for seed in (3, 4)]
    if kind == "pairs":
        out = [("tick flat runs", flat_runs(tick_pairs(n), 2, every, longest))]
        if row.fast == "kernel":
            out.append(("falling", list(zip(*fall))))
        return out
    shape = walk_candles if kind == "candles" else list
    out = [("flat runs", shape(flat_runs(logwalk(n, 0.01, 5), 1, every, longest))),
           ("smooth flat runs", shape(flat_runs(logwalk(n, 0.001, 6), 2, every, longest)))]
    if row.fast == "kernel":
        out.append(("falling", shape(fall[0])))
    return out


def prices_of(x):
    """What makes two inputs equal for a run: a candle's prices (its time differs)."""
    return x[:4] if isinstance(x, tuple) and len(x) == 6 else x


def equal_runs(keys):
    """(trail, lead): the equal keys ending at each place and starting at it."""
    n = len(keys)
    trail, lead = [1] * n, [1] * n
    for i in range(1, n):
        if keys[i] == keys[i - 1]:
            trail[i] = trail[i - 1] + 1
    for i in range(n - 2, -1, -1):
        if keys[i] == keys[i + 1]:
            lead[i] = lead[i + 1] + 1
    return trail, lead


def near_flat_places(keys, w):
    """The rows to check for windows of w, given the inputs' keys: every row
    whose window a run of equal inputs fills; the rows nearest to that on
    either side (all but 1 to 3 of the window's inputs equal, a run starting
    or ending in it); and 25 rows spread over the rest."""
    trail, lead = equal_runs(keys)
    n = len(keys)
    near = max(2, w - 3)
    rows = {i for i in range(w - 1, n) if trail[i] >= near or lead[i + 1 - w] >= near}
    step = max(1, (n - w) // 25)
    return sorted(rows | set(range(w - 1, n, step))), trail


def cell_powers(row):
    """Per output cell, p where the value goes as the price to the power p
    (from the flat series at 32, 64 and 128), or None."""
    n = flat_length(row)
    probes = [run(row, row.input.flat(row, level, n), "update")[-1] for level in PROBES]
    if any(v is None for v in probes) or len({len(v) for v in probes}) != 1:
        return None
    return [power_of(*cells) for cells in zip(*probes)]


def fresh_value(row, window):
    """The last value of a fresh object fed `window` (its batch, which the
    contract holds to update bit for bit), flattened; None for no value."""
    res = row.make().batch(*column_data(row, window))
    v = flatten(res[len(res) - 1] if len(res) else None)
    return None if blank(v) else v


def near_flat_mismatches(row, label, xs, w, powers=None):
    """[(where, index, got, want)]: the checked rows of xs where a route
    misses a fresh object fed the window (1e-9, or the kernel's tolerance,
    of the scale: the window's magnitude, at least 1, or for a walk through
    many orders of magnitude (`powers` given) the window's prices' magnitude
    to each cell's power; 1e-6 for a row that says why, Row.conditioning)."""
    by_route = {route: run(row, xs, route) for route in routes(row)}
    keys = [prices_of(x) for x in xs]
    places, trail = near_flat_places(keys, w)
    fresh, bad = {}, []
    for i in places:
        flat = trail[i] >= w
        key = (keys[i], w) if flat else i
        if key not in fresh:
            window = xs[i + 1 - w: i + 1]
            if powers is None:
                mag = magnitude(window)
            else:
                mag = max(abs(v) for x in window for v in (prices_of(x) if isinstance(x, tuple) else (x,)))
            fresh[key] = fresh_value(row, window), mag
        wanted, mag = fresh[key]
        if all(got[i] == wanted for got in by_route.values()):
            continue

        def tol_of(k, w_, tol):
            p = powers[k] if powers is not None and k < len(powers) else None
            scale = mag if powers is None else (1.0 if p is None or p == 0 else mag ** p)
            return tol * max(scale, abs(w_)) if math.isfinite(w_) else 0.0

        # A tie rounding decides (Row.ties): what a fresh object fed more
        # inputs (up to twice the window) reads is as sound as the window's own.
        candidates = [wanted] + ([fresh_value(row, xs[i + 1 - k: i + 1]) for k in range(w + 1, 2 * w + 1) if i + 1 >= k]
                                 if row.ties else [])
        for route, got in by_route.items():
            tol = max(route_tol(row, route), CONDITIONED_TOL if row.conditioning else 0.0)
            misses = [compare([got[i]], [c], (label, route, i), lambda _, k, w_, tol=tol: tol_of(k, w_, tol))
                      for c in candidates]
            if all(misses):
                bad += misses[0]
        if len(bad) >= 3:
            break
    return bad


NEAR_FLAT = [r for r in BOUNDED if near_flat_kind(r) is not None and not callable(r.window)]


@_params(NEAR_FLAT)
def test_near_flat_windows_read_a_fresh_object(row):
    """Where a window turns nearly flat, a running sum's residue (of values
    that have left, of a pivot far from the values kept) is no longer small
    against the window's own spread. On walks whose flat runs fill the
    row's window, every route reads what a fresh object fed the window
    reads at every row a run fills, the rows nearest to that and a sample
    of the rest; a pair row, besides, after each bad print on the tick
    walks, at every row the print has left."""
    w = window_of(row, inputs(row, 200))
    bad = []
    for label, xs in near_flat_walks(row, w):
        powers = cell_powers(row) if label == "falling" else None
        bad += near_flat_mismatches(row, label, xs, w, powers)
    if near_flat_kind(row) == "pairs":
        bad += bad_print_mismatches(row, lambda n: tick_pairs(max(n, 400)), every_row=True)[0]
    assert bad == []


# Windows the table's rows do not have, held to the same rule on the walks,
# and short inputs on which a window of a table row turns nearly flat.
NEAR_FLAT_CASES = [
    (Row(q.Kurtosis, (64,), warmup=64), None),
    (Row(q.Kurtosis, (7,), warmup=7),
     [("four values, then six equal", [72.62879401297414, 72.7101979962415, 72.96026237184049, 73.14184612738306]
       + [73.145754187541] * 6)]),
]


@pytest.mark.parametrize("row, walks", NEAR_FLAT_CASES, ids=[r.id for r, _ in NEAR_FLAT_CASES])
def test_near_flat_cases(row, walks):
    """The near-flat rule on a window the table lacks (the walks of its kind)
    and on an input given: the last of ten values reads the kurtosis of one
    value and six equal to each other, 13/6, as a fresh object reads it."""
    w = window_of(row, inputs(row, 200))
    bad = []
    for label, xs in walks or near_flat_walks(row, w):
        bad += near_flat_mismatches(row, label, xs, w)
    assert bad == []
