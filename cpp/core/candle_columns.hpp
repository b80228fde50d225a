// Candle-column batches: the one row loop every candle class with column
// batches runs. A column set names the columns a batch takes, how the candle
// fields it does not take are synthesised, and the equal-length text; the loop
// forms each row candle, checks it, and feeds it to the class's own step.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "core/batch.hpp"
#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/simd.hpp"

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
    OpenHighLowCloseVolumeTimestamp,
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

// The timestamped set: five float columns and a sixth of 64-bit integer
// timestamps (K counts the float columns; the frame reads the timestamp column
// with its timestamp reader). Its classes check every row before any step runs,
// so a bad row leaves the state as it was.
template <>
struct ColumnSet<Columns::OpenHighLowCloseVolumeTimestamp> {
    static constexpr std::size_t K = 5;
    static constexpr const char* params = "open, high, low, close, volume, timestamp";
    static constexpr const char* equal_length = "open, high, low, close, volume, timestamp must be equal length";
    static constexpr bool timestamped = true;
    static constexpr bool validate_first = true;
    static Candle row(const double* v) { return {v[0], v[1], v[2], v[3], v[4], 0}; }
};

// A set with a timestamp column after its float columns.
template <Columns C>
constexpr bool column_set_timestamped() {
    if constexpr (requires { ColumnSet<C>::timestamped; })
        return ColumnSet<C>::timestamped;
    else
        return false;
}

// A set whose batch checks every row before it steps any.
template <Columns C>
constexpr bool column_set_validates_first() {
    if constexpr (requires { ColumnSet<C>::validate_first; })
        return ColumnSet<C>::validate_first;
    else
        return false;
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
// are not. A validate-first set checks every row before the first step, so a
// failing row leaves the state untouched. Columns (and the timestamps of a
// timestamped set) are equally long (the caller checked).
template <Columns C, class S, class Step, class Out>
Status candle_column_batch(S& s, const ColumnSpans<C>& cols, Out out, Step&& step,
                           std::span<const std::int64_t> timestamps = {}) {
    using Set = ColumnSet<C>;
    constexpr bool stamped = column_set_timestamped<C>();
    const std::size_t n = cols[0].size();
    for (std::size_t k = 1; k < Set::K; ++k)
        if (cols[k].size() != n) internal_error("every column must be equally long");
    if (stamped && timestamps.size() != n) internal_error("every column must be equally long");
    if constexpr (std::is_same_v<Out, std::span<double>>) {
        require_same_length(n, out.size());
    } else if constexpr (std::is_same_v<Out, WideRows>) {
        if (out.data.size() != n * out.cols) internal_error("batch output length must equal input length");
    } else {
        if (out.data.size() != n * Out::cols) internal_error("batch output length must equal input length");
    }
    // The column pointers live in locals that never escape: with the build's
    // -fno-strict-aliasing, pointers read from the spans would be reloaded
    // after every output store.
    const double* col[Set::K];
    for (std::size_t k = 0; k < Set::K; ++k) col[k] = cols[k].data();
    const std::int64_t* ts = timestamps.data();
    // The row's cells are read by an unrolled expansion: a loop over the
    // columns stays a loop in the row loop's body.
    const auto candle_at = [&](std::size_t i) {
        return [&]<std::size_t... k>(std::index_sequence<k...>) {
            const double v[Set::K] = {col[k][i]...};
            Candle c = Set::row(v);
            if constexpr (stamped) c.timestamp = ts[i];
            return c;
        }(std::make_index_sequence<Set::K>{});
    };
    const auto put = [&](std::size_t i, const auto& r) {
        if constexpr (std::is_same_v<Out, std::span<double>>) {
            out[i] = r ? *r : NO_VALUE;
        } else if constexpr (std::is_same_v<Out, WideRows>) {
            write_wide_row(out.row(i), out.cols, r);
        } else {
            write_row<Out::cols>(out.row(i), r);
        }
    };
    if constexpr (column_set_validates_first<C>()) {
        static_assert(Set::K == 5, "a validate-first set has the five candle columns");
        constexpr double MAX = 1.7976931348623157e308;
        if (!validate_ohlcv_columns(cols[0], cols[1], cols[2], cols[3], cols[4], MAX)) [[unlikely]] {
            for (std::size_t i = 0; i < n; ++i) {
                const Candle c = candle_at(i);
                if (candle_fails(c))
                    return CoreError::invalid_candle(candle_problem(c.open, c.high, c.low, c.close, c.volume));
            }
        }
        // Stepped on a local copy: the output stores cannot alias it, so its
        // fields stay in registers. Steps do not throw.
        LocalState<S> local_guard(s);
        S& local = local_guard.local;
        for (std::size_t i = 0; i < n; ++i) put(i, step(local, candle_at(i)));
        return Status::ok();
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const Candle c = candle_at(i);
            if (candle_fails(c)) [[unlikely]]
                return CoreError::invalid_candle(candle_problem(c.open, c.high, c.low, c.close, c.volume));
            put(i, step(s, c));
        }
        return Status::ok();
    }
}

}  // namespace qx
