// Small rules the trailing stops share: the ratchet that moves a level only in
// the side's favour and passes over a NaN candidate, and the extremes of their
// windows (scanned, or carried from push to push).
#pragma once
#include <cmath>
#include <cstddef>

#include "indicators/base/window_ring.hpp"

namespace qx {

// The larger of the level held and a candidate; a NaN candidate leaves the
// level, a NaN level takes the candidate, and a tie keeps the level held.
// Written as one select (a max instruction) and a rare NaN test: which of the
// two wins is as unpredictable as the prices, a branch on it is not.
inline double ratchet_up(double held, double candidate) {
    const double m = candidate > held ? candidate : held;
    return held != held ? candidate : m;
}

// The smaller of the two, with the same NaN and tie rules.
inline double ratchet_down(double held, double candidate) {
    const double m = candidate < held ? candidate : held;
    return held != held ? candidate : m;
}

// One bar of a stop that follows the trade and reverses when the close
// crosses it. Long (direction > 0): the stop ratchets up towards `long_stop`,
// and a close below it turns the trade short at `short_stop`; short: the
// mirror. A close on the stop does not reverse.
[[gnu::always_inline]] inline void ratchet_or_reverse(double& stop, double& direction, double close, double long_stop,
                                                      double short_stop) {
    if (direction > 0.0) {
        stop = ratchet_up(stop, long_stop);
        if (stop > close) {
            direction = -1.0;
            stop = short_stop;
        }
    } else {
        stop = ratchet_down(stop, short_stop);
        if (close > stop) {
            direction = 1.0;
            stop = long_stop;
        }
    }
}

// The largest of a[0 .. n) above `start` with strict compares (NaN passed
// over), in four running lanes so the compares do not wait on one another.
// For a window's extreme, where the order of the scan does not matter.
inline double scan_max(const double* a, std::size_t n, double start) {
    double m[4] = {start, start, start, start};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (std::size_t k = 0; k < 4; ++k) m[k] = a[i + k] > m[k] ? a[i + k] : m[k];
    for (; i < n; ++i) m[0] = a[i] > m[0] ? a[i] : m[0];
    for (std::size_t k = 1; k < 4; ++k) m[0] = m[k] > m[0] ? m[k] : m[0];
    return m[0];
}

inline double scan_min(const double* a, std::size_t n, double start) {
    double m[4] = {start, start, start, start};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (std::size_t k = 0; k < 4; ++k) m[k] = a[i + k] < m[k] ? a[i + k] : m[k];
    for (; i < n; ++i) m[0] = a[i] < m[0] ? a[i] : m[0];
    for (std::size_t k = 1; k < 4; ++k) m[0] = m[k] < m[0] ? m[k] : m[0];
    return m[0];
}

// A window's largest (Max) or smallest value carried across pushes: the value
// arriving is compared with the one held, and the window is passed over again
// only when the value leaving equals it. What a full scan of the window gives.
template <bool Max>
struct CarriedExtreme {
    double value = Max ? -INFINITY : INFINITY;

    void reset() { value = Max ? -INFINITY : INFINITY; }
    // Pushes x into w (dropping its oldest value when full) and follows.
    void push(WindowRing<double>& w, double x) {
        double left = 0.0;
        if (w.push(x, left) && left == value) {
            value = Max ? scan_max(w.data(), w.size(), -INFINITY) : scan_min(w.data(), w.size(), INFINITY);
            return;
        }
        value = Max ? (x > value ? x : value) : (x < value ? x : value);
    }
};
using CarriedMax = CarriedExtreme<true>;
using CarriedMin = CarriedExtreme<false>;

}  // namespace qx
