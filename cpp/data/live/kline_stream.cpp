#include <utility>  // before Asio: its coroutine support uses std::exchange

#include "data/live/kline_stream.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <new>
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
#include "data/live/utf8_text.hpp"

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
// The read buffer and the write buffer of every connection. The read buffer
// starts at this size and grows for a longer message, up to the message
// size limit; it goes back to this size after such a message.
constexpr std::size_t IO_BUFFER_BYTES = 131072;
// The longest upgrade response head looked at (the websocket client itself
// refuses heads far shorter than this).
constexpr std::size_t UPGRADE_HEAD_LIMIT = 65536;
// The loop's first turn: the handlers a call runs before it looks at its
// deadline, so that a call whose limit is already over still returns a kline
// that can be read at once. The turn ends sooner, when nothing is ready or
// once one message has been handled (a message can be megabytes of JSON to
// go through). After it the deadline is looked at between every two handlers.
constexpr int FIRST_TURN_HANDLERS = 64;
// How long a closing handshake may take: `close` waiting for its Close to go
// out and be answered, and the connection waiting for the peer to end it
// after the peer's Close or a protocol error. A peer that never answers, or
// holds the connection open, costs this much and is then dropped.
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

// Texts in these errors may quote the peer (a reason phrase, a resolver's
// or TLS library's message): they leave as valid UTF-8.
DataError ws_error(std::string_view text) { return DataError::websocket(live::utf8_lossy(text)); }

// An exception from the event loop or the websocket client (memory, mostly),
// as the failure of the operation it broke.
DataError loop_failure(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
        return ws_error("IO error: out of memory");
    } catch (const std::exception& x) {
        return ws_error(std::string("IO error: ") + x.what());
    } catch (...) {
        return ws_error("IO error: unknown failure");
    }
}

bool iequals(beast::string_view a, const char* b) { return beast::iequals(a, beast::string_view(b)); }

// The upgrade response checked in the order users are told about: status,
// Upgrade, Connection, the accept key, no subprotocol, no extension (none is
// asked for). `ec` is the websocket client's own verdict (it checks the
// first accept key only: a second one, whatever it holds, is a mismatch).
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
    if (ec == websocket::error::no_sec_accept || ec == websocket::error::bad_sec_accept ||
        res.count(http::field::sec_websocket_accept) > 1)
        return std::string("WebSocket protocol error: Key mismatch in \"Sec-WebSocket-Accept\" header");
    if (res.find(http::field::sec_websocket_protocol) != res.end())
        return std::string("WebSocket protocol error: SubProtocol error: Server sent a subprotocol but none was requested");
    if (res.find(http::field::sec_websocket_extensions) != res.end())
        return std::string("WebSocket protocol error: Extension error: Server sent an extension but none was requested");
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

// The response head of an upgrade as its bytes go by, and the verdict on
// the bytes after it. Bytes are held back until a whole head is there:
// interim heads (1xx but 101) are passed over, the final one goes on with
// what follows it.
struct HeadWatch {
    std::string held;          // bytes read and not yet handed on
    std::size_t scanned = 0;   // how far `held` has been searched for the end of a head
    std::size_t skipped = 0;   // bytes of interim heads passed over
    bool watching = true;      // until the final head is complete (or too long to matter)
    bool refused = false;      // a complete final head whose status is not 101
    unsigned status = 0;
    std::string reason;

    // `n` bytes were just read into `b`: keeps them and settles what can go on.
    template <class Buffers>
    void look(const Buffers& b, std::size_t n) {
        std::size_t left = n;
        for (auto it = net::buffer_sequence_begin(b); it != net::buffer_sequence_end(b) && left; ++it) {
            const net::const_buffer piece = *it;
            const std::size_t k = std::min(left, piece.size());
            held.append(static_cast<const char*>(piece.data()), k);
            left -= k;
        }
        while (watching) {
            const std::size_t end = held.find("\r\n\r\n", scanned >= 3 ? scanned - 3 : 0);
            if (end == std::string::npos) {
                scanned = held.size();
                // Too long to be looked at: on as it is, for the websocket client to refuse.
                if (skipped + held.size() > UPGRADE_HEAD_LIMIT) watching = false;
                return;
            }
            const std::size_t head_end = end + 4;
            http::response_parser<http::empty_body> parser;
            parser.skip(true);
            error_code ec;
            parser.put(net::buffer(held.data(), head_end), ec);
            if (!ec && parser.is_header_done()) {
                const unsigned code = parser.get().result_int();
                if (code >= 100 && code < 200 && code != 101) {
                    skipped += head_end;
                    held.erase(0, head_end);
                    scanned = 0;
                    continue;
                }
                if (code != 101) {
                    // Of a refused response only the head goes on.
                    refused = true;
                    status = code;
                    reason = std::string(parser.get().reason());
                    if (reason.empty()) reason = std::string(http::obsolete_reason(parser.get().result()));
                    held.resize(head_end);
                }
            }
            watching = false;
        }
    }

