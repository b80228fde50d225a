// ConnorsRSI: the mean of a price RSI, an RSI of the up/down streak and the
// percent rank of the latest one-bar return.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/core_error.hpp"
#include "indicators/base/rsi.hpp"
#include "indicators/base/window_ring.hpp"
#include "core/step_value.hpp"

namespace qx {

struct ConnorsRsiState {
    RsiState price_rsi;
    RsiState streak_rsi;
    std::optional<double> prev_close;
    std::optional<double> last_output;
    WindowRing<double> returns;  // the last `period_rank` one-step returns
    std::uint64_t period_rsi = 0;
    std::uint64_t period_streak = 0;
    std::uint64_t period_rank = 0;
    double streak = 0.0;

    bool is_ready() const { return last_output.has_value(); }
    std::uint64_t warmup_period() const;
    void reset();
};

Result<ConnorsRsiState> connors_rsi_state_new(std::uint64_t period_rsi, std::uint64_t period_streak,
                                        std::uint64_t period_rank);
namespace detail {
StepValue connors_rsi_update_value(ConnorsRsiState& s, double x);
}
inline std::optional<double> connors_rsi_update(ConnorsRsiState& s, double x) {
    return step_optional(detail::connors_rsi_update_value(s, x));
}
void connors_rsi_batch(ConnorsRsiState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
