#include "indicators/momentum/wave_pm.hpp"

#include "core/batch.hpp"
#include "core/period.hpp"
#include "core/simd.hpp"

namespace qx {

Result<WavePmState> wave_pm_state_new(std::uint64_t length, std::uint64_t smoothing) {
    if (auto e = check_period(length)) return *e;
    WavePmState s;
    s.window = WindowRing<double>(length + 1);
    // A failing test here releases the window with `s`.
    if (auto e = check_period(smoothing)) return *e;
    s.power = EmaState::with_period(length);
    s.smooth = EmaState::with_period(smoothing);
    s.length = length;
    s.smoothing = smoothing;
    return s;
}

namespace detail {
// The same loop built with the fused multiply-add instruction (wave_pm_avx2.cpp).
void wave_pm_batch_fma(WavePmState& s, std::span<const double> in, std::span<double> out);
}  // namespace detail

// The library's fma is a call per use; processors with the instruction take
// the copy of the loop built with it. Both give the same doubles.
void wave_pm_batch(WavePmState& s, std::span<const double> in, std::span<double> out) {
    if (simd_level() != SimdLevel::Scalar) {
        detail::wave_pm_batch_fma(s, in, out);
        return;
    }
    default_batch(s, in, out, wave_pm_update);
}

}  // namespace qx
