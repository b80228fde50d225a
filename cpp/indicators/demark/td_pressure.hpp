// TD pressure: each bar's body relative to its range, weighted by its volume,
// summed over the last `period` bars as a percentage of their volume.
#pragma once
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/demark/td_window_sums.hpp"

namespace qx {

struct TdPressureState {
    std::optional<double> last;
    WindowRing<TdTermPair> terms;  // (pressure, volume) of the last `period` bars
    std::uint64_t period = 0;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    std::optional<double> value() const { return last; }
    void reset() {
        last.reset();
        terms.clear();
    }
};

Result<TdPressureState> td_pressure_state_new(std::uint64_t period);

[[gnu::always_inline]] inline std::optional<double> td_pressure_step(TdPressureState& s, const Candle& c) {
    const double range = c.high - c.low;
    const double pressure = range > 0.0 ? ((c.close - c.open) / range) * c.volume : 0.0;
    s.terms.push(TdTermPair{pressure, c.volume});
    if (!s.terms.full()) return std::nullopt;
    const TdPairSums sum = td_pair_sums(s.terms);
    const double p = static_cast<double>(s.period);
    const double mean_volume = sum.b / p;
    const double v = mean_volume != 0.0 ? ((sum.a / p) * 100.0) / mean_volume : 0.0;
    s.last = v;
    return v;
}

}  // namespace qx
