// Adaptive RSI: up and down averages that are exponential averages whose
// smoothing factor follows the efficiency ratio of the last `period` changes
// (net move over the sum of the moves), mapped onto the square of a factor
// between 2/31 and 2/3; seeded with the plain means of the first `period`
// gains and losses.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct AdaptiveRsiState {
    static constexpr double SPAN = 0.6021505376344085;      // 2/3 - 2/31
    static constexpr double FLOOR = 0.06451612903225806;    // 2/31
    static constexpr double FLOOR_SQ = 0.004162330905306971;  // the factor when nothing moved

    std::optional<double> prev;
    std::optional<double> avg_gain;     // both present once seeded
    std::optional<double> avg_loss;
    std::optional<double> value;
    WindowRing<double> recent_prices;   // the last `period` + 1 inputs
    WindowRing<double> abs_changes;     // the last `period` change magnitudes
    std::uint64_t period = 0;           // 1 .. MAX_PERIOD
    // Running sum, re-summed only once overflow has made it non-finite or a
    // change dwarfing every other in the window has left.
    double abs_change_sum = 0.0;
    double seed_gain_sum = 0.0;
    double seed_loss_sum = 0.0;
    std::uint64_t seed_count = 0;

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return period + 1; }
    void reset() {
        prev.reset();
        avg_gain.reset();
        avg_loss.reset();
        value.reset();
        recent_prices.clear();
        abs_changes.clear();
        abs_change_sum = 0.0;
        seed_gain_sum = 0.0;
        seed_loss_sum = 0.0;
        seed_count = 0;
    }
};

Result<AdaptiveRsiState> adaptive_rsi_state_new(std::uint64_t period);

// Always inlined: the batch loops call it once per row and must not pay a call.
[[gnu::always_inline]] inline std::optional<double> adaptive_rsi_update(AdaptiveRsiState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (!s.prev) {
        s.prev = x;
        s.recent_prices.push(x);
        return std::nullopt;
    }
    const double c = x - *s.prev;
    s.prev = x;
    s.recent_prices.push(x);
    const double ac = std::fabs(c);
    double e;
    if (s.abs_changes.push(ac, e)) s.abs_change_sum = s.abs_change_sum - e;
    s.abs_change_sum = ac + s.abs_change_sum;
    guard_sums(s.abs_changes, e, ac, abs_magnitude, [](const auto& r) { return window_sum(r); }, s.abs_change_sum);
    const double gain = c > 0.0 ? c : 0.0;
    const double loss = c < 0.0 ? -c : 0.0;
    double g, l;
    if (!s.avg_gain) {
        s.seed_gain_sum = s.seed_gain_sum + gain;
        s.seed_loss_sum = s.seed_loss_sum + loss;
        s.seed_count += 1;
        if (s.seed_count != s.period) return std::nullopt;
        const double cnt = static_cast<double>(s.seed_count);
        g = s.seed_gain_sum / cnt;
        l = s.seed_loss_sum / cnt;
    } else {
        double sc = AdaptiveRsiState::FLOOR_SQ;
        if (s.abs_change_sum != 0.0) {
            double er = std::fabs(x - s.recent_prices.oldest()) / s.abs_change_sum;
            // A NaN passes the clamp unchanged.
            if (er < 0.0) er = 0.0;
            if (er > 1.0) er = 1.0;
            const double f = er * AdaptiveRsiState::SPAN + AdaptiveRsiState::FLOOR;
            sc = f * f;
        }
        g = ((gain - *s.avg_gain) * sc) + *s.avg_gain;
        l = ((loss - *s.avg_loss) * sc) + *s.avg_loss;
        // Averages that overflow made non-finite would stay so for good: such
        // a step gives nothing and both carry on from their last values.
        if (!is_finite(g) || !is_finite(l)) return std::nullopt;
    }
    s.avg_gain = g;
    s.avg_loss = l;
    const double sum = l + g;
    const double out = sum == 0.0 ? 50.0 : (g / sum) * 100.0;
    s.value = out;
    return out;
}

void adaptive_rsi_batch(AdaptiveRsiState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
