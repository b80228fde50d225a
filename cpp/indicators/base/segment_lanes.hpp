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
#include <type_traits>

#include <emmintrin.h>
#include <immintrin.h>

#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "core/simd.hpp"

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
// The same in one instruction over all four lanes, for the copies built for
// processors with AVX (run_route_fused's): the packed square root of the
// whole register rounds each lane as the scalar one does, and spares the
// read the halves' shuffles and the second instruction on the divider. Not
// forced inline, as a caller outside those copies could not take it: the
// copies' own flattening inlines it.
[[gnu::target("avx")]] inline Lanes sqrt_wide(Lanes v) {
    return reinterpret_cast<Lanes>(_mm256_sqrt_pd(reinterpret_cast<__m256d>(v)));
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

using Pair = double __attribute__((vector_size(16)));

// The lanes of a mask as bits (lane L the bit 1 << L); whether all are set,
// and whether any is.
[[gnu::always_inline]] inline int mask_bits(Mask m) {
    const Lanes v = reinterpret_cast<Lanes>(m);
    const Pair lo = __builtin_shufflevector(v, v, 0, 1), hi = __builtin_shufflevector(v, v, 2, 3);
    return _mm_movemask_pd(reinterpret_cast<__m128d>(lo)) | (_mm_movemask_pd(reinterpret_cast<__m128d>(hi)) << 2);
}
[[gnu::always_inline]] inline bool all_of(Mask m) { return mask_bits(m) == 15; }
[[gnu::always_inline]] inline bool any_of(Mask m) { return mask_bits(m) != 0; }

// Lanes 1, 2, 3 of v and lane 0 of next: each lane's value of the segment
// after its own.
// (One shuffle of the two: two instructions where the lanes are one register,
// a pair of half-width shuffles where they are two.)
[[gnu::always_inline]] inline Lanes after(Lanes v, Lanes next) { return __builtin_shufflevector(v, next, 1, 2, 3, 4); }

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
    if (all_of(apart)) [[likely]]
        return mean;
    const unsigned bits = flat_lanes(at, P);
    const Mask flat = {-static_cast<std::int64_t>(bits & 1u), -static_cast<std::int64_t>((bits >> 1) & 1u),
                       -static_cast<std::int64_t>((bits >> 2) & 1u), -static_cast<std::int64_t>((bits >> 3) & 1u)};
    return flat ? first : mean;
}

// As run_route (core/fast_batch.hpp), telling the route which copy it runs
// in: route(std::true_type{}) in the copy built for processors with fused
// multiply-add, route(std::false_type{}) in the baseline one. A sum that only
// bounds (the residue judgement's, below) may then take the fused
// instruction where it exists; a sum a result is read from never does.
template <class Route>
[[gnu::flatten, gnu::target("avx2,fma")]] inline void run_route_fused(Route& route) {
    route(std::true_type{});
}
template <class Route>
[[gnu::flatten]] inline void run_route_plain(Route& route) {
    route(std::false_type{});
}
template <class Route>
inline void run_route(Route&& route) {
    if (simd_level() != SimdLevel::Scalar)
        run_route_fused(route);
    else
        run_route_plain(route);
}

// Windows up to this long are gathered once per group into lanes on the
// stack: the rebuild reads them twice and the rows read them again as the
// values that leave.
inline constexpr std::size_t GATHERED_MAX = 256;

