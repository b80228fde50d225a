/*
 * Parses URL text into a Url. parse_url strips the text, reads a scheme and, for the special
 * schemes, skips any slashes to the authority. parse_authority splits off the userinfo and port.
 * parse_host classifies the host as IPv6, IPv4, domain or opaque, turning non-ASCII domain labels
 * into Punycode. parse_tail splits the path, query and fragment, percent-encoding each with its
 * own set. Text without a scheme is resolved against a base Url. The Url members rebuild the
 * authority, request target and full text from the stored parts.
 */
#include "data/live/url.hpp"

#include <array>
#include <cstdio>
#include <cwctype>
#include <locale.h>
#include <vector>

namespace qx::data::live {

namespace {

constexpr const char* EMPTY_HOST = "empty host";
constexpr const char* BAD_IDN = "invalid international domain name";
constexpr const char* BAD_PORT = "invalid port number";
constexpr const char* BAD_IPV4 = "invalid IPv4 address";
constexpr const char* BAD_IPV6 = "invalid IPv6 address";
constexpr const char* BAD_DOMAIN_CHAR = "invalid domain character";
constexpr const char* NO_BASE = "relative URL without a base";

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

enum class Set { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// Bytes below 0x20, DEL and every byte from 0x80 up are encoded in every set, C0 being exactly
// those. Each other set adds its own printable characters, and Userinfo adds the most.
bool in_set(unsigned char c, Set s) {
    if (c < 0x20 || c > 0x7e) return true;  // C0 controls, DEL and every non-ASCII byte
    switch (s) {
        case Set::C0: return false;
        case Set::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case Set::Query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case Set::SpecialQuery: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
        case Set::Path:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' ||
                   c == '}';
        case Set::Userinfo:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' ||
                   c == '}' || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' ||
                   c == ']' || c == '^' || c == '|';
    }
    return false;
}

// A "%" is never in any set, so text that is already percent-encoded passes through unchanged.
// Example: in Set::Query, "a b%41" becomes "a%20b%41".
void encode_into(std::string& out, std::string_view in, Set s) {
    static const char* HEX = "0123456789ABCDEF";
    for (char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        if (in_set(c, s)) {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        } else {
            out += ch;
        }
    }
}

// A "%" without two hex digits after it is copied as it is, so "%4g" stays. Decoded bytes may be
// anything, including 0x80 and up, which parse_host then reads as UTF-8.
std::string percent_decode(std::string_view in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
            out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

bool special_scheme(std::string_view s) {
    return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// ---------------------------------------------------------------- hosts

bool parse_ipv6(std::string_view in, std::array<std::uint16_t, 8>& a) {
    // The address is built as eight 16-bit pieces. `compress` holds the piece index just past
    // "::", so that the pieces written after it can be moved to the end. A leading ":" is accepted
    // only as "::".
    a.fill(0);
    std::size_t piece = 0, p = 0;
    std::optional<std::size_t> compress;
    const std::size_t n = in.size();
    if (p < n && in[p] == ':') {
        if (p + 1 >= n || in[p + 1] != ':') return false;
        p += 2;
        compress = ++piece;
    }
    while (p < n) {
        if (piece == 8) return false;
        // A ":" at the top of the loop comes after the ":" already consumed behind a piece, so it
        // completes "::". A second "::" fails.
        if (in[p] == ':') {
            if (compress) return false;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0, length = 0;
        // A piece takes at most four hex digits. A fifth leaves p on a digit, which reaches the
        // final else and fails.
        while (length < 4 && p < n && is_hex(in[p])) {
            value = value * 16 + static_cast<unsigned>(hex_value(in[p]));
            ++p;
            ++length;
        }
        // A "." after digits marks a dotted IPv4 tail. p steps back over those digits to re-read
        // them as decimal, which needs two pieces free (piece at most 6).
        if (p < n && in[p] == '.') {
            if (length == 0) return false;
            p -= length;
            if (piece > 6) return false;
            unsigned seen = 0;
            while (p < n) {
                int v4 = -1;
                if (seen > 0) {
                    if (in[p] == '.' && seen < 4)
                        ++p;
                    else
                        return false;
                }
                if (p >= n || !is_digit(in[p])) return false;
                while (p < n && is_digit(in[p])) {
                    const int d = in[p] - '0';
                    if (v4 == -1)
                        v4 = d;
                    else if (v4 == 0)
                        return false;
                    else
                        v4 = v4 * 10 + d;
                    if (v4 > 255) return false;
                    ++p;
                }
                a[piece] = static_cast<std::uint16_t>(a[piece] * 0x100 + v4);
                ++seen;
                if (seen == 2 || seen == 4) ++piece;
            }
            if (seen != 4) return false;
            break;
        } else if (p < n && in[p] == ':') {
            // After a ":" the address must go on, so a single trailing ":" fails.
            ++p;
            if (p >= n) return false;
        } else if (p < n) {
            return false;
        }
        a[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // Moves the pieces written after "::" to the end and swaps zeros into their old places.
        // Example: "1::2" writes 1 to piece 0 and 2 to piece 2 with compress 2. One swap moves the
        // 2 to piece 7, giving 1:0:0:0:0:0:0:2.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(a[piece], a[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return false;
    }
    return true;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
    // The first longest run of two or more zero pieces is compressed.
    std::size_t best = 8, best_len = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && a[j] == 0) ++j;
        // best_len starts at 1, so a single zero piece is never compressed. The strict ">" keeps
        // the earlier of two equal runs.
        if (j - i > best_len) best = i, best_len = j - i;
        i = j == i ? i + 1 : j;
    }
    std::string out = "[";
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && a[i] == 0) continue;
        ignore0 = false;
        // At the run's start "::" or ":" is written (the piece before it already wrote its ":"),
        // and zero pieces are skipped until a nonzero one. Example: 1,0,0,0,0,0,0,2 gives
        // "[1::2]", and 1 followed by seven zeros gives "[1::]". Pieces are written as lower-case
        // hex without leading zeros.
        if (i == best) {
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        char buf[8];
        std::snprintf(buf, sizeof buf, "%x", a[i]);
        out += buf;
        if (i != 7) out += ':';
    }
    return out + "]";
}

// One IPv4 part: decimal, 0x hex or 0-led octal. False when not a number.
bool ipv4_number(std::string_view s, std::uint64_t& out) {
    // Examples: "0x1F" reads as 31 and "010" as 8. "08" fails because 8 is not an octal digit, and
    // a bare "0x" reads as 0.
    if (s.empty()) return false;
    unsigned radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        radix = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        s.remove_prefix(1);
        radix = 8;
    }
    out = 0;
    for (char c : s) {
        unsigned d;
        if (radix == 16 && is_hex(c))
            d = static_cast<unsigned>(hex_value(c));
        else if (is_digit(c) && static_cast<unsigned>(c - '0') < radix)
            d = static_cast<unsigned>(c - '0');
        else
            return false;
        out = out * radix + d;
        if (out > 0xffffffffULL * 256) out = 0xffffffffULL * 256;  // saturate: too big either way
    }
    return true;
}

// Each dot closes a part, and so does the end. Example: "a..b." gives "a", "", "b", "". An empty
// string gives one empty part, so the result is never empty and back() has an element.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '.') {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// One trailing dot is dropped first. The host counts as numeric when its last label is all decimal
// digits or reads as an IPv4 number such as "0x1f". So "foo.0x10" is numeric and then fails in
// parse_ipv4 on "foo".
bool ends_in_number(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty()) {
        bool digits = true;
        for (char c : last) digits = digits && is_digit(c);
        if (digits) return true;
    }
    std::uint64_t v;
    return ipv4_number(last, v);
}

bool parse_ipv4(std::string_view domain, std::uint32_t& out) {
    auto parts = split_dots(domain);
    // Only one trailing empty part, from a final dot, is dropped. Any other empty part fails in
    // ipv4_number.
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return false;
    std::vector<std::uint64_t> nums;
    for (auto p : parts) {
        std::uint64_t v;
        if (!ipv4_number(p, v)) return false;
        nums.push_back(v);
    }
    for (std::size_t i = 0; i + 1 < nums.size(); ++i)
        if (nums[i] > 255) return false;
    const std::size_t k = nums.size();
    std::uint64_t limit = 1;
    for (std::size_t i = 0; i < 5 - k; ++i) limit *= 256;
    if (nums.back() >= limit) return false;
    std::uint64_t v = nums.back();
    for (std::size_t i = 0; i + 1 < k; ++i) {
        std::uint64_t m = nums[i];
        for (std::size_t j = 0; j < 3 - i; ++j) m *= 256;
        v += m;
    }
    out = static_cast<std::uint32_t>(v);
    return true;
}

bool forbidden_host(unsigned char c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' ||
           c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
}
bool forbidden_domain(unsigned char c) { return forbidden_host(c) || c < 0x20 || c == '%' || c == 0x7f; }

// ---------------------------------------------------------------- international names

bool decode_utf8(std::string_view s, std::u32string& out) {
    // Lead bytes 0x80 to 0xC1 and 0xF5 and up are refused, as are overlong three- and four-byte
    // forms, surrogates and values past U+10FFFF. Any failure rejects the whole host. Code points
    // are appended to `out`.
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        char32_t cp;
        if (c < 0x80) n = 1, cp = c;
        else if (c >= 0xc2 && c <= 0xdf) n = 2, cp = c & 0x1f;
        else if (c >= 0xe0 && c <= 0xef) n = 3, cp = c & 0x0f;
        else if (c >= 0xf0 && c <= 0xf4) n = 4, cp = c & 0x07;
        else return false;
        if (i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3f);
        }
        if ((n == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)))
            return false;
        out += cp;
        i += n;
    }
    return true;
}

