"""Failures in the middle of a call.

A call that fails for want of memory applies nothing: the object stays as it
was, usable, and the same call made again gives what a twin that never met
the failure gives. Reading an argument never swallows an interrupt, an exit,
a MemoryError or a recursion overflow raised by the caller's own object.

The memory cases run in child interpreters: either the address space is
capped a little above what is in use (RLIMIT_AS), or the interpreter's own
allocator is told to fail its k-th allocation (_testcapi.set_nomemory).
"""

import os
import subprocess
import sys
import textwrap

import pytest

import quorix as q
from test_frame_results import PRELUDE

CHILD = PRELUDE + textwrap.dedent(
    """
    import sys
    from array import array

    def bits(r):
        '''A result's doubles as bytes (NaN compares equal to NaN); None stays None.'''
        if r is None or isinstance(r, float):
            return r
        if isinstance(r, array):
            return r.tobytes()
        if isinstance(r, list):
            return [bits(m) for m in r]
        return array('d', [x for row in r.tolist() for x in row]).tobytes()

    def under_cap(extra, call):
        '''call() with `extra` bytes of address space to spare: its result, or None on MemoryError.'''
        resource.setrlimit(resource.RLIMIT_AS, (in_use() + extra, HARD))
        try:
            return call()
        except MemoryError:
            return None
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (SOFT, HARD))

    def map_each_block():
        '''Blocks of 4 KiB and more mapped and unmapped one by one (M_MMAP_THRESHOLD), so that
        a cap fails the first such allocation beyond it instead of one reusing a freed block.'''
        import ctypes
        assert ctypes.CDLL(None).mallopt(-3, 4096) == 1

    def retries_like_a_twin(make, args, extras, warm=None):
        '''batch(*args) on a new object under each cap, made again when it failed: what a twin gives.'''
        map_each_block()
        failed = 0
        for extra in extras:
            o, twin = make(), make()
            if warm is not None:
                assert bits(o.batch(*warm)) == bits(twin.batch(*warm))
            got = under_cap(extra, lambda: o.batch(*args))
            if got is None:
                failed += 1
                got = o.batch(*args)
            assert bits(got) == bits(twin.batch(*args)), extra
            assert bits(o.batch(*args)) == bits(twin.batch(*args)), extra
        assert failed, "no cap made the call fail"

    def nomemory_retries(make, call, tries=600):
        '''call(obj) with the k-th interpreter allocation failing, for every k until one passes untouched.'''
        import _testcapi
        failed = 0
        for k in range(tries):
            o, twin = make(), make()
            _testcapi.set_nomemory(k, k + 1)
            try:
                got = call(o)
            except MemoryError:
                got = None
            finally:
                _testcapi.remove_mem_hooks()
            want = bits(call(twin))
            if got is None:
                failed += 1
                got = call(o)
            assert bits(got) == want, k
            assert bits(call(o)) == bits(call(twin)), k
        assert failed, "no allocation of the call failed"
    """
)


def run_child(body):
    r = subprocess.run([sys.executable, "-c", CHILD + textwrap.dedent(body)], capture_output=True, text=True,
                       timeout=600)
    assert r.returncode == 0, (r.returncode, r.stderr[-3000:])


needs_statm = pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="reads the address space from /proc")

# (constructor, batch arguments, warm-up batch or None, caps to try in bytes)
ADDRESS_SPACE_CASES = {
    # blocks of the steady route go back to a copy of the state: taken in place
    "ZLEMA": ("q.ZLEMA(8000)", "(PRICES,)", "(WARM,)", "range(0, 256 * KIB, 4 * KIB)"),
    "ZeroLagMACD": ("q.ZeroLagMACD(4000, 8000, 9)", "(PRICES,)", "(WARM,)", "range(0, 256 * KIB, 4 * KIB)"),
    # the block route's work buffer, needed only after the first `period` rows
    "UlcerIndex": ("q.UlcerIndex(100_000)", "(array('d', [100.0 + (i % 13) for i in range(150_000)]),)", "None",
                   "range(0, 2048 * KIB, 64 * KIB)"),
    # every other candle completes a block whose level nothing touches again: the list of levels grows
    "NakedPoc": ("q.NakedPoc(2, 24)", "RISING", "None", "range(0, 256 * KIB, 4 * KIB)"),
}


@pytest.mark.huge_alloc
@needs_statm
@pytest.mark.parametrize("case", list(ADDRESS_SPACE_CASES))
def test_address_space_failure_applies_nothing(case):
    ctor, args, warm, extras = ADDRESS_SPACE_CASES[case]
    run_child(f"""
        KIB = 1 << 10
        WARM = array('d', [100.0 + (i % 7) * 0.5 for i in range(30_000)])
        PRICES = array('d', [100.0 + (i % 5) * 0.25 for i in range(3_000)])
        RISING = tuple(array('d', [i + d for i in range(3_000)]) for d in (1.0, 0.5, 0.75)) + (array('d', [1.0]) * 3_000,)
        retries_like_a_twin(lambda: {ctor}, {args}, {extras}, warm={warm})
        """)


TIMESTAMP_COLUMNS = {
    "array('i')": "array('i', range(N))",
    "strided int64": "memoryview(array('q', range(2 * N)))[::2]",
    "int64 memoryview": "memoryview(array('q', range(N)))",
}


