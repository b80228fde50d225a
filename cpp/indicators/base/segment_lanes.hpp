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

// The pivot of a rebuild over the P values of each lane (at(t), oldest
// first): their mean, summed from 0.0 and divided by n, or, in a lane whose
// values are all equal, that value itself (n equal values summed and divided
// need not give it back), so that its sums about the pivot are exactly 0.
template <class At>
[[gnu::always_inline]] inline Lanes mean_or_flat(At at, std::size_t P, Lanes n) {
    using Mask = std::int64_t __attribute__((vector_size(32)));
    const Lanes first = at(0);
    Lanes total = broadcast(0.0);
    Mask flat = {-1, -1, -1, -1};
    for (std::size_t t = 0; t < P; ++t) {
        const Lanes v = at(t);
        total = total + v;
        flat &= v == first;
    }
    const Lanes mean = total / n;
    return flat ? first : mean;
}

// Windows up to this long are gathered once per group into lanes on the
// stack: the rebuild reads them twice and the rows read them again as the
// values that leave.
inline constexpr std::size_t GATHERED_MAX = 256;

// Segments of the finite rows x[r - P + 1 .. e), r a row that rebuilt its
// window, four at a time while four fit before e; o gets every row of them.
// `k` is the class's window:
//   k.rebuild(at)       the sums after a rebuild over the P values of each
//                       lane, at(t) being value t of each lane's window
//                       (oldest first);
//   k.step(sums, gone, in)  one row of each lane: `gone` leaves, `in` enters;
//   k.read(sums, in)    the rows' results from the sums after the row.
// Returns the first row not taken; `last` is left with the sums of the fourth
// lane after its last row (the carried state after the row before it).
template <bool Gathered, class K>
[[gnu::always_inline]] inline std::size_t groups(const double* x, double* o, std::size_t r, std::size_t e,
                                                 std::size_t P, const K& k, typename K::Sums& last) {
    Lanes window[Gathered ? GATHERED_MAX : 1];
    while (e - r >= 4 * P) {
        // Lane L's window is x[r + L*P - P + 1 .. r + L*P], its rows
        // r + L*P .. r + L*P + P - 1; row r + L*P + t lets window value t - 1 go.
        const double* w = x + r + 1 - P;
        typename K::Sums s;
        if constexpr (Gathered) {
            for (std::size_t t = 0; t < P; ++t) window[t] = strided(w + t, P);
            s = k.rebuild([&](std::size_t t) { return window[t]; });
        } else {
            s = k.rebuild([&](std::size_t t) { return strided(w + t, P); });
        }
        const double* in = x + r;
        double* out = o + r;
        Lanes v = k.read(s, strided(in, P));
        out[0] = v[0], out[P] = v[1], out[2 * P] = v[2], out[3 * P] = v[3];
        for (std::size_t t = 1; t < P; ++t) {
            const Lanes now = strided(in + t, P);
            if constexpr (Gathered)
                k.step(s, window[t - 1], now);
            else
                k.step(s, strided(w + t - 1, P), now);
            v = k.read(s, now);
            out[t] = v[0], out[t + P] = v[1], out[t + 2 * P] = v[2], out[t + 3 * P] = v[3];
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
// lanes take them;
// `resume(last, r)` then sets the carried state to the one after row r - 1
// (the fourth lane's sums `last`, P - 1 values since the rebuild, the window
// x[r - P .. r)), and the step goes on from row r.
template <class K, class Row, class Resume>
[[gnu::always_inline]] inline void rows(const double* x, double* o, std::size_t len, std::size_t P, const K& k,
                                        Row&& row, Resume&& resume) {
    std::size_t run = 0;      // finite rows ending at the current one
    std::size_t finite = 0;   // x[i + 1 .. finite) known finite
    std::size_t clear = 0;    // x[i + 1 .. clear) finite, no value leaving strands the pivot
    const bool lanes = P >= 2 && P <= LANES_MAX;
    for (std::size_t i = 0; i < len; ++i) {
        const bool rebuilt = row(i);
        run = is_finite(x[i]) ? run + 1 : 0;
        if (!rebuilt || !lanes || run < P) continue;
        if (finite <= i) finite = finite_until(x, i + 1, len);
        if (finite - i < 4 * P) continue;
        if (clear <= i) clear = first_stranding(x, i + 1, finite, P);
        if (clear - i < 4 * P) continue;
        typename K::Sums last;
        const std::size_t r = P <= GATHERED_MAX ? groups<true>(x, o, i, clear, P, k, last)
                                                : groups<false>(x, o, i, clear, P, k, last);
        resume(last, r);
        run += r - 1 - i;
        i = r - 1;
    }
}

#pragma GCC diagnostic pop

}  // namespace segment
}  // namespace qx
