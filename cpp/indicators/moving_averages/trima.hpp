// Triangular moving average: a simple average of a simple average, windows of
// n - n/2 and n/2 + 1. Embedded by MACDEXT.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/sma.hpp"

namespace qx {

struct TrimaState {
    SmaState first_sma;   // over the prices, length n - n/2
    SmaState second_sma;  // over the first window's averages, length n/2 + 1
    std::uint64_t period = 0;

    bool is_fresh() const { return first_sma.is_fresh() && second_sma.is_fresh(); }
    bool is_ready() const { return second_sma.is_ready(); }
    std::uint64_t warmup_period() const { return period; }
    std::optional<double> value() const {
        if (!second_sma.is_ready()) return std::nullopt;
        return second_sma.sum / static_cast<double>(second_sma.filled);
    }
    void reset() {
        first_sma.reset();
        second_sma.reset();
    }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; then both zero-filled rings.
Result<TrimaState> trima_state_new(std::uint64_t period);
inline std::optional<double> trima_update(TrimaState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const auto a = sma_update(s.first_sma, x);
    if (!a) return std::nullopt;
    return sma_update(s.second_sma, *a);
}
void trima_batch(TrimaState& s, std::span<const double> in, std::span<double> out);
// Vector batch on eligible input; afterwards both windows are reset and the
// last n inputs replayed.
void trima_batch_fast(TrimaState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
