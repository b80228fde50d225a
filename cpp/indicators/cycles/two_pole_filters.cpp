/*
 * Builds the two-pole filter classes and runs them over spans. Each constructor validates its
 * periods and wraps a shared filter state. Each batch function passes the class's update step to
 * local_batch.
 */
#include "indicators/cycles/two_pole_filters.hpp"

#include "core/batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<SuperSmootherFilter> super_smoother_filter_new(std::uint64_t period) {
    // When check_period returns an error, it is returned in place of a filter.
    if (auto e = check_period(period)) return *e;
    return SuperSmootherFilter{super_smoother_state_new(period)};
}

void super_smoother_filter_batch(SuperSmootherFilter& s, std::span<const double> in, std::span<double> out) {
    local_batch(s, in, out, inline_step<&super_smoother_filter_update>);
}

Result<HighpassFilter> highpass_filter_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    return HighpassFilter{high_pass_state_new(period)};
}

void highpass_filter_batch(HighpassFilter& s, std::span<const double> in, std::span<double> out) {
    local_batch(s, in, out, inline_step<&highpass_filter_update>);
}

Result<RoofingFilter> roofing_filter_new(std::uint64_t lp_period, std::uint64_t hp_period) {
    // Zero is tested first, so (0, 0) reports period_zero rather than the ordering error.
    if (lp_period == 0 || hp_period == 0) return CoreError::period_zero();
    // Equal periods fail too: (10, 10) is rejected.
    if (lp_period >= hp_period) return CoreError::invalid_period("lp_period must be strictly less than hp_period");
    // Only the smoother's length is a window length; hp_period only sets alpha.
    if (lp_period > MAX_PERIOD) return max_period_error();
    return RoofingFilter{roofing_filter_state_new(lp_period, hp_period)};
}

void roofing_filter_batch(RoofingFilter& s, std::span<const double> in, std::span<double> out) {
    local_batch(s, in, out, inline_step<&roofing_filter_class_update>);
}

}  // namespace qx
