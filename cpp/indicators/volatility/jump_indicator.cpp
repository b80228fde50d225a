#include "indicators/volatility/jump_indicator.hpp"

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<JumpIndicatorState> jump_indicator_state_new(std::uint64_t period, double threshold) {
    if (period < 2) return CoreError::invalid_period("jump indicator needs period >= 2");
    if (period > MAX_PERIOD) return max_period_error();
    if (!(is_finite(threshold) && threshold > 0.0))
        return CoreError::invalid_parameter("jump indicator threshold must be finite and positive");
    JumpIndicatorState s;
    s.returns = SampleVarianceWindow(period);
    s.period = period;
    s.threshold = threshold;
    return s;
}

namespace {

// A run of returns (return_window_batch): the rows that fill the window by
// the step's own take, then those of the full window with its fields in
// locals (SampleVarianceRows), no call to the log among them.
void jump_indicator_rows(JumpIndicatorState& s, double, const double*, const double* r, std::size_t len,
                         double* o) {
    std::size_t k = rows_until_full(len, o, [&] { return s.returns.full(); },
                                    [&](std::size_t j) { return jump_indicator_take(s, r[j]); });
    if (k == len) return;
    SampleVarianceRows w(s.returns);
    const double threshold = s.threshold;
    for (; k < len; ++k) {
        o[k] = jump_flag(w, r[k], threshold);
        w.push_finite(r[k]);
    }
    w.settle();
    s.value = o[len - 1];
}

}  // namespace

void jump_indicator_batch(JumpIndicatorState& s, std::span<const double> in, std::span<double> out) {
    run_route([&] { return_window_batch(s, in, out, [](auto&&... a) { jump_indicator_rows(a...); }); });
}

}  // namespace qx
