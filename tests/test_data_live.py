"""BinanceFeed against real websocket peers on 127.0.0.1: a small server written
here with the standard library (handshake, framing, pings, close), plain and
over TLS with a test certificate authority handed to OpenSSL through
SSL_CERT_FILE. Each connection the feed makes runs one scripted handler."""
import base64
import datetime
import hashlib
import ipaddress
import json
import os
import queue
import shutil
import socket
import ssl
import struct
import threading
import time

import pytest

from quorix import _quorix as q

BinanceFeed = q.BinanceFeed
GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
CLOSED = "binance feed closed"


def kline(symbol="BTCUSDT", t=1700000000000, o="100.5", h="102", l="99.5", c="101", v="12.25", x=False, **extra):
    k = {"t": t, "T": 1700000059999, "s": symbol, "i": "1m", "o": o, "c": c, "h": h, "l": l, "v": v, "x": x}
    k.update(extra)
    return json.dumps({"stream": symbol.lower() + "@kline_1m", "data": {"e": "kline", "E": t, "s": symbol, "k": k}})


def frame(op, payload, fin=True):
    n = len(payload)
    head = bytes([(0x80 if fin else 0) | op])
    if n < 126:
        head += bytes([n])
    elif n < 65536:
        head += bytes([126]) + struct.pack(">H", n)
    else:
        head += bytes([127]) + struct.pack(">Q", n)
    return head + payload


class Conn:
    """One accepted connection, from the server's side."""

    def __init__(self, sock):
        self.sock = sock
        self.buf = b""
        self.request_line = None
        self.headers = []

    def read_request(self):
        while b"\r\n\r\n" not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("no request")
            self.buf += chunk
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        self.request_line = lines[0]
        self.headers = [tuple(x.split(": ", 1)) for x in lines[1:]]

    def header(self, name):
        return next((v for k, v in self.headers if k.lower() == name.lower()), None)

    def accept_key(self):
        return base64.b64encode(hashlib.sha1(self.header("Sec-WebSocket-Key").encode() + GUID).digest()).decode()

    def upgrade(self, status="101 Switching Protocols", headers=None):
        if headers is None:
            headers = [("Upgrade", "websocket"), ("Connection", "Upgrade"), ("Sec-WebSocket-Accept", self.accept_key())]
        text = "HTTP/1.1 " + status + "\r\n" + "".join(f"{k}: {v}\r\n" for k, v in headers) + "\r\n"
        self.sock.sendall(text.encode())

    def handshake(self):
        self.read_request()
        self.upgrade()

    def send(self, op, payload):
        if isinstance(payload, str):
            payload = payload.encode()
        self.sock.sendall(frame(op, payload))

    def text(self, s):
        self.send(1, s)

    def recv_frame(self, timeout=5.0):
        """(opcode, payload) of the next frame from the client, unmasked."""
        self.sock.settimeout(timeout)

        def need(n):
            while len(self.buf) < n:
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise ConnectionError("closed")
                self.buf += chunk

        need(2)
        b0, b1 = self.buf[0], self.buf[1]
        n, pos = b1 & 0x7F, 2
        if n == 126:
            need(4)
            n, pos = struct.unpack(">H", self.buf[2:4])[0], 4
        elif n == 127:
            need(10)
            n, pos = struct.unpack(">Q", self.buf[2:10])[0], 10
        masked = b1 & 0x80
        need(pos + (4 if masked else 0) + n)
        mask = self.buf[pos:pos + 4] if masked else b"\0\0\0\0"
        pos += 4 if masked else 0
        data = bytes(c ^ mask[i % 4] for i, c in enumerate(self.buf[pos:pos + n]))
        self.buf = self.buf[pos + n:]
        assert masked, "client frames are masked"
        return b0 & 0x0F, data

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class Peer:
    """A listening server; connection i runs handlers[min(i, last)]."""

    def __init__(self, *handlers, tls=None):
        self.handlers = list(handlers)
        self.tls = tls
        self.srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.srv.bind(("127.0.0.1", 0))
        self.srv.listen(16)
        self.port = self.srv.getsockname()[1]
        self.conns = []
        self.errors = []
        self.accepted = threading.Semaphore(0)
        self.stop = threading.Event()
        threading.Thread(target=self._run, daemon=True).start()

    @property
    def url(self):
        return ("wss" if self.tls else "ws") + f"://127.0.0.1:{self.port}"

    def _run(self):
        i = 0
        while not self.stop.is_set():
            try:
                s, _ = self.srv.accept()
            except OSError:
                return
            handler = self.handlers[min(i, len(self.handlers) - 1)]
            i += 1
            threading.Thread(target=self._serve, args=(s, handler), daemon=True).start()

    def _serve(self, s, handler):
        c = None
        try:
            if self.tls:
                s = self.tls.wrap_socket(s, server_side=True)
            c = Conn(s)
            self.conns.append(c)
            self.accepted.release()
            handler(c)
        except Exception as e:  # noqa: BLE001 - reported by the test that owns the peer
            self.errors.append(e)
        finally:
            if c is not None and not getattr(handler, "keep_open", False):
                self.stop.wait(0.2)
                c.close()

    def close(self):
        self.stop.set()
        self.srv.close()
        for c in self.conns:
            c.close()


