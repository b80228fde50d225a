// The last `period` (x, y) pairs with running sums of their deviations from a
// pivot pair: Sx = sum(x - px), Sy = sum(y - py), Sxx, Syy and Sxy. The pivot
// is the first pair pushed; every `period` pushes it moves to the window means
// and the five sums are rebuilt from the pairs, which bounds the drift of the
// running additions and subtractions and clears whatever an overflow left in
// them. Sums about a pivot near the data keep the moments of series far from
// zero from cancelling away.
//
// A huge pair that is in the window at a rebuild pulls the pivot far from the
// pairs that stay; when it leaves, the sums about that pivot would cancel
// catastrophically until the next rebuild. The push that lets such a pair go
// (its coordinate a thousand times farther from the newest than every one
// kept: strands_pivot in core/running_sum.hpp, on each coordinate) rebuilds
// once more, and leaves the rhythm's count as it is.
//
// The same push rebuilds a window one of whose coordinates has just turned
// flat (every value kept equal to the newest, the one leaving another), and a
// rebuild takes a flat coordinate's value as its pivot: that coordinate's
// sums, and the cross sum, are then exactly 0 and stay so while it stays
// flat. A constant benchmark gives a beta of exactly 0, a constant series a
// correlation and a covariance of exactly 0, not a quotient of the residues
// that the values gone before left in the running sums.
//
// Between rebuilds each sum carries the rounding of every term that entered
// and left; a window whose own spread has narrowed far below the deviations
// its sums have carried (one series that barely moves after larger steps, a
// level that fell by orders of magnitude) reads that residue amplified. So
// the window keeps, per coordinate, the squares entered and left since its
// last rebuild (the rebuild's own included) and rebuilds, the count left as
// it is, once they owe the residue against the central sum of that
// coordinate (owes_residue in core/running_sum.hpp). The cross sum's residue
// is bounded by the root of the two (Cauchy-Schwarz), so the two tests cover
// it. An owner names the coordinates whose spread its value is read from
// (PairSpreads): a slope reads its regressor's, a correlation both; a
// coordinate it does not read never rebuilds the window.
//
// The correlations, covariances, betas and hedge regressions of two series
// read these sums (and the risk family's benchmark regressions, and Kyle's
// lambda: mid changes on signed trade sizes). No product is
// fused: the push order and the rebuild rhythm fix the low bits of each result.
#pragma once
#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "core/batch.hpp"
#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct XY {
    double x = 0.0;
    double y = 0.0;
};

// A pivot pair and the five sums about it.
struct PairSums {
    double pivot_x, pivot_y, sum_x, sum_y, sum_xx, sum_yy, sum_xy;
};

// The coordinates whose spread an owner's value is read from: the residue
// rule tests only those (a bit per coordinate, the first in bit 0).
enum class PairSpreads : unsigned { first = 1, second = 2, both = 3 };

// The floors of the residue rule for a window about (px, py) of n pairs: a
// coordinate the owner does not read gets an infinite one, against which no
// residue is owed.
struct PairFloors {
    double x, y;
};
[[gnu::always_inline]] inline PairFloors pair_floors(double px, double py, double n, PairSpreads reads) {
    const unsigned r = static_cast<unsigned>(reads);
    return {(r & 1u) != 0 ? residue_floor(px, n) : __builtin_inf(),
            (r & 2u) != 0 ? residue_floor(py, n) : __builtin_inf()};
}

namespace detail {
// One coordinate of a window of pairs (a RingView<XY> or PairColumns), as
// strands_pivot reads it.
template <bool First, class View>
struct PairCoordinate {
    View w;
    std::size_t size() const { return w.size(); }
    double operator[](std::size_t i) const { return First ? w[i].x : w[i].y; }
};
}  // namespace detail

// A window of pairs in two linear columns, n pairs from x and y on, oldest
// first: read as a RingView<XY> is (size, [], for_each oldest first).
struct PairColumns {
    const double* x;
    const double* y;
    std::size_t n;

    std::size_t size() const { return n; }
    XY operator[](std::size_t i) const { return {x[i], y[i]}; }
    template <class F>
    [[gnu::always_inline]] void for_each(F&& f) const {
        for (std::size_t i = 0; i < n; ++i) f(XY{x[i], y[i]});
    }
};

