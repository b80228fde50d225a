#include "indicators/risk/downside_ratios.hpp"

#include <cstddef>
#include <vector>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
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

// The steps' rows, each value's term of the downside sum computed once instead
// of at each of the `period` windows that hold it: the terms sit in two copies
// by ring slot, so that a window's terms, oldest first, lie contiguous at the
// ring's head, and each row sums them in the step's order, to the same double.
void sortino_ratio_batch(SortinoRatioState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    const std::size_t n = in.size(), p = static_cast<std::size_t>(s.period);
    std::vector<double> terms = route_buffer(n, p - s.ring.size(), 2 * p);
    run_flat([&] {
        LocalState<SortinoRatioState> guard(s);
        SortinoRatioState& l = guard.local;
        const double* x = in.data();
        double* o = out.data();
        std::size_t i = 0;
        for (; i < n && !l.is_ready(); ++i) {
            const auto v = sortino_ratio_update(l, x[i]);
            o[i] = v ? *v : NO_VALUE;
        }
        if (i == n) return;
        const double mar = l.mar;
        const RingView<double> held = l.ring.view();
        for (std::size_t k = 0; k < p; ++k) terms[k] = terms[k + p] = detail::sortino_term(held.buf[k], mar);
        double* t = terms.data();
        for (; i < n; ++i) {
            const double v = x[i];
            if (!is_finite(v)) {
                o[i] = NO_VALUE;
                continue;
            }
            const std::size_t slot = l.ring.view().head;
            detail::sortino_push(l, v);
            t[slot] = t[slot + p] = detail::sortino_term(v, mar);
            const double* w = t + (slot + 1 == p ? 0 : slot + 1);
            double acc = 0.0;
            for (std::size_t k = 0; k < p; ++k) acc = w[k] + acc;
            o[i] = detail::sortino_ratio_of(l, acc);
        }
    });
}
void upside_potential_ratio_batch(UpsidePotentialRatioState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<upside_potential_ratio_update>);
}
void omega_ratio_batch(OmegaRatioState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<omega_ratio_update>);
}

}  // namespace qx