// RFC 3492 Punycode of one label; false when a count would overflow.
bool punycode(const std::u32string& in, std::string& out) {
    // The label's ASCII code points are written first, followed by "-" when there were any. Each
    // remaining code point, taken in increasing order, is written as a base-36 variable-length
    // delta, and the bias is adapted after each one. Example: a label of only "ü" gets no "-".
    constexpr std::uint32_t BASE = 36, TMIN = 1, TMAX = 26, SKEW = 38, DAMP = 700;
    const auto digit = [](std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26); };
    const auto adapt = [&](std::uint32_t delta, std::uint32_t points, bool first) {
        delta = first ? delta / DAMP : delta / 2;
        delta += delta / points;
        std::uint32_t k = 0;
        while (delta > ((BASE - TMIN) * TMAX) / 2) {
            delta /= BASE - TMIN;
            k += BASE;
        }
        return k + (BASE - TMIN + 1) * delta / (delta + SKEW);
    };
    std::uint32_t b = 0;
    for (char32_t c : in)
        if (c < 0x80) out += static_cast<char>(c), ++b;
    if (b > 0) out += '-';
    std::uint32_t n = 128, delta = 0, bias = 72, h = b;
    const auto len = static_cast<std::uint32_t>(in.size());
    while (h < len) {
        std::uint32_t m = 0xffffffffu;
        for (char32_t c : in)
            if (c >= n && c < m) m = c;
        // Checks that (m - n) · (h + 1) fits in what is left of 32 bits before adding it, so delta
        // never wraps unnoticed.
        if ((m - n) > (0xffffffffu - delta) / (h + 1)) return false;
        delta += (m - n) * (h + 1);
        n = m;
        for (char32_t c : in) {
            // Each code point already placed below n adds one to delta, and a wrap to zero is
            // reported as overflow.
            if (c < n && ++delta == 0) return false;
            if (c == n) {
                std::uint32_t q = delta;
                for (std::uint32_t k = BASE;; k += BASE) {
                    const std::uint32_t t = k <= bias ? TMIN : (k >= bias + TMAX ? TMAX : k - bias);
                    if (q < t) break;
                    out += digit(t + (q - t) % (BASE - t));
                    q = (q - t) / (BASE - t);
                }
                out += digit(q);
                bias = adapt(delta, h + 1, h == b);
                delta = 0;
                ++h;
            }
        }
        ++delta;
        ++n;
    }
    return true;
}

