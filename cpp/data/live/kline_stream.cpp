#include <utility>  // before Asio: its coroutine support uses std::exchange

#include "data/live/kline_stream.hpp"

#include <chrono>
#include <cstring>
#include <exception>
#include <netdb.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
// GCC 12 takes the copy of an empty boost::optional (the parser's content length) for a read of its unset value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/beast/http.hpp>
#pragma GCC diagnostic pop
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "data/live/tls.hpp"
#include "data/live/url.hpp"

namespace qx::data {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;

template <class T>
using awaitable = net::awaitable<T>;
constexpr auto use_awaitable = net::use_awaitable;

// Longest URL text the upgrade request may carry.
constexpr std::size_t MAX_URL_BYTES = 65534;
// The read buffer and the write buffer of every connection.
constexpr std::size_t IO_BUFFER_BYTES = 131072;
// How long `close` waits for its Close to go out and be answered; a peer
// that never answers costs this much, and is then dropped.
constexpr Duration CLOSE_WAIT = Duration::seconds(1);

// now + d, or the far future when that would not fit the clock.
Clock::time_point deadline_after(Duration d) {
    const Clock::time_point now = Clock::now();
    using namespace std::chrono;
    const auto room = duration_cast<seconds>(Clock::time_point::max() - now).count() - 1;
    if (d.secs >= static_cast<std::uint64_t>(room)) return Clock::time_point::max();
    return now + seconds(static_cast<std::int64_t>(d.secs)) + nanoseconds(d.nanos);
}

// ---------------------------------------------------------------- error texts

// "Connection refused (os error 111)" for a system error, else the message.
std::string io_text(const error_code& ec) {
    if (ec.category() == boost::system::system_category() || ec.category() == boost::system::generic_category())
        return "IO error: " + std::string(std::strerror(ec.value())) + " (os error " + std::to_string(ec.value()) + ")";
    if (ec == net::error::eof || ec == http::error::end_of_stream)
        return "IO error: unexpected end of file";
    return "IO error: " + ec.message();
}

// The system resolver's message for a failed lookup.
std::string lookup_text(const error_code& ec) {
    int eai = 0;
    if (ec.category() == net::error::get_netdb_category()) {
        if (ec == net::error::host_not_found) eai = EAI_NONAME;
        else if (ec == net::error::host_not_found_try_again) eai = EAI_AGAIN;
        else if (ec == net::error::no_data) eai = EAI_NODATA;
        else eai = EAI_FAIL;
    } else if (ec.category() == net::error::get_addrinfo_category()) {
        eai = ec.value();
    }
    const std::string detail = eai ? gai_strerror(eai) : ec.message();
    return "IO error: failed to lookup address information: " + detail;
}

DataError ws_error(std::string text) { return DataError::websocket(std::move(text)); }

bool iequals(beast::string_view a, const char* b) { return beast::iequals(a, beast::string_view(b)); }

// The upgrade response checked in the order users are told about: status,
// Upgrade, Connection, the accept key, no subprotocol. `ec` is the
// websocket client's own verdict (it checks the accept key).
std::optional<std::string> handshake_problem(const websocket::response_type& res, const error_code& ec) {
    if (res.result_int() != 101) {
        std::string reason(res.reason());
        if (reason.empty()) reason = std::string(http::obsolete_reason(res.result()));
        return "HTTP error: " + std::to_string(res.result_int()) + " " + reason;
    }
    const auto up = res.find(http::field::upgrade);
    if (up == res.end() || !iequals(up->value(), "websocket"))
        return std::string("WebSocket protocol error: No \"Upgrade: websocket\" header");
    const auto conn = res.find(http::field::connection);
    if (conn == res.end() || !iequals(conn->value(), "upgrade"))
        return std::string("WebSocket protocol error: No \"Connection: upgrade\" header");
    if (ec == websocket::error::no_sec_accept || ec == websocket::error::bad_sec_accept)
        return std::string("WebSocket protocol error: Key mismatch in \"Sec-WebSocket-Accept\" header");
    if (res.find(http::field::sec_websocket_protocol) != res.end())
        return std::string("WebSocket protocol error: SubProtocol error: Server sent a subprotocol but none was requested");
    if (ec) return "WebSocket protocol error: " + ec.message();
    return std::nullopt;
}

// ---------------------------------------------------------------- connections

// A failed TLS handshake: the certificate verdict when verification failed,
// else OpenSSL's description of the error.
std::string tls_failure(SSL* ssl, const error_code& ec) {
    const long v = SSL_get_verify_result(ssl);
    if (v != X509_V_OK) {
        ERR_clear_error();
        return std::string("certificate verify failed: ") + X509_verify_cert_error_string(v);
    }
    ERR_clear_error();
    return ec.message();
}

using PlainWs = websocket::stream<tcp::socket>;
using TlsWs = websocket::stream<net::ssl::stream<tcp::socket>>;

// One connection: a plain or a TLS websocket (the TLS context outlives it).
struct Conn {
    std::unique_ptr<net::ssl::context> ctx;
    std::unique_ptr<PlainWs> plain;
    std::unique_ptr<TlsWs> tls;

