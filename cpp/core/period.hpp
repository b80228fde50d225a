// The window-length limit every constructor applies.
#pragma once
#include <cstdint>
#include <optional>

#include "core/core_error.hpp"
#include "core/numeric.hpp"

namespace qx {

inline constexpr std::uint64_t MAX_PERIOD = 16'777'216;  // 2^24
inline constexpr const char* MAX_PERIOD_MESSAGE =
    "period exceeds the maximum supported window length (see MAX_PERIOD)";

inline constexpr CoreError max_period_error() { return CoreError::invalid_period(MAX_PERIOD_MESSAGE); }

// 0 -> PeriodZero; above MAX_PERIOD -> InvalidPeriod. The zero test comes first.
inline std::optional<CoreError> check_period(std::uint64_t period) {
    if (period == 0) return CoreError::period_zero();
    if (period > MAX_PERIOD) return max_period_error();
    return std::nullopt;
}

// A positive float parameter (multiplier, percentage, step, deviation, ...):
// finite and above zero; -0.0, NaN and infinities fail.
inline std::optional<CoreError> check_multiplier(double m) {
    if (!(is_finite(m) && m > 0.0)) return CoreError::non_positive_multiplier();
    return std::nullopt;
}

// Only the zero test, for lengths that have no upper bound.
inline std::optional<CoreError> check_nonzero(std::uint64_t period) {
    if (period == 0) return CoreError::period_zero();
    return std::nullopt;
}

}  // namespace qx