bool idn_space_or_control(char32_t c) {
    return (c >= 0x80 && c <= 0xa0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 ||
           c == 0x202f || c == 0x205f || c == 0x3000 || c == 0xfeff || c == 0xfffd || (c >= 0xd800 && c <= 0xdfff);
}

// A host with letters outside ASCII: lower-cased code point by code point,
// the ideographic full stops read as dots, and every label that is not ASCII
// written as "xn--" and its Punycode. False when it cannot be.
bool to_ascii_host(std::string_view utf8, std::string& ascii) {
    // The locale is made once. When it cannot be made, loc is null and any non-ASCII character
    // then fails the conversion.
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    std::u32string cps;
    if (!decode_utf8(utf8, cps)) return false;
    std::u32string label;
    bool wide = false;
    // Writes the label gathered so far: as plain ASCII, or as "xn--" and its Punycode once any of
    // its characters was outside ASCII. It then resets `label` and `wide` for the next label.
    const auto flush = [&]() {
        if (wide) {
            std::string code;
            if (!punycode(label, code)) return false;
            ascii += "xn--" + code;
        } else {
            for (char32_t c : label) ascii += static_cast<char>(c);
        }
        label.clear();
        wide = false;
        return true;
    };
    for (char32_t c : cps) {
        // U+3002, U+FF0E and U+FF61 separate labels just as "." does.
        if (c == 0x3002 || c == 0xff0e || c == 0xff61) c = '.';
        if (c == '.') {
            if (!flush()) return false;
            ascii += '.';
            continue;
        }
        if (c < 0x80) {
            label += static_cast<char32_t>(lower(static_cast<char>(c)));
            continue;
        }
        if (idn_space_or_control(c) || !loc) return false;
        // towlower_l maps one code point to exactly one, so this lowering never changes a label's
        // length in code points.
        label += static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
        wide = true;
    }
    return flush();
}

bool parse_host(std::string_view in, bool special, Url& out, std::string& error) {
    // A host in brackets is always parsed as IPv6. A lone "[" fails on the back() check, and "[]"
    // hands an empty string to parse_ipv6, which fails.
    if (!in.empty() && in.front() == '[') {
        std::array<std::uint16_t, 8> a;
        if (in.back() != ']' || !parse_ipv6(in.substr(1, in.size() - 2), a)) {
            error = BAD_IPV6;
            return false;
        }
        out.host_kind = HostKind::Ipv6;
        out.host = serialize_ipv6(a);
        return true;
    }
    // Hosts of non-special schemes are kept opaque: only the forbidden characters are refused, and
    // only C0 bytes are encoded. An empty host gives HostKind::Empty instead of failing.
    if (!special) {
        for (char c : in) {
            if (forbidden_host(static_cast<unsigned char>(c))) {
                error = BAD_DOMAIN_CHAR;
                return false;
            }
        }
        out.host_kind = in.empty() ? HostKind::Empty : HostKind::Opaque;
        out.host.clear();
        encode_into(out.host, in, Set::C0);
        return true;
    }
    // Forbidden characters are checked after decoding and lowering. So "%2F" becomes "/" and
    // fails, and non-ASCII bytes, including decoded ones, go through the international conversion.
    const std::string decoded = percent_decode(in);
    std::string ascii;
    bool wide = false;
    for (char c : decoded) wide = wide || static_cast<unsigned char>(c) >= 0x80;
    if (wide) {
        if (!to_ascii_host(decoded, ascii)) {
            error = BAD_IDN;
            return false;
        }
    } else {
        for (char c : decoded) ascii += lower(c);
    }
    if (ascii.empty()) {
        error = EMPTY_HOST;
        return false;
    }
    for (char c : ascii) {
        if (forbidden_domain(static_cast<unsigned char>(c))) {
            error = BAD_DOMAIN_CHAR;
            return false;
        }
    }
    if (ends_in_number(ascii)) {
        std::uint32_t v;
        if (!parse_ipv4(ascii, v)) {
            error = BAD_IPV4;
            return false;
        }
        out.host_kind = HostKind::Ipv4;
        out.host = std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 255) + "." +
                   std::to_string((v >> 8) & 255) + "." + std::to_string(v & 255);
        return true;
    }
    out.host_kind = HostKind::Domain;
    out.host = ascii;
    return true;
}

