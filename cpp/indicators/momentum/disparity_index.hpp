// Disparity index: the distance of the price from its simple average, in
// percent of the average.
//
// The average's running sum keeps the rounding residue of the values that
// have left it until its periodic re-summation, so a window of zeros (returns
// of a price that stood still) can average 1e-18 instead of 0 and read -100.
// The run of zeros up to the newest value tells that window apart: one no
// longer than the run averages 0. The run is read only there; the sum stays
// as it is, so every other row keeps its bits.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/percent_gap.hpp"
#include "indicators/base/sma.hpp"
#include "indicators/base/zero_run.hpp"

namespace qx {

struct DisparityIndexState {
    SmaState average;
    std::uint64_t period = 0;   // 1 .. MAX_PERIOD
    ZeroRun zeros;              // of the accepted values, up to the newest

    bool is_ready() const { return average.is_ready(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        average.reset();
        zeros.clear();
    }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; then the window.
Result<DisparityIndexState> disparity_index_state_new(std::uint64_t period);

// The output for a price x and its average m (an average of 0 gives 0).
inline double disparity_of(double x, double m) { return percent_gap(x, m); }

inline std::optional<double> disparity_index_update(DisparityIndexState& s, double x) {
    const std::optional<double> m = sma_update(s.average, x);
    if (!m) [[unlikely]] {
        // Warm-up, or a value that is not finite (passed over by the run too).
        if (is_finite(x)) s.zeros.push(x);
        return std::nullopt;
    }
    s.zeros.push(x);
    // A window of zeros averages 0 (and its newest value is 0).
    if (s.zeros.covers(s.period)) [[unlikely]]
        return 0.0;
    return disparity_of(x, *m);
}

// The exact average batch, then the percentage row by row, then the rows
// whose window holds only zeros: the same doubles as the step.
void disparity_index_batch(DisparityIndexState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