    // Moves held bytes into `b`; how many.
    template <class Buffers>
    std::size_t hand_on(const Buffers& b) {
        const std::size_t k = net::buffer_copy(b, net::buffer(held));
        held.erase(0, k);
        if (held.empty()) std::string().swap(held);
        return k;
    }
};

// The stream under the websocket. While the upgrade is under way it watches
// the response heads go by: interim ones are dropped, and when the final
// head is complete and its status is not 101 it ends the stream right after
// the head. The websocket client reads the whole body of such a response,
// and reserves the length it declares, before it reports the status: this
// way no body byte is read at all. Afterwards it passes everything through.
template <class Next>
class Guarded {
public:
    using executor_type = typename Next::executor_type;

    template <class... Args>
    explicit Guarded(Args&&... args) : next_(std::forward<Args>(args)...) {}

    executor_type get_executor() noexcept { return next_.get_executor(); }
    Next& next_layer() noexcept { return next_; }
    const Next& next_layer() const noexcept { return next_; }
    const HeadWatch& watch() const noexcept { return *watch_; }

    // Once a closing handshake has begun (the peer's Close, or a protocol
    // error the websocket client answers with its own Close), the client
    // waits for the peer to end the connection: for a FIN, or a TLS
    // close_notify, with no limit of its own. Here that wait gets one: the
    // socket is closed CLOSE_WAIT after the handshake began, which ends the
    // read it belongs to, and the reconnect follows. Later calls keep the
    // first deadline.
    void bound_closing() {
        if (closing_->armed) return;
        closing_->armed = true;
        closing_->timer.expires_after(std::chrono::seconds(CLOSE_WAIT.secs) +
                                      std::chrono::nanoseconds(CLOSE_WAIT.nanos));
        closing_->timer.async_wait([w = std::weak_ptr<ClosingBound>(closing_), this](error_code ec) {
            // The bound lives and dies with this object: when it is gone, so is the socket.
            if (ec || w.expired()) return;
            error_code ignored;
            beast::get_lowest_layer(next_).close(ignored);
        });
    }

    template <class MutableBuffers, class Token>
    auto async_read_some(const MutableBuffers& buffers, Token&& token) {
        return net::async_initiate<Token, void(error_code, std::size_t)>(
            [this](auto handler, const MutableBuffers& b) {
                if (!watch_->watching && !watch_->held.empty()) {
                    const std::size_t k = watch_->hand_on(b);
                    net::post(next_.get_executor(), [h = std::move(handler), k]() mutable { h(error_code{}, k); });
                } else if (watch_->refused) {
                    net::post(next_.get_executor(), [h = std::move(handler)]() mutable { h(net::error::eof, 0); });
                } else if (!watch_->watching) {
                    next_.async_read_some(b, std::move(handler));
                } else {
                    // Nothing goes on until a final head is complete: the
                    // HTTP reader above reads again after a read of nothing.
                    next_.async_read_some(b, [w = watch_, b, h = std::move(handler)](error_code ec, std::size_t n) mutable {
                        w->look(b, n);
                        if (w->watching || w->held.empty()) return h(ec, std::size_t{0});
                        h(error_code{}, w->hand_on(b));
                    });
                }
            },
            token, buffers);
    }

    template <class ConstBuffers, class Token>
    auto async_write_some(const ConstBuffers& buffers, Token&& token) {
        return next_.async_write_some(buffers, std::forward<Token>(token));
    }

private:
    struct ClosingBound {
        explicit ClosingBound(const executor_type& ex) : timer(ex) {}
        net::steady_timer timer;
        bool armed = false;
    };

