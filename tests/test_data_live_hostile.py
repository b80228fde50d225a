"""The live feed and the kline fetch against peers that bend the protocols:
a closing handshake the peer never finishes, floods of large messages, and
HTTP or upgrade answers with interim heads, codings or headers the client
never asked for. The loopback peers are those of test_data_live.py and
test_data_fetch.py."""
import socket
import ssl
import struct
import threading
import time

import pytest

from quorix import _quorix as q
from test_data_fetch import ROW_JSON, certs, fetch_error, plain, raw, route, secure, secure_peer, trusted  # noqa: F401
from test_data_live import PROTO, answer, frame, hostile, keep_open, kline, peers, tls_files, wait_event  # noqa: F401

BinanceFeed = q.BinanceFeed
fetch = q.fetch_binance_klines
ROW = (1.0, 2.0, 0.5, 1.5, 10.0, 1700000000000)


# ---------------------------------------------------------------- a closing handshake left unfinished


def masked_text(payload):
    """A text frame masked as only a client may send it."""
    key = b"\x01\x02\x03\x04"
    return bytes([0x81, 0x80 | len(payload)]) + key + bytes(b ^ key[i % 4] for i, b in enumerate(payload))


def held_after(fault):
    """Upgrades, sends kline 1, then `fault`, and holds the connection open
    reading whatever the client sends; it never sends a FIN or a TLS
    close_notify, not even after the client's own."""
    @keep_open
    def handler(c):
        c.handshake()
        c.text(kline(t=1))
        c.sock.sendall(fault)
        c.sock.settimeout(0.2)
        end = time.monotonic() + 12
        while time.monotonic() < end:
            try:
                if not c.sock.recv(65536):
                    return
            except (socket.timeout, ssl.SSLWantReadError):
                continue
            except (OSError, ssl.SSLError):
                return
    return handler


@pytest.mark.parametrize("fault", [
    frame(8, struct.pack(">H", 1000)),
    frame(8, struct.pack(">H", 1005)),
    frame(8, struct.pack(">H", 999)),
    frame(8, struct.pack(">H", 1000) + b"\xff"),
    masked_text(kline(t=5).encode()),
    frame(1, b"\xff\xfe"),
    frame(3, b""),
    bytes([0xC1, 1]) + b"x",
    bytes([0x81, 127]) + struct.pack(">Q", 1 << 62),
], ids=["close-1000", "close-1005", "close-999", "close-bad-reason", "masked", "bad-utf8", "opcode-3", "rsv1",
        "length-2^62"])
def test_unfinished_closing_handshake_leads_to_a_prompt_reconnect(hostile, fault):
    """After the peer's Close, or a protocol error that the client answers
    with its own Close, a peer that keeps the connection open costs a short
    wait: the connection is dropped and the next one is made on the first
    back-off delay, not after the 300 s read timeout."""
    def second(c):
        c.handshake()
        c.text(kline(t=2))
        time.sleep(10)

    p = hostile(held_after(fault), second)
    f = BinanceFeed("btcusdt", 1, p.url)
    assert f.next(timeout_ms=3000)[6] == 1
    t0 = time.monotonic()
    assert wait_event(f, 10)[6] == 2
    assert time.monotonic() - t0 < 10
    assert len(p.conns) == 2


# ---------------------------------------------------------------- time limits under large messages