def keep_open(fn):
    fn.keep_open = True
    return fn


@pytest.fixture
def peers():
    made = []

    def make(*handlers, tls=None):
        p = Peer(*handlers, tls=tls)
        made.append(p)
        return p

    yield make
    for p in made:
        p.close()


def wait_event(feed, total=5.0):
    """The next kline, polling in short calls."""
    end = time.monotonic() + total
    while time.monotonic() < end:
        r = feed.next(timeout_ms=200)
        if r is not None:
            return r
    raise AssertionError("no kline")


def hold(seconds=10.0):
    stop = threading.Event()

    def handler(c):
        c.handshake()
        stop.wait(seconds)

    return handler


# ---------------------------------------------------------------- the upgrade request and klines


def test_request_and_klines(peers):
    done = threading.Event()

    def handler(c):
        c.handshake()
        c.text(kline(x=False))
        c.text(kline(x=True))
        c.text(json.dumps({"result": None, "id": 1}))  # not a kline: passed over
        c.send(2, kline(symbol="ETHUSDT", o="1\xff".encode("latin-1").decode("latin-1")).encode("latin-1"))
        c.send(2, kline(symbol="EthUsdt", c="1", o="1", h="1", l="1").encode())
        done.wait(5)

    p = peers(handler)
    f = BinanceFeed(" BTCUSDT ,,\tEthUsdt ", 1, base_url=p.url)
    c = p.conns[0]
    assert c.request_line == "GET /stream?streams=btcusdt@kline_1m/ethusdt@kline_1m HTTP/1.1"
    assert [k for k, _ in c.headers] == ["Host", "Connection", "Upgrade", "Sec-WebSocket-Version", "Sec-WebSocket-Key"]
    assert c.header("Host") == f"127.0.0.1:{p.port}"
    assert c.header("Connection") == "Upgrade" and c.header("Upgrade") == "websocket"
    assert c.header("Sec-WebSocket-Version") == "13"
    assert len(base64.b64decode(c.header("Sec-WebSocket-Key"), validate=True)) == 16
    assert f.next(timeout_ms=3000) == ("btcusdt", 100.5, 102.0, 99.5, 101.0, 12.25, 1700000000000, False)
    assert f.next(timeout_ms=3000) == ("btcusdt", 100.5, 102.0, 99.5, 101.0, 12.25, 1700000000000, True)
    # A binary message whose price holds an invalid UTF-8 byte: U+FFFD, then a bad price.
    with pytest.raises(RuntimeError, match=f"^{CLOSED}$"):
        f.next(timeout_ms=3000)
    assert f.next(timeout_ms=3000) == ("ethusdt", 1.0, 1.0, 1.0, 1.0, 12.25, 1700000000000, False)
    done.set()
    f.close()


@pytest.mark.parametrize("symbols,interval,path", [
    ("btcusdt", 0, "/stream?streams=btcusdt@kline_1s"),
    ("A,a", 15, "/stream?streams=a@kline_1M/a@kline_1M"),
    ("\xc4BC", 11, "/stream?streams=%C3%A4bc@kline_12h"),
])
def test_stream_names(peers, symbols, interval, path):
    p = peers(hold(2))
    f = BinanceFeed(symbols, interval, p.url)
    assert p.conns[0].request_line == f"GET {path} HTTP/1.1"
    f.close()


def test_base_url_with_trailing_slash(peers):
    p = peers(hold(2))
    f = BinanceFeed("x", 1, base_url=p.url + "/")
    assert p.conns[0].request_line.startswith("GET //stream?streams=x@kline_1m ")
    f.close()


