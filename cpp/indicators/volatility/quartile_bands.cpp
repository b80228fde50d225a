/*
 * Builds quartile band state with a sorted window holding period values, and runs batches by
 * applying quartile_bands_update to each row through default_batch_rows.
 */
#include "indicators/volatility/quartile_bands.hpp"

#include "core/batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<QuartileBandsState> quartile_bands_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    QuartileBandsState s;
    s.window = SortedWindow(static_cast<std::size_t>(period));
    s.period = period;
    return s;
}

void quartile_bands_batch(QuartileBandsState& s, std::span<const double> in, Rows<3> out) {
    default_batch_rows<3>(s, in, out.data, quartile_bands_update);
}

}  // namespace qx
