// Native checks of the live stream with settings Python cannot change (short
// read timeouts, back-off delays and connect timeouts, small size limits),
// against a websocket server on 127.0.0.1 run by the test itself.
// The network library is built with these: the Beast and Asio templates this
// server instantiates must be the same ones it links against.
#define BOOST_ASIO_NO_DEPRECATED
#define BOOST_BEAST_USE_STD_STRING_VIEW
#include <utility>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "check.hpp"
#include "data/live/kline_stream.hpp"

using namespace qx::data;
namespace net = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using Ws = websocket::stream<tcp::socket>;

namespace {

// Runs the live kline stream against a loopback websocket server whose per-connection handlers
// script what the peer sends and when, then checks the events, timeouts, errors and timings the
// caller gets. Server accepts on its own thread and hands each connection to a worker thread
// running the handler for that connection's index. It counts accepts so a test can tell whether
// the stream reconnected. kline builds a combined-stream message whose open time is t, so each
// check knows which message arrived. quick, open and event_time shorten setup and reading, and
// main runs the tests one after another.
std::string kline(std::int64_t t) {
    return R"({"stream":"a@kline_1m","data":{"e":"kline","E":1,"s":"A","k":{"t":)" + std::to_string(t) +
           R"(,"T":1,"s":"A","i":"1m","o":"1","c":"1","h":"1","l":"1","v":"1","x":false}}})";
}

// Returning from a handler destroys its websocket and closes the connection, so handlers sleep
// here to keep a peer open and silent for a set time.
void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Connection i runs handlers[min(i, last)] after the websocket accept; a
// handler of nullptr closes the listener (later connects are refused).
class Server {
public:
    using Handler = std::function<void(Ws&)>;
    // Binding port 0 lets the system choose a free port, which is read back into port before the
    // accept thread starts; raw makes every worker skip the websocket accept.
    explicit Server(std::vector<Handler> handlers, bool raw = false)
        : handlers_(std::move(handlers)), raw_(raw), acceptor_(io_, {net::ip::make_address("127.0.0.1"), 0}) {
        port = acceptor_.local_endpoint().port();
        thread_ = std::thread([this] { run(); });
    }
    // stop_ is set before the wake-up connect so the accept loop returns instead of handling it;
    // joining every worker means the destructor waits out each handler's remaining pauses.
    ~Server() {
        stop_ = true;
        // A blocking accept does not see the listener close: wake it with a connection.
        {
            // The poke has its own context and ignores its error: once a nullptr handler has
            // closed the listener, the connect is refused and the accept thread has already
            // returned.
            net::io_context io;
            tcp::socket poke(io);
            boost::system::error_code ec;
            poke.connect({net::ip::make_address("127.0.0.1"), port}, ec);
        }
        thread_.join();
        for (auto& t : workers_) t.join();
    }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port); }
    // Atomic because tests read it from the main thread; it counts every accepted TCP connection,
    // including one that meets a nullptr handler, but never the destructor's wake-up, since stop_
    // is checked first.
    std::atomic<int> accepted{0};
    std::uint16_t port = 0;

private:
    void run() {
        // i counts connections; from the last handler on, each later connection reuses it, e.g.
        // with two handlers the third connection runs the second.
        for (std::size_t i = 0; !stop_; ++i) {
            boost::system::error_code ec;
            tcp::socket s(io_);
            acceptor_.accept(s, ec);
            if (ec || stop_) return;
            ++accepted;
            // handlers_ must be non-empty, since the index is clamped to size() - 1.
            Handler h = handlers_[std::min(i, handlers_.size() - 1)];
            // Closing the listener makes every later connect fail with connection refused; the
            // socket just accepted is dropped, which closes that connection too.
            if (!h) {
                acceptor_.close(ec);
                return;
            }
            // One thread per connection keeps a handler's pauses from blocking the next accept;
            // the lambda is mutable so the captured socket can be moved again into the websocket.
            workers_.emplace_back([this, h, s = std::move(s)]() mutable {
                if (raw_) {  // never answers the upgrade
                    // Holds the bare TCP connection open for 1.5 s, longer than the 300 ms
                    // handshake limit of the test that uses raw.
                    pause_ms(1500);
                    return;
                }
                Ws ws(std::move(s));
                boost::system::error_code e;
                ws.accept(e);
                if (e) return;
                // A websocket call that throws, e.g. after the client has gone, ends only this
                // worker; an exception escaping a std::thread would terminate the process.
                try {
                    h(ws);
                } catch (...) {
                }
            });
        }
    }
    std::vector<Handler> handlers_;
    bool raw_;
    net::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    std::vector<std::thread> workers_;
    std::atomic<bool> stop_{false};
};