def test_decode_failures_leave_the_stream_open(peers):
    bad = [
        "{",
        kline(o="abc"),
        kline(h="99"),
        kline(v="-1"),
        kline(o="nan"),
        json.dumps({"stream": "s", "data": {"e": "kline", "E": 1, "s": "X", "k": {"t": 1}}}),
        kline(t=1.7e12),
        kline(t="1700000000000"),
    ]

    def handler(c):
        c.handshake()
        for m in bad:
            c.text(m)
            c.text(kline(t=7))
        time.sleep(3)

    p = peers(handler)
    f = BinanceFeed("btcusdt", 1, p.url)
    for _ in bad:
        with pytest.raises(RuntimeError, match=f"^{CLOSED}$"):
            f.next(timeout_ms=3000)
        assert f.next(timeout_ms=3000)[6] == 7


def test_message_edge_values(peers):
    msgs = [
        kline(o="1e3", h="1e3", l="+5", c="+5", v="-0"),
        kline(symbol="\u00c4BC\u03a3", extra={"n": 1}),
        json.dumps({"stream": "s", "data": {"e": "kline", "E": 1, "s": "Q",
                                            "k": [5, 6, "q", "x", "1", "2", "3", "0.5", "4", True]}}),
        json.dumps({"data": {"e": "trade", "k": "junk"}}),
        json.dumps({"data": "kline"}),
        kline(t=-9223372036854775808),
    ]

    def handler(c):
        c.handshake()
        for m in msgs:
            c.text(m)
        time.sleep(3)

    p = peers(handler)
    f = BinanceFeed("btcusdt", 1, p.url)
    r = f.next(timeout_ms=3000)
    assert r[1:5] == (1000.0, 1000.0, 5.0, 5.0) and str(r[5]) == "-0.0"
    assert f.next(timeout_ms=3000)[0] == "\u00e4bc\u03c2"
    assert f.next(timeout_ms=3000) == ("q", 1.0, 3.0, 0.5, 2.0, 4.0, 5, True)
    assert f.next(timeout_ms=3000)[6] == -9223372036854775808


# ---------------------------------------------------------------- keep-alive, close, reconnect


def test_ping_answered_with_same_payload(peers):
    got = queue.Queue()

    def handler(c):
        c.handshake()
        c.send(9, b"abc")
        got.put(c.recv_frame())
        c.send(10, b"unasked pong")  # ignored
        c.text(kline())
        time.sleep(2)

    p = peers(handler)
    f = BinanceFeed("btcusdt", 1, p.url)
    assert f.next(timeout_ms=3000)[0] == "btcusdt"
    assert got.get(timeout=3) == (10, b"abc")


def test_close_sends_close_and_ends_the_stream(peers):
    got = queue.Queue()

    def handler(c):
        c.handshake()
        c.text(kline())
        got.put(c.recv_frame())
        c.send(8, b"")
        time.sleep(1)

    p = peers(handler)
    f = BinanceFeed("btcusdt", 1, p.url)
    assert f.close() is None
    assert got.get(timeout=5) == (8, b"")
    # Closed: messages still waiting are not read.
    for _ in range(2):
        with pytest.raises(RuntimeError, match=f"^{CLOSED}$"):
            f.next(timeout_ms=0)
    assert f.close() is None


def test_server_close_leads_to_a_reconnect(peers):
    def first(c):
        c.handshake()
        c.text(kline(t=1))
        c.send(8, b"\x03\xe8")
        try:
            c.recv_frame(2)  # the client's answer
        except Exception:  # noqa: BLE001
            pass

    def second(c):
        c.handshake()
        c.text(kline(t=2))
        time.sleep(5)

    p = peers(first, second)
    f = BinanceFeed("btcusdt", 1, p.url)
    assert f.next(timeout_ms=3000)[6] == 1
    t0 = time.monotonic()
    assert f.next(timeout_ms=5000)[6] == 2
    assert time.monotonic() - t0 >= 0.9  # the first back-off delay came first
    assert len(p.conns) == 2
    assert p.conns[1].request_line == p.conns[0].request_line


def test_reconnect_progress_survives_short_calls(peers):
    """The first back-off delay is 1 s; calls of 200 ms carry it on."""
    def dropped(c):
        c.handshake()
        c.text(kline(t=1))

    def second(c):
        c.handshake()
        c.text(kline(t=2))
        time.sleep(5)

    p = peers(dropped, second)
    f = BinanceFeed("btcusdt", 1, p.url)
    assert f.next(timeout_ms=3000)[6] == 1
    nones = 0
    end = time.monotonic() + 6
    while time.monotonic() < end:
        r = f.next(timeout_ms=200)
        if r is not None:
            break
        nones += 1
    assert r is not None and r[6] == 2 and nones >= 3


