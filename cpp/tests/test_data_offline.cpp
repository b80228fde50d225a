// Native checks of the market-data library that Python does not reach: the
// interval texts, every error kind's display form, the number readers over
// random and boundary texts against the C library's correctly rounded reader,
// the bucket arithmetic at the ends of the 64-bit range, and the record reader
// once a quote is left open.
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "data/aggregator.hpp"
#include "data/csv_reader.hpp"
#include "data/data_error.hpp"
#include "data/decimal.hpp"

using namespace qx::data;
using qx::test::same_bits;

namespace {

const std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();
const std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();

void test_interval_texts() {
    const char* want[16] = {"1s", "1m", "3m", "5m", "15m", "30m", "1h", "2h",
                            "4h", "6h", "8h", "12h", "1d", "3d", "1w", "1M"};
    for (std::uint8_t c = 0; c < 16; ++c) {
        auto i = interval_from_code(c);
        QX_CHECK(i.ok() && std::string(interval_text(i.value())) == want[c]);
    }
    for (int c : {16, 100, 255}) {
        auto i = interval_from_code(static_cast<std::uint8_t>(c));
        QX_CHECK(!i.ok() && std::string(std::get<qx::StaticError>(i.error()).message) ==
                                "unknown interval code (expected 0..=15)");
    }
}

void test_error_displays() {
    struct Case {
        DataError e;
        const char* text;
    } cases[] = {
        {DataError::io("No such file or directory (os error 2)"), "I/O error: No such file or directory (os error 2)"},
        {DataError::csv("x"), "CSV error: x"},
        {DataError::invalid_timeframe("bucket size must be positive, got 0"),
         "invalid timeframe: bucket size must be positive, got 0"},
        {DataError::core(qx::CoreError::invalid_candle("volume must be non-negative")),
         "indicator-core error: invalid candle: volume must be non-negative"},
        {DataError::malformed("bad close 'x'"), "malformed payload: bad close 'x'"},
        {DataError::websocket("closed"), "websocket error: closed"},
        {DataError::json("missing field `t`"), "JSON decode error: missing field `t`"},
        {DataError::http("status 500"), "HTTP error: status 500"},
    };
    for (const Case& c : cases) {
        QX_CHECK(c.e.display() == c.text);
        const qx::OwnedError f = c.e.to_failure();
        QX_CHECK(f.cls == qx::ErrorClass::Value && f.text == c.text);
    }
}

double parsed(const std::string& s, NumberError want = NumberError::None) {
    double v = -12345.0;
    const NumberError e = parse_decimal(s, v);
    if (e != want) {
        std::fprintf(stderr, "  '%s': error %d, wanted %d\n", s.c_str(), static_cast<int>(e), static_cast<int>(want));
        ++qx::test::failures;
    }
    return v;
}

void test_decimal_grammar_and_rounding() {
    for (const char* ok : {"1e3", "+5", ".5", "1.", "1.e5", "-1.E+05", ".5e-1", "-0", "0.000", "1E-3", "1e+3", "007", "-.5e-2"})
        QX_CHECK(same_bits(parsed(ok), std::strtod(ok, nullptr)));
    for (const char* bad : {" 1", "1 ", "0x10", "nan(1)", "1e", "e5", ".", "+", "-", "1e+", "1..2", "1_0", "--1",
                            "infinit", "in", "1,5", ".e5", "e", "1e5.5"})
        parsed(bad, NumberError::Invalid);
    parsed("", NumberError::Empty);
    for (const char* w : {"inf", "INF", "Infinity", "+infinity", "-iNf"}) QX_CHECK(std::isinf(parsed(w)));
    QX_CHECK(parsed("-inf") < 0.0);
    for (const char* w : {"nan", "NaN", "-nan", "+NAN"}) QX_CHECK(std::isnan(parsed(w)));
    // Beyond the double range: an infinity or a zero, keeping the text's sign.
    QX_CHECK(parsed("1e400") == std::numeric_limits<double>::infinity());
    QX_CHECK(parsed("-1e99999999999999999999") == -std::numeric_limits<double>::infinity());
    QX_CHECK(same_bits(parsed("1e-400"), 0.0));
    QX_CHECK(same_bits(parsed("-0.0000001e-99999999999"), -0.0));
    QX_CHECK(parsed("0.0000000000000000000001e331") == std::numeric_limits<double>::infinity());
    QX_CHECK(same_bits(parsed("0e99999999999999"), 0.0));
    QX_CHECK(same_bits(parsed("-000.000e400"), -0.0));
    QX_CHECK(same_bits(parsed("4.9e-324"), 5e-324));
    QX_CHECK(same_bits(parsed("1.7976931348623157e308"), 1.7976931348623157e308));
    // Random texts of every shape against the C library's correctly rounded reader.
    std::mt19937_64 rng(42);
    for (int i = 0; i < 200000; ++i) {
        std::string s;
        if (rng() % 2) s += (rng() % 2) ? '-' : '+';
        const int int_digits = static_cast<int>(rng() % 20), frac_digits = static_cast<int>(rng() % 20);
        for (int k = 0; k < int_digits; ++k) s += static_cast<char>('0' + rng() % 10);
        if (frac_digits || int_digits == 0) {
            s += '.';
            for (int k = 0; k < frac_digits || (int_digits == 0 && k == 0); ++k) s += static_cast<char>('0' + rng() % 10);
        }
        if (rng() % 2) s += "e" + std::to_string(static_cast<int>(rng() % 700) - 350);
        const double want = std::strtod(s.c_str(), nullptr);
        const double got = parsed(s);
        if (!same_bits(got, want)) {
            std::fprintf(stderr, "  '%s': %.17g vs %.17g\n", s.c_str(), got, want);
            ++qx::test::failures;
            break;
        }
    }
}

void test_integers() {
    std::int64_t v = 7;
    QX_CHECK(parse_timestamp("0x1F", v) == NumberError::None && v == 31);
    QX_CHECK(parse_timestamp("0x-1f", v) == NumberError::None && v == -31);
    QX_CHECK(parse_timestamp("0X1F", v) == NumberError::Invalid);
    QX_CHECK(parse_timestamp("0x", v) == NumberError::Empty);
    QX_CHECK(parse_timestamp("-9223372036854775808", v) == NumberError::None && v == I64_MIN);
    QX_CHECK(parse_timestamp("9223372036854775807", v) == NumberError::None && v == I64_MAX);
    QX_CHECK(parse_timestamp("+9223372036854775808", v) == NumberError::PosOverflow);
    QX_CHECK(parse_timestamp("-9223372036854775809", v) == NumberError::NegOverflow);
    QX_CHECK(parse_timestamp("0x8000000000000000", v) == NumberError::PosOverflow);
    QX_CHECK(parse_timestamp("0x-8000000000000000", v) == NumberError::None && v == I64_MIN);
    // Scanned left to right: a bad digit before the overflow is a bad digit, and after it an overflow.
    QX_CHECK(parse_timestamp("9x9999999999999999999", v) == NumberError::Invalid);
    QX_CHECK(parse_timestamp("99999999999999999999x", v) == NumberError::PosOverflow);
    for (const char* bad : {"+", "-", "1.5", "1e3", " 1", "0o7", "1_000"})
        QX_CHECK(parse_timestamp(bad, v) == NumberError::Invalid);
    QX_CHECK(parse_timestamp("", v) == NumberError::Empty);
    QX_CHECK(std::string(integer_error_text(NumberError::NegOverflow)) == "number too small to fit in target type");
}

void test_bucket_edges() {
    QX_CHECK(bucket_start(-1, 10) == -10 && bucket_start(-10, 10) == -10 && bucket_start(9, 10) == 0);
    QX_CHECK(bucket_start(I64_MAX, 1) == I64_MAX);
    QX_CHECK(bucket_start(I64_MAX, I64_MAX) == I64_MAX);
    QX_CHECK(bucket_start(I64_MIN, I64_MAX) == I64_MIN);      // I64_MIN - (I64_MAX - 1) saturates
    QX_CHECK(bucket_start(I64_MIN + 5, 10) == I64_MIN);       // the bucket below starts past the range
    QX_CHECK(bucket_start(I64_MIN, 1) == I64_MIN);
    // A gap near the top: the flat candles' timestamps saturate instead of wrapping.
    auto s = tick_aggregator_new(I64_MAX / 2, true).value();
    QX_CHECK(tick_aggregator_push(s, 1.0, 1.0, 0).ok());
    auto out = tick_aggregator_push(s, 2.0, 1.0, I64_MAX);
    QX_CHECK(out.ok() && out.value().candles.size() == 2 && out.value().candles[1].timestamp == I64_MAX / 2);
    QX_CHECK(s.bar_start == I64_MAX - 1);
    auto over = tick_aggregator_push(s, 2.0, 1.0, I64_MAX);
    QX_CHECK(over.ok() && over.value().candles.empty());
}

// A quote left open ends the reading: the reader says so once, with where the
// record and the quote began, and then reports the end of the text.
void test_unclosed_quote() {
    const std::string text = "a,b\r\n1,\"x\"\"y,z\n2,3\n";
    CsvRecordReader r(text);
    std::vector<std::string_view> fields;
    CsvPosition pos;
    QX_CHECK(r.next(fields, pos) == CsvRead::Record && fields.size() == 2);
    QX_CHECK(r.next(fields, pos) == CsvRead::UnclosedQuote);
    QX_CHECK(pos.record == 1 && pos.line == 1 && pos.byte == 4 && r.open_quote_byte() == 7);
    QX_CHECK(r.next(fields, pos) == CsvRead::End && r.next(fields, pos) == CsvRead::End);
    // a closed quote at the very end is a whole record
    CsvRecordReader closed("\"a\"\"\"");
    QX_CHECK(closed.next(fields, pos) == CsvRead::Record && fields.size() == 1 && fields[0] == "a\"");
    QX_CHECK(closed.next(fields, pos) == CsvRead::End);
}

}  // namespace

int main() {
    std::setlocale(LC_NUMERIC, "C");
    test_interval_texts();
    test_error_displays();
    test_decimal_grammar_and_rounding();
    test_integers();
    test_bucket_edges();
    test_unclosed_quote();
    QX_TEST_MAIN_END();
}
