// The pieces of the Hilbert-transform phase measurement that MAMA and the
// homodyne cycle estimator both run: short newest-first histories and the
// four-tap Hilbert filter over them.
#pragma once
#include <array>
#include <cstddef>

#include "core/numeric.hpp"

namespace qx {

// A short shift register, newest value at index 0.
template <std::size_t N>
struct ShiftHistory {
    std::array<double, N> v{};
    std::size_t len = 0;

    void push(double x) {
        for (std::size_t k = (len < N ? len : N - 1); k > 0; --k) v[k] = v[k - 1];
        v[0] = x;
        if (len < N) ++len;
    }
    bool full() const { return len == N; }
    double operator[](std::size_t k) const { return v[k]; }
    void clear() { len = 0; }
};

// The four-tap Hilbert filter over a history (0.0962, 0.5769, -0.5769,
// -0.0962 at indices 0, 2, 4, 6), before the period scaling. The grouping is
// fixed: the estimators feed it back into themselves, so a regrouped sum
// drifts away over a long series.
inline double hilbert_taps(const ShiftHistory<7>& h) {
    return ((0.5769 * h[2] + 0.0962 * h[0]) - 0.5769 * h[4]) - 0.0962 * h[6];
}

// The filter over the smoothed prices, the first in the chain. Where the taps
// of each sign see equal values (w[0] == w[6] and w[2] == w[4], as over a flat
// stretch) the filter is exactly 0, but the weighted sum leaves the rounding of
// its products: a residue whose sign follows the level's binary digits, which
// the chain would carry on into a phase and a period. The windows after it
// hold exact zeros then and need no such test. Equal infinities keep the sum's
// NaN. Ordinary input pays the first compare only.
inline double hilbert_detrend_taps(const ShiftHistory<7>& h) {
    if (h[0] == h[6] && h[2] == h[4] && is_finite(h[0]) && is_finite(h[2])) [[unlikely]]
        return 0.0;
    return hilbert_taps(h);
}

}  // namespace qx