namespace detail {

// A pair in two lanes: x in the low, y in the high.
[[gnu::always_inline]] inline __m128d pair_lanes(double x, double y) { return _mm_set_pd(y, x); }
[[gnu::always_inline]] inline __m128d pair_lanes_at(const double* bx, const double* by, std::size_t j) {
    return _mm_loadh_pd(_mm_load_sd(bx + j), by + j);
}
[[gnu::always_inline]] inline double low_lane(__m128d v) { return _mm_cvtsd_f64(v); }
[[gnu::always_inline]] inline double high_lane(__m128d v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
// The lanes of a pair stored into two doubles.
[[gnu::always_inline]] inline void store_pair_lanes(double& x, double& y, __m128d v) {
    _mm_storel_pd(&x, v);
    _mm_storeh_pd(&y, v);
}

// The first pass of the rebuild below, a pair at a time (oldest first): the
// sums of each coordinate from 0.0, and whether each value equals the first;
// the coordinates in the lanes of vectors, each rounded as its scalar.
struct PairTotals {
    __m128d t = _mm_setzero_pd();
    __m128d first = _mm_setzero_pd();
    __m128d flat = _mm_castsi128_pd(_mm_set1_epi32(-1));  // a lane all ones while its values equal the first
    bool any = false;

    [[gnu::always_inline]] void add(__m128d p) {
        if (!any) [[unlikely]] {
            first = p;
            any = true;
        }
        t = _mm_add_pd(t, p);
        flat = _mm_and_pd(flat, _mm_cmpeq_pd(p, first));
    }
    [[gnu::always_inline]] void add(const XY& p) { add(pair_lanes(p.x, p.y)); }
    // The means of `cnt` pairs. A coordinate whose values are all equal takes
    // that value as its mean (n equal values, summed and divided, need not
    // give it back): its deviations are then exactly 0, and so are its sums
    // and the cross sum, whatever the other coordinate does.
    [[gnu::always_inline]] XY means(double cnt) const {
        const __m128d m = _mm_div_pd(t, _mm_set1_pd(cnt));
        const __m128d r = any ? _mm_or_pd(_mm_and_pd(flat, first), _mm_andnot_pd(flat, m)) : m;
        return {low_lane(r), high_lane(r)};
    }
};

// The second pass: the five sums about the means, from 0.0, oldest first.
template <class Window>
[[gnu::always_inline]] inline PairSums pair_sums_about(const Window& w, XY mean) {
    // The two coordinates in the lanes of a vector, each rounded as its
    // scalar: dx = x - mx, sx = sx + dx, sxx = dx * dx + sxx (and so for y),
    // sxy = dy * dx + sxy.
    const __m128d m = pair_lanes(mean.x, mean.y);
    __m128d s1 = _mm_setzero_pd(), s2 = _mm_setzero_pd();
    double sxy = 0.0;
    w.for_each([&](const XY& p) {
        const __m128d d = _mm_sub_pd(pair_lanes(p.x, p.y), m);
        s1 = _mm_add_pd(s1, d);
        s2 = _mm_add_pd(_mm_mul_pd(d, d), s2);
        sxy = high_lane(d) * low_lane(d) + sxy;
    });
    return {mean.x, mean.y, low_lane(s1), high_lane(s1), low_lane(s2), high_lane(s2), sxy};
}

// The window means (sums from 0.0, oldest first, over the count) and the five
// sums about them; `w` is a WindowRing<XY> or a view of one.
template <class Window>
[[gnu::always_inline]] inline PairSums pair_sums_about_mean(const Window& w) {
    PairTotals t;
    w.for_each([&](const XY& p) { t.add(p); });
    return pair_sums_about(w, t.means(static_cast<double>(w.size())));
}

// may_strand_pivot on both coordinates at once: bit 0 when it may pass on
// the first, bit 1 on the second. Squared distances, far^2 >= 2^20 near^2,
// spare the magnitudes: whenever far > 2^10 near the squares compare so
// (rounding keeps the order, and a power of two scales exactly; an
// underflowing square, being 0, or an overflowing one, infinite, can only make
// the test pass more often), and a distance that is NaN fails as it does
// there. The rule out of line decides exactly.
// (As the lanes of a compare's mask, the pairs in lanes: all ones where it
// may pass; `dwarf2` DWARF_RATIO^2 in both lanes.)
[[gnu::always_inline]] inline __m128d pair_strand_mask(__m128d gone, __m128d newest, __m128d kept,
                                                       __m128d dwarf2 = _mm_set1_pd(DWARF_RATIO * DWARF_RATIO)) {
    const __m128d far = _mm_sub_pd(gone, newest);
    const __m128d near = _mm_sub_pd(kept, newest);
    const __m128d near2 = _mm_mul_pd(_mm_mul_pd(near, near), dwarf2);
    return _mm_cmpge_pd(_mm_mul_pd(far, far), near2);
}
[[gnu::always_inline]] inline int pair_may_strand(XY gone, XY newest, XY kept) {
    return _mm_movemask_pd(pair_strand_mask(pair_lanes(gone.x, gone.y), pair_lanes(newest.x, newest.y),
                                            pair_lanes(kept.x, kept.y)));
}

// Out of line, once the step's test has passed on the first coordinate
// (`on_x`) or the second (`on_y`): the sums about the window's means when the
// pair that left strands the pivot on a coordinate that passed, else nothing.
// Values in, values out: the window's owner keeps its fields in registers.
template <class View>
[[gnu::noinline, gnu::cold]] std::optional<PairSums> pair_sums_if_stranded(XY gone, XY newest, bool on_x, bool on_y,
                                                                         View w) {
    const bool stranded = (on_x && strands_pivot(gone.x, newest.x, PairCoordinate<true, View>{w})) ||
                          (on_y && strands_pivot(gone.y, newest.y, PairCoordinate<false, View>{w}));
    if (!stranded) return std::nullopt;
    return pair_sums_about_mean(w);
}
// The rhythm's rebuild out of line for loops that keep the window's fields in
// locals, its first pass done: the view and the means in, the sums out, by
// value.
[[gnu::noinline]] inline PairSums pair_rebuild_about(RingView<XY> w, XY mean) { return pair_sums_about(w, mean); }

// The central sums of a window of n pairs (`inv_n` 1 / n) whose sums about
// its pivot are s1 = (Sx, Sy) and s2 = (Sxx, Syy), a coordinate in each lane:
// Sxx - Sx * Sx / n, taken with the reciprocal (the readings keep the
// divider busy, and a threshold needs no correctly rounded quotient).
[[gnu::always_inline]] inline __m128d pair_central(__m128d s1, __m128d s2, __m128d inv_n) {
    return _mm_sub_pd(s2, _mm_mul_pd(_mm_mul_pd(s1, s1), inv_n));
}
[[gnu::always_inline]] inline __m128d pair_central(__m128d s1, __m128d s2, double inv_n) {
    return pair_central(s1, s2, _mm_set1_pd(inv_n));
}

// Whether such a window, having carried the squares `carried`, owes a
// rebuild for its residue: owes_residue on each coordinate, against the
// floors (an infinite one never owes). Both coordinates in one packed test
// (each lane rounded as the scalar one), one branch for both.
// (As the lanes of a compare's mask, all ones where it owes: 1 / n in both
// lanes of `inv_n` and RESIDUE_OWED in both of `owed`.)
[[gnu::always_inline]] inline __m128d pair_owes_mask(__m128d carried, __m128d s1, __m128d s2, __m128d inv_n,
                                                     __m128d floors, __m128d owed) {
    const __m128d limit = _mm_mul_pd(owed, _mm_add_pd(pair_central(s1, s2, inv_n), floors));
    return _mm_cmpgt_pd(carried, limit);
}
[[gnu::always_inline]] inline bool pair_owes_residue(__m128d carried, __m128d s1, __m128d s2, double inv_n,
                                                     __m128d floors) {
    return _mm_movemask_pd(pair_owes_mask(carried, s1, s2, _mm_set1_pd(inv_n), floors,
                                          _mm_set1_pd(RESIDUE_OWED))) != 0;
}

// The rebuild about the window's means, out of line, for a push whose
// residue is owed.
template <class View>
[[gnu::noinline, gnu::cold]] PairSums pair_sums_for_residue(View w) {
    return pair_sums_about_mean(w);
}
}  // namespace detail

// The running part of a full PairMomentWindow in locals, for batch loops that
// keep its fields in registers from row to row (a field of a state would be
// stored and loaded again at every row, and the sums' chain would pass
// through memory): `push` is PairMomentWindow::push on a full window, the same
// arithmetic in the same order, the same rebuilds on the same pushes.
// PairMomentWindow::run() makes one, settle() puts it back. The first pass of
// the rhythm's rebuild runs along with the pushes (the window it reads is the
// pairs pushed since the last one, in order), so the rebuild waits for its
// second pass only.
//
// The two coordinates run in the two lanes of a vector (x low, y high): the
// pivot, the sums Sx and Sy, Sxx and Syy, the squares carried and the floors,
// each lane rounded as its scalar is in the window (a packed operation rounds
// lane by lane), so the same bits with half the operations.
struct PairRun {
    WindowRing<XY>::FullCursor ring;
    __m128d pivot;  // (pivot_x, pivot_y)
    __m128d s1;     // (sum_x, sum_y)
    __m128d s2;     // (sum_xx, sum_yy)
    double sum_xy;
    __m128d carried;  // the squares entered and left since the last rebuild
    __m128d floors;
    std::uint64_t since, period;
    double inv_n;  // 1 / period
    PairSpreads reads;
    detail::PairTotals totals;  // of the pairs pushed since the rhythm's last rebuild
    // For pushes that leave the residue test to a check (push_linear with
    // `Exact` false, see check()): the least central sums of their rows
    // since the last rebuild, and a lane all ones while the rows before
    // cleared.
    __m128d least;
    __m128d cleared;

