// Twiggs money flow: the close's place in the true range (extended to the
// previous close), weighted by volume, smoothed and divided by the smoothed
// volume. Both averages are seeded with the mean of their first `period`
// values and then move by (x - avg) / n + avg.
#pragma once
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"

namespace qx {

struct TwiggsMoneyFlowState {
    std::optional<double> prev_close;
    std::optional<double> flow_avg;    // present together with volume_avg
    std::optional<double> volume_avg;
    std::optional<double> last_value;
    std::uint64_t period = 0;
    double flow_seed = 0.0;
    double volume_seed = 0.0;
    std::uint64_t seed_count = 0;

    bool is_ready() const { return last_value.has_value(); }
    // The first candle only gives the previous close.
    std::uint64_t warmup_period() const { return period + 1; }
    void reset() {
        prev_close.reset();
        flow_avg.reset();
        volume_avg.reset();
        last_value.reset();
        flow_seed = 0.0;
        volume_seed = 0.0;
        seed_count = 0;
    }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod (no window is kept, the
// limit holds all the same).
Result<TwiggsMoneyFlowState> twiggs_money_flow_state_new(std::uint64_t period);

[[gnu::always_inline]] inline std::optional<double> twiggs_update(TwiggsMoneyFlowState& s, const Candle& c) {
    if (!s.prev_close) {
        s.prev_close = c.close;
        return std::nullopt;
    }
    const double pc = *s.prev_close;
    const double th = c.high > pc ? c.high : pc;
    const double tl = c.low < pc ? c.low : pc;
    const double r = th - tl;
    const double f = r > 0.0 ? ((((c.close + c.close) - th) - tl) * c.volume) / r : 0.0;
    s.prev_close = c.close;
    if (s.flow_avg) {
        const double n = static_cast<double>(s.period);
        s.flow_avg = (f - *s.flow_avg) / n + *s.flow_avg;
        s.volume_avg = (c.volume - *s.volume_avg) / n + *s.volume_avg;
    } else {
        s.flow_seed = f + s.flow_seed;
        s.volume_seed = c.volume + s.volume_seed;
        s.seed_count += 1;
        if (s.seed_count != s.period) return std::nullopt;
        const double k = static_cast<double>(s.seed_count);
        s.flow_avg = s.flow_seed / k;
        s.volume_avg = s.volume_seed / k;
    }
    const double v = *s.volume_avg != 0.0 ? *s.flow_avg / *s.volume_avg : 0.0;
    s.last_value = v;
    return v;
}

}  // namespace qx
