// Disparity index: the distance of the price from its simple average, in
// percent of the average.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "indicators/base/sma.hpp"

namespace qx {

struct DisparityIndexState {
    SmaState average;
    std::uint64_t period = 0;   // 1 .. MAX_PERIOD

    bool is_ready() const { return average.is_ready(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() { average.reset(); }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; then the window.
Result<DisparityIndexState> disparity_index_state_new(std::uint64_t period);

// The output for a price x and its average m (an average of 0 gives 0).
inline double disparity_of(double x, double m) {
    if (m == 0.0) return 0.0;
    return ((x - m) * 100.0) / m;
}

inline std::optional<double> disparity_index_update(DisparityIndexState& s, double x) {
    const std::optional<double> m = sma_update(s.average, x);
    if (!m) return std::nullopt;
    return disparity_of(x, *m);
}

// The exact average batch, then the percentage row by row: the same doubles
// as the step.
void disparity_index_batch(DisparityIndexState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
