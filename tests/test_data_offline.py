"""Market data read offline: CSV text into candles (CandleReader), trade ticks
rolled into candles (TickAggregator) and candles resampled into a longer
timeframe (Resampler).

Candles are checked against plain-Python references written from the rules
(the csv module and float() for the reader, a bucket-by-bucket builder for
the aggregator and resampler) on files written to disk and on the bundled
sample data, and against the worked examples as tables.
"""

import inspect
import math
import os
import random
import struct

import pytest

import quorix._quorix as q

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "examples", "data", "sample_closes.csv")

HEADER = "timestamp,open,high,low,close,volume"
DASH = "\u2014"


def shown(found):
    """The found names as the header text lists them: at most 32, each at most 64 characters."""
    names = [n if len(n) <= 64 else n[:63] + "\u2026" for n in found[:32]]
    return ", ".join(names + ["\u2026"] * (len(found) > 32))


def missing(names, found):
    return (
        f"malformed payload: CSV header is missing required column(s) [{', '.join(names)}]; "
        f"found [{shown(found)}] {DASH} the first line must be a header naming "
        "timestamp,open,high,low,close,volume"
    )


def unclosed(record, line, byte, quote):
    return (f"CSV error: CSV error: record {record} (line: {line}, byte: {byte}): unterminated quote: "
            f"the quoted field opened at byte {quote} is not closed before the end of the text")


def read(text):
    return q.CandleReader(text).read()


def raises_text(fn, text, exc=ValueError):
    with pytest.raises(exc) as info:
        fn()
    assert type(info.value) is exc
    assert str(info.value) == text
    return info.value


def bits(x):
    return struct.pack("<d", x)


def same_candles(got, want):
    assert len(got) == len(want)
    for g, w in zip(got, want):
        assert type(g) is tuple and len(g) == 6
        assert [type(v) for v in g] == [float] * 5 + [int]
        assert [bits(v) for v in g[:5]] == [bits(float(v)) for v in w[:5]] and g[5] == w[5], (g, w)


# ---------------------------------------------------------------- CandleReader: files on disk


def ohlcv_rows(closes, start_ts=1704067200000, step=3600000, seed=1):
    """Candles around a close series: open is the previous close, high and low
    reach past both, volume a positive figure; every value printed as text."""
    rnd = random.Random(seed)
    rows, prev = [], closes[0]
    for i, c in enumerate(closes):
        o = prev
        h = max(o, c) + round(rnd.uniform(0, 1), 2)
        lo = min(o, c) - round(rnd.uniform(0, 1), 2)
        v = round(rnd.uniform(0, 5000), 3)
        rows.append((f"{o:.2f}", f"{h:.2f}", f"{lo:.2f}", f"{c:.2f}", f"{v}", str(start_ts + i * step)))
        prev = c
    return rows


def reference_read(path):
    """The candles of a well-formed file by the csv module: header by name,
    fields trimmed, prices by float(), timestamps by int()."""
    import csv

    with open(path, newline="", encoding="utf-8-sig") as f:
        records = [r for r in csv.reader(f) if r]
    header = [h.strip() for h in records[0]]
    idx = {n: header.index(n) for n in HEADER.split(",")}
    out = []
    for r in records[1:]:
        r = [x.strip() for x in r]
        out.append(tuple(float(r[idx[n]]) for n in ("open", "high", "low", "close", "volume")) +
                   (int(r[idx["timestamp"]], 0),))
    return out


def sample_closes():
    with open(SAMPLE) as f:
        lines = f.read().split()
    return [float(line.split(",")[1]) for line in lines[1:]]


def test_bundled_sample_has_no_ohlcv_header():
    with open(SAMPLE, encoding="utf-8") as f:
        text = f.read()
    raises_text(lambda: q.CandleReader(text), missing(["open", "high", "low", "volume"], ["timestamp", "close"]))


@pytest.mark.parametrize("variant", ["plain", "crlf", "reordered_extra_quoted_bom"])
def test_files_from_the_sample_read_as_the_reference(tmp_path, variant):
    rows = ohlcv_rows(sample_closes())
    path = tmp_path / f"{variant}.csv"
    if variant == "plain":
        text = HEADER + "\n" + "".join(f"{r[5]},{r[0]},{r[1]},{r[2]},{r[3]},{r[4]}\n" for r in rows)
    elif variant == "crlf":
        text = HEADER + "\r\n" + "".join(f"{r[5]},{r[0]},{r[1]},{r[2]},{r[3]},{r[4]}\r\n" for r in rows)
    else:
        text = "\ufeff volume, trades ,close,\"low\",high,open,timestamp\n\n" + "".join(
            f"{r[4]},{i},\"{r[3]}\", {r[2]} ,{r[1]},{r[0]},{r[5]}\n" for i, r in enumerate(rows))
    path.write_bytes(text.encode("utf-8"))
    with open(path, encoding="utf-8", newline="") as f:
        got = q.CandleReader(f.read()).read()
    assert len(got) == 500
    same_candles(got, reference_read(path))


def test_generated_file_of_many_rows(tmp_path):
    rnd = random.Random(4)
    n = 50000
    path = tmp_path / "many.csv"
    with open(path, "w", newline="") as f:
        f.write(HEADER + "\n")
        p = 100.0
        for i in range(n):
            o = p
            p = max(0.01, p + rnd.gauss(0, 1))
            h, lo = max(o, p) + rnd.random(), min(o, p) - rnd.random()
            # repr: the shortest text that reads back; some in exponent form
            f.write(f"{1600000000000 + i * 60000},{o!r},{h!r},{lo!r},{p!r},{rnd.random() * 1e-3:e}\n")
    with open(path, newline="") as f:
        got = q.CandleReader(f.read()).read()
    same_candles(got, reference_read(path))


