// The full-window WMA step on locals, shared by the step and the batch loops of
// WMA and HMA so that a steady run keeps the window's sums in registers.
#pragma once
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/running_sum.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/base/wma.hpp"

namespace qx::detail {

// Both sums of a full window taken again, oldest first from -0.0 with weights
// 1 .. period, as the rhythm's re-summation takes them: {weighted, plain}.
[[gnu::noinline, gnu::cold]] inline std::array<double, 2> wma_window_sums(RingView<double> w) {
    double acc = -0.0;
    double weighted = -0.0;
    double k = 1.0;
    w.for_each([&](double v) {
        acc = acc + v;
        weighted = weighted + k * v;
        k += 1.0;
    });
    return {weighted, acc};
}

// Out of line, once may_dwarf_bits has passed: both sums of a full ring whose
// oldest slot is `oldest` (period when the write filled the last slot) taken
// again when `gone`, the value that left, dwarfs every value kept or a sum is
// not finite, else as they are. Arguments and results travel in registers,
// so the step calling it (wma_update) keeps no frame on its hot path.
[[gnu::noinline, gnu::cold]] inline std::array<double, 2> wma_guarded_sums(const double* ring, std::uint64_t period,
                                                                          std::uint64_t oldest, double gone,
                                                                          double weighted_sum, double sum) {
    const auto r = resummed_if_dwarfed(std::fabs(gone), RingView<double>{ring, oldest, period, period},
                                       ring_magnitudes(abs_magnitude), wma_window_sums, weighted_sum, sum);
    return r ? *r : std::array<double, 2>{weighted_sum, sum};
}

// The guard after a push into a full ring: a huge print would otherwise leave
// its residue in both sums until the rhythm's next re-summation, up to 16 laps
// later; the rhythm's count is left as it is. The test on the hot path is
// may_dwarf_bits, integer operations only (the step's sums wait on their
// adds); the ring is read, out of line, only past it. A batch loop takes the
// rows at which that test is false without the guard, as it does nothing
// there.
[[gnu::always_inline]] inline void wma_guard(const double* ring, std::uint64_t period, std::uint64_t oldest,
                                             double gone, double arrived, double& weighted_sum, double& sum) {
    if (may_dwarf_bits(gone, arrived)) [[unlikely]] {
        const std::array<double, 2> r = wma_guarded_sums(ring, period, oldest, gone, weighted_sum, sum);
        weighted_sum = r[0];
        sum = r[1];
    }
}

// The end of a lap (head back at slot 0, which holds the oldest value): every
// 16th lap takes both sums again exactly. True when it did.
[[gnu::always_inline]] inline bool wma_lap_end(const double* ring, std::uint64_t period, std::uint64_t& wraps,
                                               double& weighted_sum, double& sum) {
    wraps += 1;
    if (wraps == 16) [[unlikely]] {
        // In line: a call in the loop that ends the laps, however seldom
        // made, costs the steady loops their registers.
        double acc = -0.0;
        double w = -0.0;
        for (std::uint64_t k = 0; k < period; ++k) {
            acc = acc + ring[k];
            w = w + (static_cast<double>(k) + 1.0) * ring[k];
        }
        sum = acc;
        weighted_sum = w;
        wraps = 0;
        return true;
    }
    return false;
}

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
    // The value the next push evicts.
    double leaving() const { return ring[head]; }
    // Takes x (finite) into a full window; returns the weighted sum. A value
    // leaving that dwarfs the window has both sums taken again (wma_guard),
    // and so does the end of every 16th lap (wma_lap_end). Guarded false
    // leaves out the guard, for a row at which may_dwarf_bits(leaving(), x)
    // is false; EndLap false leaves the end of a lap to end_lap_if_due.
    template <bool Guarded = true, bool EndLap = true>
    inline double push(double x) {
        const double old = ring[head];
        ring[head] = x;
        weighted_sum = (pd * x) + (weighted_sum - sum);
        sum = (sum - old) + x;
        head += 1;
        if constexpr (Guarded) wma_guard(ring, period, head, old, x, weighted_sum, sum);
        if constexpr (EndLap) end_lap_if_due();
        return weighted_sum;
    }
    inline void end_lap_if_due() {
        if (head == period) {
            head = 0;
            wma_lap_end(ring, period, wraps, weighted_sum, sum);
        }
    }
    // The average after taking x.
    template <bool Guarded = true>
    inline double push_average(double x) {
        return push<Guarded>(x) / den;
    }
};

}  // namespace qx::detail
