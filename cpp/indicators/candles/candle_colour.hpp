// The colour of a candle, as the multi-candle rules test it: rising when it
// closes above its open, falling when below; open = close is neither.
#pragma once
#include "core/candle.hpp"

namespace qx {

inline bool rising(const Candle& c) { return c.close > c.open; }
inline bool falling(const Candle& c) { return c.close < c.open; }

}  // namespace qx
