// Keltner channels: multiplier x ATR around an exponential moving average of
// the close.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/base/ema.hpp"
#include "indicators/volatility/atr.hpp"
#include "indicators/volatility/atr_bands.hpp"

namespace qx {

struct KeltnerState {
    AtrState atr;
    EmaState ema;
    double multiplier = 0.0;
    std::uint64_t ema_period = 0;
    std::uint64_t atr_period = 0;

    bool is_ready() const { return ema.seeded && atr.seeded; }
    std::uint64_t warmup_period() const { return std::max(ema_period, atr_period); }
    void reset() {
        atr.reset();
        ema.reset();
    }
};

// Multiplier, then ema_period, then atr_period.
Result<KeltnerState> keltner_state_new(std::uint64_t ema_period, std::uint64_t atr_period, double multiplier);

// The average steps first, then the ATR.
inline std::optional<std::array<double, 3>> keltner_update(KeltnerState& s, const Candle& c) {
    return average_band(ema_update(s.ema, c.close), s.atr, c, s.multiplier);
}

}  // namespace qx