// Zero back-off makes reconnects immediate, and the 5 s read timeout is long enough that only
// tests which shorten it meet the silence limit.
BinanceConfig quick(const std::string& url) {
    BinanceConfig c;
    c.base_url = url;
    c.read_timeout = Duration::millis(5000);
    c.initial_backoff = Duration::millis(0);
    c.max_backoff = Duration::millis(0);
    c.connect_timeout = Duration::millis(2000);
    return c;
}

// Prints the error and returns nullptr when the first connection fails, so each test checks for
// null before using the stream.
std::unique_ptr<LiveKlineStream> open(const BinanceConfig& c) {
    auto r = LiveKlineStream::connect({"A"}, Interval::M1, c);
    if (auto* e = std::get_if<DataError>(&r)) {
        std::fprintf(stderr, "  connect failed: %s\n", e->display().c_str());
        return nullptr;
    }
    return std::get<std::unique_ptr<LiveKlineStream>>(std::move(r));
}

// Any poll that is not an event gives -1; errors are printed so a failed check shows their text.
std::int64_t event_time(const StreamPoll& p) {
    if (auto* e = std::get_if<KlineEvent>(&p)) return e->open_time;
    if (auto* e = std::get_if<DataError>(&p)) std::fprintf(stderr, "  error: %s\n", e->display().c_str());
    return -1;
}

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The first peer sends event 1 and then stays silent for 3 s; with a 300 ms read timeout the
// stream drops it and reconnects to the second peer, so event 2 comes after at least the timeout
// (0.25 allows timer slack) and the server sees two accepts.
void silent_peer_is_replaced() {
    Server srv({[](Ws& ws) {
                    ws.write(net::buffer(kline(1)));
                    pause_ms(3000);
                },
                [](Ws& ws) {
                    ws.write(net::buffer(kline(2)));
                    pause_ms(1000);
                }});
    BinanceConfig c = quick(srv.url());
    c.read_timeout = Duration::millis(300);
    auto s = open(c);
    QX_CHECK(s != nullptr);
    if (!s) return;
    QX_CHECK(event_time(s->next(Duration::seconds(3))) == 1);
    const auto t0 = Clock::now();
    QX_CHECK(event_time(s->next(Duration::seconds(3))) == 2);
    QX_CHECK(since(t0) >= 0.25);
    QX_CHECK(srv.accepted == 2);
}

// Eight pings 100 ms apart make 800 ms of traffic with no data, twice the 400 ms read timeout, so
// the single accept shows that pings reset the silence clock.
void pings_keep_the_connection() {
    Server srv({[](Ws& ws) {
        for (int i = 0; i < 8; ++i) {
            pause_ms(100);
            ws.ping({});
        }
        ws.write(net::buffer(kline(5)));
        pause_ms(500);
    }});
    BinanceConfig c = quick(srv.url());
    c.read_timeout = Duration::millis(400);
    auto s = open(c);
    QX_CHECK(s != nullptr);
    if (!s) return;
    QX_CHECK(event_time(s->next(Duration::seconds(3))) == 5);
    QX_CHECK(srv.accepted == 1);
}