def test_failed_reconnect_reports_closed_and_stays_open(peers):
    """A peer that drops the connection and then refuses upgrades: the run of six
    attempts takes 61 s with the default delays, so only its start is checked
    here (the whole run is checked natively with short delays)."""
    def dropped(c):
        c.handshake()
        c.text(kline(t=1))

    def refuse(c):
        c.read_request()
        c.upgrade("503 Service Unavailable", [("Content-Length", "0")])

    p = peers(dropped, refuse)
    f = BinanceFeed("btcusdt", 1, p.url)
    assert f.next(timeout_ms=3000)[6] == 1
    assert f.next(timeout_ms=1500) is None  # waiting, then the first attempt fails
    assert len(p.conns) == 2


# ---------------------------------------------------------------- time limits and threads


def test_timeouts(peers):
    p = peers(hold(5))
    f = BinanceFeed("btcusdt", 1, p.url)
    for t in (0, -5, float("nan"), 0.9, 2.9):
        t0 = time.monotonic()
        assert f.next(timeout_ms=t) is None
        assert time.monotonic() - t0 < 0.5
    t0 = time.monotonic()
    assert f.next(timeout_ms=300) is None
    assert 0.25 <= time.monotonic() - t0 < 2
    assert f.next(300) is None
    with pytest.raises(TypeError) as e:
        f.next(timeout_ms=None)
    assert "while processing 'timeout_ms'" in str(e.value.__notes__)
    with pytest.raises(TypeError):
        f.next("1")
    assert f.next(timeout_ms=0) is None  # still usable
    f.close()


def test_ready_kline_returned_with_zero_timeout(peers):
    def handler(c):
        c.handshake()
        c.text(kline(t=3))
        time.sleep(3)

    p = peers(handler)
    f = BinanceFeed("btcusdt", 1, p.url)
    time.sleep(0.3)
    assert f.next(timeout_ms=0)[6] == 3


def test_next_releases_the_lock_and_holds_the_object(peers):
    p = peers(hold(5))
    f = BinanceFeed("btcusdt", 1, p.url)
    ticks = []
    errors = []
    started = threading.Event()

    def waiter():
        started.set()
        f.next(timeout_ms=1500)

    t = threading.Thread(target=waiter)
    t.start()
    started.wait()
    time.sleep(0.2)
    end = time.monotonic() + 0.5
    while time.monotonic() < end:
        ticks.append(1)
        time.sleep(0.01)
    for call in (f.close, lambda: f.next(0)):
        try:
            call()
        except RuntimeError as e:
            errors.append(str(e))
    t.join()
    assert len(ticks) > 10
    assert errors == ["Already borrowed", "Already borrowed"]
    f.close()


def test_constructor_releases_the_lock_while_connecting(peers):
    def slow(c):
        c.read_request()
        time.sleep(0.8)
        c.upgrade()
        time.sleep(2)

    p = peers(slow)
    ticks = []
    stop = threading.Event()

    def counter():
        while not stop.is_set():
            ticks.append(1)
            time.sleep(0.01)

    t = threading.Thread(target=counter)
    t.start()
    f = BinanceFeed("btcusdt", 1, p.url)
    stop.set()
    t.join()
    assert len(ticks) > 20
    f.close()


# ---------------------------------------------------------------- constructor failures


@pytest.mark.parametrize("args,exc,text", [
    (("BTCUSDT", 16), ValueError, "unknown interval code (expected 0..=15)"),
    (("", 16), ValueError, "unknown interval code (expected 0..=15)"),
    (("BTCUSDT", 255), ValueError, "unknown interval code (expected 0..=15)"),
    ((" , ,\t", 1), ValueError, "at least one symbol is required"),
    (("", 1), ValueError, "at least one symbol is required"),
    (("BTCUSDT", -1), OverflowError, "number too small to fit in target type"),
    (("BTCUSDT", 256), OverflowError, "number too large to fit in target type"),
    (("BTCUSDT", 1, ""), ValueError, "malformed payload: relative URL without a base"),
    (("BTCUSDT", 1, "wss://:5"), ValueError, "malformed payload: empty host"),
    (("BTCUSDT", 1, "ws://127.0.0.1:99999"), ValueError, "malformed payload: invalid port number"),
    (("BTCUSDT", 1, "wss://a b"), ValueError, "malformed payload: invalid domain character"),
    (("BTCUSDT", 1, "http://127.0.0.1"), ValueError, "websocket error: URL error: URL scheme not supported"),
    (("BTCUSDT", 1, "foo://"), ValueError, "websocket error: URL error: URL contains empty host name"),
    (("BTCUSDT", 1, "foo:"), ValueError, "websocket error: URL error: No host name in the URL"),
    (("BTCUSDT", 1, "foo:x"), ValueError, "websocket error: URL error: No host name in the URL"),
    (("BTCUSDT", 1, "ws://127.0.0.1:1"), ValueError, "websocket error: IO error: Connection refused (os error 111)"),
])
def test_constructor_errors(args, exc, text):
    with pytest.raises(exc) as e:
        BinanceFeed(*args)
    assert str(e.value) == text


