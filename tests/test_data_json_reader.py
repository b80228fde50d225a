"""The JSON text under fetch_binance_klines and BinanceFeed, read from loopback
peers: a raw NUL byte is refused like any other raw control byte (it never
ends the text), and a body or message is read without a tree of it, so the
memory a call takes stays in proportion to its input whatever the shape."""
import json
import os
import subprocess
import sys
import threading
import time

import pytest

from quorix import _quorix as q
from test_data_fetch import ROW_JSON, fetch_error, plain, reply, route  # noqa: F401 - plain is a fixture
from test_data_live import CLOSED, kline, peers, send_message  # noqa: F401 - peers is a fixture

LIMIT = 10 * 1024 * 1024  # the largest body a fetch reads
MESSAGE_LIMIT = 8 * 1024 * 1024  # the largest message the feed accepts


# ---------------------------------------------------------------- NUL bytes

@pytest.mark.parametrize("body, text", [
    (b"[]\x00junk{{{", "trailing characters at line 1 column 3"),
    (b"[" + ROW_JSON.encode() + b"]\x00[[[garbage", f"trailing characters at line 1 column {len(ROW_JSON) + 3}"),
    (b"[\x00", "syntax error while parsing value - invalid literal at line 1 column 2"),
    (b"[\x00]", "syntax error while parsing value - invalid literal at line 1 column 2"),
    (b"[[1\x00]]", "syntax error while parsing array - invalid literal; expected ']' at line 1 column 4"),
    (b"\x00[]", "syntax error while parsing value - invalid literal at line 1 column 1"),
    (b'[[1,"1\x00","2","0.5","1.5","1",0,"0",0,"0","0","0"]]',
     "syntax error while parsing value - invalid string: control character U+0000 (NUL) must be escaped to \\u0000"
     " at line 1 column 7"),
], ids=["after-empty-list", "after-a-row", "list-open", "in-list", "after-number", "first", "in-string"])
def test_nul_byte_is_an_unexpected_character(plain, body, text):
    """Outside a string a NUL is an unexpected character where it stands, and
    after a complete value it is trailing text; inside a string it is a raw
    control character named as itself."""
    name = route(plain, reply(body))
    assert fetch_error("x", 1, 1, base_url=plain.base(name)) == "JSON decode error: " + text


def test_feed_message_with_nul_is_a_bad_message(peers):
    """A kline followed by a NUL and garbage is not a kline: the call reports
    it like any bad message and the stream goes on."""
    def handler(c):
        c.handshake()
        c.text(kline(t=5) + "\x00{{{{garbage")
        c.text(kline(t=6) + "\x00")
        c.text(kline(t=7))
        time.sleep(3)

    p = peers(handler)
    f = q.BinanceFeed("btcusdt", 1, p.url)
    for _ in range(2):
        with pytest.raises(RuntimeError, match=f"^{CLOSED}$"):
            f.next(timeout_ms=3000)
    assert f.next(timeout_ms=3000)[6] == 7
    f.close()


# ---------------------------------------------------------------- memory in proportion to the input

# Fetches in a process of their own, side by side, so that the resident peak
# is theirs alone.
_MEASURED_FETCHES = r"""
import json, sys, threading
import quorix

def peak_kib():  # ru_maxrss would carry the parent's peak across fork and exec
    status = open("/proc/self/status").read()
    return int(status.split("VmHWM:")[1].split()[0])

before = peak_kib()
outcomes = [None] * (len(sys.argv) - 1)

def run(i, base):
    try:
        outcomes[i] = len(quorix.fetch_binance_klines("x", 1, 1, base_url=base))
    except ValueError as e:
        outcomes[i] = str(e)

threads = [threading.Thread(target=run, args=(i, b)) for i, b in enumerate(sys.argv[1:])]
for t in threads:
    t.start()
for t in threads:
    t.join()
grown = (peak_kib() - before) / 1024
print(json.dumps({"outcomes": outcomes, "grown_mib": grown}))
"""


def _filled(head, piece, tail, size=LIMIT):
    """head, then as many copies of piece as fit in `size` bytes with tail."""
    return head + piece * ((size - len(head) - len(tail)) // len(piece)) + tail


def _empty_objects(size):
    return _filled(b"[{}", b",{}", b"]", size)


def _deep_arrays():
    deep = b"[" * 120 + b"]" * 120
    return _filled(b"[" + deep, b"," + deep, b"]")


def _rows_with_empty_objects():
    rows = b",".join(b'[%d,"1","2","1","1","1",{},{},{},{},{},{}]' % i for i in range(223000))
    return b"[" + rows + b"]"


# The sanitizers' allocator holds freed memory back and pads every block: a
# resident peak under it says nothing about the reader.
measured = pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                              reason="peak memory is not measured under the sanitizers")

MAP_ROW = "JSON decode error: invalid type: map, expected tuple struct RawRestKline with 12 elements at line 1 column 3"


@pytest.mark.parametrize("bodies, outcome", [
    ([_empty_objects(LIMIT)], MAP_ROW),
    ([_deep_arrays()], "JSON decode error: invalid type: sequence, expected i64 at line 1 column 240"),
    ([_rows_with_empty_objects()], 223000),
    ([_empty_objects(LIMIT)] * 4, MAP_ROW),
], ids=["empty-objects", "deep-arrays", "rows-with-empty-objects", "four-at-once"])
@measured
def test_fetch_memory_stays_in_proportion(plain, bodies, outcome):
    """Peak growth stays within a few times the body (10 MiB at most): rows
    are read straight from the text and ignored elements are not kept."""
    assert all(len(b) <= LIMIT for b in bodies)
    bases = [plain.base(route(plain, reply(b))) for b in bodies]
    run = subprocess.run([sys.executable, "-c", _MEASURED_FETCHES, *bases], env=dict(os.environ),
                         capture_output=True, text=True, timeout=240)
    assert run.returncode == 0, run.stderr
    out = json.loads(run.stdout)
    assert out["outcomes"] == [outcome] * len(bodies), out["outcomes"]
    assert out["grown_mib"] < 100, out


# A feed in a process of its own: the growth from the open connection to the
# first kline, which comes after one large message that is not a kline.
_MEASURED_FEED = r"""
import json, sys, time
from quorix import _quorix as q

def peak_kib():
    status = open("/proc/self/status").read()
    return int(status.split("VmHWM:")[1].split()[0])

f = q.BinanceFeed("btcusdt", 1, sys.argv[1])
before = peak_kib()
got, end = None, time.monotonic() + 60
while got is None and time.monotonic() < end:
    got = f.next(timeout_ms=500)
grown = (peak_kib() - before) / 1024
print(json.dumps({"open_time": got and got[6], "grown_mib": grown}))
"""


@measured
def test_feed_memory_stays_in_proportion(peers):
    """One message of 8 MiB of empty objects is passed over in memory of a few
    times its size, and the kline after it arrives."""
    big = _empty_objects(MESSAGE_LIMIT).decode()
    done = threading.Event()

    def handler(c):
        c.handshake()
        send_message(c, big)
        c.text(kline(t=42))
        done.wait(60)

    p = peers(handler)
    try:
        run = subprocess.run([sys.executable, "-c", _MEASURED_FEED, p.url], env=dict(os.environ),
                             capture_output=True, text=True, timeout=120)
    finally:
        done.set()
    assert run.returncode == 0, run.stderr
    out = json.loads(run.stdout)
    assert out["open_time"] == 42, out
    assert out["grown_mib"] < 100, out