    [[gnu::always_inline]] void set_sums(const PairSums& r) {
        pivot = detail::pair_lanes(r.pivot_x, r.pivot_y);
        s1 = detail::pair_lanes(r.sum_x, r.sum_y);
        s2 = detail::pair_lanes(r.sum_xx, r.sum_yy);
        sum_xy = r.sum_xy;
        carried = s2;
        const PairFloors f = pair_floors(r.pivot_x, r.pivot_y, static_cast<double>(period), reads);
        floors = detail::pair_lanes(f.x, f.y);
    }

    // Whether the sums now owe a rebuild for their residue.
    [[gnu::always_inline]] bool owes() const { return detail::pair_owes_residue(carried, s1, s2, inv_n, floors); }

    // The residue test of a run of pushes in one check. Between two
    // rebuilds the floors stay, and `carried` only grows: its terms are
    // squares, and adding a term that is not negative to a float never
    // lowers it. The limit the step tests against, RESIDUE_OWED * (central +
    // floor), rounds operation by operation, each rounding monotone, so it is
    // least where the central sum is. So if the squares carried at the last
    // row before a rebuild (or the run's end) are within the limit of the
    // least central sum of the rows since the last (or the run's start),
    // which are the bits the step computes at those rows, none of them owed;
    // and if that holds for each stretch of the run between the rhythm's
    // rebuilds, the run took the step's pushes. A NaN central sum owes
    // nothing at its row and is left out of the least (minpd keeps its
    // second operand); a NaN or an infinity anywhere else fails the compare
    // (or passes it where the step's test cannot pass either: an infinite
    // limit), and a run that fails is pushed again with the step's test.
    [[gnu::always_inline]] void start_run() {
        least = _mm_set1_pd(__builtin_inf());
        cleared = _mm_castsi128_pd(_mm_set1_epi32(-1));
    }
    // At the end of a stretch (`carried` its last tested row's or more).
    [[gnu::always_inline]] void check() {
        const __m128d limit = _mm_mul_pd(_mm_set1_pd(RESIDUE_OWED), _mm_add_pd(least, floors));
        cleared = _mm_and_pd(cleared, _mm_cmple_pd(carried, limit));
        least = _mm_set1_pd(__builtin_inf());
    }
    // At the end of the run: whether it took the step's pushes.
    [[gnu::always_inline]] bool clears() {
        check();
        return _mm_movemask_pd(cleared) == 3;
    }

    // The sums as `gone` leaves and `now` joins, and the pair added to the
    // totals the rhythm's next rebuild takes its means from.
    [[gnu::always_inline]] void exchange_sums(__m128d gone, __m128d now) {
        const __m128d c = _mm_sub_pd(gone, pivot);
        const __m128d d = _mm_sub_pd(now, pivot);
        const __m128d cc = _mm_mul_pd(c, c);
        const __m128d dd = _mm_mul_pd(d, d);
        // (cy * cx, dy * dx): the cross products, one in each lane.
        const __m128d cross = _mm_mul_pd(_mm_unpackhi_pd(c, d), _mm_unpacklo_pd(c, d));
        s1 = _mm_sub_pd(s1, c);
        s2 = _mm_sub_pd(s2, cc);
        sum_xy = sum_xy - detail::low_lane(cross);
        s1 = _mm_add_pd(s1, d);
        s2 = _mm_add_pd(dd, s2);
        sum_xy = detail::high_lane(cross) + sum_xy;
        carried = _mm_add_pd(carried, _mm_add_pd(cc, dd));
        totals.add(now);
    }

    // The push of the pair at j of two linear columns of pushes (bx[j - period]
    // the pair leaving, bx[j - period + 1 .. j] the window after it), without
    // the ring, which place() fills once the columns end. `Test`: the step's
    // stranding test; without it, a push at which neither column strands the
    // pivot (first_stranding), which the test would pass by. `Exact`: the
    // step's residue test; without it, the row's central sums join the least
    // of the stretch, checked at the rhythm's rebuild and at the run's end
    // (clears()).
    template <bool Test, bool Exact = true>
    [[gnu::always_inline]] void push_linear(const double* bx, const double* by, std::size_t j) {
        const std::size_t n = static_cast<std::size_t>(period);
        const __m128d now = detail::pair_lanes_at(bx, by, j);
        exchange_sums(detail::pair_lanes_at(bx, by, j - n), now);
        const PairColumns w{bx + j + 1 - n, by + j + 1 - n, n};
        if (++since >= period) [[unlikely]] {
            if constexpr (!Exact) check();
            set_sums(detail::pair_sums_about(w, totals.means(static_cast<double>(period))));
            totals = {};
            since = 0;
        } else {
            if constexpr (Test) {
                const XY gone{bx[j - n], by[j - n]}, newest{bx[j], by[j]};
                const int on = detail::pair_may_strand(gone, newest, w[0]);
                if (on != 0) [[unlikely]] {
                    if (const auto r = detail::pair_sums_if_stranded(gone, newest, (on & 1) != 0, (on & 2) != 0, w))
                        set_sums(*r);
                }
            }
            if constexpr (Exact) {
                if (owes()) [[unlikely]]
                    set_sums(detail::pair_sums_for_residue(w));
            } else {
                least = _mm_min_pd(detail::pair_central(s1, s2, inv_n), least);
            }
        }
    }

    // The ring as pushing the linear columns' `pushes` pairs would have left
    // it, given the last `period` of them (oldest first) in bx, by.
    void place(const double* bx, const double* by, std::size_t pushes) {
        const std::size_t n = ring.cap;
        ring.head = (ring.head + pushes % n) % n;
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t at = ring.head + k < n ? ring.head + k : ring.head + k - n;
            ring.slots[at] = XY{bx[k], by[k]};
        }
    }

    [[gnu::always_inline]] void push(double x, double y) {
        const XY gone = ring.exchange(XY{x, y});
        exchange_sums(detail::pair_lanes(gone.x, gone.y), detail::pair_lanes(x, y));
        if (++since >= period) [[unlikely]] {
            set_sums(detail::pair_sums_about(ring.view(), totals.means(static_cast<double>(period))));
            totals = {};
            since = 0;
        } else {
            const int on = detail::pair_may_strand(gone, XY{x, y}, ring.slots[ring.head]);
            if (on != 0) [[unlikely]] {
                if (const auto r = detail::pair_sums_if_stranded(gone, XY{x, y}, (on & 1) != 0, (on & 2) != 0,
                                                                 ring.view()))
                    set_sums(*r);
            }
            if (owes()) [[unlikely]]
                set_sums(detail::pair_sums_for_residue(ring.view()));
        }
    }
};