def test_constructor_argument_errors():
    with pytest.raises(TypeError) as e:
        BinanceFeed(["BTCUSDT"], 1)
    assert "while processing 'symbols'" in e.value.__notes__[0]
    with pytest.raises(TypeError) as e:
        BinanceFeed("BTCUSDT", 1.0)
    assert "while processing 'interval'" in e.value.__notes__[0]
    with pytest.raises(OverflowError) as e:
        BinanceFeed("BTCUSDT", -1)
    assert "while processing 'interval'" in e.value.__notes__[0]
    with pytest.raises(TypeError) as e:
        BinanceFeed("BTCUSDT", 1, 5)
    assert "while processing 'base_url'" in e.value.__notes__[0]
    for bad in [(), ("a",), ("a", 1, None, 2)]:
        with pytest.raises(TypeError):
            BinanceFeed(*bad)
    with pytest.raises(TypeError):
        BinanceFeed("a", 1, url="x")
    # The argument types are checked before the interval's range.
    with pytest.raises(TypeError):
        BinanceFeed(5, 99)


def test_url_too_long(peers):
    p = peers(hold(2))
    base = p.url
    fixed = len(base) + len("/stream?streams=") + len("@kline_1m")
    ok = "a" * (65534 - fixed)
    f = BinanceFeed(ok, 1, base)
    f.close()
    with pytest.raises(ValueError) as e:
        BinanceFeed(ok + "a", 1, base)
    assert str(e.value) == "websocket error: HTTP format error: uri too long"


def answer(status="101 Switching Protocols", headers=None, drop=False):
    def handler(c):
        c.read_request()
        if drop:
            c.sock.sendall(b"HTTP/1.1 101 Switching")
            return
        hs = headers(c) if callable(headers) else headers
        c.upgrade(status, hs)

    return handler


PROTO = "websocket error: WebSocket protocol error: "


@pytest.mark.parametrize("handler,text", [
    (answer("404 Not Found", [("Content-Length", "0")]), "websocket error: HTTP error: 404 Not Found"),
    (answer("200 OK", [("Content-Length", "0")]), "websocket error: HTTP error: 200 OK"),
    (answer(drop=True), PROTO + "Handshake not finished"),
    (answer(headers=lambda c: [("Connection", "Upgrade"), ("Sec-WebSocket-Accept", c.accept_key())]),
     PROTO + 'No "Upgrade: websocket" header'),
    (answer(headers=lambda c: [("Upgrade", "h2c"), ("Connection", "Upgrade"), ("Sec-WebSocket-Accept", c.accept_key())]),
     PROTO + 'No "Upgrade: websocket" header'),
    (answer(headers=lambda c: [("Upgrade", "WebSocket"), ("Sec-WebSocket-Accept", c.accept_key())]),
     PROTO + 'No "Connection: upgrade" header'),
    (answer(headers=lambda c: [("Upgrade", "websocket"), ("Connection", "keep-alive, Upgrade"),
                               ("Sec-WebSocket-Accept", c.accept_key())]),
     PROTO + 'No "Connection: upgrade" header'),
    (answer(headers=[("Upgrade", "websocket"), ("Connection", "upgrade")]),
     PROTO + 'Key mismatch in "Sec-WebSocket-Accept" header'),
    (answer(headers=[("Upgrade", "websocket"), ("Connection", "upgrade"), ("Sec-WebSocket-Accept", "AAAA")]),
     PROTO + 'Key mismatch in "Sec-WebSocket-Accept" header'),
    (answer(headers=lambda c: [("Upgrade", "websocket"), ("Connection", "UPGRADE"),
                               ("Sec-WebSocket-Accept", c.accept_key()), ("Sec-WebSocket-Protocol", "chat")]),
     PROTO + "SubProtocol error: Server sent a subprotocol but none was requested"),
])
def test_handshake_failures(peers, handler, text):
    p = peers(handler)
    with pytest.raises(ValueError) as e:
        BinanceFeed("btcusdt", 1, p.url)
    assert str(e.value) == text


