// The full-window WMA step on locals, shared by the step and the batch loops of
// WMA and HMA so that a steady run keeps the window's sums in registers.
#pragma once
#include <cstdint>

#include "indicators/base/wma.hpp"

namespace qx::detail {

struct WmaRun {
    double* ring;
    std::uint64_t period;
    std::uint64_t head;
    std::uint64_t wraps;
    double weighted_sum;
    double sum;
    double pd;
    double den;

    explicit WmaRun(WmaState& s)
        : ring(s.ring.data()), period(s.period), head(s.head), wraps(s.wraps), weighted_sum(s.weighted_sum),
          sum(s.sum), pd(static_cast<double>(s.period)), den(s.denominator) {}
    void store(WmaState& s) const {
        s.head = head;
        s.wraps = wraps;
        s.weighted_sum = weighted_sum;
        s.sum = sum;
    }
    // Takes x (finite) into a full window; returns the weighted sum. Every 16th
    // wrap of head recomputes both sums exactly from -0.0, oldest slot first
    // (slot 0 holds the oldest value right after a wrap).
    inline double push(double x) {
        const double old = ring[head];
        ring[head] = x;
        weighted_sum = (pd * x) + (weighted_sum - sum);
        sum = (sum - old) + x;
        head += 1;
        if (head == period) {
            head = 0;
            wraps += 1;
            if (wraps == 16) {
                double acc = -0.0;
                double w = -0.0;
                for (std::uint64_t k = 0; k < period; ++k) {
                    acc = acc + ring[k];
                    w = w + (static_cast<double>(k) + 1.0) * ring[k];
                }
                sum = acc;
                weighted_sum = w;
                wraps = 0;
            }
        }
        return weighted_sum;
    }
    // The average after taking x.
    inline double push_average(double x) { return push(x) / den; }
};

}  // namespace qx::detail
