// The ratio a / b of two price series with its simple moving average and its
// Wilder RSI, both fed every accepted ratio.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "indicators/base/rsi.hpp"
#include "indicators/base/sma.hpp"

namespace qx {

struct RelativeStrengthState {
    RsiState rsi;
    SmaState sma;
    std::uint64_t ma_period = 0;
    std::uint64_t rsi_period = 0;

    bool is_ready() const { return sma.is_ready() && rsi.is_ready(); }
    std::uint64_t warmup_period() const { return rsi_period + 1 > ma_period ? rsi_period + 1 : ma_period; }
    void reset() {
        rsi.reset();
        sma.reset();
    }
};

Result<RelativeStrengthState> relative_strength_ab_state_new(std::uint64_t ma_period, std::uint64_t rsi_period);
// (ratio, ratio_ma, ratio_rsi)
std::optional<std::array<double, 3>> relative_strength_update(RelativeStrengthState& s, double a, double b);
void relative_strength_ab_batch(RelativeStrengthState& s, std::span<const double> a, std::span<const double> b,
                                Rows<3> out);

}  // namespace qx
