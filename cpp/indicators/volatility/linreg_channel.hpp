// Regression channels over one price series: the least-squares line of the
// last `period` values, at its newest point, plus and minus `multiplier`
// times a residual spread: the root-mean-square residual (LinRegChannel) or
// the standard error of the regression, residual sum of squares over n - 2
// (StandardErrorBands). Every fit is recomputed from the window: no running
// sums, no drift, no re-centring.
#pragma once
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct RegressionChannelState {
    WindowRing<double> ring;   // the last `period` finite values, oldest first
    std::uint64_t period = 0;  // 2 (3 for StandardErrorBands) .. MAX_PERIOD
    double multiplier = 0.0;   // finite, > 0
    double sum_x = 0.0;        // sum of x over 0 .. n-1
    double sum_x2 = 0.0;       // sum of x^2 over 0 .. n-1
    double denominator = 0.0;  // sum_x2 * n - sum_x * sum_x
    double ssr_divisor = 0.0;  // n (root-mean-square residual) or n - 2 (standard error)

    bool is_ready() const { return ring.size() == period; }
    std::uint64_t warmup_period() const { return period; }
    void reset() { ring.clear(); }
};

// period < 2 (0 included): "linear regression channel needs period >= 2";
// above MAX_PERIOD; then the multiplier.
Result<RegressionChannelState> linreg_channel_state_new(std::uint64_t period, double multiplier);
// The same with the bound 3: "standard error bands need period >= 3".
Result<RegressionChannelState> standard_error_bands_state_new(std::uint64_t period, double multiplier);

// (line + h, line, line - h) of a full window.
std::array<double, 3> regression_channel_bands(const RegressionChannelState& s);

inline std::optional<std::array<double, 3>> regression_channel_update(RegressionChannelState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.ring.push(x);
    if (s.ring.size() < s.period) return std::nullopt;
    return regression_channel_bands(s);
}

void regression_channel_batch(RegressionChannelState& s, std::span<const double> in, Rows<3> out);

}  // namespace qx
