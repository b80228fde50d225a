#include "indicators/trend/kase_devstop.hpp"

#include "core/period.hpp"
#include "indicators/trend/stop_batch.hpp"

namespace qx {

Result<KaseDevStopState> kase_devstop_state_new(std::uint64_t period, double dev) {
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
    double total = 0.0;
    s.ranges.for_each([&](double x) { total = total + x; });
    const double pivot = total / static_cast<double>(s.ranges.size());
    double sum = 0.0, sq = 0.0;
    s.ranges.for_each([&](double x) {
        const double d = x - pivot;
        sum = sum + d;
        sq = sq + d * d;
    });
    s.pivot = pivot;
    s.shifted_sum = sum;
    s.shifted_sq = sq;
    s.since_recentre = 0;
}

}  // namespace detail

Status kase_devstop_batch(KaseDevStopState& s, std::span<const double> high, std::span<const double> low,
                          std::span<const double> close, Rows<2> out) {
    return hlc_stop_batch<kase_devstop_update>(s, high, low, close, out);
}

}  // namespace qx
