// Realized volatility: the square root of the sum of the last `period`
// squared log returns (neither annualised nor in percent).
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/base/zero_run.hpp"
#include "indicators/volatility/sample_variance_window.hpp"

namespace qx {

// The running sum is of the squared returns held. It is re-summed every
// `period` pushes; between re-summations it keeps the rounding residue of the
// squares that have left, so a window of zero returns (a price standing
// still) can hold 1e-20 and read its square root, 1e-10, where its stated
// value is 0. The run of zero squares up to the newest tells that window
// apart; it is read only there, so every other row keeps its bits.
//
// A bad print (a price of 5e-324 or 1e300 among prices about 100) gives
// returns of several hundred, squares of some 5e5, whose residue would stay
// in the sum up to `period` rows after they have left (1.2e-7 on a value of
// 0.042): a square leaving that dwarfs every square kept re-sums the window
// at once (the dwarf rule of core/running_sum.hpp), the rhythm's count left
// as it is. The step compares the square leaving with the newest one; only
// when that passes is the one before the newest read, and the window only
// when the square leaving dwarfs both (zero returns, frequent on a tick
// grid, would otherwise read it at each), oldest first.
struct RealizedVolatilityState : ReturnSumWindow {
    ZeroRun zero_squares;  // zero squared returns in a row, up to the newest

    void reset() {
        ReturnSumWindow::reset();
        zero_squares.clear();
    }
};

// period 0 -> PeriodZero; above MAX_PERIOD -> InvalidPeriod. Period 1 is valid.
Result<RealizedVolatilityState> realized_volatility_state_new(std::uint64_t period);

namespace detail {

// The sum of the squares of a window of returns, oldest first from -0.0: the
// rhythm's re-sum and the guard's.
template <class View>
double squares_sum(const View& w) {
    double acc = -0.0;
    w.for_each([&](double v) { acc = acc + v * v; });
    return acc;
}

// Out of line, once the square `gone` leaving exceeds 2^10 times the newest:
// the sum re-summed when it also dwarfs the one before the newest and then
// every square kept, else `sum` as it is. By value both ways.
template <class View>
[[gnu::noinline, gnu::cold]] double squares_guard(View w, double gone, double sum) {
    return dwarfs_newest_first(gone, w, [](double v) { return v * v; }) ? squares_sum(w) : sum;
}

}  // namespace detail

// The step once the price has given its return r and the run of zero
// returns has taken the row, while the ring is not yet full: out of line,
// as it runs only for the first `period` returns.
[[gnu::noinline]] std::optional<double> realized_volatility_fill(RealizedVolatilityState& s, double r);

// The step once the price has given its return r and the run of zero
// returns has taken the row. On the full ring the sum is carried in a local
// across the ring's store (which the compiler cannot tell apart from the
// state's).
[[gnu::always_inline]] inline std::optional<double> realized_volatility_push(RealizedVolatilityState& s, double r) {
    if (!s.returns.full()) [[unlikely]]
        return realized_volatility_fill(s, r);
    WindowRing<double>::FullCursor ring = s.returns.full_cursor();
    const double gone = ring.exchange(r);
    s.returns.settle(ring);
    double sum = s.sum - gone * gone;
    const double sq = r * r;
    sum = sq + sum;
    // Re-summed exactly on the push that fills the ring and every `period`
    // pushes after it, and between those when the square leaving dwarfs the
    // window.
    const std::uint64_t since = s.since_resum + 1;
    if (since == s.period) {
        sum = detail::squares_sum(ring.view());
        s.since_resum = 0;
    } else {
        s.since_resum = since;
        if (may_dwarf(gone * gone, sq)) [[unlikely]]
            sum = detail::squares_guard(ring.view(), gone * gone, sum);
    }
    s.sum = sum;
    const double out = std::sqrt(std::max(s.zero_squares.held(s.period, sum), 0.0));
    s.value = out;
    return out;
}

// The step once the price has given its return r; `repeat` tells that the
// price repeats the one before.
[[gnu::always_inline]] inline std::optional<double> realized_volatility_take(RealizedVolatilityState& s, bool repeat,
                                                                             double r) {
    s.zero_squares.extend(repeat);
    return realized_volatility_push(s, r);
}

// The previous price and the run of zero returns are stored before the call
// of log, so that nothing but the state is kept across it.
[[gnu::always_inline]] inline std::optional<double> realized_volatility_update(RealizedVolatilityState& s, double price) {
    double prev;
    if (!take_previous_price(s.prev_price, price, prev)) return std::nullopt;
    // A return is 0 exactly when the price repeats the one before (the
    // quotient of two different doubles is not 1): known before the log.
    s.zero_squares.extend(price == prev);
    return realized_volatility_push(s, log_ratio_of(price / prev, price, prev));
}

void realized_volatility_batch(RealizedVolatilityState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
