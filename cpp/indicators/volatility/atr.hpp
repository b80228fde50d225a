// Wilder's average true range. AtrState is the plain record that ATR wraps and
// that the ATR ratios, the ATR channels, the TTM squeeze and the ATR-based
// stops embed; owners drive it only through atr_update and reset.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/true_range.hpp"

namespace qx {

struct AtrState {
    std::optional<double> prev_close;  // close of the last candle seen
    std::uint64_t period = 0;
    double period_minus_one = 0.0;     // n - 1, the weight of the previous average
    double inv_period = 0.0;           // 1 / n, rounded once
    double seed_sum = -0.0;            // the first n true ranges
    std::uint64_t seed_count = 0;
    double atr = 0.0;                  // meaningful once seeded
    bool seeded = false;

    bool is_fresh() const { return !prev_close && seed_count == 0 && !seeded; }
    bool is_ready() const { return seeded; }
    // The n-th candle gives the first value (the mean of n true ranges).
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        prev_close.reset();
        seed_sum = -0.0;
        seed_count = 0;
        atr = 0.0;
        seeded = false;
    }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; nothing is allocated.
Result<AtrState> atr_state_new(std::uint64_t period);

// One candle, already validated by the caller. The close is remembered before
// the seed test, so the first candle contributes high - low. Seeded:
// atr = fma(atr, n - 1, tr) * (1 / n); the seed itself divides by the count.
// Always inlined: the batch loops call it once per row and must not pay a call.
[[gnu::always_inline]] inline std::optional<double> atr_update(AtrState& s, double high, double low, double close) {
    const double tr = true_range(high, low, s.prev_close);
    s.prev_close = close;
    if (s.seeded) {
        const double a = std::fma(s.atr, s.period_minus_one, tr) * s.inv_period;
        // An average that overflow made non-finite would stay so for good:
        // such a candle gives nothing and the average carries on as it was.
        // (A seed that overflowed already is carried on unchanged: the classes
        // that only compare against the average still answer.)
        if (!std::isfinite(a) && std::isfinite(s.atr)) [[unlikely]]
            return std::nullopt;
        s.atr = a;
        return s.atr;
    }
    s.seed_sum = tr + s.seed_sum;
    s.seed_count += 1;
    if (s.seed_count != s.period) return std::nullopt;
    s.atr = s.seed_sum / static_cast<double>(s.seed_count);
    s.seeded = true;
    return s.atr;
}

// The candle form of the step, for the Python `update`.
inline std::optional<double> atr_update_candle(AtrState& s, const Candle& c) {
    return atr_update(s, c.high, c.low, c.close);
}

// Exact batch over columns that passed validate_hlc_columns: bit for bit the
// rows and the state that atr_update row by row would give.
void atr_batch(AtrState& s, std::span<const double> high, std::span<const double> low,
               std::span<const double> close, std::span<double> out);
// Blocked-scan batch over columns that passed validate_hlc_columns, on
// eligible input (fresh state, n >= period, every |x| <= FAST_ABS_LIMIT);
// otherwise atr_batch. Rows before period - 1 are NaN, row period - 1 equals
// atr_batch's, later rows agree to rounding.
void atr_batch_fast(AtrState& s, std::span<const double> high, std::span<const double> low,
                    std::span<const double> close, std::span<double> out);

inline constexpr const char* ATR_COLUMNS_MESSAGE = "high, low, close must be finite with low <= close <= high";

// The column batches as ATR runs them: every row is checked (finite high and
// low, low <= close <= high); one bad row fails the whole call with
// ATR_COLUMNS_MESSAGE and leaves the state untouched. With the hardware fma
// the seeded rows are checked in the loop that computes them, and a failure
// there puts the state back.
// Columns are equally long (the caller checked, with its own text).
Status atr_column_batch(AtrState& s, std::span<const double> high, std::span<const double> low,
                        std::span<const double> close, std::span<double> out);
// The same checks and failure, then atr_batch_fast. The kernel checks its rows
// while it reads them, so valid eligible columns are read once.
Status atr_column_batch_fast(AtrState& s, std::span<const double> high, std::span<const double> low,
                             std::span<const double> close, std::span<double> out);

namespace detail {
// The seeded recurrence over rows start .. n-1 (start >= 1), carrying the
// average in and out. One copy calls the library's fma, the other is built
// with the hardware instruction; both give the same doubles.
void atr_tail_exact_scalar(const double* h, const double* l, const double* c, std::size_t start, std::size_t n,
                           double nm1, double inv, double& atr, double* out);
void atr_tail_exact_fma(const double* h, const double* l, const double* c, std::size_t start, std::size_t n,
                        double nm1, double inv, double& atr, double* out);
// The fast recurrence atr = a*atr + b*tr over rows start .. n-1 (start >= 1)
// from atr, in blocks of 512 rows and groups of 8. False as soon as a block
// holds a row outside low <= close <= high within +-FAST_ABS_LIMIT (the rows
// written then mean nothing); true with `last` the last row otherwise. Both
// levels give the same doubles.
// The exact recurrence fused with the column check of its rows: the same
// rows and average as atr_tail_exact_fma, and whether every row start .. n-1
// has finite high and low with low <= close <= high. The columns are read
// once; the check runs beside the carried chain, which bounds the loop. The
// rows written mean nothing when it returns false.
bool atr_tail_checked_fma(const double* h, const double* l, const double* c, std::size_t start, std::size_t n,
                          double nm1, double inv, double& atr, double* out);
// The same recurrence with (atr * 100) / close written instead of the average
// (+0.0 for a zero close), four rows at a time, the divisions off the chain.
bool natr_tail_checked_fma(const double* h, const double* l, const double* c, std::size_t start, std::size_t n,
                           double nm1, double inv, double& atr, double* out);
// The same recurrence with the ATR channel around the close written, three
// columns a row: close + d, close, close - d with d = atr * multiplier.
bool atr_bands_tail_checked_fma(const double* h, const double* l, const double* c, std::size_t start, std::size_t n,
                                double nm1, double inv, double multiplier, double& atr, double* out3);

// The rows atr_batch runs through the step or the seed before the seeded
// recurrence takes over: the seed rows (all of them when the state is fresh
// and the call holds them), or the first row when the state is seeded.
inline std::size_t atr_head_rows(const AtrState& s, std::size_t n) {
    if (s.seeded) return n < 1 ? n : 1;
    const std::uint64_t left = s.period - s.seed_count;
    return left < n ? static_cast<std::size_t>(left) : n;
}
bool atr_tail_fast_scalar(const double* h, const double* l, const double* c, std::size_t start, std::size_t n,
                          double a, double b, double atr, double* out, double& last);
bool atr_tail_fast_avx2(const double* h, const double* l, const double* c, std::size_t start, std::size_t n,
                        double a, double b, double atr, double* out, double& last);
}  // namespace detail

}  // namespace qx
