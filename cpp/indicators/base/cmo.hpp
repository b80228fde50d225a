// Chande momentum oscillator: the window of (gain, loss) pairs that the CMO
// class wraps and that VIDYA embeds for its adaptive smoothing factor.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/gain_loss.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct CmoState {
    bool has_prev = false;
    double prev = 0.0;
    std::optional<double> value;
    WindowRing<std::pair<double, double>> window;  // the last `period` (gain, loss) pairs
    std::uint64_t period = 0;
    // Running sums, moved by every eviction and arrival and never rebuilt from
    // the ring for ordinary input: rebuilding would change results that users
    // already rely on. They are re-summed from the ring when overflow has made
    // one non-finite, or when a change that dwarfs every other in the window
    // leaves it (its rounding residue would otherwise stay).
    double sum_gain = 0.0;
    double sum_loss = 0.0;

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return period + 1; }
    void reset() {
        has_prev = false;
        prev = 0.0;
        value.reset();
        window.clear();
        sum_gain = 0.0;
        sum_loss = 0.0;
    }
};

// The magnitude of a window entry: the change's, one of the pair being 0.
[[gnu::always_inline]] inline double cmo_magnitude(const std::pair<double, double>& p) { return p.first + p.second; }

// Checks period (0, then MAX_PERIOD) and allocates the ring.
Result<CmoState> cmo_state_new(std::uint64_t period);

// One step; a non-finite x gives nothing and changes nothing.
// Always inlined: the batch loops call it once per row and must not pay a call.
[[gnu::always_inline]] inline std::optional<double> cmo_update(CmoState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (!s.has_prev) {
        s.has_prev = true;
        s.prev = x;
        return std::nullopt;
    }
    const double d = x - s.prev;
    s.prev = x;
    const double gain = gain_of(d);
    const double loss = loss_of(d);
    std::pair<double, double> old;
    if (s.window.push({gain, loss}, old)) {
        s.sum_gain = s.sum_gain - old.first;
        s.sum_loss = s.sum_loss - old.second;
    }
    s.sum_gain = s.sum_gain + gain;
    s.sum_loss = s.sum_loss + loss;
    guard_sums(
        s.window, old, std::pair{gain, loss}, cmo_magnitude,
        [](const auto& r) {
            return std::array{window_sum(r, [](const auto& p) { return p.first; }),
                              window_sum(r, [](const auto& p) { return p.second; })};
        },
        s.sum_gain, s.sum_loss);
    if (!s.window.full()) return std::nullopt;
    const double total = s.sum_gain + s.sum_loss;
    // Only an exact zero maps to 0; a NaN total propagates.
    const double out = total == 0.0 ? 0.0 : ((s.sum_gain - s.sum_loss) * 100.0) / total;
    s.value = out;
    return out;
}

void cmo_batch(CmoState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
