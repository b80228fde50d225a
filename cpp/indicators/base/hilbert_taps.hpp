// The pieces of the Hilbert-transform phase measurement that MAMA and the
// homodyne cycle estimator both run: short newest-first histories and the
// four-tap Hilbert filter over them.
#pragma once
#include <array>
#include <cstddef>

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

}  // namespace qx
