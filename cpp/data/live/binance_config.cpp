/*
 * Plain logic beneath the live kline connection: doubling a Duration for the reconnect delay with
 * saturation, the checks made before connecting, lower-casing symbols and joining them into the
 * stream URL, and cutting a comma-separated symbols text. split_symbols trims each piece with
 * white_space_at and white_space_before, which match the UTF-8 bytes of the Unicode White_Space
 * characters.
 */
#include "data/live/binance_config.hpp"

#include "data/live/unicode_lower.hpp"

namespace qx::data {

Duration doubled(Duration d) {
    std::uint64_t nanos = std::uint64_t{d.nanos} * 2;
    std::uint64_t carry = 0;
    // Nanoseconds below 1e9 double to below 2e9, so one subtraction suffices: {1 s, 600000000 ns}
    // gives 1200000000 ns, hence {3 s, 200000000 ns}.
    if (nanos >= 1000000000u) nanos -= 1000000000u, carry = 1;
    // This bound is the largest secs for which secs * 2 + carry still fits; beyond it the result
    // saturates to Duration::max().
    if (d.secs > (~std::uint64_t{0} - carry) / 2) return Duration::max();
    return {d.secs * 2 + carry, static_cast<std::uint32_t>(nanos)};
}

Duration next_backoff(Duration d, Duration cap) {
    const Duration twice = doubled(d);
    return cap < twice ? cap : twice;
}

std::optional<DataError> check_stream_request(const std::vector<std::string>& symbols, const BinanceConfig& config) {
    if (symbols.empty()) return DataError::malformed("BinanceKlineStream requires at least one symbol");
    if (config.max_reconnect_attempts == 0)
        return DataError::malformed("BinanceConfig::max_reconnect_attempts must be at least 1");
    return std::nullopt;
}

std::vector<std::string> lower_symbols(const std::vector<std::string>& symbols) {
    std::vector<std::string> out;
    out.reserve(symbols.size());
    for (const std::string& s : symbols) out.push_back(unicode_lower(s));
    return out;
}

std::string stream_url(const std::string& base_url, const std::vector<std::string>& lowered, Interval interval) {
    std::string url = base_url;
    url += "/stream?streams=";
    const char* itext = interval_text(interval);
    for (std::size_t i = 0; i < lowered.size(); ++i) {
        // Example: ["btcusdt", "ethusdt"] with Interval::M1 gives base_url +
        // "/stream?streams=btcusdt@kline_1m/ethusdt@kline_1m".
        if (i) url += '/';
        url += lowered[i];
        url += "@kline_";
        url += itext;
    }
    return url;
}

namespace {

// The length of the White_Space character starting at s[i], or 0.
std::size_t white_space_at(std::string_view s, std::size_t i) {
    // Bytes past the end read as 0, so a sequence cut short by the end of the text never matches.
    const auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    const unsigned c0 = b(0);
    if ((c0 >= 0x09 && c0 <= 0x0D) || c0 == 0x20) return 1;
    if (c0 == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
    if (c0 == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
    if (c0 == 0xE2 && b(1) == 0x80) {
        const unsigned c2 = b(2);
        // U+2000..U+200A, U+2028, U+2029, U+202F
        if ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) return 3;
    }
    if (c0 == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
    if (c0 == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
    return 0;
}

// The White_Space character ending just before s[end], or 0.
std::size_t white_space_before(std::string_view s, std::size_t begin, std::size_t end) {
    // Tries lengths 1 to 3 ending at end, never reaching before begin; a continuation byte never
    // matches as length 1, so a multi-byte space is found at its own length.
    for (std::size_t len = 1; len <= 3 && len <= end - begin; ++len)
        if (white_space_at(s, end - len) == len) return len;
    return 0;
}

}  // namespace

std::vector<std::string> split_symbols(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Using <= also handles the piece after the last comma, even an empty one; start then passes
    // the size and the loop ends. "btc, ,eth," gives ["btc", "eth"].
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        std::size_t a = start, z = end;
        while (a < z) {
            const std::size_t n = white_space_at(text, a);
            // A space whose bytes would run past the piece's end is not taken.
            if (n == 0 || a + n > z) break;
            a += n;
        }
        while (z > a) {
            const std::size_t n = white_space_before(text, a, z);
            if (n == 0) break;
            z -= n;
        }
        if (z > a) out.emplace_back(text.substr(a, z - a));
        start = end + 1;
    }
    return out;
}

}  // namespace qx::data
