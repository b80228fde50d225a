"""fetch_binance_klines against real HTTP and HTTPS peers on 127.0.0.1.

The peers are raw sockets driven by the tests (optionally wrapped in TLS with a
certificate authority made here and passed through SSL_CERT_FILE), so each
test writes exactly the bytes it means: chunked and length-delimited bodies,
redirects, bad heads, stalls and hostile sizes.
"""
import collections
import datetime
import ipaddress
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import threading
import time

import pytest

import quorix as q

fetch = q.fetch_binance_klines
ROW = [1700000000000, "1.0", "2.0", "0.5", "1.5", "10", 1700000059999, "15", 3, "5", "7.5", "0"]
ROW_JSON = '[1700000000000,"1.0","2.0","0.5","1.5","10",1700000059999,"15",3,"5","7.5","0"]'
LIMIT = 10 * 1024 * 1024


# ---------------------------------------------------------------- certificates

def _make_ca_and_certs(directory):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    now = datetime.datetime.now(datetime.timezone.utc)

    def name(cn):
        return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)])

    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca = (x509.CertificateBuilder().subject_name(name("quorix test CA")).issuer_name(name("quorix test CA"))
          .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
          .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=2))
          .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
          .add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True, crl_sign=True,
                                       content_commitment=False, key_encipherment=False, data_encipherment=False,
                                       key_agreement=False, encipher_only=False, decipher_only=False), critical=True)
          .sign(ca_key, hashes.SHA256()))

    def leaf(stem, sans):
        key = ec.generate_private_key(ec.SECP256R1())
        cert = (x509.CertificateBuilder().subject_name(name(stem)).issuer_name(ca.subject)
                .public_key(key.public_key()).serial_number(x509.random_serial_number())
                .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=2))
                .add_extension(x509.SubjectAlternativeName(sans), critical=False)
                .add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
                .sign(ca_key, hashes.SHA256()))
        cert_path = os.path.join(directory, stem + ".pem")
        key_path = os.path.join(directory, stem + ".key")
        with open(cert_path, "wb") as f:
            f.write(cert.public_bytes(serialization.Encoding.PEM))
        with open(key_path, "wb") as f:
            f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                      serialization.NoEncryption()))
        return cert_path, key_path

    good = leaf("localhost", [x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))])
    other = leaf("other", [x509.DNSName("other.example"), x509.IPAddress(ipaddress.ip_address("10.9.8.7"))])
    ca_path = os.path.join(directory, "ca.pem")
    with open(ca_path, "wb") as f:
        f.write(ca.public_bytes(serialization.Encoding.PEM))
    return ca_path, good, other


Certs = collections.namedtuple("Certs", "ca good other")


@pytest.fixture(scope="session")
def certs(tmp_path_factory):
    """The test authority and two server certificates (with their private
    keys), removed when the session ends."""
    directory = tmp_path_factory.mktemp("fetch-certs")
    try:
        yield Certs(*_make_ca_and_certs(str(directory)))
    finally:
        shutil.rmtree(directory, ignore_errors=True)


@pytest.fixture
def trusted(certs, monkeypatch):
    """The test authority trusted for this test only: SSL_CERT_FILE is read by
    OpenSSL's default verify paths each time a client context is made."""
    monkeypatch.setenv("SSL_CERT_FILE", certs.ca)
    return certs


def _server_context(pair):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(*pair)
    return ctx


# ---------------------------------------------------------------- the peer

