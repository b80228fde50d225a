// Positioning and flow measures: the long/short ratio, the taker buy/sell
// ratio and the liquidation features.
#pragma once
#include <array>
#include <optional>
#include <span>

#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "indicators/order_flow/derivatives_inputs.hpp"

namespace qx {

// a / b, or 0.0 when b is zero of either sign (both checked quantities).
inline double quantity_ratio(SeenState& s, double a, double b) {
    s.seen = true;
    return b == 0.0 ? 0.0 : a / b;
}
inline std::optional<CoreError> check_two_quantities(double a, double b) {
    if (auto e = check_quantity(a)) return e;
    return check_quantity(b);
}

// LongShortRatio (long_size / short_size) and TakerBuySellRatio
// (taker_buy_volume / taker_sell_volume).
inline Result<std::optional<double>> quantity_ratio_update(SeenState& s, double a, double b) {
    if (auto e = check_two_quantities(a, b)) return *e;
    return std::optional<double>(quantity_ratio(s, a, b));
}
Status quantity_ratio_batch(SeenState& s, std::span<const double> a, std::span<const double> b,
                            std::span<double> out);

// LiquidationFeatures: (long, short, net, total, imbalance).
inline std::array<double, 5> liquidation_features_step(SeenState& s, double long_liq, double short_liq) {
    s.seen = true;
    const double net = long_liq - short_liq;
    const double total = long_liq + short_liq;
    const double imbalance = total == 0.0 ? 0.0 : net / total;
    return {long_liq, short_liq, net, total, imbalance};
}
inline Result<std::array<double, 5>> liquidation_features_update(SeenState& s, double long_liquidation,
                                                                 double short_liquidation) {
    if (auto e = check_two_quantities(long_liquidation, short_liquidation)) return *e;
    return liquidation_features_step(s, long_liquidation, short_liquidation);
}
Status liquidation_features_batch(SeenState& s, std::span<const double> long_liquidation,
                                  std::span<const double> short_liquidation, Rows<5> out);

}  // namespace qx
