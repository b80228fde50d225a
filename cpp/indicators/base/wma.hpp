// Linearly weighted moving average window: the newest of the last `period`
// values weighs `period`, the oldest 1. Embedded by HMA, MACDEXT and Coppock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/core_error.hpp"

namespace qx {

struct WmaState {
    std::vector<double> ring;  // period slots, zero-filled
    std::uint64_t ring_len = 0;
    std::uint64_t period = 0;
    std::uint64_t head = 0;    // next write; the oldest slot once full
    std::uint64_t filled = 0;
    double weighted_sum = 0.0; // weights 1 (oldest) .. period (newest); valid once full
    double sum = 0.0;
    double denominator = 0.0;  // period (period + 1) / 2
    std::uint64_t wraps = 0;   // wraps of head while full, since the last exact recomputation

    bool is_fresh() const { return filled == 0; }
    bool is_ready() const { return filled == period; }
    std::uint64_t warmup_period() const { return period; }
    std::optional<double> value() const {
        if (filled != period) return std::nullopt;
        return weighted_sum / denominator;
    }
    void reset() {
        head = 0;
        filled = 0;
        weighted_sum = 0.0;
        sum = 0.0;
        wraps = 0;
    }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; then the zero-filled ring.
Result<WmaState> wma_state_new(std::uint64_t period);
std::optional<double> wma_update(WmaState& s, double x);
// Exact batch: bit for bit the per-element step.
void wma_batch(WmaState& s, std::span<const double> in, std::span<double> out);
// Vector batch on eligible input; otherwise wma_batch. Afterwards the state is
// reset and the last `period` inputs are replayed through the step.
void wma_batch_fast(WmaState& s, std::span<const double> in, std::span<double> out);

namespace detail {
// The exact weighted sum of w[0 .. p) from -0.0, weights 1.0 .. p.
double wma_exact_weighted(const double* w, std::size_t p);
// The fast weighted average of x into out[p-1 .. n) (out[0 .. p-1) untouched).
// Phase A writes the window sums into out as temporaries, phase B the averages.
void wma_kernel_scalar(const double* x, std::size_t n, std::size_t p, double* out);
void wma_kernel_avx2(const double* x, std::size_t n, std::size_t p, double* out);
void wma_kernel_avx512(const double* x, std::size_t n, std::size_t p, double* out);
// Level dispatch of the kernel above (no eligibility test).
void wma_kernel(const double* x, std::size_t n, std::size_t p, double* out);
// The same, starting again from exact sums at each row of `restarts`
// (ascending, each at least p: the rows at which a value that dwarfs the
// window leaves it, dominant_evictions), where the carried sums would keep
// its residue.
void wma_kernel_restarting(const double* x, std::size_t n, std::size_t p, double* out,
                           std::span<const std::size_t> restarts);
}  // namespace detail

}  // namespace qx
