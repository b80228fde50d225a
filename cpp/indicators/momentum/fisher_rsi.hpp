// Fisher transform of the RSI: the RSI mapped onto -1..1, clamped to +-0.999
// and stretched by artanh.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "indicators/base/rsi.hpp"
#include "core/step_value.hpp"

namespace qx {

struct FisherRsiState {
    RsiState rsi;
    std::uint64_t period = 0;

    bool is_ready() const { return rsi.is_ready(); }
    std::uint64_t warmup_period() const { return rsi.period + 1; }
    void reset() { rsi.reset(); }
};

Result<FisherRsiState> fisher_rsi_state_new(std::uint64_t period);
namespace detail {
StepValue fisher_rsi_update_value(FisherRsiState& s, double x);
}
inline std::optional<double> fisher_rsi_update(FisherRsiState& s, double x) {
    return step_optional(detail::fisher_rsi_update_value(s, x));
}
void fisher_rsi_batch(FisherRsiState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
