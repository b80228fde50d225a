/*
 * Builds the Kase permission stochastic state and runs its high, low, close column batch. Each
 * batch call picks one of two copies of the same row loop: an ordinary build, or one compiled for
 * AVX2 with fused multiply-add. Both copies run the same update on each row.
 */
#include "indicators/momentum/kase_permission_stochastic.hpp"

#include "core/candle_columns.hpp"
#include "core/period.hpp"
#include "core/simd.hpp"

namespace qx {

Result<KasePermissionStochasticState> kase_permission_stochastic_state_new(std::uint64_t length, std::uint64_t smooth) {
    if (auto e = check_period(length)) return *e;
    KasePermissionStochasticState s;
    s.window = RangeWindow<false>(length);
    // Smooth is checked only after the window is built, so a bad length is the error reported even
    // when smooth is also bad.
    if (auto e = check_period(smooth)) return *e;
    s.fast = EmaState::with_period(smooth);
    s.slow = EmaState::with_period(smooth);
    s.length = length;
    s.smooth = smooth;
    return s;
}

namespace {

using Hlc = ColumnSpans<Columns::HighLowClose>;

// Two outputs per row, fast then slow, through the shared candle-column loop.
Status kase_rows(KasePermissionStochasticState& s, const Hlc& cols, Rows<2> out) {
    return candle_column_batch<Columns::HighLowClose>(
        s, cols, out, [](KasePermissionStochasticState& st, const Candle& c) {
            return kase_permission_stochastic_update(st, c);
        });
}

// The same loop with every call inlined into a body built for AVX2 + FMA, so
// std::fma becomes the instruction; the inline functions keep their ordinary
// copies.
[[gnu::target("avx2,fma"), gnu::flatten]] Status kase_rows_fma(KasePermissionStochasticState& s, const Hlc& cols,
                                                                Rows<2> out) {
    return kase_rows(s, cols, out);
}

}  // namespace

Status kase_permission_stochastic_batch(KasePermissionStochasticState& s, std::span<const double> high,
                                        std::span<const double> low, std::span<const double> close, Rows<2> out) {
    const Hlc cols{high, low, close};
    // Any level other than Scalar takes the AVX2 and FMA copy.
    if (simd_level() != SimdLevel::Scalar) return kase_rows_fma(s, cols, out);
    return kase_rows(s, cols, out);
}

}  // namespace qx
