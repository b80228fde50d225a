// TSI's exact batch built with -mavx2 -mfma (and -ffp-contract=off): the
// only fused operations are the explicit std::fma of the exponential stages,
// now one instruction each. Everything the loop calls is inlined (flatten), so no
// function compiled for this instruction set is shared with other units.
#include "indicators/momentum/tsi.hpp"

#include "core/batch.hpp"

namespace qx::detail {

[[gnu::flatten]] void tsi_batch_fma(TsiState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    tsi_batch_body(s, in, out);
}

}  // namespace qx::detail