// ---------------------------------------------------------------- the residue count of a group
//
// The windows that take the lanes also rebuild out of rhythm once the squares
// they have carried since their last rebuild outgrow their central sum:
// carried > RESIDUE_OWED * (central + floor) after a row (owes_residue in
// core/running_sum.hpp). Counting the squares and testing them at every row
// costs the lanes a good share of their time, while on ordinary input the
// test never comes near holding: a segment carries a few times its central
// sum, the test asks for 2^19 times. So a group of four segments is judged
// from sums its rebuilds form anyway, and its rows count and test only where
// the judgement cannot rule the rule out.
//
// Lane L's segment (pivot p, window W, rebuild squares S) carries the
// squares of the deviations from p of W's values (its rebuild), of W's first
// P - 1 values again as they leave, and of the P - 1 values that enter, the
// first P - 1 of the window W' of the segment after it (pivot p', squares S').
// The terms are not negative, so the count only grows along the segment, and
// as v - p = (v - p') + (p' - p) with (a + b)^2 <= 2a^2 + 2b^2, at every row
//     carried <= 2 * (1 + 2^-36) * U,   U = S + S' + (P - 1) * (p' - p)^2.
// The window after row t holds W's values t .. P - 1 and W''s first t, so
// either all of W's last P - h values (t <= h) or all of W''s first h
// (t >= h), h = P / 2; and a set of values has at least the central sum of
// any part of it. The central sums of those two parts follow from the
// rebuilds' sums (a part's squares less its sum squared over its count); let
// L be the smaller. Every chain involved adds at most 4P terms rounded at
// 2^-53 of sums bounded by the squares in question (P <= LANES_MAX = 2^12),
// so these central sums come within 2^-35 of S (resp. S'), and the row's own
// central sum within 2^-35 of its carried squares. Then
//     U <= L * 2^18 * (1 - 2^-13)
// leaves carried at most RESIDUE_OWED times the row's central sum (the floor
// left out), the roundings of both sides to spare: no row of the segment
// owes. A non-finite U or L clears nothing.

// The deviations of the values of each lane's window from its pivot: their
// sum and their squares summed, over the whole window and over its first
// P / 2 values, each a chain from 0.0 (the squares may be summed by fused
// multiply-adds: a bound, not a result).
struct Deviations {
    Lanes pivot, sum, sq, head_sum, head_sq;
};

// Windows shorter than this always count: their parts hold too few values
// (a single one below four, whose central sum is 0) for the judgement to
// clear often enough to pay for itself.
inline constexpr std::size_t SPREAD_LEAST = 6;

// What the judgement reads of a window, lane by lane: its pivot, its squares
// about it and the central sums of its first P / 2 values (head) and of the
// rest (tail, not read of a window after a group).
struct Spread {
    Lanes pivot, sq, head, tail;
};

// The constants of the judgement for windows of P values.
class SpreadScale {
    Lanes inv_head_, inv_tail_, entering_, bound_, largest_;

public:
    explicit SpreadScale(std::size_t P)
        : inv_head_(broadcast(1.0 / static_cast<double>(P / 2))),
          inv_tail_(broadcast(1.0 / static_cast<double>(P - P / 2))),
          entering_(broadcast(static_cast<double>(P - 1))),
          bound_(broadcast(0x1p18 * (1.0 - 0x1p-13))), largest_(broadcast(0x1p-18 * DBL_MAX)) {}

    [[gnu::always_inline]] Spread of(const Deviations& d) const {
        const Lanes tail_sum = d.sum - d.head_sum;
        return {d.pivot, d.sq, d.head_sq - d.head_sum * d.head_sum * inv_head_,
                (d.sq - d.head_sq) - tail_sum * tail_sum * inv_tail_};
    }

    // The Spread of the P - 1 values v[0 ..) that the fourth lane of a group
    // takes in, about that lane's pivot, in every lane.
    [[gnu::always_inline]] Spread entering(const double* v, std::size_t P, double pivot) const;

    // The lanes of the group whose windows are `w` in which no row can owe
    // (bit L for lane L), `next` holding in its first lane the window after
    // the fourth.
    [[gnu::always_inline]] int clear_lanes(const Spread& w, const Spread& next) const {
        const Lanes shift = after(w.pivot, next.pivot) - w.pivot;
        const Lanes carried = (w.sq + after(w.sq, next.sq)) + shift * shift * entering_;
        // The smaller part, and no more than a bound times which stays
        // finite: an infinite `carried` clears nothing. (A part is NaN only
        // where `carried` is not finite.)
        const Lanes head_in = after(w.head, next.head);
        Lanes least = w.tail < head_in ? w.tail : head_in;
        least = least < largest_ ? least : largest_;
        return mask_bits(carried <= least * bound_);
    }
};