class Peer:
    """A loopback server: reads one request head per connection, records it,
    and runs the route named by the first path segment."""

    def __init__(self, tls=None):
        self.tls = tls
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(32)
        self.port = self.sock.getsockname()[1]
        self.routes = {}
        self.requests = []
        self.release = threading.Event()  # ends every stall
        threading.Thread(target=self._accept, daemon=True).start()

    def base(self, route, host="127.0.0.1"):
        scheme = "https" if self.tls else "http"
        return f"{scheme}://{host}:{self.port}/{route}"

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        try:
            conn.settimeout(20)
            if self.tls:
                conn = self.tls.wrap_socket(conn, server_side=True)
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                head += chunk
            lines = head.split(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
            method, target, _ = lines[0].split(" ")
            headers = [tuple(x.split(": ", 1)) for x in lines[1:]]
            self.requests.append((lines[0], headers))
            route = target.lstrip("/").split("/")[0]
            self.routes[route](conn, target)
        except (OSError, ssl.SSLError, ValueError, KeyError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def route(self, name, fn):
        self.routes[name] = fn
        return name


def reply(body, status="200 OK", headers=(), chunked=False, chunk=65536):
    if isinstance(body, str):
        body = body.encode()

    def send(conn, target):
        head = f"HTTP/1.1 {status}\r\n" + "".join(f"{k}: {v}\r\n" for k, v in headers)
        if chunked:
            conn.sendall((head + "Transfer-Encoding: chunked\r\n\r\n").encode())
            for i in range(0, len(body), chunk):
                part = body[i:i + chunk]
                conn.sendall(b"%x\r\n" % len(part) + part + b"\r\n")
            conn.sendall(b"0\r\n\r\n")
        else:
            conn.sendall((head + f"Content-Length: {len(body)}\r\n\r\n").encode() + body)
    return send


def raw(data):
    def send(conn, target):
        conn.sendall(data)
    return send


@pytest.fixture(scope="module")
def plain():
    p = Peer()
    yield p
    p.release.set()


@pytest.fixture(scope="module")
def secure_peer(certs):
    p = Peer(_server_context(certs.good))
    yield p
    p.release.set()


@pytest.fixture
def secure(secure_peer, trusted):
    return secure_peer


_names = iter(range(10 ** 6))


def route(peer, fn):
    return peer.route(f"r{next(_names)}", fn)


def fetch_error(*args, **kwargs):
    with pytest.raises(ValueError) as e:
        fetch(*args, **kwargs)
    return str(e.value)


# ---------------------------------------------------------------- the request

@pytest.mark.parametrize("args, kwargs, target", [
    (("btcusdt", 1, 500), {}, "/api/v3/klines?symbol=BTCUSDT&interval=1m&limit=500"),
    (("BtcUsdt", 15, 1), {"start_ms": 0, "end_ms": -5},
     "/api/v3/klines?symbol=BTCUSDT&interval=1M&limit=1&startTime=0&endTime=-5"),
    (("ethbtc", 11, 1000), {"end_ms": 1700000000000},
     "/api/v3/klines?symbol=ETHBTC&interval=12h&limit=1000&endTime=1700000000000"),
    (("straße", 0, 7), {"start_ms": 2 ** 63 - 1}, "/api/v3/klines?symbol=STRASSE&interval=1s&limit=7"
                                                 "&startTime=9223372036854775807"),
])
def test_request_line_and_headers(plain, args, kwargs, target):
    name = route(plain, reply("[]"))
    assert fetch(*args, base_url=plain.base(name), **kwargs) == []
    line, headers = plain.requests[-1]
    assert line == f"GET /{name}{target} HTTP/1.1"
    names = [k.lower() for k, _ in headers]
    assert dict((k.lower(), v) for k, v in headers)["host"] == f"127.0.0.1:{plain.port}"
    assert names.count("host") == 1 and "user-agent" in names
    assert not any("proxy" in n for n in names)


def test_trailing_slash_base_keeps_double_slash(plain):
    name = route(plain, reply("[]"))
    fetch("btcusdt", 1, 2, base_url=plain.base(name) + "/")
    assert plain.requests[-1][0].startswith(f"GET /{name}//api/v3/klines?symbol=BTCUSDT")


@pytest.mark.parametrize("symbol", ["BTC\r\nX-Injected: 1", "BTC\nX-Injected: 1", "BTC X-Injected:\r\n\r\n"])
def test_no_header_injection(plain, symbol):
    name = route(plain, reply("[]"))
    assert fetch(symbol, 1, 1, base_url=plain.base(name)) == []
    line, headers = plain.requests[-1]
    assert len(line.split(" ")) == 3
    assert not any(k.lower() == "x-injected" for k, _ in headers)
    assert "\r" not in line and "\n" not in line


def test_injection_through_the_base(plain):
    name = route(plain, reply("[]"))
    base = f"http://127.0.0.1:{plain.port}/{name}\r\nX-Injected: 1\r\n"
    fetch_error("btcusdt", 1, 1, base_url=base)  # the peer knows no such path and closes
    line, headers = plain.requests[-1]
    assert line == f"GET /{name}X-Injected:%201/api/v3/klines?symbol=BTCUSDT&interval=1m&limit=1 HTTP/1.1"
    assert not any(k.lower() == "x-injected" for k, _ in headers)


def test_proxy_environment_is_ignored(plain, monkeypatch):
    monkeypatch.setenv("http_proxy", "http://127.0.0.1:1")
    monkeypatch.setenv("HTTP_PROXY", "http://127.0.0.1:1")
    monkeypatch.setenv("ALL_PROXY", "http://127.0.0.1:1")
    name = route(plain, reply("[" + ROW_JSON + "]"))
    assert fetch("btcusdt", 1, 1, base_url=plain.base(name)) == [(1.0, 2.0, 0.5, 1.5, 10.0, 1700000000000)]


# ---------------------------------------------------------------- argument checks (no network)

@pytest.mark.parametrize("args, exc, text", [
    (("btcusdt", 16, 70000), ValueError, "unknown interval code (expected 0..=15)"),
    (("btcusdt", 1, 70000), ValueError, "limit must be in 1..=1000"),
    (("btcusdt", 1, 1001), ValueError, "malformed payload: limit must be in 1..=1000, got 1001"),
    (("btcusdt", 1, 0), ValueError, "malformed payload: limit must be in 1..=1000, got 0"),
    (("btcusdt", 1, 65535), ValueError, "malformed payload: limit must be in 1..=1000, got 65535"),
    (("btcusdt", 1, 65536), ValueError, "limit must be in 1..=1000"),
    (("btcusdt", 1, -1), OverflowError, "number too small to fit in target type"),
    (("btcusdt", 1, 2 ** 32), OverflowError, "number too large to fit in target type"),
    (("btcusdt", -1, 1), OverflowError, "number too small to fit in target type"),
    (("btcusdt", 256, 1), OverflowError, "number too large to fit in target type"),
])
def test_argument_checks(args, exc, text):
    # An unreachable base: these fail before any connection is tried.
    with pytest.raises(exc) as e:
        fetch(*args, base_url="http://127.0.0.1:9/")
    assert str(e.value) == text


@pytest.mark.parametrize("kwargs, param, exc", [
    ({"symbol": b"btc"}, "symbol", TypeError),
    ({"interval": 1.0}, "interval", TypeError),
    ({"limit": "5"}, "limit", TypeError),
    ({"start_ms": 2 ** 63}, "start_ms", OverflowError),
    ({"end_ms": 1.5}, "end_ms", TypeError),
    ({"base_url": 5}, "base_url", TypeError),
])
def test_argument_conversion_notes(kwargs, param, exc):
    args = {"symbol": "btcusdt", "interval": 1, "limit": 1, **kwargs}
    with pytest.raises(exc) as e:
        fetch(**args)
    assert e.value.__notes__ == [f"while processing '{param}'"]


def test_first_failing_parameter_is_reported():
    with pytest.raises(TypeError) as e:
        fetch(1, "x", "y")
    assert str(e.value) == "'int' object is not an instance of 'str'"
    assert e.value.__notes__ == ["while processing 'symbol'"]


def test_signature_and_registration():
    assert fetch.__text_signature__ == "(symbol, interval, limit, start_ms=None, end_ms=None, base_url=None)"
    assert fetch.__module__ == "quorix._quorix"
    names = q._quorix.__all__
    assert names[names.index("fetch_binance_klines") - 1] in ("BinanceFeed", "CandleReader")
    for doc_fact in ("case-insensitive", "0..=15", "1..=1000", "start_ms", "base_url", "releasing the interpreter lock"):
        assert doc_fact in fetch.__doc__
    with pytest.raises(TypeError, match=r"^fetch_binance_klines\(\) got an unexpected keyword argument 'x'$"):
        fetch("a", 1, 1, x=1)
    with pytest.raises(TypeError, match=r"^fetch_binance_klines\(\) missing 1 required positional argument: 'limit'$"):
        fetch("a", 1)
    with pytest.raises(TypeError, match=r"^fetch_binance_klines\(\) takes from 3 to 6 positional arguments"):
        fetch("a", 1, 1, None, None, None, None)


# ---------------------------------------------------------------- status, redirects, transport failures

def test_status_400(plain):
    name = route(plain, reply('{"code":-1121,"msg":"Invalid symbol."}', status="400 Bad Request"))
    text = fetch_error("nope", 1, 1, base_url=plain.base(name))
    assert text == f"HTTP error: {plain.base(name)}/api/v3/klines?symbol=NOPE&interval=1m&limit=1: status code 400"


def test_status_below_400_body_is_read(plain):
    name = route(plain, reply("[" + ROW_JSON + "]", status="203 Non-Authoritative Information"))
    assert len(fetch("x", 1, 1, base_url=plain.base(name))) == 1


def test_redirects_followed_up_to_five(plain):
    def hop(n):
        def send(conn, target):
            loc = f"/{names[n + 1]}{target[target.index('/api'):]}" if n + 1 < len(names) else None
            reply("[" + ROW_JSON + "]")(conn, target) if loc is None else \
                reply("", status="302 Found", headers=[("Location", loc)])(conn, target)
        return send
    names = [f"hop{next(_names)}" for _ in range(6)]
    for i, n in enumerate(names):
        plain.route(n, hop(i))
    assert fetch("x", 1, 1, base_url=plain.base(names[0])) == [(1.0, 2.0, 0.5, 1.5, 10.0, 1700000000000)]

    names = [f"hop{next(_names)}" for _ in range(7)]
    for i, n in enumerate(names):
        plain.route(n, hop(i))
    text = fetch_error("x", 1, 1, base_url=plain.base(names[0]))
    assert text.startswith("HTTP error: ") and "Too Many Redirects" in text


def test_redirect_then_status_names_both_urls(plain):
    final = route(plain, reply("", status="404 Not Found"))
    first = route(plain, reply("", status="301 Moved Permanently",
                               headers=[("Location", f"http://127.0.0.1:{plain.port}/{final}/x")]))
    text = fetch_error("x", 1, 1, base_url=plain.base(first))
    assert text == (f"HTTP error: http://127.0.0.1:{plain.port}/{final}/x: status code 404 (redirected from "
                    f"{plain.base(first)}/api/v3/klines?symbol=X&interval=1m&limit=1)")


def test_https_to_http_redirect_refused(plain, secure):
    target = route(plain, reply("[]"))
    before = len(plain.requests)
    start = route(secure, reply("", status="302 Found", headers=[("Location", plain.base(target))]))
    text = fetch_error("x", 1, 1, base_url=secure.base(start))
    assert text.startswith("HTTP error: ") and "https down to http" in text
    assert len(plain.requests) == before


def test_http_to_https_redirect_followed(plain, secure):
    target = route(secure, reply("[" + ROW_JSON + "]"))
    start = route(plain, reply("", status="307 Temporary Redirect", headers=[("Location", secure.base(target))]))
    assert len(fetch("x", 1, 1, base_url=plain.base(start))) == 1


def test_redirect_location_that_does_not_parse(plain):
    start = route(plain, raw(b"HTTP/1.1 302 Found\r\nLocation: http://[::1\xff/\r\nContent-Length: 0\r\n\r\n"))
    text = fetch_error("x", 1, 1, base_url=plain.base(start))
    assert text.endswith(": Bad Header: invalid redirect location 'http://[::1%FF/': invalid IPv6 address")


def test_redirect_to_another_scheme(plain):
    start = route(plain, reply("", status="302 Found", headers=[("Location", "ftp://127.0.0.1/x")]))
    assert "Unknown Scheme" in fetch_error("x", 1, 1, base_url=plain.base(start))


@pytest.mark.parametrize("base, part", [
    ("ftp://127.0.0.1/x", "ftp://127.0.0.1/x/api/v3/klines?symbol=X&interval=1m&limit=1: Unknown Scheme"),
    ("", "Bad URL: failed to parse URL: relative URL without a base"),
    ("https://:443", "Bad URL: failed to parse URL: empty host"),
    ("http://127.0.0.1:99999", "Bad URL: failed to parse URL: invalid port number"),
    ("http://[::1", "Bad URL: failed to parse URL: invalid IPv6 address"),
    ("http://256.0.0.1", "Bad URL: failed to parse URL: invalid IPv4 address"),
    ("http://a<b", "Bad URL: failed to parse URL: invalid domain character"),
])
def test_transport_failures(base, part):
    text = fetch_error("x", 1, 1, base_url=base)
    assert text.startswith("HTTP error: ") and part in text


def test_connection_refused():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()  # nothing listens there now
    text = fetch_error("x", 1, 1, base_url=f"http://127.0.0.1:{port}")
    assert text == (f"HTTP error: http://127.0.0.1:{port}/api/v3/klines?symbol=X&interval=1m&limit=1: "
                    "Connection Failed: Connect error: Connection refused (os error 111)")


@pytest.mark.parametrize("data, name", [
    (b"HTTP/1.1 2x0 OK\r\n\r\n", "Bad Status"),
    (b"HTP/1.1 200 OK\r\n\r\n", "Bad Status"),
    (b"HTTP/1.1 200 OK\r\nbad header line\r\n\r\n", "Bad Header"),
    (b"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", "Bad Header"),
    (b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", "Network Error"),
    (b"", "Network Error"),
])
def test_malformed_response_heads(plain, data, name):
    r = route(plain, raw(data))
    text = fetch_error("x", 1, 1, base_url=plain.base(r))
    assert text.startswith("HTTP error: ") and f": {name}" in text


# ---------------------------------------------------------------- bodies and sizes

@pytest.mark.parametrize("chunked", [False, True])
def test_body_forms(plain, chunked):
    rows = [ROW[:1] + [f"{i}.0", f"{i + 2}.0", f"{i}.0", f"{i + 1}.0", "3"] + ROW[6:] for i in range(1, 400)]
    import json
    for i, r in enumerate(rows):
        r[0] = 1700000000000 + 60000 * i
    name = route(plain, reply(json.dumps(rows), chunked=chunked, chunk=777))
    got = fetch("x", 1, 1000, base_url=plain.base(name))
    assert got == [(float(r[1]), float(r[2]), float(r[3]), float(r[4]), 3.0, r[0]) for r in rows]


def test_body_to_end_of_connection(plain):
    name = route(plain, raw(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n[" + ROW_JSON.encode() + b"]"))
    assert len(fetch("x", 1, 1, base_url=plain.base(name))) == 1


@pytest.mark.parametrize("chunked", [False, True])
def test_size_limit(plain, chunked):
    exact = b"[" + b" " * (LIMIT - 2) + b"]"
    name = route(plain, reply(exact, chunked=chunked))
    assert fetch("x", 1, 1, base_url=plain.base(name)) == []
    name = route(plain, reply(b"[" + b" " * (LIMIT - 1) + b"]", chunked=chunked))
    text = fetch_error("x", 1, 1, base_url=plain.base(name))
    assert text.startswith("I/O error: response too big")


@pytest.mark.parametrize("length", [LIMIT + 1, 2 ** 40, 2 ** 63])
def test_hostile_content_length(plain, length):
    name = route(plain, raw(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n[]" % length))
    assert fetch_error("x", 1, 1, base_url=plain.base(name)).startswith("I/O error: response too big")


@pytest.mark.parametrize("data", [
    b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[[1,",
    b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n[[1,2",
    b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffffffff\r\n",
])
def test_body_cut_short_or_lying(plain, data):
    name = route(plain, raw(data))
    assert fetch_error("x", 1, 1, base_url=plain.base(name)).startswith(("I/O error: ", "HTTP error: "))


_MIB = 1 << 20
_CHUNKED = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
# A fetch in a process of its own, so that its resident peak is its own.
_MEASURED_FETCH = r"""
import json, resource, sys
import quorix
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
try:
    quorix.fetch_binance_klines("x", 1, 1, base_url=sys.argv[1])
    error = None
except ValueError as e:
    error = str(e)
grown = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) / 1024
print(json.dumps({"error": error, "grown_mib": grown}))
"""


def endless(head, piece, most=300 * _MIB):
    """A route that sends `head`, then `piece` over and over until the client
    hangs up (or `most` bytes went out)."""
    block = piece * max(1, 65536 // len(piece))

    def send(conn, target):
        conn.sendall(head)
        sent = 0
        while sent < most:
            conn.sendall(block)
            sent += len(block)
    return send


@pytest.mark.parametrize("make, text", [
    (lambda: endless(_CHUNKED + b"1;e=", b"x"), "I/O error: response too big: a chunk header"),
    (lambda: endless(_CHUNKED + b"1;e=1", b";f=2"), "I/O error: response too big: a chunk header"),
    (lambda: endless(_CHUNKED, b"0"), "I/O error: response too big: a chunk header"),
    (lambda: endless(_CHUNKED + b"0\r\n", b"X-Trailer: a\r\n"), "I/O error: response too big: a chunk header"),
    (lambda: endless(b"HTTP/1.1 200 OK\r\n", b"X-Head: a\r\n"), "Bad Header: the response head is longer than"),
    (lambda: endless(b"HTTP/1.1 200 OK\r\nX-Head: ", b"a"), "Bad Header: the response head is longer than"),
    (lambda: reply(b"[" * 4700000 + b"]" * 4700000), "JSON decode error: recursion limit exceeded at line 1 column 129"),
], ids=["chunk-extension", "chunk-extensions", "zero-padded-size", "trailers", "head-lines", "head-line", "nesting"])
@pytest.mark.parametrize("tls", [False, True], ids=["plain", "tls"])
def test_hostile_peer_memory_stays_bounded(plain, secure, certs, make, text, tls):
    """Whatever a peer sends, the fetch holds about its limits: 64 KiB for the
    head, a chunk header or the trailers, 10 MiB for the body, and a tree no
    deeper than 128 levels. The peers send up to 300 MB unless the client
    hangs up first."""
    peer = secure if tls else plain
    name = route(peer, make())
    env = dict(os.environ, SSL_CERT_FILE=certs.ca)
    run = subprocess.run([sys.executable, "-c", _MEASURED_FETCH, peer.base(name)], env=env,
                         capture_output=True, text=True, timeout=240)
    assert run.returncode == 0, run.stderr
    out = json.loads(run.stdout)
    assert text in (out["error"] or ""), out
    assert out["grown_mib"] < 100, out


def test_stalled_peers_hold_only_their_own_thread(plain):
    """A peer that stalls mid-body and one that accepts TCP but never answers
    the TLS handshake, side by side: each fetch waits on its peer (the lock
    released) until the peer gives up. The 30 s limits themselves are checked
    natively with short settings."""
    def stall(conn, target):
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[[1700000000000,")
        time.sleep(1.5)
    name = route(plain, stall)
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(4)
    results = {}

    def hang_up():
        conn, _ = silent.accept()  # the client hello is never answered
        time.sleep(1.5)
        conn.close()

    def run(key, base):
        try:
            fetch("x", 1, 1, base_url=base)
        except ValueError as e:
            results[key] = str(e)
    threads = [threading.Thread(target=run, args=("body", plain.base(name))),
               threading.Thread(target=run, args=("handshake", f"https://127.0.0.1:{silent.getsockname()[1]}")),
               threading.Thread(target=hang_up)]
    ticks = 0
    for t in threads:
        t.start()
    while any(t.is_alive() for t in threads):
        ticks += 1
        time.sleep(0.01)
    silent.close()
    assert results["body"] == "I/O error: the connection closed before the response body was complete"
    assert results["handshake"].startswith("HTTP error: https://127.0.0.1:")
    assert "Connection Failed: TLS handshake failed" in results["handshake"]
    assert ticks > 50  # this thread ran the whole time


# ---------------------------------------------------------------- TLS

def test_https_with_test_authority(secure):
    name = route(secure, reply("[" + ROW_JSON + "]"))
    assert fetch("x", 1, 1, base_url=secure.base(name)) == [(1.0, 2.0, 0.5, 1.5, 10.0, 1700000000000)]
    name = route(secure, reply("[" + ROW_JSON + "]", chunked=True, chunk=5))
    assert len(fetch("x", 1, 1, base_url=secure.base(name, host="localhost"))) == 1
    assert secure.requests[-1][1][0] == ("Host", f"localhost:{secure.port}")


def test_server_name_sent_for_names_only(trusted):
    seen = []
    ctx = _server_context(trusted.good)
    ctx.sni_callback = lambda sock, server_name, c: seen.append(server_name)
    peer = Peer(ctx)
    try:
        name = route(peer, reply("[]"))
        fetch("x", 1, 1, base_url=peer.base(name, host="localhost"))
        fetch("x", 1, 1, base_url=peer.base(name, host="127.0.0.1"))
        assert seen == ["localhost", None]
    finally:
        peer.release.set()


def test_certificate_that_does_not_match(trusted):
    peer = Peer(_server_context(trusted.other))
    try:
        name = route(peer, reply("[]"))
        for host in ("127.0.0.1", "localhost"):
            text = fetch_error("x", 1, 1, base_url=peer.base(name, host=host))
            assert text.startswith("HTTP error: https://") and "Connection Failed: TLS handshake failed" in text
            assert "certificate verify failed" in text
        assert peer.requests == []
    finally:
        peer.release.set()


def test_plain_peer_behind_https_url():
    """A plain HTTP server answers the client hello with an HTTP error."""
    srv = socket.socket()
    srv.bind(("127.0.0.1", 0))
    srv.listen(1)

    def answer():
        conn, _ = srv.accept()
        conn.recv(4096)
        conn.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        conn.close()
    t = threading.Thread(target=answer)
    t.start()
    text = fetch_error("x", 1, 1, base_url=f"https://127.0.0.1:{srv.getsockname()[1]}/x")
    t.join()
    srv.close()
    assert "Connection Failed: TLS handshake failed" in text


# ---------------------------------------------------------------- rows

@pytest.mark.parametrize("body, text", [
    ("[]", None),
    ('[{"a":1}]', "JSON decode error: invalid type: map, expected tuple struct RawRestKline with 12 elements "
                  "at line 1 column 8"),
    ('{"a":1}', "JSON decode error: invalid type: map, expected a sequence at line 1 column 7"),
    ('[[1700000000000,1.5,"2","0.5","1.5","10",0,"0",0,"0","0","0"]]',
     "JSON decode error: invalid type: floating point `1.5`, expected a string at line 1 column 19"),
    ('[[1700000000000,"1","2","0.5","1.5","10",0,"0",0,"0","0"]]',
     "JSON decode error: invalid length 11, expected tuple struct RawRestKline with 12 elements at line 1 column 57"),
    ('[[1700000000000,"1","2","0.5","1.5","10",0,"0",0,"0","0","0",9]]',
     "JSON decode error: trailing characters at line 1 column 62"),
    ('[["1700000000000","1","2","0.5","1.5","10",0,"0",0,"0","0","0"]]',
     'JSON decode error: invalid type: string "1700000000000", expected i64 at line 1 column 17'),
    ('[[1.7e12,"1","2","0.5","1.5","10",0,"0",0,"0","0","0"]]',
     "JSON decode error: invalid type: floating point `1700000000000.0`, expected i64 at line 1 column 8"),
    ('[[9223372036854775808,"1","2","0.5","1.5","10",0,"0",0,"0","0","0"]]',
     "JSON decode error: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 21"),
    ('[]\n x', "JSON decode error: trailing characters at line 2 column 2"),
    ('[[1,"1","2"', None),
    ('[[1700000000000,"1.0","abc","0.5","1.5","10",0,"0",0,"0","0","0"]]', "malformed payload: bad high 'abc'"),
    ('[[1700000000000,"nan","2","0.5","1.5","10",0,"0",0,"0","0","0"]]',
     "indicator-core error: invalid candle: open, high, low, close must all be finite"),
    ('[[1,"1","2","0.5","1.5","-1",0,"0",0,"0","0","0"]]',
     "indicator-core error: invalid candle: volume must be non-negative"),
    ('[[1,"1","2","0.5","1.5"," 1",0,"0",0,"0","0","0"]]', "malformed payload: bad volume ' 1'"),
    ('[[-5,"1e0","+2",".5","1.","0",0,"0",0,"0","0","0"]]', None),
])
def test_rows(plain, body, text):
    name = route(plain, reply(body))
    if text is None and body.startswith('[[1,"1","2"'):
        assert fetch_error("x", 1, 1, base_url=plain.base(name)).startswith("JSON decode error: ")
    elif text is None:
        got = fetch("x", 1, 1, base_url=plain.base(name))
        assert got == [] if body == "[]" else got == [(1.0, 2.0, 0.5, 1.0, 0.0, -5)]
    else:
        assert fetch_error("x", 1, 1, base_url=plain.base(name)) == text


def test_first_failing_row_ends_the_fetch(plain):
    good = ROW_JSON
    bad = good.replace('"2.0"', '"0.1"')
    name = route(plain, reply(f"[{good},{bad},{good}]"))
    assert fetch_error("x", 1, 3, base_url=plain.base(name)) == "indicator-core error: invalid candle: high must be >= low"


def test_invalid_utf8_becomes_replacement(plain):
    name = route(plain, reply(b'[[1,"1\xff","2","0.5","1.5","1",0,"\xfe",0,"0","0","0"]]'))
    assert fetch_error("x", 1, 1, base_url=plain.base(name)) == "malformed payload: bad open '1\ufffd'"
    name = route(plain, reply(b'[[1,"1","2","0.5","1.5","1",0,"\xfe\xc3",0,"0","0","0"]]'))
    assert fetch("x", 1, 1, base_url=plain.base(name)) == [(1.0, 2.0, 0.5, 1.5, 1.0, 1)]


@pytest.mark.parametrize("depth, text", [
    (126, None),  # 128 levels with the body and the row
    (127, "JSON decode error: recursion limit exceeded at line 1 column 155"),
    (100000, "JSON decode error: recursion limit exceeded at line 1 column 155"),
])
def test_nesting_limit(plain, depth, text):
    """Nesting deeper than 128 levels is refused where it starts, even in an
    element the rows never read."""
    deep = "[" * depth + "]" * depth
    name = route(plain, reply(f'[[1,"1","2","0.5","1.5","1",{deep},"0",0,"0","0","0"]]'))
    if text is None:
        assert fetch("x", 1, 1, base_url=plain.base(name)) == [(1.0, 2.0, 0.5, 1.5, 1.0, 1)]
    else:
        assert fetch_error("x", 1, 1, base_url=plain.base(name)) == text


@pytest.mark.parametrize("body, text", [
    ("", "EOF while parsing a value at line 1 column 0"),
    ("  \n ", "EOF while parsing a value at line 2 column 1"),
    ("[", "EOF while parsing a list at line 1 column 1"),
    ('[[1,"1"', "EOF while parsing a list at line 1 column 7"),
    ("[[1,", "EOF while parsing a value at line 1 column 4"),
    ("[[1, true", "EOF while parsing a list at line 1 column 9"),
    ("[[1, tru", "EOF while parsing a value at line 1 column 8"),
    ("[[1.", "EOF while parsing a value at line 1 column 4"),
    ('[["ab', "EOF while parsing a string at line 1 column 5"),
    ('[["a\\', "EOF while parsing a string at line 1 column 5"),
    ("{", "EOF while parsing an object at line 1 column 1"),
    ('{"a"', "EOF while parsing an object at line 1 column 4"),
    ('{"a":', "EOF while parsing a value at line 1 column 5"),
    ('{"a":1', "EOF while parsing an object at line 1 column 6"),
    ('{"a":1,', "EOF while parsing a value at line 1 column 7"),
    ("[\n", "EOF while parsing a list at line 2 column 0"),
    ("[]]", "trailing characters at line 1 column 3"),
    ("[] []", "trailing characters at line 1 column 4"),
])
def test_body_that_ends_early(plain, body, text):
    """A body cut short says where the text ended and what was open there;
    only text after a complete value is "trailing"."""
    name = route(plain, reply(body))
    assert fetch_error("x", 1, 1, base_url=plain.base(name)) == "JSON decode error: " + text


def test_concurrent_fetches(plain, secure):
    results = []
    names = [route(p, reply("[" + ROW_JSON + "]")) for p in (plain, secure) for _ in range(4)]
    peers = [plain] * 4 + [secure] * 4

    def run(p, n):
        results.append(fetch("x", 1, 1, base_url=p.base(n)))
    threads = [threading.Thread(target=run, args=(p, n)) for p, n in zip(peers, names)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(results) == 8 and all(len(r) == 1 for r in results)


# ---------------------------------------------------------------- the frame's lock policy

def _run_while_ticking(fn):
    """Runs fn in a thread; returns (its outcome, how often this thread ran meanwhile)."""
    out = {}

    def run():
        try:
            out["value"] = fn()
        except BaseException as e:  # handed back to the test
            out["error"] = e
    t = threading.Thread(target=run)
    ticks = 0
    t.start()
    while t.is_alive():
        ticks += 1
        time.sleep(0.01)
    return out, ticks


def test_lock_released_methods_hold_the_borrow():
    probe = pytest.importorskip("_qx_frame_probe")
    p = probe.LockProbe()
    errors = []

    def busy():
        time.sleep(0.1)  # the other thread is inside wait() now
        for call in (p.calls, p.rest, lambda: p.wait(0), lambda: p.fail(0)):
            try:
                call()
            except RuntimeError as e:
                errors.append(str(e))
    checker = threading.Thread(target=busy)
    checker.start()
    out, ticks = _run_while_ticking(lambda: p.wait(0.6))
    checker.join()
    assert out["value"] == 1 and ticks > 20
    assert errors == ["Already mutably borrowed", "Already borrowed", "Already borrowed", "Already borrowed"]
    assert p.calls() == 1  # the borrow was cleared after the released call

    out, ticks = _run_while_ticking(p.rest)
    assert "error" not in out and ticks > 10 and p.calls() == 2
    with pytest.raises(RuntimeError, match="^probe failed after 3 calls$"):
        p.fail(0.01)
    assert p.calls() == 3  # cleared after a failure too
    with pytest.raises(TypeError) as e:
        p.wait("x")
    assert e.value.__notes__ == ["while processing 'seconds'"]
    assert p.calls() == 3


def test_lock_released_module_function():
    probe = pytest.importorskip("_qx_frame_probe")
    out, ticks = _run_while_ticking(lambda: probe.probe_sleep(0.4))
    assert out["value"] == "slept" and ticks > 15
    assert probe.probe_sleep(seconds=0, text="t") == "t"
    assert probe.probe_sleep.__text_signature__ == "(seconds, text=None)"
    with pytest.raises(ValueError, match="^probe_sleep failed$"):
        probe.probe_sleep(0, "fail")
    with pytest.raises(TypeError, match=r"^probe_sleep\(\) got multiple values for argument 'seconds'$"):
        probe.probe_sleep(0, seconds=1)
    with pytest.raises(TypeError) as e:
        probe.probe_sleep(0, text=3)
    assert e.value.__notes__ == ["while processing 'text'"]


def test_number_beyond_double_range(plain):
    body = '[[1,"1","2","0.5","1.5","1",1e999,"0",0,"0","0","0"]]'
    name = route(plain, reply(body))
    column = body.index("1e999") + len("1e999")
    assert fetch_error("x", 1, 1, base_url=plain.base(name)) == (
        f"JSON decode error: number out of range at line 1 column {column}")


def test_random_hostile_responses(plain):
    """Cut and mutated responses (heads, chunk sizes, bodies) end in a list or
    in one of the fetch's own errors, never in a crash or a hang."""
    import random
    rng = random.Random(17)
    body = ("[" + ROW_JSON + "," + ROW_JSON + "]").encode()
    chunked = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n%x\r\n%s\r\n%x\r\n%s\r\n0\r\n\r\n" % (
        10, body[:10], len(body) - 10, body[10:])
    sized = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body)
    alphabet = b"0123456789abcdefABCDEF\r\n :;-[]\",\x00\xff"
    for i in range(200):
        data = bytearray(rng.choice([chunked, sized]))
        for _ in range(rng.randint(1, 4)):
            at = rng.randrange(len(data))
            kind = rng.randrange(3)
            if kind == 0:
                del data[at:at + rng.randint(1, 4)]
            elif kind == 1:
                data[at:at] = bytes([rng.choice(alphabet)])
            else:
                data[at] = rng.choice(alphabet)
        name = route(plain, raw(bytes(data)))
        try:
            got = fetch("x", 1, 1, base_url=plain.base(name))
        except ValueError as e:
            assert str(e).startswith(("HTTP error: ", "I/O error: ", "JSON decode error: ", "malformed payload: bad ",
                                      "indicator-core error: ")), (bytes(data), str(e))
        else:
            assert isinstance(got, list)
