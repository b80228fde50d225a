// Funding-rate measures: the rate itself, its rolling mean and z-score, and
// the rate scaled to a year.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/order_flow/derivatives_inputs.hpp"

namespace qx {

// ---- FundingRate: the validated rate itself.
inline Result<std::optional<double>> funding_rate_update(SeenState& s, double rate) {
    if (auto e = check_funding_rate(rate)) return *e;
    s.seen = true;
    return std::optional<double>(rate);
}
Status funding_rate_batch(SeenState& s, std::span<const double> rate, std::span<double> out);

// ---- FundingImpliedApr: rate * intervals_per_year (a fraction per year).
struct FundingImpliedAprState {
    double intervals_per_year = 0.0;
    bool seen = false;
    bool is_ready() const { return seen; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() { seen = false; }
};

Result<FundingImpliedAprState> funding_implied_apr_state_new(double intervals_per_year);
inline Result<std::optional<double>> funding_implied_apr_update(FundingImpliedAprState& s, double rate) {
    if (auto e = check_funding_rate(rate)) return *e;
    s.seen = true;
    return std::optional<double>(rate * s.intervals_per_year);
}
Status funding_implied_apr_batch(FundingImpliedAprState& s, std::span<const double> rate, std::span<double> out);

// ---- FundingRateMean(window): the mean of the last `window` rates. The sum
// takes the new rate before the oldest leaves, and is re-summed from the ring
// (the leaving rate included) once every `window` updates.
struct FundingRateMeanState {
    WindowRing<double> ring;  // the last `window` rates; the rate that leaves is handled in the step
    std::uint64_t window = 0;
    double sum = 0.0;
    std::uint64_t since_resum = 0;

    bool is_ready() const { return ring.size() == window; }
    std::uint64_t warmup_period() const { return window; }
    void reset() {
        ring.clear();
        sum = 0.0;
        since_resum = 0;
    }
};

Result<FundingRateMeanState> funding_rate_mean_state_new(std::uint64_t window);
std::optional<double> funding_rate_mean_step(FundingRateMeanState& s, double x);
inline Result<std::optional<double>> funding_rate_mean_update(FundingRateMeanState& s, double rate) {
    if (auto e = check_funding_rate(rate)) return *e;
    return funding_rate_mean_step(s, rate);
}
Status funding_rate_mean_batch(FundingRateMeanState& s, std::span<const double> rate, std::span<double> out);

// ---- FundingRateZScore(window): the newest rate against the mean and the
// population deviation of the last `window` rates, the sums held about a
// shift K that moves to the window mean whenever they are re-summed.
struct FundingRateZScoreState {
    WindowRing<double> ring;
    std::uint64_t window = 0;
    double shift = 0.0;  // K
    bool has_shift = false;
    double s1 = 0.0;  // sum of (v - K)
    double s2 = 0.0;  // sum of (v - K)^2
    std::uint64_t since_resum = 0;

    bool is_ready() const { return ring.size() == window; }
    std::uint64_t warmup_period() const { return window; }
    void reset() {
        ring.clear();
        shift = 0.0;
        has_shift = false;
        s1 = 0.0;
        s2 = 0.0;
        since_resum = 0;
    }
};

Result<FundingRateZScoreState> funding_rate_zscore_state_new(std::uint64_t window);
std::optional<double> funding_rate_zscore_step(FundingRateZScoreState& s, double x);
inline Result<std::optional<double>> funding_rate_zscore_update(FundingRateZScoreState& s, double rate) {
    if (auto e = check_funding_rate(rate)) return *e;
    return funding_rate_zscore_step(s, rate);
}
Status funding_rate_zscore_batch(FundingRateZScoreState& s, std::span<const double> rate, std::span<double> out);

}  // namespace qx
