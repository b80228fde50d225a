/*
 * Runs the anchored RSI step over a column through the shared momentum batch helper.
 */
#include "indicators/momentum/anchored_rsi.hpp"

#include "indicators/momentum/local_batch.hpp"

namespace qx {

void anchored_rsi_batch(AnchoredRsiState& s, std::span<const double> in, std::span<double> out) {
    detail::local_batch<AnchoredRsiState, anchored_rsi_update>(s, in, out);
}

}  // namespace qx
