// Native checks of the live feed's plain logic: kline messages (events,
// messages passed over, and every failure kind with its text), Unicode
// lower-casing, the stream URL, the symbols text, the request checks and the
// doubling reconnect delay. Python never sees the decode texts: a bad message
// reaches it only as "binance feed closed".
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "check.hpp"
#include "data/live/binance_config.hpp"
#include "data/live/kline_messages.hpp"
#include "data/live/unicode_lower.hpp"

using namespace qx::data;
using qx::test::same_bits;

namespace {

// The ten members of a valid kline that is not yet final, in the same order as the table in
// with_k. High 102 is at least open 100.5 and close 101, and low 99.5 is at most both, so these
// values pass every candle check.
const char* K_FIELDS_OK = R"("t":1700000000000,"T":1700000059999,"s":"BTCUSDT","i":"1m",)"
                          R"("o":"100.5","c":"101","h":"102","l":"99.5","v":"12.25","x":false)";

// Wraps a "k" body in the combined-stream envelope. extra_data lands inside "data" just before
// "k". Passing an empty stream drops the "stream" member, which the first failure case uses to get
// missing field `stream`. The default stream text carries its own trailing comma.
std::string kline_msg(const std::string& k, const std::string& extra_data = "", const std::string& stream = R"("stream":"btcusdt@kline_1m",)") {
    return "{" + stream + R"("data":{"e":"kline","E":1700000000123,"s":"BTCUSDT",)" + extra_data + R"("k":{)" + k + "}}}";
}

// A kline message with one "k" member replaced (or dropped when `value` is empty).
std::string with_k(const std::string& key, const std::string& value) {
    // Mirrors K_FIELDS_OK member by member and in the same order, so a replaced member stays in
    // its usual place and only its value changes.
    const std::vector<std::pair<std::string, std::string>> base = {
        {"t", "1700000000000"}, {"T", "1700000059999"}, {"s", "\"BTCUSDT\""}, {"i", "\"1m\""},
        {"o", "\"100.5\""},     {"c", "\"101\""},       {"h", "\"102\""},   {"l", "\"99.5\""},
        {"v", "\"12.25\""},     {"x", "false"}};
    std::string k;
    for (const auto& [kk, vv] : base) {
        // The replacement applies only to the member whose name equals key; every other member
        // keeps its base value.
        std::string v = kk == key ? value : vv;
        // An empty value drops the member entirely. For example, with_k("x", "") yields nine
        // members, and decoding reports missing field `x`.
        if (kk == key && value.empty()) continue;
        // A comma goes only between members already written, so a dropped member leaves no stray
        // comma, even when the dropped member is the first one, "t".
        if (!k.empty()) k += ",";
        k += "\"" + kk + "\":" + v;
    }
    return kline_msg(k);
}

// Turns any decode result into one string, so a single compare checks both the kind and the text.
// A DataError gives its display text, NotKline gives a marker, and any other alternative gives
// "<event>".
std::string error_text(const WsDecode& d) {
    if (const DataError* e = std::get_if<DataError>(&d)) return e->display();
    return std::holds_alternative<NotKline>(d) ? "<not a kline>" : "<event>";
}

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool starts_with(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

void test_event() {
    // The caller passes M5 while the message's "i" says "1m"; the check below relies on that
    // difference.
    WsDecode d = decode_ws_message(kline_msg(K_FIELDS_OK), Interval::M5);
    const KlineEvent* e = std::get_if<KlineEvent>(&d);
    QX_CHECK(e != nullptr);
    // Stops when no event came back, so the dereferences below never touch a null pointer.
    if (!e) return;
    // The symbol comes from "k" "s", lower-cased: "BTCUSDT" becomes "btcusdt".
    QX_CHECK(e->symbol == "btcusdt");
    QX_CHECK(e->open == 100.5 && e->high == 102.0 && e->low == 99.5 && e->close == 101.0 && e->volume == 12.25);
    QX_CHECK(e->open_time == 1700000000000 && !e->is_closed);
    // The caller's interval, not "k" "i".
    QX_CHECK(e->interval == Interval::M5);

    // A final kline, surrounding blanks, extra members, "-0" volume, exponent and sign forms.
    std::string m = " \t\r\n" + kline_msg(R"("n":1,"extra":[1,{"a":null}],"t":-5,"T":0,"s":"","i":"zz",)"
                                           R"("o":"+5","c":"1e1","h":"1E1","l":".5","v":"-0","x":true)",
                                           R"("Z":{"x":1},)") + "\n ";
    // The whole text is padded with spaces, tabs and newlines on both sides, and it still decodes
    // as an event.
    d = decode_ws_message(m, Interval::S1);
    e = std::get_if<KlineEvent>(&d);
    QX_CHECK(e != nullptr);
    if (e) {
        // The price reader accepts a leading "+", both exponent letters and a missing leading
        // digit: "+5" gives 5, "1e1" and "1E1" give 10, ".5" gives 0.5.
        QX_CHECK(e->open == 5.0 && e->close == 10.0 && e->high == 10.0 && e->low == 0.5);
        // same_bits is needed because -0.0 == 0.0 compares equal; only a bit compare proves the
        // sign was kept. A "-0" volume still passes the non-negative check, and a "t" of -5 is
        // accepted.
        QX_CHECK(same_bits(e->volume, -0.0) && e->open_time == -5 && e->is_closed);
    }

    // "k" in its array form decodes like the object form.
    d = decode_ws_message(kline_msg("").replace(kline_msg("").find("\"k\":{}"), 6,
                                                R"("k":[1700000000000,1700000059999,"BTCUSDT","1m","100.5","101","102","99.5","12.25",true])"),
                          Interval::M1);
    // The 6-character text "k":{} from an empty body is swapped for the array form. Its elements
    // follow the order t, T, s, i, o, c, h, l, v, x.
    e = std::get_if<KlineEvent>(&d);
    QX_CHECK(e != nullptr && e->open == 100.5 && e->close == 101.0 && e->high == 102.0 && e->is_closed);

    // i64 edges of "t".
    for (const char* t : {"9223372036854775807", "-9223372036854775808"}) {
        // Both i64 limits decode exactly. Comparing std::to_string of the result with the input
        // text checks that every digit round-trips.
        d = decode_ws_message(with_k("t", t), Interval::M1);
        e = std::get_if<KlineEvent>(&d);
        QX_CHECK(e != nullptr && std::to_string(e->open_time) == t);
    }

    // The symbol lower-cased by the Unicode mapping.
    std::string u = kline_msg(K_FIELDS_OK);
    // Nine characters are replaced: the seven letters of BTCUSDT plus the two quotes around them.
    u.replace(u.find("\"BTCUSDT\""), 9, "\"\xC3\x84" "BC\xCE\xA3\"");  // ÄBCΣ
    d = decode_ws_message(u, Interval::M1);
    e = std::get_if<KlineEvent>(&d);
    // Σ ends the symbol, so it takes the final form ς, not σ.
    QX_CHECK(e != nullptr && e->symbol == "\xC3\xA4" "bc\xCF\x82");  // äbcς
}

// Each text is valid JSON that is not a kline event and must give NotKline, not an error. The
// cases cover non-object tops, a missing or non-object "data", an "e" that is not exactly "kline"
// (the match is case-sensitive), and "E" in place of "e". Once "e" is not "kline", a bad "k" is
// never examined.
void test_passed_over() {
    const char* texts[] = {
        "[]",
        "5",
        "\"kline\"",
        "null",
        "{}",
        R"({"stream":"x"})",
        R"({"data":"kline"})",
        R"({"data":[{"e":"kline"}]})",
        R"({"data":{}})",
        R"({"data":{"e":"trade","k":5}})",
        R"({"data":{"e":"KLINE"}})",
        R"({"data":{"e":5}})",
        R"({"data":{"E":"kline"}})",
        R"({"result":null,"id":1})",
    };
    for (const char* t : texts) {
        WsDecode d = decode_ws_message(t, Interval::M1);
        // Names the offending text before the check, so a failure shows which case broke.
        if (!std::holds_alternative<NotKline>(d)) std::fprintf(stderr, "  not passed over: %s\n", t);
        QX_CHECK(std::holds_alternative<NotKline>(d));
    }
}

// Every case below compares the whole display text, including the error kind prefix and the order
// in which members are checked.
void test_failures() {
    struct Case {
        std::string text;
        std::string want;  // the whole display text
    } cases[] = {
        // Mapping failures: no position.
        {kline_msg(K_FIELDS_OK, "", ""), "JSON decode error: missing field `stream`"},
        {kline_msg(R"("t":1)", "", ""), "JSON decode error: missing field `T`"},
        {with_k("x", ""), "JSON decode error: missing field `x`"},
        {kline_msg(R"("T":1,"s":"a","i":"b","o":"1","c":"1","h":"1","l":"1","v":"1")"),
         "JSON decode error: missing field `t`"},
        {R"({"stream":"s","data":{"e":"kline","s":"X","k":{}}})", "JSON decode error: missing field `t`"},
        {R"({"stream":"s","data":{"e":"kline","E":1,"s":"X"}})", "JSON decode error: missing field `k`"},
        {R"({"stream":"s","data":{"e":"kline","E":1,"k":[]}})",
         "JSON decode error: invalid length 0, expected struct RawKline with 10 elements"},
        {R"({"stream":"s","data":{"e":"kline","E":1,"k":{}}})", "JSON decode error: missing field `t`"},
        {R"({"stream":"s","data":{"e":"kline","E":1.5,"k":{}}})",
         "JSON decode error: invalid type: floating point `1.5`, expected i64"},
        {R"({"stream":5,"data":{"e":"kline"}})", "JSON decode error: missing field `E`"},
        {R"({"stream":5,"data":{"e":"kline","E":1,"s":"X","k":[1,1,"","","1","1","1","1","1",true]}})",
         "JSON decode error: invalid type: integer `5`, expected a string"},
        {with_k("t", "1.7e12"), "JSON decode error: invalid type: floating point `1700000000000.0`, expected i64"},
        {with_k("t", "\"1700000000000\""),
         "JSON decode error: invalid type: string \"1700000000000\", expected i64"},
        {with_k("t", "9223372036854775808"),
         "JSON decode error: invalid value: integer `9223372036854775808`, expected i64"},
        {with_k("t", "-9223372036854775809"),
         "JSON decode error: invalid type: floating point `-9223372036854776000.0`, expected i64"},
        {with_k("T", "null"), "JSON decode error: invalid type: null, expected i64"},
        {with_k("o", "100.5"), "JSON decode error: invalid type: floating point `100.5`, expected a string"},
        {with_k("s", "[1]"), "JSON decode error: invalid type: sequence, expected a string"},
        {with_k("x", "1"), "JSON decode error: invalid type: integer `1`, expected a boolean"},
        {with_k("x", "\"true\""), "JSON decode error: invalid type: string \"true\", expected a boolean"},
        {with_k("i", "{}"), "JSON decode error: invalid type: map, expected a string"},
        // "T" is taken before "t": its type error comes first.
        {kline_msg(R"("t":"a","T":"b")"), "JSON decode error: invalid type: string \"b\", expected i64"},
        // A wrong type is reported before a missing member.
        {kline_msg(R"("x":1)"), "JSON decode error: invalid type: integer `1`, expected a boolean"},
        {R"({"stream":"s","data":{"e":"kline","E":1,"s":"X","k":"no"}})",
         "JSON decode error: invalid type: string \"no\", expected struct RawKline"},
        {R"({"stream":"s","data":{"e":"kline","E":1,"s":"X","k":[1,1,"","","1","1","1","1","1"]}})",
         "JSON decode error: invalid length 9, expected struct RawKline with 10 elements"},
        {R"({"stream":"s","data":{"e":"kline","E":1,"s":"X","k":[1,1,"","","1","1","1","1","1",true,0]}})",
         "JSON decode error: invalid length 11, expected fewer elements in array"},
        {R"({"stream":"s","data":{"e":"kline","E":1,"s":"X","k":[1,1,"","",1]}})",
         "JSON decode error: invalid type: integer `1`, expected a string"},
        {with_k("x", "\"a\\\"\\n\\u0001\""), "JSON decode error: invalid type: string \"a\\\"\\n\\u{1}\", expected a boolean"},
        // Price texts, converted in the order o, h, l, c, v.
        {with_k("o", "\"abc\""), "malformed payload: bad open 'abc'"},
        {with_k("o", "\"\""), "malformed payload: bad open ''"},
        {with_k("o", "\" 1\""), "malformed payload: bad open ' 1'"},
        {with_k("o", "\"0x10\""), "malformed payload: bad open '0x10'"},
        {with_k("h", "\"1e\""), "malformed payload: bad high '1e'"},
        {with_k("l", "\"nan(1)\""), "malformed payload: bad low 'nan(1)'"},
        {with_k("c", "\"1,5\""), "malformed payload: bad close '1,5'"},
        {with_k("v", "\"1 \""), "malformed payload: bad volume '1 '"},
        {kline_msg(R"("t":1,"T":1,"s":"a","i":"b","o":"x","c":"y","h":"z","l":"1","v":"1","x":true)"),
         "malformed payload: bad open 'x'"},
        {kline_msg(R"("t":1,"T":1,"s":"a","i":"b","o":"1","c":"y","h":"z","l":"1","v":"1","x":true)"),
         "malformed payload: bad high 'z'"},
        // Candle checks, in their order.
        {with_k("o", "\"nan\""), "indicator-core error: invalid candle: open, high, low, close must all be finite"},
        {with_k("h", "\"INF\""), "indicator-core error: invalid candle: open, high, low, close must all be finite"},
        {with_k("v", "\"Infinity\""), "indicator-core error: invalid candle: volume must be finite"},
        {with_k("v", "\"-1\""), "indicator-core error: invalid candle: volume must be non-negative"},
        {with_k("h", "\"99\""), "indicator-core error: invalid candle: high must be >= low"},
        {with_k("h", "\"100\""), "indicator-core error: invalid candle: high must be >= open and >= close"},
        {with_k("l", "\"100.6\""), "indicator-core error: invalid candle: low must be <= open and <= close"},
    };
    // All cases decode with Interval::M1. A mismatch prints the input, what came back and what was
    // expected.
    for (const Case& c : cases) {
        const std::string got = error_text(decode_ws_message(c.text, Interval::M1));
        if (got != c.want) std::fprintf(stderr, "  %s\n    got  %s\n    want %s\n", c.text.c_str(), got.c_str(), c.want.c_str());
        QX_CHECK(got == c.want);
    }

    // Texts that are not one JSON value: kind Json with the reader's position.
    struct Pos {
        std::string text;
        std::string suffix;
    } pos[] = {
        {"", " at line 1 column 0"},
        {"{", " at line 1 column 1"},
        {"{\"a\":1}x", " at line 1 column 8"},
        {"{\n\"a\":\n tru}", " at line 3 column 5"},
        {"[1e999]", " at line 1 column 6"},
        {"{\"a\":\"\x80\"}", " at line 1 column 7"},
        {"// c\n{}", " at line 1 column 1"},
        {"\xEF\xBB\xBF{}", " at line 1 column 1"},
        {"{\"a\":[1,]}", " at line 1 column 9"},
    };
    // Only the prefix and the position suffix are compared, so the wording in between is free.
    for (const Pos& p : pos) {
        const std::string got = error_text(decode_ws_message(p.text, Interval::M1));
        // "JSON decode error: " is 19 characters, so the size test requires at least one character
        // between the prefix and the suffix.
        const bool ok = starts_with(got, "JSON decode error: ") && got.size() > p.suffix.size() + 19 &&
                        got.compare(got.size() - p.suffix.size(), p.suffix.size(), p.suffix) == 0;
        // Prints the input and the result for any case whose prefix or suffix differs.
        if (!ok) std::fprintf(stderr, "  %s -> %s (want suffix %s)\n", p.text.c_str(), got.c_str(), p.suffix.c_str());
        QX_CHECK(ok);
    }

    // A text that ends early says what was open; only text after a whole
    // value is "trailing".
    const std::pair<std::string, std::string> cut_short[] = {
        {"", "JSON decode error: EOF while parsing a value at line 1 column 0"},
        {"{", "JSON decode error: EOF while parsing an object at line 1 column 1"},
        {"{\"data\":[", "JSON decode error: EOF while parsing a list at line 1 column 9"},
        {"{\"data\":\"kl", "JSON decode error: EOF while parsing a string at line 1 column 11"},
        {"{\"a\":1}x", "JSON decode error: trailing characters at line 1 column 8"},
        // A NUL byte is a raw control byte like any other: it never ends the text.
        {kline_msg(K_FIELDS_OK) + std::string("\0{{{{garbage", 12),
         "JSON decode error: trailing characters at line 1 column " + std::to_string(kline_msg(K_FIELDS_OK).size() + 1)},
        {std::string("{\"a\":\0}", 7), "JSON decode error: syntax error while parsing value - invalid literal at line 1 column 6"},
        {std::string("{\"a\0\":1}", 8),
         "JSON decode error: syntax error while parsing object key - invalid string: control character U+0000 (NUL) "
         "must be escaped to \\u0000; expected string literal at line 1 column 4"},
    };
    // Unlike the position cases above, these compare the full text, including what was open when
    // the input ended.
    for (const auto& [text, want] : cut_short) QX_CHECK(error_text(decode_ws_message(text, Interval::M1)) == want);

    // Nesting: 128 levels read, 129 fail at the 129th bracket.
    const std::string ok128 = std::string(128, '[') + std::string(128, ']');
    // 128 nested arrays are within the limit and valid JSON, and since the top is not an object
    // the result is NotKline.
    QX_CHECK(std::holds_alternative<NotKline>(decode_ws_message(ok128, Interval::M1)));
    // The object is level 1 at column 1. Bracket k sits at column 5 + k at level k + 1, so level
    // 129 is bracket 128, at column 133.
    const std::string deep = "{\"a\":" + std::string(200000, '[');
    QX_CHECK(error_text(decode_ws_message(deep, Interval::M1)) ==
             "JSON decode error: recursion limit exceeded at line 1 column 133");
    // The limit does not cut a syntax error that comes first.
    const std::string early = "{\"a\" 1" + std::string(500, '[');
    // The colon after "a" is missing, so the error arises at the "1" before any bracket is
    // reached, and the message must not mention recursion.
    QX_CHECK(error_text(decode_ws_message(early, Interval::M1)).find("recursion") == std::string::npos);
}

// Sigma's form depends on its neighbours: ς when a cased letter precedes it and none follows,
// skipping an apostrophe; otherwise σ. Hence ΣΣ gives σς. Bytes that are not valid UTF-8 pass
// through unchanged.
void test_unicode_lower() {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"BTCUSDT", "btcusdt"},
        {"EthUsdt", "ethusdt"},
        {"\xC3\x84" "BC", "\xC3\xA4" "bc"},                    // ÄBC -> äbc
        {"\xC4\xB0", "i\xCC\x87"},                              // İ -> i + combining dot
        {"\xCE\xA3", "\xCF\x83"},                               // Σ alone -> σ
        {"A\xCE\xA3", "a\xCF\x82"},                             // AΣ -> aς (final)
        {"A\xCE\xA3" "B", "a\xCF\x83" "b"},                     // AΣB -> aσb
        {"A\xCE\xA3.", "a\xCF\x82."},                           // final before punctuation
        {"A'\xCE\xA3", "a'\xCF\x82"},                           // an apostrophe is skipped
        {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x82"},               // ΣΣ -> σς
        {"\xE1\xBA\x9E", "\xC3\x9F"},                           // ẞ -> ß
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},               // Deseret capital long I
        {"A\xFF" "B", "a\xFF" "b"},                             // invalid bytes kept
        {"", ""},
    };
    for (const Case& c : cases) QX_CHECK(unicode_lower(c.in) == c.out);
}

