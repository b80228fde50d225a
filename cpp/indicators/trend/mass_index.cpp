#include "indicators/trend/mass_index.hpp"

#include "core/numeric.hpp"
#include "core/period.hpp"
#include "indicators/trend/routed_batch.hpp"

namespace qx {

Result<MassIndexState> mass_index_state_new(std::uint64_t ema_period, std::uint64_t sum_period) {
    if (ema_period == 0 || sum_period == 0) return CoreError::period_zero();
    if (ema_period > MAX_PERIOD) return max_period_error();
    // The warm-up count must be representable too.
    checked_add(sum_period, 2 * ema_period);
    MassIndexState s;
    s.ratios = WindowRing<double>(sum_period);
    s.range_avg = EmaState::with_period(ema_period);
    s.double_avg = EmaState::with_period(ema_period);
    s.ema_period = ema_period;
    s.sum_period = sum_period;
    return s;
}

std::optional<double> mass_index_update(MassIndexState& s, const Candle& c) {
    const double r = c.high - c.low;
    if (!is_finite(r)) return std::nullopt;
    const std::optional<double> e1 = ema_update(s.range_avg, r);
    if (!e1 || !is_finite(*e1)) return std::nullopt;
    const std::optional<double> e2 = ema_update(s.double_avg, *e1);
    if (!e2) return std::nullopt;
    const double ratio = *e2 == 0.0 ? 1.0 : *e1 / *e2;
    double old;
    if (s.ratios.push(ratio, old)) s.sum = s.sum - old;
    s.sum = ratio + s.sum;
    guard_sums(s.ratios, old, ratio, abs_magnitude, [](const auto& r) { return window_sum(r); }, s.sum);
    if (!s.ratios.full()) return std::nullopt;
    s.last = s.sum;
    return s.sum;
}

Status mass_index_batch(MassIndexState& s, std::span<const double> high, std::span<const double> low,
                        std::span<double> out) {
    return routed_candle_batch<Columns::HighLow, mass_index_update>(s, ColumnSpans<Columns::HighLow>{high, low}, out);
}

}  // namespace qx