// The Deviations about `pivot` of the m values v[0 .. m): the values the
// fourth lane of a group takes in, where the group after it is not rebuilt
// (any pivot bounds as well as the window's own). Out of line, so no vector
// crosses the call: the caller may be built for other processor features.
[[gnu::noinline]] inline void deviations_about(const double* v, std::size_t m, std::size_t head, double pivot,
                                               double* out) {
    double sum = 0.0, sq = 0.0, head_sum = 0.0, head_sq = 0.0;
    for (std::size_t t = 0; t < m; ++t) {
        const double d = v[t] - pivot;
        sum = sum + d;
        sq = sq + d * d;
        if (t + 1 == head) head_sum = sum, head_sq = sq;
    }
    out[0] = sum, out[1] = sq, out[2] = head_sum, out[3] = head_sq;
}

[[gnu::always_inline]] inline Spread SpreadScale::entering(const double* v, std::size_t P, double pivot) const {
    double d[4];
    deviations_about(v, P - 1, P / 2, pivot, d);
    return of(Deviations{broadcast(pivot), broadcast(d[0]), broadcast(d[1]), broadcast(d[2]), broadcast(d[3])});
}

// window[t] = strided(w + t, P) for t = 0 .. P - 1: two values of each lane
// at a time, loaded in pairs and interleaved. Returns the sum of each lane's
// values, added oldest first from 0.0.
[[gnu::always_inline]] inline Lanes gather(Lanes* window, const double* w, std::size_t P) {
    Lanes total = broadcast(0.0);
    std::size_t t = 0;
    for (; t + 2 <= P; t += 2) {
        Pair p0, p1, p2, p3;
        __builtin_memcpy(&p0, w + t, sizeof p0);
        __builtin_memcpy(&p1, w + P + t, sizeof p1);
        __builtin_memcpy(&p2, w + 2 * P + t, sizeof p2);
        __builtin_memcpy(&p3, w + 3 * P + t, sizeof p3);
        const Lanes a = {p0[0], p0[1], p2[0], p2[1]};
        const Lanes b = {p1[0], p1[1], p3[0], p3[1]};
        window[t] = __builtin_shuffle(a, b, Mask{0, 4, 2, 6});
        window[t + 1] = __builtin_shuffle(a, b, Mask{1, 5, 3, 7});
        total = total + window[t];
        total = total + window[t + 1];
    }
    for (; t < P; ++t) {
        window[t] = strided(w + t, P);
        total = total + window[t];
    }
    return total;
}

// Segments of the finite rows x[r - P + 1 .. e), r a row that rebuilt its
// window, four at a time while four fit before e; o gets every row of them.
// `k` is the class's window:
//   k.rebuild(at, pivot, keep, dev, head)  the sums after a rebuild over
//                       the P values of each lane about `pivot` (pivot_of
//                       their mean), at(t) being value t of each lane's
//                       window (oldest first), calling keep(t, left) with the
//                       K::Left of value t as it will leave (its deviation
//                       from the pivot, as the rebuild takes it), and the
//                       window's Deviations in dev, their first part over
//                       `head` values (P / 2, or 0 where no judgement reads
//                       them);
//   k.leaving(sums, gone)  the same K::Left of a value `gone`;
//   k.step(sums, left, in)  one row of each lane: the value of K::Left
//                       `left` leaves, `in` enters (the residue not counted);
//   k.read(sums, in)    the rows' results from the sums after the row;
// and for the groups that count the residue (see above):
//   k.count(sums, at)   the count of the rebuild (a K::Count), as the step
//                       starts it;
//   k.counted_step(sums, count, left, in)  the step with its count;
//   k.owes(sums, count) the lanes whose sums owe after the row (a Mask), the
//                       step's own test on the same bits.
// Each row also takes the step's test for a value leaving that strands the
// pivot (may_strand_pivot against the oldest value kept), from the values
// the lanes hold anyway; a group in which it passes somewhere is checked by
// the rule itself, and a group with a row the step would rebuild out of
// rhythm is not taken: `stranding` gets its first such row, and the rows
// from the group's first on are left to the step. A group in which the sums
// owe after some row is not taken either, and its rows up to its last go to
// the step. Returns the first row not taken; `last` is left with the sums of
// the fourth lane after its last row of the last group taken (the carried
// state after the row before the one returned, but for the count).
// The count of a group's rebuild (k.count) where its rows count the residue,
// nothing where they do not.
template <bool Counted, class K, class Sums, class At>
[[gnu::always_inline]] inline auto count_when(const K& k, const Sums& s, const At& at) {
    if constexpr (Counted)
        return k.count(s, at);
    else
        return 0;
}

