#include "indicators/momentum/trix.hpp"

#include "core/batch.hpp"
#include "core/period.hpp"
#include "core/simd.hpp"

namespace qx {

Result<TrixState> trix_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    TrixState s;
    s.e1 = EmaState::with_period(period);
    s.e2 = EmaState::with_period(period);
    s.e3 = EmaState::with_period(period);
    s.period = period;
    return s;
}

namespace detail {
// The same loop built with the fused multiply-add instruction (trix_avx2.cpp).
void trix_batch_fma(TrixState& s, std::span<const double> in, std::span<double> out);
}  // namespace detail

// The library's fma is a call per use; processors with the instruction take
// the copy of the loop built with it. Both give the same doubles.
void trix_batch(TrixState& s, std::span<const double> in, std::span<double> out) {
    if (simd_level() != SimdLevel::Scalar) {
        detail::trix_batch_fma(s, in, out);
        return;
    }
    require_same_length(in.size(), out.size());
    detail::trix_batch_body(s, in, out);
}

}  // namespace qx
