// Smoothed (running) moving average: seeded with the mean of the first
// `period` inputs, then ((period - 1) value + x) / period. The Alligator legs
// are SmmaState records too.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"

namespace qx {

struct SmmaState {
    std::optional<double> value;   // present once the seed is complete
    std::uint64_t seed_count = 0;
    double seed_sum = 0.0;         // starts at +0.0
    std::uint64_t period = 0;

    static SmmaState with_period(std::uint64_t period) {
        SmmaState s;
        s.period = period;
        return s;
    }
    bool is_fresh() const { return seed_count == 0 && !value; }
    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        value.reset();
        seed_count = 0;
        seed_sum = 0.0;
    }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod.
Result<SmmaState> smma_state_new(std::uint64_t period);
// Non-finite x: nothing, state untouched.
inline std::optional<double> smma_update(SmmaState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const double n = static_cast<double>(s.period);
    if (s.value) {
        const double v = (x + ((-1.0 + n) * *s.value)) / n;
        // An average that overflow made non-finite would stay so for good:
        // such an input gives nothing and the average carries on as it was.
        // (A seed that overflowed already is carried on unchanged.)
        if (!is_finite(v) && is_finite(*s.value)) [[unlikely]]
            return std::nullopt;
        s.value = v;
        return v;
    }
    s.seed_sum = x + s.seed_sum;
    s.seed_count += 1;
    if (s.seed_count == s.period) {
        const double v = s.seed_sum / static_cast<double>(s.seed_count);
        s.value = v;
        return v;
    }
    return std::nullopt;
}
void smma_batch(SmmaState& s, std::span<const double> in, std::span<double> out);
// Vector batch on eligible input (fresh, n >= period, |x| <= 1e100); otherwise smma_batch.
void smma_batch_fast(SmmaState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