// ---------------------------------------------------------------- paths

bool single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
// Matches "..", ".%2e", "%2e." and "%2e%2e", with the "e" in either case.
bool double_dot(std::string_view s) {
    if (s.size() == 2) return s == "..";
    if (s.size() == 4) {
        std::string l;
        for (char c : s) l += lower(c);
        return l == ".%2e" || l == "%2e.";
    }
    return s.size() == 6 && (s[0] == '%' && s[3] == '%') && lower(s[2]) == 'e' && lower(s[5]) == 'e' &&
           s[1] == '2' && s[4] == '2';
}

// Appends the segments of `in` to `segs` (which may hold a base's segments).
void parse_path(std::string_view in, bool special, std::vector<std::string>& segs) {
    // ".." removes the last segment, if there is one, and "." adds nothing. When either ends the
    // input, an empty segment is added so the path keeps its trailing "/". Examples: "a/b/../c"
    // gives a,c and "a/.." gives one empty segment, that is "/". Other segments are encoded with
    // the Path set.
    std::size_t start = 0;
    for (std::size_t i = 0; i <= in.size(); ++i) {
        const bool end = i == in.size();
        if (end || in[i] == '/' || (special && in[i] == '\\')) {
            const std::string_view seg = in.substr(start, i - start);
            start = i + 1;
            if (double_dot(seg)) {
                if (!segs.empty()) segs.pop_back();
                if (end) segs.emplace_back();
            } else if (single_dot(seg)) {
                if (end) segs.emplace_back();
            } else {
                std::string s;
                encode_into(s, seg, Set::Path);
                segs.push_back(std::move(s));
            }
        }
    }
}

