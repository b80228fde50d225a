// Ease of movement: how far the bar's midpoint moved, times its range, per
// `divisor` units of volume, averaged over `period` bars.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct EaseOfMovementState {
    std::optional<double> prev_mid;
    WindowRing<double> window;
    double sum = 0.0;
    std::uint64_t since_resum = 0;
    std::uint64_t period = 0;
    double divisor = 0.0;

    bool is_ready() const { return window.full(); }
    std::uint64_t warmup_period() const { return period + 1; }
    void reset() {
        prev_mid.reset();
        window.clear();
        sum = 0.0;
        since_resum = 0;
    }
};

// PeriodZero, MAX_PERIOD, then the divisor (finite and above zero).
Result<EaseOfMovementState> ease_of_movement_state_new(std::uint64_t period, double divisor);
// The running sum again from the window, oldest first, from -0.0.
inline void ease_of_movement_resum(EaseOfMovementState& s) {
    double acc = -0.0;
    s.window.for_each([&](double v) { acc = acc + v; });
    s.sum = acc;
    s.since_resum = 0;
}

inline std::optional<double> ease_of_movement_update(EaseOfMovementState& s, const Candle& c) {
    const double mid = safe_midpoint(c.high, c.low);
    if (!s.prev_mid) {
        s.prev_mid = mid;
        return std::nullopt;
    }
    double x = 0.0;  // a zero-volume bar adds nothing but still moves the midpoint
    if (c.volume != 0.0) x = (((mid - *s.prev_mid) * (c.high - c.low)) * s.divisor) / c.volume;
    s.prev_mid = mid;
    double left = 0.0;
    if (s.window.push(x, left)) s.sum = s.sum - left;
    s.sum = x + s.sum;
    // The rhythm below re-sums every `period` bars; a huge bar's residue
    // would stay until then.
    guard_sums(s.window, left, x, abs_magnitude, [](const auto& r) { return window_sum(r); }, s.sum);
    s.since_resum += 1;
    if (s.since_resum == s.period) ease_of_movement_resum(s);
    if (s.window.full()) return s.sum / static_cast<double>(s.period);
    return std::nullopt;
}

// Batch over high, low and volume columns: the step's outputs, bit for bit.
Status ease_of_movement_batch(EaseOfMovementState& s, std::span<const double> high, std::span<const double> low,
                              std::span<const double> volume, std::span<double> out);

// Time-segmented volume: the sum of volume x close change over `period` bars.
struct TsvState {
    std::optional<double> prev_close;
    WindowRing<double> window;
    double sum = 0.0;
    std::uint64_t period = 0;

    bool is_ready() const { return window.full(); }
    std::uint64_t warmup_period() const { return period + 1; }
    void reset() {
        prev_close.reset();
        window.clear();
        sum = 0.0;
    }
};

Result<TsvState> tsv_state_new(std::uint64_t period);

inline std::optional<double> tsv_update(TsvState& s, const Candle& c) {
    if (!s.prev_close) {
        s.prev_close = c.close;
        return std::nullopt;
    }
    const double product = c.volume * (c.close - *s.prev_close);
    s.prev_close = c.close;
    double left = 0.0;
    if (s.window.push(product, left)) s.sum = s.sum - left;
    s.sum = product + s.sum;
    // Never rebuilt for ordinary input; once overflow has made it non-finite,
    // or a product that dwarfs every other in the window leaves, it is
    // re-summed from the window, so it recovers when a huge product leaves.
    guard_sums(s.window, left, product, abs_magnitude, [](const auto& r) { return window_sum(r); }, s.sum);
    if (s.window.full()) return s.sum;
    return std::nullopt;
}

}  // namespace qx