    tcp::socket& socket() { return plain ? plain->next_layer() : tls->next_layer().next_layer(); }
    void shut() {
        error_code ignored;
        socket().close(ignored);
    }
};

template <class Ws>
void apply_settings(Ws& ws, const BinanceConfig& cfg) {
    const std::uint64_t max_msg = cfg.max_message_size;
    ws.read_message_max(static_cast<std::size_t>(max_msg));
    ws.write_buffer_bytes(IO_BUFFER_BYTES);
    ws.auto_fragment(false);
    websocket::stream_base::timeout t{};
    t.handshake_timeout = websocket::stream_base::none();
    t.idle_timeout = websocket::stream_base::none();
    t.keep_alive_pings = false;
    ws.set_option(t);
}

// The upgrade request with exactly the headers, in the order, users are told.
template <class Ws>
void set_request_headers(Ws& ws) {
    ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
        const std::string key(req[http::field::sec_websocket_key]);
        req.erase(http::field::upgrade);
        req.erase(http::field::connection);
        req.erase(http::field::sec_websocket_key);
        req.erase(http::field::sec_websocket_version);
        req.set(http::field::connection, "Upgrade");
        req.set(http::field::upgrade, "websocket");
        req.set(http::field::sec_websocket_version, "13");
        req.set(http::field::sec_websocket_key, key);
    }));
}

template <class Ws>
awaitable<std::optional<std::string>> ws_handshake(Ws& ws, const std::string& host, const std::string& target) {
    set_request_headers(ws);
    websocket::response_type res;
    error_code ec;
    co_await ws.async_handshake(res, host, target, net::redirect_error(use_awaitable, ec));
    if (ec == http::error::end_of_stream || ec == http::error::partial_message || ec == net::error::eof ||
        ec == net::ssl::error::stream_truncated)
        co_return std::string("WebSocket protocol error: Handshake not finished");
    if (ec && ec.category() != websocket::make_error_code(websocket::error::no_sec_accept).category())
        co_return io_text(ec);
    co_return handshake_problem(res, ec);
}

// One connection attempt's own state, so that a deadline or `close` can
// abandon it: whatever it has opened is closed, and a lookup already handed
// to the resolver's worker finishes there with its answer thrown away.
struct Attempt {
    explicit Attempt(net::io_context& io) : resolver(io), signal(io) {}
    tcp::resolver resolver;
    net::steady_timer signal;  // wakes the waiting side when the attempt is done
    std::shared_ptr<Conn> conn;
    std::unique_ptr<tcp::socket> socket;
    bool aborted = false, done = false;
    std::variant<std::shared_ptr<Conn>, DataError> result = DataError::websocket("");

    void abort() {
        aborted = true;
        resolver.cancel();
        error_code ignored;
        if (socket) socket->close(ignored);
        if (conn) conn->shut();
        signal.cancel();
    }
};

