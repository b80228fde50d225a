#include "indicators/risk/downside_ratios.hpp"

#include "indicators/risk/risk_frame.hpp"

namespace qx {

Result<SortinoRatioState> sortino_ratio_state_new(std::uint64_t period, double mar) {
    if (auto e = check_risk_period(period, 2, "sortino ratio needs period >= 2")) return *e;
    SortinoRatioState s;
    s.ring = WindowRing<double>(period);
    s.period = period;
    s.mar = mar;
    return s;
}

Result<UpsidePotentialRatioState> upside_potential_ratio_state_new(std::uint64_t period, double mar) {
    if (auto e = check_risk_period(period, 2, "upside potential ratio needs period >= 2")) return *e;
    if (!is_finite(mar)) return CoreError::invalid_parameter("mar must be finite");
    UpsidePotentialRatioState s;
    s.ring = WindowRing<double>(period);
    s.period = period;
    s.mar = mar;
    return s;
}

Result<OmegaRatioState> omega_ratio_state_new(std::uint64_t period, double threshold) {
    if (auto e = check_risk_period(period, 1)) return *e;
    OmegaRatioState s;
    s.ring = WindowRing<double>(period);
    s.period = period;
    s.threshold = threshold;
    return s;
}

namespace detail {

// The rhythm's re-summing; the count starts again.
void sortino_resum(SortinoRatioState& s) {
    s.window_sum = sortino_window_sum(s.ring);
    s.updates_since_resum = 0;
}

}  // namespace detail

void sortino_ratio_batch(SortinoRatioState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<sortino_ratio_update>);
}
void upside_potential_ratio_batch(UpsidePotentialRatioState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<upside_potential_ratio_update>);
}
void omega_ratio_batch(OmegaRatioState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<omega_ratio_update>);
}

}  // namespace qx
