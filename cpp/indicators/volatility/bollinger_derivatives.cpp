/*
 * Builds the two Bollinger-derived states and runs their batches. Each state owns a Bollinger
 * window, and each batch hands that window, plus the state's last value or inner width, to the
 * window's row function.
 */
#include "indicators/volatility/bollinger_derivatives.hpp"

#include <utility>

#include "core/batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

// The window's own checks run here (period first, then multiplier), and any error is passed on as
// it comes.
Result<BollingerValueState> bollinger_value_state_new(std::uint64_t period, double multiplier) {
    auto bands = bollinger_state_new(period, multiplier);
    if (!bands) return bands.error();
    BollingerValueState s;
    s.bands = std::move(bands).value();
    return s;
}

// The blocks of the Bollinger window, each row's value read from its bands
// as the step reads it.
void bollinger_bandwidth_batch(BollingerValueState& s, std::span<const double> in, std::span<double> out) {
    bollinger_bandwidth_rows(s.bands, s.last_value, in, out);
}

void percent_b_batch(BollingerValueState& s, std::span<const double> in, std::span<double> out) {
    percent_b_rows(s.bands, s.last_value, in, out);
}

// Both multipliers and their order are tested before the period, so a bad multiplier is reported
// even when the period is bad too.
Result<DoubleBollingerState> double_bollinger_state_new(std::uint64_t period, double k_inner, double k_outer) {
    if (auto e = check_multiplier(k_inner)) return *e;
    if (auto e = check_multiplier(k_outer)) return *e;
    // Equal multipliers fail as well, so the inner band always lies strictly inside the outer one.
    if (k_inner >= k_outer) return CoreError::invalid_period("double bollinger requires k_outer > k_inner");
    if (auto e = check_period(period)) return *e;
    // The window carries k_outer, so its own upper and lower rows are the outer bands.
    auto bands = bollinger_state_new(period, k_outer);
    if (!bands) return bands.error();
    DoubleBollingerState s;
    s.k_inner = k_inner;
    s.k_outer = k_outer;
    s.bands = std::move(bands).value();
    return s;
}

void double_bollinger_batch(DoubleBollingerState& s, std::span<const double> in, Rows<5> out) {
    bollinger_double_bands_batch(s.bands, s.k_inner, in, out);
}

}  // namespace qx
