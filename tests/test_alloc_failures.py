"""A native allocation that fails in the middle of a batch applies nothing.

The child interpreters here run with a small library preloaded
(cpp/tests/fail_new_shim.cpp, found through QX_FAIL_NEW_DIR) that replaces the
global operator new: armed with k, it makes the k-th operator new of the call
fail, the throwing forms with std::bad_alloc. For every class of the contract
tables, for `batch` and `batch_fast`, and for k = 1, 2, ... until the call
makes no k-th allocation, the call must either raise MemoryError or absorb the
failure; either way the object must then behave as a twin fed only the input
it accepted: the same readiness, and the same bits for the same further input.

`update` is held to the same at every k, with one allowance: a step applied
whose result then cannot be made. After a failed `update` the object behaves as
a twin that never saw the call or as one that did, never as neither (a ready
flag set before an allocation inside the step that then failed).

A failed call also leaves no reference behind: the reference counts of its
arguments and of the sequences inside them, and the number of live list
iterators, are what they were before it. The interpreter's own allocator is
not touched (`_testcapi.set_nomemory` does that, in test_frame_failures.py).
"""

import gc
import importlib
import os
import pkgutil
import struct
import subprocess
import sys
import textwrap
from array import array

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SHIM_DIR = os.environ.get("QX_FAIL_NEW_DIR")
SHIM = os.path.join(SHIM_DIR, "libqx_fail_new.so") if SHIM_DIR else None
PRELOADED = os.environ.get("LD_PRELOAD", "")

pytestmark = [
    pytest.mark.skipif(not sys.platform.startswith("linux"), reason="LD_PRELOAD interposition is a Linux matter"),
    pytest.mark.skipif(SHIM is None or not os.path.exists(SHIM),
                       reason="the fail-new library comes from the native test build (QX_FAIL_NEW_DIR)"),
    # The sanitizer runtime replaces operator new itself and must stay first.
    pytest.mark.skipif("libasan" in PRELOADED, reason="AddressSanitizer owns operator new"),
]

LIMIT = 20_000  # allocation points of one call: far above any class's


# ---------------------------------------------------------------- child side


def _armer():
    import ctypes

    lib = ctypes.CDLL(None)  # the preloaded library's symbols are global
    arm, disarm = lib.qx_fail_new_arm, lib.qx_fail_new_disarm
    arm.argtypes, arm.restype = [ctypes.c_ulong], None
    disarm.argtypes, disarm.restype = [], ctypes.c_ulong
    return arm, disarm


def bits(r):
    """A batch result as comparable bytes (NaN equals NaN); a list of tables item by item."""
    if isinstance(r, array):
        return r.tobytes()
    if isinstance(r, list):
        return [bits(m) for m in r]
    return (r.shape, array("d", [x for row in r.tolist() for x in row]).tobytes())


def result_bits(r):
    """An update result as comparable values: floats by their bits, tuples and
    lists item by item, arrays and Matrix results as `bits` gives them."""
    if isinstance(r, float):
        return struct.pack("<d", r)
    if isinstance(r, (list, tuple)):
        return [result_bits(v) for v in r]
    if r is None or isinstance(r, int):
        return r
    return bits(r)


def containers(args):
    """The arguments and the lists and tuples inside them, two levels down:
    what a call reads element by element and must not keep a reference to."""
    out, seen, level = [], set(), list(args)
    for _ in range(3):
        for o in level:
            if id(o) not in seen:
                seen.add(id(o))
                out.append(o)
        level = [v for o in level if isinstance(o, (list, tuple)) for v in o if isinstance(v, (list, tuple))]
    return out


def attempt(call):
    """The call's result, or what it raised as (type, text). The exception is
    not kept: held in a frame's local, its traceback ties that frame (and the
    call's arguments) into a cycle that only the collector breaks, and the
    reference counts would move whenever it runs."""
    try:
        return call(), None
    except BaseException as e:  # the internal error derives from BaseException
        return None, (type(e), str(e))


LIST_ITERATOR = type(iter([]))


def held(objs):
    """The reference counts a call must leave as it found them (of `containers`)."""
    return [sys.getrefcount(o) for o in objs]


def live_iterators():
    """The list iterators alive. A scan of every object: taken around all the
    calls of a row (a leak adds up over them), not around each."""
    return list(map(type, gc.get_objects())).count(LIST_ITERATOR)