// Examples: "/a/b" gives a,b and "/a/" gives a,"". A path that does not start with "/" gives no
// segments.
std::vector<std::string> split_path(const std::string& path) {
    std::vector<std::string> segs;
    if (path.empty() || path[0] != '/') return segs;
    std::size_t start = 1;
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            segs.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return segs;
}

// Each segment gets a leading "/", so no segments give "" and a,"" gives "/a/".
std::string join_path(const std::vector<std::string>& segs) {
    std::string out;
    for (const auto& s : segs) out += "/" + s;
    return out;
}

// Splits off "?query" and "#fragment" of the rest after the authority.
void parse_tail(std::string_view rest, bool special, Url& u, std::vector<std::string>* segs, bool opaque) {
    // The fragment is cut at the first "#" before the query is looked for, so a "?" inside the
    // fragment stays there. A bare "?" still sets the query to "". With no `segs` and not opaque,
    // u.path is left as the caller set it.
    std::size_t hash = rest.find('#');
    std::string_view frag_part;
    bool has_frag = false;
    if (hash != std::string_view::npos) {
        frag_part = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
        has_frag = true;
    }
    std::size_t q = rest.find('?');
    std::string_view path_part = rest;
    if (q != std::string_view::npos) {
        path_part = rest.substr(0, q);
        std::string qs;
        encode_into(qs, rest.substr(q + 1), special ? Set::SpecialQuery : Set::Query);
        u.query = std::move(qs);
    }
    if (opaque) {
        u.path.clear();
        encode_into(u.path, path_part, Set::C0);
    } else if (segs) {
        if (!path_part.empty()) {
            std::string_view p = path_part;
            if (p[0] == '/' || (special && p[0] == '\\')) p.remove_prefix(1);
            parse_path(p, special, *segs);
        }
        u.path = join_path(*segs);
        // A special URL's path is never empty: at least "/".
        if (u.path.empty() && special) u.path = "/";
    }
    if (has_frag) {
        std::string fs;
        encode_into(fs, frag_part, Set::Fragment);
        u.fragment = std::move(fs);
    }
}

