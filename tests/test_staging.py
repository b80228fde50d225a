"""Calls whose change of state is kept only once their Python result exists.

A bar builder's update and batch, TickAggregator.push and Resampler's update
and flush emit records that exist nowhere else once the state has moved on.
When the result cannot be built (MemoryError) the object must be left as it
was: the same call, retried, gives what a twin that never failed gives, and
the two go on alike. Each case fails the allocations of the call one at a
time, from the first until the call gets through.
"""

import os
import subprocess
import sys
import textwrap

import pytest

import quorix as q

_testcapi = pytest.importorskip("_testcapi")
if not hasattr(_testcapi, "set_nomemory"):
    pytest.skip("the interpreter has no allocation-failure hook", allow_module_level=True)

FAILED = object()


def under_nomemory(k, call):
    """call() with the k-th allocation from now failing: its result, or FAILED on MemoryError."""
    _testcapi.set_nomemory(k, k + 1)
    try:
        return call()
    except MemoryError:
        return FAILED
    finally:
        _testcapi.remove_mem_hooks()


def drained():
    """Objects held while a call runs, so that the floats and tuples of its
    result are allocated (and can fail) instead of coming from the
    interpreter's free lists."""
    return [float(i) + 0.5 for i in range(256)], [tuple(range(n)) for n in (3, 5, 6) for _ in range(2100)]


def tolist(r):
    return r.tolist() if hasattr(r, "tolist") else r


def each_failure(make, prime, call, after):
    """For every allocation of `call` in turn: fail it on one object, then retry
    the call and go on with `after`; a twin that never failed must give the
    same at every step. Some failures are absorbed on the way (a lookup that
    tries another route), so the scan ends only after a run of calls that got
    through. Returns how many calls raised MemoryError."""
    failed, streak, k = 0, 0, 0
    while streak < 16:
        obj, twin = make(), make()
        prime(obj)
        prime(twin)
        hold = drained()
        got = under_nomemory(k, lambda: call(obj))
        del hold
        want = tolist(call(twin))
        if got is FAILED:
            failed, streak = failed + 1, 0
            got = call(obj)
        else:
            streak += 1
        assert tolist(got) == want, k
        assert after(obj) == after(twin), k
        k += 1
    return failed

