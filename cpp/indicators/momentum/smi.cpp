#include "indicators/momentum/smi.hpp"

#include "core/candle_columns.hpp"
#include "core/period.hpp"
#include "core/simd.hpp"

namespace qx {

Result<SmiState> smi_state_new(std::uint64_t period, std::uint64_t d_period, std::uint64_t d2_period) {
    if (period == 0 || d_period == 0 || d2_period == 0) return CoreError::period_zero();
    SmiState s;
    s.window = RangeWindow<false>(period);
    if (d_period > MAX_PERIOD || d2_period > MAX_PERIOD) return max_period_error();
    s.distance = EmaState::with_period(d_period);
    s.distance2 = EmaState::with_period(d2_period);
    s.range = EmaState::with_period(d_period);
    s.range2 = EmaState::with_period(d2_period);
    s.period = period;
    s.d_period = d_period;
    s.d2_period = d2_period;
    return s;
}

namespace {

Status smi_rows(SmiState& s, const ColumnSpans<Columns::HighLowClose>& cols, std::span<double> out) {
    return candle_column_batch<Columns::HighLowClose>(s, cols, out,
                                                      [](SmiState& st, const Candle& c) { return smi_update(st, c); });
}

// The same loop with every call inlined into a body built for AVX2 + FMA, so
// std::fma becomes the instruction. Only this function's code uses the
// instructions; the inline functions keep their ordinary copies.
[[gnu::target("avx2,fma"), gnu::flatten]] Status smi_rows_fma(SmiState& s,
                                                               const ColumnSpans<Columns::HighLowClose>& cols,
                                                               std::span<double> out) {
    return smi_rows(s, cols, out);
}

}  // namespace

Status smi_batch(SmiState& s, std::span<const double> high, std::span<const double> low,
                 std::span<const double> close, std::span<double> out) {
    const ColumnSpans<Columns::HighLowClose> cols{high, low, close};
    if (simd_level() != SimdLevel::Scalar) return smi_rows_fma(s, cols, out);
    return smi_rows(s, cols, out);
}

}  // namespace qx