// GCC 12 pairs Asio's frame operator delete with the ::operator new inlined from the frame's own operator new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
awaitable<std::variant<std::shared_ptr<Conn>, DataError>> attempt_body(std::shared_ptr<Attempt> a,
                                                                      std::vector<std::string> symbols,
                                                                      Interval interval, BinanceConfig cfg) {
    net::io_context& io = static_cast<net::io_context&>(a->resolver.get_executor().context());
    const std::string text = stream_url(cfg.base_url, symbols, interval);
    live::Url url;
    std::string why;
    if (!live::parse_url(text, url, why)) co_return DataError::malformed(why);
    if (url.href().size() > MAX_URL_BYTES) co_return ws_error("HTTP format error: uri too long");
    if (url.host_kind == live::HostKind::None) co_return ws_error("URL error: No host name in the URL");
    if (url.host.empty()) co_return ws_error("URL error: URL contains empty host name");
    const bool secure = url.scheme == "wss";
    const bool known = secure || url.scheme == "ws";
    if (!known && !url.port) co_return ws_error("URL error: URL scheme not supported");
    const std::uint16_t port = url.port ? *url.port : (secure ? 443 : 80);
    const std::string host_header = url.authority();
    const std::string target = url.target();

    // Addresses: a literal is used as it is, a name goes to the resolver's worker.
    const std::string bare = url.connect_host();
    std::vector<tcp::endpoint> endpoints;
    error_code ec;
    const net::ip::address literal = net::ip::make_address(bare, ec);
    if (!ec) {
        endpoints.emplace_back(literal, port);
    } else {
        ec = {};
        auto found = co_await a->resolver.async_resolve(bare, std::to_string(port), tcp::resolver::numeric_service,
                                                        net::redirect_error(use_awaitable, ec));
        if (a->aborted) co_return ws_error("IO error: abandoned");
        if (ec) co_return ws_error(lookup_text(ec));
        for (const auto& e : found) endpoints.push_back(e.endpoint());
        if (endpoints.empty()) co_return ws_error("IO error: could not resolve to any address");
    }

    error_code last;
    bool connected = false;
    for (const tcp::endpoint& ep : endpoints) {
        a->socket = std::make_unique<tcp::socket>(io);
        error_code oe;
        a->socket->open(ep.protocol(), oe);
        if (oe) {
            last = oe;
            continue;
        }
        ec = {};
        co_await a->socket->async_connect(ep, net::redirect_error(use_awaitable, ec));
        if (a->aborted) co_return ws_error("IO error: abandoned");
        if (!ec) {
            connected = true;
            break;
        }
        last = ec;
        error_code ignored;
        a->socket->close(ignored);
    }
    if (!connected) co_return ws_error(io_text(last));
    if (!known) {
        a->socket->close(ec);
        co_return ws_error("URL error: URL scheme not supported");
    }

    auto conn = std::make_shared<Conn>();
    a->conn = conn;
    if (!secure) {
        conn->plain = std::make_unique<PlainWs>(std::move(*a->socket));
        a->socket.reset();
        apply_settings(*conn->plain, cfg);
        auto problem = co_await ws_handshake(*conn->plain, host_header, target);
        if (a->aborted) co_return ws_error("IO error: abandoned");
        if (problem) {
            conn->shut();
            co_return ws_error(std::move(*problem));
        }
        co_return conn;
    }

    SSL_CTX* ctx = live::new_client_context(why);
    if (!ctx) {
        a->socket->close(ec);
        co_return ws_error("TLS error: " + why);
    }
    conn->ctx = std::make_unique<net::ssl::context>(ctx);
    conn->tls = std::make_unique<TlsWs>(io, *conn->ctx);
    conn->tls->next_layer().next_layer() = std::move(*a->socket);
    a->socket.reset();
    SSL* ssl = conn->tls->next_layer().native_handle();
    if (!live::configure_tls_peer(ssl, url, why)) {
        conn->shut();
        co_return ws_error("TLS error: " + why);
    }
    ec = {};
    co_await conn->tls->next_layer().async_handshake(net::ssl::stream_base::client,
                                                     net::redirect_error(use_awaitable, ec));
    if (a->aborted) co_return ws_error("IO error: abandoned");
    if (ec) {
        conn->shut();
        if (ec.category() == net::error::get_ssl_category() || ec == net::ssl::error::stream_truncated)
            co_return ws_error("TLS error: " + tls_failure(ssl, ec));
        co_return ws_error(io_text(ec));
    }
    apply_settings(*conn->tls, cfg);
    auto problem = co_await ws_handshake(*conn->tls, host_header, target);
    if (a->aborted) co_return ws_error("IO error: abandoned");
    if (problem) {
        conn->shut();
        co_return ws_error(std::move(*problem));
    }
    co_return conn;
}
#pragma GCC diagnostic pop

// ---------------------------------------------------------------- the stream

using OpResult = std::variant<KlineEvent, DataError, StreamEnd>;

struct State {
    explicit State(net::io_context& io) : io(io), watchdog(io), backoff(io) {}

