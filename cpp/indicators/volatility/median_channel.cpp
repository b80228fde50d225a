/*
 * Builds median channel state with a sorted window sized to the period, and runs batches by
 * applying median_channel_update to each row through default_batch_rows.
 */
#include "indicators/volatility/median_channel.hpp"

#include "core/batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<MedianChannelState> median_channel_state_new(std::uint64_t period, double multiplier) {
    // The period is checked before the multiplier, so when both are bad the period's error is
    // returned.
    if (auto e = check_period(period)) return *e;
    if (auto e = check_multiplier(multiplier)) return *e;
    MedianChannelState s;
    s.window = SortedWindow(static_cast<std::size_t>(period));
    s.period = period;
    s.multiplier = multiplier;
    return s;
}

void median_channel_batch(MedianChannelState& s, std::span<const double> in, Rows<3> out) {
    default_batch_rows<3>(s, in, out.data, median_channel_update);
}

}  // namespace qx
