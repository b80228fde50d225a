// Processor level for vector kernels, and the eligibility frame of batch_fast.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qx {

enum class SimdLevel : std::uint8_t { Scalar = 0, Avx2 = 1, Avx512 = 2 };

namespace detail {
// The level + 1, or 0 before the first probe.
extern std::atomic<std::uint8_t> g_simd_level;
SimdLevel probe_simd_level();
}  // namespace detail

// Probed once per process; afterwards one relaxed byte read, cheap enough for
// per-element steps.
inline SimdLevel simd_level() {
    const std::uint8_t b = detail::g_simd_level.load(std::memory_order_relaxed);
    if (b >= 1 && b <= 3) [[likely]]
        return static_cast<SimdLevel>(b - 1);
    return detail::probe_simd_level();
}

// For native tests only: run the kernels of a lower level. Not reachable from Python.
void simd_level_override_for_tests(SimdLevel level);

inline constexpr double FAST_ABS_LIMIT = 1e100;

// True when no element is NaN or infinite: four two-lane accumulators, so the
// scan runs at the speed the memory delivers the data.
bool all_finite_scan(const double* xs, std::size_t n);

// safe_midpoint(high[i], low[i]) into mid[i] for the rows before the first
// row whose high or low is not finite or whose low is above its high; returns
// that row (n when every row passes). Two rows at a time, same doubles.
std::size_t high_low_midpoints(const double* high, const double* low, std::size_t n, double* mid);

// True when every element satisfies |x| <= FAST_ABS_LIMIT (NaN fails), scanned in
// blocks of 512 so that a failing value ends the scan early.
bool fast_eligible(std::span<const double> xs);

// The smallest and the largest magnitude of a series.
struct MagnitudeRange {
    double lo;
    double hi;
};

// fast_eligible, which also gives the smallest and largest |x| when it holds:
// the same pass, so a kernel that needs the two pays nothing more for them.
bool fast_eligible(std::span<const double> xs, MagnitudeRange& range);

// The magnitudes of a series block by block: block k holds rows
// [k * MAGNITUDE_BLOCK, (k + 1) * MAGNITUDE_BLOCK) (the last one may be
// shorter), range[k] their smallest and largest |x|. A series whose level
// wanders over many orders of magnitude (a long walk) has a range too wide to
// rule anything out as a whole, while each block's is narrow.
inline constexpr std::size_t MAGNITUDE_BLOCK = 512;
struct MagnitudeBlocks {
    std::vector<MagnitudeRange> range;
};

// fast_eligible with both: the same pass, the blocks' ranges taken as it goes.
bool fast_eligible(std::span<const double> xs, MagnitudeRange& range, MagnitudeBlocks& blocks);

// True when every row has finite high and low and low <= close <= high.
bool validate_hlc_columns(std::span<const double> high, std::span<const double> low,
                          std::span<const double> close);

// True when every row has low <= open, close <= high, |high|, |low| <= bound and
// 0 <= volume <= bound (NaN fails everywhere).
bool validate_ohlcv_columns(std::span<const double> open, std::span<const double> high,
                            std::span<const double> low, std::span<const double> close,
                            std::span<const double> volume, double bound);

}  // namespace qx
