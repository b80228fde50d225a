#include "indicators/momentum/tsi.hpp"

#include "core/batch.hpp"
#include "core/period.hpp"
#include "core/simd.hpp"

namespace qx {

Result<TsiState> tsi_state_new(std::uint64_t long_period, std::uint64_t short_period) {
    if (long_period == 0 || short_period == 0) return CoreError::period_zero();
    if (long_period > MAX_PERIOD || short_period > MAX_PERIOD) return max_period_error();
    TsiState s;
    s.change_long = EmaState::with_period(long_period);
    s.change_short = EmaState::with_period(short_period);
    s.abs_long = EmaState::with_period(long_period);
    s.abs_short = EmaState::with_period(short_period);
    s.long_period = long_period;
    s.short_period = short_period;
    return s;
}

namespace detail {
// The same loop built with the fused multiply-add instruction (tsi_avx2.cpp).
void tsi_batch_fma(TsiState& s, std::span<const double> in, std::span<double> out);
}  // namespace detail

// The library's fma is a call per use; processors with the instruction take
// the copy of the loop built with it. Both give the same doubles.
void tsi_batch(TsiState& s, std::span<const double> in, std::span<double> out) {
    if (simd_level() != SimdLevel::Scalar) {
        detail::tsi_batch_fma(s, in, out);
        return;
    }
    require_same_length(in.size(), out.size());
    detail::tsi_batch_body(s, in, out);
}

}  // namespace qx