def test_bytes_after_the_response_head_are_kept(peers):
    def handler(c):
        c.read_request()
        head = (f"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                f"Sec-WebSocket-Accept: {c.accept_key()}\r\n\r\n").encode()
        c.sock.sendall(head + frame(1, kline(t=11).encode()))
        time.sleep(2)

    p = peers(handler)
    f = BinanceFeed("btcusdt", 1, p.url)
    assert f.next(timeout_ms=3000)[6] == 11


def test_oversized_message_drops_the_connection(peers):
    """A message above the 8 MiB limit ends that connection; the feed reconnects."""
    def big(c):
        c.handshake()
        c.text("[" + " " * (8 * 1024 * 1024) + "]")
        time.sleep(3)

    def second(c):
        c.handshake()
        c.text(kline(t=9))
        time.sleep(3)

    p = peers(big, second)
    f = BinanceFeed("btcusdt", 1, p.url)
    assert wait_event(f, 8)[6] == 9


# ---------------------------------------------------------------- TLS


def _make_cert(common_name, issuer_key=None, issuer_name=None, ca=False, ip=None):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common_name)])
    now = datetime.datetime.now(datetime.timezone.utc)
    b = (x509.CertificateBuilder().subject_name(name).issuer_name(issuer_name or name)
         .public_key(key.public_key()).serial_number(x509.random_serial_number())
         .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=2))
         .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True))
    if ca:
        b = b.add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True, crl_sign=True,
                                          content_commitment=False, key_encipherment=False, data_encipherment=False,
                                          key_agreement=False, encipher_only=False, decipher_only=False), critical=True)
        b = b.add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False)
    else:
        b = b.add_extension(x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address(ip))]), critical=False)
    return key, b.sign(issuer_key or key, hashes.SHA256())


@pytest.fixture(scope="session")
def tls_files(tmp_path_factory):
    """The test authorities and server certificates (with their private keys),
    removed when the session ends."""
    pytest.importorskip("cryptography")
    from cryptography.hazmat.primitives import serialization

    d = tmp_path_factory.mktemp("live-certs")
    ca_key, ca = _make_cert("quorix test CA", ca=True)
    other_key, other = _make_cert("another CA", ca=True)
    srv_key, srv = _make_cert("127.0.0.1", ca_key, ca.subject, ip="127.0.0.1")
    wrong_key, wrong = _make_cert("127.0.0.2", ca_key, ca.subject, ip="127.0.0.2")
    stranger_key, stranger = _make_cert("127.0.0.1", other_key, other.subject, ip="127.0.0.1")

    def write(name, key, cert):
        kp, cp = d / (name + ".key"), d / (name + ".pem")
        kp.write_bytes(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                         serialization.NoEncryption()))
        cp.write_bytes(cert.public_bytes(serialization.Encoding.PEM))
        return str(cp), str(kp)

    files = {n: write(n, k, c) for n, k, c in [("ca", ca_key, ca), ("server", srv_key, srv),
                                               ("wrong", wrong_key, wrong), ("stranger", stranger_key, stranger)]}
    try:
        yield files
    finally:
        shutil.rmtree(d, ignore_errors=True)


def server_context(files, which):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(*files[which])
    return ctx


@pytest.fixture
def trust_test_ca(tls_files, monkeypatch):
    monkeypatch.setenv("SSL_CERT_FILE", tls_files["ca"][0])


def test_tls_klines(peers, tls_files, trust_test_ca):
    def handler(c):
        c.handshake()
        c.send(9, b"xyz")
        c.recv_frame()
        c.text(kline(t=21))
        time.sleep(3)

    p = peers(handler, tls=server_context(tls_files, "server"))
    f = BinanceFeed("btcusdt", 1, p.url)
    assert p.conns[0].header("Host") == f"127.0.0.1:{p.port}"
    assert p.conns[0].sock.server_hostname is None  # no server name for an address
    assert f.next(timeout_ms=3000)[6] == 21
    f.close()


@pytest.mark.parametrize("which", ["wrong", "stranger"])
def test_tls_certificate_refused(peers, tls_files, trust_test_ca, which):
    p = peers(hold(1), tls=server_context(tls_files, which))
    with pytest.raises(ValueError) as e:
        BinanceFeed("btcusdt", 1, p.url)
    assert str(e.value).startswith("websocket error: TLS error: ")
    assert "certificate verify failed" in str(e.value)


def test_tls_against_plain_peer(peers, trust_test_ca):
    def plain(c):
        c.sock.recv(1024)  # the client hello
        c.sock.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")

    p = peers(plain)
    with pytest.raises(ValueError) as e:
        BinanceFeed("btcusdt", 1, "wss://127.0.0.1:%d" % p.port)
    assert str(e.value).startswith("websocket error: TLS error: ")


