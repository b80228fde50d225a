/*
 * Validates the percentage, which must be finite and strictly inside (0, 100), and leaves the rest
 * at defaults.
 */
#include "indicators/trend/nrtr.hpp"

#include "core/numeric.hpp"

namespace qx {

Result<NrtrState> nrtr_state_new(double pct) {
    if (!(is_finite(pct) && pct > 0.0 && pct < 100.0))
        return CoreError::invalid_parameter("NRTR percentage must be in (0, 100)");
    NrtrState s;
    s.pct = pct;
    return s;
}

}  // namespace qx
