// Native checks of the kline fetch: the row reader over hostile bodies that a
// loopback peer would make slow to send (random cuts and mutations of a valid
// body never crash, fail only with the reader's own kinds, and the positions
// stay within the text; texts cut short and nested too deep), and the
// client's time limits with short settings against a loopback peer that
// stalls (a plain POSIX socket server, so no network templates are made here).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "check.hpp"
#include "data/live/rest_klines.hpp"

using namespace qx::data;
using namespace qx::data::live;

namespace {

// Checks the kline body decoder and the HTTP fetch. Known examples and the text helpers come
// first, then 100000 randomly edited bodies that may fail only with the decoder's own error
// prefixes. Exact messages follow for text cut short and for nesting that is too deep, then time
// limits against a loopback peer that stalls. ROW is one valid twelve-field row from which bodies
// are built. StallPeer runs a scripted serve function on one accepted loopback socket and keeps it
// open until destroyed, and fetch_text times one fetch and returns its error text.
const std::string ROW = "[1700000000000,\"1.0\",\"2.0\",\"0.5\",\"1.5\",\"10\",1700000059999,\"15\",3,\"5\",\"7.5\",\"0\"]";

// Expects the failure to hold an OwnedError; std::get throws bad_variant_access otherwise.
std::string failure_text(const qx::Failure& f) { return std::get<qx::OwnedError>(f).text; }

void test_examples() {
    auto ok = decode_rest_klines("[" + ROW + "," + ROW + "]");
    QX_CHECK(ok.ok() && ok.value().size() == 2);
    QX_CHECK(ok.value()[0].high == 2.0 && ok.value()[0].timestamp == 1700000000000);
    // The three leading bytes are not skipped: the decoder reports no value at column 1.
    auto bom = decode_rest_klines("\xEF\xBB\xBF[]");
    QX_CHECK(!bom.ok() && failure_text(bom.error()) == "JSON decode error: expected value at line 1 column 1");
    // Upper-casing is checked on non-ASCII letters as well as ASCII ones.
    QX_CHECK(upper_case("btc\xc3\xa4usdt") == "BTC\xc3\x84USDT");
    QX_CHECK(upper_case("stra\xc3\x9f" "e") == "STRASSE");
    // Each bad or cut-short sequence becomes one replacement sequence: two here, one per bad spot.
    QX_CHECK(utf8_lossy("a\xff" "b\xe2\x82") == "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    // Here each of the three bytes is replaced separately, giving three replacements.
    QX_CHECK(utf8_lossy("\xed\xa0\x80") == "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

// The base body has two valid rows and a third whose fields hold nested arrays, objects and
// literals, and it must decode; the fixed seed makes every run make the same edits.
void test_random_bodies() {
    const std::string body = "[" + ROW + ",\n " + ROW + ", [1,\"1\",\"1\",\"1\",\"1\",\"0\",[[{}]],\"x\",{\"a\":[1]},null,true,-1e5]]";
    QX_CHECK(decode_rest_klines(body).ok());
    // Structural characters, digits, letters of the JSON literals and stray high bytes, so edits
    // reach literal, number, string and structure handling.
    const char inserts[] = "[]{},:\"\\ \n0123456789.eE+-nulltrufase\xff\xc3";
    std::mt19937_64 rng(106);
    for (int i = 0; i < 100000; ++i) {
        std::string t = body;
        // One to four edits each: erase 1 to 3 bytes, insert one byte (sizeof minus 1 skips the
        // terminating NUL), or cut the text at the chosen position.
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits && !t.empty(); ++e) {
            const std::size_t at = rng() % t.size();
            switch (rng() % 3) {
                case 0: t.erase(at, 1 + rng() % 3); break;
                case 1: t.insert(at, 1, inserts[rng() % (sizeof inserts - 1)]); break;
                default: t.resize(at); break;
            }
        }
        // Edited bodies pass through utf8_lossy first, so inserted high bytes reach the decoder as
        // replacement sequences.
        auto r = decode_rest_klines(utf8_lossy(t));
        if (r.ok()) continue;
        const std::string text = failure_text(r.error());
        // A failure must come from JSON decoding, a bad field value, or the candle check on values
        // that did parse.
        const bool known = text.rfind("JSON decode error: ", 0) == 0 || text.rfind("malformed payload: bad ", 0) == 0 ||
                           text.rfind("indicator-core error: invalid candle: ", 0) == 0;
        QX_CHECK(known);
        QX_CHECK(utf8_lossy(text) == text);  // a Python str can be made of it
        // Every JSON decode error must carry a line and column.
        if (text.rfind("JSON decode error: ", 0) == 0) QX_CHECK(text.find(" at line ") != std::string::npos);
    }
}

void test_ends_early_and_nesting() {
    struct Case {
        std::string body;
        std::string want;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[[1,\"1\"", "EOF while parsing a list at line 1 column 7"},
        {"[[1,\"1", "EOF while parsing a string at line 1 column 6"},
        {"[[1,\"\\u12", "EOF while parsing a string at line 1 column 9"},
        {"[[-", "EOF while parsing a value at line 1 column 3"},
        {"[[1e+", "EOF while parsing a value at line 1 column 5"},
        {"[[null", "EOF while parsing a list at line 1 column 6"},
        {"[[nul", "EOF while parsing a value at line 1 column 5"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{\"a\":[]", "EOF while parsing an object at line 1 column 7"},
        {"[{\"a\":{}}\n,\n", "EOF while parsing a value at line 3 column 0"},
        {"[] x", "trailing characters at line 1 column 4"},
        {"[]\n\n ]", "trailing characters at line 3 column 2"},
        {"[1,]", "syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal at line 1 column 4"},
        // A NUL byte never ends the text: outside a string it is an unexpected
        // character, after a whole value trailing text.
        {std::string("[]\0junk{{{", 10), "trailing characters at line 1 column 3"},
        {"[" + ROW + std::string("]\0[[[garbage", 12), "trailing characters at line 1 column " + std::to_string(ROW.size() + 3)},
        {std::string("[\0", 2), "syntax error while parsing value - invalid literal at line 1 column 2"},
        {std::string("[1\0]", 4), "syntax error while parsing array - invalid literal; expected ']' at line 1 column 3"},
    };
    // The column counts bytes read on the current line when the error is found: the empty text
    // gives 0, the seven-byte body gives 7, and a newline resets it to 0.
    for (const Case& c : cases) {
        auto r = decode_rest_klines(c.body);
        const std::string got = r.ok() ? std::string("(rows)") : failure_text(r.error());
        // Prints the body and both texts on a mismatch, since the check alone shows only that it
        // failed.
        if (got != "JSON decode error: " + c.want)
            std::fprintf(stderr, "  %s\n    got  %s\n    want %s\n", c.body.c_str(), got.c_str(), c.want.c_str());
        QX_CHECK(got == "JSON decode error: " + c.want);
    }
    // 128 levels are read; the bracket that opens level 129 is refused,
    // before anything after it is looked at.
    const std::string row = "[1,\"1\",\"2\",\"0.5\",\"1.5\",\"1\",";
    // The depth brackets sit in the seventh field of a row inside the body array, so depth + 2
    // levels are open at the innermost one: 126 gives 128 and is read, 127 gives 129 and fails at
    // the column of the bracket for level 129.
    auto nested = [&](std::size_t depth) {
        return "[" + row + std::string(depth, '[') + std::string(depth, ']') + ",\"0\",0,\"0\",\"0\",\"0\"]]";
    };
    QX_CHECK(decode_rest_klines(nested(126)).ok());
    auto deep = decode_rest_klines(nested(127));
    QX_CHECK(!deep.ok() && failure_text(deep.error()) == "JSON decode error: recursion limit exceeded at line 1 column " +
                                                             std::to_string(1 + row.size() + 127));
    // A megabyte of open brackets still stops at column 129, the bracket for level 129.
    auto endless = decode_rest_klines(std::string(1 << 20, '['));
    QX_CHECK(!endless.ok() &&
             failure_text(endless.error()) == "JSON decode error: recursion limit exceeded at line 1 column 129");
}

// ---------------------------------------------------------------- a stalling peer

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Accepts one connection on 127.0.0.1 and hands it to `serve` on a thread;
// then holds it open until the peer goes out of scope.
class StallPeer {
public:
    // Binds port 0 on the loopback address so the system chooses the port, read back with
    // getsockname; listen runs before the thread starts, so the client can connect at once.
    explicit StallPeer(std::function<void(int)> serve) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        // After serve returns, the connection stays open and silent until the destructor sets
        // done_, so the client sees a stall rather than a close.
        thread_ = std::thread([this, serve] {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            serve(c);
            while (!done_) pause_ms(10);
            ::close(c);
        });
    }
    // Shutting down and closing the listener also ends an accept that never got a client, so the
    // thread can end and be joined.
    ~StallPeer() {
        done_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int port = 0;

private:
    int fd_ = -1;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE; the send is one call and its
// result is ignored.
void send_all(int fd, const std::string& s) { (void)::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }
// One recv takes the client's first bytes, its request or TLS hello, before the peer answers; the
// contents are not looked at.
void read_some(int fd) {
    char buf[4096];
    (void)::recv(fd, buf, sizeof buf, 0);
}

// Fetches symbol x at one minute with limit 1 and both optional arguments empty, storing the
// elapsed seconds in took; the query text checked below shows the symbol sent upper-cased.
std::string fetch_text(const std::string& base, const HttpSettings& st, double& took) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = fetch_rest_klines(base, "x", Interval::M1, 1, std::nullopt, std::nullopt, st);
    took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r.ok() ? std::string("(rows)") : failure_text(r.error());
}

void test_stalls_time_out() {
    const HttpSettings defaults;
    // Pins the defaults: 30 s limits, 5 redirects and a 10 MiB body (10485760 = 10 × 1048576).
    QX_CHECK(defaults.connect_timeout.count() == 30000 && defaults.read_timeout.count() == 30000);
    QX_CHECK(defaults.max_redirects == 5 && defaults.max_body == 10485760);
    HttpSettings quick;
    quick.connect_timeout = std::chrono::milliseconds(300);
    quick.read_timeout = std::chrono::milliseconds(300);
    const std::string query = "/api/v3/klines?symbol=X&interval=1m&limit=1";
    double took = 0;
    {
        // The head promises 100 body bytes but only 16 arrive, so the body read times out after
        // 300 ms of silence.
        StallPeer peer([](int c) {
            read_some(c);
            send_all(c, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[[1700000000000,");
        });
        const std::string text = fetch_text("http://127.0.0.1:" + std::to_string(peer.port), quick, took);
        QX_CHECK(text == "I/O error: timed out reading the response body (nothing received for 300 ms)");
        // Each stall must end near the 300 ms limit: at least 0.25 s and well under 1.2 s.
        QX_CHECK(took >= 0.25 && took < 1.2);
    }
    {
        // The head stops mid-header, so the wait runs out while the head is read, and the error
        // names the full request URL.
        StallPeer peer([](int c) {
            read_some(c);
            send_all(c, "HTTP/1.1 200 OK\r\nContent-");
        });
        const std::string base = "http://127.0.0.1:" + std::to_string(peer.port);
        const std::string text = fetch_text(base, quick, took);
        QX_CHECK(text == "HTTP error: " + base + query + ": Network Error: timed out reading the response head");
        QX_CHECK(took >= 0.25 && took < 1.2);
    }
    {
        // An https URL against a peer that reads the hello and never answers, so the TLS handshake
        // is what times out.
        StallPeer peer([](int c) {
            read_some(c);  // the client hello, never answered
        });
        const std::string base = "https://127.0.0.1:" + std::to_string(peer.port);
        const std::string text = fetch_text(base, quick, took);
        QX_CHECK(text == "HTTP error: " + base + query + ": Connection Failed: TLS handshake failed: handshake timed out");
        QX_CHECK(took >= 0.25 && took < 1.2);
    }
}

}  // namespace

int main() {
    test_examples();
    test_random_bodies();
    test_ends_early_and_nesting();
    test_stalls_time_out();
    QX_TEST_MAIN_END();
}