template <bool Gathered, class K>
[[gnu::always_inline]] inline std::size_t groups(const double* x, double* o, std::size_t r, std::size_t e,
                                                 std::size_t P, const K& k, typename K::Sums& last,
                                                 std::size_t& stranding, unsigned& failed) {
    Lanes window[Gathered ? GATHERED_MAX : 1];
    typename K::Left left[Gathered ? GATHERED_MAX : 1];
    const SpreadScale scale(P);
    const bool judged = P >= SPREAD_LEAST;
    bool counting = !judged;
    // The fourth lane's W' is the first window of the group after, not yet
    // rebuilt when the group's rows run. So while the judgements go well (none
    // of the last eight failed: `failed`, bit 0 the latest) a group's rows
    // run uncounted and it is judged once the group after it is rebuilt (or,
    // at the end of the stretch, from the values its fourth lane took in); a
    // group that fails then is taken again, counting. Otherwise a group is
    // judged before its rows run: three lanes from its own windows and, where
    // they clear, the fourth from the values it takes in (which costs a pass
    // over them); a group that fails counts. The last group taken, until it is
    // judged: its windows' Spread and `last` before it.
    Spread taken{};
    bool waiting = false, again = false;
    typename K::Sums before = last;
    for (;;) {
        const bool more = e - r >= 4 * P;
        if (!more && !waiting) break;
        // Lane L's window is x[r + L*P - P + 1 .. r + L*P], its rows
        // r + L*P .. r + L*P + P - 1; row r + L*P + t lets window value t - 1 go.
        const double* w = x + r + 1 - P;
        const auto at = [&](std::size_t t) { return Gathered ? window[t] : strided(w + t, P); };
        typename K::Sums s{};
        Spread spread{};
        if (more) {
            Lanes total = broadcast(0.0);
            if constexpr (Gathered)
                total = gather(window, w, P);
            else
                for (std::size_t t = 0; t < P; ++t) total = total + at(t);
            const Lanes pivot = pivot_of(total / broadcast(static_cast<double>(P)), at, P);
            Deviations dev;
            s = k.rebuild(at, pivot, [&](std::size_t t, const typename K::Left& l) {
                if constexpr (Gathered) left[t] = l;
            }, dev, judged ? P / 2 : 0);
            if (judged) spread = scale.of(dev);
        }
        if (waiting) {
            waiting = false;
            const bool cleared =
                scale.clear_lanes(taken, more ? spread : scale.entering(w, P, taken.pivot[3])) == 15;
            failed = (failed << 1 | (cleared ? 0u : 1u)) & 0xffu;
            if (!cleared) [[unlikely]] {
                // The last group's rows may owe: take it again, counting.
                r -= 4 * P;
                last = before;
                counting = again = true;
                continue;
            }
        }
        if (!more) break;
        // The group's judgement: after its rows, before them, or none (a
        // window too short, or a group taken again).
        const bool later = judged && !again && failed == 0;
        if (later) {
            counting = false;
        } else if (judged && !again) {
            bool cleared = false;
            if ((scale.clear_lanes(spread, spread) & 7) == 7)
                cleared = scale.clear_lanes(spread, scale.entering(x + r + 3 * P + 1, P, spread.pivot[3])) == 15;
            failed = (failed << 1 | (cleared ? 0u : 1u)) & 0xffu;
            counting = !cleared;
        }
        const double* in = x + r;
        double* out = o + r;
        Mask quiet = {-1, -1, -1, -1};
        // The lanes whose sums owe their residue after some row of the group.
        Mask owing = {0, 0, 0, 0};
        const auto run = [&](auto counted) {
            constexpr bool Counted = decltype(counted)::value;
            [[maybe_unused]] auto count = count_when<Counted>(k, s, at);
            Lanes v = k.read(s, strided(in, P));
            out[0] = v[0], out[P] = v[1], out[2 * P] = v[2], out[3 * P] = v[3];
            const Lanes ratio = broadcast(DWARF_RATIO);
            for (std::size_t t = 1; t < P; ++t) {
                // Lane L's row value is lane L + 1's window value t - 1: the
                // gathered window gives three of the four.
                Lanes now;
                if constexpr (Gathered) {
                    // The fourth from the four values ending at in[3 * P + t]
                    // (rows of the group).
                    Lanes tail;
                    __builtin_memcpy(&tail, in + 3 * P + t - 3, sizeof tail);
                    now = __builtin_shuffle(__builtin_shuffle(window[t - 1], Mask{1, 2, 3, 0}), tail,
                                            Mask{0, 1, 2, 7});
                } else
                    now = strided(in + t, P);
                const Lanes gone = at(t - 1), kept = at(t);
                const auto advance = [&](const typename K::Left& l) {
                    if constexpr (Counted)
                        k.counted_step(s, count, l, now);
                    else
                        k.step(s, l, now);
                };
                if constexpr (Gathered)
                    advance(left[t - 1]);
                else
                    advance(k.leaving(s, gone));
                // The step's test fails everywhere (a NaN difference counts as
                // passing it).
                quiet &= magnitude(gone - now) <= ratio * magnitude(kept - now);
                if constexpr (Counted) owing |= k.owes(s, count);
                v = k.read(s, now);
                out[t] = v[0], out[t + P] = v[1], out[t + 2 * P] = v[2], out[t + 3 * P] = v[3];
            }
        };
        if (counting)
            run(std::true_type{});
        else
            run(std::false_type{});
        // A group whose sums owe somewhere is left to the step as a whole
        // (which rebuilds where they owe): its rows up to the group's end.
        const std::size_t owed = any_of(owing) ? r + 4 * P - 1 : r + 4 * P;
        if (!all_of(quiet) || owed < r + 4 * P) [[unlikely]] {
            const std::size_t j = !all_of(quiet) ? first_stranding(x, r + 1, r + 4 * P, P) : r + 4 * P;
            if (j < r + 4 * P || owed < r + 4 * P) {
                stranding = j < owed ? j : owed;
                return r;
            }
        }
        if (judged) before = last;
        last = s;
        taken = spread;
        waiting = later;
        again = false;
        r += 4 * P;
    }
    return r;
}

