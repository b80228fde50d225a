// The residue rule of the windows that keep running power sums about a pivot
// (owes_residue and residue_floor in core/running_sum.hpp), in the form every
// such window of this layer applies it: the shifted-moment window in both its
// forms, the standard deviation's window and the batch routes that carry
// their sums.
//
// A window keeps `carried2`, the sum of the squares (v - pivot)^2 of every
// term that entered or left its sums since the last rebuild, and in the
// four-sum form `carried4`, the sum of their fourth powers; a rebuild starts
// them again at its own sums of squares and fourth powers. Their rounding is
// what the running sums may carry. The central sums read from the window are
// C2 = S2 - S1^2 / n (n times the variance) and, for the fourth powers,
// C4 = C2^2 / n (what a window of that variance has at the least); their
// floors F2 = residue_floor(pivot, n) and F4 = F2^2 / n. The sums of cubes
// need no count of their own: sum |d|^3 <= sqrt(sum d^2 * sum d^4), so a
// window whose squares and fourth powers owe nothing owes nothing in cubes.
// The excess kurtosis multiplies what the sums carry more than the other
// readings do: it combines the four sums about the pivot with coefficients
// up to 6 (m4 - 4 m1 m3 + 6 m1^2 m2 - 3 m1^4, each term as large as the
// carried fourth powers where the pivot lies off a narrow window), and it
// reads the variance squared against a fourth moment (k + 3) times its
// least, so a share of the variance's residue comes back 2 (k + 3) times in
// it, up to 8 times the kurtosis's own scale (k >= -2). A narrowed window of
// kurtosis 28 read 4e-9 of it off at 2^-30 of carried fourth powers. So for a
// reader of the fourth powers both counts owe at 1 / KURTOSIS_WEIGHT of the
// share.
//
// A rebuild whose own sums already owe a rebuild (fourth powers that
// overflow while the window's variance squared does not, a mean that cannot
// be resolved) could not clear that by rebuilding again; it sets the carried
// sums to NaN, which owes nothing until the next rebuild, so that no input
// makes every push rebuild.
#pragma once
#include <emmintrin.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "core/running_sum.hpp"

namespace qx {

// The central sum C2 of a window of n values (inv_n = 1 / n) from its sums
// about the pivot.
[[gnu::always_inline]] inline double central_two(double s1, double s2, double inv_n) {
    return s2 - s1 * (s1 * inv_n);
}

// Whether a two-sum window owes a rebuild.
[[gnu::always_inline]] inline bool owes_two(double carried2, double s1, double s2, double inv_n, double floor2) {
    return owes_residue(carried2, central_two(s1, s2, inv_n), floor2);
}

// A value leaving, and one joining, the two sums about `pivot` (of the
// deviations and of their squares), each square counted into `carried`: the
// two-sum window's push, operation for operation, for every loop that keeps
// such a window's sums in locals. (The StdDev and Bollinger steps take the
// leave; they join with the term first, an order of their own, below.)
[[gnu::always_inline]] inline void two_sums_leave(double gone, double pivot, double& s1, double& s2,
                                                  double& carried) {
    const double d = gone - pivot;
    const double dd = d * d;
    s1 = s1 - d;
    s2 = s2 - dd;
    carried = carried + dd;
}
[[gnu::always_inline]] inline void two_sums_join(double v, double pivot, double& s1, double& s2, double& carried) {
    const double e = v - pivot;
    const double ee = e * e;
    s1 = s1 + e;
    s2 = s2 + ee;
    carried = carried + ee;
}

// The join of the StdDev and Bollinger steps, the term first in each sum
// (their order, which their bits keep).
[[gnu::always_inline]] inline void two_sums_join_term_first(double v, double pivot, double& s1, double& s2,
                                                            double& carried) {
    const double e = v - pivot;
    const double ee = e * e;
    s1 = e + s1;
    s2 = ee + s2;
    carried = carried + ee;
}

inline constexpr double KURTOSIS_WEIGHT = 0x1p6;

// Whether a four-sum window, read up to its cubes or fourth powers (`Reads`
// 3 or 4), owes one.
template <int Reads>
[[gnu::always_inline]] inline bool owes_four(double carried2, double carried4, double s1, double s2, double inv_n,
                                             double floor2, double floor4) {
    const double c2 = central_two(s1, s2, inv_n);
    const double weight = Reads == 4 ? KURTOSIS_WEIGHT : 1.0;
    return owes_residue(carried2 * weight, c2, floor2) | owes_residue(carried4 * weight, (c2 * c2) * inv_n, floor4);
}

// owes_four on the carried sums and their floors as the two lanes of a
// register each, (carried2, carried4) and (floor2, floor4): each lane
// rounded as its scalar, both compares in one.
template <int Reads>
[[gnu::always_inline]] inline bool owes_four_lanes(__m128d carried, __m128d floors, double s1, double s2,
                                                   double inv_n) {
    const double c2 = central_two(s1, s2, inv_n);
    const __m128d central = _mm_set_pd((c2 * c2) * inv_n, c2);
    const __m128d weighted = Reads == 4 ? _mm_mul_pd(carried, _mm_set1_pd(KURTOSIS_WEIGHT)) : carried;
    const __m128d limit = _mm_mul_pd(_mm_set1_pd(RESIDUE_OWED), _mm_add_pd(central, floors));
    return _mm_movemask_pd(_mm_cmpgt_pd(weighted, limit)) != 0;
}

// What a window keeps of the rule between rebuilds: the carried sums and the
// floors of the pivot it last took.
struct CarriedResidue {
    double carried2 = 0.0;
    double carried4 = 0.0;
    double floor2 = 0.0;
    double floor4 = 0.0;