void read_timeout_counts_from_the_last_message() {
    // Two calls of 250 ms against a 400 ms silence limit: the second call
    // sees the limit pass, so the stream reconnects within it.
    Server srv({[](Ws&) { pause_ms(2000); },
                [](Ws& ws) {
                    ws.write(net::buffer(kline(3)));
                    pause_ms(500);
                }});
    BinanceConfig c = quick(srv.url());
    c.read_timeout = Duration::millis(400);
    auto s = open(c);
    QX_CHECK(s != nullptr);
    if (!s) return;
    // StreamTimeout is this call's own wait running out; at 250 ms the connection's 400 ms silence
    // limit has not yet passed.
    QX_CHECK(std::holds_alternative<StreamTimeout>(s->next(Duration::millis(250))));
    // About 150 ms into this call the limit passes; the reconnect reaches the second handler,
    // whose event 3 arrives well inside 600 ms.
    QX_CHECK(event_time(s->next(Duration::millis(600))) == 3);
}

// After event 1 the first peer closes, and the nullptr handler closes the listener, so every
// reconnect attempt is refused.
void all_attempts_fail() {
    Server srv({[](Ws& ws) {
                    ws.write(net::buffer(kline(1)));
                    ws.close({});
                },
                nullptr});
    BinanceConfig c = quick(srv.url());
    c.initial_backoff = Duration::millis(50);
    c.max_backoff = Duration::millis(120);
    // The delay doubles from 50 ms and is capped at 120 ms, giving 50 + 100 + 120 + 120 = 390 ms
    // over four attempts, hence the 0.38 s lower bound.
    c.max_reconnect_attempts = 4;
    auto s = open(c);
    QX_CHECK(s != nullptr);
    if (!s) return;
    QX_CHECK(event_time(s->next(Duration::seconds(3))) == 1);
    const auto t0 = Clock::now();
    StreamPoll p = s->next(Duration::seconds(5));
    const double took = since(t0);
    const DataError* e = std::get_if<DataError>(&p);
    // After the last attempt the call returns the refused connect as a DataError; os error 111 is
    // the Linux code for a refused connection.
    QX_CHECK(e && e->display() == "websocket error: IO error: Connection refused (os error 111)");
    // Waits of 50, 100, 120 and 120 ms before the four attempts.
    QX_CHECK(took >= 0.38 && took < 2.0);
    // The stream stays open: the next call starts a new run from the first delay.
    QX_CHECK(!s->closed());
    // A second run again waits about 390 ms, so the delay starts over from 50 ms instead of
    // staying at the cap.
    const auto t1 = Clock::now();
    p = s->next(Duration::seconds(5));
    QX_CHECK(std::holds_alternative<DataError>(p) && since(t1) >= 0.38);
}

// With a single attempt there is no delay before it and none after it, so the error returns at
// once; the 0.5 s bound would catch any wait.
void one_attempt_without_wait() {
    Server srv({[](Ws& ws) {
                    ws.write(net::buffer(kline(1)));
                    ws.close({});
                },
                nullptr});
    BinanceConfig c = quick(srv.url());
    c.max_reconnect_attempts = 1;
    auto s = open(c);
    QX_CHECK(s != nullptr);
    if (!s) return;
    QX_CHECK(event_time(s->next(Duration::seconds(3))) == 1);
    const auto t0 = Clock::now();
    QX_CHECK(std::holds_alternative<DataError>(s->next(Duration::seconds(3))));
    QX_CHECK(since(t0) < 0.5);
}

// The raw server accepts TCP but never answers the upgrade, so the 300 ms connect timeout ends
// connect with a timed-out error (os error 110 on Linux).
void stalled_handshake_times_out() {
    Server srv({[](Ws&) {}}, /*raw=*/true);
    BinanceConfig c = quick(srv.url());
    c.connect_timeout = Duration::millis(300);
    const auto t0 = Clock::now();
    auto r = LiveKlineStream::connect({"A"}, Interval::M1, c);
    const DataError* e = std::get_if<DataError>(&r);
    QX_CHECK(e && e->display() == "websocket error: IO error: Connection timed out (os error 110)");
    QX_CHECK(since(t0) >= 0.25 && since(t0) < 1.2);
}

