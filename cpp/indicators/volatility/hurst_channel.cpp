/*
 * Builds a Hurst channel state: the multiplier is checked first, then sma_state_new checks the
 * period, and the range window uses that same period.
 */
#include "indicators/volatility/hurst_channel.hpp"

#include "core/period.hpp"

namespace qx {

Result<HurstChannelState> hurst_channel_state_new(std::uint64_t period, double multiplier) {
    if (auto e = check_multiplier(multiplier)) return *e;
    Result<SmaState> sma = sma_state_new(period);  // period 0, then MAX_PERIOD
    if (!sma) return sma.error();
    HurstChannelState s;
    s.window = RangeWindow<false>(period);
    s.sma = std::move(sma).value();
    s.period = period;
    s.multiplier = multiplier;
    return s;
}

}  // namespace qx
