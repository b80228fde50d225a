// Candle-column batches: the one row loop every candle class with column
// batches runs. A column set names the columns a batch takes, how the candle
// fields it does not take are synthesised, and the equal-length text; the loop
// forms each row candle, checks it, and feeds it to the class's own step.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <type_traits>

#include "core/batch.hpp"
#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"

namespace qx {

enum class Columns {
    CloseVolume,
    Volume,
    HighLow,
    HighLowClose,
    HighLowVolume,
    OpenCloseVolume,
    HighLowCloseVolume,
    OpenHighLowClose,
    OpenHighLowCloseVolume,
    Close,
    OpenHighLowCloseThenVolume,
};

template <Columns C>
struct ColumnSet;

// Each set: K columns in signature order, the signature's parameter text, the
// equal-length message (nullptr: a single column has no length check) and the
// row candle. The synthesised fields make the checks a set cannot fail pass, so
// the full six-check order gives each set exactly its own subset.
template <>
struct ColumnSet<Columns::CloseVolume> {
    static constexpr std::size_t K = 2;
    static constexpr const char* params = "close, volume";
    static constexpr const char* equal_length = "close and volume must be equal length";
    static Candle row(const double* v) { return {v[0], v[0], v[0], v[0], v[1], 0}; }
};
template <>
struct ColumnSet<Columns::Volume> {
    static constexpr std::size_t K = 1;
    static constexpr const char* params = "volume";
    static constexpr const char* equal_length = nullptr;
    static Candle row(const double* v) { return {0.0, 0.0, 0.0, 0.0, v[0], 0}; }
};
template <>
struct ColumnSet<Columns::HighLow> {
    static constexpr std::size_t K = 2;
    static constexpr const char* params = "high, low";
    static constexpr const char* equal_length = "high and low must be equal length";
    static Candle row(const double* v) { return {v[1], v[0], v[1], v[1], 0.0, 0}; }
};
template <>
struct ColumnSet<Columns::HighLowClose> {
    static constexpr std::size_t K = 3;
    static constexpr const char* params = "high, low, close";
    static constexpr const char* equal_length = "high, low, close must be equal length";
    static Candle row(const double* v) { return {v[2], v[0], v[1], v[2], 0.0, 0}; }
};
template <>
struct ColumnSet<Columns::HighLowVolume> {
    static constexpr std::size_t K = 3;
    static constexpr const char* params = "high, low, volume";
    static constexpr const char* equal_length = "high, low, volume must be equal length";
    static Candle row(const double* v) { return {v[1], v[0], v[1], v[1], v[2], 0}; }
};
template <>
struct ColumnSet<Columns::OpenCloseVolume> {
    static constexpr std::size_t K = 3;
    static constexpr const char* params = "open, close, volume";
    static constexpr const char* equal_length = "open, close, volume must be equal length";
    // max/min written out so a NaN price still reaches the finiteness check.
    static Candle row(const double* v) {
        const double hi = v[0] > v[1] ? v[0] : v[1];
        const double lo = v[0] < v[1] ? v[0] : v[1];
        return {v[0], hi, lo, v[1], v[2], 0};
    }
};
template <>
struct ColumnSet<Columns::HighLowCloseVolume> {
    static constexpr std::size_t K = 4;
    static constexpr const char* params = "high, low, close, volume";
    static constexpr const char* equal_length = "high, low, close, volume must be equal length";
    static Candle row(const double* v) { return {v[2], v[0], v[1], v[2], v[3], 0}; }
};
template <>
struct ColumnSet<Columns::OpenHighLowClose> {
    static constexpr std::size_t K = 4;
    static constexpr const char* params = "open, high, low, close";
    static constexpr const char* equal_length = "open, high, low, close must be equal length";
    static Candle row(const double* v) { return {v[0], v[1], v[2], v[3], 0.0, 0}; }
};
template <>
struct ColumnSet<Columns::OpenHighLowCloseVolume> {
    static constexpr std::size_t K = 5;
    static constexpr const char* params = "open, high, low, close, volume";
    static constexpr const char* equal_length = "open, high, low, close, volume must be equal length";
    static Candle row(const double* v) { return {v[0], v[1], v[2], v[3], v[4], 0}; }
};

// One close column: the row candle repeats the close in every price, so the
// only check that can fail is the finiteness of the prices.
template <>
struct ColumnSet<Columns::Close> {
    static constexpr std::size_t K = 1;
    static constexpr const char* params = "close";
    static constexpr const char* equal_length = nullptr;
    static Candle row(const double* v) { return {v[0], v[0], v[0], v[0], 0.0, 0}; }
};

// The length of a column set is compared in stages: the first `columns`
// columns among themselves, each stage with its own text. A set without
// `stages` has one stage over all its columns.
struct LengthStage {
    std::size_t columns;
    const char* equal_length;
};

// Open, high, low, close and volume whose lengths are compared price columns
// first, then volume against them.
template <>
struct ColumnSet<Columns::OpenHighLowCloseThenVolume> {
    static constexpr std::size_t K = 5;
    static constexpr const char* params = "open, high, low, close, volume";
    static constexpr const char* equal_length = "open, high, low, close, volume must be equal length";
    static constexpr std::array<LengthStage, 2> stages{
        {{4, "open, high, low, close must be equal length"}, {5, equal_length}}};
    static Candle row(const double* v) { return {v[0], v[1], v[2], v[3], v[4], 0}; }
};

template <Columns C>
constexpr auto length_stages() {
    if constexpr (requires { ColumnSet<C>::stages; })
        return ColumnSet<C>::stages;
    else
        return std::array<LengthStage, 1>{{{ColumnSet<C>::K, ColumnSet<C>::equal_length}}};
}

template <Columns C>
using ColumnSpans = std::array<std::span<const double>, ColumnSet<C>::K>;

// Branch-free "this candle fails one of candle_problem's checks": one test
// per row instead of a chain of branches; which check failed is asked of
// candle_problem only for a failing row. A NaN fails the magnitude test.
inline bool candle_fails(const Candle& c) {
    constexpr double MAX = 1.7976931348623157e308;
    const bool finite = (__builtin_fabs(c.open) <= MAX) & (__builtin_fabs(c.high) <= MAX) &
                        (__builtin_fabs(c.low) <= MAX) & (__builtin_fabs(c.close) <= MAX) &
                        (__builtin_fabs(c.volume) <= MAX);
    const bool ordered = (c.volume >= 0.0) & (c.low <= c.high) & (c.open <= c.high) & (c.close <= c.high) &
                         (c.low <= c.open) & (c.low <= c.close);
    return !(finite & ordered);
}

// The row loop. `step(state, candle)` gives std::optional<double> (out is a
// std::span<double>) or a row of N values, whole or partial (out is Rows<N>;
// see write_row in core/batch.hpp).
// Rows before a failing one stay applied; the failing row and those after it
// are not. Columns are equally long (the caller checked).
template <Columns C, class S, class Step, class Out>
Status candle_column_batch(S& s, const ColumnSpans<C>& cols, Out out, Step&& step) {
    using Set = ColumnSet<C>;
    const std::size_t n = cols[0].size();
    for (std::size_t k = 1; k < Set::K; ++k)
        if (cols[k].size() != n) internal_error("every column must be equally long");
    if constexpr (std::is_same_v<Out, std::span<double>>) {
        require_same_length(n, out.size());
    } else {
        if (out.data.size() != n * Out::cols) internal_error("batch output length must equal input length");
    }
    // The column pointers live in locals that never escape: with the build's
    // -fno-strict-aliasing, pointers read from the spans would be reloaded
    // after every output store.
    const double* col[Set::K];
    for (std::size_t k = 0; k < Set::K; ++k) col[k] = cols[k].data();
    for (std::size_t i = 0; i < n; ++i) {
        double v[Set::K];
        for (std::size_t k = 0; k < Set::K; ++k) v[k] = col[k][i];
        const Candle c = Set::row(v);
        if (candle_fails(c)) [[unlikely]]
            return CoreError::invalid_candle(candle_problem(c.open, c.high, c.low, c.close, c.volume));
        auto r = step(s, c);
        if constexpr (std::is_same_v<Out, std::span<double>>) {
            out[i] = r ? *r : NO_VALUE;
        } else {
            write_row<Out::cols>(out.row(i), r);
        }
    }
    return Status::ok();
}

}  // namespace qx
