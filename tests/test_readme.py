"""Every ```python block of the README runs as written, each on its own, from
the project's root: an example that no longer matches the library fails here.

The blocks that reach the exchange run against loopback peers instead: the
`quorix` they import is the package with `fetch_binance_klines` and
`BinanceFeed` sending every request to a server on 127.0.0.1, and a block that
names a host of its own fails. Nothing here leaves the machine."""

import json
import pathlib
import re
import sys
import types
from urllib.parse import parse_qs, urlsplit

import pytest

import quorix
from test_data_fetch import Peer as HttpPeer, reply
from test_data_live import Peer as WsPeer, kline

README = pathlib.Path(__file__).resolve().parent.parent / "README.md"
BLOCK = re.compile(r"^```python\n(.*?)^```", re.S | re.M)
NETWORK = re.compile(r"\b(fetch_binance_klines|BinanceFeed)\b")


def readme_blocks():
    """(first line number, code) of each python block."""
    text = README.read_text(encoding="utf-8")
    return [(text.count("\n", 0, m.start(1)) + 1, m.group(1)) for m in BLOCK.finditer(text)]


def test_readme_has_python_examples():
    assert readme_blocks(), "no ```python block found in README.md"


# ---------------------------------------------------------------- the loopback exchange

STEP_MS = {"1s": 1_000, "1m": 60_000, "3m": 180_000, "5m": 300_000, "15m": 900_000, "30m": 1_800_000,
           "1h": 3_600_000, "2h": 7_200_000, "4h": 14_400_000, "6h": 21_600_000, "8h": 28_800_000,
           "12h": 43_200_000, "1d": 86_400_000, "3d": 259_200_000, "1w": 604_800_000, "1M": 2_592_000_000}


def klines_route(conn, target):
    """The REST history: `limit` rows of the interval asked for, from startTime
    (or a fixed time), each a valid candle."""
    query = {k: v[0] for k, v in parse_qs(urlsplit(target).query).items()}
    step = STEP_MS[query["interval"]]
    start = int(query.get("startTime", 1_700_000_000_000))
    rows = []
    for i in range(int(query["limit"])):
        t = start + i * step
        o, c = 100.0 + i, 100.5 + i
        rows.append([t, str(o), str(c + 1.0), str(o - 1.0), str(c), "12.5", t + step - 1, "0", 3, "0", "0", "0"])
    reply(json.dumps(rows))(conn, target)


def stream_handler(conn):
    """The combined stream: for each subscribed symbol an update of a forming
    minute, then its final values; then the connection is held until the
    client closes it."""
    conn.handshake()
    streams = parse_qs(urlsplit(conn.request_line.split(" ")[1]).query)["streams"][0].split("/")
    for final in (False, True):
        for stream in streams:
            conn.text(kline(symbol=stream.split("@")[0].upper(), t=1_704_067_200_000, x=final))
    try:
        while conn.recv_frame(timeout=30.0)[0] != 8:  # until the client's Close
            pass
    except (OSError, ConnectionError):
        pass


@pytest.fixture
def loopback_quorix(monkeypatch):
    """`import quorix` gives the package with its two network entry points
    bound to loopback peers."""
    http, ws = HttpPeer(), WsPeer(stream_handler)
    http.route("api", klines_route)
    http_base, ws_base = f"http://127.0.0.1:{http.port}", ws.url

    def fetch_binance_klines(symbol, interval, limit, start_ms=None, end_ms=None, base_url=None):
        assert base_url is None, "a README example names a host of its own"
        return quorix.fetch_binance_klines(symbol, interval, limit, start_ms, end_ms, base_url=http_base)

    def BinanceFeed(symbols, interval, base_url=None):  # noqa: N802 - stands in for the class
        assert base_url is None, "a README example names a host of its own"
        return quorix.BinanceFeed(symbols, interval, base_url=ws_base)

    shim = types.ModuleType("quorix")
    shim.__dict__.update({k: v for k, v in vars(quorix).items() if not k.startswith("__")})
    shim.fetch_binance_klines, shim.BinanceFeed = fetch_binance_klines, BinanceFeed
    monkeypatch.setitem(sys.modules, "quorix", shim)
    yield types.SimpleNamespace(http=http, ws=ws)
    ws.close()
    http.release.set()
    http.sock.close()