// Readings of a full window from its five sums (n = `period` as a double):
// for one row, and lane by lane with the same operations for two (a batch
// reads two rows at once, with the same bits as the step reading each; two
// lanes divide as fast per value as four).
namespace pair_reading {

[[gnu::always_inline]] inline double covariance(double sx, double sy, double, double, double sxy, double n) {
    return sxy / n - (sy / n) * (sx / n);
}
[[gnu::always_inline]] inline __m128d covariance(__m128d sx, __m128d sy, __m128d, __m128d, __m128d sxy, __m128d n) {
    return _mm_sub_pd(_mm_div_pd(sxy, n), _mm_mul_pd(_mm_div_pd(sy, n), _mm_div_pd(sx, n)));
}

// The slope of the first on the second: 0.0 when the second's variance,
// floored at 0 (a NaN too), is 0. (In lanes the choices are masks: a lane
// whose test fails keeps the bits of +0.0.)
[[gnu::always_inline]] inline double slope(double sx, double sy, double, double syy, double sxy, double n) {
    const double my = sy / n;
    const double v = syy / n - my * my;
    const double vy = v > 0.0 ? v : 0.0;
    if (vy == 0.0) return 0.0;
    return (sxy / n - my * (sx / n)) / vy;
}
[[gnu::always_inline]] inline __m128d slope(__m128d sx, __m128d sy, __m128d, __m128d syy, __m128d sxy, __m128d n) {
    const __m128d zero = _mm_setzero_pd();
    const __m128d my = _mm_div_pd(sy, n);
    const __m128d v = _mm_sub_pd(_mm_div_pd(syy, n), _mm_mul_pd(my, my));
    const __m128d vy = _mm_and_pd(v, _mm_cmpgt_pd(v, zero));
    const __m128d r = _mm_div_pd(_mm_sub_pd(_mm_div_pd(sxy, n), _mm_mul_pd(my, _mm_div_pd(sx, n))), vy);
    return _mm_andnot_pd(_mm_cmpeq_pd(vy, zero), r);
}

// The population correlation: 0.0 when either variance, floored at 0 (a NaN
// too), is 0, else clamped to [-1, 1] (a NaN quotient stays NaN).
[[gnu::always_inline]] inline double correlation(double sx, double sy, double sxx, double syy, double sxy, double n) {
    const double mx = sx / n;
    const double my = sy / n;
    const double vx0 = sxx / n - mx * mx;
    const double vy0 = syy / n - my * my;
    const double vx = vx0 > 0.0 ? vx0 : 0.0;
    const double vy = vy0 > 0.0 ? vy0 : 0.0;
    const double p = vy * vx;
    if (p == 0.0) return 0.0;
    double r = (sxy / n - my * mx) / __builtin_sqrt(p);
    if (r < -1.0) r = -1.0;
    if (r > 1.0) r = 1.0;
    return r;
}
// (max(v, 0) gives its second operand, 0, for a NaN or a -0.0; the clamp
// gives its second operand, the quotient, for a NaN.)
[[gnu::always_inline]] inline __m128d correlation(__m128d sx, __m128d sy, __m128d sxx, __m128d syy, __m128d sxy,
                                                  __m128d n) {
    const __m128d zero = _mm_setzero_pd();
    const __m128d mx = _mm_div_pd(sx, n);
    const __m128d my = _mm_div_pd(sy, n);
    const __m128d vx = _mm_max_pd(_mm_sub_pd(_mm_div_pd(sxx, n), _mm_mul_pd(mx, mx)), zero);
    const __m128d vy = _mm_max_pd(_mm_sub_pd(_mm_div_pd(syy, n), _mm_mul_pd(my, my)), zero);
    const __m128d p = _mm_mul_pd(vy, vx);
    const __m128d r = _mm_div_pd(_mm_sub_pd(_mm_div_pd(sxy, n), _mm_mul_pd(my, mx)), _mm_sqrt_pd(p));
    const __m128d c = _mm_min_pd(_mm_set1_pd(1.0), _mm_max_pd(_mm_set1_pd(-1.0), r));
    return _mm_andnot_pd(_mm_cmpeq_pd(p, zero), c);
}

// A lane choice: `a` where `m` is set, else `b`.
[[gnu::always_inline]] inline __m128d pick(__m128d m, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b));
}

// The benchmark-relative readings (Alpha, TreynorRatio) of a full window of
// (asset, benchmark) from its sums and pivot pair: a benchmark whose variance
// is not above 0 (a flat one, whose sums are exactly 0, among them) has no
// beta.
[[gnu::always_inline]] inline double alpha(double sx, double sy, double, double syy, double sxy, double n,
                                           double px, double py, double rf) {
    const double ma = sx / n;
    const double mb = sy / n;
    const double mean_a = px + ma;
    const double mean_b = mb + py;
    const double var_b = syy / n - mb * mb;
    if (!(var_b > 0.0)) return mean_a - rf;
    const double beta = (sxy / n - mb * ma) / var_b;
    return mean_a - ((mean_b - rf) * beta + rf);
}
[[gnu::always_inline]] inline __m128d alpha(__m128d sx, __m128d sy, __m128d, __m128d syy, __m128d sxy, __m128d n,
                                            __m128d px, __m128d py, __m128d rf) {
    const __m128d ma = _mm_div_pd(sx, n);
    const __m128d mb = _mm_div_pd(sy, n);
    const __m128d mean_a = _mm_add_pd(px, ma);
    const __m128d mean_b = _mm_add_pd(mb, py);
    const __m128d var_b = _mm_sub_pd(_mm_div_pd(syy, n), _mm_mul_pd(mb, mb));
    const __m128d has = _mm_cmpgt_pd(var_b, _mm_setzero_pd());
    const __m128d beta = _mm_div_pd(_mm_sub_pd(_mm_div_pd(sxy, n), _mm_mul_pd(mb, ma)), var_b);
    const __m128d with = _mm_sub_pd(mean_a, _mm_add_pd(_mm_mul_pd(_mm_sub_pd(mean_b, rf), beta), rf));
    return pick(has, with, _mm_sub_pd(mean_a, rf));
}
[[gnu::always_inline]] inline double treynor(double sx, double sy, double, double syy, double sxy, double n,
                                             double px, double, double rf) {
    const double ma = sx / n;
    const double mb = sy / n;
    const double mean_a = px + ma;
    const double var_b = syy / n - mb * mb;
    if (!(var_b > 0.0)) return 0.0;
    const double beta = (sxy / n - mb * ma) / var_b;
    if (beta == 0.0) return 0.0;
    return (mean_a - rf) / beta;
}
[[gnu::always_inline]] inline __m128d treynor(__m128d sx, __m128d sy, __m128d, __m128d syy, __m128d sxy, __m128d n,
                                              __m128d px, __m128d, __m128d rf) {
    const __m128d zero = _mm_setzero_pd();
    const __m128d ma = _mm_div_pd(sx, n);
    const __m128d mb = _mm_div_pd(sy, n);
    const __m128d mean_a = _mm_add_pd(px, ma);
    const __m128d var_b = _mm_sub_pd(_mm_div_pd(syy, n), _mm_mul_pd(mb, mb));
    const __m128d beta = _mm_div_pd(_mm_sub_pd(_mm_div_pd(sxy, n), _mm_mul_pd(mb, ma)), var_b);
    // (A NaN beta is not 0: its quotient, NaN, stands.)
    const __m128d ok = _mm_and_pd(_mm_cmpgt_pd(var_b, zero), _mm_cmpneq_pd(beta, zero));
    return _mm_and_pd(ok, _mm_div_pd(_mm_sub_pd(mean_a, rf), beta));
}