# A message of 8 MiB, the message limit, that is valid JSON but no kline.
BIG = frame(1, b"[" + b"{}," * ((8 * 1024 * 1024 - 2) // 3 - 1) + b"{}]")


def flood_then(count, last):
    """Sends `count` (None: until told to stop) BIG messages, then the text
    `last`, and holds the connection."""
    stop = threading.Event()
    sent = threading.Event()

    def handler(c):
        c.handshake()
        n = 0
        while not stop.is_set() and (count is None or n < count):
            c.sock.sendall(BIG)
            n += 1
        c.text(last)
        sent.set()
        time.sleep(10)

    handler.stop, handler.sent = stop, sent
    return handler


def one_message_cost(peers):
    """How long a feed takes, on this machine as loaded now, to get through
    one BIG message (reading it and finding it is no kline) and a kline after
    it: what a call may run past its limit."""
    p = peers(flood_then(1, kline(t=1)))
    f = BinanceFeed("btcusdt", 1, p.url)
    t0 = time.monotonic()
    assert f.next(timeout_ms=30000)[6] == 1
    return time.monotonic() - t0


def overrun_bound(peers, before):
    """1 s, or twice the handling of one message when that is longer (a
    loaded machine, a slow reader): the cost is measured before and after the
    calls it bounds."""
    return max(1.0, 0.05 + 2 * max(before, one_message_cost(peers)))


def test_next_keeps_its_limit_under_a_flood_of_large_messages(peers):
    """Each call goes past its limit by the handling of one message at most,
    however many messages are waiting; the kline after the flood still comes."""
    cost = one_message_cost(peers)
    h = flood_then(None, kline(t=7))
    p = peers(h)
    f = BinanceFeed("btcusdt", 1, p.url)
    took = []
    try:
        for _ in range(10):
            t0 = time.monotonic()
            assert f.next(timeout_ms=50) is None
            took.append(time.monotonic() - t0)
    finally:
        h.stop.set()
    end = time.monotonic() + 30
    while time.monotonic() < end:
        r = f.next(timeout_ms=200)
        if r is not None:
            break
    assert r[6] == 7
    f.close()
    assert max(took) < overrun_bound(peers, cost), took


def test_buffered_kline_comes_back_with_zero_timeout(peers):
    """With a limit of 0 a call handles one message: a kline that waits behind
    large messages comes back after one call per message before it, and no
    call lasts long."""
    cost = one_message_cost(peers)
    h = flood_then(3, kline(t=8))
    p = peers(h)
    f = BinanceFeed("btcusdt", 1, p.url)
    calls = []
    r = None
    end = time.monotonic() + 30
    while r is None and time.monotonic() < end:
        t0 = time.monotonic()
        r = f.next(timeout_ms=0)
        calls.append(time.monotonic() - t0)
    assert r is not None and r[6] == 8
    assert h.sent.is_set() and len(calls) > 3
    f.close()
    assert max(calls) < overrun_bound(peers, cost), calls


def test_ready_kline_with_zero_timeout_behind_pings(peers):
    """A kline that is ready, even behind a few pings, is read by a call whose limit is 0."""
    def handler(c):
        c.handshake()
        c.sock.sendall(frame(9, b"a") + frame(9, b"b") + frame(1, kline(t=4, pad="x" * 100000).encode()))
        time.sleep(3)

    p = peers(handler)
    f = BinanceFeed("btcusdt", 1, p.url)
    time.sleep(0.5)
    assert f.next(timeout_ms=0)[6] == 4
    f.close()


# ---------------------------------------------------------------- the upgrade answer


@pytest.mark.parametrize("headers, text", [
    (lambda c: [("Upgrade", "websocket"), ("Connection", "Upgrade"), ("Sec-WebSocket-Accept", c.accept_key()),
                ("Sec-WebSocket-Extensions", "permessage-deflate")],
     PROTO + "Extension error: Server sent an extension but none was requested"),
    (lambda c: [("Upgrade", "websocket"), ("Connection", "Upgrade"), ("Sec-WebSocket-Accept", c.accept_key()),
                ("Sec-WebSocket-Accept", c.accept_key())],
     PROTO + 'Key mismatch in "Sec-WebSocket-Accept" header'),
    (lambda c: [("Upgrade", "websocket"), ("Connection", "Upgrade"), ("Sec-WebSocket-Accept", c.accept_key()),
                ("Sec-WebSocket-Accept", "AAAA")],
     PROTO + 'Key mismatch in "Sec-WebSocket-Accept" header'),
], ids=["unrequested-extension", "double-accept", "accept-then-wrong-accept"])
def test_upgrade_answers_that_are_refused(peers, headers, text):
    p = peers(answer(headers=headers))
    with pytest.raises(ValueError) as e:
        BinanceFeed("btcusdt", 1, p.url)
    assert str(e.value) == text


# ---------------------------------------------------------------- interim responses and transfer codings


def final(body=b"[" + ROW_JSON.encode() + b"]"):
    return b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body


@pytest.mark.parametrize("interim", [
    b"HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n",
    b"HTTP/1.1 100 Continue\r\n\r\n",
    b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 103 Early Hints\r\n\r\n",
], ids=["103", "100", "three"])
@pytest.mark.parametrize("tls", [False, True], ids=["http", "https"])
def test_interim_responses_are_passed_over(request, interim, tls):
    peer = request.getfixturevalue("secure" if tls else "plain")
    name = route(peer, raw(interim + final()))
    assert fetch("btcusdt", 1, 1, base_url=peer.base(name)) == [ROW]


def test_interim_responses_count_against_the_head_limit(plain):
    name = route(plain, raw(b"HTTP/1.1 103 Early Hints\r\n\r\n" * 3000 + final()))
    assert fetch_error("btcusdt", 1, 1, base_url=plain.base(name)).endswith(
        ": Bad Header: the response head is longer than 65536 bytes")


def chunked(body, coding):
    return (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: " + coding + b"\r\n\r\n" +
            b"%x\r\n" % len(body) + body + b"\r\n0\r\n\r\n")


@pytest.mark.parametrize("head", [
    b"Transfer-Encoding: gzip, chunked\r\n",
    b"Transfer-Encoding: chunked, chunked\r\n",
    b"Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n",
    b"Transfer-Encoding: gzip\r\n",
    b"Transfer-Encoding: identity\r\n",
], ids=["gzip-chunked", "chunked-twice", "two-fields", "gzip", "identity"])
def test_transfer_codings_other_than_chunked_are_refused(plain, head):
    body = b"[" + ROW_JSON.encode() + b"]"
    name = route(plain, raw(b"HTTP/1.1 200 OK\r\n" + head + b"\r\n" + b"%x\r\n" % len(body) + body + b"\r\n0\r\n\r\n"))
    text = fetch_error("btcusdt", 1, 1, base_url=plain.base(name))
    assert text.startswith("HTTP error: " + plain.base(name)) and ": Bad Header: unsupported transfer coding '" in text


def test_chunked_in_any_letter_case_is_read(plain):
    body = b"[" + ROW_JSON.encode() + b"]"
    name = route(plain, raw(chunked(body, b"Chunked")))
    assert fetch("btcusdt", 1, 1, base_url=plain.base(name)) == [ROW]


# ---------------------------------------------------------------- interim heads before the upgrade answer


def interim_then(interim, status="101 Switching Protocols", trickle=False):
    """Sends `interim`, then the answer with `status` (and a kline after a
    101), all at once or a byte at a time."""
    def handler(c):
        c.read_request()
        if status.startswith("101"):
            head = (f"HTTP/1.1 {status}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    f"Sec-WebSocket-Accept: {c.accept_key()}\r\n\r\n").encode()
            data = interim + head + frame(1, kline(t=6).encode())
        else:
            data = interim + f"HTTP/1.1 {status}\r\nContent-Length: 0\r\n\r\n".encode()
        if trickle:
            c.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            for i in range(len(data)):
                c.sock.sendall(data[i:i + 1])
        else:
            c.sock.sendall(data)
        time.sleep(3)
    return handler


@pytest.mark.parametrize("interim, trickle", [
    (b"HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n", False),
    (b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\n\r\n", False),
    (b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\n\r\n", True),
], ids=["103", "100-103", "trickled"])
def test_interim_heads_before_the_upgrade_answer_are_passed_over(hostile, interim, trickle):
    p = hostile(interim_then(interim, trickle=trickle))
    f = BinanceFeed("btcusdt", 1, p.url)
    assert f.next(timeout_ms=3000)[6] == 6
    p2 = hostile(interim_then(interim, "404 Not Found", trickle=trickle))
    with pytest.raises(ValueError) as e:
        BinanceFeed("btcusdt", 1, p2.url)
    assert str(e.value) == "websocket error: HTTP error: 404 Not Found"


def test_endless_interim_heads_before_the_upgrade_answer(peers):
    p = peers(interim_then(b"HTTP/1.1 103 Early Hints\r\n\r\n" * 3000))
    with pytest.raises(ValueError) as e:
        BinanceFeed("btcusdt", 1, p.url)
    assert str(e.value) == "websocket error: HTTP error: 103 Early Hints"