def test_loopback_exchange_serves_what_the_examples_read(loopback_quorix):
    import quorix as q  # the shim

    candles = q.fetch_binance_klines("btcusdt", 6, 3, start_ms=1_704_067_200_000)
    assert [c[5] for c in candles] == [1_704_067_200_000, 1_704_070_800_000, 1_704_074_400_000]
    feed = q.BinanceFeed("BTCUSDT,ETHUSDT", 1)
    got = [feed.next(timeout_ms=5_000) for _ in range(4)]
    feed.close()
    assert [(k[0], k[7]) for k in got] == [("btcusdt", False), ("ethusdt", False), ("btcusdt", True),
                                           ("ethusdt", True)]


def readme_interval_table():
    """{code: text} from the README's table of kline codes (four pairs a row)."""
    text = README.read_text(encoding="utf-8")
    section = text[text.index("## History and live feed"):]
    pairs = {}
    for row in re.findall(r"^\|( *\d+ *\| *`[^`]+` *\|.*)$", section, re.M):
        cells = [c.strip().strip("`") for c in row.split("|") if c.strip()]
        pairs.update((int(cells[i]), cells[i + 1]) for i in range(0, len(cells), 2))
    return pairs


def test_interval_codes_of_readme_and_docstrings_are_the_ones_sent(loopback_quorix):
    """The README table and both docstrings give each code the text the fetch
    puts into its request."""
    table = readme_interval_table()
    assert sorted(table) == list(range(16))
    for doc in (quorix.fetch_binance_klines.__doc__, quorix.BinanceFeed.__doc__):
        listed = dict((int(c), t) for c, t in re.findall(r"(?<![\w`])(\d+) (\d+[smhdwM])\b", doc))
        assert listed == table, doc
    import quorix as q  # the shim, its fetch bound to the loopback peer

    for code in range(16):
        (candle,) = q.fetch_binance_klines("btcusdt", code, 1, start_ms=0)
        assert candle[5] == 0
    sent = [parse_qs(urlsplit(line.split(" ")[1]).query)["interval"][0] for line, _ in loopback_quorix.http.requests]
    assert sent == [table[c] for c in range(16)]


# ---------------------------------------------------------------- the blocks

@pytest.mark.parametrize("line, code", [pytest.param(n, c, id=f"README.md:{n}") for n, c in readme_blocks()])
def test_readme_block_runs(line, code, monkeypatch, request):
    if NETWORK.search(code):
        request.getfixturevalue("loopback_quorix")
    monkeypatch.chdir(README.parent)
    # Padded so that a traceback names the README's own line.
    exec(compile("\n" * (line - 1) + code, str(README), "exec"), {"__name__": "__readme__"})


# ---------------------------------------------------------------- the window limit

LONGER = 2**24 + 1
NOT_LENGTHS = {"utc_offset_minutes"}  # an offset in minutes, neither a length nor a count


def limit_text():
    """The README's paragraph on lengths and counts, on one line."""
    return " ".join(README.read_text(encoding="utf-8").split())


def by_class(listed):
    """{class name: parameter names} of "Cls (`a`, `b`), Other (`c`)"."""
    return {m.group(1): set(re.findall(r"`(\w+)`", m.group(2))) for m in re.finditer(r"(\w+) \(([^)]*)\)", listed)}


def unbounded_in_readme():
    """The README's two lists of lengths without an upper bound: those that
    allocate, and those that allocate nothing."""
    text = limit_text()
    allocating = re.search(r"Those that size storage raise MemoryError when no memory can hold it\. "
                           r"They are, by class: (.*?\))\.", text).group(1)
    free = re.search(r"allocate nothing, and the object works at any size up to 2\^64 − 1 \(.*?\)\. "
                     r"They are, by class: (.*?\))\.", text).group(1)
    return by_class(allocating), by_class(free)


def day_counts_in_readme():
    """(class, parameter names, message, note) of the README's sentence on
    the day counts bounded at 2^32."""
    m = re.search(r"(\w+)'s day counts `(\w+)` and `(\w+)` allocate nothing either but have a bound of their own: "
                  r"up to 2\^32 − 1 is accepted; from 2\^32 the call raises OverflowError \"([^\"]+)\" "
                  r"\(with the note \"([^\"]+)\"\), and from 2\^63 the interpreter's \"([^\"]+)\"", limit_text())
    return getattr(quorix, m.group(1)), (m.group(2), m.group(3)), m.group(4), m.group(5), m.group(6)


