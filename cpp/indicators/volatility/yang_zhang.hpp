// Yang-Zhang volatility: the overnight variance (open against the previous
// close), the open-to-close variance weighted by k, and the mean
// Rogers-Satchell term weighted by 1 - k, annualised in percent.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/volatility/range_volatility.hpp"
#include "indicators/volatility/sample_variance_window.hpp"

namespace qx {

struct YangZhangState {
    std::optional<double> prev_close;
    std::optional<double> value;
    SampleVarianceWindow overnight;   // ln(open / previous close)
    SampleVarianceWindow open_close;  // ln(close / open)
    WindowRing<double> rs_terms;      // Rogers-Satchell terms
    double rs_sum = 0.0;
    NonFiniteTerms rs_non_finite;  // of rs_terms
    std::uint64_t period = 0;
    std::uint64_t trading_periods = 0;
    double k = 0.0;
    double n = 0.0;             // period, as a double
    double root_periods = 0.0;  // sqrt(trading_periods)

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return period + 1; }  // period <= MAX_PERIOD
    std::array<std::uint64_t, 2> periods() const { return {period, trading_periods}; }
    void reset() {
        prev_close.reset();
        value.reset();
        rs_terms.clear();
        overnight.clear();
        open_close.clear();
        rs_sum = 0.0;
        rs_non_finite.clear();
    }
};

// Checks in order: period 0 or trading_periods 0 (PeriodZero), period 1,
// period above MAX_PERIOD; then reserves the three rings.
Result<YangZhangState> yang_zhang_state_new(std::uint64_t period, std::uint64_t trading_periods);

// The three terms of a candle after the first, `pc` the close before it.
struct YangZhangTerms {
    double overnight, open_close, rs;
};

// Whether the prices lie within 2^-500 .. 2^500. Every quotient of two of
// them is then a normal double, where log_ratio is the log of the quotient.
// Prices of a valid candle are finite, and so, then, is every term.
[[gnu::always_inline]] inline bool yang_zhang_in_range(double pc, double o, double h, double l, double c) {
    const double least = std::min(std::min(std::min(pc, o), std::min(h, l)), c);
    const double most = std::max(std::max(std::max(pc, o), std::max(h, l)), c);
    return least >= 0x1p-500 && most <= 0x1p500;
}

// The terms of prices within that range: rogers_satchell_term's operations
// without log_ratio's tests.
[[gnu::always_inline]] inline YangZhangTerms yang_zhang_terms_in_range(double pc, double o, double h, double l,
                                                                       double c) {
    // The returns first: the windows' pushes wait on them, not on the
    // Rogers-Satchell term.
    const double overnight = std::log(o / pc), open_close = std::log(c / o);
    const double hc = std::log(h / c), ho = std::log(h / o), lc = std::log(l / c), lo = std::log(l / o);
    return {overnight, open_close, std::fma(hc, ho, lc * lo)};
}

[[gnu::always_inline]] inline YangZhangTerms yang_zhang_terms(double pc, double o, double h, double l, double c) {
    if (yang_zhang_in_range(pc, o, h, l, c)) [[likely]]
        return yang_zhang_terms_in_range(pc, o, h, l, c);
    return {log_ratio(o, pc), log_ratio(c, o), rogers_satchell_term(o, h, l, c)};
}

// The step after the terms: `overnight` and `open_close` are the state's
// windows, or the batch's SampleVarianceRows over them. `Finite`: the terms
// are known to be finite (yang_zhang_in_range), and the tests for terms that
// are not are left to the counts of those held.
template <bool Finite, class Window>
[[gnu::always_inline]] inline std::optional<double> yang_zhang_take(YangZhangState& s, Window& overnight,
                                                                     Window& open_close, const YangZhangTerms& t) {
    const double rs = t.rs;
    double gone;
    const bool left = s.rs_terms.push(rs, gone);
    bool full;
    if constexpr (Finite) {
        full = overnight.push_finite(t.overnight);
        open_close.push_finite(t.open_close);
    } else {
        overnight.push(t.overnight);
        open_close.push(t.open_close);
        full = overnight.full();
    }
    // The sum is never rebuilt for ordinary input; once a zero or negative
    // price has made it non-finite, or a term dwarfing every other in the
    // window has left, it is taken again from the ring, so the
    // Rogers-Satchell part comes back when that term has left the window.
    // While the ring still holds a non-finite term the counts give that sum
    // without a walk over the ring on every step.
    if (Finite && !s.rs_non_finite.any()) [[likely]] {
        // No term held is infinite or NaN, nor the one arriving: the counts
        // stay at none.
        if (left) s.rs_sum = s.rs_sum - gone;
        s.rs_sum = rs + s.rs_sum;
        guard_sums(s.rs_terms, gone, rs, abs_magnitude, [](const auto& r) { return window_sum(r); }, s.rs_sum);
    } else {
        if (left) {
            s.rs_sum = s.rs_sum - gone;
            if (!is_finite(gone)) [[unlikely]]
                s.rs_non_finite.leave(gone);
        }
        s.rs_sum = rs + s.rs_sum;
        if (!is_finite(rs)) [[unlikely]]
            s.rs_non_finite.enter(rs);
        if (s.rs_non_finite.any()) [[unlikely]]
            s.rs_sum = s.rs_non_finite.sum();
        else
            guard_sums(s.rs_terms, gone, rs, abs_magnitude, [](const auto& r) { return window_sum(r); }, s.rs_sum);
    }
    if (!full) return std::nullopt;
    const double r = variance_floor(s.rs_sum / s.n);
    const double v = variance_floor(((1.0 - s.k) * r) + ((open_close.variance() * s.k) + overnight.variance()));
    const double out = (s.root_periods * std::sqrt(v)) * 100.0;
    s.value = out;
    return out;
}

// The step on prices outside yang_zhang_in_range's, out of line.
[[gnu::noinline, gnu::cold]] std::optional<double> yang_zhang_update_wide(YangZhangState& s, double pc, double o,
                                                                         double h, double l, double c);

// The step on a valid candle's prices.
inline std::optional<double> yang_zhang_update(YangZhangState& s, double o, double h, double l, double c) {
    if (!s.prev_close) {
        s.prev_close = c;
        return std::nullopt;
    }
    const double pc = *s.prev_close;
    s.prev_close = c;
    if (!yang_zhang_in_range(pc, o, h, l, c)) [[unlikely]]
        return yang_zhang_update_wide(s, pc, o, h, l, c);
    return yang_zhang_take<true>(s, s.overnight, s.open_close, yang_zhang_terms_in_range(pc, o, h, l, c));
}

inline std::optional<double> yang_zhang_update_candle(YangZhangState& s, const Candle& c) {
    return yang_zhang_update(s, c.open, c.high, c.low, c.close);
}

// The column batch: the candle-column row loop over the step (see
// parkinson_batch).
Status yang_zhang_batch(YangZhangState& s, std::span<const double> open, std::span<const double> high,
                        std::span<const double> low, std::span<const double> close, std::span<double> out);

}  // namespace qx
