// True strength index: the doubly smoothed one-bar change over the doubly
// smoothed absolute one-bar change, in percent.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/ema.hpp"

namespace qx {

struct TsiState {
    std::optional<double> previous_input;
    std::optional<double> last_output;
    EmaState change_long;   // of the change m
    EmaState change_short;  // of change_long's values
    EmaState abs_long;      // of |m|
    EmaState abs_short;     // of abs_long's values
    std::uint64_t long_period = 0;
    std::uint64_t short_period = 0;

    void reset() {
        previous_input.reset();
        last_output.reset();
        change_long.reset();
        change_short.reset();
        abs_long.reset();
        abs_short.reset();
    }
    bool is_ready() const { return last_output.has_value(); }
    // The first input only primes the previous input; both chains then seed
    // over long + short - 1 changes. Each length <= MAX_PERIOD: no wrap.
    std::uint64_t warmup_period() const { return long_period + short_period; }
    std::optional<double> value() const { return last_output; }
    std::array<std::uint64_t, 2> periods() const { return {long_period, short_period}; }
};

// Either length 0 -> PeriodZero; then either above MAX_PERIOD -> InvalidPeriod.
Result<TsiState> tsi_state_new(std::uint64_t long_period, std::uint64_t short_period);

// One step. A non-finite x gives no value and changes nothing. A change that
// overflowed feeds no stage; the denominator chain steps whether or not the
// numerator chain gives a value.
inline std::optional<double> tsi_update(TsiState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (!s.previous_input) {
        s.previous_input = x;
        return std::nullopt;
    }
    const double m = x - *s.previous_input;
    s.previous_input = x;
    if (!is_finite(m)) return std::nullopt;
    const std::optional<double> num = ema_chain(s.change_short, ema_update(s.change_long, m));
    const std::optional<double> den = ema_chain(s.abs_short, ema_update(s.abs_long, std::fabs(m)));
    if (!den || !num) return std::nullopt;
    const double numerator = 100.0 * *num;
    const double r = *den == 0.0 ? 0.0 : numerator / *den;
    s.last_output = r;
    return r;
}

// Exact batch: bit for bit the per-element step.
void tsi_batch(TsiState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
