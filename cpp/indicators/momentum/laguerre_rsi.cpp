#include "indicators/momentum/laguerre_rsi.hpp"

#include "core/batch.hpp"

namespace qx {

Result<LaguerreRsiState> laguerre_rsi_state_new(double gamma) {
    if (!is_finite(gamma) || gamma < 0.0 || gamma > 1.0)
        return CoreError::invalid_period(LAGUERRE_GAMMA_MESSAGE);
    LaguerreRsiState s;
    s.gamma = gamma;
    s.one_minus_gamma = 1.0 - gamma;
    return s;
}

// The step over a copy of the small record held in locals, so its fields stay
// in registers across the stores into `out`; written back at the end.
void laguerre_rsi_batch(LaguerreRsiState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    LaguerreRsiState l = s;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::optional<double> v = laguerre_rsi_update(l, in[i]);
        out[i] = v ? *v : NO_VALUE;
    }
    s = l;
}

}  // namespace qx