    // The floors of a pivot first fixed (not yet a rebuild), nothing carried.
    void fix_pivot(double pivot, double n, double inv_n) {
        floor2 = residue_floor(pivot, n);
        floor4 = (floor2 * floor2) * inv_n;
    }

    // After a rebuild about `pivot` whose sums are s1, s2 (and s4 in the
    // four-sum form, `Four`): the rebuild's own terms carried, or NaN when
    // they owe already (under the strictest reader's test, so that they owe
    // none of the others either).
    template <bool Four>
    [[gnu::always_inline]] void rebuilt(double pivot, double s1, double s2, double s4, double n, double inv_n) {
        fix_pivot(pivot, n, inv_n);
        carried2 = s2;
        carried4 = Four ? s4 : 0.0;
        const bool owed = Four ? owes_four<4>(carried2, carried4, s1, s2, inv_n, floor2, floor4)
                               : owes_two(carried2, s1, s2, inv_n, floor2);
        if (owed) [[unlikely]] {
            carried2 = std::numeric_limits<double>::quiet_NaN();
            carried4 = carried2;
        }
    }

    // Whether the window owes a rebuild: two-sum, or four-sum read up to
    // the power `Reads`.
    template <bool Four, int Reads = Four ? 4 : 2>
    [[gnu::always_inline]] bool owes(double s1, double s2, double inv_n) const {
        if constexpr (Four)
            return owes_four_lanes<Reads>(carried_lanes(), floor_lanes(), s1, s2, inv_n);
        else
            return owes_two(carried2, s1, s2, inv_n, floor2);
    }

    // (carried2, carried4) and (floor2, floor4) as the lanes of a register.
    [[gnu::always_inline]] __m128d carried_lanes() const { return lanes_at(offsetof(CarriedResidue, carried2)); }
    [[gnu::always_inline]] __m128d floor_lanes() const { return lanes_at(offsetof(CarriedResidue, floor2)); }