bool parse_authority(std::string_view auth, bool special, Url& u, std::string& error) {
    // The last "@" ends the userinfo, so any earlier "@" belongs to the credentials and is encoded
    // as %40. The username runs to the first ":" of the userinfo.
    const std::size_t at = auth.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view info = auth.substr(0, at);
        const std::size_t colon = info.find(':');
        encode_into(u.username, info.substr(0, colon), Set::Userinfo);
        if (colon != std::string_view::npos) encode_into(u.password, info.substr(colon + 1), Set::Userinfo);
        auth = auth.substr(at + 1);
    }
    // host[:port]; a ':' inside brackets belongs to the IPv6 address.
    std::size_t colon = std::string_view::npos;
    bool inside = false;
    for (std::size_t i = 0; i < auth.size(); ++i) {
        if (auth[i] == '[') inside = true;
        if (auth[i] == ']') inside = false;
        if (auth[i] == ':' && !inside) {
            colon = i;
            break;
        }
    }
    const std::string_view host = auth.substr(0, colon);
    if (special && host.empty()) {
        error = EMPTY_HOST;
        return false;
    }
    if (colon != std::string_view::npos) {
        const std::string_view port = auth.substr(colon + 1);
        std::uint32_t v = 0;
        // Only digits are allowed, and the value is checked after each one, so "65536" fails
        // without overflowing. An empty port after ":" leaves the port unset.
        for (char c : port) {
            if (!is_digit(c)) {
                error = BAD_PORT;
                return false;
            }
            v = v * 10 + static_cast<std::uint32_t>(c - '0');
            if (v > 65535) {
                error = BAD_PORT;
                return false;
            }
        }
        if (!port.empty()) u.port = static_cast<std::uint16_t>(v);
    }
    if (!parse_host(host, special, u, error)) return false;
    if (u.port && default_port(u.scheme) == u.port) u.port.reset();
    return true;
}

