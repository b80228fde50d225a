// Relative momentum index: an RSI whose up and down amounts are the positive
// and negative parts of the momentum x[t] - x[t - momentum], smoothed the
// Wilder way after a simple-mean seed of the first `period` momenta.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct RmiState {
    std::optional<double> avg_gain;      // both present once seeded
    std::optional<double> avg_loss;
    std::optional<double> value;
    WindowRing<double> recent_prices;    // the last `momentum` inputs, oldest first
    std::vector<double> seed_gains;      // room for `period` reserved at construction
    std::vector<double> seed_losses;
    std::uint64_t period = 0;            // no upper bound
    std::uint64_t momentum = 0;          // no upper bound
    double n = 0.0;                      // period as a double
    double n_minus_one = 0.0;            // n - 1.0

    bool is_ready() const { return value.has_value(); }
    // `momentum` inputs fill the price ring, `period` more seed the averages.
    // Both rings were reserved, so the sum cannot wrap.
    std::uint64_t warmup_period() const { return period + momentum; }
    void reset() {
        avg_gain.reset();
        avg_loss.reset();
        value.reset();
        recent_prices.clear();
        seed_gains.clear();
        seed_losses.clear();
    }
};

// Either length 0 -> PeriodZero (the same error for both); no upper bound, the
// buffers are reserved here (std::bad_alloc when they cannot be).
Result<RmiState> rmi_state_new(std::uint64_t period, std::uint64_t momentum);

void rmi_seed(RmiState& s);

inline std::optional<double> rmi_update(RmiState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    double old;
    if (!s.recent_prices.push(x, old)) return std::nullopt;
    const double m = x - old;
    const double up = m > 0.0 ? m : 0.0;
    const double down = m < 0.0 ? -m : 0.0;
    double g, l;
    if (s.avg_gain) {
        g = (up + s.n_minus_one * *s.avg_gain) / s.n;
        l = (down + s.n_minus_one * *s.avg_loss) / s.n;
        // Averages that overflow made non-finite would stay so for good: such
        // a step gives nothing and both carry on from their last values.
        if (!is_finite(g) || !is_finite(l)) return std::nullopt;
        s.avg_gain = g;
        s.avg_loss = l;
    } else {
        s.seed_gains.push_back(up);  // within the reserved room
        s.seed_losses.push_back(down);
        if (s.seed_gains.size() < s.period) return std::nullopt;
        rmi_seed(s);
        g = *s.avg_gain;
        l = *s.avg_loss;
    }
    const double sum = g + l;
    const double out = sum == 0.0 ? 50.0 : (g / sum) * 100.0;
    s.value = out;
    return out;
}

void rmi_batch(RmiState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