    Next next_;
    std::shared_ptr<HeadWatch> watch_ = std::make_shared<HeadWatch>();
    std::shared_ptr<ClosingBound> closing_ = std::make_shared<ClosingBound>(next_.get_executor());
};

// Closing handshakes end on the stream underneath.
template <class Next>
void teardown(beast::role_type role, Guarded<Next>& s, error_code& ec) {
    using beast::teardown;
    using websocket::teardown;
    teardown(role, s.next_layer(), ec);
}

template <class Next, class Handler>
void async_teardown(beast::role_type role, Guarded<Next>& s, Handler&& handler) {
    using beast::async_teardown;
    using websocket::async_teardown;
    s.bound_closing();
    async_teardown(role, s.next_layer(), std::forward<Handler>(handler));
}

using TlsStream = net::ssl::stream<tcp::socket>;
// Without permessage-deflate: none is offered, and an answer that names it
// is refused, so the compression code has no use here.
using PlainWs = websocket::stream<Guarded<tcp::socket>, false>;
using TlsWs = websocket::stream<Guarded<TlsStream>, false>;

// One connection: a plain or a TLS websocket (the TLS context outlives it).
struct Conn {
    std::unique_ptr<net::ssl::context> ctx;
    std::unique_ptr<PlainWs> plain;
    std::unique_ptr<TlsWs> tls;

    tcp::socket& socket() {
        return plain ? plain->next_layer().next_layer() : tls->next_layer().next_layer().next_layer();
    }
    void shut() {
        error_code ignored;
        socket().close(ignored);
    }
};

// The frame size limit (`max_frame_size`) is not applied: the websocket
// client limits whole messages only, and keeps the header of the frame it
// reads to itself, so no layer above or below it can refuse a long frame
// before its bytes are read. The message limit bounds what a frame can cost.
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
    const HeadWatch& seen = ws.next_layer().watch();
    if (seen.refused) co_return "HTTP error: " + std::to_string(seen.status) + " " + seen.reason;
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
    TlsStream& tls_layer = conn->tls->next_layer().next_layer();
    tls_layer.next_layer() = std::move(*a->socket);
    a->socket.reset();
    SSL* ssl = tls_layer.native_handle();
    if (!live::configure_tls_peer(ssl, url, why)) {
        conn->shut();
        co_return ws_error("TLS error: " + why);
    }
    ec = {};
    co_await tls_layer.async_handshake(net::ssl::stream_base::client,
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
    explicit State(net::io_context& io) : io(io), watchdog(io), backoff(io) { buffer.reserve(IO_BUFFER_BYTES); }

    // Empties the read buffer, giving back what a long message made it take.
    void drop_message() {
        buffer.consume(buffer.size());
        if (buffer.capacity() > IO_BUFFER_BYTES) {
            buffer.shrink_to_fit();
            buffer.reserve(IO_BUFFER_BYTES);
        }
    }

    net::io_context& io;
    std::vector<std::string> symbols;  // lower-cased
    BinanceConfig config;
    Interval interval = Interval::M1;
    bool closed = false;
    std::shared_ptr<Conn> conn;
    // No maximum of its own: the message size limit bounds it.
    beast::flat_buffer buffer;

    // The end of the allowed silence: the last message of any kind plus the read timeout.
    Clock::time_point silence_end;
    net::steady_timer watchdog;
    std::uint64_t watch_gen = 0;

    net::steady_timer backoff;
    std::shared_ptr<Attempt> attempt;  // the connection attempt under way, if any

    // Data messages handled so far (klines, failures and messages passed over).
    std::uint64_t handled = 0;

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
    // still counts as a message for the silence limit. The peer's Close
    // starts the closing handshake: its bound covers the Close sent back too.
    ws.control_callback([w = std::weak_ptr<State>(s), &ws](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::close) ws.next_layer().bound_closing();
        if (auto s = w.lock()) s->heard();
    });
}

