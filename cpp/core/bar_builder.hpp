// Bar builders: classes whose input completes zero, one or several bars
// instead of giving one value. A bar is a record (a std::tuple of doubles, a
// signed 8-bit direction or an unsigned count); a step appends the bars an
// input completes to an emission list, and the column batch collects the bars
// of all rows into one growable row-major buffer whose row count is the
// number of bars, not the number of inputs.
#pragma once
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/candle.hpp"
#include "core/candle_columns.hpp"
#include "core/core_error.hpp"

namespace qx {

// The emission list of one step: empty, and free of allocation, until the
// first bar is appended.
template <class Bar>
using Bars = std::vector<Bar>;

// A builder step: `Status step(S&, X, Bars<Bar>&)` or the same returning
// void, with X a close (double) or a validated candle. A failing step leaves
// the state as it was and appends nothing.
template <class F>
struct BuilderStep;
template <class R, class S, class X, class Bar>
struct BuilderStep<R (*)(S&, X, Bars<Bar>&)> {
    using state = S;
    using input = std::remove_cvref_t<X>;
    using bar = Bar;
    static constexpr bool takes_candle = std::is_same_v<input, Candle>;
    static constexpr std::size_t width = std::tuple_size_v<Bar>;
};

// Runs a step on a validated row candle; a close step gets the candle's close.
template <auto Step, class S, class Bar>
inline Status run_builder_step(S& s, const Candle& c, Bars<Bar>& out) {
    using T = BuilderStep<decltype(Step)>;
    auto call = [&] {
        if constexpr (T::takes_candle)
            return Step(s, c, out);
        else
            return Step(s, c.close, out);
    };
    if constexpr (std::is_void_v<decltype(call())>) {
        call();
        return Status::ok();
    } else {
        return call();
    }
}

// Writes one bar as doubles (a direction as 1.0 or -1.0, a count as its value).
template <class Bar>
inline void bar_to_row(const Bar& b, double* row) {
    std::apply(
        [row](const auto&... m) {
            std::size_t j = 0;
            ((row[j++] = static_cast<double>(m)), ...);
        },
        b);
}

// The row loop of a builder's column batch. Each row is checked as update
// checks its input and stepped; the bars go to `cells` (a vector of doubles,
// grown as bars arrive). At the first invalid row or failing step the error
// is returned: the rows before it stay applied to the state, and the caller
// discards the cells. Columns are equally long (the caller checked).
template <Columns C, auto Step, class S, class Cells>
Status builder_column_batch(S& s, const ColumnSpans<C>& cols, Cells& cells) {
    using Set = ColumnSet<C>;
    using T = BuilderStep<decltype(Step)>;
    const std::size_t n = cols[0].size();
    for (std::size_t k = 1; k < Set::K; ++k)
        if (cols[k].size() != n) internal_error("every column must be equally long");
    const double* col[Set::K];
    for (std::size_t k = 0; k < Set::K; ++k) col[k] = cols[k].data();
    Bars<typename T::bar> bars;
    for (std::size_t i = 0; i < n; ++i) {
        double v[Set::K];
        for (std::size_t k = 0; k < Set::K; ++k) v[k] = col[k][i];
        const Candle c = Set::row(v);
        if (candle_fails(c)) [[unlikely]]
            return CoreError::invalid_candle(candle_problem(c.open, c.high, c.low, c.close, c.volume));
        Status st = run_builder_step<Step>(s, c, bars);
        if (st.failed()) [[unlikely]]
            return st;
        for (const auto& b : bars) {
            double row[T::width];
            bar_to_row(b, row);
            cells.insert(cells.end(), row, row + T::width);
        }
        bars.clear();
    }
    return Status::ok();
}

}  // namespace qx
