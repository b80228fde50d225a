#include "indicators/momentum/stochastic.hpp"

#include <utility>

#include "core/period.hpp"

namespace qx {

Result<StochasticState> stochastic_state_new(std::uint64_t k_period, std::uint64_t d_period) {
    if (k_period == 0 || d_period == 0) return CoreError::period_zero();
    StochasticState s;
    s.window = RangeWindow<true>(k_period);
    if (d_period > MAX_PERIOD) return max_period_error();
    Result<SmaState> d = sma_state_new(d_period);
    if (!d) return d.error();
    s.d_average = std::move(d).value();
    s.k_period = k_period;
    s.d_period = d_period;
    return s;
}

}  // namespace qx