void test_stream_request() {
    // Each symbol is lower-cased on its own; order and count are kept.
    const std::vector<std::string> two = lower_symbols({"BTCUSDT", "EthUsdt"});
    QX_CHECK((two == std::vector<std::string>{"btcusdt", "ethusdt"}));
    // Symbols are joined with "/", each followed by "@kline_" and the interval text.
    QX_CHECK(stream_url("wss://h:9443", two, Interval::M1) ==
             "wss://h:9443/stream?streams=btcusdt@kline_1m/ethusdt@kline_1m");
    QX_CHECK(stream_url("ws://127.0.0.1:9001", {"btcusdt"}, Interval::S1) ==
             "ws://127.0.0.1:9001/stream?streams=btcusdt@kline_1s");
    // A trailing slash in the base is kept, giving "//stream", and duplicate symbols are not
    // removed. Mo1 is written "1M", while minutes use a lower-case "1m".
    QX_CHECK(stream_url("wss://h/", {"a", "a"}, Interval::Mo1) == "wss://h//stream?streams=a@kline_1M/a@kline_1M");

    // A default-built config; the checks below fix its default values.
    BinanceConfig cfg;
    QX_CHECK(cfg.base_url == "wss://stream.binance.com:9443");
    QX_CHECK(cfg.read_timeout == Duration::seconds(300) && cfg.initial_backoff == Duration::seconds(1) &&
             cfg.max_backoff == Duration::seconds(30));
    QX_CHECK(cfg.max_message_size == 8388608 && cfg.max_frame_size == 2097152 && cfg.max_reconnect_attempts == 6);
    // An empty result means the request is accepted.
    QX_CHECK(!check_stream_request({"a"}, cfg));
    cfg.max_reconnect_attempts = 0;
    // With no symbols and zero attempts both rules fail, and the missing symbols are reported
    // first.
    auto e = check_stream_request({}, cfg);
    QX_CHECK(e && e->display() == "malformed payload: BinanceKlineStream requires at least one symbol");
    e = check_stream_request({"a"}, cfg);
    QX_CHECK(e && e->display() == "malformed payload: BinanceConfig::max_reconnect_attempts must be at least 1");
    // One attempt is the smallest count accepted.
    cfg.max_reconnect_attempts = 1;
    QX_CHECK(!check_stream_request({"a"}, cfg));
}

