// Kaufman's adaptive moving average: an exponential-style average whose
// smoothing follows the efficiency ratio (net change over the path length) of
// the last `er_period` price changes.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct KamaState {
    std::optional<double> value;
    WindowRing<double> window;  // the last er_period + 1 inputs
    std::uint64_t er_period = 0;
    double fast_sc = 0.0;  // 2 / (fast + 1)
    double slow_sc = 0.0;  // 2 / (slow + 1)

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return er_period + 1; }
    void reset() {
        window.clear();
        value.reset();
    }
};

// Checks: any length 0, then fast >= slow. No length has an upper bound: the
// window of er_period + 1 doubles is reserved here.
// KAMA keeps only the smoothing constants of `fast` and `slow`, so it has
// nothing to print but its name.
inline const char* kama_repr(const KamaState&) { return "KAMA"; }

Result<KamaState> kama_state_new(std::uint64_t er_period, std::uint64_t fast, std::uint64_t slow);
inline std::optional<double> kama_update(KamaState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (!s.window.full()) return std::nullopt;
    const double oldest = s.window.oldest();
    // The path length is re-summed on every step on purpose: no running sum
    // whose drift would change the ratio over long streams.
    double volatility = -0.0;
    bool first = true;
    double prev_w = 0.0;
    s.window.for_each([&](double w) {
        if (!first) volatility = volatility + std::fabs(w - prev_w);
        first = false;
        prev_w = w;
    });
    const double er = volatility == 0.0 ? 0.0 : std::fabs(x - oldest) / volatility;
    double sc = (s.fast_sc - s.slow_sc) * er + s.slow_sc;
    sc = sc * sc;
    const double prev = s.value ? *s.value : oldest;
    const double out = sc * (x - prev) + prev;
    s.value = out;
    return out;
}
void kama_batch(KamaState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
