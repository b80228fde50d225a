#include "indicators/cycles/reflex_trendflex.hpp"

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<FlexState> flex_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    FlexState s;
    s.period = period;
    s.smoother = super_smoother_state_for_length(static_cast<double>(period) * 0.5, period);
    // The smoother's coefficients sum to 1 only up to rounding, and each step
    // rounds its three products: over a flat series its output settles a few
    // units in the last place off the level, or circles there, and the errors
    // pass through the recursion with the gain 1 / c1 it has at a constant.
    // Measured over flat series at many levels and periods, the window's mean
    // deviation stays below 2^-52 / c1 of the level; the floor is 64 times that.
    s.rounding_floor = 0x1p-46 / s.smoother.c1;
    s.smoothed = WindowRing<double>(checked_add(period, 1));
    return s;
}

namespace {

// Steps the smoother and the window; true once the window holds period + 1 values.
inline bool flex_advance(FlexState& s, double x) {
    s.smoothed.push(super_smoother_update(s.smoother, x));
    return s.smoothed.full();
}

// Normalises the window's mean deviation by the decaying mean square. A
// deviation within the smoother's rounding of y0 is that of a flat window,
// exactly 0: normalised, the rounding would read as a full swing once the mean
// square has fallen to its size (a series flat from the start, or flat long
// after a move). The strict compare keeps an infinite sum over an infinite y0.
inline double flex_finish(FlexState& s, double sum, double y0) {
    sum = sum / static_cast<double>(s.period);
    if (std::fabs(sum) < s.rounding_floor * std::fabs(y0)) [[unlikely]]
        sum = 0.0;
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
    return flex_finish(s, sum, y0);
}

std::optional<double> trendflex_update(FlexState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (!flex_advance(s, x)) return std::nullopt;
    const double y0 = s.smoothed.newest();
    double sum = 0.0;
    flex_walk(s.smoothed, [&](double, double yi) { sum = sum + (y0 - yi); });
    return flex_finish(s, sum, y0);
}

// The state in a local for the loop, the step inlined: the smoother and the
// mean square stay in registers from row to row.
void reflex_batch(FlexState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<reflex_update>); });
}

void trendflex_batch(FlexState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<trendflex_update>); });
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