    // Sets (carried2, carried4) from the lanes of a register.
    [[gnu::always_inline]] void carry_lanes(__m128d v) {
        std::memcpy(reinterpret_cast<unsigned char*>(this) + offsetof(CarriedResidue, carried2), &v, sizeof v);
    }

private:
    [[gnu::always_inline]] __m128d lanes_at(std::size_t offset) const {
        __m128d v;
        std::memcpy(&v, reinterpret_cast<const unsigned char*>(this) + offset, sizeof v);
        return v;
    }
};
static_assert(offsetof(CarriedResidue, carried4) == offsetof(CarriedResidue, carried2) + sizeof(double) &&
              offsetof(CarriedResidue, floor4) == offsetof(CarriedResidue, floor2) + sizeof(double));

// A batch loop need not count and test row by row what a stretch of pushes
// carries: the test owes nothing on any row of a stretch that this clears as
// a whole, and the rows it does not clear can be taken again one by one.
//
// The stretch: pushes onto a full window of n values since a rebuild about
// `pivot` whose own sums of squares and fourth powers are S2 and S4 (S4 0.0
// in the two-sum form), no more of them than n, and no other rebuild among
// them. Its running sums at its last row are s2 and s4, and `least` is the
// least central_two of its rows (a NaN one passed over: that row owes
// nothing, as a NaN compare is false). The rebuild is taken to count its own
// sums, as rebuilt does unless they owe already; a caller that is not
// cleared asks the rebuild's own test (a rebuild that owes leaves NaN, and
// then no row of the stretch owes).
//
// The bound of what the rows carried. Every term the stretch's rows carry is
// a square t = (v - p)^2 (or its square) as the rebuild's own sums have them
// about the pivot p: those leaving were in the rebuild's window, those
// entering are in the window at the last row, as the stretch is no longer
// than the window. So the carried count of any row is at most S plus the
// sums T0 and T1 of the terms of the two windows, grown by the rounding of at
// most 2n additions of non-negative terms. T0 is S up to the rounding of its
// n additions. T1 is the running sum at the last row, s, up to the rounding
// of its 2n additions and subtractions (each of them at most S + T1) and S's
// own from T0. Altogether, with u = 2^-53 and n <= MAX_PERIOD = 2^24, every
// row carried at most (2 S + max(s, 0)) (1 + 8 n u), within
// (2 S + max(s, 0)) (1 + 2^-20) and the rounding of computing that. A sum
// that overflowed makes s infinite or NaN, and the bound clears nothing
// then unless the central sums are infinite too.
//
// Against that bound, the rows' own tests: the weighted product and the
// limit OWED (c + floor) round monotonically in their operands, so a bound
// of the carried sums that passes the limit of the least central sum passes
// every row's. The fourth powers' central sum c^2 / n is at least the least
// one's where that is above zero, and at least 0 always.
//
// The two sums run as the lanes of one register, (S2, S4) and (s2, s4); in
// the two-sum form the second lane is not read.
template <bool Four, int Reads = Four ? 4 : 2>
[[gnu::always_inline]] inline bool stretch_clears(double pivot, __m128d S, __m128d s, double least, double n,
                                                  double inv_n) {
    constexpr double weight = Four && Reads == 4 ? KURTOSIS_WEIGHT : 1.0;
    // (1 + 2^-20) times the weight, a power of two.
    const __m128d grown = _mm_set1_pd((1.0 + 0x1p-20) * weight);
    // max(s, 0), a NaN kept.
    const __m128d above = _mm_max_pd(_mm_setzero_pd(), s);
    const __m128d bound = _mm_mul_pd(_mm_add_pd(_mm_add_pd(S, S), above), grown);
    // (least, max(least, 0)^2 / n) and the floors.
    // (Only the first lanes of these are read.)
    const __m128d low = _mm_set1_pd(least);
    const __m128d above0 = _mm_max_sd(_mm_setzero_pd(), low);
    const __m128d central = _mm_unpacklo_pd(low, _mm_mul_sd(_mm_mul_sd(above0, above0), _mm_set1_pd(inv_n)));
    const double floor2 = residue_floor(pivot, n);
    const __m128d floors = _mm_set_pd((floor2 * floor2) * inv_n, floor2);
    const __m128d limit = _mm_mul_pd(_mm_set1_pd(RESIDUE_OWED), _mm_add_pd(central, floors));
    const int clear = _mm_movemask_pd(_mm_cmple_pd(bound, limit));
    return Four ? clear == 3 : (clear & 1) != 0;
}

// The two-sum rule cleared for a stretch of rows at once, without the count
// row by row. A window of n values that moves through rows sharing one pivot
// p (at most n rows: between two rebuilds, or a part of that) moves out
// values its sums held at the stretch's start and moves in values they hold
// at its end, each leaving with the term (v - p)^2 it entered with (or that
// the rebuild took for it). The squares carried at every row of the stretch
// are therefore at most C + S0 + S1: C the count at its start, S0 and S1 the
// exact sums of the terms of the windows at its two ends, about p. Those sums
// are the running sums of squares there, Q, to their roundings: at most
// 4 n 2^-53 of the count (each of the rebuild's additions and two per push
// since it at most 2^-53 of a running sum no larger than the count); where
// the stretch starts at the rebuild, Q is the rebuild's own sum, which is
// the count there too. With the count's own additions, which round by at
// most 2n 2^-53 of it, C + |Q0| + |Q1| times (1 + 2^-30) bounds the count at
// every row of the stretch with room, for windows of up to STRETCH_MAX_N
// values. (A running sum that is not finite stays so up to the next
// rebuild, so a stretch with such a row ends with one, and the bound is not
// finite.)
inline constexpr double STRETCH_MAX_N = 0x1p16;

// The least central sum that clears the rule for a count of at most `bound`
// (finite, >= 0, before the margin above): owes_residue compares the count
// with RESIDUE_OWED times (central + floor), which is no smaller than
// RESIDUE_OWED times central as floor >= 0 and rounding is monotone. The
// bound with its margin over RESIDUE_OWED, exact where that is a normal
// double, else the bound itself, which is larger.
[[gnu::always_inline]] inline double least_clearing_central(double bound) {
    const double with_margin = bound * (1.0 + 0x1p-30);
    return with_margin >= 0x1p-1000 ? with_margin / RESIDUE_OWED : with_margin;
}

}  // namespace qx