def annualisation_in_readme():
    """(parameter name, class names) of the README's sentence on the annualisation count."""
    m = re.search(r"The annualisation count `(\w+)` of (.*?) is accepted at any size up to 2\^64 − 1", limit_text())
    return m.group(1), re.findall(r"\w+", m.group(2).replace(" and ", ", "))


def integer_parameters(row, size=LONGER):
    """(name, positional args) for each integer parameter of the row's
    signature, the args taking `size` there, the row's values and the
    defaults elsewhere."""
    params = [p.strip() for p in row.signature.strip("()").split(",") if p.strip()]
    names = [p.split("=")[0] for p in params]
    values = list(row.args) + [eval(p.split("=", 1)[1]) if "=" in p else None for p in params[len(row.args):]]
    for k, v in enumerate(values):
        if isinstance(v, int) and not isinstance(v, bool) and names[k] not in NOT_LENGTHS:
            yield names[k], values[:k] + [size] + values[k + 1:]


def surface_rows():
    from contract import all_rows

    seen = set()
    for row in all_rows():
        if row.signature is not None and row.cls not in seen:
            seen.add(row.cls)
            yield row


def test_readme_names_every_length_without_an_upper_bound():
    """A length one past 2^24 is accepted exactly where the README says it is."""
    accepted = {}
    for row in surface_rows():
        for name, args in integer_parameters(row):
            try:
                row.cls(*args)
            except ValueError:
                continue
            accepted.setdefault(row.class_name, set()).add(name)
    allocating, free = unbounded_in_readme()
    cls, counts, *_ = day_counts_in_readme()
    annual, annual_classes = annualisation_in_readme()
    named = {}
    for listed in (allocating, free, {cls.__name__: set(counts)}, {c: {annual} for c in annual_classes}):
        for c, names in listed.items():
            assert not named.get(c, set()) & names, (c, names)  # each argument in one place
            named.setdefault(c, set()).update(names)
    assert accepted == named


def rows_with(listed, size):
    """(class name, parameter name, row, args with `size` there) for each listed parameter."""
    for row in surface_rows():
        for name, args in integer_parameters(row, size):
            if name in listed.get(row.class_name, ()):
                yield row.class_name, name, row, args


@pytest.mark.huge_alloc
def test_readme_lengths_that_allocate_raise_memory_error():
    """Each length of the first list sizes storage: one no memory can hold raises MemoryError."""
    allocating, _ = unbounded_in_readme()
    seen = set()
    for cls, name, row, args in rows_with(allocating, 2**62):
        seen.add((cls, name))
        with pytest.raises(MemoryError):
            row.cls(*args)
    assert seen == {(c, n) for c, names in allocating.items() for n in names}


def test_readme_lengths_that_allocate_nothing_work_at_any_size():
    """Each length of the second list is accepted up to 2^64 - 1 and the
    object runs; its warm-up is that of the row's own value."""
    from contract import inputs, update_rows

    _, free = unbounded_in_readme()
    seen = set()
    for size in (2**62, 2**64 - 1):
        for cls, name, row, args in rows_with(free, size):
            seen.add((cls, name))
            o = row.cls(*args)
            assert o.warmup_period() == row.cls(*row.args, **row.kwargs).warmup_period(), (cls, name)
            assert len(update_rows(o, inputs(row, 40), row)) == 40
    assert seen == {(c, n) for c, names in free.items() for n in names}
    example = re.search(r"`(\w+\(\w+=2\*\*62\))` is accepted, its `warmup_period\(\)` (\d+)", limit_text())
    assert eval(example.group(1), {}, vars(quorix)).warmup_period() == int(example.group(2))


def test_readme_day_counts_stop_at_32_bits():
    cls, counts, message, note, beyond = day_counts_in_readme()
    for name in counts:
        assert cls(**{name: 2**32 - 1}).warmup_period() == cls().warmup_period()
        for size, text in ((2**32, message), (2**63 - 1, message), (2**63, beyond)):
            with pytest.raises(OverflowError) as info:
                cls(**{name: size})
            assert str(info.value) == text
            assert info.value.__notes__ == [note.replace("n_first", name)]


def test_readme_annualisation_count_takes_any_size():
    name, classes = annualisation_in_readme()
    for c in classes:
        cls = getattr(quorix, c)
        assert cls(**{name: 2**64 - 1}).warmup_period() == cls().warmup_period()