# ---------------------------------------------------------------- CandleReader: the text rules


ONE = (1.0, 2.0, 0.5, 1.5, 10.0, 7)
READS = [
    # (text, candles)
    (HEADER + "\n7,1,2,0.5,1.5,10\n", [ONE]),
    (HEADER, []),
    (HEADER + "\n\n\n", []),
    ("\r\n\n" + HEADER + "\r\n7,1,2,0.5,1.5,10", [ONE]),
    (" timestamp , open,high,low,close,volume \n7,1,2,0.5,1.5,10\n", [ONE]),
    ("volume,close,low,high,open,timestamp\n10,1.5,0.5,2,1,7\n", [ONE]),
    (HEADER + ",trades\n7,1,2,0.5,1.5,10,whatever\n", [ONE]),
    (HEADER + "\n\"7\",\"1\",\"2\",\"0.5\",\"1.5\",\"10\"\n", [ONE]),
    (HEADER + "\r\n7,1,2,0.5,1.5,10\r\n", [ONE]),
    (HEADER + "\r7,1,2,0.5,1.5,10\r", [ONE]),
    ("\ufeff" + HEADER + "\n7,1,2,0.5,1.5,10\n", [ONE]),
    (HEADER + "\n  7\t, 1,2 ,\u00a00.5\u3000,1.5,10\u2029\n", [ONE]),
    # timestamps: hex after "0x", signs, the 64-bit ends
    (HEADER + "\n0x1F,1,1,1,1,0\n-5,1,1,1,1,0\n+0x-a,1,1,1,1,0\n".replace("+0x-a", "0x-a"),
     [(1.0, 1.0, 1.0, 1.0, 0.0, 31), (1.0, 1.0, 1.0, 1.0, 0.0, -5), (1.0, 1.0, 1.0, 1.0, 0.0, -10)]),
    (HEADER + "\n-9223372036854775808,1,1,1,1,0\n9223372036854775807,1,1,1,1,0\n",
     [(1.0, 1.0, 1.0, 1.0, 0.0, -2**63), (1.0, 1.0, 1.0, 1.0, 0.0, 2**63 - 1)]),
    # the decimal forms; a volume of -0 passes
    (HEADER + "\n1,1e0,+2.,.5,15e-1,-0\n", [(1.0, 2.0, 0.5, 1.5, -0.0, 1)]),
    (HEADER + "\n1,1,1e400,-1e400,1,0\n".replace("1e400,-1e400", "1,1"), [(1.0, 1.0, 1.0, 1.0, 0.0, 1)]),
    (HEADER + "\n1,0,0,1e-400,0,1e-400\n", [(0.0, 0.0, 0.0, 0.0, 0.0, 1)]),
    # a doubled quote inside quotes, a comma inside quotes, text after a closing quote
    ("timestamp,open,high,low,close,volume,note\n1,1,1,1,1,0,\"a \"\"b\"\", c\"\n", [(1.0, 1.0, 1.0, 1.0, 0.0, 1)]),
    (HEADER + "\n\"1\"2,1,1,1,1,0\n", [(1.0, 1.0, 1.0, 1.0, 0.0, 12)]),
    # a header with "open" twice and no data row
    (HEADER + ",open\n", []),
]


@pytest.mark.parametrize("text,want", READS, ids=[str(i) for i in range(len(READS))])
def test_reads(text, want):
    same_candles(read(text), want)


H = len(HEADER) + 1  # bytes of the header line with its LF

