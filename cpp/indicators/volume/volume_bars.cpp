#include "indicators/volume/volume_bars.hpp"

#include "core/period.hpp"

namespace qx {

Result<VolumeBoxState> volume_box_state_new(std::uint64_t period) {
    auto avg = sma_state_new(period);  // 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod
    if (!avg.ok()) return avg.error();
    VolumeBoxState s;
    s.volume_avg = std::move(avg).value();
    s.period = period;
    return s;
}

Result<MarketFacilitationIndexState> market_facilitation_index_state_new() {
    return MarketFacilitationIndexState{};
}

Result<IntradayIntensityState> intraday_intensity_state_new() { return IntradayIntensityState{}; }

}  // namespace qx
