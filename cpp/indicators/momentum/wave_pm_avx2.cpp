// WAVE_PM's exact batch built with -mavx2 -mfma (and -ffp-contract=off): the
// only fused operations are the explicit std::fma of the exponential stages,
// now one instruction each. Everything the loop calls is inlined (flatten) except
// the library's exp, so no function compiled for this instruction set is
// shared with other units.
#include "indicators/momentum/wave_pm.hpp"

#include "core/batch.hpp"

namespace qx::detail {

[[gnu::flatten]] void wave_pm_batch_fma(WavePmState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::optional<double> v = wave_pm_update(s, in[i]);
        out[i] = v ? *v : NO_VALUE;
    }
}

}  // namespace qx::detail
