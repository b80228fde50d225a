"""Benchmark rows: one `Row` per indicator configuration, grouped by family.

Each module in this package defines `ROWS`, a list built with `row(...)`;
bench/run.py imports every module here and measures every row.

    row("KAMA", 10, 2, 30, fast=True, peer=TA("KAMA", 10))
    row("ElderRay", 13, cols=("high", "low", "close"), peer=TA("ERI", 13))

Class names are strings, so a build that leaves a class out only skips its row.
"""

from dataclasses import dataclass, field


@dataclass(frozen=True)
class Peer:
    """Another library's function computing the same quantity, timed on the same input.

    fn: the TA-Lib function name (lib "talib"), or a callable taking the input
        columns and returning the output(s) as full-length float64 arrays.
    out: which of the peer's outputs to compare (index or tuple); None: all, in order.
    ours: which of our output columns they pair with; None: 0, 1, ... in order.
    cols: the input columns the peer takes; None: the row's own input.
    """

    fn: object
    args: tuple = ()
    kwargs: dict = field(default_factory=dict)
    out: object = None
    ours: object = None
    cols: tuple = None
    lib: str = "talib"
    label: str = None

    @property
    def name(self):
        if self.label:
            return self.label
        args = ",".join([repr(a) for a in self.args] + [f"{k}={v!r}" for k, v in self.kwargs.items()])
        sel = "" if self.out is None else f"[{self.out}]" if isinstance(self.out, int) else str(list(self.out))
        return f"{self.fn}({args}){sel}"


@dataclass(frozen=True)
class Stream:
    """A streaming (one value per call) indicator of a pure-Python library: `talipp`
    classes by name, fed with `add(value)`; compared with our `update`."""

    cls: str
    args: tuple = ()
    lib: str = "talipp"

    @property
    def name(self):
        return f"{self.lib}.{self.cls}({','.join(repr(a) for a in self.args)}).add"


@dataclass(frozen=True)
class Input:
    """What a row's class takes. `columns`: the input columns its batch takes, in
    order ("close", "open", ..., "other", a second price series moving partly
    with the close, and "rate", small rates of either sign); `calls`: how its
    update is fed, "value" (one float), "candle" (one candle tuple), "pair" (two
    floats, the first two columns), "args" (one float per column) or "cross"
    (one breadth cross-section per tick, see cross_section).
    A new kind of input is one more `calls` form in bench/run.py's Inputs."""

    columns: tuple = ("close",)
    calls: str = "value"


PRICES = Input()
PAIR = Input(("close", "other"), "pair")
# A strictly rising close (100 + 0.01 i): batch takes its first N values and
# update continues above whatever the row's fill took, so every call moves on.
RISING = Input(("rising",), "rising")
# Timestamped candles: the five candle columns and int64 millisecond
# timestamps, one candle a minute over many local days (the session measures).
OHLCVT = ("open", "high", "low", "close", "volume", "timestamp")
TIMESTAMPED = Input(OHLCVT, "candle")


def cross_section(extra=None):
    """Breadth cross-sections: update takes one tick (change, volume, new_high,
    new_low[, extra]) as lists over the members, batch one list of ticks per
    argument. A run has N // 100 ticks of 40 members: its ns figures are per tick."""
    return Input(("change", "volume", "new_high", "new_low") + ((extra,) if extra else ()), "cross")


def ticks(*cols):
    """Derivatives ticks: update takes one number per column, batch the columns
    (funding rates "rate", prices "close"/"other", quantities "volume")."""
    return Input(tuple(cols), "args")


# Trades: the close as the price, a size and a side (numpy bools) column, and
# for the classes that take it the quote mid; update gets one trade's floats.
TRADE = Input(("close", "size", "is_buy"), "trade")
MID_TRADE = Input(("close", "size", "is_buy", "mid"), "mid_trade")
# Order-book snapshots: batch takes the list of (bid_px, bid_sz, ask_px, ask_sz)
# tuples, update one snapshot's four lists.
BOOK = Input(("snapshots",), "book")


def candles(cols):
    return Input(tuple(cols), "candle")


@dataclass(frozen=True)
class Row:
    cls: str  # quorix class name
    args: tuple = ()
    kwargs: dict = field(default_factory=dict)
    cols: tuple = None  # None: one price series; else the candle columns batch takes, in order
    fast: bool = False  # the class has a batch_fast
    peers: tuple = ()  # batch peers; the first one fills the main line
    stream: tuple = ()  # streaming peers, timed against update
    input: Input = PRICES  # the input kind (`cols` gives candles(cols))
    builder: bool = False  # a bar builder: update takes one float per column of `cols`
    # update is timed on a new object each loop that has first taken `fill` rows
    # of the input in one (untimed) batch: the cost of a call on a grown state
    fill: int = 0
    calls: int = 0  # at most this many update calls per timed loop (0: the --calls default)
    tag: str = ""  # told after the label, for rows of one configuration on another input

    @property
    def label(self):
        parts = [repr(a) for a in self.args] + [f"{k}={v!r}" for k, v in self.kwargs.items()]
        return f"{self.cls}({', '.join(parts)})" + (f" {self.tag}" if self.tag else "")


def TA(fn, *args, out=None, ours=None, cols=None, **kwargs):
    """A TA-Lib peer: talib.<fn>(*columns, *args, **kwargs)."""
    return Peer(fn, args, kwargs, out=out, ours=ours, cols=cols)


def Fn(label, fn, out=None, ours=None, cols=None, lib="numpy"):
    """A peer given as a plain function of the input columns (for example a numpy baseline)."""
    return Peer(fn, out=out, ours=ours, cols=cols, lib=lib, label=label)


def row(cls, *args, cols=None, fast=False, peer=None, also=(), stream=None, input=None, builder=False, fill=0,
        calls=0, tag="", **kwargs):
    """One benchmark row: constructor args positional (kwargs passed through), `peer` the
    main peer, `also` further peers, `stream` a Stream or a tuple of them; `input` the
    input kind when it is neither one price series nor candle columns (`PAIR`);
    `fill`, `calls` and `tag` as in Row."""
    peers = ((peer,) if peer is not None else ()) + tuple(also)
    streams = () if stream is None else (stream,) if isinstance(stream, Stream) else tuple(stream)
    kind = input or (candles(cols) if cols else PRICES)
    return Row(cls, args, kwargs, cols=tuple(cols) if cols else None, fast=fast, peers=peers, stream=streams,
               input=kind, builder=builder, fill=fill, calls=calls, tag=tag)
