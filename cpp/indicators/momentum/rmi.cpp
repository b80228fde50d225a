#include "indicators/momentum/rmi.hpp"

#include "core/batch.hpp"
#include "indicators/base/rsi.hpp"

namespace qx {

Result<RmiState> rmi_state_new(std::uint64_t period, std::uint64_t momentum) {
    if (period == 0 || momentum == 0) return CoreError::period_zero();
    RmiState s;
    s.recent_prices = WindowRing<double>(momentum);
    reserve_doubles(s.seed_gains, period);
    reserve_doubles(s.seed_losses, period);
    s.period = period;
    s.momentum = momentum;
    s.n = static_cast<double>(period);
    s.n_minus_one = s.n - 1.0;
    return s;
}

// The averages start as the plain means of the collected momenta, each sum
// taken first to last from -0.0.
void rmi_seed(RmiState& s) {
    double g = -0.0;
    for (double v : s.seed_gains) g = g + v;
    double l = -0.0;
    for (double v : s.seed_losses) l = l + v;
    s.avg_gain = g / s.n;
    s.avg_loss = l / s.n;
}

void rmi_batch(RmiState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, rmi_update);
}

}  // namespace qx