ERRORS = [
    # (text, error text)
    ("", missing(HEADER.split(","), [])),
    ("\n\r\n\n", missing(HEADER.split(","), [])),
    ("\ufeff", missing(HEADER.split(","), [])),
    ("time,open,high,low,close,vol\n", missing(["timestamp", "volume"], ["time", "open", "high", "low", "close", "vol"])),
    (" Timestamp,open,high,low,close,volume\n", missing(["timestamp"], ["Timestamp", "open", "high", "low", "close", "volume"])),
    (",,\n", missing(HEADER.split(","), ["", "", ""])),
    # a second byte-order mark is text of the first name (U+FEFF is no white space)
    ("\ufeff\ufeff" + HEADER, missing(["timestamp"], ["\ufefftimestamp", "open", "high", "low", "close", "volume"])),
    # field counts: positions are where reading of the record began
    (HEADER + "\n1,1,1,1,1,1\n2,1,1,1,1\n",
     f"CSV error: CSV error: record 2 (line: 3, byte: {H + 12}): found record with 5 fields, but the previous record has 6 fields"),
    (HEADER + "\r\n1,1,1,1,1,1\r\n2,1,1,1,1\r\n",
     f"CSV error: CSV error: record 2 (line: 2, byte: {H + 13}): found record with 5 fields, but the previous record has 6 fields"),
    (HEADER + "\r\n1,1,1,1,1,1,1\r\n",
     f"CSV error: CSV error: record 1 (line: 1, byte: {H}): found record with 7 fields, but the previous record has 6 fields"),
    ("\ufeff" + HEADER + "\n\n\n1,1,1,1,1,1\n2,1,1,1,1,1,\n",
     f"CSV error: CSV error: record 2 (line: 5, byte: {H + 14}): found record with 7 fields, but the previous record has 6 fields"),
    (HEADER + "\n1,\"1\n\",1,1,1,1\n   \n",
     f"CSV error: CSV error: record 2 (line: 4, byte: {H + 15}): found record with 1 fields, but the previous record has 6 fields"),
    # number texts, the field counted among all columns
    (HEADER + "\n1.7e12,1,1,1,1,1\n",
     f"CSV error: CSV deserialize error: record 1 (line: 2, byte: {H}): field 0: invalid digit found in string"),
    (HEADER + "\n0X1F,1,1,1,1,1\n",
     f"CSV error: CSV deserialize error: record 1 (line: 2, byte: {H}): field 0: invalid digit found in string"),
    (HEADER + "\n,1,1,1,1,1\n",
     f"CSV error: CSV deserialize error: record 1 (line: 2, byte: {H}): field 0: cannot parse integer from empty string"),
    (HEADER + "\n9223372036854775808,1,1,1,1,1\n",
     f"CSV error: CSV deserialize error: record 1 (line: 2, byte: {H}): field 0: number too large to fit in target type"),
    (HEADER + "\n-9223372036854775809,1,1,1,1,1\n",
     f"CSV error: CSV deserialize error: record 1 (line: 2, byte: {H}): field 0: number too small to fit in target type"),
    (HEADER + "\n1,1,1,1,1,1\n2,1,1,1, ,1\n",
     f"CSV error: CSV deserialize error: record 2 (line: 3, byte: {H + 12}): field 4: cannot parse float from empty string"),
    ("timestamp,trades,open,high,low,close,volume\n1,x,1,1,1,1e,1\n",
     f"CSV error: CSV deserialize error: record 1 (line: 2, byte: {H + 7}): field 5: invalid float literal"),
    (HEADER + "\n1,0x10,1,1,1,1\n",
     f"CSV error: CSV deserialize error: record 1 (line: 2, byte: {H}): field 1: invalid float literal"),
    (HEADER + "\n1,1,1,1,nan(1),1\n",
     f"CSV error: CSV deserialize error: record 1 (line: 2, byte: {H}): field 4: invalid float literal"),
    # a required name twice: the record fails where the walk meets it again,
    # after the fields before it were read
    (HEADER + ",open\n1,1,1,1,1,1,x\n",
     f"CSV error: CSV deserialize error: record 1 (line: 2, byte: {H + 5}): duplicate field `open`"),
    (HEADER + ",open\n1,x,1,1,1,1,1\n",
     f"CSV error: CSV deserialize error: record 1 (line: 2, byte: {H + 5}): field 1: invalid float literal"),
    # the candle checks, first failure wins
    (HEADER + "\n1,1,1,1,1,-1\n", "indicator-core error: invalid candle: volume must be non-negative"),
    (HEADER + "\n1,nan,1,1,1,1\n", "indicator-core error: invalid candle: open, high, low, close must all be finite"),
    (HEADER + "\n1,1,inf,1,1,-1\n", "indicator-core error: invalid candle: open, high, low, close must all be finite"),
    (HEADER + "\n1,1,1,1,1,1e400\n", "indicator-core error: invalid candle: volume must be finite"),
    (HEADER + "\n1,1,1,2,1,1\n", "indicator-core error: invalid candle: high must be >= low"),
    (HEADER + "\n1,3,2,1,1,1\n", "indicator-core error: invalid candle: high must be >= open and >= close"),
    (HEADER + "\n1,1,2,1.5,2,1\n", "indicator-core error: invalid candle: low must be <= open and <= close"),
    # the first failing record ends the reading, whatever comes after
    (HEADER + "\n1,1,1,1,1,-1\n2,1,1,1,1\n", "indicator-core error: invalid candle: volume must be non-negative"),
    # a quote still open where the text ends, named at the record it opens in
    (HEADER + "\n1,1,1,1,1,\"0", unclosed(1, 2, H, H + 10)),
    (HEADER + ",note\n1,1,1,1,1,10,ok\n2,1,1,1,1,10,\"oops\n3,1,1,1,1,10,x\n4,1,1,1,1,10,y\n",
     unclosed(2, 3, H + 21, H + 21 + 13)),
    (HEADER + "\n1,1,1,1,1,\"0\"\"\n", unclosed(1, 2, H, H + 10)),
    ("\ufeff\"timestamp,open,high,low,close,volume\n1,1,1,1,1,1\n", unclosed(0, 1, 0, 0)),
    # a record that fails before the quote is reached reports its own failure
    (HEADER + "\n1,1,1,2,1,1\n2,1,1,1,1,\"0", "indicator-core error: invalid candle: high must be >= low"),
]


@pytest.mark.parametrize("text,message", ERRORS, ids=[str(i) for i in range(len(ERRORS))])
def test_errors(text, message):
    raises_text(lambda: q.CandleReader(text), message)


def test_read_gives_fresh_equal_lists():
    r = q.CandleReader(HEADER + "\n7,1,2,0.5,1.5,10\n8,1,2,0.5,1.5,10\n")
    a, b = r.read(), r.read()
    assert a == b and a is not b
    a.clear()
    assert len(r.read()) == 2


def test_csv_argument():
    for bad, name in ((b"timestamp", "bytes"), (None, None), (1, "int")):
        text = "'None' is not an instance of 'str'" if bad is None else f"'{name}' object is not an instance of 'str'"
        e = raises_text(lambda: q.CandleReader(bad), text, TypeError)
        assert e.__notes__ == ["while processing 'csv'"]
    with pytest.raises(UnicodeEncodeError) as info:
        q.CandleReader(HEADER + "\n\ud800")
    assert info.value.__notes__ == ["while processing 'csv'"]
    assert q.CandleReader(csv=HEADER + "\n7,1,2,0.5,1.5,10").read() == [ONE]


# ---------------------------------------------------------------- surfaces


def methods_of(cls):
    return {n for n, v in cls.__dict__.items() if not n.startswith("_") and type(v).__name__ == "method_descriptor"}


def getters_of(cls):
    return {n for n, v in cls.__dict__.items() if not n.startswith("_") and type(v).__name__ == "getset_descriptor"}


