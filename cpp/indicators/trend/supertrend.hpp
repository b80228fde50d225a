// SuperTrend: bands a multiple of the ATR around the bar's midpoint, each
// tightening only while the previous close stays on its side, and a direction
// that flips when the close crosses the band on the far side.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>

#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/volatility/atr.hpp"

namespace qx {

struct SuperTrendBands {
    double upper;
    double lower;
    double close;      // close of the bar that produced them
    double direction;  // +1.0 or -1.0
};

struct SuperTrendState {
    AtrState atr;
    std::optional<SuperTrendBands> bands;  // present once a value was given
    double multiplier = 0.0;
    std::uint64_t atr_period = 0;

    bool is_ready() const { return bands.has_value(); }
    std::uint64_t warmup_period() const { return atr_period; }
    std::tuple<std::uint64_t, double> params() const { return {atr_period, multiplier}; }
    void reset() {
        atr.reset();
        bands.reset();
    }
};

// The multiplier is tested before the period.
Result<SuperTrendState> supertrend_state_new(std::uint64_t atr_period, double multiplier);

// (value, direction): the lower band while the direction is up, the upper
// band while it is down. A comparison with NaN is false, so a NaN band (only
// after an overflow) keeps the previous band and flips the direction.
inline std::optional<std::array<double, 2>> supertrend_update(SuperTrendState& s, const Candle& c) {
    const std::optional<double> atr = atr_update(s.atr, c.high, c.low, c.close);
    if (!atr) return std::nullopt;
    const double mid = safe_midpoint(c.high, c.low);
    const double offset = *atr * s.multiplier;
    const double bu = mid + offset;
    const double bl = mid - offset;
    double fu = bu, fl = bl, dir = 1.0;
    if (s.bands) {
        // Selects, not branches: which band rule holds is as unpredictable
        // as the bars.
        const SuperTrendBands& p = *s.bands;
        const bool new_upper = (bu < p.upper) | (p.close > p.upper);
        const bool new_lower = (bl > p.lower) | (p.close < p.lower);
        fu = new_upper ? bu : p.upper;
        fl = new_lower ? bl : p.lower;
        const bool down = p.direction < 0.0 ? c.close <= fu : !(c.close >= fl);
        dir = down ? -1.0 : 1.0;
    }
    s.bands = SuperTrendBands{fu, fl, c.close, dir};
    return std::array<double, 2>{dir > 0.0 ? fl : fu, dir};
}

// Columns high, low, close (equally long; the caller checked): the rows
// before the first failing candle are applied, that candle's first failing
// check is the error.
Status supertrend_batch(SuperTrendState& s, std::span<const double> high, std::span<const double> low,
                        std::span<const double> close, Rows<2> out);

}  // namespace qx
