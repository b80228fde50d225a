#include "data/live/http_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <limits>
#include <optional>

#include "data/live/tls.hpp"
#include "data/live/url.hpp"

namespace qx::data::live {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using error_code = beast::error_code;

namespace {

constexpr const char* USER_AGENT = "quorix/2.0.0";
// The longest response head, and the longest chunk header or trailer section
// of a chunked body, that a response may carry.
constexpr std::size_t LINE_LIMIT = 64 * 1024;

// Starts one asynchronous operation and runs the loop until it is over.
template <class Start>
error_code run_one(asio::io_context& ioc, Start&& start) {
    error_code result = asio::error::would_block;
    start([&result](error_code ec, auto&&...) { result = ec; });
    ioc.restart();
    ioc.run();
    return result;
}

std::string os_text(const error_code& ec) {
    if (ec.category() == asio::error::get_system_category())
        return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
    return ec.message();
}

DataError transport(const std::string& url, const char* name, const std::string& detail) {
    std::string t = url.empty() ? std::string() : url + ": ";
    t += name;
    if (!detail.empty()) t += ": " + detail;
    return DataError::http(std::move(t));
}

bool is_status_error(const error_code& ec) {
    return ec == http::error::bad_version || ec == http::error::bad_status || ec == http::error::bad_reason ||
           ec == http::error::bad_line_ending;
}

// A header value in a message: bytes outside printable ASCII as %XX, so the
// text is valid UTF-8 whatever the peer sent.
std::string printable(std::string_view v) {
    static const char* HEX = "0123456789ABCDEF";
    std::string out;
    for (char ch : v) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c > 0x7e) {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// "30 s", or "300 ms" for a limit that is no whole number of seconds.
std::string duration_text(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

bool is_redirect(unsigned s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

// 1xx but 101: a 101 ends HTTP on the connection, so it is as final as any.
bool is_interim(unsigned s) { return s >= 100 && s < 200 && s != 101; }

DataError too_long_head(const std::string& href) {
    return transport(href, "Bad Header", "the response head is longer than " + std::to_string(LINE_LIMIT) + " bytes");
}

// The Transfer-Encoding of a response when it is anything but the one coding
// "chunked" (its fields joined by ", "); nothing when there is none or it is
// just that.
template <class Fields>
std::optional<std::string> other_transfer_coding(const Fields& h) {
    const auto fields = h.equal_range(http::field::transfer_encoding);
    if (fields.first == fields.second) return std::nullopt;
    std::string all;
    std::size_t codings = 0;
    bool chunked_only = true;
    for (auto it = fields.first; it != fields.second; ++it) {
        if (it != fields.first) all += ", ";
        all += std::string(it->value());
        for (auto token : http::token_list{it->value()}) {
            ++codings;
            if (!beast::iequals(token, beast::string_view("chunked"))) chunked_only = false;
        }
    }
    if (chunked_only && codings == 1) return std::nullopt;
    return all;
}

// Reads one response head into `head`, adding the bytes it took to `used`.
template <class Stream>
std::optional<DataError> read_head(asio::io_context& ioc, Stream& stream, beast::flat_buffer& buffer,
                                   http::response_parser<http::empty_body>& head, const std::string& href,
                                   const HttpSettings& st, std::size_t& used) {
    auto& lowest = beast::get_lowest_layer(stream);
    while (!head.is_header_done()) {
        lowest.expires_after(st.read_timeout);
        const error_code ec = run_one(ioc, [&](auto h) {
            http::async_read_some(stream, buffer, head, [&used, h](error_code e, std::size_t n) mutable {
                used += n;
                h(e);
            });
        });
        if (!ec) continue;
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return too_long_head(href);
        if (ec == beast::error::timeout)
            return transport(href, "Network Error", "timed out reading the response head");
        if (is_status_error(ec)) return transport(href, "Bad Status", ec.message());
        if (ec.category() == http::make_error_code(http::error::bad_field).category() &&
            ec != http::error::end_of_stream && ec != http::error::partial_message)
            return transport(href, "Bad Header", ec.message());
        if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
            ec == asio::ssl::error::stream_truncated)
            return transport(href, "Network Error", "connection closed before the response head was complete");
        return transport(href, "Network Error", os_text(ec));
    }
    return std::nullopt;
}

struct Hop {
    std::optional<DataError> error;
    bool redirect = false;
    std::string location;
};

// Writes the request and reads the response of one connection.
template <class Stream>
Hop exchange(asio::io_context& ioc, Stream& stream, const Url& url, const std::string& href, const std::string& first,
             bool redirected, const HttpSettings& st, HttpResponse& out) {
    Hop hop;
    auto& lowest = beast::get_lowest_layer(stream);
    http::request<http::empty_body> req{http::verb::get, url.target(), 11};
    req.set(http::field::host, url.authority());
    req.set(http::field::user_agent, USER_AGENT);
    req.set(http::field::accept, "*/*");
    lowest.expires_after(st.read_timeout);
    error_code ec = run_one(ioc, [&](auto h) { http::async_write(stream, req, h); });
    if (ec) {
        hop.error = transport(href, "Network Error", ec == beast::error::timeout ? "timed out writing the request"
                                                                                  : os_text(ec));
        return hop;
    }

    // Only bytes not yet parsed stay in the buffer: the head, then a chunk
    // header (size line and extensions) or the trailer section. Body bytes
    // move on to the body as they arrive. Its maximum bounds what a peer can
    // make this call hold besides the body, however long a line it sends.
    beast::flat_buffer buffer{LINE_LIMIT};
    // Interim responses (100 Continue, 103 Early Hints, ...) come before the
    // final one and are passed over. Their heads count against the head
    // limit together with the final head, so that endless interim heads
    // fail as one head that is too long.
    std::optional<http::response_parser<http::empty_body>> parser;
    std::size_t head_bytes = 0;
    for (;;) {
        parser.emplace();
        auto& head = *parser;
        head.body_limit(std::numeric_limits<std::uint64_t>::max());  // the size is judged after the status
        head.header_limit(static_cast<std::uint32_t>(LINE_LIMIT - head_bytes));
        if (auto e = read_head(ioc, stream, buffer, head, href, st, head_bytes)) {
            hop.error = std::move(e);
            return hop;
        }
        if (!is_interim(head.get().result_int())) break;
        if (head_bytes >= LINE_LIMIT) {
            hop.error = too_long_head(href);
            return hop;
        }
    }
    auto& head = *parser;
    const unsigned status = head.get().result_int();
    if (is_redirect(status)) {
        auto it = head.get().find(http::field::location);
        if (it != head.get().end()) {
            hop.redirect = true;
            hop.location = std::string(it->value());
            return hop;
        }
    }
    if (status >= 400) {
        std::string t = href + ": status code " + std::to_string(status);
        if (redirected) t += " (redirected from " + first + ")";
        hop.error = DataError::http(std::move(t));
        return hop;
    }
    // Only the chunked coding is read; a body in any other (or wrapped in one
    // more, as in "gzip, chunked") cannot be taken as it comes.
    if (auto coding = other_transfer_coding(head.get())) {
        hop.error = transport(href, "Bad Header", "unsupported transfer coding '" + printable(*coding) + "'");
        return hop;
    }
    // Every size read from the peer is checked before it is used: a declared
    // length beyond the limit is refused before anything is reserved for it.
    if (auto len = head.content_length(); len && *len > st.max_body) {
        hop.error = DataError::io("response too big: the body is " + std::to_string(*len) +
                                  " bytes long, more than the " + std::to_string(st.max_body) + " bytes accepted");
        return hop;
    }
    http::response_parser<http::string_body> body{std::move(head)};
    body.body_limit(st.max_body);
    while (!body.is_done()) {
        lowest.expires_after(st.read_timeout);
        ec = run_one(ioc, [&](auto h) { http::async_read_some(stream, buffer, body, h); });
        if (ec == asio::ssl::error::stream_truncated && body.need_eof()) {
            // A peer that ends a body read to the end without TLS close_notify.
            ec = {};
            body.put_eof(ec);
        }
        if (!ec) continue;
        if (ec == http::error::body_limit)
            hop.error = DataError::io("response too big: the body is longer than the " +
                                      std::to_string(st.max_body) + " bytes accepted");
        else if (ec == http::error::buffer_overflow)
            hop.error = DataError::io("response too big: a chunk header (size line and extensions) or the "
                                      "trailer section is longer than " + std::to_string(LINE_LIMIT) + " bytes");
        else if (ec == beast::error::timeout)
            hop.error = DataError::io("timed out reading the response body (nothing received for " +
                                      duration_text(st.read_timeout) + ")");
        else if (ec == http::error::partial_message || ec == http::error::end_of_stream ||
                 ec == asio::ssl::error::stream_truncated)
            hop.error = DataError::io("the connection closed before the response body was complete");
        else
            hop.error = DataError::io(os_text(ec));
        return hop;
    }
    out.status = status;
    out.body = std::move(body.get().body());
    return hop;
}

// Connects (resolving on this thread) within the connect deadline.
std::optional<DataError> connect(asio::io_context& ioc, beast::tcp_stream& stream, const Url& url,
                                 const std::string& href, const HttpSettings& st,
                                 std::chrono::steady_clock::time_point deadline) {
    const std::string host = url.connect_host();
    const std::string port = std::to_string(*url.port_or_default());
    std::vector<tcp::endpoint> endpoints;
    error_code ec;
    if (url.host_kind == HostKind::Ipv4 || url.host_kind == HostKind::Ipv6) {
        endpoints.emplace_back(asio::ip::make_address(host, ec), *url.port_or_default());
    } else {
        tcp::resolver resolver(ioc);
        auto results = resolver.resolve(host, port, ec);  // blocking, on the caller's thread
        if (ec) return transport(href, "Dns Failed", "resolve dns name '" + host + ":" + port + "': " + ec.message());
        for (const auto& r : results) endpoints.push_back(r.endpoint());
        if (endpoints.empty()) return transport(href, "Dns Failed", "No ip address for " + host);
    }
    (void)st;
    stream.expires_at(deadline);
    ec = run_one(ioc, [&](auto h) { stream.async_connect(endpoints, h); });
    if (ec == beast::error::timeout)
        return transport(href, "Connection Failed", "Connect error: connection timed out");
    if (ec) return transport(href, "Connection Failed", "Connect error: " + os_text(ec));
    return std::nullopt;
}

}  // namespace

std::optional<DataError> http_get(const std::string& text, const HttpSettings& st, HttpResponse& out) {
    // Leaves nothing in this thread's OpenSSL error queue for whoever uses it next.
    struct ClearErrors {
        ~ClearErrors() { ERR_clear_error(); }
    } clear_errors;
    // A fresh TLS context for the call, whatever the scheme (a redirect may
    // lead to https); used by every secure connection of this call.
    std::optional<asio::ssl::context> tls;
    {
        std::string terr;
        ssl_ctx_st* ctx = new_client_context(terr);
        if (!ctx) return DataError::malformed("TLS client initialisation failed: " + terr);
        tls.emplace(ctx);  // the context object owns it from here
    }
    Url url;
    std::string perr;
    if (!parse_url(text, url, perr)) return transport("", "Bad URL", "failed to parse URL: " + perr);
    std::string href = url.href();
    const std::string first = href;
    asio::io_context ioc(1);
    for (unsigned redirects = 0;; ++redirects) {
        if (url.scheme != "http" && url.scheme != "https")
            return transport(href, "Unknown Scheme", "unknown scheme '" + url.scheme + "'");
        const auto deadline = std::chrono::steady_clock::now() + st.connect_timeout;
        beast::tcp_stream tcp_stream(ioc);
        if (auto e = connect(ioc, tcp_stream, url, href, st, deadline)) return e;
        Hop hop;
        if (url.scheme == "https") {
            beast::ssl_stream<beast::tcp_stream> stream(std::move(tcp_stream), *tls);
            std::string terr;
            if (!configure_tls_peer(stream.native_handle(), url, terr))
                return transport(href, "Connection Failed", "TLS setup failed: " + terr);
            beast::get_lowest_layer(stream).expires_at(deadline);
            error_code ec = run_one(ioc, [&](auto h) { stream.async_handshake(asio::ssl::stream_base::client, h); });
            if (ec) {
                std::string detail = ec == beast::error::timeout ? "handshake timed out" : ec.message();
                const long v = SSL_get_verify_result(stream.native_handle());
                if (v != X509_V_OK) detail += std::string(" (certificate verify failed: ") + X509_verify_cert_error_string(v) + ")";
                return transport(href, "Connection Failed", "TLS handshake failed: " + detail);
            }
            hop = exchange(ioc, stream, url, href, first, redirects > 0, st, out);
        } else {
            hop = exchange(ioc, tcp_stream, url, href, first, redirects > 0, st, out);
        }
        if (hop.error) return hop.error;
        if (!hop.redirect) return std::nullopt;
        Url next;
        if (!parse_url(hop.location, next, perr, &url))
            return transport(href, "Bad Header", "invalid redirect location '" + printable(hop.location) + "': " + perr);
        const std::string next_href = next.href();
        if (redirects + 1 > st.max_redirects)
            return transport(next_href, "Too Many Redirects", "more than " + std::to_string(st.max_redirects) + " redirects");
        if (url.scheme == "https" && next.scheme == "http")
            return transport(next_href, "Bad URL", "redirect from https down to http refused (from " + href + ")");
        url = std::move(next);
        href = next_href;
    }
}

}  // namespace qx::data::live