// Splitting is on commas. Each piece has blanks trimmed, empty pieces are dropped, and case and
// duplicates are kept.
void test_split_symbols() {
    using V = std::vector<std::string>;
    QX_CHECK((split_symbols(" btcusdt ,, \tETHUSDT\n") == V{"btcusdt", "ETHUSDT"}));
    QX_CHECK((split_symbols("a,a") == V{"a", "a"}));
    QX_CHECK(split_symbols(" , ,\t,").empty());
    QX_CHECK(split_symbols("").empty());
    // U+00A0, U+3000, U+2009 and U+0085 are blanks; U+200B (zero width space) is not.
    QX_CHECK((split_symbols("\xC2\xA0" "a\xE3\x80\x80,\xE2\x80\x89" "b\xC2\x85") == V{"a", "b"}));
    // A zero width space is not trimmed, so it stays part of the symbol.
    QX_CHECK((split_symbols("\xE2\x80\x8B" "c") == V{"\xE2\x80\x8B" "c"}));
    // Only the ends are trimmed; a blank inside a piece stays.
    QX_CHECK((split_symbols("x y") == V{"x y"}));
}

void test_backoff() {
    const Duration cap = Duration::seconds(30);
    std::vector<std::uint64_t> waits;
    Duration d = Duration::seconds(1);
    // Six delays are recorded: 1, 2, 4, 8, 16, and then 16 doubled to 32, cut to the 30-second
    // cap.
    for (int i = 0; i < 6; ++i) {
        waits.push_back(d.secs);
        d = next_backoff(d, cap);
    }
    QX_CHECK((waits == std::vector<std::uint64_t>{1, 2, 4, 8, 16, 30}));
    // The cap applies only after doubling.
    QX_CHECK(next_backoff(Duration::seconds(60), cap) == cap);
    // Zero doubled is zero, so a zero delay never grows.
    QX_CHECK(next_backoff(Duration{}, cap) == Duration{});
    // Nanoseconds carry into seconds.
    QX_CHECK(doubled(Duration{1, 600000000}) == (Duration{3, 200000000}));
    // 0.5 s doubles to exactly 1 s, with 0 nanoseconds left.
    QX_CHECK(doubled(Duration{0, 500000000}) == (Duration{1, 0}));
    // Saturation.
    QX_CHECK(doubled(Duration{~std::uint64_t{0} / 2 + 1, 0}) == Duration::max());
    // 2^63 - 1 seconds plus half a second doubles to 2^64 - 2 seconds plus one carried second.
    // That is exactly 2^64 - 1 seconds, which fits, so no saturation happens.
    QX_CHECK(doubled(Duration{~std::uint64_t{0} / 2, 500000000}) == (Duration{~std::uint64_t{0}, 0}));
    QX_CHECK(doubled(Duration::max()) == Duration::max());
    // Durations order by seconds first, then by nanoseconds.
    QX_CHECK((Duration{1, 5} < Duration{2, 0}) && (Duration{1, 5} < Duration{1, 6}) && !(Duration{2, 0} < Duration{1, 9}));
    // 2900 milliseconds splits into 2 seconds and 900,000,000 nanoseconds.
    QX_CHECK(Duration::millis(2900) == (Duration{2, 900000000}));
}

}  // namespace

// Runs every group in turn; each group records its failed checks without stopping the ones after
// it.
int main() {
    test_event();
    test_passed_over();
    test_failures();
    test_unicode_lower();
    test_stream_request();
    test_split_symbols();
    test_backoff();
    QX_TEST_MAIN_END();
}
