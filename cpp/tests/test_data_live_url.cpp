// Native checks of the network library's URL parser, which Python reaches only
// through whole requests: the serialised forms the request line and Host
// header are built from, the failure texts, and redirect resolution.
#include <random>
#include <string>

#include "check.hpp"
#include "data/live/url.hpp"

using namespace qx::data::live;

namespace {

// Checks parse_url against a table of texts with their expected serialised form and Host header or
// failure text, then host kinds and default ports, relative references resolved against a base,
// and 200000 random texts built from URL pieces. Case serves both tables: href is nullptr for a
// text that must fail, and detail holds either that failure's text or the expected authority.
// Every successful parse must also give a request target with no blank, tab or line break.
struct Case {
    const char* text;
    const char* href;    // nullptr: fails
    const char* detail;  // the failure text, or the Host header when it parses
};

void test_parse_table() {
    const Case cases[] = {
        {"wss://stream.example.com:9443/stream?streams=btcusdt@kline_1m", "wss://stream.example.com:9443/stream?streams=btcusdt@kline_1m", "stream.example.com:9443"},
        {"HTTPS://Api.Example.COM", "https://api.example.com/", "api.example.com"},
        {"https://a.b:443/x", "https://a.b/x", "a.b"},
        {"ws://127.0.0.1:9001", "ws://127.0.0.1:9001/", "127.0.0.1:9001"},
        {"http://0x7f.1/", "http://127.0.0.1/", "127.0.0.1"},
        {"https://[0:0::1]:8443/a", "https://[::1]:8443/a", "[::1]:8443"},
        {"https://[::ffff:1.2.3.4]/", "https://[::ffff:102:304]/", "[::ffff:102:304]"},
        {"http://u:p@h/p", "http://u:p@h/p", "h"},
        {"http://h/a b\r\n?c d\tX: y#f g", "http://h/a%20b?c%20dX:%20y#f%20g", "h"},
        {"http://h//api/./x/../y", "http://h//api/y", "h"},
        {"http:\\\\h\\a", "http://h/a", "h"},
        {"http://h/\xc3\xa4?\xc3\xa4", "http://h/%C3%A4?%C3%A4", "h"},
        {"  http://h/  ", "http://h/", "h"},
        {"", nullptr, "relative URL without a base"},
        {"/api", nullptr, "relative URL without a base"},
        {"wss://", nullptr, "empty host"},
        {"http://:80/", nullptr, "empty host"},
        {"http://h:65536/", nullptr, "invalid port number"},
        {"http://h:8x/", nullptr, "invalid port number"},
        {"http://1.2.3.256/", nullptr, "invalid IPv4 address"},
        {"http://1.2.3.4.5/", nullptr, "invalid IPv4 address"},
        {"http://[1::2::3]/", nullptr, "invalid IPv6 address"},
        {"http://[::1/", nullptr, "invalid IPv6 address"},
        {"http://a%20b/", nullptr, "invalid domain character"},
        {"http://a^b/", nullptr, "invalid domain character"},
        {"http://\xc3\xa4.example/", "http://xn--4ca.example/", "xn--4ca.example"},
        {"https://B\xc3\xbc" "CHER.example:8443/", "https://xn--bcher-kva.example:8443/", "xn--bcher-kva.example:8443"},
        {"http://stra\xc3\x9f" "e.de/", "http://xn--strae-oqa.de/", "xn--strae-oqa.de"},
        {"http://\xe4\xbe\x8b\xe3\x81\x88\xe3\x80\x82jp/", "http://xn--r8jz45g.jp/", "xn--r8jz45g.jp"},
        {"http://%C3%84bc/", "http://xn--bc-uia/", "xn--bc-uia"},
        {"http://a\xc2\xa0" "b/", nullptr, "invalid international domain name"},
        {"http://a%FF/", nullptr, "invalid international domain name"},
    };
    // A fresh Url and error string for each case, so nothing carries over from the one before.
    for (const Case& c : cases) {
        Url u;
        std::string err;
        const bool ok = parse_url(c.text, u, err);
        if (c.href) {
            QX_CHECK(ok);
            QX_CHECK(u.href() == c.href);
            QX_CHECK(u.authority() == c.detail);
            const std::string t = u.target();
            // The target goes into the request line, so it must hold no whitespace; the table's
            // case with spaces, CR, LF and a tab shows spaces percent-encoded and the others
            // dropped.
            QX_CHECK(t.find_first_of(" \r\n\t") == std::string::npos);
        } else {
            QX_CHECK(!ok);
            QX_CHECK(err == c.detail);
        }
    }
}

void test_hosts_and_ports() {
    Url u;
    std::string err;
    QX_CHECK(parse_url("https://[::1]:9/x?y", u, err));
    // connect_host drops the brackets that the authority keeps around an IPv6 address.
    QX_CHECK(u.host_kind == HostKind::Ipv6 && u.connect_host() == "::1" && *u.port_or_default() == 9);
    QX_CHECK(u.target() == "/x?y");
    // port_or_default supplies the scheme's port, 443 for wss, while port stays empty when the
    // text has none.
    QX_CHECK(parse_url("wss://h", u, err) && *u.port_or_default() == 443 && !u.port);
    QX_CHECK(parse_url("ws://h", u, err) && *u.port_or_default() == 80);
    // A scheme with no known default gives an empty optional.
    QX_CHECK(parse_url("foo://h", u, err) && !u.port_or_default());
    // A text with no authority at all has HostKind::None, and href returns it unchanged.
    QX_CHECK(parse_url("foo:bar", u, err) && u.host_kind == HostKind::None && u.href() == "foo:bar");
    // An empty authority is an empty host, not a missing one.
    QX_CHECK(parse_url("foo:///x", u, err) && u.host_kind == HostKind::Empty && u.host.empty() &&
             u.href() == "foo:///x");
    QX_CHECK(parse_url("foo://", u, err) && u.host_kind == HostKind::Empty && u.href() == "foo://");
    QX_CHECK(parse_url("http://10.0.0.1", u, err) && u.host_kind == HostKind::Ipv4);
    QX_CHECK(parse_url("http://example.com", u, err) && u.host_kind == HostKind::Domain);
}

void test_redirect_resolution() {
    Url base;
    std::string err;
    QX_CHECK(parse_url("https://h:8443/a/b/c?q=1", base, err));
    const Case cases[] = {
        {"/x?y", "https://h:8443/x?y", ""},
        {"d", "https://h:8443/a/b/d", ""},
        {"../d", "https://h:8443/a/d", ""},
        {"?z", "https://h:8443/a/b/c?z", ""},
        {"//other/p", "https://other/p", ""},
        {"http://x/", "http://x/", ""},
    };
    for (const Case& c : cases) {
        Url u;
        QX_CHECK(parse_url(c.text, u, err, &base));
        QX_CHECK(u.href() == c.href);
    }
}

// Random texts from URL-ish pieces: never a crash, never a request line or
// Host header with a blank or a line break, and a parsed URL's text form
// parses again to itself.
void test_random_texts() {
    const char* pieces[] = {"http", "https", "ws", "wss", "ftp", "foo", ":", "//", "/", "\\", "?", "#", "@", "[",
                            "]", "::", "1", "0x", "255", "256", ".", "..", "%", "%2e", "%41", "a", "B", " ", "\r\n",
                            "\t", "\xc3\xa4", "\xff", "\x00", "^", "<", "8080", "99999", "\xe3\x80\x82", "xn--"};
    std::mt19937_64 rng(39);
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        // Zero to eleven pieces, and half the texts get an http or wss prefix so that many of them
        // reach host parsing.
        const int n = static_cast<int>(rng() % 12);
        for (int k = 0; k < n; ++k) text += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        if (rng() % 2) text = std::string(rng() % 2 ? "http://" : "wss://") + text;
        Url u;
        std::string err;
        if (!parse_url(text, u, err)) {
            // A parse that fails must always come with an error text.
            QX_CHECK(!err.empty());
            continue;
        }
        // Target and authority are checked together, since both go into the request.
        const std::string line = u.target() + u.authority();
        QX_CHECK(line.find_first_of(" \r\n\t") == std::string::npos);
        Url again;
        // Only URLs with a host or a special scheme are parsed again; for the rest the round trip
        // is not checked.
        if (u.host_kind != HostKind::None || u.special()) {
            QX_CHECK(parse_url(u.href(), again, err));
            QX_CHECK(again.href() == u.href());
        }
    }
}

}  // namespace

int main() {
    test_parse_table();
    test_hosts_and_ports();
    test_redirect_resolution();
    test_random_texts();
    QX_TEST_MAIN_END();
}
