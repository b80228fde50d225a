/*
 * Builds the state for the ratio a / b with its moving average and RSI, and steps each pair of
 * prices, or a whole pair of spans, through both.
 */
#include "indicators/statistics/relative_strength_ab.hpp"

#include "core/batch.hpp"

namespace qx {

Result<RelativeStrengthState> relative_strength_ab_state_new(std::uint64_t ma_period, std::uint64_t rsi_period) {
    auto sma = sma_state_new(ma_period);
    // The first failing constructor's error is returned, so an invalid ma_period is reported
    // before rsi_period is checked.
    if (!sma.ok()) return sma.error();
    auto rsi = rsi_state_new(rsi_period);
    if (!rsi.ok()) return rsi.error();
    RelativeStrengthState s;
    s.sma = std::move(sma).value();
    s.rsi = std::move(rsi).value();
    s.ma_period = ma_period;
    s.rsi_period = rsi_period;
    return s;
}

std::optional<std::array<double, 3>> relative_strength_update(RelativeStrengthState& s, double a, double b) {
    // A zero divisor or a non-finite price is skipped without touching either sub-state.
    if (!is_finite(a) || !is_finite(b) || b == 0.0) return std::nullopt;
    const double ratio = a / b;
    const std::optional<double> ma = sma_update(s.sma, ratio);
    const std::optional<double> rsi = rsi_update(s.rsi, ratio);
    if (!ma || !rsi) return std::nullopt;
    return std::array<double, 3>{ratio, *ma, *rsi};
}

void relative_strength_ab_batch(RelativeStrengthState& s, std::span<const double> a, std::span<const double> b,
                                Rows<3> out) {
    default_pair_batch_rows<3>(s, a, b, out.data, relative_strength_update);
}

}  // namespace qx
