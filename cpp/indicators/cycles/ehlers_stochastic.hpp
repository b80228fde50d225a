// EhlersStochastic: the position of the roofing-filtered price in the range of
// its last `period` values, averaged with the previous position.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/cycles/filter_steps.hpp"
#include "indicators/cycles/fisher_transform.hpp"

namespace qx {

struct EhlersStochasticState {
    RoofingFilterState roofing;  // lp_period 10, hp_period 48
    std::optional<double> last;
    WindowRing<double> window;
    std::uint64_t period = 0;
    // The unaveraged position of the previous output; the next output is averaged with it.
    std::optional<double> last_position;

    std::optional<double> value() const { return last; }
    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    // Clears only running values; the period and the roofing coefficients stay as built.
    void reset() {
        roofing.clear();
        last.reset();
        window.clear();
        last_position.reset();
    }
};

Result<EhlersStochasticState> ehlers_stochastic_state_new(std::uint64_t period);
inline std::optional<double> ehlers_stochastic_update(EhlersStochasticState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const std::optional<double> f = roofing_filter_update(s.roofing, x);
    // The roofing filter gives nothing when its high-pass value is not finite; the window then
    // takes nothing on that step.
    if (!f) return std::nullopt;
    const double y = *f;
    s.window.push(y);
    // The roofing filter yields a value from its first input on, so with every value finite the
    // first output comes at input number `period`.
    if (!s.window.full()) return std::nullopt;
    double hi, lo;
    window_range(s.window, hi, lo);
    const double p = range_position(y, hi, lo);
    // The first output is the raw position. Later outputs are the midpoint with the previous
    // position: 0.4 then 0.8 gives 0.6.
    const double r = s.last_position ? safe_midpoint(*s.last_position, p) : p;
    s.last_position = p;
    s.last = r;
    return r;
}

void ehlers_stochastic_batch(EhlersStochasticState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
