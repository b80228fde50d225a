#include "indicators/momentum/rsx.hpp"

#include "core/batch.hpp"
#include "core/period.hpp"

namespace qx {

RsxState rsx_with_length(std::uint64_t length) {
    RsxState s;
    s.length = length;
    s.alpha = 3.0 / (static_cast<double>(length) + 2.0);
    s.beta = 1.0 - s.alpha;
    return s;
}

Result<RsxState> rsx_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    return rsx_with_length(period);
}

// Rebuilt from the length exactly as the constructor builds it.
void RsxState::reset() { *this = rsx_with_length(length); }

// The step over a copy of the small record held in locals, so its fields stay
// in registers across the stores into `out`; written back at the end.
void rsx_batch(RsxState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    RsxState l = s;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::optional<double> v = rsx_update(l, in[i]);
        out[i] = v ? *v : NO_VALUE;
    }
    s = l;
}

}  // namespace qx
