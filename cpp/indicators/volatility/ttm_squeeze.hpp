// TTM squeeze: whether the Bollinger bands of the closes lie inside a Keltner
// channel (SMA of the closes +- kc_mult ATRs), and a momentum value, the
// least-squares line through the last `period` closes measured from a
// reference level and evaluated at the newest candle.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/base/equal_run.hpp"
#include "indicators/base/sma.hpp"
#include "indicators/volatility/atr.hpp"
#include "indicators/volatility/bollinger.hpp"

namespace qx {

struct TtmSqueezeState {
    AtrState atr_state;
    // The highs, lows and closes of the last `period` candles: three rings of
    // `period` slots (reserved once) moved together. They fill by appending;
    // once full, `ring_head` is the oldest slot and the next one written.
    std::vector<double> highs;
    std::vector<double> lows;
    std::vector<double> closes;
    std::uint64_t ring_head = 0;
    BollingerState bands;
    SmaState sma;
    // The run of equal closes: a window of closes it covers is flat, and its
    // mean is the close itself (as the bands' middle is), whatever the sum
    // divided by the period rounds to. Off by an ulp, the mean would put the
    // channel's edge just inside the bands' and read a flat series as no squeeze.
    EqualRun closes_run;
    std::uint64_t period = 0;
    double kc_mult = 0.0;
    double sum_x = 0.0;        // sum of the abscissae 0 .. n-1
    double denominator = 0.0;  // n * sum(x^2) - sum(x)^2

    bool is_ready() const { return bands.is_ready() && sma.is_ready() && atr_state.is_ready(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        atr_state.reset();
        highs.clear();
        lows.clear();
        closes.clear();
        ring_head = 0;
        bands.reset();
        sma.reset();
        closes_run.clear();
    }
};

// Checks, in order: period < 2 (0 included), period above MAX_PERIOD, then
// bb_mult and kc_mult finite and > 0.
Result<TtmSqueezeState> ttm_squeeze_state_new(std::uint64_t period, double bb_mult, double kc_mult);

// (squeeze, momentum) of a validated candle's high, low and close.
std::optional<std::array<double, 2>> ttm_squeeze_update(TtmSqueezeState& s, double high, double low, double close);

inline std::optional<std::array<double, 2>> ttm_squeeze_update_candle(TtmSqueezeState& s, const Candle& c) {
    return ttm_squeeze_update(s, c.high, c.low, c.close);
}

}  // namespace qx
