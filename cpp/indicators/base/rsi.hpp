// Wilder's relative strength index: the state that RSI wraps and that the RSI
// composites (FisherRSI, StochRSI, ConnorsRSI, QQE, DerivativeOscillator, ...)
// embed and drive through rsi_update and reset only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/core_error.hpp"

namespace qx {

struct RsiState {
    std::optional<double> last_output;
    // Gains and losses of the first `period` changes; room for `period` entries
    // is reserved at construction, so seeding never allocates.
    std::vector<double> seed_gains;
    std::vector<double> seed_losses;
    std::uint64_t period = 0;
    double period_minus_one = 0.0;
    double inv_period = 0.0;
    double prev = 0.0;
    double avg_gain = 0.0;
    double avg_loss = 0.0;
    bool has_prev = false;
    bool seeded = false;

    bool is_fresh() const { return !has_prev && !seeded && seed_gains.empty(); }
    bool is_ready() const { return last_output.has_value(); }
    std::uint64_t warmup_period() const { return period + 1; }
    void reset();
};

Result<RsiState> rsi_state_new(std::uint64_t period);
std::optional<double> rsi_update(RsiState& s, double x);

// Exact batch: bit for bit what per-element rsi_update calls produce, with the
// same state left behind.
void rsi_batch(RsiState& s, std::span<const double> in, std::span<double> out);
// Blocked prefix-scan batch on eligible input (fresh state, more than `period`
// values, every |x| <= FAST_ABS_LIMIT); otherwise rsi_batch.
void rsi_batch_fast(RsiState& s, std::span<const double> in, std::span<double> out);

struct RsiSeed {
    double prev;
    double avg_gain;
    double avg_loss;
};
// Seeding shared by both batch paths: fills the seed vectors, writes NaN into
// out[0 .. period-1] and the first RSI into out[period]. Fresh state and more
// than `period` elements required.
RsiSeed rsi_seed(RsiState& s, std::span<const double> in, std::span<double> out);

// Reserves room for exactly n doubles (ring windows of the RSI composites whose
// lengths have no upper bound); a count that cannot be represented in bytes is
// reported like any other failed allocation.
void reserve_doubles(std::vector<double>& v, std::uint64_t n);

namespace detail {
// The exact recurrence after seeding, positions `start` .. n-1; carries the
// averages in and out. Both forms round the fused step once and agree bitwise.
// False, with the averages untouched, when an input is not finite.
bool rsi_tail_exact_scalar(const double* x, std::size_t n, std::size_t start, double nm1, double inv,
                           double& avg_gain, double& avg_loss, double* out);
bool rsi_tail_exact_fma(const double* x, std::size_t n, std::size_t start, double nm1, double inv,
                        double& avg_gain, double& avg_loss, double* out);
// The blocked recurrence avg = a*avg + w*x after seeding, positions `start` .. n-1.
// True when the averages' total became subnormal on some row: the rows then
// stand apart from the exact path's and the caller runs that instead.
bool rsi_tail_fast_scalar(const double* x, std::size_t n, std::size_t start, double w, double a,
                          double& avg_gain, double& avg_loss, double* out);
// The step of a seeded state on a finite x, built with hardware fused
// multiply-add (the same doubles as the library's fma).
double rsi_seeded_step_fma(RsiState& s, double x);
bool rsi_tail_fast_avx2(const double* x, std::size_t n, std::size_t start, double w, double a,
                        double& avg_gain, double& avg_loss, double* out);
}  // namespace detail

}  // namespace qx
