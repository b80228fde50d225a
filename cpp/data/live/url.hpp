// URLs of the network sources: a parser in the manner of web browsers (the
// WHATWG URL rules) for the schemes the sources use, with the failure
// descriptions users see ("empty host", "invalid port number", ...).
//
// Parsing removes tabs and line breaks and percent-encodes every byte outside
// the printable ASCII range (and the characters each component sets apart),
// so the request line and the Host header built from a parsed URL can never
// carry a CR, an LF or a space.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qx::data::live {

// None: the URL has no host ("foo:x"); Empty: an empty one ("foo://x").
enum class HostKind : std::uint8_t { None, Empty, Domain, Ipv4, Ipv6, Opaque };

struct Url {
    std::string scheme;     // lower case, without ":"
    std::string username;   // percent-encoded
    std::string password;   // percent-encoded
    HostKind host_kind = HostKind::None;
    std::string host;       // serialised: "example.com", "127.0.0.1", "[::1]"
    std::optional<std::uint16_t> port;  // absent when none or the scheme's default
    std::string path;       // "/a/b" (or an opaque path)
    std::optional<std::string> query;     // without "?"
    std::optional<std::string> fragment;  // without "#"

    // The whole URL in its serialised form.
    std::string href() const;
    // "/path?query": the target of a request line.
    std::string target() const;
    // host[":" port]: the Host header (never the user-info).
    std::string authority() const;
    // The address text to connect to: the host without IPv6 brackets.
    std::string connect_host() const;
    // The explicit port, otherwise the scheme's default (none for others).
    std::optional<std::uint16_t> port_or_default() const;
    bool special() const;
};

// The default port of a special scheme (http 80, https 443, ws 80, wss 443, ftp 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Parses `text`, or resolves it against `base` when given (a redirect's
// Location). On failure `error` holds one of "empty host", "invalid
// international domain name", "invalid port number", "invalid IPv4 address",
// "invalid IPv6 address", "invalid domain character", "relative URL without a base".
bool parse_url(std::string_view text, Url& out, std::string& error, const Url* base = nullptr);

}  // namespace qx::data::live