// The first row from b on whose value is not finite (len when none is),
// tested 32 rows at a time: v - v is 0 exactly when v is finite (NaN for an
// infinity or a NaN), so the differences of a block of 32 values, summed, are
// 0 when all are finite and NaN otherwise.
[[gnu::always_inline]] inline std::size_t finite_until(const double* x, std::size_t b, std::size_t len) {
    const Lanes zero = broadcast(0.0);
    const auto difference = [&](std::size_t k) {
        Lanes v;
        __builtin_memcpy(&v, x + k, sizeof v);
        return v - v;
    };
    for (; b + 32 <= len; b += 32) {
        const Lanes s0 = (difference(b) + difference(b + 4)) + (difference(b + 8) + difference(b + 12));
        const Lanes s1 = (difference(b + 16) + difference(b + 20)) + (difference(b + 24) + difference(b + 28));
        if (!all_of((s0 + s1) == zero)) break;
    }
    while (b < len && is_finite(x[b])) ++b;
    return b;
}

// groups out of line (one call a stretch), in the copy of the processor
// level the rows run in (`Fused`, as run_route tells it): the step around it
// keeps its sums in registers instead of giving them up to the lanes' code.
template <bool Gathered, class K>
[[gnu::noinline, gnu::flatten, gnu::target("avx2,fma")]] std::size_t groups_fused(
    const double* x, double* o, std::size_t r, std::size_t e, std::size_t P, const K& k, typename K::Sums& last,
    std::size_t& stranding, unsigned& failed) {
    return groups<Gathered>(x, o, r, e, P, k, last, stranding, failed);
}
template <bool Gathered, class K>
[[gnu::noinline, gnu::flatten]] std::size_t groups_plain(const double* x, double* o, std::size_t r, std::size_t e,
                                                         std::size_t P, const K& k, typename K::Sums& last,
                                                         std::size_t& stranding, unsigned& failed) {
    return groups<Gathered>(x, o, r, e, P, k, last, stranding, failed);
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
// x[r - P .. r)), its residue count taken again from the values x[r - 2P + 1
// .. r) (the lanes may not have counted it), and the step goes on from row r.
// `Fused` tells the copy the rows run in (the tag of run_route above).
// take(x, o, i, e, P, k, last, stranding, failed) runs the lanes' groups
// from row i, the rows before e finite: groups_fused or groups_plain in
// `rows`, a window's own form of them in rows_with (the regression window's
// pipelined groups).
template <bool Fused, class K, class Row, class Resume, class Take>
[[gnu::always_inline]] inline void rows_with(const double* x, double* o, std::size_t len, std::size_t P, const K& k,
                                             Row&& row, Resume&& resume, Take&& take) {
    std::size_t run = 0;      // finite rows ending at the current one
    std::size_t finite = 0;   // x[i + 1 .. finite) known finite
    std::size_t clear = 0;    // no lanes before this row: the step rebuilds out of rhythm there
    const bool lanes = P >= 2 && P <= LANES_MAX;
    // The fourth lane's sums after the last group taken, read only when groups
    // took one (r > i) and so wrote them. The compiler cannot follow that
    // through groups' early return, so they start defined; once, out here,
    // which leaves the code of the loops as it was.
    typename K::Sums last{};
    // The judgements that failed among the last eight (bit 0 the latest).
    unsigned failed = 0;
    for (std::size_t i = 0; i < len; ++i) {
        const bool rebuilt = row(i);
        run = is_finite(x[i]) ? run + 1 : 0;
        if (!rebuilt || !lanes || run < P || i < clear) continue;
        if (finite <= i) finite = finite_until(x, i + 1, len);
        if (finite - i < 4 * P) continue;
        std::size_t stranding = clear;
        const std::size_t r = take(x, o, i, finite, P, k, last, stranding, failed);
        clear = stranding;
        if (r == i) continue;
        resume(last, r);
        run += r - 1 - i;
        i = r - 1;
    }
}

template <bool Fused, class K, class Row, class Resume>
[[gnu::always_inline]] inline void rows(const double* x, double* o, std::size_t len, std::size_t P, const K& k,
                                        Row&& row, Resume&& resume) {
    rows_with<Fused>(x, o, len, P, k, row, resume,
                     [](const double* xs, double* os, std::size_t i, std::size_t e, std::size_t n, const K& kk,
                        typename K::Sums& last, std::size_t& stranding, unsigned& failed) {
                         if constexpr (Fused)
                             return n <= GATHERED_MAX ? groups_fused<true>(xs, os, i, e, n, kk, last, stranding, failed)
                                                      : groups_fused<false>(xs, os, i, e, n, kk, last, stranding, failed);
                         else
                             return n <= GATHERED_MAX ? groups_plain<true>(xs, os, i, e, n, kk, last, stranding, failed)
                                                      : groups_plain<false>(xs, os, i, e, n, kk, last, stranding, failed);
                     });
}

#pragma GCC diagnostic pop

}  // namespace segment
}  // namespace qx
