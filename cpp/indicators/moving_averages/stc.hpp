// Schaff trend cycle: a MACD line through two stochastic passes over
// `schaff_period` values, each smoothed by `factor`, clamped to [0, 100].
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/step_value.hpp"
#include "indicators/base/ema.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct StcState {
    std::optional<double> first_smoothed;
    std::optional<double> stc_smoothed;  // unclamped
    WindowRing<double> macd_window;
    WindowRing<double> first_window;
    EmaState fast_ema;
    EmaState slow_ema;
    std::uint64_t fast = 0;
    std::uint64_t slow = 0;
    std::uint64_t schaff_period = 0;
    double factor = 0.5;

    bool is_ready() const { return first_window.full() && stc_smoothed.has_value(); }
    std::uint64_t warmup_period() const { return slow + 2 * schaff_period - 2; }
    void reset() {
        first_smoothed.reset();
        stc_smoothed.reset();
        macd_window.clear();
        first_window.clear();
        fast_ema.reset();
        slow_ema.reset();
    }
};

// Zeros, fast >= slow, factor in (0, 1], then fast and slow against MAX_PERIOD.
// `schaff_period` has no upper limit; both windows are reserved up front
// (MemoryError when that is impossible).
Result<StcState> stc_state_new(std::uint64_t fast, std::uint64_t slow, std::uint64_t schaff_period, double factor);

namespace detail {
// The step, in the copy for this processor (its averages' fma is the
// instruction where the processor has one); the value comes back in registers.
StepValue stc_update_value(StcState& s, double x);
}  // namespace detail
inline std::optional<double> stc_update(StcState& s, double x) { return step_optional(detail::stc_update_value(s, x)); }
void stc_batch(StcState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