SURFACES = [
    # (class, text signature, class doc, {method: (text signature, doc)}, getters with docs)
    (q.CandleReader, "(csv)",
     "Parse OHLCV candles from a CSV string (header `timestamp,open,high,low,close,\nvolume`; a leading UTF-8 BOM is stripped).",
     {"read": ("($self)", "Return every parsed candle as `(open, high, low, close, volume, timestamp)`.")}, {}),
    (q.TickAggregator, "(bucket, gap_fill=False)", "Roll trade ticks up into fixed-timeframe OHLCV candles.",
     {"push": ("($self, price, size, timestamp)",
               "Push one trade tick; returns the candles closed as a result, each a\n"
               "`(open, high, low, close, volume, timestamp)` tuple.")},
     {"fills_gaps": None}),
    (q.Resampler, "(timeframe, gap_fill=False)", "Resample candles into a higher timeframe (e.g. 1m -> 5m).",
     {"update": ("($self, open, high, low, close, volume, timestamp)",
                 "Push one candle; returns the higher-timeframe candles it completed, each\n"
                 "`(open, high, low, close, volume, timestamp)`. Normally that is an empty\n"
                 "list or one element; with gap filling on, input that skips whole buckets\n"
                 "completes several at once."),
      "flush": ("($self)", "Emit the final, still-open candle (or `None` if none is pending).")},
     {"fills_gaps": "Whether the resampler emits a flat placeholder candle for skipped\nbuckets."}),
]


@pytest.mark.parametrize("cls,sig,doc,methods,getters", SURFACES, ids=[s[0].__name__ for s in SURFACES])
def test_surface(cls, sig, doc, methods, getters):
    assert cls.__module__ == "quorix._quorix" and cls.__qualname__ == cls.__name__
    assert cls.__name__ in q.__all__
    assert cls.__text_signature__ == sig and str(inspect.signature(cls)) == sig
    assert cls.__doc__ == doc
    assert methods_of(cls) == set(methods)
    for name, (msig, mdoc) in methods.items():
        assert getattr(cls, name).__text_signature__ == msig and getattr(cls, name).__doc__ == mdoc
    assert getters_of(cls) == set(getters)
    for name, gdoc in getters.items():
        assert cls.__dict__[name].__doc__ == gdoc


def test_catalogue_order():
    names = q.__all__
    assert names.index("TickAggregator") + 1 == names.index("Resampler")
    assert names.index("Resampler") + 1 == names.index("CandleReader")


def test_reprs():
    assert repr(q.TickAggregator(60, True)) == "TickAggregator(fills_gaps=true)"
    assert repr(q.TickAggregator(bucket=5)) == "TickAggregator(fills_gaps=false)"
    for obj in (q.Resampler(5), q.CandleReader(HEADER)):
        assert repr(obj).startswith(f"<quorix._quorix.{type(obj).__name__} object at 0x")


def test_constructor_arguments():
    assert q.TickAggregator(60, True).fills_gaps is True
    assert q.Resampler(timeframe=60).fills_gaps is False
    assert q.Resampler(60, gap_fill=True).fills_gaps is True
    cases = [
        (lambda: q.TickAggregator(0), ValueError, "invalid timeframe: bucket size must be positive, got 0", None),
        (lambda: q.Resampler(-5), ValueError, "invalid timeframe: bucket size must be positive, got -5", None),
        (lambda: q.Resampler(-2**63), ValueError,
         "invalid timeframe: bucket size must be positive, got -9223372036854775808", None),
        (lambda: q.TickAggregator(2**63), OverflowError, None, "bucket"),
        (lambda: q.Resampler(1.5), TypeError, None, "timeframe"),
        (lambda: q.TickAggregator(60, 1), TypeError, None, "gap_fill"),
        (lambda: q.Resampler(0, "yes"), TypeError, None, "gap_fill"),  # converted before the bucket check
        (lambda: q.TickAggregator(), TypeError, "TickAggregator.__new__() missing 1 required positional argument: 'bucket'", None),
        (lambda: q.Resampler(1, False, 2), TypeError,
         "Resampler.__new__() takes from 1 to 2 positional arguments but 3 were given", None),
        (lambda: q.CandleReader(HEADER, csv=HEADER), TypeError,
         "CandleReader.__new__() got multiple values for argument 'csv'", None),
        (lambda: q.TickAggregator(1, fill=True), TypeError,
         "TickAggregator.__new__() got an unexpected keyword argument 'fill'", None),
    ]
    for call, exc, text, note in cases:
        with pytest.raises(exc) as info:
            call()
        assert type(info.value) is exc
        if text is not None:
            assert str(info.value) == text
        assert getattr(info.value, "__notes__", None) == (None if note is None else [f"while processing '{note}'"])


# ---------------------------------------------------------------- bar builders: references


def bucket_of(ts, step):
    return ts - ts % step  # Python's % is the Euclidean remainder for step > 0


