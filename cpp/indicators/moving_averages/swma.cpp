/*
 * Sine-weighted moving average: construction computes one weight per window slot from a sine arch,
 * plus their sum. Each finite input is pushed into the ring; once it is full, the weighted sum
 * divided by the weight sum is returned.
 */
#include "indicators/moving_averages/swma.hpp"

#include <cmath>

#include "core/batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<SwmaState> swma_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    SwmaState s;
    s.period = period;
    // With c = period + 1 every argument lies strictly inside (0, π), so all weights are positive;
    // period 3 gives sin(π/4), sin(π/2), sin(3π/4).
    const double c = static_cast<double>(period) + 1.0;
    s.weights.resize(static_cast<std::size_t>(period));
    double sum = -0.0;
    // Each weight on its own: w(i) and w(n - 1 - i) may differ in the last
    // place and are used as computed.
    for (std::size_t i = 0; i < s.weights.size(); ++i) {
        s.weights[i] = std::sin(((static_cast<double>(i) + 1.0) * 3.141592653589793) / c);
        sum = sum + s.weights[i];
    }
    s.weight_sum = sum;
    s.window = WindowRing<double>(period);
    return s;
}

std::optional<double> swma_update(SwmaState& s, double x) {
    // A non-finite input is dropped without touching the window.
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (!s.window.full()) return std::nullopt;
    double dot = -0.0;
    std::size_t i = 0;
    s.window.for_each([&](double v) { dot = dot + v * s.weights[i++]; });
    return dot / s.weight_sum;
}

void swma_batch_into(SwmaState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, swma_update);
}

}  // namespace qx
