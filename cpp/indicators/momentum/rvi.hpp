// Relative vigor index: where candles close relative to their open, against
// the range they span, each smoothed over four candles with the weights
// 1, 2, 2, 1 and summed over the last `period` smoothed values; the ratio of
// the two sums. (The relative volatility index is RviVolatilityState.)
#pragma once
#include <emmintrin.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct VigorPair {
    double num;   // close - open
    double den;   // high - low
};

struct RviState {
    std::optional<double> value;      // the last output
    WindowRing<VigorPair> bars;       // the last at most four candles
    WindowRing<VigorPair> smoothed;   // the last at most `period` weighted averages
    std::uint64_t period = 0;         // 1 .. MAX_PERIOD
    // Moved by subtracting what leaves and adding what arrives; rebuilt from
    // the ring only once overflow has made one non-finite or a pair that
    // dwarfs every other in the window leaves it.
    double sum_num = 0.0;
    double sum_den = 0.0;

    bool is_ready() const { return value.has_value(); }
    // Four candles fill `bars`, then `period` smoothed pairs fill `smoothed`.
    std::uint64_t warmup_period() const { return period + 3; }
    void reset() {
        value.reset();
        bars.clear();
        smoothed.clear();
        sum_num = 0.0;
        sum_den = 0.0;
    }
};

[[gnu::always_inline]] inline double rvi_magnitude(const VigorPair& v) { return magnitude_of(v.num, v.den); }

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; then both rings are reserved.
Result<RviState> rvi_state_new(std::uint64_t period);

// A window whose range sum is not positive gives the last output back unchanged.
// Always inlined: the batch loops call it once per row and must not pay a call.
[[gnu::always_inline]] inline std::optional<double> rvi_update(RviState& s, const Candle& c) {
    s.bars.push({c.close - c.open, c.high - c.low});
    if (s.bars.size() < 4) return std::nullopt;
    const VigorPair& b0 = s.bars[0];
    const VigorPair& b1 = s.bars[1];
    const VigorPair& b2 = s.bars[2];
    const VigorPair& b3 = s.bars[3];
    // Both weighted averages in one division; the empty asm keeps the quotient
    // as computed, or the compiler divides again for each scalar use of it.
    __m128d q = _mm_div_pd(_mm_set_pd(b0.den + ((b1.den + b1.den) + ((b2.den + b2.den) + b3.den)),
                                      b0.num + ((b1.num + b1.num) + ((b2.num + b2.num) + b3.num))),
                           _mm_set1_pd(6.0));
    asm("" : "+x"(q));
    const VigorPair sm{_mm_cvtsd_f64(q), _mm_cvtsd_f64(_mm_unpackhi_pd(q, q))};
    VigorPair old;
    if (s.smoothed.push(sm, old)) {
        s.sum_num = s.sum_num - old.num;
        s.sum_den = s.sum_den - old.den;
    }
    s.sum_num = s.sum_num + sm.num;
    s.sum_den = s.sum_den + sm.den;
    guard_sums(
        s.smoothed, old, sm, rvi_magnitude,
        [](const auto& r) {
            return std::array{window_sum(r, [](const VigorPair& v) { return v.num; }),
                              window_sum(r, [](const VigorPair& v) { return v.den; })};
        },
        s.sum_num, s.sum_den);
    if (s.smoothed.size() < s.period) return std::nullopt;
    if (s.sum_den <= 0.0) return s.value;
    const double v = s.sum_num / s.sum_den;
    s.value = v;
    return v;
}

// Columns open, high, low, close of equal length (the caller checks), each
// row checked as a candle with volume 0; a bad row ends the call with the
// rows before it applied.
Status rvi_batch(RviState& s, std::span<const double> open, std::span<const double> high,
                 std::span<const double> low, std::span<const double> close, std::span<double> out);

}  // namespace qx
