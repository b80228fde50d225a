// Volatility ratio: the candle's true range over an exponential average of the
// true ranges of the candles before it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/true_range.hpp"

namespace qx {

struct VolatilityRatioState {
    std::optional<double> prev_close;
    std::optional<double> tr_ema;      // present once seeded
    std::optional<double> last_value;
    std::uint64_t period = 0;
    double alpha = 0.0;                // 2 / (n + 1)
    double seed_sum = 0.0;
    std::uint64_t seed_count = 0;

    bool is_ready() const { return last_value.has_value(); }
    // One candle to learn a close, n to seed the average, then the first ratio.
    std::uint64_t warmup_period() const { return period + 2; }
    void reset() {
        prev_close.reset();
        tr_ema.reset();
        last_value.reset();
        seed_sum = 0.0;
        seed_count = 0;
    }
};

Result<VolatilityRatioState> volatility_ratio_state_new(std::uint64_t period);

// The ratio compares the candle with the average before it; the candle enters
// the average afterwards, as e * (1 - alpha) + tr * alpha without fusing.
inline std::optional<double> volatility_ratio_update(VolatilityRatioState& s, const Candle& c) {
    if (!s.prev_close) {
        s.prev_close = c.close;
        return std::nullopt;
    }
    const double tr = true_range(c.high, c.low, *s.prev_close);
    s.prev_close = c.close;
    if (s.tr_ema) {
        const double e = *s.tr_ema;
        const double ratio = e > 0.0 ? tr / e : 0.0;
        s.tr_ema = e * (1.0 - s.alpha) + tr * s.alpha;
        s.last_value = ratio;
        return ratio;
    }
    s.seed_sum = tr + s.seed_sum;
    s.seed_count += 1;
    if (s.seed_count == s.period) s.tr_ema = s.seed_sum / static_cast<double>(s.seed_count);
    return std::nullopt;
}

// The column batch of VolatilityRatio: row i is what volatility_ratio_update
// gives for the candle (close, high, low, close, volume 0), NaN where it gives
// nothing. The rows before the first candle that fails are taken; that
// candle's first failing check is the error. Columns are equally long (the
// caller checked).
Status volatility_ratio_column_batch(VolatilityRatioState& s, std::span<const double> high,
                                     std::span<const double> low, std::span<const double> close,
                                     std::span<double> out);

namespace detail {
// The seeded average over rows start .. n-1 (start >= 1, the previous close
// read from the column), writing the ratios and carrying the average in and
// out, built with AVX2: whether every row has finite high and low with
// low <= close <= high. The rows written mean nothing when it returns false.
bool volatility_ratio_tail_checked_avx2(const double* h, const double* l, const double* c, std::size_t start,
                                        std::size_t n, double keep, double alpha, double& ema, double* out);
}  // namespace detail

}  // namespace qx
