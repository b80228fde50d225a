/*
 * Builds the Kase DevStop state after checking period and dev. It re-centres the range sums on the
 * window mean and runs the column batch through kase_devstop_update.
 */
#include "indicators/trend/kase_devstop.hpp"

#include "core/period.hpp"
#include "indicators/trend/stop_batch.hpp"

namespace qx {

Result<KaseDevStopState> kase_devstop_state_new(std::uint64_t period, double dev) {
    // A period of at least 2 keeps the sample variance's n - 1 divisor above zero.
    if (period < 2) return CoreError::invalid_period("Kase DevStop period must be >= 2");
    if (period > MAX_PERIOD) return max_period_error();
    if (auto e = check_multiplier(dev)) return *e;
    KaseDevStopState s;
    s.ranges = WindowRing<double>(period);
    s.period = period;
    s.dev = dev;
    return s;
}

namespace detail {

void kase_recentre(KaseDevStopState& s) {
    const PivotSums r = sums_about_mean(s.ranges);
    s.pivot = r.pivot;
    s.shifted_sum = r.sum;
    s.shifted_sq = r.sq;
    s.since_recentre = 0;
}

}  // namespace detail

Status kase_devstop_batch(KaseDevStopState& s, std::span<const double> high, std::span<const double> low,
                          std::span<const double> close, Rows<2> out) {
    return hlc_stop_batch<kase_devstop_update>(s, high, low, close, out);
}

}  // namespace qx
