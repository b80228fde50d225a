#include "indicators/momentum/tii.hpp"

#include "core/batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<TiiState> tii_state_new(std::uint64_t sma_period, std::uint64_t dev_period) {
    if (sma_period == 0 || dev_period == 0) return CoreError::period_zero();
    if (sma_period > MAX_PERIOD) return max_period_error();
    Result<SmaState> sma = sma_state_new(sma_period);
    if (!sma) return sma.error();
    TiiState s;
    s.sma = std::move(sma).value();
    s.deviations = WindowRing<double>(dev_period);
    s.sma_period = sma_period;
    s.dev_period = dev_period;
    return s;
}

void tii_batch(TiiState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, tii_update);
}

}  // namespace qx