// The residual of the newest pair (x, y) against the least-squares line of
// the first on the second: the first less its mean when the second's
// variance, floored at 0, is 0.
[[gnu::always_inline]] inline double residual(double sx, double sy, double, double syy, double sxy, double n,
                                              double px, double py, double x, double y) {
    const double mx = sx / n;
    const double my = sy / n;
    const double v = syy / n - my * my;
    const double vy = v > 0.0 ? v : 0.0;
    double beta, alpha;
    if (vy == 0.0) {
        beta = 0.0;
        alpha = px + mx;
    } else {
        beta = (sxy / n - mx * my) / vy;
        alpha = (px + mx) - (my + py) * beta;
    }
    return x - (y * beta + alpha);
}
[[gnu::always_inline]] inline __m128d residual(__m128d sx, __m128d sy, __m128d, __m128d syy, __m128d sxy, __m128d n,
                                               __m128d px, __m128d py, __m128d x, __m128d y) {
    const __m128d zero = _mm_setzero_pd();
    const __m128d mx = _mm_div_pd(sx, n);
    const __m128d my = _mm_div_pd(sy, n);
    const __m128d v = _mm_sub_pd(_mm_div_pd(syy, n), _mm_mul_pd(my, my));
    const __m128d vy = _mm_and_pd(v, _mm_cmpgt_pd(v, zero));
    const __m128d flat = _mm_cmpeq_pd(vy, zero);
    const __m128d beta1 = _mm_div_pd(_mm_sub_pd(_mm_div_pd(sxy, n), _mm_mul_pd(mx, my)), vy);
    const __m128d mean_x = _mm_add_pd(px, mx);
    const __m128d alpha1 = _mm_sub_pd(mean_x, _mm_mul_pd(_mm_add_pd(my, py), beta1));
    const __m128d beta = _mm_andnot_pd(flat, beta1);
    const __m128d alpha = pick(flat, mean_x, alpha1);
    return _mm_sub_pd(x, _mm_add_pd(_mm_mul_pd(y, beta), alpha));
}

// The readings as callables for PairRowReader, each for one row and for two:
// `fields` values a row (the five sums, the count; then the pivot pair; then
// the pair pushed), given in that order.
struct CorrelationReading {
    static constexpr std::size_t fields = 5;
    template <class T>
    [[gnu::always_inline]] T operator()(T a, T b, T c, T d, T e, T n) const {
        return correlation(a, b, c, d, e, n);
    }
};
struct CovarianceReading {
    static constexpr std::size_t fields = 5;
    template <class T>
    [[gnu::always_inline]] T operator()(T a, T b, T c, T d, T e, T n) const {
        return covariance(a, b, c, d, e, n);
    }
};
struct SlopeReading {
    static constexpr std::size_t fields = 5;
    template <class T>
    [[gnu::always_inline]] T operator()(T a, T b, T c, T d, T e, T n) const {
        return slope(a, b, c, d, e, n);
    }
};
struct AlphaReading {
    static constexpr std::size_t fields = 7;
    double risk_free;
    [[gnu::always_inline]] double operator()(double a, double b, double c, double d, double e, double n, double px,
                                             double py) const {
        return alpha(a, b, c, d, e, n, px, py, risk_free);
    }
    [[gnu::always_inline]] __m128d operator()(__m128d a, __m128d b, __m128d c, __m128d d, __m128d e, __m128d n,
                                              __m128d px, __m128d py) const {
        return alpha(a, b, c, d, e, n, px, py, _mm_set1_pd(risk_free));
    }
};
struct TreynorReading {
    static constexpr std::size_t fields = 7;
    double risk_free;
    [[gnu::always_inline]] double operator()(double a, double b, double c, double d, double e, double n, double px,
                                             double py) const {
        return treynor(a, b, c, d, e, n, px, py, risk_free);
    }
    [[gnu::always_inline]] __m128d operator()(__m128d a, __m128d b, __m128d c, __m128d d, __m128d e, __m128d n,
                                              __m128d px, __m128d py) const {
        return treynor(a, b, c, d, e, n, px, py, _mm_set1_pd(risk_free));
    }
};
struct ResidualReading {
    static constexpr std::size_t fields = 9;
    template <class T>
    [[gnu::always_inline]] T operator()(T a, T b, T c, T d, T e, T n, T px, T py, T x, T y) const {
        return residual(a, b, c, d, e, n, px, py, x, y);
    }
};

}  // namespace pair_reading

// The rows of a batch over full windows, collected with what their reading
// takes (`Read::fields` of: the five sums, the pivot pair, the pair pushed)
// and read two at a time (`read`: a reading of pair_reading, for one row and
// for two),
// `LAG` rows after they were added: their sums, stored then, are in the cache
// for the vector loads by then (loaded right after the scalar stores, they
// would wait for those to be written), and the readings' divisions spread
// over the pushes, the divider working beside them (in a pass of their own,
// the readings take longer). flush() reads what is left.
template <class Read>
class PairRowReader {
public:
    static constexpr std::size_t SLOTS = 16;  // a power of two, at least LAG + 2
    static constexpr std::size_t LAG = 8;     // even

    PairRowReader(double* out, double n, Read read) : out_(out), n_(n), n2_(_mm_set1_pd(n)), read_(read) {}

    // Row `row` read from the window `r` after the push of (x, y).
    [[gnu::always_inline]] void add(std::size_t row, const PairRun& r, double x, double y) {
        const std::size_t k = added_ & (SLOTS - 1);
        at_[k] = row;
        _mm_storel_pd(s_[0] + k, r.s1);
        _mm_storeh_pd(s_[1] + k, r.s1);
        _mm_storel_pd(s_[2] + k, r.s2);
        _mm_storeh_pd(s_[3] + k, r.s2);
        s_[4][k] = r.sum_xy;
        if constexpr (F > 5) {
            _mm_storel_pd(s_[5] + k, r.pivot);
            _mm_storeh_pd(s_[6] + k, r.pivot);
        }
        if constexpr (F > 7) {
            s_[7][k] = x;
            s_[8][k] = y;
        }
        ++added_;
        if ((added_ & 1) == 0 && added_ >= LAG + 2) read_two((added_ - LAG - 2) & (SLOTS - 1));
    }

