// Trend intensity index: the share of positive deviations of the price from
// its simple moving average among all deviations of the last `dev_period`
// averaged inputs, in percent.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/sma.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct TiiState {
    std::optional<double> value;
    WindowRing<double> deviations;   // the last `dev_period` values price - SMA
    SmaState sma;
    std::uint64_t sma_period = 0;    // 1 .. MAX_PERIOD
    std::uint64_t dev_period = 0;    // no upper bound
    double near = 0.0;               // TII_NEAR, or 0 for an average of one value (tii_near)
    // Running sums, re-summed only once overflow has made one non-finite, a
    // deviation that dwarfs every other in the window leaves it, or the
    // average's window is flat with a residue in its sum (tii_guarded).
    double sum_above = 0.0;
    double sum_below = 0.0;          // magnitudes of the negative deviations
    // Each sum takes the deviations of one side only: once the last of them
    // has left, the window still holds the other side's and nothing dwarfs
    // them, so the sum keeps the residue of those that left (a steady fall
    // read 3e-12 where its stated value is 0). The newest deviations in a
    // row that are not above 0 (not below 0) tell such a window apart: one
    // no longer than that run holds none, and its sum reads 0.
    std::uint64_t none_above = 0;
    std::uint64_t none_below = 0;

    bool is_ready() const { return value.has_value(); }
    // The deviation ring was reserved, so the sum cannot wrap.
    std::uint64_t warmup_period() const { return sma_period + dev_period - 1; }
    std::array<std::uint64_t, 2> periods() const { return {sma_period, dev_period}; }
    void reset() {
        value.reset();
        deviations.clear();
        sma.reset();
        sum_above = 0.0;
        sum_below = 0.0;
        none_above = 0;
        none_below = 0;
    }
};

// Zero in either length -> PeriodZero, then sma_period above MAX_PERIOD ->
// InvalidPeriod; dev_period has no upper bound (its ring is reserved here,
// std::bad_alloc when it cannot be).
Result<TiiState> tii_state_new(std::uint64_t sma_period, std::uint64_t dev_period);

// The guard of the deviation sums, out of line once the step's test has
// passed (guard_sums: a deviation leaving that may dwarf the one arriving, or a
// sum not finite), given the deviation window as pushed (`gone` the deviation
// that left), x, and the average's window and sum.
//
// The average's running sum keeps the residue of the values that have left it
// until its re-summation every 16 periods. Where its window is flat with a sum
// other than the window's own, the sum is taken again from the window (the
// rows after the flat stretch then start from it), and the deviation sums
// from theirs. The step's test passes there in time: the flat rows' deviation
// is 0, so the first deviation of the price's move leaving the window passes
// it. Otherwise the guard's own rule. Nothing when neither applies.
struct TiiGuarded {
    double sma_sum;
    double above;
    double below;
    std::uint64_t none_above;  // the runs of the deviations as they now stand
    std::uint64_t none_below;
};
[[gnu::noinline, gnu::cold]] std::optional<TiiGuarded> tii_guarded(double above, double below, double gone,
                                                                   RingView<double> devs, double x,
                                                                   const double* sma_ring, std::uint64_t sma_head,
                                                                   std::uint64_t sma_period, double sma_sum);

// The deviation sums and runs after `dev` arrived and `e` left (0.0 while
// nothing leaves).
[[gnu::always_inline]] inline void tii_take(double& above, double& below, std::uint64_t& none_above,
                                            std::uint64_t& none_below, double e, double dev) {
    if (e > 0.0) {
        above = above - e;
    } else if (e < 0.0) {
        below = below + e;
    }
    if (dev > 0.0) {
        above = above + dev;
        none_above = 0;
        none_below += 1;
    } else if (dev < 0.0) {
        below = below - dev;
        none_above += 1;
        none_below = 0;
    } else {
        none_above += 1;
        none_below += 1;
    }
}

// The guard out of line, once its test has passed, applied to the state.
[[gnu::always_inline]] inline void tii_guard(TiiState& s, double x, double e) {
    if (const auto r = tii_guarded(s.sum_above, s.sum_below, e, s.deviations.view(), x, s.sma.ring.data(),
                                   s.sma.head, s.sma.period, s.sma.sum)) {
        s.sma.sum = r->sma_sum;
        s.sum_above = r->above;
        s.sum_below = r->below;
        s.none_above = r->none_above;
        s.none_below = r->none_below;
    }
}

// The deviation of x from its average `a`: 0 over a flat window of the
// average (every value it holds is x), whose mean is x itself. The sum of n
// copies of x divided by n may miss x by an ulp (x = 100.42), and every
// deviation of a flat stretch would then take that ulp's sign: the index
// would read 0 or 100 where the price stands at its average. Such a deviation
// is far below `near` times x, TII_NEAR (the average's sum would have to keep
// a residue of 2^-30 of n copies of x), and an ordinary one practically never
// is (a window on a grid of ticks whose moves cancel exactly, at most): only
// then is the window read, out of line. An average of one value is the value
// itself: `near` is 0 there.
inline constexpr double TII_NEAR = 0x1p-30;
[[gnu::always_inline]] inline bool tii_near(double dev, double x, double near) {
    return std::fabs(dev) < std::fabs(x) * near;
}
// Whether the average's window is flat at x.
[[gnu::noinline, gnu::cold]] bool tii_flat(double x, const double* sma_ring, std::uint64_t sma_period);

// The index of a full window of deviations: a side without deviations sums
// to 0, whatever residue its running sum keeps.
[[gnu::always_inline]] inline double tii_of(double above, double below, std::uint64_t none_above,
                                           std::uint64_t none_below, std::uint64_t dev_period) {
    // Selects, not branches: a short window of deviations often holds one
    // side only, and these copies are not the running sums' chain.
    above = none_above >= dev_period ? 0.0 : above;
    below = none_below >= dev_period ? 0.0 : below;
    const double sum = below + above;
    double out = 50.0;
    if (!(sum <= 0.0)) {
        out = (above * 100.0) / sum;
        // A NaN passes the clamp unchanged.
        if (out < 0.0) out = 0.0;
        if (out > 100.0) out = 100.0;
    }
    return out;
}

// Always inlined: the batch loops call it once per row and must not pay a call.
[[gnu::always_inline]] inline std::optional<double> tii_update(TiiState& s, double x) {
    const std::optional<double> a = sma_update(s.sma, x);
    if (!a) return std::nullopt;
    double dev = x - *a;
    if (tii_near(dev, x, s.near) && tii_flat(x, s.sma.ring.data(), s.sma.period)) [[unlikely]]
        dev = 0.0;
    double e;
    s.deviations.push(dev, e);  // e is 0.0 while nothing leaves
    tii_take(s.sum_above, s.sum_below, s.none_above, s.none_below, e, dev);
    if (needs_guard(std::fabs(e), std::fabs(dev), s.sum_above, s.sum_below)) [[unlikely]]
        tii_guard(s, x, e);
    if (s.deviations.size() < s.dev_period) return std::nullopt;
    const double out = tii_of(s.sum_above, s.sum_below, s.none_above, s.none_below, s.dev_period);
    s.value = out;
    return out;
}

// The step row by row until both windows are full; then the rows with the
// sums, the runs and both windows' places in locals (the step's arithmetic in
// its order), in spans: one whose values a packed pass finds quiet runs
// without the average's guard test, through the average's re-summations, and
// tests its deviations for a flat window (by the run of equal values) only
// when a packed comparison of neighbouring values finds two equal in it;
// another takes both tests on every row and leaves the row that re-sums the
// average, and any value that is not finite, to the step.
void tii_batch(TiiState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
