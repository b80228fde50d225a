#include "indicators/base/rvi_volatility.hpp"

#include <utility>

#include "core/batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<RviVolatilityState> rvi_volatility_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    if (period == 1) return CoreError::invalid_period("RVI period must be >= 2");
    auto w = stddev_state_new(period);  // cannot fail once the checks above pass
    RviVolatilityState s;
    s.window = std::move(w).value();
    s.period = period;
    const auto cap = static_cast<std::size_t>(period);
    s.up_seed.reserve(cap);
    s.down_seed.reserve(cap);
    return s;
}

namespace detail {

bool rvi_volatility_seed(RviVolatilityState& s, double up, double down) {
    s.up_seed.push_back(up);  // within the reserved room
    s.down_seed.push_back(down);
    if (s.up_seed.size() < s.period) return false;
    double su = -0.0;
    for (double v : s.up_seed) su = su + v;
    double sd = -0.0;
    for (double v : s.down_seed) sd = sd + v;
    const double n = static_cast<double>(s.period);
    s.up_avg = su / n;
    s.down_avg = sd / n;
    return true;
}

}  // namespace detail

void rvi_volatility_batch(RviVolatilityState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, rvi_volatility_update);
}

}  // namespace qx