    void flush() {
        // The pairs read so far are those that start below even - LAG.
        const std::size_t even = added_ & ~std::size_t{1};
        for (std::size_t from = even >= LAG + 2 ? even - LAG : 0; from < added_; ++from) {
            const std::size_t k = from & (SLOTS - 1);
            out_[at_[k]] = read_at(n_, [&](std::size_t f) { return s_[f][k]; });
        }
        added_ = 0;
    }

private:
    static constexpr std::size_t F = Read::fields;

    // The reading of the fields `get(f)` gives (doubles or pairs of them).
    template <class T, class Get>
    [[gnu::always_inline]] T read_at(T n, Get get) const {
        if constexpr (F == 5)
            return read_(get(0), get(1), get(2), get(3), get(4), n);
        else if constexpr (F == 7)
            return read_(get(0), get(1), get(2), get(3), get(4), n, get(5), get(6));
        else
            return read_(get(0), get(1), get(2), get(3), get(4), n, get(5), get(6), get(7), get(8));
    }

    // The two rows in slots k and k + 1 (k even).
    [[gnu::always_inline]] void read_two(std::size_t k) {
        const __m128d r = read_at(n2_, [&](std::size_t f) { return _mm_load_pd(s_[f] + k); });
        _mm_storel_pd(out_ + at_[k], r);
        _mm_storeh_pd(out_ + at_[k + 1], r);
    }

    double* out_;
    double n_;
    __m128d n2_;
    Read read_;
    std::size_t added_ = 0;
    std::size_t at_[SLOTS];
    alignas(16) double s_[F][SLOTS];
};

struct PairMomentWindow {
    WindowRing<XY> window;  // capacity `period`, oldest first
    double pivot_x = 0.0;
    double pivot_y = 0.0;
    double sum_x = 0.0;
    double sum_y = 0.0;
    double sum_xx = 0.0;
    double sum_yy = 0.0;
    double sum_xy = 0.0;
    // The squares entered and left since the last rebuild, of x and of y:
    // one array, loaded and stored as one vector (a load that spans two
    // stores of the step before would wait for them to reach the cache).
    double carried[2] = {0.0, 0.0};
    PairFloors floors{__builtin_inf(), __builtin_inf()};
    std::uint64_t updates_since_recentre = 0;
    bool pivot_set = false;
    std::uint64_t period = 0;
    double inv_count = 0.0;  // 1 / period, for the residue test
    // What the full push's tests multiply by, each in both lanes of a pair
    // loaded as one vector (a constant would be loaded and broadcast): 1 /
    // period, DWARF_RATIO^2, RESIDUE_OWED.
    double test_lanes[6] = {0.0, 0.0, DWARF_RATIO * DWARF_RATIO, DWARF_RATIO * DWARF_RATIO, RESIDUE_OWED,
                            RESIDUE_OWED};
    PairSpreads reads = PairSpreads::both;

    PairMomentWindow() = default;
    // `period` >= 2, validated by the owner; the ring is reserved here
    // (std::bad_alloc when it cannot be). `reads`: the coordinates whose
    // spread the owner's value is read from.
    PairMomentWindow(std::uint64_t n, PairSpreads r)
        : window(n), period(n), inv_count(1.0 / static_cast<double>(n)), reads(r) {
        test_lanes[0] = test_lanes[1] = inv_count;
    }

    std::size_t size() const { return window.size(); }
    bool is_full() const { return window.size() == period; }
    bool empty() const { return window.size() == 0; }

    // The oldest pair leaves a full window, (x, y) joins (fixing the pivot on
    // the first push), and the sums are rebuilt on the push that fills the
    // window and every `period` pushes after it; between those, also on a push
    // whose pair leaving strands the pivot, or after which the sums owe their
    // residue (the count left as it is). The coordinates go in the lanes of
    // vectors, each rounded as its scalar (as in PairRun). A full window, the
    // common case, takes push_full; one still filling the general step out of
    // line.
    [[gnu::always_inline]] void push(double x, double y) {
        if (!window.full()) [[unlikely]] {
            push_any(x, y);
            return;
        }
        push_full(x, y);
    }

    // The push onto a full window (which always has its pivot). The fields
    // are read before the ring takes the pair and the ring's place is kept
    // in locals, so that no store of the push makes one be read again; the
    // stranding and residue tests take one branch, sorted out of line when
    // either passes.
    [[gnu::always_inline]] void push_full(double x, double y) {
        const __m128d pivot = detail::pair_lanes(pivot_x, pivot_y);
        __m128d s1 = detail::pair_lanes(sum_x, sum_y);
        __m128d s2 = detail::pair_lanes(sum_xx, sum_yy);
        double sxy = sum_xy;
        const __m128d carried_then = _mm_loadu_pd(carried);
        const __m128d floors_now = floor_lanes();
        const __m128d inv = _mm_loadu_pd(test_lanes);
        const __m128d dwarf2 = _mm_loadu_pd(test_lanes + 2);
        const __m128d owed = _mm_loadu_pd(test_lanes + 4);
        const std::uint64_t since = updates_since_recentre + 1;
        WindowRing<XY>::FullCursor c = window.full_cursor();
        const __m128d now = detail::pair_lanes(x, y);
        const XY gone_pair = c.exchange(XY{x, y});
        const __m128d gone = detail::pair_lanes(gone_pair.x, gone_pair.y);
        // (After the exchange the cursor's slot holds the oldest pair kept.)
        const XY kept = c.slots[c.head];
        window.settle(c);
        const __m128d c0 = _mm_sub_pd(gone, pivot);
        const __m128d cc = _mm_mul_pd(c0, c0);
        s1 = _mm_sub_pd(s1, c0);
        s2 = _mm_sub_pd(s2, cc);
        sxy = sxy - detail::high_lane(c0) * detail::low_lane(c0);
        const __m128d d = _mm_sub_pd(now, pivot);
        const __m128d dd = _mm_mul_pd(d, d);
        s1 = _mm_add_pd(s1, d);
        s2 = _mm_add_pd(dd, s2);
        sxy = detail::high_lane(d) * detail::low_lane(d) + sxy;
        const __m128d carried_now = _mm_add_pd(carried_then, _mm_add_pd(cc, dd));
        detail::store_pair_lanes(sum_x, sum_y, s1);
        detail::store_pair_lanes(sum_xx, sum_yy, s2);
        sum_xy = sxy;
        _mm_storeu_pd(carried, carried_now);
        updates_since_recentre = since;
        if (since >= period) [[unlikely]] {
            recentre();
            return;
        }
        // The step's test against the oldest pair kept (the slot after the
        // one written): the rule asks it of every pair kept.
        const __m128d strand = detail::pair_strand_mask(gone, now, detail::pair_lanes(kept.x, kept.y), dwarf2);
        const __m128d owe = detail::pair_owes_mask(carried_now, s1, s2, inv, floors_now, owed);
        if (_mm_movemask_pd(_mm_or_pd(strand, owe)) != 0) [[unlikely]]
            settle_tests(gone, _mm_movemask_pd(strand));
    }

