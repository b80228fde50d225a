/*
 * Builds and batch-runs EmpiricalModeDecomposition. The constructor checks period and fraction,
 * takes band-pass coefficients for the period, sizes the band ring to 2 * period and the extremes'
 * rings to 50, and records whether the filter fades.
 */
#include "indicators/cycles/empirical_mode_decomposition.hpp"

#include "core/batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<EmdState> emd_state_new(std::uint64_t period, double fraction) {
    if (auto e = check_period(period)) return *e;
    // NaN fails the negated test, as do 0 and negatives; 1.0 itself is accepted.
    if (!(is_finite(fraction) && fraction > 0.0 && fraction <= 1.0))
        return CoreError::invalid_period("fraction must be in (0, 1]");
    EmdState s;
    s.period = period;
    s.fraction = fraction;
    const auto c = band_pass_coefficients(period, 1.2566370614359172);  // 4pi * 0.1
    s.alpha = c.alpha;
    s.beta = c.beta;
    s.fades = std::fabs(c.beta) < 1.0;
    s.band = WindowRing<double>(checked_mul(period, 2));
    s.peaks = WindowRing<double>(EMD_EXTREMES);
    s.valleys = WindowRing<double>(EMD_EXTREMES);
    return s;
}

void emd_batch(EmdState& s, std::span<const double> in, std::span<double> out) {
    local_batch(s, in, out, inline_step<&emd_update>);
}

}  // namespace qx
