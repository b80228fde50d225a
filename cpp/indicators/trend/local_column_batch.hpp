// High/low/close column batches of the trend classes with the state held in a
// local for the length of the call (the output rows cannot alias a local, so
// the state's fields stay in registers instead of being stored and reloaded
// every row) and a steady loop of the class's own once it is warmed up. Rows
// and failures exactly as the candle-column loop gives them.
#pragma once
#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>

#include "core/batch.hpp"
#include "core/candle_columns.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/fast_batch.hpp"

namespace qx {

// The candle checks of a high/low/close row (open taken equal to close), as
// one test: finite prices, low <= high, close within [low, high].
[[gnu::always_inline]] inline bool hlc_row_ok(double h, double l, double c) {
    constexpr double MAX = 1.7976931348623157e308;
    return (__builtin_fabs(h) <= MAX) & (__builtin_fabs(l) <= MAX) & (__builtin_fabs(c) <= MAX) & (l <= h) &
           (c <= h) & (l <= c);
}

template <class Out>
constexpr std::size_t out_columns() {
    if constexpr (std::is_same_v<Out, std::span<double>>)
        return 1;
    else
        return Out::cols;
}

// Rows go through `Step` until `ready(state)` holds; then `steady(state, h,
// l, c, y, m)` takes rows while they pass the candle checks, writes their
// values from y on (as many per row as `out` has columns) and gives how many
// it took; the row loop takes over at the first row it did not take, so a
// failing row, its message and the rows before it are the loop's.
template <auto Step, class S, class Out, class Ready, class Steady>
Status phased_hlc_batch(S& s, std::span<const double> high, std::span<const double> low,
                        std::span<const double> close, Out out, Ready ready, Steady steady) {
    constexpr std::size_t N = out_columns<Out>();
    const std::size_t n = high.size();
    if (low.size() != n || close.size() != n) internal_error("every column must be equally long");
    std::span<double> flat;
    if constexpr (N == 1)
        flat = out;
    else
        flat = out.data;
    if (flat.size() != n * N) internal_error("batch output length must equal input length");
    double* y = flat.data();
    const auto rows = [&](std::size_t from, std::size_t to) {
        if constexpr (N == 1)
            return std::span<double>(y + from, to - from);
        else
            return Out{std::span<double>(y + from * N, (to - from) * N)};
    };
    Status st;
    LocalState<S> loc_guard(s);
    S& loc = loc_guard.local;
    run_flat([&] {
        std::size_t i = 0;
        for (; i < n && !ready(loc); ++i) {
            const ColumnSpans<Columns::HighLowClose> one{high.subspan(i, 1), low.subspan(i, 1), close.subspan(i, 1)};
            st = candle_column_batch<Columns::HighLowClose>(loc, one, rows(i, i + 1), inline_step<Step>);
            if (st.failed()) return;
        }
        if (i == n) return;
        i += steady(loc, high.data() + i, low.data() + i, close.data() + i, y + i * N, n - i);
        if (i == n) return;
        const ColumnSpans<Columns::HighLowClose> rest{high.subspan(i), low.subspan(i), close.subspan(i)};
        st = candle_column_batch<Columns::HighLowClose>(loc, rest, rows(i, n), inline_step<Step>);
    });
    return st;
}

}  // namespace qx
