#include "indicators/cycles/reflex_trendflex.hpp"

#include "core/batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<FlexState> flex_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    FlexState s;
    s.period = period;
    s.smoother = super_smoother_state_for_length(static_cast<double>(period) * 0.5, period);
    s.smoothed = WindowRing<double>(checked_add(period, 1));
    return s;
}

namespace {

// Steps the smoother and the window; true once the window holds period + 1 values.
inline bool flex_advance(FlexState& s, double x) {
    s.smoothed.push(super_smoother_update(s.smoother, x));
    return s.smoothed.full();
}

// Normalises the window's mean deviation by the decaying mean square.
inline double flex_finish(FlexState& s, double sum) {
    sum = sum / static_cast<double>(s.period);
    s.mean_square = s.mean_square * 0.96 + (0.04 * sum) * sum;
    const double out = s.mean_square > 0.0 ? sum / std::sqrt(s.mean_square) : 0.0;
    s.last = out;
    return out;
}

}  // namespace

// Calls f(i, y_i) for i = 1 .. period in that order, y_i being the smoothed
// value i bars before the newest, walking the ring's storage backwards in at
// most two runs. Returns y0, the newest value.
template <class F>
[[gnu::always_inline]] inline double flex_walk(const WindowRing<double>& w, F&& f) {
    const double* a = w.data();
    const std::size_t cap = w.capacity();
    const std::size_t head = static_cast<std::size_t>(&w.oldest() - a);
    const std::size_t newest = head == 0 ? cap - 1 : head - 1;
    const double y0 = a[newest];
    double i = 1.0;
    for (std::size_t k = newest; k-- > 0; i += 1.0) f(i, a[k]);
    for (std::size_t k = cap; k-- > newest + 1; i += 1.0) f(i, a[k]);
    return y0;
}

std::optional<double> reflex_update(FlexState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (!flex_advance(s, x)) return std::nullopt;
    const WindowRing<double>& w = s.smoothed;
    const double y0 = w.newest();
    const double slope = (w.oldest() - y0) / static_cast<double>(s.period);
    double sum = 0.0;
    flex_walk(w, [&](double i, double yi) { sum = sum + ((i * slope + y0) - yi); });
    return flex_finish(s, sum);
}

std::optional<double> trendflex_update(FlexState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (!flex_advance(s, x)) return std::nullopt;
    const double y0 = s.smoothed.newest();
    double sum = 0.0;
    flex_walk(s.smoothed, [&](double, double yi) { sum = sum + (y0 - yi); });
    return flex_finish(s, sum);
}

void reflex_batch(FlexState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, reflex_update);
}

void trendflex_batch(FlexState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, trendflex_update);
}

Result<UniversalOscillatorState> universal_oscillator_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    UniversalOscillatorState s;
    s.period = period;
    s.smoother = super_smoother_state_new(period);
    return s;
}

void universal_oscillator_batch(UniversalOscillatorState& s, std::span<const double> in, std::span<double> out) {
    local_batch(s, in, out, inline_step<&universal_oscillator_update>);
}

}  // namespace qx