// Argument checks: with both arguments bad, the empty symbol list is reported first, and the
// attempt count is only reported once a symbol is given.
void checks_before_any_connection() {
    BinanceConfig c;
    c.base_url = "ws://127.0.0.1:1";
    c.max_reconnect_attempts = 0;
    auto r = LiveKlineStream::connect({}, Interval::M1, c);
    QX_CHECK(std::get<DataError>(r).display() ==
             "malformed payload: BinanceKlineStream requires at least one symbol");
    r = LiveKlineStream::connect({"A"}, Interval::M1, c);
    QX_CHECK(std::get<DataError>(r).display() ==
             "malformed payload: BinanceConfig::max_reconnect_attempts must be at least 1");
}

// The 300-byte message is over the 200-byte limit, so the stream drops that connection and
// reconnects; the first event seen is 4 from the second peer.
void oversized_message_reconnects() {
    Server srv({[](Ws& ws) {
                    ws.write(net::buffer(std::string(300, ' ')));
                    pause_ms(1000);
                },
                [](Ws& ws) {
                    ws.write(net::buffer(kline(4)));
                    pause_ms(500);
                }});
    BinanceConfig c = quick(srv.url());
    c.max_message_size = 200;
    auto s = open(c);
    QX_CHECK(s != nullptr);
    if (!s) return;
    QX_CHECK(event_time(s->next(Duration::seconds(3))) == 4);
    QX_CHECK(srv.accepted == 2);
}

void long_messages_past_the_read_buffer() {
    // The read buffer is 128 KiB; messages up to the message limit still come whole.
    const auto padded = [](std::int64_t t, std::size_t size) {
        // Adds an empty pad field just before the closing braces, then fills its value with x
        // until the message is exactly size bytes long; size must exceed the unpadded length.
        std::string m = kline(t);
        m.insert(m.size() - 3, ",\"pad\":\"\"");
        m.insert(m.size() - 4, std::string(size - m.size(), 'x'));
        return m;
    };
    Server srv({[&](Ws& ws) {
        // 140000 bytes is just past the 128 KiB (131072-byte) buffer, 3000000 is far past it and
        // 200 fits; all three must arrive whole and in order on one connection.
        ws.write(net::buffer(padded(1, 140000)));
        ws.write(net::buffer(padded(2, 3000000)));
        ws.write(net::buffer(padded(3, 200)));
        pause_ms(1000);
    }});
    auto s = open(quick(srv.url()));
    QX_CHECK(s != nullptr);
    if (!s) return;
    for (std::int64_t t = 1; t <= 3; ++t) QX_CHECK(event_time(s->next(Duration::seconds(5))) == t);
    QX_CHECK(srv.accepted == 1);
}

void close_on_a_dropped_connection() {
    // The first peer closes the TCP socket right after the upgrade, so the first poll finds the
    // connection gone and begins reconnecting.
    Server srv({[](Ws& ws) { ws.next_layer().close(); }, nullptr});
    BinanceConfig c = quick(srv.url());
    c.initial_backoff = Duration::seconds(100);
    auto s = open(c);
    QX_CHECK(s != nullptr);
    if (!s) return;
    // The call starts a reconnect run (waiting 100 s) and is cut short.
    QX_CHECK(std::holds_alternative<StreamTimeout>(s->next(Duration::millis(100))));
    const auto t0 = Clock::now();
    // close must interrupt the pending 100 s wait, finishing within 1.5 s, after which polls
    // report StreamEnd.
    auto e = s->close();
    QX_CHECK(e.has_value() && s->closed());
    QX_CHECK(since(t0) < 1.5);
    QX_CHECK(std::holds_alternative<StreamEnd>(s->next(Duration::seconds(1))));
}

}  // namespace

// Each test's server and stream are locals, destroyed before the next test starts, so no threads
// or ports carry over between tests.
int main() {
    checks_before_any_connection();
    silent_peer_is_replaced();
    pings_keep_the_connection();
    read_timeout_counts_from_the_last_message();
    all_attempts_fail();
    one_attempt_without_wait();
    stalled_handshake_times_out();
    oversized_message_reconnects();
    long_messages_past_the_read_buffer();
    close_on_a_dropped_connection();
    QX_TEST_MAIN_END();
}
