#include "indicators/risk/downside_ratios.hpp"

#include <array>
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

namespace {

// The rows of a class that rescans its window at each row for sums of terms
// of one value each (K kinds of term): each value's terms are computed once,
// as it arrives, instead of at each of the `period` windows that hold it. They
// sit by ring slot, each kind in two copies (slot and slot + period), so that
// a full ring's terms, oldest first, lie contiguous from its head: value(l, w)
// reads the window's terms of kind j at w[j * 2 * period + k], k from 0, and
// sums them in the step's order, to the very doubles the step gives. `step`
// takes the rows until the ring is full; `push(l, x)` is the step up to its
// scan. Non-finite values are refused as the step refuses them.
template <std::size_t K, class State, class Step, class Push, class Terms, class Value>
void slot_terms_batch(State& s, std::span<const double> in, std::span<double> out, Step step, Push push,
                      Terms terms_of, Value value) {
    require_same_length(in.size(), out.size());
    const std::size_t n = in.size(), p = static_cast<std::size_t>(s.period);
    std::vector<double> terms = route_buffer(n, p - s.ring.size(), 2 * K * p);
    run_flat([&] {
        LocalState<State> guard(s);
        State& l = guard.local;
        const double* x = in.data();
        double* o = out.data();
        std::size_t i = 0;
        for (; i < n && !l.is_ready(); ++i) {
            const auto v = step(l, x[i]);
            o[i] = v ? *v : NO_VALUE;
        }
        if (i == n) return;
        double* t = terms.data();
        const auto put = [t, p](std::size_t slot, const std::array<double, K>& a) {
            for (std::size_t j = 0; j < K; ++j) t[j * 2 * p + slot] = t[j * 2 * p + slot + p] = a[j];
        };
        const RingView<double> held = l.ring.view();
        for (std::size_t k = 0; k < p; ++k) put(k, terms_of(l, held.buf[k]));
        for (; i < n; ++i) {
            const double v = x[i];
            if (!is_finite(v)) {
                o[i] = NO_VALUE;
                continue;
            }
            const std::size_t slot = l.ring.view().head;
            push(l, v);
            put(slot, terms_of(l, v));
            o[i] = value(l, t + (slot + 1 == p ? 0 : slot + 1));
        }
    });
}

}  // namespace

void sortino_ratio_batch(SortinoRatioState& s, std::span<const double> in, std::span<double> out) {
    slot_terms_batch<1>(
        s, in, out, inline_step<sortino_ratio_update>, [](SortinoRatioState& l, double v) { detail::sortino_push(l, v); },
        [](const SortinoRatioState& l, double v) { return std::array{detail::sortino_term(v, l.mar)}; },
        [](const SortinoRatioState& l, const double* w) {
            double acc = 0.0;
            for (std::size_t k = 0; k < l.period; ++k) acc = w[k] + acc;
            return detail::sortino_ratio_of(l, acc);
        });
}
void upside_potential_ratio_batch(UpsidePotentialRatioState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<upside_potential_ratio_update>);
}
void omega_ratio_batch(OmegaRatioState& s, std::span<const double> in, std::span<double> out) {
    slot_terms_batch<2>(
        s, in, out, inline_step<omega_ratio_update>, [](OmegaRatioState& l, double v) { l.ring.push(v); },
        [](const OmegaRatioState& l, double v) { return detail::omega_terms(v, l.threshold); },
        [](const OmegaRatioState& l, const double* w) {
            const std::size_t p = l.period;
            double gain = 0.0, loss = 0.0;
            for (std::size_t k = 0; k < p; ++k) {
                gain = gain + w[k];
                loss = loss - w[2 * p + k];
            }
            return detail::omega_ratio_of(gain, loss);
        });
}

}  // namespace qx
