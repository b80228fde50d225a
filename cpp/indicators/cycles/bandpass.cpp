/*
 * Builds a band-pass state from a period and bandwidth, accepting the pair only when its derived
 * coefficient keeps the filter finite, and runs the inline update over a column.
 */
#include "indicators/cycles/bandpass.hpp"

#include <cmath>

#include "core/batch.hpp"
#include "core/period.hpp"

namespace qx {

BandPassCoefficients band_pass_coefficients(std::uint64_t period, double four_pi_bandwidth) {
    const double p = static_cast<double>(period);
    const double beta = std::cos(6.283185307179586 / p);
    const double gamma = 1.0 / std::cos(four_pi_bandwidth / p);
    // For gamma above 1, alpha lies in (0, 1); a small bandwidth puts gamma near 1 and alpha near
    // 1.
    const double alpha = gamma - std::sqrt(gamma * gamma - 1.0);
    return {alpha, beta, gamma};
}

Result<BandpassState> bandpass_state_new(std::uint64_t period, double bandwidth) {
    if (auto e = check_period(period)) return *e;
    if (!(is_finite(bandwidth) && bandwidth > 0.0 && bandwidth < 1.0))
        return CoreError::invalid_parameter("bandpass bandwidth must be in (0, 1)");
    // Refused from the coefficient itself, so that exactly the pairs whose
    // filter stays finite are built.
    const auto c = band_pass_coefficients(period, 12.566370614359172 * bandwidth);
    // A cosine of zero makes gamma infinite and a negative cosine makes it negative, so both are
    // refused; the negated test also catches NaN.
    if (!(c.gamma > 0.0 && is_finite(c.gamma)))
        return CoreError::invalid_parameter("bandpass needs cos(4 * pi * bandwidth / period) > 0");
    BandpassState s;
    s.period = period;
    s.bandwidth = bandwidth;
    s.alpha = c.alpha;
    s.beta = c.beta;
    return s;
}

void bandpass_batch(BandpassState& s, std::span<const double> in, std::span<double> out) {
    local_batch(s, in, out, inline_step<&bandpass_update>);
}

}  // namespace qx
