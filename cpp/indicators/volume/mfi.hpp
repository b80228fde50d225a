// Money flow index: the money flow (typical price times volume) of the last
// `period` candles split by whether the typical price rose or fell, as a 0 to
// 100 ratio. Both sums are rebuilt exactly from their windows every `period`
// updates. A candle whose flow dwarfs every flow kept (a bad print) leaves its
// rounding residue in its side's sum when it leaves; both sums are then taken
// again from their windows at once (guard_dwarfed_by), not at the next
// rebuild, so the ratio is the window's own from that candle on. They share
// the test, a candle's magnitude being its flow on either side. The rebuilds
// keep their rhythm, and each notes whether the largest flow it met dwarfs its
// newest: the steps up to the next rebuild make the test only when it does
// (`quiet`).
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct MfiState {
    std::optional<double> prev_typical;
    WindowRing<double> positive;  // flows of rising candles (0.0 otherwise)
    WindowRing<double> negative;  // flows of falling candles, in step
    std::uint64_t period = 0;
    double positive_sum = 0.0;
    std::uint64_t positive_since = 0;
    double negative_sum = 0.0;
    std::uint64_t negative_since = 0;
    // Flows other than zero in each window: a side whose window holds none
    // sums to exactly 0, not to the residue of the flows that left it.
    std::uint64_t positive_terms = 0;
    std::uint64_t negative_terms = 0;
    // Steps after a rebuild that need no look at the guard: `period` (up to
    // the next rebuild), or 0 when a flow leaving before then may dwarf the
    // windows (the largest flow the rebuild met exceeds DWARF_RATIO times its
    // newest, which stays until then).
    std::uint64_t quiet = 0;

    bool is_ready() const { return positive.size() == period; }
    // The first candle only gives the previous typical price.
    std::uint64_t warmup_period() const { return period + 1; }
    void reset() {
        prev_typical.reset();
        positive.clear();
        negative.clear();
        positive_sum = 0.0;
        positive_since = 0;
        negative_sum = 0.0;
        negative_since = 0;
        positive_terms = 0;
        negative_terms = 0;
        quiet = period;
    }
};

Result<MfiState> mfi_state_new(std::uint64_t period);

// Both sums {positive, negative} of the windows, oldest first, from -0.0:
// every rebuild, the rhythm's and the guard's, takes them so.
std::array<double, 2> mfi_window_sums(RingView<double> positive, RingView<double> negative);

// Both sums again from their windows, and `quiet`.
void mfi_resum(MfiState& s);

// The guard, out of the step's way, after the flow `gone` left and `arrived`
// came: both sums taken again when the flow that left dwarfs every flow kept.
[[gnu::cold]] void mfi_guard(MfiState& s, double gone, double arrived);

[[gnu::always_inline]] inline std::optional<double> mfi_update(MfiState& s, const Candle& c) {
    const double tp = ((c.high + c.low) + c.close) / 3.0;
    if (!s.prev_typical) {
        s.prev_typical = tp;
        return std::nullopt;
    }
    const double mf = c.volume * tp;
    const double pos = tp > *s.prev_typical ? mf : 0.0;
    const double neg = tp < *s.prev_typical ? mf : 0.0;
    double left_pos = 0.0, left_neg = 0.0;
    if (s.positive.push(pos, left_pos)) s.positive_sum = s.positive_sum - left_pos;
    if (s.negative.push(neg, left_neg)) s.negative_sum = s.negative_sum - left_neg;
    // Counted before the re-summation's call, so that the flows need not
    // outlive it.
    s.positive_terms = count_nonzero(s.positive_terms, pos, left_pos);
    s.negative_terms = count_nonzero(s.negative_terms, neg, left_neg);
    s.positive_sum = pos + s.positive_sum;
    s.positive_since += 1;
    s.negative_sum = neg + s.negative_sum;
    s.negative_since += 1;
    // A rebuild takes the sums from the windows as the guard would. A
    // candle's flow is on one side, +0.0 on the other: the sum of the two is
    // the flow itself.
    if (s.positive_since >= s.quiet) {
        if (s.positive_since >= s.period)
            mfi_resum(s);
        else
            mfi_guard(s, left_pos + left_neg, pos + neg);
    }
    // One branch for both sides: a side with no flow in its window is rare.
    if ((s.positive_terms == 0) | (s.negative_terms == 0)) [[unlikely]] {
        hold_sum(s.positive_terms, s.positive_sum);
        hold_sum(s.negative_terms, s.negative_sum);
    }
    s.prev_typical = tp;
    if (s.positive.size() < s.period) return std::nullopt;
    if (s.negative_sum != 0.0) return 100.0 - 100.0 / ((s.positive_sum / s.negative_sum) + 1.0);
    return s.positive_sum == 0.0 ? 50.0 : 100.0;
}

}  // namespace qx
