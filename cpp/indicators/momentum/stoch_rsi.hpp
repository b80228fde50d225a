// Stochastic oscillator applied to RSI values: where the current RSI lies in
// the range of the last `stoch_period` RSI values, in percent.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/core_error.hpp"
#include "indicators/base/rsi.hpp"
#include "indicators/base/window_ring.hpp"
#include "core/step_value.hpp"

namespace qx {

struct StochRsiState {
    RsiState rsi;
    std::optional<double> last_output;
    WindowRing<double> rsi_window;  // the last `stoch_period` RSI values
    std::uint64_t rsi_period = 0;
    std::uint64_t stoch_period = 0;

    bool is_ready() const { return last_output.has_value(); }
    // Both lengths exist as allocations or as RSI lengths, so the sum cannot wrap.
    std::uint64_t warmup_period() const { return rsi_period + stoch_period; }
    std::array<std::uint64_t, 2> periods() const { return {rsi_period, stoch_period}; }
    void reset() {
        rsi.reset();
        rsi_window.clear();
        last_output.reset();
    }
};

Result<StochRsiState> stoch_rsi_state_new(std::uint64_t rsi_period, std::uint64_t stoch_period);
namespace detail {
StepValue stoch_rsi_update_value(StochRsiState& s, double x);
}
inline std::optional<double> stoch_rsi_update(StochRsiState& s, double x) {
    return step_optional(detail::stoch_rsi_update_value(s, x));
}
void stoch_rsi_batch(StochRsiState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
