// Returns that a session measure keeps for good (per time-of-day bucket, per
// weekday, per hour, at the turn of the month): a bad print among them must
// not leave an infinity or a NaN in what is kept.
#pragma once
#include <cfloat>
#include <cmath>

namespace qx {

// A simple return x / base - 1 of two finite positive prices is a double
// except where the quotient overflows (a price of 5e-324 after one of 100:
// exactly about 2e325), and a sum of returns only where it holds such a
// return, or several near the top of the range. Exact arithmetic keeps such a
// term beyond the range in every mean that holds it (the mean of a bucket
// falls below the largest double only after some 1e17 more returns), so no
// double is right there; an infinity, though, would stay for good and give
// NaN in every deviation from it (inf - inf). The largest finite double stands
// for the term and for such a sum instead: the bucket reads as far off as a
// double can, for as long as its formula keeps the term, and stays a number.
// Values within the range pass unchanged (a NaN too).
// Out of line, so that the step it guards stays small enough to be inlined
// into its batch loop.
[[gnu::noinline, gnu::cold]] inline double held_in_range(double v) {
    return v > 0.0 ? DBL_MAX : (v < 0.0 ? -DBL_MAX : v);
}

// A branch, not a select: ordinary input never takes it, and a select would
// put the test on the chain of a sum carried from step to step.
[[gnu::always_inline]] inline double within_range(double v) {
    if (std::fabs(v) <= DBL_MAX) [[likely]]
        return v;
    return held_in_range(v);
}

// Welford's sum of squared deviations adds d * e per return (d its distance
// from the old mean, e from the new one, of one sign). The product overflows
// once returns reach about 1e154 (a price of 1e-300 after one of 100 gives a
// return of 1e302), although the deviation read from the sum, about the
// return over the root of the count, is an ordinary double. A sum that would
// overflow is kept from then on scaled by 2^-1100 (each factor scaled by
// 2^-550, so no product overflows and none that matters underflows) in a
// second slot, the first marked infinite. The huge return stays in the sum
// for good, as exact arithmetic keeps it, so the sum never goes back; the
// ordinary terms it still adds are far below its precision either way.
inline constexpr double WIDE_HALF_SCALE = 0x1p-550;
inline constexpr double WIDE_HALF_UNSCALE = 0x1p550;

// The scaled sum after adding d * e, `m2` being the sum kept so far in the
// first slot (finite until the first overflow) and `wide` the scaled one.
[[gnu::noinline, gnu::cold]] inline double widened_m2(double m2, double wide, double d, double e) {
    const double carried = m2 <= DBL_MAX ? (m2 * WIDE_HALF_SCALE) * WIDE_HALF_SCALE : wide;
    return carried + (d * WIDE_HALF_SCALE) * (e * WIDE_HALF_SCALE);
}

// The root of a sum of squared deviations over `divisor`, from either slot.
[[gnu::always_inline]] inline double m2_root(double m2, double wide, double divisor) {
    if (m2 <= DBL_MAX) [[likely]]
        return std::sqrt(m2 / divisor);
    return std::sqrt(wide / divisor) * WIDE_HALF_UNSCALE;
}

}  // namespace qx
