#include "indicators/momentum/pmo.hpp"

#include "core/batch.hpp"
#include "core/simd.hpp"
#include "indicators/momentum/local_batch.hpp"

namespace qx {

Result<PmoState> pmo_state_new(std::uint64_t smoothing1, std::uint64_t smoothing2) {
    if (smoothing1 == 0 || smoothing2 == 0) return CoreError::period_zero();
    if (smoothing1 < 2 || smoothing2 < 2) return CoreError::invalid_period("PMO smoothing periods must be >= 2");
    PmoState s;
    s.first = EmaState::with_alpha(1, 2.0 / static_cast<double>(smoothing1));
    s.second = EmaState::with_alpha(1, 2.0 / static_cast<double>(smoothing2));
    s.smoothing1 = smoothing1;
    s.smoothing2 = smoothing2;
    return s;
}

namespace detail {
// The same loop built with the fused multiply-add instruction (pmo_avx2.cpp).
void pmo_batch_fma(PmoState& s, std::span<const double> in, std::span<double> out);
}  // namespace detail

// The library's fma is a call per use; processors with the instruction take
// the copy of the loop built with it. Both give the same doubles.
void pmo_batch(PmoState& s, std::span<const double> in, std::span<double> out) {
    if (simd_level() != SimdLevel::Scalar) {
        detail::pmo_batch_fma(s, in, out);
        return;
    }
    detail::local_batch<PmoState, pmo_update>(s, in, out);
}

}  // namespace qx