def _splits(row, n):
    """Where the accepted prefix ends: nothing (a fresh object, the kernels'
    case), half the warm-up (the call crosses it), just past the warm-up."""
    w = row.warmup or 8
    return sorted({s for s in (0, w // 2, w + 1) if s < n})


def _series(row):
    """The row's input, and the same with rows the batch passes over (NaN and
    infinities: the routes that step around them) where the kind has such."""
    from contract import inputs

    xs = inputs(row)
    if row.builder:  # a builder refuses a bad row
        return [("", xs)]
    n, w = len(xs), row.warmup or 8
    bad = row.input.with_bad_rows(xs, sorted({p for p in (1, w // 2 + 1, w + 2, n // 2, n // 2 + 1, n - 3)
                                             if 0 <= p < n}))
    out = [("", xs)] + ([(" with bad rows", bad)] if bad is not None else [])
    # A spike of huge finite values (the routes that start their sums again or
    # take a block through the checked step), where the input is numbers alone.
    if all(isinstance(x, float) or isinstance(x, tuple) and all(isinstance(v, float) for v in x) for x in xs):
        spiked = list(xs)
        for p in (w + 3, n // 2 + 2):
            if p < n:
                spiked[p] = tuple(v * 1e250 for v in xs[p]) if isinstance(xs[p], tuple) else xs[p] * 1e250
        out.append((" with a spike", spiked))
    return out


class Checker:
    """Runs the calls of one child and collects what goes wrong."""

    def __init__(self):
        self.arm, self.disarm = _armer()
        self.faults = []
        self.failed_calls = 0  # calls that raised MemoryError: the shim did reach them

    def row(self, row):
        from contract import column_data, inputs

        extra = column_data(row, inputs(row, 30, seed=99))
        methods = ["batch"] + (["batch_fast"] if hasattr(row.cls, "batch_fast") else [])
        for label, xs in _series(row):
            for split in _splits(row, len(xs)):
                head, rest = column_data(row, xs[:split]), column_data(row, xs[split:])
                for method in methods:
                    print(f"{row.id}{label} split={split} {method}", file=sys.stderr, flush=True)
                    try:
                        want = self.twin(row, method, head, rest, extra)
                    except ValueError:
                        if not label:
                            raise
                        break  # a class that refuses such input: nothing to retry
                    where = f"{row.id} {method}{label} after {split} rows"
                    self.every_point(row, method, head, rest, extra, want, where)

    @staticmethod
    def ready(row, o):
        return None if row.builder else o.is_ready()

    def twin(self, row, method, head, rest, extra):
        """What an object that never met the failure gives: readiness after the
        accepted rows, the call's result and readiness, the next call's."""
        t = row.make()
        t.batch(*head)
        before = self.ready(row, t)
        out = bits(getattr(t, method)(*rest))
        after = self.ready(row, t)
        return before, out, after, bits(t.batch(*extra)), self.ready(row, t)

    def every_point(self, row, method, head, rest, extra, want, where):
        """The call with its k-th allocation failing, for k = 1, 2, ... until it makes no k-th."""
        inside = containers(rest)
        for k in range(1, LIMIT + 1):
            fault = self.once(row, method, head, rest, extra, want, k, inside)
            if fault is True:
                return
            if fault:
                self.faults.append(f"{where}, allocation {k}: {fault}")
                return
        self.faults.append(f"{where}: still allocating after {LIMIT}")

    def once(self, row, method, head, rest, extra, want, k, inside):
        """None when the object matches the twin, True when moreover the call
        made no k-th allocation, else what differs."""
        o = row.make()
        o.batch(*head)
        before = held(inside)
        self.arm(k)
        got, raised = attempt(lambda: getattr(o, method)(*rest))
        counted = self.disarm()
        if raised is not None:
            if raised[0] is not MemoryError:
                return f"raised {raised[0].__name__}: {raised[1]}"
            self.failed_calls += 1
            if held(inside) != before:
                return "the failed call kept references to its input"
            if self.ready(row, o) != want[0]:
                return f"is_ready {self.ready(row, o)} after the failed call, a twin's {want[0]}"
            got = getattr(o, method)(*rest)
        if bits(got) != want[1] or self.ready(row, o) != want[2]:
            return f"the call {'made again ' if raised else ''}differs from a twin's"
        if bits(o.batch(*extra)) != want[3] or self.ready(row, o) != want[4]:
            return "the next call differs from a twin's"
        return True if counted < k else None

    # ------------------------------------------------------------ update

    @staticmethod
    def update(row, o, x):
        if row.builder:
            from contract import builder_update

            return builder_update(row, o, x)
        return o.update(*row.input.update_args(x))

    @staticmethod
    def update_args(row, x):
        from contract import FIELDS

        if row.builder:
            return [x[FIELDS[c]] for c in row.columns] if row.kind == "candle" else [x]
        return list(row.input.update_args(x))

    def update_row(self, row):
        """`update` of inputs around the warm-up (the first, one halfway, the
        one that makes the object ready, the next) with its k-th allocation
        failing, against twins fed the accepted inputs with and without it."""
        from contract import column_data, inputs

        xs, extra = inputs(row), column_data(row, inputs(row, 30, seed=99))
        w = row.warmup or 8
        for at in sorted({p for p in (0, w // 2, w - 1, w) if 0 <= p < len(xs)}):
            print(f"{row.id} update at {at}", file=sys.stderr, flush=True)
            head, x = column_data(row, xs[:at]), xs[at]
            without, with_ = row.make(), row.make()
            without.batch(*head)
            with_.batch(*head)
            want_without = (self.ready(row, without), bits(without.batch(*extra)), self.ready(row, without))
            result = result_bits(self.update(row, with_, x))
            want_with = (self.ready(row, with_), bits(with_.batch(*extra)), self.ready(row, with_))
            inside = containers(self.update_args(row, x))
            for k in range(1, LIMIT + 1):
                fault = self.update_once(row, head, x, extra, k, result, want_without, want_with, inside)
                if fault is True:
                    break
                if fault:
                    self.faults.append(f"{row.id} update after {at} inputs, allocation {k}: {fault}")
                    break
            else:
                self.faults.append(f"{row.id} update after {at} inputs: still allocating after {LIMIT}")

    def update_once(self, row, head, x, extra, k, result, want_without, want_with, inside):
        o = row.make()
        o.batch(*head)
        before = held(inside)
        self.arm(k)
        got, raised = attempt(lambda: self.update(row, o, x))
        counted = self.disarm()
        if raised is not None:
            if raised[0] is not MemoryError:
                return f"raised {raised[0].__name__}: {raised[1]}"
            self.failed_calls += 1
            if held(inside) != before:
                return "the failed call kept references to its input"
            ready = self.ready(row, o)
            state = (ready, bits(o.batch(*extra)), self.ready(row, o))
            if state not in (want_without, want_with):
                return (f"is_ready {ready} and the next call match neither a twin that saw the input "
                        f"(is_ready {want_with[0]}) nor one that did not (is_ready {want_without[0]})")
        elif result_bits(got) != result or (self.ready(row, o), bits(o.batch(*extra)), self.ready(row, o)) != want_with:
            return "the call differs from a twin's"
        return True if counted < k else None


def child_main(groups):
    """Runs every row of the named contract-row modules; prints the faults, exits 1 on any."""
    sys.path.insert(0, HERE)
    c = Checker()
    for group in groups:
        for row in importlib.import_module(f"contract_rows.{group}").ROWS:
            iterators = live_iterators()
            c.row(row)
            c.update_row(row)
            if live_iterators() != iterators:
                c.faults.append(f"{row.id}: the failed calls left list iterators alive")
    if not c.failed_calls:
        c.faults.append("no call met a failed allocation: is the library preloaded?")
    for f in c.faults:
        print("FAULT " + f)
    sys.exit(1 if c.faults else 0)


# ---------------------------------------------------------------- test side


def _run_child(code, *args, timeout=600):
    env = dict(os.environ)
    env["LD_PRELOAD"] = SHIM + (":" + PRELOADED if PRELOADED else "")
    return subprocess.run([sys.executable, "-c", code, *args], capture_output=True, text=True, timeout=timeout,
                          env=env, cwd=HERE)


def _groups():
    import contract_rows

    return sorted(m.name for m in pkgutil.iter_modules(contract_rows.__path__))


def test_the_module_takes_operator_new_from_the_shared_library():
    """The module must resolve operator new at load time (libstdc++ linked
    dynamically, the symbol undefined in it) or the preloaded library would
    not reach its allocations."""
    import quorix._quorix as m

    r = subprocess.run(["nm", "-D", "--undefined-only", m.__file__], capture_output=True, text=True)
    if r.returncode != 0:
        pytest.skip("nm is not available")
    assert any(sym.split("@")[0] == "_Znwm" for sym in r.stdout.split())


@pytest.mark.parametrize("group", _groups())
def test_failed_allocation_applies_nothing(group):
    r = _run_child(f"import test_alloc_failures as t; t.child_main([{group!r}])")
    faults = [line for line in r.stdout.splitlines() if line.startswith("FAULT ")]
    assert r.returncode == 0 and not faults, (r.returncode, "\n".join(faults[:40]) or r.stderr[-3000:])


def test_window_rows_batch_reserves_before_it_steps():
    """JARQUEBERA's batch that crosses its warm-up: its scratch (the second
    operator new of the call) failing leaves the warm-up rows unapplied."""
    r = _run_child(textwrap.dedent("""
        import quorix as q
        from contract import prices
        from test_alloc_failures import _armer

        arm, disarm = _armer()
        xs = prices(120)
        o, f = q.JARQUEBERA(40), q.JARQUEBERA(40)
        o.batch(xs[:20])
        f.batch(xs[:20])
        arm(2)
        try:
            o.batch(xs[20:60])
        except MemoryError:
            pass
        else:
            raise AssertionError("the call did not fail")
        finally:
            disarm()
        assert (o.is_ready(), f.is_ready()) == (False, False)
        assert o.batch(xs[20:]).tobytes() == f.batch(xs[20:]).tobytes()
        """))
    assert r.returncode == 0, r.stderr[-3000:]


FIRST_USE = textwrap.dedent("""
    import sys
    import quorix as q
    from contract import prices
    from test_alloc_failures import _armer, bits

    arm, disarm = _armer()
    k, xs = int(sys.argv[1]), prices(200)
    o = q.HT_DCPHASE()
    o.batch(xs[:10])
    arm(k)
    try:
        got = o.batch(xs[10:])
    except MemoryError:
        got = None
    counted = disarm()
    twin = q.HT_DCPHASE()  # only now: the table is built once per process
    twin.batch(xs[:10])
    if got is None:
        assert o.is_ready() == twin.is_ready()
        got = o.batch(xs[10:])
    assert bits(got) == bits(twin.batch(xs[10:])) and o.is_ready() == twin.is_ready()
    assert bits(o.batch(xs[:30])) == bits(twin.batch(xs[:30]))
    print(counted)
    """)


def test_a_table_built_on_first_use_cannot_fail_a_step():
    """The phase table of HT_DCPHASE, SineWave and HT_TRENDMODE is built by the
    first step of the process that measures a phase: each allocation of that
    first call fails in a process of its own."""
    k = 0
    while True:
        k += 1
        r = _run_child(FIRST_USE, str(k))
        assert r.returncode == 0, (k, r.stderr[-3000:])
        if int(r.stdout) < k:
            break


NESTED = textwrap.dedent("""
    import sys
    import quorix as q
    from test_alloc_failures import _armer, live_iterators

    arm, disarm = _armer()

    def failing(call, k):
        arm(k)
        try:
            call()
        except MemoryError:
            return True
        finally:
            disarm()
        return False

    change = [[1.0, -1.0], [0.5, -0.5], [2.0, 1.0]]
    volume = [[1.0, 1.0], [2.0, 2.0], [3.0, 3.0]]
    flags = [[False, False]] * 3
    o = q.AdvanceDecline()
    refs, iterators = [sys.getrefcount(c) for c in (change, change[0], flags)], live_iterators()
    assert all(failing(lambda: o.batch(change, volume, flags, flags), 2) for _ in range(1000))
    assert [sys.getrefcount(c) for c in (change, change[0], flags)] == refs
    assert live_iterators() == iterators

    snapshot = ([100.0, 99.5], [1.0, 2.0], [101.0, 101.5], [1.0, 3.0])
    books = [snapshot] * 5
    o = q.Microprice()
    refs = [sys.getrefcount(c) for c in (books, snapshot)]
    k = 2
    while failing(lambda: o.batch(books), k):
        assert [sys.getrefcount(c) for c in (books, snapshot)] == refs, k
        k += 1
    assert k > 2 and live_iterators() == iterators
    """)


def test_a_failed_batch_keeps_no_reference_to_nested_input():
    """Cross-sections and order books are read element by element; a failed
    allocation while their runs and ladders grow leaves neither the iterator
    nor a reference to the input or its current item behind."""
    r = _run_child(NESTED)
    assert r.returncode == 0, r.stderr[-3000:]


def test_footprint_update_is_not_ready_after_a_failed_step():
    """The level's node is the first allocation of the step: when it fails,
    nothing was added and the object is as a twin that never saw the trade."""
    r = _run_child(textwrap.dedent("""
        import quorix as q
        from test_alloc_failures import _armer, bits

        arm, disarm = _armer()
        o, twin = q.Footprint(0.5), q.Footprint(0.5)
        arm(1)
        try:
            o.update(100.0, 1.0, True)
        except MemoryError:
            pass
        else:
            raise AssertionError("the call did not fail")
        finally:
            disarm()
        assert (o.is_ready(), twin.is_ready()) == (False, False)
        assert bits(o.update(100.25, 2.0, False)) == bits(twin.update(100.25, 2.0, False))
        """))
    assert r.returncode == 0, r.stderr[-3000:]
