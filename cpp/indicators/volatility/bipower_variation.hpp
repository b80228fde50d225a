// Bipower variation: pi/2 times the sum of |r(i) * r(i+1)| over the adjacent
// pairs among the last `period` log returns; unlike the realized variance it
// is barely moved by one isolated jump.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/volatility/sample_variance_window.hpp"

namespace qx {

// The running sum is of |r(i) * r(i+1)| over the period - 1 adjacent pairs
// held; `since_resum` counts the products added since the last re-sum.
using BipowerVariationState = ReturnSumWindow;

// Checks in order: period 0 (PeriodZero), above MAX_PERIOD, period 1.
Result<BipowerVariationState> bipower_variation_state_new(std::uint64_t period);

inline std::optional<double> bipower_variation_update(BipowerVariationState& s, double price) {
    const std::optional<double> ret = price_log_return(s.prev_price, price);
    if (!ret) return std::nullopt;
    const double r = *ret;
    if (s.returns.size() != 0) {
        s.sum = std::fabs(s.returns.newest() * r) + s.sum;
        ++s.since_resum;
    }
    // The ring holds `period` returns: the pair (oldest, the one after it)
    // leaves with the oldest return.
    double o;
    if (s.returns.push(r, o)) {
        const double o2 = s.returns.oldest();
        s.sum = s.sum - std::fabs(o * o2);
        if (s.since_resum >= s.period) {
            double acc = -0.0;
            bool first = true;
            double prev = 0.0;
            s.returns.for_each([&](double v) {
                if (!first) acc = acc + std::fabs(prev * v);
                first = false;
                prev = v;
            });
            s.sum = acc;
            s.since_resum = 0;
        }
    }
    if (!s.returns.full()) return std::nullopt;
    const double sum = s.sum > 0.0 ? s.sum : 0.0;
    const double out = sum * 1.5707963267948966;
    s.value = out;
    return out;
}

void bipower_variation_batch(BipowerVariationState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
