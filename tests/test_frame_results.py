"""Results that cannot be built for want of memory.

Each case runs in a child interpreter whose address space is capped a little
above what it already uses (RLIMIT_AS), so that the native work of the call
fits and building its Python result does not. The call must raise MemoryError
(an Exception, not the internal error) and leave the object as it was: once
the cap is lifted the same call succeeds and gives everything.
"""

import os
import subprocess
import sys
import textwrap

import pytest

resource = pytest.importorskip("resource")

PRELUDE = textwrap.dedent(
    """
    import resource
    import quorix as q

    MB = 1 << 20
    PAGE = resource.getpagesize()
    SOFT, HARD = resource.getrlimit(resource.RLIMIT_AS)

    def in_use():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[0]) * PAGE

    def capped(extra, call):
        '''The exception `call` raises with `extra` bytes of address space to spare.'''
        resource.setrlimit(resource.RLIMIT_AS, (in_use() + extra, HARD))
        try:
            call()
        except BaseException as e:
            return e
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (SOFT, HARD))
        raise AssertionError("the call did not fail under the cap")

    def out_of_memory(extra, call):
        e = capped(extra, call)
        assert type(e) is MemoryError, repr(e)
        assert isinstance(e, Exception)
    """
)

CASES = {
    # a million gap-fill flats: the native list fits, the Python one does not
    "TickAggregator.push": """
        a = q.TickAggregator(1, True)
        assert a.push(1.0, 1.0, 0) == []
        out_of_memory(100 * MB, lambda: a.push(2.0, 1.0, 1_000_001))
        out = a.push(2.0, 1.0, 1_000_001)
        assert len(out) == 1_000_001
        assert out[0] == (1.0, 1.0, 1.0, 1.0, 1.0, 0) and out[-1] == (1.0, 1.0, 1.0, 1.0, 0.0, 1_000_000)
        assert a.push(3.0, 1.0, 1_000_002) == [(2.0, 2.0, 2.0, 2.0, 1.0, 1_000_001)]
    """,
    "Resampler.update": """
        r = q.Resampler(1, True)
        assert r.update(1.0, 1.0, 1.0, 1.0, 1.0, 0) == []
        out_of_memory(100 * MB, lambda: r.update(2.0, 2.0, 2.0, 2.0, 1.0, 1_000_001))
        assert len(r.update(2.0, 2.0, 2.0, 2.0, 1.0, 1_000_001)) == 1_000_001
        assert r.flush() == (2.0, 2.0, 2.0, 2.0, 1.0, 1_000_001)
    """,
    "CandleReader.read": """
        text = "timestamp,open,high,low,close,volume\\n" + "".join(f"{i},1,2,0.5,1.5,{i}\\n" for i in range(10**6))
        reader = q.CandleReader(text)
        del text
        out_of_memory(100 * MB, reader.read)
        rows = reader.read()
        assert len(rows) == 10**6 and rows[-1] == (1.0, 2.0, 0.5, 1.5, 999999.0, 999999)
    """,
    "RenkoBars.update": """
        b = q.RenkoBars(1.0)
        assert b.update(0.0) == []
        out_of_memory(90 * MB, lambda: b.update(1048000.0))
        bricks = b.update(1048000.0)
        assert len(bricks) == 1048000
        assert bricks[0] == (0.0, 1.0, 1) and bricks[-1] == (1047999.0, 1048000.0, 1)
        assert b.update(1047998.0) == [(1047999.0, 1047998.0, -1)]
    """,
    # the bars of a batch run out of room natively: the rows before do not stay applied
    "RenkoBars.batch": """
        b, fresh = q.RenkoBars(1.0), q.RenkoBars(1.0)
        closes = [5.0, 0.0, 1048000.0]
        out_of_memory(16 * MB, lambda: b.batch(closes))
        assert b.batch(closes).tolist() == fresh.batch(closes).tolist()
    """,
    # a header error is built from the cut names, not from a copy of the line
    "CandleReader header": """
        text = "\\0" * 400_000_000
        e = capped(64 * MB, lambda: q.CandleReader(text))
        assert type(e) is ValueError and len(str(e)) < 400, repr(e)[:200]
    """,
}


@pytest.mark.huge_alloc
@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="reads the address space from /proc")
@pytest.mark.parametrize("case", list(CASES))
def test_memory_error_leaves_the_object_as_it_was(case):
    code = PRELUDE + textwrap.dedent(CASES[case])
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, r.stderr[-3000:]
