// Detrended price oscillator: the price `shift` = n / 2 + 1 bars back minus
// the simple average of the newest n prices.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct DpoState {
    std::optional<double> value;   // the last output
    WindowRing<double> window;     // the last at most `keep` accepted inputs
    std::uint64_t period = 0;      // n, 1 .. MAX_PERIOD
    std::uint64_t shift = 0;       // n / 2 + 1
    std::uint64_t keep = 0;        // max(n, n / 2 + 2)
    double sum = 0.0;              // of the newest min(held, n) inputs
    std::uint64_t since_resum = 0;

    bool is_fresh() const { return window.size() == 0 && since_resum == 0; }
    bool is_ready() const { return value.has_value(); }
    // The first output comes with the `keep`-th input.
    std::uint64_t warmup_period() const { return keep; }
    void reset() {
        value.reset();
        window.clear();
        sum = 0.0;
        since_resum = 0;
    }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; then the ring of `keep` values.
Result<DpoState> dpo_state_new(std::uint64_t period);

// The exact re-summation of the newest min(held, n) values, oldest first from -0.0.
double dpo_resum(const DpoState& s);

// The running sum's guard out of line, once its test has passed for the value
// of magnitude `gone` that has just left the newest n: the sum of the newest n
// taken again (as the simple average's guard takes it) when `sum` is not
// finite or `gone` dwarfs every value kept; `sum` otherwise.
[[gnu::noinline, gnu::cold]] double dpo_kept_sum(const DpoState& s, double gone, double sum);

// The running sum moves by the entering value and, once more than n values
// are held, by the one leaving the span of the newest n; it is rebuilt
// exactly every n accepted inputs, warm-up included, and also when the value
// leaving dwarfs the span (the simple average's guard, sma.hpp), so that a
// huge value's residue does not outlive it by up to n rows.
inline std::optional<double> dpo_update(DpoState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const std::size_t held = s.window.size();  // before x
    const std::size_t n = static_cast<std::size_t>(s.period);
    // With x appended, the value n places before it sits at index held - n.
    const double leaving = held >= n ? s.window[held - n] : 0.0;
    s.window.push(x);
    s.sum = x + s.sum;
    if (held >= n) {
        s.sum = s.sum - leaving;
        if (needs_guard(std::fabs(leaving), std::fabs(x), s.sum)) [[unlikely]]
            s.sum = dpo_kept_sum(s, std::fabs(leaving), s.sum);
    }
    s.since_resum += 1;
    if (s.since_resum >= s.period) {
        s.sum = dpo_resum(s);
        s.since_resum = 0;
    }
    const std::size_t now = s.window.size();
    if (now < s.keep) return std::nullopt;
    const double p = s.window[now - 1 - static_cast<std::size_t>(s.shift)];
    const double v = p - s.sum / static_cast<double>(s.period);
    s.value = v;
    return v;
}

// Exact batch. From a fresh state the leading run of finite inputs takes a
// route that reads the window straight from the input (the same sums in the
// same order as the step); the ring is filled once, when the route stops.
void dpo_batch(DpoState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