class RefBuilder:
    """One bar per bucket, emitted when input of a later bucket arrives, with a
    flat candle at the closed bar's close for every bucket skipped when gap
    filling is on."""

    def __init__(self, step, gap_fill):
        self.step, self.gap_fill, self.bar, self.last = step, gap_fill, None, None

    def close_into(self, start):
        o, h, lo, c, v, t = self.bar
        out = [(o, h, lo, c, v, t)]
        if self.gap_fill:
            out += [(c, c, c, c, 0.0, t + k * self.step) for k in range(1, (start - t) // self.step)]
        return out

    def tick(self, price, size, ts):
        start = bucket_of(ts, self.step)
        if self.bar is not None and start == self.bar[5]:
            o, h, lo, c, v, t = self.bar
            self.bar = (o, max(h, price), min(lo, price), price, v + size, t)
            return []
        out = [] if self.bar is None else self.close_into(start)
        self.bar = (price, price, price, price, size, start)
        return out

    def candle(self, o, h, lo, c, v, ts):
        start = bucket_of(ts, self.step)
        if self.bar is not None and start == self.bar[5]:
            bo, bh, bl, bc, bv, t = self.bar
            self.bar = (bo, max(bh, h), min(bl, lo), c, bv + v, t)
            return []
        out = [] if self.bar is None else self.close_into(start)
        self.bar = (o, h, lo, c, v, start)
        return out


def tick_stream(n, seed, step):
    """Ticks in time order, several in a bucket, repeated timestamps, gaps of
    many buckets, timestamps on both sides of zero."""
    rnd = random.Random(seed)
    ts, p, out = -7 * step, 100.0, []
    for _ in range(n):
        r = rnd.random()
        ts += 0 if r < 0.1 else rnd.randint(1, step // 3) if r < 0.9 else rnd.randint(step, 6 * step)
        p = max(0.01, p + rnd.gauss(0, 0.5))
        out.append((round(p, 2), round(rnd.uniform(0, 3), 3), ts))
    return out


@pytest.mark.parametrize("gap_fill", [False, True])
@pytest.mark.parametrize("step", [7, 60, 1000])
def test_aggregator_against_reference(step, gap_fill):
    ticks = tick_stream(3000, step, step)
    agg, ref = q.TickAggregator(step, gap_fill), RefBuilder(step, gap_fill)
    got, want = [], []
    for t in ticks:
        got += agg.push(*t)
        want += ref.tick(*t)
    same_candles(got, want)
    assert len(got) > 100


@pytest.mark.parametrize("gap_fill", [False, True])
def test_resampler_against_reference(gap_fill):
    # Minute candles (some minutes missing) into five-minute candles; within a
    # bucket the candles come in any order.
    rnd = random.Random(9)
    agg = q.TickAggregator(60)
    minutes = []
    for t in tick_stream(4000, 3, 60):
        minutes += agg.push(*t)
    blocks, block = [], []
    for c in minutes:
        if block and bucket_of(c[5], 300) != bucket_of(block[0][5], 300):
            rnd.shuffle(block)
            blocks += block
            block = []
        block.append(c)
    blocks += block
    res, ref = q.Resampler(300, gap_fill), RefBuilder(300, gap_fill)
    got, want = [], []
    for c in blocks:
        got += res.update(*c)
        want += ref.candle(*c)
    last = res.flush()
    same_candles(got + [last], want + [ref.bar])
    assert res.flush() is None


# ---------------------------------------------------------------- bar builders: worked examples and rules


def test_aggregator_worked_example():
    for gap_fill, tail in ((True, [(11.0, 11.0, 11.0, 11.0, 0.0, 120), (11.0, 11.0, 11.0, 11.0, 0.0, 180)]),
                           (False, [])):
        a = q.TickAggregator(60, gap_fill)
        steps = [
            ((10, 1, 0), []), ((12, 2, 30), []), ((9, 1, 59), []),
            ((11, 1, 60), [(10.0, 12.0, 9.0, 9.0, 4.0, 0)]),
            ((13, 1, 250), [(11.0, 11.0, 11.0, 11.0, 1.0, 60)] + tail),
        ]
        for args, want in steps:
            same_candles(a.push(*args), want)
        # The bar of bucket 240 is open: an older bucket, then an older tick of
        # the same bucket, are refused and change nothing.
        raises_text(lambda: a.push(1.0, 1.0, 239),
                    "malformed payload: tick timestamp 239 is older than the open bar start 240")
        same_candles(a.push(14.0, 1.0, 250), [])  # the same timestamp again is accepted
        raises_text(lambda: a.push(1.0, 1.0, 245),
                    "malformed payload: tick timestamp 245 predates the last tick 250 in the same bucket")
        same_candles(a.push(12.0, 0.5, 300), [(13.0, 14.0, 13.0, 14.0, 2.0, 240)])


def test_aggregator_tick_checks_leave_state():
    a = q.TickAggregator(10)
    a.push(5.0, 1.0, -1)  # opens the bar of -10
    cases = [
        ((math.nan, 1.0, -2), "input value must be finite (got NaN or infinity)"),
        ((1.0, math.inf, -2), "input value must be finite (got NaN or infinity)"),
        ((-math.inf, -1.0, -2), "input value must be finite (got NaN or infinity)"),
        ((1.0, -1.0, -2), "invalid tick: tick volume must be non-negative"),
        ((1.0, -5e-324, 100), "invalid tick: tick volume must be non-negative"),
    ]
    for args, text in cases:
        raises_text(lambda: a.push(*args), text)
    same_candles(a.push(-3.0, -0.0, -1), [])  # negative price, size -0.0: merged
    same_candles(a.push(0.0, 2.0, 0), [(5.0, 5.0, -3.0, -3.0, 1.0, -10)])
    # A failed conversion names its argument and changes nothing.
    for args, name in ((("x", 1.0, 1), "price"), ((1.0, None, 1), "size"), ((1.0, 1.0, 1.5), "timestamp"),
                       ((1.0, 1.0, 2**63), "timestamp")):
        with pytest.raises((TypeError, OverflowError)) as info:
            a.push(*args)
        assert info.value.__notes__ == [f"while processing '{name}'"]
    same_candles(a.push(1.0, 1.0, 10), [(0.0, 0.0, 0.0, 0.0, 2.0, 0)])
    same_candles(a.push(price=2.0, size=1.0, timestamp=20), [(1.0, 1.0, 1.0, 1.0, 1.0, 10)])


def test_resampler_worked_example():
    r = q.Resampler(300)
    assert r.flush() is None
    same_candles(r.update(1.0, 3.0, 0.5, 2.0, 1.0, 0), [])
    same_candles(r.update(2.0, 4.0, 1.0, 3.0, 2.0, 120), [])
    same_candles(r.update(3.0, 3.5, 0.25, 2.5, 4.0, 60), [])  # an earlier candle of the bucket merges last
    same_candles(r.update(2.5, 2.5, 2.5, 2.5, 1.0, 300), [(1.0, 4.0, 0.25, 2.5, 7.0, 0)])
    raises_text(lambda: r.update(1.0, 1.0, 1.0, 1.0, 1.0, 299),
                "malformed payload: candle timestamp 299 is older than the open bar start 300")
    raises_text(lambda: r.update(1.0, 0.5, 1.0, 1.0, 1.0, 301), "invalid candle: high must be >= low")
    raises_text(lambda: r.update(1.0, 1.0, 1.0, 1.0, math.nan, 301), "invalid candle: volume must be finite")
    same_candles([r.flush()], [(2.5, 2.5, 2.5, 2.5, 1.0, 300)])
    assert r.flush() is None
    same_candles(r.update(1.0, 1.0, 1.0, 1.0, 1.0, 17), [])
    same_candles([r.flush()], [(1.0, 1.0, 1.0, 1.0, 1.0, 0)])
    for args, name in (((1.0, "x", 1.0, 1.0, 1.0, 0), "high"), ((1.0, 1.0, 1.0, 1.0, 1.0, 0.5), "timestamp")):
        with pytest.raises(TypeError) as info:
            r.update(*args)
        assert info.value.__notes__ == [f"while processing '{name}'"]
    assert r.flush() is None


def test_gap_fill_cap():
    for cls, feed in ((q.TickAggregator, lambda o, ts: o.push(1.0, 1.0, ts)),
                      (q.Resampler, lambda o, ts: o.update(1.0, 1.0, 1.0, 1.0, 1.0, ts))):
        o = cls(10, True)
        feed(o, 0)
        # 1,000,002 buckets on: 1,000,001 flat candles would be needed.
        raises_text(lambda: feed(o, 10_000_020),
                    "malformed payload: gap-fill between bucket 0 and 10000020 would emit 1000001 flat candles "
                    "at step 10, exceeding the 1000000 cap; reject the discontinuity instead of allocating")
        raises_text(lambda: feed(o, 10_000_025), "malformed payload: gap-fill between bucket 0 and 10000020 "
                    "would emit 1000001 flat candles at step 10, exceeding the 1000000 cap; reject the "
                    "discontinuity instead of allocating")
        out = feed(o, 10_000_010)  # 1,000,001 buckets on: exactly the cap
        assert len(out) == 1_000_001
        assert out[0] == (1.0, 1.0, 1.0, 1.0, 1.0, 0)  # the refused inputs merged nothing
        assert out[1] == (1.0, 1.0, 1.0, 1.0, 0.0, 10) and out[-1] == (1.0, 1.0, 1.0, 1.0, 0.0, 10_000_000)
        # Without gap filling the same jump emits the closed bar alone.
        o = cls(10)
        feed(o, 0)
        assert len(feed(o, 10**17)) == 1


def test_volume_that_would_overflow_is_refused_before_merging():
    text = "invalid candle: volume must be finite"
    a = q.TickAggregator(60)
    same_candles(a.push(1.0, 1e308, 0), [])
    for _ in range(2):  # refused, and the bar left as it was
        raises_text(lambda: a.push(5.0, 1e308, 1), text)
    same_candles(a.push(2.0, 1.0, 2), [])
    same_candles(a.push(3.0, 1.0, 60), [(1.0, 2.0, 1.0, 2.0, 1e308 + 1.0, 0)])  # the stream goes on
    same_candles(a.push(3.0, float.fromhex("0x1.fffffffffffffp+1023"), 61), [])  # finite sums still merge

    r = q.Resampler(10)
    same_candles(r.update(1.0, 1.0, 1.0, 1.0, 1e308, 0), [])
    raises_text(lambda: r.update(0.5, 9.0, 0.5, 9.0, 1e308, 5), text)
    same_candles(r.update(1.0, 2.0, 1.0, 2.0, 1.0, 5), [])
    same_candles(r.update(4.0, 4.0, 4.0, 4.0, 1.0, 10), [(1.0, 2.0, 1.0, 2.0, 1e308 + 1.0, 0)])
    same_candles(r.update(4.0, 4.0, 4.0, 4.0, 1.7e308, 11), [])
    raises_text(lambda: r.update(4.0, 4.0, 4.0, 4.0, 1.7e308, 12), text)
    same_candles([r.flush()], [(4.0, 4.0, 4.0, 4.0, 1.7e308 + 1.0, 10)])


def test_header_text_stays_short_for_any_first_line():
    long_name = "x" * 10_000_000  # one line of 10 MB without a comma
    raises_text(lambda: q.CandleReader(long_name), missing(HEADER.split(","), [long_name]))
    with pytest.raises(ValueError) as info:
        q.CandleReader(long_name + "\n1,2,3\n")
    assert len(str(info.value)) < 400
    many = [f"c{i}" for i in range(100_000)]
    raises_text(lambda: q.CandleReader(",".join(many)), missing(HEADER.split(","), many))
    raises_text(lambda: q.CandleReader("," * 5_000_000), missing(HEADER.split(","), [""] * 5_000_001))
    # a stray quote in a long header: the quote is what is reported
    raises_text(lambda: q.CandleReader("\"" + "y" * 10_000_000 + "\n1,1,1,1,1,1\n"), unclosed(0, 1, 0, 0))


@pytest.mark.parametrize(
    "found",
    [
        ["a" * 64, "b" * 65, "\u00e9" * 70, "\U0001f600" * 64 + "z", "open"],
        [f"n{i}" for i in range(32)],
        [f"n{i}" for i in range(33)],
        ["time"] + ["w" * 200] * 40,
    ],
    ids=["names at and over the cut", "32 names", "33 names", "long names beyond 32"],
)
def test_header_text_cuts(found):
    got = raises_text(lambda: q.CandleReader(",".join(found) + "\n1\n"), missing([n for n in HEADER.split(",") if n not in found], found))
    shown_names = str(got).split("found [")[1].split("] ")[0].split(", ")
    assert len(shown_names) <= 33 and all(len(n) <= 64 for n in shown_names)


def test_timestamps_at_the_64_bit_ends():
    lo, hi = -2**63, 2**63 - 1
    a = q.TickAggregator(10, True)
    same_candles(a.push(1.0, 1.0, lo + 5), [])  # the bucket would start below the range: it starts at lo
    same_candles(a.push(2.0, 1.0, lo + 7), [])
    same_candles(a.push(3.0, 1.0, lo + 12), [(1.0, 2.0, 1.0, 2.0, 2.0, lo)])  # the bucket of lo + 8
    r = q.Resampler(hi, True)
    same_candles(r.update(1.0, 1.0, 1.0, 1.0, 1.0, lo), [])
    # The bucket before -hi starts below the range, so at lo: one flat candle
    # fills what is left of it, at lo + hi.
    same_candles(r.update(2.0, 2.0, 2.0, 2.0, 1.0, hi - 1), [(1.0, 1.0, 1.0, 1.0, 1.0, lo), (1.0, 1.0, 1.0, 1.0, 0.0, -1)])
    same_candles(r.update(3.0, 3.0, 3.0, 3.0, 1.0, hi), [(2.0, 2.0, 2.0, 2.0, 1.0, 0)])
    same_candles([r.flush()], [(3.0, 3.0, 3.0, 3.0, 1.0, hi)])


def test_borrow_flag():
    agg, res = q.TickAggregator(10), q.Resampler(10)

    class Reenter:
        def __init__(self, call):
            self.call = call

        def __float__(self):
            self.call()
            return 1.0

    cases = [
        (lambda x: agg.push(x, 1.0, 0), lambda: agg.fills_gaps, "Already mutably borrowed"),
        (lambda x: agg.push(x, 1.0, 0), lambda: repr(agg), "Already mutably borrowed"),
        (lambda x: agg.push(1.0, x, 0), lambda: agg.push(1.0, 1.0, 0), "Already borrowed"),
        (lambda x: res.update(1.0, 1.0, 1.0, 1.0, x, 0), lambda: res.fills_gaps, "Already mutably borrowed"),
        (lambda x: res.update(x, 1.0, 1.0, 1.0, 1.0, 0), res.flush, "Already borrowed"),
        (lambda x: res.update(x, 1.0, 1.0, 1.0, 1.0, 0), lambda: res.update(1.0, 1.0, 1.0, 1.0, 1.0, 0),
         "Already borrowed"),
    ]
    for outer, inner, text in cases:
        raises_text(lambda: outer(Reenter(inner)), text, RuntimeError)
    # Nothing was applied by the failed calls.
    assert agg.push(1.0, 1.0, 0) == [] and res.flush() is None


def test_method_argument_matching():
    a, r, c = q.TickAggregator(10), q.Resampler(10), q.CandleReader(HEADER)
    cases = [
        (lambda: a.push(1.0, 1.0), "TickAggregator.push() missing 1 required positional argument: 'timestamp'"),
        (lambda: a.push(1.0, 1.0, 0, 1), "TickAggregator.push() takes 3 positional arguments but 4 were given"),
        (lambda: a.push(1.0, 1.0, 0, price=1.0), "TickAggregator.push() got multiple values for argument 'price'"),
        (lambda: r.update(1.0, 1.0, 1.0, 1.0, 1.0, ts=0), "Resampler.update() got an unexpected keyword argument 'ts'"),
        (lambda: r.flush(1), "Resampler.flush() takes no arguments (1 given)"),
        (lambda: c.read(True), "CandleReader.read() takes no arguments (1 given)"),
    ]
    for call, text in cases:
        raises_text(call, text, TypeError)
    same_candles(r.update(open=1.0, high=1.0, low=1.0, close=1.0, volume=1.0, timestamp=3), [])
    same_candles([r.flush()], [(1.0, 1.0, 1.0, 1.0, 1.0, 0)])


# ---------------------------------------------------------------- CandleReader against a plain reader on random texts

WHITE_SPACE = "\t\n\v\f\r \x85\xa0\u1680" + "".join(chr(c) for c in range(0x2000, 0x200B)) + "\u2028\u2029\u202f\u205f\u3000"
FLOAT_TEXT = __import__("re").compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?|[+-]?(inf|infinity|nan)", __import__("re").I)


def ref_records(data):
    """(record, line, byte, fields) of each record of UTF-8 bytes, by the reader's rules."""
    i, line, n, after_cr, out = 0, 1, len(data), False, []
    while True:
        pos = (len(out), line, i)
        if after_cr:
            after_cr = False
            if i < n and data[i] == 10:
                i, line = i + 1, line + 1
        while i < n and data[i] in (10, 13):
            line += data[i] == 10
            i += 1
        if i == n:
            return out
        fields, cur, state, quote = [], bytearray(), "start", None
        while True:
            if i == n:
                if state == "quoted":  # the text ends inside quotes
                    out.append(pos + (None, quote))
                    return out
                fields.append(bytes(cur))
                break
            c = data[i]
            i += 1
            if state == "quoted":
                if c == 34:
                    state = "after_quote"
                else:
                    line += c == 10
                    cur.append(c)
                continue
            if state == "after_quote" and c == 34:
                cur.append(c)
                state = "quoted"
                continue
            if state == "start" and c == 34:
                state, quote = "quoted", i - 1
                continue
            if c == 44:
                fields.append(bytes(cur))
                cur, state = bytearray(), "start"
                if i == n:
                    fields.append(b"")
                    break
                continue
            if c in (10, 13):
                fields.append(bytes(cur))
                line += c == 10
                after_cr = c == 13
                break
            cur.append(c)
            state = "field"
        out.append(pos + (fields, None))


def ref_int(t):
    radix = 10
    if len(t) >= 2 and t[:2] == "0x":
        t, radix = t[2:], 16
    if t == "":
        return "cannot parse integer from empty string"
    neg = t[0] == "-"
    digits = t[1:] if t[0] in "+-" else t
    if digits == "":
        return "invalid digit found in string"
    acc = 0
    for ch in digits:
        try:
            d = int(ch, radix) if ch.isascii() and ch.isalnum() else None
        except ValueError:
            d = None
        if d is None:
            return "invalid digit found in string"
        acc = acc * radix + d
        if (neg and -acc < -2**63) or (not neg and acc > 2**63 - 1):
            return "number too small to fit in target type" if neg else "number too large to fit in target type"
    return -acc if neg else acc


def ref_float(t):
    if t == "":
        return "cannot parse float from empty string"
    if not FLOAT_TEXT.fullmatch(t):
        return "invalid float literal"
    return float(t)


def ref_reader(text):
    """The candles or the error text of a text, from the rules alone."""
    data = text.encode("utf-8")
    if data[:3] == b"\xef\xbb\xbf":
        data = data[3:]
    records = ref_records(data)
    if records and records[0][3] is None:
        return ("error", unclosed(*records[0][:3], records[0][4]))
    header = [f.decode().strip(WHITE_SPACE) for f in records[0][3]] if records else []
    names = HEADER.split(",")
    absent = [n for n in names if n not in header]
    if absent:
        return ("error", missing(absent, header))
    out = []
    for rec, line, byte, fields, quote in records[1:]:
        if fields is None:
            return ("error", unclosed(rec, line, byte, quote))
        where = f"record {rec} (line: {line}, byte: {byte})"
        if len(fields) != len(header):
            return ("error", f"CSV error: CSV error: {where}: found record with {len(fields)} fields, "
                             f"but the previous record has {len(header)} fields")
        seen, vals = set(), {}
        for k, (h, f) in enumerate(zip(header, fields)):
            if h not in names:
                continue
            if h in seen:
                return ("error", f"CSV error: CSV deserialize error: {where}: duplicate field `{h}`")
            seen.add(h)
            v = (ref_int if h == "timestamp" else ref_float)(f.decode().strip(WHITE_SPACE))
            if isinstance(v, str):
                return ("error", f"CSV error: CSV deserialize error: {where}: field {k}: {v}")
            vals[h] = v
        o, hi, lo, c, v = (vals[n] for n in names[1:])
        problem = None
        if not all(math.isfinite(x) for x in (o, hi, lo, c)):
            problem = "open, high, low, close must all be finite"
        elif not math.isfinite(v):
            problem = "volume must be finite"
        elif v < 0:
            problem = "volume must be non-negative"
        elif lo > hi:
            problem = "high must be >= low"
        elif o > hi or c > hi:
            problem = "high must be >= open and >= close"
        elif lo > o or lo > c:
            problem = "low must be <= open and <= close"
        if problem:
            return ("error", "indicator-core error: invalid candle: " + problem)
        out.append((o, hi, lo, c, v, vals["timestamp"]))
    return ("ok", out)


def random_text(rnd):
    pieces = [",", ",", ",", "\"", "\"\"", "\n", "\r\n", "\r", " ", "\u00a0", "\ufeff", "1", "2.5", "0x1f", "-",
              "e", "9223372036854775808", "nan", "inf", "open", "trades"]
    if rnd.random() < 0.7:
        cols = HEADER.split(",") + (["trades"] if rnd.random() < 0.3 else [])
        if rnd.random() < 0.2:
            cols.append(rnd.choice(cols))
        rnd.shuffle(cols)
        lines = [",".join(f" {c}" if rnd.random() < 0.1 else c for c in cols)]
        for _ in range(rnd.randint(0, 6)):
            row = [rnd.choice(["7", "-3", "0x1f", "\"5\"", " 9 ", "+0"]) if c == "timestamp" else
                   rnd.choice(["1", "\"1\"", "+1", "1.0", " 1 ", "1e0", "1.", "\"1\"\"\"", "0.1e1"]) for c in cols]
            if rnd.random() < 0.3:
                row[rnd.randrange(len(row))] = "".join(rnd.choice(pieces) for _ in range(rnd.randint(0, 3)))
            lines.append(",".join(row))
        return rnd.choice(["\n", "\r\n", "\r"]).join(lines) + rnd.choice(["", "\n", "\r\n", "\n\n"])
    return "".join(rnd.choice(pieces) for _ in range(rnd.randint(0, 40)))


def test_random_texts_against_plain_reader():
    rnd = random.Random(17)
    outcomes = set()
    for _ in range(4000):
        text = random_text(rnd)
        want = ref_reader(text)
        try:
            got = ("ok", q.CandleReader(text).read())
        except ValueError as e:
            got = ("error", str(e))
        outcomes.add(want[0] if want[0] == "ok" else want[1].split(":")[0])
        if want[0] == "ok" and got[0] == "ok":
            same_candles(got[1], want[1])
        else:
            assert got == want, text
    assert len(outcomes) >= 4  # read, CSV, candle and header outcomes all met
