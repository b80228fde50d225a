// Small numeric rules shared by every indicator.
#pragma once
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace qx {

// Finiteness is decided on the exponent field: all ones means NaN or infinity.
inline bool is_finite(double x) {
    return (std::bit_cast<std::uint64_t>(x) & 0x7FF0000000000000ULL) != 0x7FF0000000000000ULL;
}

// The quiet NaN written into rows without a value (bit pattern 0x7FF8000000000000).
inline constexpr double NO_VALUE = std::numeric_limits<double>::quiet_NaN();

// Folds a[0 .. n) into hi and lo with strict compares (a NaN is passed over),
// in four running pairs so that the compares do not wait on one another.
// Gives the one ordered scan's values except, possibly, which of two equal
// zeros comes out.
inline void fold_extremes(const double* a, std::size_t n, double& hi, double& lo) {
    double h[4] = {hi, hi, hi, hi}, l[4] = {lo, lo, lo, lo};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (std::size_t k = 0; k < 4; ++k) {
            h[k] = a[i + k] > h[k] ? a[i + k] : h[k];
            l[k] = a[i + k] < l[k] ? a[i + k] : l[k];
        }
    for (; i < n; ++i) {
        h[0] = a[i] > h[0] ? a[i] : h[0];
        l[0] = a[i] < l[0] ? a[i] : l[0];
    }
    for (std::size_t k = 1; k < 4; ++k) {
        h[0] = h[k] > h[0] ? h[k] : h[0];
        l[0] = l[k] < l[0] ? l[k] : l[0];
    }
    hi = h[0];
    lo = l[0];
}

// ln(a / b) for finite positive a and b, finite whenever both are: the log of
// the quotient while the quotient is a normal double (every ordinary price,
// bit for bit as std::log(a / b)), the difference of the logs where it
// overflows or falls below the normal range (a price of 1e-300 or 5e-324 next
// to ordinary ones), where the rounded quotient would be infinite, zero or a
// subnormal that has lost its digits. A zero or non-finite side gives what
// std::log(a / b) gives.
//
// log_ratio_of(q, a, b) is that given its quotient q = a / b, for a step that
// takes the quotient and stores what it must before the call of log, so that
// neither a nor b is kept across the call.
inline double log_ratio_of(double q, double a, double b) {
    if (q <= DBL_MAX && q >= DBL_MIN) [[likely]]
        return std::log(q);
    if (!(a > 0.0 && b > 0.0 && a <= DBL_MAX && b <= DBL_MAX)) return std::log(q);
    return std::log(a) - std::log(b);
}
inline double log_ratio(double a, double b) { return log_ratio_of(a / b, a, b); }

// out[k] = a[k] / b[k] for k < len, four at a time in a loop of divisions
// alone; true when every quotient is a normal double, where std::log(out[k])
// is log_ratio(a[k], b[k]). For a batch that takes its logs in a loop of
// their own after it, and log_ratio again only where this gives false.
// `out` must not overlap a or b.
//
// The quotients are told apart on their bits, in integer operations (packed
// on any x86-64, where a packed compare of doubles needs AVX): the sign and
// exponent v = bits >> 52 of a positive normal double lie in 1 .. 2046, where
// v - 1 and v + 1 both stay below 2^11, and for any other double (zero,
// subnormal, infinite, NaN, below zero) one of them does not (v - 1 wraps
// around at 0).
inline bool quotients_all_normal(const double* a, const double* b, std::size_t len, double* out) {
    using Quotients = double __attribute__((vector_size(32)));
    using Fields = std::uint64_t __attribute__((vector_size(32)));
    std::size_t k = 0;
    Fields odd{};
    for (; k + 4 <= len; k += 4) {
        Quotients n, d;
        std::memcpy(&n, a + k, sizeof n);
        std::memcpy(&d, b + k, sizeof d);
        const Quotients q = n / d;
        std::memcpy(out + k, &q, sizeof q);
        Fields v;
        std::memcpy(&v, &q, sizeof v);
        v >>= 52;
        odd |= (v - 1) | (v + 1);
    }
    bool any = ((odd[0] | odd[1] | odd[2] | odd[3]) >> 11) != 0;
    for (; k < len; ++k) {
        out[k] = a[k] / b[k];
        any |= !(out[k] <= DBL_MAX) | !(out[k] >= DBL_MIN);
    }
    return !any;
}

// out[k] = log_ratio(x[k], x[k - 1]) for k < len, x[-1] being `before`, bit
// for bit, for a batch loop that takes many at once: the quotients four at a
// time in a loop of divisions alone, their logs in a loop of calls alone,
// then log_ratio again on the rows whose quotient is not a normal double
// (none on ordinary prices). `out` must not overlap x.
inline void log_ratios(double before, const double* x, std::size_t len, double* out) {
    if (len == 0) return;
    const auto abnormal = [](double q) { return !(q <= DBL_MAX) | !(q >= DBL_MIN); };
    out[0] = x[0] / before;
    const bool any = abnormal(out[0]) | !quotients_all_normal(x + 1, x, len - 1, out + 1);
    for (std::size_t k = 0; k < len; ++k) out[k] = std::log(out[k]);
    if (any) [[unlikely]] {
        for (std::size_t k = 0; k < len; ++k) {
            const double b = k == 0 ? before : x[k - 1];
            if (abnormal(x[k] / b)) out[k] = log_ratio(x[k], b);
        }
    }
}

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
