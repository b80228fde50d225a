// A faster road through the candle-column batch, for classes whose rows are
// cheap enough that the row loop's bookkeeping shows: the rows, checks and
// failure rule of core/candle_columns.hpp, taken in blocks. Each block is first
// checked as a whole by the vector column check of core/simd.hpp; a block that
// passes runs the class's step on every row without the per-row checks, and a
// block with a bad row goes through the checked row loop, which applies the
// rows before the bad one and reports it. The loop works on a copy of the
// state held in a local with every call inlined: the build has
// -fno-strict-aliasing, so on the caller's state each output store could alias
// it and the fields would be reloaded on every row; a local whose address never
// escapes stays in registers. Steps that name fma get the instruction where
// the processor has it (run_route).
#pragma once
#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "core/batch.hpp"
#include "core/candle_columns.hpp"
#include "core/core_error.hpp"
#include "core/fast_batch.hpp"
#include "core/simd.hpp"

namespace qx {

namespace detail {

// Rows [b, e) pass every check their column set can fail: the set's columns
// stand in for the fields it synthesises, which gives the same verdict. A set
// without volume has a volume of 0, which passes, and is checked by the
// high/low/close test (finite high and low, low <= x <= high) over the prices
// it has: open and close lie between low and high, a lone close is finite.
template <Columns C>
bool column_block_valid(const ColumnSpans<C>& cols, std::size_t b, std::size_t e) {
    constexpr double MAX = std::numeric_limits<double>::max();
    const auto at = [&](std::size_t k) { return cols[k].subspan(b, e - b); };
    if constexpr (C == Columns::HighLow) {
        return validate_hlc_columns(at(0), at(1), at(1));
    } else if constexpr (C == Columns::HighLowClose) {
        return validate_hlc_columns(at(0), at(1), at(2));
    } else if constexpr (C == Columns::OpenHighLowClose) {
        return validate_hlc_columns(at(1), at(2), at(0)) && validate_hlc_columns(at(1), at(2), at(3));
    } else if constexpr (C == Columns::Close) {
        return validate_hlc_columns(at(0), at(0), at(0));
    } else if constexpr (C == Columns::Volume) {
        return validate_ohlcv_columns(at(0), at(0), at(0), at(0), at(0), MAX);
    } else if constexpr (C == Columns::CloseVolume) {
        return validate_ohlcv_columns(at(0), at(0), at(0), at(0), at(1), MAX);
    } else if constexpr (C == Columns::HighLowVolume) {
        return validate_ohlcv_columns(at(1), at(0), at(1), at(1), at(2), MAX);
    } else if constexpr (C == Columns::OpenCloseVolume) {
        return validate_ohlcv_columns(at(0), at(0), at(0), at(0), at(2), MAX) &&
               validate_ohlcv_columns(at(1), at(1), at(1), at(1), at(2), MAX);
    } else if constexpr (C == Columns::HighLowCloseVolume) {
        return validate_ohlcv_columns(at(2), at(0), at(1), at(2), at(3), MAX);
    } else {
        static_assert(C == Columns::OpenHighLowCloseVolume, "a column set of the row loop");
        return validate_ohlcv_columns(at(0), at(1), at(2), at(3), at(4), MAX);
    }
}

inline constexpr std::size_t COLUMN_BLOCK = 1024;

}  // namespace detail

// The first row that fails its column set's checks (n when none does), for
// routes that take the rows before it at once: blocks are checked whole by the
// vector column check and only a failing block is looked at row by row.
template <Columns C>
std::size_t first_bad_row(const ColumnSpans<C>& cols) {
    const std::size_t n = cols[0].size();
    for (std::size_t b = 0; b < n; b += detail::COLUMN_BLOCK) {
        const std::size_t e = n - b > detail::COLUMN_BLOCK ? b + detail::COLUMN_BLOCK : n;
        if (detail::column_block_valid<C>(cols, b, e)) continue;
        for (std::size_t i = b; i < e; ++i) {
            double v[ColumnSet<C>::K];
            for (std::size_t k = 0; k < ColumnSet<C>::K; ++k) v[k] = cols[k][i];
            if (candle_fails(ColumnSet<C>::row(v))) return i;
        }
    }
    return n;
}

// Rows [from, n) in blocks of COLUMN_BLOCK rows, each block checked whole by
// the vector column check: a block that passes goes to rows(b, e), and the
// first block that fails is left to the caller, whose checked row loop
// applies the rows before its bad row and reports that row. Returns the first
// row of that block (n when every block passed).
template <Columns C, class Run>
[[gnu::always_inline]] inline std::size_t valid_column_blocks(const ColumnSpans<C>& cols, std::size_t from,
                                                              Run&& rows) {
    const std::size_t n = cols[0].size();
    std::size_t b = from;
    while (b < n) {
        const std::size_t e = n - b > detail::COLUMN_BLOCK ? b + detail::COLUMN_BLOCK : n;
        if (!detail::column_block_valid<C>(cols, b, e)) break;
        rows(b, e);
        b = e;
    }
    return b;
}

// The whole batch of a class with rows of its own: inside the route, the
// blocks that valid_column_blocks passes go to rows(b, e); from the first
// block that fails on, the checked row loop over the candle step, which
// applies the rows before the bad row and reports that row.
template <Columns C, class S, class Step, class Run>
Status valid_blocks_then_step(S& s, const ColumnSpans<C>& cols, std::span<double> out, Step&& step, Run&& rows) {
    const std::size_t n = cols[0].size();
    std::size_t done = 0;
    run_route([&] { done = valid_column_blocks<C>(cols, 0, rows); });
    if (done == n) return Status::ok();
    ColumnSpans<C> rest;
    for (std::size_t k = 0; k < rest.size(); ++k) rest[k] = cols[k].subspan(done);
    return candle_column_batch<C>(s, rest, out.subspan(done), step);
}

// The error of a row that first_bad_row found.
template <Columns C>
CoreError row_error(const ColumnSpans<C>& cols, std::size_t i) {
    double v[ColumnSet<C>::K];
    for (std::size_t k = 0; k < ColumnSet<C>::K; ++k) v[k] = cols[k][i];
    const Candle c = ColumnSet<C>::row(v);
    return CoreError::invalid_candle(candle_problem(c.open, c.high, c.low, c.close, c.volume));
}

template <Columns C, auto Step, class S, class Out>
Status local_column_batch(S& s, const ColumnSpans<C>& cols, Out out) {
    using Set = ColumnSet<C>;
    constexpr std::size_t K = Set::K;
    const std::size_t n = cols[0].size();
    for (std::size_t k = 1; k < K; ++k)
        if (cols[k].size() != n) internal_error("every column must be equally long");
    constexpr bool rows = !std::is_same_v<Out, std::span<double>>;
    if constexpr (rows) {
        if (out.data.size() != n * Out::cols) internal_error("batch output length must equal input length");
    } else {
        require_same_length(n, out.size());
    }
    Status st;
    run_route([&] {
        LocalState<S> local_guard(s);
        S& local = local_guard.local;
        const double* col[K];
        for (std::size_t k = 0; k < K; ++k) col[k] = cols[k].data();
        for (std::size_t b = 0; b < n; b += detail::COLUMN_BLOCK) {
            const std::size_t e = n - b > detail::COLUMN_BLOCK ? b + detail::COLUMN_BLOCK : n;
            if (!detail::column_block_valid<C>(cols, b, e)) {
                ColumnSpans<C> rest;
                for (std::size_t k = 0; k < K; ++k) rest[k] = cols[k].subspan(b, e - b);
                if constexpr (rows)
                    st = candle_column_batch<C>(local, rest, Out{out.data.subspan(b * Out::cols, (e - b) * Out::cols)},
                                                inline_step<Step>);
                else
                    st = candle_column_batch<C>(local, rest, out.subspan(b, e - b), inline_step<Step>);
                if (st.failed()) break;
                continue;
            }
            for (std::size_t i = b; i < e; ++i) {
                double v[K];
                for (std::size_t k = 0; k < K; ++k) v[k] = col[k][i];
                const auto r = Step(local, Set::row(v));
                if constexpr (rows) {
                    double* row = out.row(i);
                    for (std::size_t j = 0; j < Out::cols; ++j) row[j] = r ? (*r)[j] : NO_VALUE;
                } else {
                    out[i] = r ? *r : NO_VALUE;
                }
            }
        }
    });
    return st;
}

namespace detail {
template <class F>
struct column_step;
template <class S>
struct column_step<std::optional<double> (*)(S&, const Candle&)> {
    using state = S;
    using out = std::span<double>;
};
template <class S, std::size_t N>
struct column_step<std::optional<std::array<double, N>> (*)(S&, const Candle&)> {
    using state = S;
    using out = Rows<N>;
};
template <auto Step>
using column_state_t = typename column_step<decltype(Step)>::state;
template <auto Step>
using column_out_t = typename column_step<decltype(Step)>::out;
}  // namespace detail

// The batch function of a class description's candle_batch_local<C, &step>():
// `column_batch_of<C, &step>()` is batch(<columns of C>) over the candle step.
using ColumnIn = std::span<const double>;
template <Columns C, auto Step>
Status column_batch1(detail::column_state_t<Step>& s, ColumnIn a, detail::column_out_t<Step> out) {
    return local_column_batch<C, Step>(s, {a}, out);
}
template <Columns C, auto Step>
Status column_batch2(detail::column_state_t<Step>& s, ColumnIn a, ColumnIn b, detail::column_out_t<Step> out) {
    return local_column_batch<C, Step>(s, {a, b}, out);
}
template <Columns C, auto Step>
Status column_batch3(detail::column_state_t<Step>& s, ColumnIn a, ColumnIn b, ColumnIn c,
                     detail::column_out_t<Step> out) {
    return local_column_batch<C, Step>(s, {a, b, c}, out);
}
template <Columns C, auto Step>
Status column_batch4(detail::column_state_t<Step>& s, ColumnIn a, ColumnIn b, ColumnIn c, ColumnIn d,
                     detail::column_out_t<Step> out) {
    return local_column_batch<C, Step>(s, {a, b, c, d}, out);
}
template <Columns C, auto Step>
Status column_batch5(detail::column_state_t<Step>& s, ColumnIn a, ColumnIn b, ColumnIn c, ColumnIn d, ColumnIn e,
                     detail::column_out_t<Step> out) {
    return local_column_batch<C, Step>(s, {a, b, c, d, e}, out);
}
template <Columns C, auto Step>
constexpr auto column_batch_of() {
    constexpr std::size_t K = ColumnSet<C>::K;
    if constexpr (K == 1) return &column_batch1<C, Step>;
    else if constexpr (K == 2) return &column_batch2<C, Step>;
    else if constexpr (K == 3) return &column_batch3<C, Step>;
    else if constexpr (K == 4) return &column_batch4<C, Step>;
    else return &column_batch5<C, Step>;
}

}  // namespace qx
