// Jump indicator: +1 or -1 when the newest log return lies more than
// `threshold` sample standard deviations above or below the mean of the
// `period` returns before it, 0 otherwise.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "indicators/volatility/sample_variance_window.hpp"

namespace qx {

struct JumpIndicatorState {
    std::optional<double> prev_price;
    std::optional<double> value;
    SampleVarianceWindow returns;
    std::uint64_t period = 0;
    double threshold = 0.0;

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return period + 2; }  // period <= MAX_PERIOD
    void reset() {
        prev_price.reset();
        value.reset();
        returns.clear();
    }
};

// Checks in order: period below 2 (0 included), above MAX_PERIOD; threshold
// finite and above zero.
Result<JumpIndicatorState> jump_indicator_state_new(std::uint64_t period, double threshold);

// The flag of the return r against a full window of the returns before it
// (SampleVarianceWindow or the batch's SampleVarianceRows).
template <class Window>
[[gnu::always_inline]] inline double jump_flag(const Window& w, double r, double threshold) {
    double flag = 0.0;
    const double var = w.variance();
    if (var != 0.0) {
        const double sd = std::sqrt(var);
        const double deviation = r - w.mean();
        if (deviation > sd * threshold)
            flag = 1.0;
        else if (deviation < sd * (-threshold))
            flag = -1.0;
    }
    return flag;
}

// The step after the price-to-return rule gave the log return r.
[[gnu::always_inline]] inline std::optional<double> jump_indicator_take(JumpIndicatorState& s, double r) {
    if (!s.returns.full()) {
        s.returns.push_counting_only(r);
        return std::nullopt;
    }
    // The return is judged against the window before it joins.
    const double flag = jump_flag(s.returns, r, s.threshold);
    s.returns.push_finite(r);
    s.value = flag;
    return flag;
}

inline std::optional<double> jump_indicator_update(JumpIndicatorState& s, double price) {
    return on_price_log_return(s.prev_price, price, [&](double r) { return jump_indicator_take(s, r); });
}

void jump_indicator_batch(JumpIndicatorState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
