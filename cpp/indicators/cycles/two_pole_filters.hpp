// SuperSmoother, HIGHPASS and RoofingFilter: the shared filter steps as
// indicators of their own.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/cycles/filter_steps.hpp"

namespace qx {

// Readiness and value come from the wrapped state. Warmup is 1 because super_smoother_update
// yields a value for the first finite input.
struct SuperSmootherFilter {
    SuperSmootherState ss;

    std::uint64_t period() const { return ss.period; }
    std::optional<double> value() const { return ss.last_output(); }
    bool is_ready() const { return ss.has_output(); }
    std::uint64_t warmup_period() const { return 1; }
    void reset() { ss.clear(); }
};

Result<SuperSmootherFilter> super_smoother_filter_new(std::uint64_t period);
inline std::optional<double> super_smoother_filter_update(SuperSmootherFilter& s, double x) {
    // Rejecting non-finite input before the update keeps a NaN out of the recursion.
    if (!is_finite(x)) return std::nullopt;
    return super_smoother_update(s.ss, x);
}
void super_smoother_filter_batch(SuperSmootherFilter& s, std::span<const double> in, std::span<double> out);

struct HighpassFilter {
    HighPassState hp;  // its last value hp1 is the last output once one exists

    std::uint64_t period() const { return hp.period; }
    bool is_ready() const { return hp.has_output(); }
    std::uint64_t warmup_period() const { return 1; }
    void reset() { hp.clear(); }
};

Result<HighpassFilter> highpass_filter_new(std::uint64_t period);
// Same finiteness guard as the SuperSmoother wrapper; this class has no value() accessor.
inline std::optional<double> highpass_filter_update(HighpassFilter& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    return high_pass_update(s.hp, x);
}
void highpass_filter_batch(HighpassFilter& s, std::span<const double> in, std::span<double> out);

struct RoofingFilter {
    RoofingFilterState rf;

    std::uint64_t lp_period() const { return rf.lp_period; }
    std::uint64_t hp_period() const { return rf.hp_period; }
    // Returns lp then hp, in that order.
    std::array<std::uint64_t, 2> periods() const { return {rf.lp_period, rf.hp_period}; }
    bool is_ready() const { return rf.last.has_value(); }
    std::uint64_t warmup_period() const { return 1; }
    void reset() { rf.clear(); }
};

Result<RoofingFilter> roofing_filter_new(std::uint64_t lp_period, std::uint64_t hp_period);
// Adds the finiteness check in front of roofing_filter_update on the wrapped state.
inline std::optional<double> roofing_filter_class_update(RoofingFilter& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    return roofing_filter_update(s.rf, x);
}
void roofing_filter_batch(RoofingFilter& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