    net::io_context& io;
    std::vector<std::string> symbols;  // lower-cased
    BinanceConfig config;
    Interval interval = Interval::M1;
    bool closed = false;
    std::shared_ptr<Conn> conn;
    beast::flat_buffer buffer{IO_BUFFER_BYTES};

    // The end of the allowed silence: the last message of any kind plus the read timeout.
    Clock::time_point silence_end;
    net::steady_timer watchdog;
    std::uint64_t watch_gen = 0;

    net::steady_timer backoff;
    std::shared_ptr<Attempt> attempt;  // the connection attempt under way, if any

    // The next_event run under way (it outlives a call cut short by its limit).
    bool running = false;
    std::optional<OpResult> result;
    std::exception_ptr failure;

    void heard() { silence_end = deadline_after(config.read_timeout); }
};

// One connection attempt, bounded by the connect timeout.
awaitable<std::variant<std::shared_ptr<Conn>, DataError>> connect_stream(net::io_context& io,
                                                                        std::shared_ptr<Attempt>& slot,
                                                                        const std::vector<std::string>& symbols,
                                                                        Interval interval, const BinanceConfig& cfg) {
    auto a = std::make_shared<Attempt>(io);
    slot = a;
    net::co_spawn(io, attempt_body(a, symbols, interval, cfg),
                  [a](std::exception_ptr e, std::variant<std::shared_ptr<Conn>, DataError> r) {
                      a->done = true;
                      if (e)
                          a->result = DataError::websocket("IO error: connection attempt failed");
                      else if (!a->aborted)
                          a->result = std::move(r);
                      else if (auto* c = std::get_if<std::shared_ptr<Conn>>(&r))
                          (*c)->shut();
                      a->signal.cancel();
                  });
    if (!a->done) {
        a->signal.expires_at(deadline_after(cfg.connect_timeout));
        error_code ec;
        co_await a->signal.async_wait(net::redirect_error(use_awaitable, ec));
    }
    if (slot == a) slot.reset();
    if (!a->done || a->aborted) {
        const bool timed_out = !a->aborted;
        a->abort();
        if (timed_out) co_return ws_error("IO error: " + std::string(std::strerror(ETIMEDOUT)) + " (os error " +
                                          std::to_string(ETIMEDOUT) + ")");
        co_return ws_error("IO error: abandoned");
    }
    co_return std::move(a->result);
}

// Closes the connection when the silence outlasts the read timeout, unless
// bytes are waiting (the silence was only the caller not polling).
void arm_watchdog(const std::shared_ptr<State>& s, const std::shared_ptr<Conn>& c, std::uint64_t gen) {
    s->watchdog.expires_at(s->silence_end);
    s->watchdog.async_wait([w = std::weak_ptr<State>(s), c, gen](error_code ec) {
        auto s = w.lock();
        if (!s || ec || gen != s->watch_gen) return;
        if (Clock::now() < s->silence_end) return arm_watchdog(s, c, gen);
        error_code ae;
        if (c->socket().is_open() && c->socket().available(ae) > 0 && !ae) {
            s->heard();
            return arm_watchdog(s, c, gen);
        }
        c->shut();
    });
}

// Reads one whole data message; false when the connection ended, failed or went silent.
awaitable<bool> read_message(std::shared_ptr<State> s, std::shared_ptr<Conn> c, bool& binary) {
    const std::uint64_t gen = ++s->watch_gen;
    arm_watchdog(s, c, gen);
    error_code ec;
    if (c->plain) {
        co_await c->plain->async_read(s->buffer, net::redirect_error(use_awaitable, ec));
        binary = !c->plain->got_text();
    } else {
        co_await c->tls->async_read(s->buffer, net::redirect_error(use_awaitable, ec));
        binary = !c->tls->got_text();
    }
    ++s->watch_gen;
    s->watchdog.cancel();
    if (ec) co_return false;
    s->heard();
    co_return true;
}

template <class Ws>
void watch_control_frames(Ws& ws, const std::shared_ptr<State>& s) {
    // Pings are answered by the websocket client itself; every control frame
    // still counts as a message for the silence limit.
    ws.control_callback([w = std::weak_ptr<State>(s)](websocket::frame_type, beast::string_view) {
        if (auto s = w.lock()) s->heard();
    });
}

void install(const std::shared_ptr<State>& s, std::shared_ptr<Conn> c) {
    if (c->plain)
        watch_control_frames(*c->plain, s);
    else
        watch_control_frames(*c->tls, s);
    s->conn = std::move(c);
    s->buffer.clear();
    s->heard();
}

