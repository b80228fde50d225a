// TTM_TREND: +1 while the close stands above the simple average of the last
// `period` high-low midpoints, -1 otherwise (a close on the average is -1).
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/equal_run.hpp"
#include "indicators/base/sma.hpp"

namespace qx {

struct TtmTrendState {
    SmaState sma;
    std::uint64_t period = 0;
    EqualRun midpoints;  // the run of equal midpoints the newest ends

    bool is_ready() const { return sma.is_ready(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        sma.reset();
        midpoints.clear();
    }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; then the ring.
Result<TtmTrendState> ttm_trend_state_new(std::uint64_t period);

inline std::optional<double> ttm_trend_update(TtmTrendState& s, const Candle& c) {
    const double m = safe_midpoint(c.high, c.low);
    const std::optional<double> a = sma_update(s.sma, m);
    s.midpoints.push(m);
    if (!a) return std::nullopt;
    // A window of equal midpoints averages to that midpoint: their sum
    // divided by their count need not give it back, and a close on the
    // average is not above it.
    const double average = s.midpoints.covers(s.period) ? m : *a;
    return c.close > average ? 1.0 : -1.0;
}


// The column batch: the rows of update(candle) over the columns.
Status ttm_trend_batch(TtmTrendState& s, std::span<const double> high, std::span<const double> low,
                       std::span<const double> close, std::span<double> out);

}  // namespace qx
