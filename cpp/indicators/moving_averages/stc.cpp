#include "indicators/moving_averages/stc.hpp"

#include <limits>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/simd.hpp"

namespace qx {

namespace {
constexpr const char* STC_FAST_SLOW = "STC fast period must be strictly less than slow";
constexpr const char* STC_FACTOR = "STC factor must be a finite value in (0, 1]";

// Stochastic position of `v` in the window: one pass from the oldest value with
// strict comparisons (NaN entries are passed over); a flat window gives 0.
double stochastic(const WindowRing<double>& w, double v) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    w.for_each([&](double x) {
        if (x > hi) hi = x;
        if (x < lo) lo = x;
    });
    if (hi > lo) return ((v - lo) * 100.0) / (hi - lo);
    return 0.0;
}

// (k - prev) * factor + prev, unfused; the first value is taken as it is.
double smooth(std::optional<double>& prev, double k, double factor) {
    const double v = prev ? (k - *prev) * factor + *prev : k;
    prev = v;
    return v;
}
}  // namespace

Result<StcState> stc_state_new(std::uint64_t fast, std::uint64_t slow, std::uint64_t schaff_period, double factor) {
    if (fast == 0 || slow == 0 || schaff_period == 0) return CoreError::period_zero();
    if (fast >= slow) return CoreError::invalid_period(STC_FAST_SLOW);
    if (!is_finite(factor) || factor <= 0.0 || factor > 1.0) return CoreError::invalid_period(STC_FACTOR);
    if (fast > MAX_PERIOD || slow > MAX_PERIOD) return max_period_error();
    checked_mul(checked_mul(schaff_period, 2), sizeof(double));
    StcState s;
    s.macd_window = WindowRing<double>(schaff_period);
    s.first_window = WindowRing<double>(schaff_period);
    s.fast_ema = EmaState::with_period(fast);
    s.slow_ema = EmaState::with_period(slow);
    s.fast = fast;
    s.slow = slow;
    s.schaff_period = schaff_period;
    s.factor = factor;
    return s;
}

namespace {
[[gnu::always_inline]] inline std::optional<double> stc_step(StcState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const auto pair = ema_pair_update(s.fast_ema, s.slow_ema, x);
    if (!pair) return std::nullopt;
    const double macd = pair->fast - pair->slow;
    // Like every chained stage, a non-finite intermediate (the averages
    // overflowed) ends the step: it would otherwise stay in the window and
    // poison every later value.
    if (!is_finite(macd)) return std::nullopt;
    s.macd_window.push(macd);
    if (!s.macd_window.full()) return std::nullopt;
    // The same for the stochastic passes, whose range can overflow while the
    // window holds a huge MACD: the smoothed chains keep their last values.
    const double k = stochastic(s.macd_window, macd);
    if (!is_finite(k)) return std::nullopt;
    const double p = smooth(s.first_smoothed, k, s.factor);
    s.first_window.push(p);
    if (!s.first_window.full()) return std::nullopt;
    const double d = stochastic(s.first_window, p);
    if (!is_finite(d)) return std::nullopt;
    const double v = smooth(s.stc_smoothed, d, s.factor);
    // Clamp with comparisons so that a NaN passes through unchanged.
    double r = v;
    if (r < 0.0) r = 0.0;
    if (r > 100.0) r = 100.0;
    return r;
}

// The update on processors with fused multiply-add: the whole step in one body
// built for them, so the averages' fma is the instruction, not a library call.
[[gnu::flatten, gnu::target("avx2,fma"), gnu::noinline]] StepValue stc_update_fma(StcState& s, double x) {
    return step_value(stc_step(s, x));
}
[[gnu::flatten, gnu::noinline]] StepValue stc_update_base(StcState& s, double x) { return step_value(stc_step(s, x)); }
}  // namespace

StepValue detail::stc_update_value(StcState& s, double x) {
    return simd_level() != SimdLevel::Scalar ? stc_update_fma(s, x) : stc_update_base(s, x);
}

void stc_batch(StcState& s, std::span<const double> in, std::span<double> out) {
    run_route([&] { local_batch(s, in, out, inline_step<stc_step>); });
}

}  // namespace qx
