// STARC bands: multiplier x ATR around a simple moving average of the close.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/base/sma.hpp"
#include "indicators/volatility/atr.hpp"
#include "indicators/volatility/atr_bands.hpp"

namespace qx {

struct StarcBandsState {
    AtrState atr;
    SmaState sma;
    double multiplier = 0.0;
    std::uint64_t sma_period = 0;
    std::uint64_t atr_period = 0;

    bool is_ready() const { return sma.is_ready() && atr.seeded; }
    std::uint64_t warmup_period() const { return std::max(sma_period, atr_period); }
    void reset() {
        atr.reset();
        sma.reset();
    }
};

// Multiplier, then sma_period, then atr_period.
Result<StarcBandsState> starc_bands_state_new(std::uint64_t sma_period, std::uint64_t atr_period, double multiplier);

// The average steps before the ATR, on every candle.
inline std::optional<std::array<double, 3>> starc_bands_update(StarcBandsState& s, const Candle& c) {
    return average_band(sma_update(s.sma, c.close), s.atr, c, s.multiplier);
}

}  // namespace qx