    // The general push, for a window still filling.
    [[gnu::noinline]] void push_any(double x, double y) {
        XY gone;
        const bool left = window.push(XY{x, y}, gone);
        // The oldest pair kept, for the stranding test: read now, the ring's
        // place at hand (after the sums' stores it would be read again).
        const XY kept = window.oldest();
        if (!left && !pivot_set) [[unlikely]] {
            // (Only the first push into an empty window finds no pivot; a
            // full window always has one.)
            pivot_x = x;
            pivot_y = y;
            pivot_set = true;
            floors = pair_floors(x, y, count(), reads);
        }
        const __m128d pivot = detail::pair_lanes(pivot_x, pivot_y);
        __m128d s1 = detail::pair_lanes(sum_x, sum_y);
        __m128d s2 = detail::pair_lanes(sum_xx, sum_yy);
        double sxy = sum_xy;
        // The squares of the pair leaving, for the residue carried.
        __m128d cc = _mm_setzero_pd();
        if (left) {
            const __m128d c = _mm_sub_pd(detail::pair_lanes(gone.x, gone.y), pivot);
            cc = _mm_mul_pd(c, c);
            s1 = _mm_sub_pd(s1, c);
            s2 = _mm_sub_pd(s2, cc);
            sxy = sxy - detail::high_lane(c) * detail::low_lane(c);
        }
        const __m128d d = _mm_sub_pd(detail::pair_lanes(x, y), pivot);
        const __m128d dd = _mm_mul_pd(d, d);
        s1 = _mm_add_pd(s1, d);
        s2 = _mm_add_pd(dd, s2);
        sxy = detail::high_lane(d) * detail::low_lane(d) + sxy;
        const __m128d carried_now = _mm_add_pd(_mm_loadu_pd(carried), _mm_add_pd(cc, dd));
        detail::store_pair_lanes(sum_x, sum_y, s1);
        detail::store_pair_lanes(sum_xx, sum_yy, s2);
        sum_xy = sxy;
        _mm_storeu_pd(carried, carried_now);
        if (++updates_since_recentre >= period) [[unlikely]] {
            recentre();
        } else if (left) {
            const int on = detail::pair_may_strand(gone, XY{x, y}, kept);
            if (on != 0) [[unlikely]] {
                recentre_if_stranded(gone, (on & 1) != 0, (on & 2) != 0);
                if (owes()) recentre_for_residue();
            } else if (detail::pair_owes_residue(carried_now, s1, s2, inv_count, floor_lanes())) [[unlikely]] {
                recentre_for_residue();
            }
        }
    }

    // Out of line, once the stranding test (`on`, as pair_may_strand gives
    // it) or the residue test has passed: the step's rebuilds in its order.
    [[gnu::noinline, gnu::cold]] void settle_tests(__m128d gone, int on) {
        if (on != 0) {
            recentre_if_stranded(XY{detail::low_lane(gone), detail::high_lane(gone)}, (on & 1) != 0, (on & 2) != 0);
            if (owes()) recentre_for_residue();
        } else {
            recentre_for_residue();
        }
    }

    [[gnu::always_inline]] __m128d floor_lanes() const { return detail::pair_lanes(floors.x, floors.y); }

    // Whether the sums now owe a rebuild for their residue.
    [[gnu::always_inline]] bool owes() const {
        return detail::pair_owes_residue(_mm_loadu_pd(carried), detail::pair_lanes(sum_x, sum_y),
                                         detail::pair_lanes(sum_xx, sum_yy), inv_count, floor_lanes());
    }

    // The out-of-line rebuild of a push after which the sums owe their
    // residue; the count stays.
    [[gnu::noinline, gnu::cold]] void recentre_for_residue() { set_sums(detail::pair_sums_about_mean(window)); }

    // The out-of-line re-centring of a push whose test passed, as recentre()
    // is for the rhythm's: the sums about the window's means when the pair
    // that left strands the pivot on a coordinate that passed.
    [[gnu::noinline, gnu::cold]] void recentre_if_stranded(XY gone, bool on_x, bool on_y) {
        if (const auto r = detail::pair_sums_if_stranded(gone, window.newest(), on_x, on_y, window.view()))
            set_sums(*r);
    }

    // The window means (sums from 0.0, oldest first, over the count) become
    // the pivot and the five sums are summed again about it.
    [[gnu::noinline]] void recentre() {
        set_sums(detail::pair_sums_about_mean(window));
        pivot_set = true;
        updates_since_recentre = 0;
    }

    [[gnu::always_inline]] void set_sums(const PairSums& r) {
        pivot_x = r.pivot_x;
        pivot_y = r.pivot_y;
        sum_x = r.sum_x;
        sum_y = r.sum_y;
        sum_xx = r.sum_xx;
        sum_yy = r.sum_yy;
        sum_xy = r.sum_xy;
        carried[0] = r.sum_xx;
        carried[1] = r.sum_yy;
        floors = pair_floors(r.pivot_x, r.pivot_y, count(), reads);
    }

    // The running part of a full window in locals, and back (PairRun).
    PairRun run() {
        PairRun r{window.full_cursor(),
                  detail::pair_lanes(pivot_x, pivot_y),
                  detail::pair_lanes(sum_x, sum_y),
                  detail::pair_lanes(sum_xx, sum_yy),
                  sum_xy,
                  _mm_loadu_pd(carried),
                  floor_lanes(),
                  updates_since_recentre,
                  period,
                  inv_count,
                  reads,
                  {},
                  _mm_setzero_pd(),
                  _mm_setzero_pd()};
        for (std::size_t i = window.size() - updates_since_recentre; i < window.size(); ++i)
            r.totals.add(window[i]);
        return r;
    }
    void settle(const PairRun& r) {
        window.settle(r.ring);
        pivot_x = detail::low_lane(r.pivot);
        pivot_y = detail::high_lane(r.pivot);
        sum_x = detail::low_lane(r.s1);
        sum_y = detail::high_lane(r.s1);
        sum_xx = detail::low_lane(r.s2);
        sum_yy = detail::high_lane(r.s2);
        sum_xy = r.sum_xy;
        _mm_storeu_pd(carried, r.carried);
        floors = {detail::low_lane(r.floors), detail::high_lane(r.floors)};
        updates_since_recentre = r.since;
    }

    // Empties the ring (its storage stays), clears the pivot, sums and counter.
    void clear() {
        window.clear();
        pivot_x = pivot_y = 0.0;
        sum_x = sum_y = sum_xx = sum_yy = sum_xy = 0.0;
        carried[0] = carried[1] = 0.0;
        updates_since_recentre = 0;
        pivot_set = false;
    }

    // ---- moments of a full window (n = period)

    // The period as a double. A window whose ring could be reserved holds
    // fewer than 2^63 pairs, so the signed conversion (one instruction) gives
    // the same double as the unsigned one.
    [[gnu::always_inline]] double count() const { return static_cast<double>(static_cast<std::int64_t>(period)); }

