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

namespace {
// The mean of the ranges (oldest first, from 0.0) and both sums about it.
template <class Window>
KaseSums sums_about_mean(const Window& w) {
    double total = 0.0;
    w.for_each([&](double x) { total = total + x; });
    const double pivot = total / static_cast<double>(w.size());
    double sum = 0.0, sq = 0.0;
    w.for_each([&](double x) {
        const double d = x - pivot;
        sum = sum + d;
        sq = sq + d * d;
    });
    return {pivot, sum, sq};
}
}  // namespace

void kase_recentre(KaseDevStopState& s) {
    const KaseSums r = sums_about_mean(s.ranges);
    s.pivot = r.pivot;
    s.shifted_sum = r.sum;
    s.shifted_sq = r.sq;
    s.since_recentre = 0;
}

[[gnu::noinline, gnu::cold]] std::optional<KaseSums> kase_sums_if_stranded(double gone, double newest,
                                                                           RingView<double> w) {
    if (!strands_pivot(gone, newest, w)) return std::nullopt;
    return sums_about_mean(w);
}

}  // namespace detail

Status kase_devstop_batch(KaseDevStopState& s, std::span<const double> high, std::span<const double> low,
                          std::span<const double> close, Rows<2> out) {
    return hlc_stop_batch<kase_devstop_update>(s, high, low, close, out);
}

}  // namespace qx
