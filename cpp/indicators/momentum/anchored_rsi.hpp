// Anchored RSI: a relative strength index over every one-bar move since an
// anchor bar, with no period, decay or smoothing. The anchor is the first
// price after construction or reset, or the next price after set_anchor.
#pragma once
#include <emmintrin.h>

#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"

namespace qx {

struct AnchoredRsiState {
    std::optional<double> previous_input;
    std::optional<double> last_output;
    double gains = 0.0;   // sum of the rises since the anchor
    double losses = 0.0;  // sum of the magnitudes of the falls since the anchor
    bool anchor_pending = false;

    void reset() { *this = AnchoredRsiState{}; }
    bool is_ready() const { return last_output.has_value(); }
    std::uint64_t warmup_period() const { return 2; }
    std::optional<double> value() const { return last_output; }
    // Re-anchors at the next finite input; nothing else changes until then.
    void set_anchor() { anchor_pending = true; }
};

// No parameters: nothing to check, nothing to allocate.
inline Result<AnchoredRsiState> anchored_rsi_state_new() { return AnchoredRsiState{}; }

// One step. A non-finite x gives no value and changes nothing (a pending
// anchor stays pending).
inline std::optional<double> anchored_rsi_update(AnchoredRsiState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (s.anchor_pending) {
        s.last_output.reset();
        s.gains = 0.0;
        s.losses = 0.0;
        s.anchor_pending = false;
        s.previous_input = x;
        return std::nullopt;
    }
    if (!s.previous_input) {
        s.previous_input = x;
        return std::nullopt;
    }
    const double d = x - *s.previous_input;
    s.previous_input = x;
    // A rise adds to the gains, a fall to the losses. The other sum takes +0.0,
    // which leaves it as it is: both sums are +0.0 or positive. maxsd/minsd
    // select d > 0 ? d : +0.0 and d < 0 ? d : +0.0 without a branch, which a
    // random walk would mispredict half the time.
    const __m128d dv = _mm_set_sd(d);
    const double up = _mm_cvtsd_f64(_mm_max_sd(dv, _mm_setzero_pd()));
    const double down = _mm_cvtsd_f64(_mm_min_sd(dv, _mm_setzero_pd()));
    s.gains = up + s.gains;
    s.losses = s.losses - down;
    // With no losses there is nothing to divide by: all rises, or no move at all.
    const double r = s.losses == 0.0 ? (s.gains == 0.0 ? 50.0 : 100.0) : 100.0 - 100.0 / (s.gains / s.losses + 1.0);
    s.last_output = r;
    return r;
}

void anchored_rsi_batch(AnchoredRsiState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
