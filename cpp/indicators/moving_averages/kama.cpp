#include "indicators/moving_averages/kama.hpp"

#include <cmath>

#include "core/batch.hpp"
#include "core/numeric.hpp"

namespace qx {

Result<KamaState> kama_state_new(std::uint64_t er_period, std::uint64_t fast, std::uint64_t slow) {
    if (er_period == 0 || fast == 0 || slow == 0) return CoreError::period_zero();
    if (fast >= slow) return CoreError::invalid_period("KAMA fast period must be strictly less than slow");
    KamaState s;
    s.er_period = er_period;
    s.window = WindowRing<double>(checked_add(er_period, 1));
    s.fast_sc = 2.0 / (static_cast<double>(fast) + 1.0);
    s.slow_sc = 2.0 / (static_cast<double>(slow) + 1.0);
    return s;
}

std::optional<double> kama_update(KamaState& s, double x) {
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

void kama_batch(KamaState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, kama_update);
}

}  // namespace qx