@pytest.mark.huge_alloc
@needs_statm
@pytest.mark.parametrize("column", list(TIMESTAMP_COLUMNS))
def test_failed_timestamp_copy_releases_the_view(column):
    run_child(f"""
        N = 2_000_000
        ones = array('d', [1.0]) * N
        ts = {TIMESTAMP_COLUMNS[column]}
        e = capped(1 << 20, lambda: q.SessionVwap().batch(ones, ones, ones, ones, ones, ts))
        assert type(e) is MemoryError, repr(e)
        del e
        if isinstance(ts, memoryview):
            ts.release()  # BufferError while an export is still held
        else:
            ts.append(1)  # BufferError: cannot resize an array that is exporting buffers
        """)


def test_interpreter_allocation_failures_apply_nothing():
    run_child("""
        xs = [100.0 + (i % 9) * 0.5 for i in range(60)]
        nomemory_retries(lambda: q.BollingerBands(20, 2.0), lambda o: o.batch(xs))
        price, size, buy = [100.0, 101.0, 100.0, 102.0], [1.0, 2.0, 3.0, 4.0], [True, False, False, True]
        nomemory_retries(lambda: q.Footprint(1.0), lambda o: o.batch(price, size, buy))
        """)


@pytest.mark.huge_alloc
@needs_statm
def test_footprint_native_failure_drops_its_tables_and_keeps_no_trade():
    run_child("""
        MB = 1 << 20
        n = 2_000
        args = ([float(i + 1) for i in range(n)], [1.0] * n, [True] * n)  # a new level each trade
        f, twin = q.Footprint(1.0), q.Footprint(1.0)
        map_each_block()
        blocks = sys.getallocatedblocks()
        for _ in range(3):
            e = capped(64 * MB, lambda: f.batch(*args))
            assert type(e) is MemoryError, repr(e)
        del e
        assert sys.getallocatedblocks() - blocks < 100  # no half-built list of tables left behind
        assert bits(f.batch(*args)) == bits(twin.batch(*args))
        """)


class Unsized:
    """A sequence whose __len__ raises `exc`; its items read as usual."""

    def __init__(self, items, exc):
        self.items, self.exc = items, exc

    def __len__(self):
        raise self.exc

    def __getitem__(self, i):
        return self.items[i]


ONES = [1.0, 1.0, 1.0]

# each reads one argument given as `seq(items)`
ARGUMENT_KINDS = {
    "series": lambda seq: q.SMA(2).batch(seq([1.0, 2.0, 3.0])),
    "candle column": lambda seq: q.ATR(2).batch([2.0] * 3, seq(ONES), [1.5] * 3),
    "timestamps": lambda seq: q.SessionVwap().batch(ONES, ONES, ONES, ONES, ONES, seq([0, 1, 2])),
    "is_buy": lambda seq: q.SignedVolume().batch(ONES, ONES, seq([True, False, True])),
    "snapshots": lambda seq: q.Microprice().batch(seq([([100.0], [1.0], [101.0], [1.0])])),
    "book levels": lambda seq: q.Microprice().update(seq([100.0]), [1.0], [101.0], [1.0]),
    "cross-sections": lambda seq: q.AdvanceDecline().batch(seq([[1.0, -1.0]]), [[1.0, 1.0]], [[False, False]],
                                                            [[False, False]]),
    "cross-section members": lambda seq: q.AdvanceDecline().update(seq([1.0, -1.0]), [1.0, 1.0], [False, False],
                                                                   [False, False]),
}

PASSING = [KeyboardInterrupt(), SystemExit(3), MemoryError(), RecursionError(), RuntimeError("Already borrowed")]


@pytest.mark.parametrize("kind", list(ARGUMENT_KINDS))
@pytest.mark.parametrize("exc", PASSING, ids=lambda e: type(e).__name__ + str(e.args))
def test_len_failures_not_about_the_value_pass_through(kind, exc):
    with pytest.raises(BaseException) as info:
        ARGUMENT_KINDS[kind](lambda items: Unsized(items, exc))
    assert info.value is exc


@pytest.mark.parametrize("kind", list(ARGUMENT_KINDS))
def test_an_ordinary_len_failure_is_only_a_missing_hint(kind):
    call = ARGUMENT_KINDS[kind]
    got = call(lambda items: Unsized(items, TypeError("no length")))
    want = call(list)
    assert str(got if not hasattr(got, "tolist") else got.tolist()) == str(
        want if not hasattr(want, "tolist") else want.tolist())


class Index:
    def __init__(self, exc):
        self.exc = exc

    def __index__(self):
        raise self.exc


@pytest.mark.parametrize("exc", PASSING, ids=lambda e: type(e).__name__ + str(e.args))
@pytest.mark.parametrize("key", [lambda k: (k, 0), lambda k: (0, k), lambda k: k], ids=["row", "column", "single"])
def test_matrix_index_failures_not_about_the_value_pass_through(exc, key):
    m = q.BollingerBands(2, 2.0).batch([1.0, 2.0, 3.0])
    with pytest.raises(BaseException) as info:
        m[key(Index(exc))]
    assert info.value is exc
    with pytest.raises(TypeError):
        m[Index(ValueError("not an index")), 0]
