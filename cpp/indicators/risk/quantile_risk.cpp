#include "indicators/risk/quantile_risk.hpp"

namespace qx {

namespace {

constexpr const char* CONFIDENCE_RANGE = "confidence must lie strictly between 0 and 1";

Result<ConfidenceWindowState> confidence_state(std::uint64_t period, double confidence, const char* message) {
    if (auto e = check_risk_period(period, 2, message)) return *e;
    // Written so that NaN fails too.
    if (!(confidence > 0.0 && confidence < 1.0)) return CoreError::invalid_period(CONFIDENCE_RANGE);
    ConfidenceWindowState s;
    s.window = SortedWindow(static_cast<std::size_t>(period));
    s.period = period;
    s.confidence = confidence;
    return s;
}

struct GainsLosses {
    double gains;
    double losses;
};

// Gross gains and gross losses of the window, oldest first, each from +0.0.
// Neither total can be -0.0, so the +0.0 that a value on the other side adds
// changes nothing; written as maxima (no branch on the sign of a return).
// Out of line so that the totals stay in registers: in the step they live
// across calls and the compiler would keep them on the stack.
[[gnu::noinline]] GainsLosses gains_and_losses(const SortedWindow& w) {
    double gains = 0.0, losses = 0.0;
    const auto [older, newer] = w.arrival_parts();
    for (const auto part : {older, newer})
        for (const double v : part) {
            const double loss = -v;
            gains = gains + (v > 0.0 ? v : 0.0);
            losses = losses + (loss > 0.0 ? loss : 0.0);
        }
    return {gains, losses};
}

}  // namespace

namespace detail {
void quantile_index_outside_window() { internal_error("quantile index outside the window"); }
}  // namespace detail

Result<ConfidenceWindowState> value_at_risk_state_new(std::uint64_t period, double confidence) {
    return confidence_state(period, confidence, "value-at-risk needs period >= 2");
}

Result<ConfidenceWindowState> conditional_value_at_risk_state_new(std::uint64_t period, double confidence) {
    return confidence_state(period, confidence, "conditional value-at-risk needs period >= 2");
}

Result<TailRatioState> tail_ratio_state_new(std::uint64_t period) {
    if (auto e = check_risk_period(period, 2, "tail ratio needs period >= 2")) return *e;
    TailRatioState s;
    s.window = SortedWindow(static_cast<std::size_t>(period));
    s.period = period;
    return s;
}

Result<CommonSenseRatioState> common_sense_ratio_state_new(std::uint64_t period) {
    if (auto e = check_risk_period(period, 2, "common sense ratio needs period >= 2")) return *e;
    CommonSenseRatioState s;
    s.window = SortedWindow(static_cast<std::size_t>(period));
    s.period = period;
    return s;
}

std::optional<double> common_sense_ratio_update(CommonSenseRatioState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (s.sorted_valid)
        s.window.push(x);
    else
        s.window.push_arrival_only(x);
    if (!s.window.is_full()) return std::nullopt;
    const auto [gains, losses] = gains_and_losses(s.window);
    if (losses <= 0.0) {
        s.sorted_valid = false;
        return 0.0;
    }
    if (!s.sorted_valid) {
        s.window.rebuild_sorted();
        s.sorted_valid = true;
    }
    const auto v = s.window.values();
    const double q05 = sorted_quantile(v, 0.05);
    if (q05 == 0.0) return 0.0;
    const double q95 = sorted_quantile(v, 0.95);
    return (q95 / std::fabs(q05)) * (gains / losses);
}

void value_at_risk_batch(ConfidenceWindowState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<value_at_risk_update>);
}
void conditional_value_at_risk_batch(ConfidenceWindowState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<conditional_value_at_risk_update>);
}
void tail_ratio_batch(TailRatioState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<tail_ratio_update>);
}
void common_sense_ratio_batch(CommonSenseRatioState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<common_sense_ratio_update>);
}

}  // namespace qx
