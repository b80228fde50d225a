// Small numeric rules shared by every indicator.
#pragma once
#include <bit>
#include <cstdint>
#include <limits>
#include <string>

namespace qx {

// Finiteness is decided on the exponent field: all ones means NaN or infinity.
inline bool is_finite(double x) {
    return (std::bit_cast<std::uint64_t>(x) & 0x7FF0000000000000ULL) != 0x7FF0000000000000ULL;
}

// The quiet NaN written into rows without a value (bit pattern 0x7FF8000000000000).
inline constexpr double NO_VALUE = std::numeric_limits<double>::quiet_NaN();

inline constexpr double HALF_MAX = 8.988465674311579e307;  // largest finite double / 2

// Midpoint that cannot overflow: (a + b) * 0.5 unless either half could overflow.
inline double safe_midpoint(double a, double b) {
    if (a <= HALF_MAX && a >= -HALF_MAX && b <= HALF_MAX && b >= -HALF_MAX) return (a + b) * 0.5;
    return a * 0.5 + b * 0.5;
}

// Shortest round-trip decimal in plain (non-exponent) notation, no trailing ".0":
// 2.0 -> "2", 1e-7 -> "0.0000001", NaN -> "NaN", -0.0 -> "-0".
std::string format_double(double v);

// Size arithmetic that refuses to wrap; a size that cannot be represented is
// reported as an allocation failure (MemoryError at the Python boundary).
std::uint64_t checked_add(std::uint64_t a, std::uint64_t b);
std::uint64_t checked_mul(std::uint64_t a, std::uint64_t b);

}  // namespace qx