void install(const std::shared_ptr<State>& s, std::shared_ptr<Conn> c) {
    if (c->plain)
        watch_control_frames(*c->plain, s);
    else
        watch_control_frames(*c->tls, s);
    s->conn = std::move(c);
    s->drop_message();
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
            if (binary) text = lossy = live::utf8_lossy(text);
            WsDecode d = decode_ws_message(text, s->interval);
            s->drop_message();
            ++s->handled;
            if (auto* e = std::get_if<KlineEvent>(&d)) co_return std::move(*e);
            if (auto* e = std::get_if<DataError>(&d)) co_return std::move(*e);
            continue;  // not a kline message
        }
        auto failed = co_await reconnect_with_backoff(s);
        if (s->closed) co_return StreamEnd{};
        if (failed) co_return std::move(*failed);
    }
}

// Runs the loop until `done()` or the deadline, one handler at a time. After
// the first turn the deadline is looked at between every two handlers, so a
// peer that keeps the loop busy (a flood of pings or of other messages)
// cannot hold a call past its limit; what was under way carries on in the
// next call. The first turn ends once `handled` moves: a call goes past its
// deadline by the handling of one message at most, however large the
// messages are. `done()` is looked at before the deadline, so an outcome
// reached in the same handler as the deadline wins.
template <class Done>
bool run_until(net::io_context& io, Done&& done, Clock::time_point deadline, const std::uint64_t& handled) {
    int first_turn = FIRST_TURN_HANDLERS;
    const std::uint64_t handled_before = handled;
    for (;;) {
        if (done()) return true;
        if (io.stopped()) io.restart();
        const std::size_t ran = io.poll_one();
        if (done()) return true;
        if (ran != 0 && first_turn > 0 && handled == handled_before) {
            --first_turn;
            continue;
        }
        first_turn = 0;
        if (Clock::now() >= deadline) return false;
        if (ran != 0) continue;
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
    // A loop that cannot be made is reported as such (std::system_error);
    // whatever breaks while connecting is the attempt's failure.
    auto impl = std::make_unique<KlineStreamImpl>();
    try {
        return connect_on(std::move(impl), symbols, interval, std::move(config));
    } catch (...) {
        return loop_failure(std::current_exception());
    }
}

std::variant<std::unique_ptr<LiveKlineStream>, DataError> LiveKlineStream::connect_on(
    std::unique_ptr<KlineStreamImpl> impl, const std::vector<std::string>& symbols, Interval interval,
    BinanceConfig config) {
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
    run_until(impl->io, [&] { return r.has_value() || failure; }, Clock::time_point::max(), s.handled);
    if (failure) return loop_failure(failure);
    if (!r) return ws_error("IO error: the connection attempt stopped without an outcome");
    if (auto* e = std::get_if<DataError>(&*r)) return std::move(*e);
    install(impl->st, std::get<std::shared_ptr<Conn>>(std::move(*r)));
    return std::unique_ptr<LiveKlineStream>(new LiveKlineStream(std::move(impl)));
}

StreamPoll LiveKlineStream::next(Duration limit) {
    try {
        return poll(limit);
    } catch (...) {
        // A handler of the loop broke off (memory, mostly): what it was part
        // of cannot be resumed, so the stream ends here.
        const std::shared_ptr<State>& s = impl_->st;
        s->closed = true;
        s->backoff.cancel();
        if (s->attempt) s->attempt->abort();
        if (s->conn) s->conn->shut();
        return loop_failure(std::current_exception());
    }
}

StreamPoll LiveKlineStream::poll(Duration limit) {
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
    const bool done = run_until(impl_->io, [&] { return s->result.has_value() || s->failure; }, deadline, s->handled);
    if (!done) return StreamTimeout{};
    s->running = false;
    if (s->failure) {
        // The read loop ended on an exception; the connection stays, and the
        // next call starts the loop again.
        auto e = s->failure;
        s->failure = nullptr;
        return loop_failure(e);
    }
    OpResult r = std::move(*s->result);
    s->result.reset();
    if (auto* e = std::get_if<KlineEvent>(&r)) return std::move(*e);
    if (auto* e = std::get_if<DataError>(&r)) return std::move(*e);
    return StreamEnd{};
}

std::optional<DataError> LiveKlineStream::close() {
    try {
        return send_close();
    } catch (...) {
        impl_->st->closed = true;
        if (impl_->st->conn) impl_->st->conn->shut();
        return loop_failure(std::current_exception());
    }
}

std::optional<DataError> LiveKlineStream::send_close() {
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
    const bool done = run_until(impl_->io, [&] { return sent->has_value(); }, deadline_after(CLOSE_WAIT), s->handled);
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
