// Rolling population standard deviation over the last `period` values, with
// the running sums kept relative to a pivot that is moved to the window mean
// every `period` pushes. StdDev wraps it; DynamicMomentumIndex embeds it as
// its volatility stage and RVIVolatility embeds its window arithmetic
// (stddev_push / stddev_of), so all three produce the same doubles.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct StdDevState {
    WindowRing<double> values;      // capacity `period`, oldest first
    std::optional<double> pivot;    // first value pushed, then the mean at each re-centring
    double dev_sum = 0.0;           // sum of (v - pivot) over `values`
    double dev_sq_sum = 0.0;        // sum of (v - pivot)^2 over `values`
    std::uint64_t since_recentre = 0;
    std::uint64_t period = 0;       // 1 .. MAX_PERIOD
    std::optional<double> value;    // the last deviation produced

    bool is_full() const { return values.size() == period; }
    bool is_ready() const { return value.has_value(); }
    // The first value comes with the `period`-th finite input.
    std::uint64_t warmup_period() const { return period; }
    // Empties the window (the buffer stays), clears pivot and value, zeroes sums and counter.
    void reset() {
        values.clear();
        pivot.reset();
        dev_sum = 0.0;
        dev_sq_sum = 0.0;
        since_recentre = 0;
        value.reset();
    }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; then the window of
// `period` doubles is reserved (std::bad_alloc when it cannot be).
Result<StdDevState> stddev_state_new(std::uint64_t period);

// Moves the pivot to the window mean (a +0.0-started sum, oldest to newest,
// divided by the count) and rebuilds both sums against it from +0.0.
void stddev_recentre(StdDevState& s);

// The window step on a finite x: the oldest value leaves the sums when the
// window is full, x enters them (fixing the pivot on the first push), and the
// sums are rebuilt every `period` pushes, warm-up included, so the first
// rebuild comes with the push that fills the window. No output, `value` untouched.
inline void stddev_push(StdDevState& s, double x) {
    double o;
    if (s.values.push(x, o)) {
        const double d = o - *s.pivot;
        s.dev_sum = s.dev_sum - d;
        s.dev_sq_sum = s.dev_sq_sum - d * d;
    }
    if (!s.pivot) s.pivot = x;
    const double d = x - *s.pivot;
    s.dev_sum = d + s.dev_sum;
    s.dev_sq_sum = d * d + s.dev_sq_sum;
    s.since_recentre += 1;
    if (s.since_recentre == s.period) stddev_recentre(s);
}

// The deviation of a full window: sqrt(dev_sq_sum/n - (dev_sum/n)^2), or 0.0
// when that variance is not above zero (a NaN variance included).
inline double stddev_of(const StdDevState& s) {
    const double n = static_cast<double>(s.period);
    const double m = s.dev_sum / n;
    const double var = s.dev_sq_sum / n - m * m;
    return var > 0.0 ? std::sqrt(var) : 0.0;
}

// Non-finite x: no value, nothing changes. Otherwise the window step, then the
// deviation once the window is full (also stored in `value`).
inline std::optional<double> stddev_update(StdDevState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    stddev_push(s, x);
    if (!s.is_full()) return std::nullopt;
    const double sd = stddev_of(s);
    s.value = sd;
    return sd;
}

// Exact batch: the step per element, NaN where it gives nothing.
void stddev_batch(StdDevState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
