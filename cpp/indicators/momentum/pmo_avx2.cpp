// PMO's exact batch built with -mavx2 -mfma (and -ffp-contract=off): the
// only fused operations are the explicit std::fma of the exponential stages,
// now one instruction each. Everything the loop calls is inlined (flatten), so no
// function compiled for this instruction set is shared with other units.
#include "indicators/momentum/pmo.hpp"

#include "indicators/momentum/local_batch.hpp"

namespace qx::detail {

[[gnu::flatten]] void pmo_batch_fma(PmoState& s, std::span<const double> in, std::span<double> out) {
    local_batch<PmoState, pmo_update>(s, in, out);
}

}  // namespace qx::detail
