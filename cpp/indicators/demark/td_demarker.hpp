// TD DeMarker: over the last `period` bars, the share of upward range
// extension (DeMax) in all range extension; 0.5 when there was none.
#pragma once
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/demark/td_window_sums.hpp"

namespace qx {

struct TdDeMarkerState {
    std::optional<double> prev_high;  // of the previous candle
    double prev_low = 0.0;
    std::optional<double> last;
    WindowRing<TdTermPair> terms;  // (DeMax, DeMin) of the last `period` bars
    std::uint64_t period = 0;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return period + 1; }
    std::optional<double> value() const { return last; }
    void reset() {
        prev_high.reset();
        prev_low = 0.0;
        last.reset();
        terms.clear();
    }
};

Result<TdDeMarkerState> td_demarker_state_new(std::uint64_t period);

[[gnu::always_inline]] inline std::optional<double> td_demarker_step(TdDeMarkerState& s, const Candle& c) {
    if (!s.prev_high) {
        s.prev_high = c.high;
        s.prev_low = c.low;
        return std::nullopt;
    }
    const double up = c.high - *s.prev_high;
    const double down = s.prev_low - c.low;
    s.prev_high = c.high;
    s.prev_low = c.low;
    s.terms.push(TdTermPair{up > 0.0 ? up : 0.0, down > 0.0 ? down : 0.0});
    if (!s.terms.full()) return std::nullopt;
    const TdPairSums sum = td_pair_sums(s.terms);
    const double p = static_cast<double>(s.period);
    const double mean_max = sum.a / p;
    const double mean_min = sum.b / p;
    const double den = mean_min + mean_max;
    const double v = den != 0.0 ? mean_max / den : 0.5;
    s.last = v;
    return v;
}

}  // namespace qx
