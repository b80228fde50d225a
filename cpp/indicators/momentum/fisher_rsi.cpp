#include "indicators/momentum/fisher_rsi.hpp"

#include <cmath>

#include "core/batch.hpp"

namespace qx {

Result<FisherRsiState> fisher_rsi_state_new(std::uint64_t period) {
    Result<RsiState> rsi = rsi_state_new(period);
    if (!rsi) return rsi.error();
    FisherRsiState s{std::move(rsi).value(), period};
    return s;
}

std::optional<double> fisher_rsi_update(FisherRsiState& s, double x) {
    const std::optional<double> r = rsi_update(s.rsi, x);
    if (!r) return std::nullopt;
    const double u = (*r + (-50.0)) / 50.0;
    // Written as comparisons so a NaN u passes through unchanged.
    double y = -0.999 > u ? -0.999 : u;
    y = 0.999 < y ? 0.999 : y;
    return std::log((1.0 + y) / (1.0 - y)) * 0.5;
}

void fisher_rsi_batch(FisherRsiState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, fisher_rsi_update);
}

}  // namespace qx
