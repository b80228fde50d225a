// Candle price transforms: one price per candle from the first candle on.
// AVGPRICE, TypicalPrice, MedianPrice and WeightedClose keep only whether a
// candle has been seen; TrueRange also keeps the previous close.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/true_range.hpp"

namespace qx {

struct PriceTransformState {
    bool ready = false;

    bool is_ready() const { return ready; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() { ready = false; }
};

struct TrueRangeState {
    std::optional<double> prev_close;
    bool ready = false;

    bool is_ready() const { return ready; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() {
        prev_close.reset();
        ready = false;
    }
};

// The constructors take no parameters and cannot fail.
inline Result<PriceTransformState> price_transform_state_new() { return PriceTransformState{}; }
inline Result<TrueRangeState> true_range_state_new() { return TrueRangeState{}; }

// Each operation rounded on its own, in the order written.
inline std::optional<double> avgprice_update(PriceTransformState& s, const Candle& c) {
    s.ready = true;
    return (((c.open + c.high) + c.low) + c.close) * 0.25;
}

// Divided by 3.0, not multiplied by a stored third.
inline std::optional<double> typical_price_update(PriceTransformState& s, const Candle& c) {
    s.ready = true;
    return ((c.high + c.low) + c.close) / 3.0;
}

inline std::optional<double> median_price_update(PriceTransformState& s, const Candle& c) {
    s.ready = true;
    return safe_midpoint(c.high, c.low);
}

// The doubled close added to the sum of high and low.
inline std::optional<double> weighted_close_update(PriceTransformState& s, const Candle& c) {
    s.ready = true;
    return ((c.close + c.close) + (c.high + c.low)) * 0.25;
}

// high - low on a fresh object, afterwards the full true range.
inline std::optional<double> true_range_update(TrueRangeState& s, const Candle& c) {
    const double v = true_range(c.high, c.low, s.prev_close);
    s.prev_close = c.close;
    s.ready = true;
    return v;
}

// Column batches: the rows of update(candle) over the columns, the candle of
// a row formed as the generic candle-column loop forms it (the close stands
// in for the open where no open is given, the low for open and close where
// only high and low are). Rows before a failing row stay applied; that row's
// candle error is returned. The columns and the output are equally long.
Status avgprice_batch(PriceTransformState& s, std::span<const double> open, std::span<const double> high,
                      std::span<const double> low, std::span<const double> close, std::span<double> out);
Status typical_price_batch(PriceTransformState& s, std::span<const double> high, std::span<const double> low,
                           std::span<const double> close, std::span<double> out);
Status median_price_batch(PriceTransformState& s, std::span<const double> high, std::span<const double> low,
                          std::span<double> out);
Status weighted_close_batch(PriceTransformState& s, std::span<const double> high, std::span<const double> low,
                            std::span<const double> close, std::span<double> out);
Status true_range_batch(TrueRangeState& s, std::span<const double> high, std::span<const double> low,
                        std::span<const double> close, std::span<double> out);

}  // namespace qx
