// The column batches of the volume classes: the rows of a block are checked
// first, together, by the vector column validators, and the class's step then
// runs over them with its state held in a local and no per-row test. A block
// that holds an invalid row goes through the shared row loop instead, which
// applies the rows before that row and names its failing check, exactly as the
// row-by-row batch does. The rows and the state are the step's, bit for bit.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <utility>

#include "core/candle_columns.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/simd.hpp"

namespace qx {

namespace detail {

inline constexpr std::size_t VOLUME_ROUTE_BLOCK = 2048;

// Whether rows [b, e) pass the checks of the column set (the candle checks of
// the row candles the set forms).
template <Columns C>
bool volume_block_valid(const ColumnSpans<C>& k, std::size_t b, std::size_t e) {
    constexpr double LARGEST = 1.7976931348623157e308;
    const std::size_t n = e - b;
    if constexpr (C == Columns::HighLowCloseVolume) {
        const auto c = k[2].subspan(b, n);
        return validate_ohlcv_columns(c, k[0].subspan(b, n), k[1].subspan(b, n), c, k[3].subspan(b, n), LARGEST);
    } else if constexpr (C == Columns::CloseVolume) {
        const auto c = k[0].subspan(b, n);
        return validate_ohlcv_columns(c, c, c, c, k[1].subspan(b, n), LARGEST);
    } else {
        static_assert(C == Columns::HighLowClose, "a column set without a block check");
        return validate_hlc_columns(k[0].subspan(b, n), k[1].subspan(b, n), k[2].subspan(b, n));
    }
}

}  // namespace detail

template <Columns C, auto Step, class S>
Status volume_column_batch(S& s, const ColumnSpans<C>& k, std::span<double> out) {
    using Set = ColumnSet<C>;
    const std::size_t n = k[0].size();
    for (std::size_t j = 1; j < Set::K; ++j)
        if (k[j].size() != n) internal_error("every column must be equally long");
    require_same_length(n, out.size());
    const double* col[Set::K];
    for (std::size_t j = 0; j < Set::K; ++j) col[j] = k[j].data();
    double* o = out.data();
    for (std::size_t b = 0; b < n; b += detail::VOLUME_ROUTE_BLOCK) {
        const std::size_t e = n - b > detail::VOLUME_ROUTE_BLOCK ? b + detail::VOLUME_ROUTE_BLOCK : n;
        if (!detail::volume_block_valid<C>(k, b, e)) {
            ColumnSpans<C> rest;
            for (std::size_t j = 0; j < Set::K; ++j) rest[j] = k[j].subspan(b);
            return candle_column_batch<C>(s, rest, out.subspan(b), [](S& st, const Candle& c) { return Step(st, c); });
        }
        LocalState<S> st_guard(s);
        S& st = st_guard.local;
        for (std::size_t i = b; i < e; ++i) {
            double v[Set::K];
            for (std::size_t j = 0; j < Set::K; ++j) v[j] = col[j][i];
            const std::optional<double> r = Step(st, Set::row(v));
            o[i] = r ? *r : NO_VALUE;
        }
    }
    return Status::ok();
}

// The Python batch methods' shapes: one function per column set.
template <auto Step, class S>
Status volume_batch_hlcv(S& s, std::span<const double> high, std::span<const double> low,
                         std::span<const double> close, std::span<const double> volume, std::span<double> out) {
    return volume_column_batch<Columns::HighLowCloseVolume, Step>(s, ColumnSpans<Columns::HighLowCloseVolume>{high, low, close, volume}, out);
}
template <auto Step, class S>
Status volume_batch_cv(S& s, std::span<const double> close, std::span<const double> volume, std::span<double> out) {
    return volume_column_batch<Columns::CloseVolume, Step>(s, ColumnSpans<Columns::CloseVolume>{close, volume}, out);
}
template <auto Step, class S>
Status volume_batch_hlc(S& s, std::span<const double> high, std::span<const double> low,
                        std::span<const double> close, std::span<double> out) {
    return volume_column_batch<Columns::HighLowClose, Step>(s, ColumnSpans<Columns::HighLowClose>{high, low, close}, out);
}

}  // namespace qx