    // max(v, 0) where a NaN difference also becomes 0.
    static double floor_zero(double v) { return v > 0.0 ? v : 0.0; }

    // Population correlation: 0.0 when either variance is 0, else clamped to
    // [-1, 1] (a NaN quotient stays NaN).
    double correlation() const {
        return pair_reading::correlation(sum_x, sum_y, sum_xx, sum_yy, sum_xy, count());
    }

    // Population covariance, unclamped.
    double covariance() const {
        return pair_reading::covariance(sum_x, sum_y, sum_xx, sum_yy, sum_xy, count());
    }

    // Slope of x on y: cov / var(y), 0.0 when var(y) is 0 (or NaN).
    double slope_x_on_y() const {
        return pair_reading::slope(sum_x, sum_y, sum_xx, sum_yy, sum_xy, count());
    }

    // Least-squares line x = beta * y + alpha over the window.
    void line_x_on_y(double& beta, double& alpha) const {
        const double n = static_cast<double>(period);
        const double mx = sum_x / n;
        const double my = sum_y / n;
        const double vy = floor_zero(sum_yy / n - my * my);
        if (vy == 0.0) {
            beta = 0.0;
            alpha = pivot_x + mx;
            return;
        }
        beta = (sum_xy / n - mx * my) / vy;
        alpha = (pivot_x + mx) - (my + pivot_y) * beta;
    }
};

namespace detail {
// Pushes without the residue test go in runs of at most this many rows.
inline constexpr std::size_t PAIR_RUN = 64;

// The pushes j in [from, to) of two linear columns (PairRun::push_linear,
// none of them stranding the pivot), each row given to `rows` (its row in
// `at[j - n]`): in runs without the residue test, each checked at its end
// (PairRun::clears) and pushed again with the test when the check fails.
// The rows of a run pushed again are given again, after the first ones, and
// read again: the later reading is the one that stays.
template <class Read>
[[gnu::always_inline]] inline void pair_pushes(PairRun& r, PairRowReader<Read>& rows, const double* bx,
                                               const double* by, const std::size_t* at, std::size_t from,
                                               std::size_t to) {
    const std::size_t n = static_cast<std::size_t>(r.period);
    for (std::size_t j = from; j < to;) {
        const std::size_t end = to - j > PAIR_RUN ? j + PAIR_RUN : to;
        const PairRun r0 = r;
        r.start_run();
        for (std::size_t k = j; k < end; ++k) {
            r.push_linear<false, false>(bx, by, k);
            rows.add(at[k - n], r, bx[k], by[k]);
        }
        if (!r.clears()) [[unlikely]] {
            r = r0;
            for (std::size_t k = j; k < end; ++k) {
                r.push_linear<false>(bx, by, k);
                rows.add(at[k - n], r, bx[k], by[k]);
            }
        }
        j = end;
    }
}
}  // namespace detail

// Windows up to this long run a batch through columns of pushes, blocks of
// PAIR_LINEAR_BLOCK rows at a time (two columns of both on the stack).
inline constexpr std::size_t PAIR_LINEAR_MAX = 256;
inline constexpr std::size_t PAIR_LINEAR_BLOCK = 256;

// A batch over a class whose step pushes one pair into its PairMomentWindow
// and reads the full window. `step(l, a, b)` is the class's step, run while
// the window fills; from then on the window runs in locals (PairRun):
// `feed(a, b, px, py)` gives the pair a row pushes, false for a row the step
// refuses (no value, nothing changes), keeping what the class carries from
// row to row (the previous prices) in itself until `feed.settle(l)`; and the
// rows are read four at a time by `read` (a reading of pair_reading). The
// same rows, bit for bit, as the step.
template <class State, class Step, class Feed, class Read>
void pair_window_batch(State& st, PairMomentWindow State::*win, std::span<const double> a,
                       std::span<const double> b, std::span<double> out, Step step, Feed feed, Read read) {
    require_pair_lengths(a.size(), b.size(), out.size());
    LocalState<State> guard(st);
    State& l = guard.local;
    PairMomentWindow& w = l.*win;
    std::size_t i = 0;
    for (; i < a.size() && !w.is_full(); ++i) {
        const std::optional<double> v = step(l, a[i], b[i]);
        out[i] = v ? *v : NO_VALUE;
    }
    if (i == a.size()) return;
    feed.start(l);
    PairRun r = w.run();
    PairRowReader<Read> rows(out.data(), static_cast<double>(w.period), read);
    const std::size_t n = static_cast<std::size_t>(w.period);
    if (n <= PAIR_LINEAR_MAX) {
        // Blocks of rows whose pushes are laid out in two columns after the
        // `n` pushes before them: the stranding test runs over the columns,
        // four pushes to a packed compare (first_stranding), and only the
        // pushes it finds take the step's test.
        constexpr std::size_t B = PAIR_LINEAR_BLOCK;
        alignas(32) double bx[PAIR_LINEAR_MAX + B], by[PAIR_LINEAR_MAX + B];
        std::size_t at[B];
        const RingView<XY> v = r.ring.view();
        for (std::size_t k = 0; k < n; ++k) {
            bx[k] = v[k].x;
            by[k] = v[k].y;
        }
        std::size_t pushes = 0;
        while (i < a.size()) {
            const std::size_t end = a.size() - i > B ? i + B : a.size();
            std::size_t m = 0;
            for (; i < end; ++i) {
                if (!feed(a[i], b[i], bx[n + m], by[n + m])) [[unlikely]] {
                    out[i] = NO_VALUE;
                    continue;
                }
                at[m++] = i;
            }
            const std::size_t last = n + m;
            for (std::size_t j = n; j < last;) {
                const std::size_t sx = first_stranding(bx, j, last, n);
                const std::size_t stop = first_stranding(by, j, sx, n);
                detail::pair_pushes(r, rows, bx, by, at, j, stop);
                j = stop;
                if (j < last) {
                    r.push_linear<true>(bx, by, j);
                    rows.add(at[j - n], r, bx[j], by[j]);
                    ++j;
                }
            }
            std::memmove(bx, bx + m, n * sizeof(double));
            std::memmove(by, by + m, n * sizeof(double));
            pushes += m;
        }
        r.place(bx, by, pushes);
    } else {
        for (; i < a.size(); ++i) {
            double px, py;
            if (!feed(a[i], b[i], px, py)) [[unlikely]] {
                out[i] = NO_VALUE;
                continue;
            }
            r.push(px, py);
            rows.add(i, r, px, py);
        }
    }
    rows.flush();
    w.settle(r);
    feed.settle(l);
}

// The feed of a class that pushes its pair as it comes.
struct PairAsItComes {
    template <class State>
    void start(const State&) {}
    [[gnu::always_inline]] bool operator()(double a, double b, double& px, double& py) const {
        px = a;
        py = b;
        // Both finite: each less itself is 0, never NaN (one compare for two).
        return (a - a) + (b - b) == 0.0;
    }
    template <class State>
    void settle(State&) const {}
};

}  // namespace qx
