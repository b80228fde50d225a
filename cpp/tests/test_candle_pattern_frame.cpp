// Native checks of the candle-pattern frame: the geometry helpers on their
// edges, and the window's order and fill seen through a rule that reports which
// candles it was given.
#include <cstddef>
#include <algorithm>
#include <optional>
#include <vector>

#include "check.hpp"
#include "indicators/candles/pattern_frame.hpp"

using qx::Candle;

namespace {

Candle ohlc(double o, double h, double l, double c) { return Candle{o, h, l, c, 0.0, 0}; }

void test_geometry() {
    const Candle down = ohlc(10.0, 12.0, 7.0, 8.0);
    QX_CHECK(qx::body(down) == -2.0 && qx::body_size(down) == 2.0 && qx::candle_range(down) == 5.0);
    QX_CHECK(qx::body_top(down) == 10.0 && qx::body_bottom(down) == 8.0);
    QX_CHECK(qx::upper_shadow(down) == 2.0 && qx::lower_shadow(down) == 1.0);

    QX_CHECK(qx::midpoint(1.7e308, 1.7e308) == 1.7e308);
    QX_CHECK(qx::midpoint(1e308, 1e308) == 1e308);
    QX_CHECK(qx::midpoint(-1e308, 1e308) == 0.0);
    QX_CHECK(qx::midpoint(3.0, 4.0) == 3.5);

    QX_CHECK(qx::prices_equal(100.0, 100.1, 0.001));
    QX_CHECK(!qx::prices_equal(100.0, 100.2, 0.001));
    QX_CHECK(qx::prices_equal(0.0, 0.0, 0.001));
    QX_CHECK(qx::prices_equal(-0.0, 0.0, 0.001));
    QX_CHECK(!qx::prices_equal(5e-324, 0.0, 0.001));
    QX_CHECK(!qx::prices_equal(-1e308, 1e308, 0.001));  // the difference overflows: not equal

    // The two doji tests part only on a flat candle.
    const Candle flat = ohlc(5.0, 5.0, 5.0, 5.0);
    QX_CHECK(!qx::is_doji_body(flat));
    QX_CHECK(qx::is_doji_body_or_flat(flat));
    const Candle tenth = ohlc(5.0, 10.0, 0.0, 6.0);  // body exactly a tenth of the range
    QX_CHECK(qx::is_doji_body(tenth) && qx::is_doji_body_or_flat(tenth));
    const Candle more = ohlc(5.0, 10.0, 0.0, 6.0000001);
    QX_CHECK(!qx::is_doji_body(more) && !qx::is_doji_body_or_flat(more));

    QX_CHECK(qx::is_long_body(ohlc(0.0, 10.0, 0.0, 5.0)));  // exactly half
    QX_CHECK(!qx::is_long_body(ohlc(0.0, 10.0, 0.0, 4.9)));
    QX_CHECK(qx::is_long_body(flat));  // 0 >= 0
}

// Encodes the opens it is given, oldest first, as decimal digits.
struct DigitsRule {
    static constexpr std::size_t candles = 3;
    double operator()(const Candle& a, const Candle& b, const Candle& c) const {
        return a.open * 100.0 + b.open * 10.0 + c.open;
    }
};

struct SingleRule {
    static constexpr std::size_t candles = 1;
    double operator()(const Candle& c) const { return c.open; }
};

void test_window() {
    auto st = qx::pattern_state_new<DigitsRule>().value();
    QX_CHECK(st.warmup_period() == 3 && !st.is_ready());
    QX_CHECK(!qx::pattern_step(st, ohlc(1, 9, 0, 1)));
    QX_CHECK(!qx::pattern_step(st, ohlc(2, 9, 0, 2)));
    QX_CHECK(!st.is_ready());
    std::optional<double> v = qx::pattern_step(st, ohlc(3, 9, 0, 3));
    QX_CHECK(v && *v == 123.0 && st.is_ready());
    v = qx::pattern_step(st, ohlc(4, 9, 0, 4));
    QX_CHECK(v && *v == 234.0);

    // reset empties the window: two more candles before the next code.
    st.reset();
    QX_CHECK(!st.is_ready());
    QX_CHECK(!qx::pattern_step(st, ohlc(5, 9, 0, 5)));
    QX_CHECK(!qx::pattern_step(st, ohlc(6, 9, 0, 6)));
    v = qx::pattern_step(st, ohlc(7, 9, 0, 7));
    QX_CHECK(v && *v == 567.0);

    auto one = qx::pattern_state_new<SingleRule>().value();
    QX_CHECK(one.warmup_period() == 1 && !one.is_ready());
    v = qx::pattern_step(one, ohlc(4, 9, 0, 4));
    QX_CHECK(v && *v == 4.0 && one.is_ready());
}

// The block batch against the row-by-row step, across block boundaries, with
// and without a failing row: the same codes, the same error, the same state.
void test_batch_blocks() {
    const std::size_t n = 2600;
    std::vector<double> o(n), h(n), l(n), c(n);
    for (std::size_t i = 0; i < n; ++i) {
        o[i] = c[i] = static_cast<double>(i % 7);
        h[i] = 9.0;
        l[i] = 0.0;
    }
    for (std::size_t bad : {std::size_t(0), std::size_t(1), std::size_t(1023), std::size_t(1024), std::size_t(2049),
                            n}) {
        std::vector<double> cl = c;
        if (bad < n) cl[bad] = 10.0;  // close above the high
        auto fast = qx::pattern_state_new<DigitsRule>().value();
        auto slow = qx::pattern_state_new<DigitsRule>().value();
        qx::pattern_step(fast, ohlc(5, 9, 0, 5));  // a half-filled window to continue from
        qx::pattern_step(slow, ohlc(5, 9, 0, 5));
        std::vector<double> out(n);
        const qx::Status st = qx::pattern_batch(fast, o, h, l, cl, out);
        QX_CHECK(st.failed() == (bad < n));
        std::vector<double> want;
        for (std::size_t i = 0; i < std::min(bad, n); ++i) {
            const std::optional<double> v = qx::pattern_step(slow, ohlc(o[i], h[i], l[i], cl[i]));
            want.push_back(v ? *v : qx::NO_VALUE);
        }
        QX_CHECK(qx::test::all_same(std::vector<double>(out.begin(), out.begin() + static_cast<long>(want.size())), want));
        QX_CHECK(fast.is_ready() == slow.is_ready() && fast.window.filled == slow.window.filled);
        const std::optional<double> a = qx::pattern_step(fast, ohlc(3, 9, 0, 3));
        const std::optional<double> b = qx::pattern_step(slow, ohlc(3, 9, 0, 3));
        QX_CHECK(a.has_value() == b.has_value() && (!a || *a == *b));
    }
}

}  // namespace

int main() {
    test_geometry();
    test_window();
    test_batch_blocks();
    QX_TEST_MAIN_END();
}
