// Price momentum oscillator: the one-bar percentage rate of change, smoothed
// by an exponential average, scaled by ten and smoothed again. Both averages
// use alpha 2 / smoothing and are seeded by their first input, so the first
// value comes on the second price.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/ema.hpp"

namespace qx {

struct PmoState {
    std::optional<double> previous_input;
    std::optional<double> last_output;
    EmaState first;   // length 1, alpha 2 / smoothing1
    EmaState second;  // length 1, alpha 2 / smoothing2
    std::uint64_t smoothing1 = 0;
    std::uint64_t smoothing2 = 0;

    void reset() {
        previous_input.reset();
        last_output.reset();
        first.reset();
        second.reset();
    }
    bool is_ready() const { return last_output.has_value(); }
    // One price primes the previous input; length-1 stages yield at once.
    std::uint64_t warmup_period() const { return 2; }
    std::optional<double> value() const { return last_output; }
    std::array<std::uint64_t, 2> periods() const { return {smoothing1, smoothing2}; }
};

// Either 0 -> PeriodZero; then either below 2 -> InvalidPeriod. No upper
// limit: nothing is allocated per length.
Result<PmoState> pmo_state_new(std::uint64_t smoothing1, std::uint64_t smoothing2);

// One step. A non-finite x gives no value and changes nothing; a rate or a
// scaled average that overflowed ends the step (the previous input has moved on).
inline std::optional<double> pmo_update(PmoState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (!s.previous_input) {
        s.previous_input = x;
        return std::nullopt;
    }
    const double p = *s.previous_input;
    s.previous_input = x;
    // A quotient minus one, not a difference over p.
    const double r = p == 0.0 ? 0.0 : ((x / p) + (-1.0)) * 100.0;
    const std::optional<double> f = ema_update(s.first, r);  // refuses a non-finite rate
    if (!f) return std::nullopt;
    const std::optional<double> v = ema_update(s.second, 10.0 * *f);  // refuses an overflowed scale
    if (!v) return std::nullopt;
    const double result = *v;
    s.last_output = result;
    return result;
}

// Exact batch: bit for bit the per-element step.
void pmo_batch(PmoState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