# ---------------------------------------------------------------- the class itself


def test_class_texts(peers):
    assert BinanceFeed.__module__ == "quorix._quorix"
    assert BinanceFeed.__text_signature__ == "(symbols, interval, base_url=None)"
    assert BinanceFeed.__doc__.startswith("A live Binance kline feed (blocking poll).")
    assert BinanceFeed.next.__text_signature__ == "($self, timeout_ms=1000.0)"
    assert BinanceFeed.next.__doc__ == (
        "Poll for the next kline event, waiting up to `timeout_ms`. Returns a\n"
        "`(symbol, open, high, low, close, volume, open_time, is_closed)` tuple, or\n"
        "`None` on timeout (call again). Raises once the stream is closed.")
    assert BinanceFeed.close.__text_signature__ == "($self)"
    assert BinanceFeed.close.__doc__ == "Close the stream; subsequent `next` calls raise."
    assert q.__all__[q.__all__.index("BinanceFeed") + 1] == "fetch_binance_klines"
    p = peers(hold(2))
    f = BinanceFeed("a", 1, p.url)
    assert repr(f).startswith("<quorix._quorix.BinanceFeed object at ")
    for name in ("__iter__", "__enter__", "symbols", "interval"):
        assert not hasattr(f, name)
    f.close()


def test_dropping_the_object_sends_no_close(peers):
    got = queue.Queue()

    def handler(c):
        c.handshake()
        try:
            got.put(c.recv_frame(5))
        except Exception as e:  # noqa: BLE001
            got.put(type(e).__name__)

    p = peers(handler)
    f = BinanceFeed("a", 1, p.url)
    del f
    assert got.get(timeout=6) == "ConnectionError"


def test_line_breaks_cannot_reach_the_request(peers):
    p = peers(hold(2))
    f = BinanceFeed("a\r\nX-Evil: 1,b c", 1, base_url=p.url)
    c = p.conns[0]
    assert [k for k, _ in c.headers] == ["Host", "Connection", "Upgrade", "Sec-WebSocket-Version", "Sec-WebSocket-Key"]
    assert " " not in c.request_line.split(" ", 1)[1].rsplit(" ", 1)[0]
    assert "\r" not in c.request_line and "\n" not in c.request_line
    f.close()
    with pytest.raises(ValueError):
        BinanceFeed("a", 1, base_url=p.url.replace("127.0.0.1", "127.0.0.1\r\nX-Evil: 1"))


# ---------------------------------------------------------------- hostile peers, plain and TLS


@pytest.fixture(params=[False, True], ids=["plain", "tls"])
def hostile(request, peers):
    """Makes a peer over a plain or (trusted) TLS connection."""
    if not request.param:
        return lambda *handlers: peers(*handlers)
    files = request.getfixturevalue("tls_files")
    request.getfixturevalue("monkeypatch").setenv("SSL_CERT_FILE", files["ca"][0])
    return lambda *handlers: peers(*handlers, tls=server_context(files, "server"))


