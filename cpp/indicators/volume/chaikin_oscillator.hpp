// Chaikin oscillator: a fast minus a slow exponential average of the
// accumulation/distribution line. Its column batches check every row before
// they step any, so an invalid row leaves the object untouched; batch_fast runs
// a block kernel (scalar, AVX2 or AVX-512 by processor level) on a fresh object.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/ema.hpp"
#include "indicators/volume/ad_line.hpp"

namespace qx {

struct ChaikinOscillatorState {
    std::uint64_t fast = 0;
    std::uint64_t slow = 0;
    AdlState adl;
    EmaState fast_avg;
    EmaState slow_avg;

    bool is_ready() const { return fast_avg.seeded && slow_avg.seeded; }
    // The first value comes with the slow-th candle.
    std::uint64_t warmup_period() const { return slow; }
    void reset() {
        adl.reset();
        fast_avg.reset();
        slow_avg.reset();
    }
};

// fast == 0, slow == 0, fast >= slow, slow above MAX_PERIOD, in that order.
Result<ChaikinOscillatorState> chaikin_oscillator_state_new(std::uint64_t fast, std::uint64_t slow);

// One candle's worth of the stream: the line moves, and a finite line value
// feeds both averages; a value once the slow average is seeded. A non-finite
// line (overflow) gives nothing and leaves the averages alone.
inline std::optional<double> chaikin_oscillator_step(ChaikinOscillatorState& s, double high, double low,
                                                     double close, double volume) {
    const double x = adl_update(s.adl, high, low, close, volume);
    if (!is_finite(x)) return std::nullopt;
    const std::optional<EmaPair> p = ema_pair_update(s.fast_avg, s.slow_avg, x);
    if (!p) return std::nullopt;
    return p->fast - p->slow;
}

inline std::optional<double> chaikin_oscillator_update(ChaikinOscillatorState& s, const Candle& c) {
    return chaikin_oscillator_step(s, c.high, c.low, c.close, c.volume);
}

// Checks every row (open, close within [low, high], prices and volume finite,
// volume non-negative) and only then runs the recurrence; false, with nothing
// touched, when some row is invalid. All six slices are equally long.
bool chaikin_oscillator_batch(ChaikinOscillatorState& s, std::span<const double> open, std::span<const double> high,
                              std::span<const double> low, std::span<const double> close,
                              std::span<const double> volume, std::span<double> out);
// The recurrence over rows known to be valid.
void chaikin_oscillator_batch_core(ChaikinOscillatorState& s, std::span<const double> high,
                                   std::span<const double> low, std::span<const double> close,
                                   std::span<const double> volume, std::span<double> out);
// The per-row prefix until both averages are seeded; returns the rows taken.
std::size_t chaikin_oscillator_seed(ChaikinOscillatorState& s, std::span<const double> high,
                                    std::span<const double> low, std::span<const double> close,
                                    std::span<const double> volume, std::span<double> out);
// The block kernel on a fresh object with at least `slow` rows, every value
// within FAST_ABS_LIMIT; otherwise exactly chaikin_oscillator_batch.
bool chaikin_oscillator_batch_fast(ChaikinOscillatorState& s, std::span<const double> open,
                                   std::span<const double> high, std::span<const double> low,
                                   std::span<const double> close, std::span<const double> volume,
                                   std::span<double> out);
// The first invalid row's failing check, in candle-check order.
CoreError report_invalid_ohlcv_row(std::span<const double> high, std::span<const double> low,
                                   std::span<const double> close, std::span<const double> volume);

// The Python batches: the close stands for the open; an invalid row anywhere
// fails the call with "invalid candle: ..." and applies nothing.
Status chaikin_oscillator_column_batch(ChaikinOscillatorState& s, std::span<const double> high,
                                       std::span<const double> low, std::span<const double> close,
                                       std::span<const double> volume, std::span<double> out);
Status chaikin_oscillator_column_batch_fast(ChaikinOscillatorState& s, std::span<const double> high,
                                            std::span<const double> low, std::span<const double> close,
                                            std::span<const double> volume, std::span<double> out);

namespace detail {

// Where the block kernel leaves the line and the two averages.
struct ChaikinCarry {
    double line;
    double fast;
    double slow;
};

// The block kernel over m rows whose line and averages are running: one
// scheme compiled three times; every level gives the same doubles. Each block
// of rows is checked (validate_ohlcv_columns with `bound`, o the open column)
// just before it is computed, while it is still in the first-level cache;
// false at the first block that fails (the rows written then mean nothing and
// `carry` is left as it was), true with `carry` advanced otherwise.
using ChaikinBlockKernel = bool (*)(const double* o, const double* h, const double* l, const double* c,
                                    const double* v, std::size_t m, double* out, ChaikinCarry& carry,
                                    double alpha_fast, double alpha_slow, double bound);
bool chaikin_block_kernel_scalar(const double* o, const double* h, const double* l, const double* c,
                                 const double* v, std::size_t m, double* out, ChaikinCarry& carry, double alpha_fast,
                                 double alpha_slow, double bound);
bool chaikin_block_kernel_avx2(const double* o, const double* h, const double* l, const double* c, const double* v,
                               std::size_t m, double* out, ChaikinCarry& carry, double alpha_fast, double alpha_slow,
                               double bound);
bool chaikin_block_kernel_avx512(const double* o, const double* h, const double* l, const double* c,
                                 const double* v, std::size_t m, double* out, ChaikinCarry& carry, double alpha_fast,
                                 double alpha_slow, double bound);

// The seeded recurrence of the exact batch over m rows from the carry,
// checking every row as validate_ohlcv_columns does with `bound`; false when
// some row fails (the rows written then mean nothing and `carry` is left as
// it was). The scalar copy calls the library's fma, the AVX2 one the
// instruction; same doubles.
using ChaikinRows = bool (*)(const double* o, const double* h, const double* l, const double* c, const double* v,
                             std::size_t m, double* out, ChaikinCarry& carry, double alpha_fast, double alpha_slow,
                             double bound);
bool chaikin_exact_rows_scalar(const double* o, const double* h, const double* l, const double* c, const double* v,
                               std::size_t m, double* out, ChaikinCarry& carry, double alpha_fast, double alpha_slow,
                               double bound);
bool chaikin_exact_rows_avx2(const double* o, const double* h, const double* l, const double* c, const double* v,
                             std::size_t m, double* out, ChaikinCarry& carry, double alpha_fast, double alpha_slow,
                             double bound);

// The accumulation/distribution line over n rows from `total` into out, and
// whether every row passed the check (as validate_ohlcv_columns with `bound`;
// on false the rows mean nothing and `total` is left alone); the same doubles
// as adl_update row by row, at both levels.
bool adl_rows_scalar(const double* o, const double* h, const double* l, const double* c, const double* v,
                     std::size_t n, double bound, double* out, double& total);
bool adl_rows_avx2(const double* o, const double* h, const double* l, const double* c, const double* v,
                   std::size_t n, double bound, double* out, double& total);

}  // namespace detail

}  // namespace qx