// Bounded retry with doubling waits; nothing (success) or the last error.
awaitable<std::optional<DataError>> reconnect_with_backoff(std::shared_ptr<State> s) {
    Duration delay = s->config.initial_backoff;
    std::uint32_t attempts = 0;
    std::optional<DataError> last;
    while (attempts < s->config.max_reconnect_attempts) {
        ++attempts;
        s->backoff.expires_at(deadline_after(delay));
        error_code ec;
        co_await s->backoff.async_wait(net::redirect_error(use_awaitable, ec));
        if (s->closed) co_return std::nullopt;
        auto r = co_await connect_stream(s->io, s->attempt, s->symbols, s->interval, s->config);
        if (s->closed) co_return std::nullopt;
        if (auto* c = std::get_if<std::shared_ptr<Conn>>(&r)) {
            if (s->conn) s->conn->shut();  // dropped without a closing handshake
            install(s, std::move(*c));
            co_return std::nullopt;
        }
        last = std::get<DataError>(std::move(r));
        delay = next_backoff(delay, s->config.max_backoff);
    }
    co_return last;
}

// Binary payloads become text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view b) {
    std::string out;
    out.reserve(b.size());
    std::size_t i = 0;
    while (i < b.size()) {
        const auto c0 = static_cast<unsigned char>(b[i]);
        std::size_t need = c0 < 0x80 ? 0 : (c0 >= 0xC2 && c0 <= 0xDF) ? 1 : (c0 >= 0xE0 && c0 <= 0xEF) ? 2
                                                                     : (c0 >= 0xF0 && c0 <= 0xF4) ? 3 : 99;
        if (need == 0) {
            out += b[i++];
            continue;
        }
        std::size_t k = 1;
        if (need != 99) {
            for (; k <= need && i + k < b.size(); ++k) {
                const auto c = static_cast<unsigned char>(b[i + k]);
                unsigned lo = 0x80, hi = 0xBF;
                if (k == 1) {
                    if (c0 == 0xE0) lo = 0xA0;
                    if (c0 == 0xED) hi = 0x9F;
                    if (c0 == 0xF0) lo = 0x90;
                    if (c0 == 0xF4) hi = 0x8F;
                }
                if (c < lo || c > hi) break;
            }
            if (k == need + 1) {
                out.append(b.substr(i, k));
                i += k;
                continue;
            }
        }
        out += "\xEF\xBF\xBD";  // one replacement per maximal invalid prefix
        i += (need == 99) ? 1 : k;
    }
    return out;
}

awaitable<OpResult> next_event(std::shared_ptr<State> s) {
    if (s->closed) co_return StreamEnd{};
    for (;;) {
        std::shared_ptr<Conn> c = s->conn;
        bool binary = false;
        const bool got = co_await read_message(s, c, binary);
        if (s->closed) co_return StreamEnd{};
        if (got) {
            const auto data = s->buffer.data();
            std::string_view text(static_cast<const char*>(data.data()), data.size());
            std::string lossy;
            if (binary) text = lossy = utf8_lossy(text);
            WsDecode d = decode_ws_message(text, s->interval);
            s->buffer.consume(s->buffer.size());
            if (auto* e = std::get_if<KlineEvent>(&d)) co_return std::move(*e);
            if (auto* e = std::get_if<DataError>(&d)) co_return std::move(*e);
            continue;  // not a kline message
        }
        auto failed = co_await reconnect_with_backoff(s);
        if (s->closed) co_return StreamEnd{};
        if (failed) co_return std::move(*failed);
    }
}

// Runs the loop until `done()` or the deadline; ready work always runs before
// the deadline is looked at.
template <class Done>
bool run_until(net::io_context& io, Done&& done, Clock::time_point deadline) {
    for (;;) {
        if (io.stopped()) io.restart();
        io.poll();
        if (done()) return true;
        if (Clock::now() >= deadline) return false;
        if (io.stopped()) io.restart();
        // Nothing left to run before the deadline: the operation cannot finish.
        if (io.run_one_until(deadline) == 0 && Clock::now() < deadline && !done()) return false;
    }
}

}  // namespace

class KlineStreamImpl {
public:
    net::io_context io{1};
    std::shared_ptr<State> st = std::make_shared<State>(io);

