// Derivative oscillator: the RSI smoothed by two EMAs in series, minus an SMA
// of that double-smoothed RSI.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "indicators/base/rsi.hpp"
#include "indicators/base/ema.hpp"
#include "indicators/base/sma.hpp"
#include "core/step_value.hpp"

namespace qx {

struct DerivativeOscillatorState {
    RsiState rsi;
    EmaState ema1;
    EmaState ema2;
    SmaState signal;
    // Set by derivative_oscillator_state_new to rsi_period + smooth1 + smooth2 + signal_period -
    // 2; for example 14, 3, 3 and 9 give 27.
    std::uint64_t warmup_len = 0;

    std::uint64_t warmup_period() const { return warmup_len; }

    // Ready once the signal average's window holds all signal_period smoothed values.
    bool is_ready() const { return signal.filled == signal.period; }
    // The periods and warmup_len are kept, so the state restarts with the same lengths.
    void reset() {
        rsi.reset();
        ema1.reset();
        ema2.reset();
        signal.reset();
    }
};

Result<DerivativeOscillatorState> derivative_oscillator_state_new(std::uint64_t rsi_period, std::uint64_t smooth1,
                                                            std::uint64_t smooth2, std::uint64_t signal_period);
namespace detail {
// Runs a build of the step for AVX2 and FMA unless simd_level() reports Scalar, where it runs the
// scalar RSI update.
StepValue derivative_oscillator_update_value(DerivativeOscillatorState& s, double x);
}
inline std::optional<double> derivative_oscillator_update(DerivativeOscillatorState& s, double x) {
    return step_optional(detail::derivative_oscillator_update_value(s, x));
}
void derivative_oscillator_batch(DerivativeOscillatorState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
