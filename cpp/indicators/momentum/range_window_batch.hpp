// The high/low/close column batch of a class built on a RangeWindow
// (WilliamsR, Stochastic, SMI): its blocks through range_window_blocks, in the
// copy built for processors with fused multiply-add where there is one, then
// the row loop with the class's own step from the first block that failed its
// candle checks on, so the failing row, its message and the rows before it
// are the row loop's.
#pragma once
#include <cstddef>
#include <span>
#include <type_traits>

#include "core/candle_columns.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/fast_batch.hpp"
#include "indicators/momentum/window_extremes.hpp"

namespace qx {

// `rows(b, m, first, hh, ll)` as range_window_blocks gives it; `step(state,
// candle)` the class's update step. `out` is a std::span<double> or Rows<N>.
template <class S, bool NewerWinsTies, class Out, class BlockRows, class Step>
Status range_window_column_batch(S& s, RangeWindow<NewerWinsTies>& w, std::span<const double> high,
                                 std::span<const double> low, std::span<const double> close, Out out,
                                 BlockRows&& rows, Step step) {
    const std::size_t n = high.size();
    if (low.size() != n || close.size() != n) internal_error("every column must be equally long");
    if constexpr (std::is_same_v<Out, std::span<double>>) {
        require_same_length(n, out.size());
    } else {
        if (out.data.size() != n * Out::cols) internal_error("batch output length must equal input length");
    }
    std::size_t i = 0;
    run_route([&] { i = range_window_blocks(w, high, low, close, rows); });
    if (i == n) return Status::ok();
    const ColumnSpans<Columns::HighLowClose> rest{high.subspan(i), low.subspan(i), close.subspan(i)};
    if constexpr (std::is_same_v<Out, std::span<double>>)
        return candle_column_batch<Columns::HighLowClose>(s, rest, out.subspan(i), step);
    else
        return candle_column_batch<Columns::HighLowClose>(s, rest, Out{out.data.subspan(i * Out::cols)}, step);
}

}  // namespace qx