    ~KlineStreamImpl() {
        // The loop stops first; the connection then goes without a Close.
        io.stop();
        if (st->attempt) st->attempt->abort();
        if (st->conn) st->conn->shut();
    }
};

LiveKlineStream::LiveKlineStream(std::unique_ptr<KlineStreamImpl> impl) : impl_(std::move(impl)) {}
LiveKlineStream::~LiveKlineStream() = default;

std::variant<std::unique_ptr<LiveKlineStream>, DataError> LiveKlineStream::connect(
    const std::vector<std::string>& symbols, Interval interval, BinanceConfig config) {
    if (auto e = check_stream_request(symbols, config)) return std::move(*e);
    auto impl = std::make_unique<KlineStreamImpl>();
    State& s = *impl->st;
    s.symbols = lower_symbols(symbols);
    s.config = std::move(config);
    s.interval = interval;
    std::optional<std::variant<std::shared_ptr<Conn>, DataError>> r;
    std::exception_ptr failure;
    net::co_spawn(impl->io, connect_stream(impl->io, s.attempt, s.symbols, s.interval, s.config),
                  [&](std::exception_ptr e, std::variant<std::shared_ptr<Conn>, DataError> v) {
                      failure = e;
                      r = std::move(v);
                  });
    run_until(impl->io, [&] { return r.has_value() || failure; }, Clock::time_point::max());
    if (failure) std::rethrow_exception(failure);
    if (!r) internal_error("the connection attempt stopped without an outcome");
    if (auto* e = std::get_if<DataError>(&*r)) return std::move(*e);
    install(impl->st, std::get<std::shared_ptr<Conn>>(std::move(*r)));
    return std::unique_ptr<LiveKlineStream>(new LiveKlineStream(std::move(impl)));
}

StreamPoll LiveKlineStream::next(Duration limit) {
    const std::shared_ptr<State>& s = impl_->st;
    const Clock::time_point deadline = deadline_after(limit);
    if (s->closed) return StreamEnd{};
    if (!s->running) {
        s->running = true;
        s->result.reset();
        net::co_spawn(impl_->io, next_event(s), [w = std::weak_ptr<State>(s)](std::exception_ptr e, OpResult r) {
            auto s = w.lock();
            if (!s) return;
            if (e)
                s->failure = e;
            else
                s->result = std::move(r);
        });
    }
    const bool done = run_until(impl_->io, [&] { return s->result.has_value() || s->failure; }, deadline);
    if (!done) return StreamTimeout{};
    s->running = false;
    if (s->failure) {
        auto e = s->failure;
        s->failure = nullptr;
        std::rethrow_exception(e);
    }
    OpResult r = std::move(*s->result);
    s->result.reset();
    if (auto* e = std::get_if<KlineEvent>(&r)) return std::move(*e);
    if (auto* e = std::get_if<DataError>(&r)) return std::move(*e);
    return StreamEnd{};
}

std::optional<DataError> LiveKlineStream::close() {
    const std::shared_ptr<State>& s = impl_->st;
    s->closed = true;
    // A reconnect under way stops here; a read under way ends once the Close is out.
    s->backoff.cancel();
    if (s->attempt) s->attempt->abort();
    std::shared_ptr<Conn> c = s->conn;
    // The send may outlive this call (cut short): its outcome lives with the handler.
    auto sent = std::make_shared<std::optional<error_code>>();
    auto on_close = [sent](error_code ec) { *sent = ec; };
    if (c->plain)
        c->plain->async_close(websocket::close_reason{}, on_close);
    else
        c->tls->async_close(websocket::close_reason{}, on_close);
    const bool done = run_until(impl_->io, [&] { return sent->has_value(); }, deadline_after(CLOSE_WAIT));
    c->shut();
    // Let the abandoned read (and the close, when cut short) see the socket go.
    impl_->io.poll();
    if (!done) return ws_error("IO error: " + std::string(std::strerror(ETIMEDOUT)) + " (os error " +
                               std::to_string(ETIMEDOUT) + ")");
    const error_code ec = **sent;
    if (ec && ec != websocket::error::closed) {
        if (ec == net::error::operation_aborted || ec == net::error::bad_descriptor)
            return ws_error("Trying to work with closed connection");
        return ws_error(io_text(ec));
    }
    return std::nullopt;
}

bool LiveKlineStream::closed() const { return impl_->st->closed; }
const std::vector<std::string>& LiveKlineStream::symbols() const { return impl_->st->symbols; }

}  // namespace qx::data
