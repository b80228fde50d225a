#include "indicators/cycles/ehlers_stochastic.hpp"

#include "core/batch.hpp"
#include "core/period.hpp"
#include "indicators/cycles/fisher_transform.hpp"

namespace qx {

Result<EhlersStochasticState> ehlers_stochastic_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    EhlersStochasticState s;
    s.period = period;
    s.window = WindowRing<double>(period);
    s.roofing = roofing_filter_state_new(10, 48);
    return s;
}

std::optional<double> ehlers_stochastic_update(EhlersStochasticState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const std::optional<double> f = roofing_filter_update(s.roofing, x);
    if (!f) return std::nullopt;
    const double y = *f;
    s.window.push(y);
    if (!s.window.full()) return std::nullopt;
    double hi, lo;
    window_range(s.window, hi, lo);
    const double p = range_position(y, hi, lo);
    const double r = s.last_position ? safe_midpoint(*s.last_position, p) : p;
    s.last_position = p;
    s.last = r;
    return r;
}

void ehlers_stochastic_batch(EhlersStochasticState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, ehlers_stochastic_update);
}

}  // namespace qx
