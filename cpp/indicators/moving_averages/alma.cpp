/*
 * Computes the Arnaud Legoux average as a dot product of a full window with Gaussian weights that
 * are fixed when the state is built. alma_state_new checks the period, the offset and sigma, then
 * normalises the bell so its weights sum to one. alma_update skips non-finite inputs and gives a
 * value only once the window is full.
 */
#include "indicators/moving_averages/alma.hpp"

#include <cmath>

#include "core/batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<AlmaState> alma_state_new(std::uint64_t period, double offset, double sigma) {
    if (auto e = check_period(period)) return *e;
    if (!is_finite(offset) || offset < 0.0 || offset > 1.0)
        return CoreError::invalid_period("ALMA offset must be a finite value in [0, 1]");
    if (!is_finite(sigma) || !(sigma > 0.0))
        return CoreError::invalid_period("ALMA sigma must be a finite positive value");
    AlmaState s;
    s.period = period;
    s.offset = offset;
    s.sigma = sigma;
    const double n = static_cast<double>(period);
    // m is the bell's centre and d its spread; with period 9, offset 0.85 and sigma 6, m = 6.8, q
    // = 1.5 and d = 4.5.
    const double m = (n - 1.0) * offset;
    const double q = n / sigma;
    const double d = (q + q) * q;
    s.weights.resize(static_cast<std::size_t>(period));
    double total = -0.0;
    for (std::size_t i = 0; i < s.weights.size(); ++i) {
        const double t = static_cast<double>(i) - m;
        s.weights[i] = std::exp((-t * t) / d);
        total = total + s.weights[i];
    }
    // Weights that all underflow leave a zero total and NaN weights; that is
    // the honest result of such a bell and is not papered over.
    for (double& w : s.weights) w = w / total;
    s.window = WindowRing<double>(period);
    return s;
}

std::optional<double> alma_update(AlmaState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.window.push(x);
    if (!s.window.full()) return std::nullopt;
    double acc = 0.0;
    std::size_t i = 0;
    // The window is visited oldest first, so weights[i] meets the i-th oldest input; i starts from
    // zero on every call.
    s.window.for_each([&](double v) { acc = acc + s.weights[i++] * v; });
    s.value = acc;
    return acc;
}

void alma_batch(AlmaState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, alma_update);
}

}  // namespace qx
