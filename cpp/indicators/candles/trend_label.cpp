#include "indicators/candles/trend_label.hpp"

#include "core/batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<TrendLabelState> trend_label_state_new(std::uint64_t period) {
    if (period < 2) return CoreError::invalid_period("trend label needs period >= 2");
    if (period > MAX_PERIOD) return max_period_error();
    TrendLabelState s;
    s.period = period;
    s.values = WindowRing<double>(period);
    return s;
}

std::optional<double> trend_label_update(TrendLabelState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.values.push(x);
    if (!s.values.full()) return std::nullopt;
    const double n = static_cast<double>(s.period);
    double sum = 0.0;
    s.values.for_each([&](double v) { sum += v; });
    const double mean = sum / n;
    const double centre = (n - 1.0) * 0.5;
    // Sum over k of (k - centre) * (w[k] - mean), oldest first: a product, then
    // the addition. A NaN after an overflow is neither above nor below zero.
    double num = 0.0;
    double k = 0.0;
    s.values.for_each([&](double v) {
        num += (k - centre) * (v - mean);
        k += 1.0;
    });
    return num > 0.0 ? 1.0 : num < 0.0 ? -1.0 : 0.0;
}

void trend_label_batch(TrendLabelState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, trend_label_update);
}

}  // namespace qx
