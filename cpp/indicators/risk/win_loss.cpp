/*
 * Builds the win/loss states and runs their batch loops over a series of returns. Every state
 * comes from one period check and a ring of that capacity. Five of the batches hand each row to
 * the header's step through risk_batch. GainToPainRatio's batch runs that step's arithmetic itself
 * once the ring is full, keeping the totals in locals. It writes them back to the state before any
 * row it hands to the step, and again at the end, so the state ends as the steps alone would leave
 * it.
 */
#include "indicators/risk/win_loss.hpp"

#include "indicators/risk/risk_frame.hpp"

namespace qx {

namespace {

template <class S>
Result<S> ring_state(std::uint64_t period) {
    // A least of 1 defers to check_period, so a period of 0 or above MAX_PERIOD returns the error
    // before any ring is allocated.
    if (auto e = check_risk_period(period, 1)) return *e;
    S s;
    s.ring = WindowRing<double>(period);
    s.period = period;
    return s;
}

}  // namespace

Result<WinLossWindowState> win_loss_window_state_new(std::uint64_t period) {
    return ring_state<WinLossWindowState>(period);
}
Result<GainToPainRatioState> gain_to_pain_ratio_state_new(std::uint64_t period) {
    return ring_state<GainToPainRatioState>(period);
}
Result<ExpectancyState> expectancy_state_new(std::uint64_t period) { return ring_state<ExpectancyState>(period); }
Result<WinRateState> win_rate_state_new(std::uint64_t period) { return ring_state<WinRateState>(period); }

void profit_factor_batch(WinLossWindowState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<profit_factor_update>);
}
void gain_loss_ratio_batch(WinLossWindowState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<gain_loss_ratio_update>);
}
void kelly_criterion_batch(WinLossWindowState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<kelly_criterion_update>);
}
// The step's rows, with the totals and the count of losses in locals once the
// ring is full: through the state they go to memory and back at every row.
// A row whose totals the guard may re-sum goes through the step itself.
void gain_to_pain_ratio_batch(GainToPainRatioState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] {
        require_same_length(in.size(), out.size());
        const double* x = in.data();
        double* o = out.data();
        const std::size_t len = in.size();
        std::size_t i = 0;
        const auto step = [&](std::size_t r) {
            const std::optional<double> v = gain_to_pain_ratio_update(s, x[r]);
            o[r] = v ? *v : NO_VALUE;
        };
        while (i < len && !s.ring.full()) step(i++);
        // With no rows left, or a zero period, the cursor loop is skipped and every remaining row
        // goes through the step.
        if (i == len || s.period == 0) {
            for (; i < len; ++i) step(i);
            return;
        }
        auto cur = s.ring.full_cursor();
        double sum = s.sum, pain = s.pain;
        std::uint64_t losses = s.loss_count;
        for (; i < len; ++i) {
            const double v = x[i];
            // A non-finite return leaves ring, totals and count untouched, as the step's refusal
            // does.
            if (!is_finite(v)) {
                o[i] = NO_VALUE;
                continue;
            }
            // The step's operations, in its order.
            const double gone = cur.slots[cur.head];
            double ns = sum - gone;
            // Adding a leaving loss takes its magnitude off the pain: pain 3.0 with gone -2.0
            // gives 1.0, and an entering -1.0 then raises it to 2.0.
            double np = kept_or_zero(gone < 0.0, gone) + pain;
            ns = ns + v;
            np = np - kept_or_zero(v < 0.0, v);
            // The locals and cursor go back into the state so the step starts from exactly this
            // row's state, and they are reloaded after it.
            if (needs_guard(abs_magnitude(gone), abs_magnitude(v), ns, np)) [[unlikely]] {
                s.sum = sum;
                s.pain = pain;
                s.loss_count = losses;
                s.ring.settle(cur);
                step(i);
                cur = s.ring.full_cursor();
                sum = s.sum;
                pain = s.pain;
                losses = s.loss_count;
                continue;
            }
            cur.exchange(v);
            sum = ns;
            pain = np;
            losses = losses - (gone < 0.0) + (v < 0.0);
            // As in the step, a zero loss count gives 0.0 even when the pain still holds a
            // rounding residue.
            o[i] = pain > 0.0 && losses != 0 ? sum / pain : 0.0;
        }
        s.sum = sum;
        s.pain = pain;
        s.loss_count = losses;
        s.ring.settle(cur);
    });
}
void expectancy_batch(ExpectancyState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<expectancy_update>);
}
void win_rate_batch(WinRateState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<win_rate_update>);
}

}  // namespace qx
