// Simple moving average: the ring window with a running sum that many
// indicators embed.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/core_error.hpp"
#include "core/numeric.hpp"

namespace qx {

struct SmaState {
    std::vector<double> ring;   // period slots, zero-filled
    std::uint64_t ring_len = 0;
    std::uint64_t period = 0;
    std::uint64_t head = 0;     // next write; the oldest slot once full
    std::uint64_t filled = 0;
    double sum = 0.0;
    std::uint64_t since_resum = 0;

    bool is_fresh() const { return filled == 0 && since_resum == 0; }
    bool is_ready() const { return filled == period; }
    std::uint64_t warmup_period() const { return period; }
    std::optional<double> value() const {
        if (filled != period) return std::nullopt;
        return sum / static_cast<double>(period);
    }
    void reset() {
        head = 0;
        filled = 0;
        sum = 0.0;
        since_resum = 0;
    }
};

Result<SmaState> sma_state_new(std::uint64_t period);
// Exact batch: bit for bit the per-element step.
void sma_batch(SmaState& s, std::span<const double> in, std::span<double> out);
// Vector batch on eligible input; otherwise sma_batch.
void sma_batch_fast(SmaState& s, std::span<const double> in, std::span<double> out);

// The exact re-summation of a full ring from -0.0, oldest to newest.
double sma_resum(const SmaState& s);
inline std::optional<double> sma_update(SmaState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (s.filled == s.period) {
        const double old = s.ring[s.head];
        s.ring[s.head] = x;
        s.sum = x + (s.sum - old);
    } else {
        s.ring[s.head] = x;
        s.sum = x + s.sum;
        s.filled += 1;
    }
    s.head += 1;
    if (s.head == s.period) s.head = 0;
    s.since_resum += 1;
    if (s.since_resum >= 16 * s.period) {
        s.sum = sma_resum(s);
        s.since_resum = 0;
    }
    if (s.filled == s.period) return s.sum / static_cast<double>(s.period);
    return std::nullopt;
}

namespace detail {
// Kernel body shared by the scalar and AVX2 levels: writes outputs period-1 .. n-1.
void sma_kernel_scalar(const double* x, std::size_t n, std::size_t period, double* out);
void sma_kernel_avx2(const double* x, std::size_t n, std::size_t period, double* out);
}  // namespace detail

}  // namespace qx
