/*
 * Batch drivers for the positioning measures: one ratio batch serves both LongShortRatio and
 * TakerBuySellRatio, and the liquidation batch writes the five features of each row into Rows<5>.
 * Both check two quantities per row.
 */
#include "indicators/order_flow/positioning.hpp"

namespace qx {

Status quantity_ratio_batch(SeenState& s, std::span<const double> a, std::span<const double> b,
                            std::span<double> out) {
    return checked_rows_batch(s, out, check_two_quantities, quantity_ratio, a, b);
}

Status liquidation_features_batch(SeenState& s, std::span<const double> long_liquidation,
                                  std::span<const double> short_liquidation, Rows<5> out) {
    return checked_rows_batch(s, out, check_two_quantities, liquidation_features_step, long_liquidation,
                              short_liquidation);
}

}  // namespace qx
