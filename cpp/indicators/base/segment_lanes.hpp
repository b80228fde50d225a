// Rows of a window whose running sums are rebuilt from the window alone every
// `period` accepted values (the regression window, the two-sum moment window),
// four stretches of the rows at a time.
//
// Once such a window has just been rebuilt on a row r whose window is the last
// `period` values of the input, its carried sums depend on those values alone,
// not on anything before them. The rows from r on fall into segments of
// `period` rows, each starting with a rebuild: segment g holds the rows
// r + g*P .. r + g*P + P - 1, opens with the rebuild over the P values ending
// at r + g*P, and carries its sums through its other P - 1 rows (the value
// P rows back leaves, the row's value enters). Segments are independent, so
// four of them run side by side, one per lane: each lane does exactly the
// scalar arithmetic of its own segment (the packed instructions round every
// lane as the scalar ones do, and nothing is fused), so every row is bit for
// bit what the step gives, while the four chains of additions and the
// divisions of the read-out overlap instead of waiting on each other.
#pragma once
#include <cstddef>
#include <cfloat>
#include <cstdint>

#include <emmintrin.h>

#include "core/numeric.hpp"
#include "core/running_sum.hpp"

namespace qx {
namespace segment {

// Four lanes of doubles.
using Lanes = double __attribute__((vector_size(32)));

// Windows longer than this take the per-row step: four segments of them span
// more memory than the lanes are worth.
inline constexpr std::size_t LANES_MAX = 4096;

// The compiler's note on passing 32-byte vectors by value concerns calls that
// are never made: everything here is inlined into its caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

[[gnu::always_inline]] inline Lanes broadcast(double v) { return Lanes{v, v, v, v}; }
// The square root of each lane, rounded as the scalar one.
[[gnu::always_inline]] inline Lanes sqrt(Lanes v) {
    const __m128d lo = _mm_sqrt_pd(_mm_set_pd(v[1], v[0]));
    const __m128d hi = _mm_sqrt_pd(_mm_set_pd(v[3], v[2]));
    return Lanes{lo[0], lo[1], hi[0], hi[1]};
}
// p[0], p[step], p[2 * step], p[3 * step]: one value of each segment.
[[gnu::always_inline]] inline Lanes strided(const double* p, std::size_t step) {
    return Lanes{p[0], p[step], p[2 * step], p[3 * step]};
}

using Mask = std::int64_t __attribute__((vector_size(32)));

[[gnu::always_inline]] inline Lanes magnitude(Lanes v) {
    const Mask sign_off = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
    return reinterpret_cast<Lanes>(reinterpret_cast<Mask>(v) & sign_off);
}

// The lanes whose P values at(t) (t = 0 .. P - 1, finite) are all equal, as
// bits (lane L the bit 1 << L). Out of line, so no vector crosses the call:
// the caller may be built for other processor features than this copy.
template <class At>
[[gnu::noinline, gnu::cold]] unsigned flat_lanes(At at, std::size_t P) {
    const Lanes first = at(0);
    Mask flat = {-1, -1, -1, -1};
    for (std::size_t t = 1; t < P; ++t) flat &= at(t) == first;
    return (flat[0] != 0 ? 1u : 0u) | (flat[1] != 0 ? 2u : 0u) | (flat[2] != 0 ? 4u : 0u) |
           (flat[3] != 0 ? 8u : 0u);
}

// The pivot of a rebuild over the P values at(t) of each lane (finite,
// oldest first): their mean `mean` (summed from 0.0 and divided by P), or,
// in a lane whose values are all equal, that value itself (P equal values
// summed and divided need not give it back), so that its sums about the
// pivot are exactly 0. The mean of P equal values lies within P * 2^-53 of
// the value relative to it (or overflows); only a lane whose mean lies that
// near its first value (within 8 times that, or the least normal double)
// has its values compared.
template <class At>
[[gnu::always_inline]] inline Lanes pivot_of(Lanes mean, At at, std::size_t P) {
    const Lanes first = at(0);
    const Lanes near = magnitude(first) * broadcast(static_cast<double>(P) * 0x1p-50) + broadcast(DBL_MIN);
    const Mask apart = (magnitude(mean - first) > near) & ((mean - mean) == broadcast(0.0));
    if ((apart[0] & apart[1] & apart[2] & apart[3]) != 0) [[likely]]
        return mean;
    const unsigned bits = flat_lanes(at, P);
    const Mask flat = {-static_cast<std::int64_t>(bits & 1u), -static_cast<std::int64_t>((bits >> 1) & 1u),
                       -static_cast<std::int64_t>((bits >> 2) & 1u), -static_cast<std::int64_t>((bits >> 3) & 1u)};
    return flat ? first : mean;
}

// Windows up to this long are gathered once per group into lanes on the
// stack: the rebuild reads them twice and the rows read them again as the
// values that leave.
inline constexpr std::size_t GATHERED_MAX = 256;

// Segments of the finite rows x[r - P + 1 .. e), r a row that rebuilt its
// window, four at a time while four fit before e; o gets every row of them.
// `k` is the class's window:
//   k.rebuild(at, keep) the sums after a rebuild over the P values of each
//                       lane, at(t) being value t of each lane's window
//                       (oldest first), calling keep(t, left) with the
//                       K::Left of value t as it will leave (its deviation
//                       from the pivot, as the rebuild takes it);
//   k.leaving(sums, gone)  the same K::Left of a value `gone`;
//   k.step(sums, left, in)  one row of each lane: the value of K::Left
//                       `left` leaves, `in` enters;
//   k.read(sums, in)    the rows' results from the sums after the row.
// Each row also takes the step's test for a value leaving that strands the
// pivot (may_strand_pivot against the oldest value kept), from the values
// the lanes hold anyway; a group in which it passes somewhere is checked by
// the rule itself, and a group with a row the step would rebuild out of
// rhythm is not taken: `stranding` gets its first such row, and the rows
// from the group's first on are left to the step. A window that also
// rebuilds when its sums owe their residue gives
//   k.owes(sums)        the lanes whose sums after the row owe it (a Mask),
// the step's own test on the same bits; its rows count as such rows too.
// Returns the first row not taken; `last` is left with the sums of the fourth
// lane after its last row of the last group taken (the carried state after
// the row before the one returned).
// window[t] = strided(w + t, P) for t = 0 .. P - 1: four values of each lane
// at a time, loaded in a row and transposed.
[[gnu::always_inline]] inline void gather(Lanes* window, const double* w, std::size_t P) {
    std::size_t t = 0;
    for (; t + 4 <= P; t += 4) {
        Lanes r0, r1, r2, r3;
        __builtin_memcpy(&r0, w + t, sizeof r0);
        __builtin_memcpy(&r1, w + P + t, sizeof r1);
        __builtin_memcpy(&r2, w + 2 * P + t, sizeof r2);
        __builtin_memcpy(&r3, w + 3 * P + t, sizeof r3);
        const Lanes a = __builtin_shuffle(r0, r1, Mask{0, 4, 2, 6});
        const Lanes b = __builtin_shuffle(r0, r1, Mask{1, 5, 3, 7});
        const Lanes c = __builtin_shuffle(r2, r3, Mask{0, 4, 2, 6});
        const Lanes d = __builtin_shuffle(r2, r3, Mask{1, 5, 3, 7});
        window[t] = __builtin_shuffle(a, c, Mask{0, 1, 4, 5});
        window[t + 1] = __builtin_shuffle(b, d, Mask{0, 1, 4, 5});
        window[t + 2] = __builtin_shuffle(a, c, Mask{2, 3, 6, 7});
        window[t + 3] = __builtin_shuffle(b, d, Mask{2, 3, 6, 7});
    }
    for (; t < P; ++t) window[t] = strided(w + t, P);
}

template <bool Gathered, class K>
[[gnu::always_inline]] inline std::size_t groups(const double* x, double* o, std::size_t r, std::size_t e,
                                                 std::size_t P, const K& k, typename K::Sums& last,
                                                 std::size_t& stranding) {
    Lanes window[Gathered ? GATHERED_MAX : 1];
    typename K::Left left[Gathered ? GATHERED_MAX : 1];
    while (e - r >= 4 * P) {
        // Lane L's window is x[r + L*P - P + 1 .. r + L*P], its rows
        // r + L*P .. r + L*P + P - 1; row r + L*P + t lets window value t - 1 go.
        const double* w = x + r + 1 - P;
        const auto at = [&](std::size_t t) { return Gathered ? window[t] : strided(w + t, P); };
        if constexpr (Gathered) gather(window, w, P);
        typename K::Sums s = k.rebuild(at, [&](std::size_t t, const typename K::Left& l) {
            if constexpr (Gathered) left[t] = l;
        });
        const double* in = x + r;
        double* out = o + r;
        Lanes v = k.read(s, strided(in, P));
        out[0] = v[0], out[P] = v[1], out[2 * P] = v[2], out[3 * P] = v[3];
        Mask quiet = {-1, -1, -1, -1};
        const Lanes ratio = broadcast(DWARF_RATIO);
        // The first row of the group after which a lane's sums owe their
        // residue (none: r + 4 * P).
        std::size_t owed = r + 4 * P;
        for (std::size_t t = 1; t < P; ++t) {
            // Lane L's row value is lane L + 1's window value t - 1: the
            // gathered window gives three of the four.
            Lanes now;
            if constexpr (Gathered) {
                // The fourth from the four values ending at in[3 * P + t]
                // (rows of the group).
                Lanes tail;
                __builtin_memcpy(&tail, in + 3 * P + t - 3, sizeof tail);
                now = __builtin_shuffle(__builtin_shuffle(window[t - 1], Mask{1, 2, 3, 0}), tail, Mask{0, 1, 2, 7});
            } else
                now = strided(in + t, P);
            const Lanes gone = at(t - 1), kept = at(t);
            if constexpr (Gathered)
                k.step(s, left[t - 1], now);
            else
                k.step(s, k.leaving(s, gone), now);
            // The step's test fails everywhere (a NaN difference counts as
            // passing it).
            quiet &= magnitude(gone - now) <= ratio * magnitude(kept - now);
            if constexpr (requires { k.owes(s); }) {
                const Mask m = k.owes(s);
                if ((m[0] | m[1] | m[2] | m[3]) != 0) [[unlikely]] {
                    for (std::size_t L = 0; L < 4; ++L)
                        if (m[L] != 0 && r + L * P + t < owed) owed = r + L * P + t;
                }
            }
            v = k.read(s, now);
            out[t] = v[0], out[t + P] = v[1], out[t + 2 * P] = v[2], out[t + 3 * P] = v[3];
        }
        if ((quiet[0] & quiet[1] & quiet[2] & quiet[3]) == 0 || owed < r + 4 * P) [[unlikely]] {
            const std::size_t j = (quiet[0] & quiet[1] & quiet[2] & quiet[3]) == 0
                                      ? first_stranding(x, r + 1, r + 4 * P, P)
                                      : r + 4 * P;
            if (j < r + 4 * P || owed < r + 4 * P) {
                stranding = j < owed ? j : owed;
                return r;
            }
        }
        last = s;
        r += 4 * P;
    }
    return r;
}

// The first row from b on whose value is not finite (len when none is),
// tested 32 rows at a time.
[[gnu::always_inline]] inline std::size_t finite_until(const double* x, std::size_t b, std::size_t len) {
    using Mask = std::int64_t __attribute__((vector_size(32)));
    const Lanes zero = broadcast(0.0);
    for (; b + 32 <= len; b += 32) {
        Mask ok = {-1, -1, -1, -1};
        for (std::size_t k = b; k < b + 32; k += 4) {
            const Lanes v = Lanes{x[k], x[k + 1], x[k + 2], x[k + 3]};
            ok &= (v - v) == zero;
        }
        if (!(ok[0] & ok[1] & ok[2] & ok[3])) break;
    }
    while (b < len && is_finite(x[b])) ++b;
    return b;
}

// The batch rows x[0 .. len) of a window of P values. `row(i)` runs row i
// through the class's own step on its carried state and returns whether that
// row rebuilt a full window on the rhythm. Where it did, the last P rows were
// all finite, and four segments of finite rows follow in which no value
// leaving strands the pivot (a row the step rebuilds out of rhythm), the
// lanes take them (groups finds such a row as it goes; the step then takes
// the rows up to it, and the lanes start again at a rebuild from there on);
// `resume(last, r)` then sets the carried state to the one after row r - 1
// (the fourth lane's sums `last`, P - 1 values since the rebuild, the window
// x[r - P .. r)), and the step goes on from row r.
template <class K, class Row, class Resume>
[[gnu::always_inline]] inline void rows(const double* x, double* o, std::size_t len, std::size_t P, const K& k,
                                        Row&& row, Resume&& resume) {
    std::size_t run = 0;      // finite rows ending at the current one
    std::size_t finite = 0;   // x[i + 1 .. finite) known finite
    std::size_t clear = 0;    // no lanes before this row: the step rebuilds out of rhythm there
    const bool lanes = P >= 2 && P <= LANES_MAX;
    // The fourth lane's sums after the last group taken, read only when groups
    // took one (r > i) and so wrote them. The compiler cannot follow that
    // through groups' early return, so they start defined; once, out here,
    // which leaves the code of the loops as it was.
    typename K::Sums last{};
    for (std::size_t i = 0; i < len; ++i) {
        const bool rebuilt = row(i);
        run = is_finite(x[i]) ? run + 1 : 0;
        if (!rebuilt || !lanes || run < P || i < clear) continue;
        if (finite <= i) finite = finite_until(x, i + 1, len);
        if (finite - i < 4 * P) continue;
        std::size_t stranding = clear;
        const std::size_t r = P <= GATHERED_MAX ? groups<true>(x, o, i, finite, P, k, last, stranding)
                                                : groups<false>(x, o, i, finite, P, k, last, stranding);
        clear = stranding;
        if (r == i) continue;
        resume(last, r);
        run += r - 1 - i;
        i = r - 1;
    }
}

#pragma GCC diagnostic pop

}  // namespace segment
}  // namespace qx