def refuse_with(head, body=b"", endless=False):
    """Answers the upgrade with raw `head` and `body` bytes; `endless` keeps
    sending `body` until the client hangs up (or 300 MB went out), otherwise
    the connection is held open. The client must not wait for either."""
    def handler(c):
        c.read_request()
        c.sock.sendall(head + body)
        if not endless:
            time.sleep(10)
            return
        block = body * max(1, 65536 // len(body))
        for _ in range(300 * 1024 * 1024 // len(block)):
            c.sock.sendall(block)
    return handler


@pytest.mark.parametrize("handler, text", [
    (refuse_with(b"HTTP/1.1 404 N\r\nContent-Length: 100000000000\r\n\r\n", b"abc"), "HTTP error: 404 N"),
    (refuse_with(b"HTTP/1.1 404 N\r\nContent-Length: 4294967296\r\n\r\n", b"z", endless=True),
     "HTTP error: 404 N"),
    (refuse_with(b"HTTP/1.1 404 N\r\nTransfer-Encoding: chunked\r\n\r\n", b"1\r\nz\r\n", endless=True),
     "HTTP error: 404 N"),
    (refuse_with(b"HTTP/1.1 404 N\r\nConnection: close\r\n\r\n", b"z", endless=True), "HTTP error: 404 N"),
    (refuse_with(b"HTTP/1.1 404 Nicht gefunden \xfc\xff\r\nContent-Length: 5\r\n\r\n", b"abcde"),
     "HTTP error: 404 Nicht gefunden \ufffd\ufffd"),
    (refuse_with(b"HTTP/1.1 200 OK\r\nContent-Length: 8000000\r\n\r\n", b"x"), "HTTP error: 200 OK"),
], ids=["huge-length", "streamed-length", "streamed-chunks", "to-end", "bad-utf8-reason", "ok-status"])
def test_refused_upgrade_reports_the_status_at_once(hostile, handler, text):
    """A refused upgrade is reported from its status line alone: the body is
    never read, whatever length it declares or however long it runs, and the
    reason phrase comes out as valid text."""
    p = hostile(handler)
    t0 = time.monotonic()
    with pytest.raises(ValueError) as e:
        BinanceFeed("btcusdt", 1, p.url)
    assert str(e.value) == "websocket error: " + text
    assert time.monotonic() - t0 < 5  # the peer holds on for 10 s or streams 300 MB


def padded(t, size):
    """A kline message of exactly `size` bytes."""
    short = kline(t=t, pad="")
    return kline(t=t, pad="x" * (size - len(short)))


def send_message(c, text, fragment=1 << 20):
    """One text message, in frames of at most `fragment` bytes."""
    data = text.encode()
    parts = [data[i:i + fragment] for i in range(0, len(data), fragment)] or [b""]
    for i, part in enumerate(parts):
        c.sock.sendall(frame(1 if i == 0 else 0, part, fin=i == len(parts) - 1))


def test_long_messages_up_to_the_limit(hostile):
    """Messages up to the 8 MiB message limit are delivered, however far past
    the 128 KiB read buffer; a longer one is refused with the message-too-big
    close code (1009) and the feed goes on over a new connection."""
    sizes = [140000, 1000000, 3000000, 8 * 1024 * 1024]
    closing = queue.Queue()

    def first(c):
        c.handshake()
        for i, size in enumerate(sizes):
            send_message(c, padded(i + 1, size))
        # The size is refused at the frame's head: the rest need not come.
        c.sock.sendall(bytes([0x81, 127]) + struct.pack(">Q", 9 * 1024 * 1024) + b"x" * 65536)
        while True:
            op, payload = c.recv_frame(30)
            if op == 8:
                closing.put(payload)
                return

    def second(c):
        c.handshake()
        c.text(kline(t=99))
        time.sleep(5)

    p = hostile(first, second)
    f = BinanceFeed("btcusdt", 1, p.url)
    for i in range(len(sizes)):
        assert f.next(timeout_ms=10000)[6] == i + 1
    assert wait_event(f, 15)[6] == 99
    assert closing.get(timeout=5)[:2] == struct.pack(">H", 1009)
    f.close()


@pytest.mark.parametrize("flood", ["ping", "other-messages"])
def test_flood_does_not_hold_next_past_its_limit(hostile, flood):
    """While the peer floods the connection with pings or with messages that
    are not klines, next(timeout_ms=100) still returns at its limit; the pings
    are answered meanwhile, and what comes after the flood is not lost."""
    stop = threading.Event()
    answered = []
    per_batch = 500
    one = frame(9, b"") if flood == "ping" else frame(1, json.dumps({"result": None, "id": 1}).encode())
    batch = one * per_batch

    def handler(c):
        c.handshake()
        end = time.monotonic() + 8
        sent = got = 0
        while not stop.is_set() and time.monotonic() < end:
            # Pings unanswered stay below 100000 (each pong is 6 bytes), so
            # the client never runs out of work and never falls far behind.
            behind = flood == "ping" and sent - got // 6 >= 100000
            if not behind:
                c.sock.sendall(batch)
                sent += per_batch
            c.sock.settimeout(0.005 if behind else 0)
            try:
                while True:
                    data = c.sock.recv(65536)
                    if not data:
                        break
                    got += len(data)
            except (BlockingIOError, TimeoutError, ssl.SSLWantReadError):
                pass
            finally:
                c.sock.settimeout(None)
        answered.append(got)
        c.text(kline(t=77))
        time.sleep(5)

    p = hostile(handler)
    f = BinanceFeed("btcusdt", 1, p.url)
    took = []
    for _ in range(5):
        t0 = time.monotonic()
        assert f.next(timeout_ms=100) is None
        took.append(time.monotonic() - t0)
    stop.set()
    assert wait_event(f, 10)[6] == 77
    # Each call ends at its limit give or take the loop's last handler; the
    # median allows for a loaded machine, the bound on every call for a
    # descheduled one.
    assert max(took) < 1.0, took
    assert sorted(took)[2] < 0.15, took
    if flood == "ping":
        assert answered[0] > 0  # pongs came back during the flood
