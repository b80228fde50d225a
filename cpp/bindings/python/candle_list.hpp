// Candles leaving the market-data classes: each a 6-tuple
// (open, high, low, close, volume, timestamp) of five floats and an int, in a
// list when there are several.
#pragma once
#include <optional>
#include <span>

#include "bindings/python/frame.hpp"
#include "core/candle.hpp"

namespace qx::py {

// Stored candles handed out without a copy (read under a shared borrow).
struct CandleSpan {
    std::span<const Candle> candles;
};

PyObject* candle_to_tuple(const Candle& c);
PyObject* candles_to_list(std::span<const Candle> candles);

template <>
struct ToPy<Candle> {
    static PyObject* make(const Candle& c) { return candle_to_tuple(c); }
};
template <>
struct ToPy<CandleSpan> {
    static PyObject* make(const CandleSpan& v) { return candles_to_list(v.candles); }
};

}  // namespace qx::py
