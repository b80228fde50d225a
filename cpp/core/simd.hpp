// Processor level for vector kernels, and the eligibility frame of batch_fast.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace qx {

enum class SimdLevel : std::uint8_t { Scalar = 0, Avx2 = 1, Avx512 = 2 };

// Probed once per process (cached as level + 1; 0 = not yet probed).
SimdLevel simd_level();

// For native tests only: run the kernels of a lower level. Not reachable from Python.
void simd_level_override_for_tests(SimdLevel level);

inline constexpr double FAST_ABS_LIMIT = 1e100;

// True when every element satisfies |x| <= FAST_ABS_LIMIT (NaN fails), scanned in
// blocks of 512 so that a failing value ends the scan early.
bool fast_eligible(std::span<const double> xs);

// True when every row has finite high and low and low <= close <= high.
bool validate_hlc_columns(std::span<const double> high, std::span<const double> low,
                          std::span<const double> close);

// True when every row has low <= open, close <= high, |high|, |low| <= bound and
// 0 <= volume <= bound (NaN fails everywhere).
bool validate_ohlcv_columns(std::span<const double> open, std::span<const double> high,
                            std::span<const double> low, std::span<const double> close,
                            std::span<const double> volume, double bound);

}  // namespace qx