def zigzag(n, base=100.0):
    """Closes that rise and fall by widening steps: continuations and reversals
    that read the extreme of every kept line."""
    out, x = [], base
    for i in range(n):
        x += (i % 5 + 1) * (1 if (i // 3) % 2 == 0 else -1.6)
        out.append(x)
    return out


def feed(closes):
    def prime(obj):
        obj.batch(closes)
    return prime


def follow_up(closes):
    return lambda obj: [obj.update(x) for x in closes]


# (name, make, prime, call, after): the call completes bars (several where the
# builder can) and the follow-up tells a changed state apart.
BUILDER_UPDATES = [
    ("RenkoBars", lambda: q.RenkoBars(1.0), feed([10.0]), lambda o: o.update(14.5), follow_up([12.0, 9.0, 16.0])),
    ("RangeBars", lambda: q.RangeBars(1.0), feed([10.0]), lambda o: o.update(7.2), follow_up([9.0, 5.0])),
    ("KagiBars", lambda: q.KagiBars(2.0), feed([10.0, 14.0]), lambda o: o.update(11.0), follow_up([15.0, 12.0])),
    ("PointAndFigureBars", lambda: q.PointAndFigureBars(1.0, 2), feed([10.0, 14.0]), lambda o: o.update(11.0),
     follow_up([15.0, 12.0, 16.0])),
    # a full ring of three lines: the new line overwrites the oldest
    ("ThreeLineBreakBars full", lambda: q.ThreeLineBreakBars(3), feed(zigzag(12)), lambda o: o.update(200.0),
     follow_up(zigzag(20, 190.0))),
    # a ring not full yet: the new line is appended
    ("ThreeLineBreakBars filling", lambda: q.ThreeLineBreakBars(50), feed(zigzag(12)), lambda o: o.update(200.0),
     follow_up(zigzag(20, 190.0))),
    ("ThreeLineBreakBars reversal", lambda: q.ThreeLineBreakBars(2), feed([10.0, 11.0, 12.0, 13.0]),
     lambda o: o.update(9.0), follow_up([12.5, 10.5, 11.5, 8.0])),
]

CANDLE_BUILDERS = [
    ("TickBars", lambda: q.TickBars(2), (1, 2, 0.5, 1.5, 3)),
    ("VolumeBars", lambda: q.VolumeBars(5.0), (1, 2, 0.5, 1.5, 3)),
    ("DollarBars", lambda: q.DollarBars(5.0), (1, 2, 0.5, 1.5, 3)),
    ("ImbalanceBars", lambda: q.ImbalanceBars(1.0), (1, 2, 0.5, 1.5)),
    ("RunBars", lambda: q.RunBars(1), (1, 2, 0.5, 1.5)),
]
for name, make, row in CANDLE_BUILDERS:
    nxt = tuple(v + 0.25 for v in row[:4]) + row[4:]
    BUILDER_UPDATES.append((name, make, lambda o, row=row: o.update(*row), lambda o, nxt=nxt: o.update(*nxt),
                            lambda o, row=row, nxt=nxt: [o.update(*row), o.update(*nxt), o.update(*row)]))


@pytest.mark.parametrize("name,make,prime,call,after", BUILDER_UPDATES, ids=[c[0] for c in BUILDER_UPDATES])
def test_builder_update_retried_after_memory_error(name, make, prime, call, after):
    assert each_failure(make, prime, call, after) > 0


# ThreeLineBreakBars' batch over rings at every fill (empty, partly full, full
# at its head or past it) and over fewer, as many and more rows than lines, so
# that the lines put back include ones overwritten twice.
LINE_BREAK_BATCHES = [(lines, before, rows) for lines in (1, 3, 7) for before in (0, 2, 5, 9, 16)
                      for rows in (1, lines, 2 * lines + 3)]


@pytest.mark.parametrize("lines,before,rows", LINE_BREAK_BATCHES)
def test_line_break_batch_retried_after_memory_error(lines, before, rows):
    closes = zigzag(before + rows)
    each_failure(lambda: q.ThreeLineBreakBars(lines), feed(closes[:before]), lambda o: o.batch(closes[before:]),
                 follow_up(zigzag(4 * lines + 10, closes[-1])))


def test_builder_batches_retried_after_memory_error():
    closes = [10.0, 14.5, 12.0, 8.0, 15.0, 9.0]
    for make in (lambda: q.RenkoBars(1.0), lambda: q.KagiBars(2.0), lambda: q.PointAndFigureBars(1.0, 2)):
        assert each_failure(make, feed([9.5]), lambda o: o.batch(closes), follow_up([11.0, 20.0, 5.0])) > 0
    cols = [[1, 1.5, 2], [2, 2.5, 3], [0.5, 1, 1.5], [1.5, 2, 2.5], [3, 3, 3]]
    assert each_failure(lambda: q.TickBars(2), lambda o: None, lambda o: o.batch(*cols),
                        lambda o: [o.update(1, 2, 0.5, 1.5, 3) for _ in range(3)]) > 0


DATA_CALLS = [
    # gap filling: one tick closes a bar and two flat buckets
    ("TickAggregator.push", lambda: q.TickAggregator(10, True), lambda o: o.push(1.0, 2.0, 5),
     lambda o: o.push(1.5, 1.0, 37), lambda o: [o.push(2.0, 1.0, 41), o.push(2.5, 1.0, 52)]),
    ("Resampler.update", lambda: q.Resampler(10, True), lambda o: o.update(1, 2, 0.5, 1.5, 3, 5),
     lambda o: o.update(1.5, 2.5, 1, 2, 4, 36), lambda o: [o.update(2, 3, 1, 2.5, 1, 47), o.flush()]),
    ("Resampler.flush", lambda: q.Resampler(10), lambda o: [o.update(1, 2, 0.5, 1.5, 3, t) for t in (5, 7)],
     lambda o: o.flush(), lambda o: [o.flush(), o.update(2, 3, 1, 2.5, 1, 47), o.flush()]),
]


@pytest.mark.parametrize("name,make,prime,call,after", DATA_CALLS, ids=[c[0] for c in DATA_CALLS])
def test_data_call_retried_after_memory_error(name, make, prime, call, after):
    assert each_failure(make, prime, call, after) > 0


# A close that draws no line on two million kept lines, with a few MiB of
# address space to spare: the call must not need room in proportion to them.
LITTLE_HEADROOM = textwrap.dedent(
    """
    import resource
    import quorix as q

    PAGE = resource.getpagesize()
    SOFT, HARD = resource.getrlimit(resource.RLIMIT_AS)

    def in_use():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[0]) * PAGE

    n = 2_000_000
    b = q.ThreeLineBreakBars(n)
    closes = [100.0 + 0.01 * i for i in range(n + 2)]
    assert b.batch(closes).shape == (n + 1, 3)  # the ring full and past its head
    last = closes[-1]
    del closes
    resource.setrlimit(resource.RLIMIT_AS, (in_use() + (8 << 20), HARD))
    try:
        got = [b.update(x) for x in (120.0, 20_000.0, 30_000.0, 110.0)]
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (SOFT, HARD))
    assert got == [[], [], [(last, 30_000.0, 1)], []], got
    """
)


@pytest.mark.huge_alloc
@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="reads the address space from /proc")
def test_line_break_update_needs_no_room_for_its_kept_lines():
    r = subprocess.run([sys.executable, "-c", LITTLE_HEADROOM], capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, r.stderr[-3000:]
