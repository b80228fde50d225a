#include "indicators/volatility/volatility_cone.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>

#include "core/batch.hpp"
#include "core/candle_column_route.hpp"
#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<VolatilityConeState> volatility_cone_state_new(std::uint64_t window, std::uint64_t lookback) {
    if (window == 0 || lookback == 0) return CoreError::period_zero();
    if (window < 2 || lookback < 2)
        return CoreError::invalid_period("volatility cone window and lookback must both be >= 2");
    VolatilityConeState s;
    s.warmup = checked_add(window, lookback);
    s.returns = SampleVarianceWindow(window);
    s.volatilities = SortedWindow(lookback);
    s.window = window;
    s.lookback = lookback;
    return s;
}

namespace {

// The step after an accepted close gave the log return r: `returns` is the
// state's window, or the batch's SampleVarianceRows over it.
template <class Window>
[[gnu::always_inline]] inline std::optional<std::array<double, 5>> volatility_cone_take(VolatilityConeState& s,
                                                                                        Window& returns, double r) {
    if (!returns.push_finite(r)) return std::nullopt;
    const double vol = returns.std_dev();  // never negative, never NaN
    SortedWindow& w = s.volatilities;
    w.push(vol);
    if (!w.is_full()) return std::nullopt;
    const std::span<const double> v = w.values();
    const std::size_t n = v.size();
    // safe_midpoint of two volatilities: neither is negative, so only their
    // tops are tested.
    const auto midpoint = [](double a, double b) __attribute__((always_inline)) {
        return a <= HALF_MAX && b <= HALF_MAX ? (a + b) * 0.5 : a * 0.5 + b * 0.5;
    };
    const double median = n % 2 == 1 ? v[(n - 1) / 2] : midpoint(v[n / 2 - 1], v[n / 2]);
    // Values at or below vol, vol itself included: vol went in before its
    // equals, so those below it are its lower bound and its equals follow it.
    // The volatilities are never negative or NaN, so the numeric order is the
    // window's order.
    std::size_t at_or_below = w.lower_bound(vol) + 1;
    if (at_or_below < n && v[at_or_below] <= vol)
        at_or_below = static_cast<std::size_t>(std::upper_bound(v.begin() + at_or_below, v.end(), vol) - v.begin());
    // (Counts of values held, below 2^63: converted as signed, the same
    // doubles.)
    const double percentile = static_cast<double>(static_cast<std::int64_t>(at_or_below)) /
                              static_cast<double>(static_cast<std::int64_t>(n)) * 100.0;
    s.value = std::array<double, 5>{vol, v[0], median, v[n - 1], percentile};
    return s.value;
}

// Rows the returns of which are taken together before they are pushed: the
// calls of the log in a loop of their own, the window's fields in locals
// between them.
constexpr std::size_t RETURN_ROWS = 128;

// Rows [b, e) of valid candles: those before the window of returns is full by
// the step itself, then blocks of rows whose returns (log_ratio, NaN for a
// close at or below zero, which is no return) are taken first and pushed
// onto the full window (SampleVarianceRows) as the step pushes them.
void volatility_cone_rows(VolatilityConeState& s, const double* close, std::size_t b, std::size_t e, Rows<5> out) {
    for (; b < e && !(s.prev_close && s.returns.full()); ++b) {
        Candle c{};
        c.close = close[b];
        write_row<5>(out.row(b), volatility_cone_update(s, c));
    }
    double r[RETURN_ROWS];
    while (b < e) {
        const std::size_t len = e - b < RETURN_ROWS ? e - b : RETURN_ROWS;
        const double* c = close + b;
        double pc = *s.prev_close;
        for (std::size_t k = 0; k < len; ++k) {
            const bool accepted = c[k] > 0.0;
            r[k] = accepted ? log_ratio(c[k], pc) : NO_VALUE;
            pc = accepted ? c[k] : pc;
        }
        s.prev_close = pc;
        SampleVarianceRows returns(s.returns);
        for (std::size_t k = 0; k < len; ++k) {
            // (A return is always finite: NaN marks a close that gives none.)
            if (r[k] == r[k])
                write_row<5>(out.row(b + k), volatility_cone_take(s, returns, r[k]));
            else
                write_row<5>(out.row(b + k), s.value);
        }
        returns.settle();
        b += len;
    }
}

}  // namespace

std::optional<std::array<double, 5>> volatility_cone_update(VolatilityConeState& s, const Candle& c) {
    const double close = c.close;
    if (close <= 0.0) return s.value;
    if (!s.prev_close) {
        s.prev_close = close;
        return std::nullopt;
    }
    const double r = log_ratio(close, *s.prev_close);
    s.prev_close = close;
    return volatility_cone_take(s, s.returns, r);
}

Status volatility_cone_batch(VolatilityConeState& s, std::span<const double> high, std::span<const double> low,
                             std::span<const double> close, Rows<5> out) {
    const ColumnSpans<Columns::HighLowClose> cols{high, low, close};
    const std::size_t n = close.size();
    if (high.size() != n || low.size() != n) internal_error("every column must be equally long");
    if (out.data.size() != n * 5) internal_error("batch output length must equal input length");
    LocalState<VolatilityConeState> l_guard(s);
    VolatilityConeState& l = l_guard.local;
    const double* c = close.data();
    std::size_t done = 0;
    run_route([&] {
        done = valid_column_blocks<Columns::HighLowClose>(
            cols, 0, [&](std::size_t b, std::size_t e) { volatility_cone_rows(l, c, b, e, out); });
    });
    if (done == n) return Status::ok();
    const ColumnSpans<Columns::HighLowClose> rest{high.subspan(done), low.subspan(done), close.subspan(done)};
    Status st;
    run_route([&] {
        st = candle_column_batch<Columns::HighLowClose>(l, rest, Rows<5>{out.data.subspan(done * 5)},
                                                        inline_step<volatility_cone_update>);
    });
    return st;
}

}  // namespace qx
