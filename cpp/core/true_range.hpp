// The true range of a candle against the previous close, shared by the ATR
// family, the directional-movement classes, the choppiness index and the
// TrueRange transform.
#pragma once
#include <cmath>
#include <optional>

namespace qx {

// The larger of x and y; y when x is NaN, x when y is NaN; x when they compare
// equal. Written out so that the rule does not depend on a library's fmax.
inline double max_skip_nan(double x, double y) {
    if (x != x) return y;
    return x < y ? y : x;
}

// high - low; with a previous close pc, the largest of high - low,
// |high - pc| and |low - pc|, compared in that order.
inline double true_range(double high, double low, double prev_close) {
    const double hl = high - low;
    const double a = std::fabs(high - prev_close);
    const double b = std::fabs(low - prev_close);
    return max_skip_nan(max_skip_nan(hl, a), b);
}

inline double true_range(double high, double low, std::optional<double> prev_close) {
    if (!prev_close) return high - low;
    return true_range(high, low, *prev_close);
}

}  // namespace qx