// Removes leading and trailing bytes up to 0x20, which are controls and space.
std::string_view trim_c0(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool Url::special() const { return special_scheme(scheme); }

std::string Url::authority() const {
    std::string a = host;
    if (port) a += ":" + std::to_string(*port);
    return a;
}

// Removes the brackets of an IPv6 host for socket and certificate use. Other hosts are returned as
// stored.
std::string Url::connect_host() const {
    if (host_kind == HostKind::Ipv6) return host.substr(1, host.size() - 2);
    return host;
}

std::optional<std::uint16_t> Url::port_or_default() const { return port ? port : default_port(scheme); }

std::string Url::target() const {
    // An empty path becomes "/", and the fragment is never part of a request target.
    std::string t = path.empty() ? "/" : path;
    if (query) t += "?" + *query;
    // The opaque path of a scheme outside the special ones may keep blanks;
    // a request line never does.
    std::string safe;
    for (char c : t) {
        if (c == ' ')
            safe += "%20";
        else
            encode_into(safe, std::string_view(&c, 1), Set::C0);
    }
    return safe;
}

std::string Url::href() const {
    std::string s = scheme + ":";
    // "//" is written when there is a host, or always for the file scheme. "@" follows when either
    // credential is set, and the password's ":" only when the password is not empty.
    if (host_kind != HostKind::None || scheme == "file") {
        s += "//";
        if (!username.empty() || !password.empty()) {
            s += username;
            if (!password.empty()) s += ":" + password;
            s += "@";
        }
        s += authority();
    }
    s += path;
    if (query) s += "?" + *query;
    if (fragment) s += "#" + *fragment;
    return s;
}

bool parse_url(std::string_view text, Url& out, std::string& error, const Url* base) {
    std::string cleaned;
    // After trimming, tabs, line feeds and carriage returns are removed anywhere in the text.
    for (char c : trim_c0(text))
        if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
    std::string_view in = cleaned;
    Url u;

    // scheme
    std::size_t i = 0;
    bool has_scheme = false;
    // A scheme is a letter, then letters, digits, "+", "-" or ".", ending at ":". So
    // "localhost:8080" reads as scheme "localhost" with an opaque path. Without the ":", the whole
    // text is relative.
    if (!in.empty() && is_alpha(in[0])) {
        i = 1;
        while (i < in.size() && (is_alpha(in[i]) || is_digit(in[i]) || in[i] == '+' || in[i] == '-' || in[i] == '.'))
            ++i;
        has_scheme = i < in.size() && in[i] == ':';
    }
    if (!has_scheme) {
        if (!base) {
            error = NO_BASE;
            return false;
        }
        // Relative to the base (a redirect's Location).
        u.scheme = base->scheme;
        const bool special = base->special();
        const bool slash2 = in.size() >= 2 && (in[0] == '/' || (special && in[0] == '\\')) &&
                            (in[1] == '/' || (special && in[1] == '\\'));
        // "//host/..." takes only the base's scheme. The authority and path come from the new
        // text.
        if (slash2) {
            std::string_view rest = in.substr(2);
            std::size_t end = 0;
            while (end < rest.size() && rest[end] != '/' && rest[end] != '?' && rest[end] != '#' &&
                   !(special && rest[end] == '\\'))
                ++end;
            if (!parse_authority(rest.substr(0, end), special, u, error)) return false;
            std::vector<std::string> segs;
            parse_tail(rest.substr(end), special, u, &segs, false);
        } else {
            u.username = base->username;
            u.password = base->password;
            u.host_kind = base->host_kind;
            u.host = base->host;
            u.port = base->port;
            std::vector<std::string> segs;
            // Empty text, "?query" or "#fragment" keeps the base path. The base query is kept only
            // when no new query is given.
            if (in.empty() || in[0] == '?' || in[0] == '#') {
                u.path = base->path;
                if (in.empty() || in[0] == '#') u.query = base->query;
                parse_tail(in, special, u, nullptr, false);
                out = std::move(u);
                return true;
            }
            // A relative path drops the base's last segment and is then read as if it began with
            // "/". Example: base "/a/b" with "c/../d" gives "/a/d".
            if (in[0] != '/' && !(special && in[0] == '\\')) {
                segs = split_path(base->path);
                if (!segs.empty()) segs.pop_back();
                std::string rel = "/";
                rel += in;
                parse_tail(rel, special, u, &segs, false);
            } else {
                parse_tail(in, special, u, &segs, false);
            }
        }
        out = std::move(u);
        return true;
    }
    for (std::size_t k = 0; k < i; ++k) u.scheme += lower(in[k]);
    std::string_view rest = in.substr(i + 1);
    const bool special = special_scheme(u.scheme);
    // Any number of slashes, including none, leads to the authority, so "http:example.com" reads
    // the host "example.com".
    if (special) {
        // Any run of slashes (either kind) leads to the authority.
        std::size_t s = 0;
        while (s < rest.size() && (rest[s] == '/' || rest[s] == '\\')) ++s;
        rest = rest.substr(s);
        std::size_t end = 0;
        while (end < rest.size() && rest[end] != '/' && rest[end] != '\\' && rest[end] != '?' && rest[end] != '#')
            ++end;
        if (!parse_authority(rest.substr(0, end), true, u, error)) return false;
        std::vector<std::string> segs;
        parse_tail(rest.substr(end), true, u, &segs, false);
    } else if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
        rest = rest.substr(2);
        std::size_t end = 0;
        while (end < rest.size() && rest[end] != '/' && rest[end] != '?' && rest[end] != '#') ++end;
        if (!parse_authority(rest.substr(0, end), false, u, error)) return false;
        std::vector<std::string> segs;
        parse_tail(rest.substr(end), false, u, &segs, false);
    } else {
        // A non-special scheme without "//" has no authority. The rest is an opaque path, encoded
        // only for C0 bytes.
        parse_tail(rest, false, u, nullptr, true);
    }
    out = std::move(u);
    return true;
}

}  // namespace qx::data::live
