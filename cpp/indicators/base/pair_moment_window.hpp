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
// The correlations, covariances, betas and hedge regressions of two series
// read these sums (and the risk family's benchmark regressions). No product is
// fused: the push order and the rebuild rhythm fix the low bits of each result.
#pragma once
#include <emmintrin.h>

#include <cstdint>
#include <optional>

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

namespace detail {
// One coordinate of a window of pairs, as strands_pivot reads it.
template <bool First>
struct PairCoordinate {
    RingView<XY> w;
    std::size_t size() const { return w.size(); }
    double operator[](std::size_t i) const { return First ? w[i].x : w[i].y; }
};

// The window means (sums from 0.0, oldest first, over the count) and the five
// sums about them; `w` is a WindowRing<XY> or a view of one. A coordinate
// whose values are all equal takes that value as its mean (n equal values,
// summed and divided, need not give it back): its deviations are then exactly
// 0, and so are its sums and the cross sum, whatever the other coordinate
// does.
template <class Window>
[[gnu::always_inline]] inline PairSums pair_sums_about_mean(const Window& w) {
    double tx = 0.0, ty = 0.0;
    XY first;
    bool any = false, flat_x = true, flat_y = true;
    w.for_each([&](const XY& p) {
        if (!any) first = p, any = true;
        tx = tx + p.x;
        ty = ty + p.y;
        flat_x = flat_x & (p.x == first.x);
        flat_y = flat_y & (p.y == first.y);
    });
    const double cnt = static_cast<double>(w.size());
    const double mx = flat_x && any ? first.x : tx / cnt;
    const double my = flat_y && any ? first.y : ty / cnt;
    double sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
    w.for_each([&](const XY& p) {
        const double dx = p.x - mx;
        const double dy = p.y - my;
        sx = sx + dx;
        sy = sy + dy;
        sxx = dx * dx + sxx;
        syy = dy * dy + syy;
        sxy = dy * dx + sxy;
    });
    return {mx, my, sx, sy, sxx, syy, sxy};
}

// may_strand_pivot on both coordinates at once (the same operations, lane by
// lane): bit 0 when it passes on the first, bit 1 on the second.
[[gnu::always_inline]] inline int pair_may_strand(XY gone, XY newest, XY kept) {
    const __m128d n = _mm_set_pd(newest.y, newest.x);
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d far = _mm_andnot_pd(sign, _mm_sub_pd(_mm_set_pd(gone.y, gone.x), n));
    const __m128d near = _mm_andnot_pd(sign, _mm_sub_pd(_mm_set_pd(kept.y, kept.x), n));
    return _mm_movemask_pd(_mm_cmpgt_pd(far, _mm_mul_pd(_mm_set1_pd(DWARF_RATIO), near)));
}

// Out of line, once the step's test has passed on the first coordinate
// (`on_x`) or the second (`on_y`): the sums about the window's means when the
// pair that left strands the pivot on a coordinate that passed, else nothing.
// Values in, values out: the window's owner keeps its fields in registers.
[[gnu::noinline, gnu::cold]] inline std::optional<PairSums> pair_sums_if_stranded(XY gone, XY newest, bool on_x,
                                                                                bool on_y, RingView<XY> w) {
    const bool stranded = (on_x && strands_pivot(gone.x, newest.x, PairCoordinate<true>{w})) ||
                          (on_y && strands_pivot(gone.y, newest.y, PairCoordinate<false>{w}));
    if (!stranded) return std::nullopt;
    return pair_sums_about_mean(w);
}
}  // namespace detail

struct PairMomentWindow {
    WindowRing<XY> window;  // capacity `period`, oldest first
    double pivot_x = 0.0;
    double pivot_y = 0.0;
    double sum_x = 0.0;
    double sum_y = 0.0;
    double sum_xx = 0.0;
    double sum_yy = 0.0;
    double sum_xy = 0.0;
    std::uint64_t updates_since_recentre = 0;
    bool pivot_set = false;
    std::uint64_t period = 0;

    PairMomentWindow() = default;
    // `period` >= 2, validated by the owner; the ring is reserved here
    // (std::bad_alloc when it cannot be).
    explicit PairMomentWindow(std::uint64_t n) : window(n), period(n) {}

    std::size_t size() const { return window.size(); }
    bool is_full() const { return window.size() == period; }
    bool empty() const { return window.size() == 0; }

    // The oldest pair leaves a full window, (x, y) joins (fixing the pivot on
    // the first push), and the sums are rebuilt on the push that fills the
    // window and every `period` pushes after it; between those, also on a push
    // whose pair leaving strands the pivot (the count left as it is).
    // `InlineRebuild`: the rebuild inlined too, for batch loops that keep the
    // window in a local whose fields should stay in registers.
    template <bool InlineRebuild = false>
    [[gnu::always_inline]] void push(double x, double y) {
        XY gone;
        const bool left = window.push(XY{x, y}, gone);
        if (left) {
            const double cx = gone.x - pivot_x;
            const double cy = gone.y - pivot_y;
            sum_x = sum_x - cx;
            sum_y = sum_y - cy;
            sum_xx = sum_xx - cx * cx;
            sum_yy = sum_yy - cy * cy;
            sum_xy = sum_xy - cy * cx;
        }
        if (!pivot_set) [[unlikely]] {
            pivot_x = x;
            pivot_y = y;
            pivot_set = true;
        }
        const double dx = x - pivot_x;
        const double dy = y - pivot_y;
        sum_x = sum_x + dx;
        sum_y = sum_y + dy;
        sum_xx = dx * dx + sum_xx;
        sum_yy = dy * dy + sum_yy;
        sum_xy = dy * dx + sum_xy;
        if (++updates_since_recentre >= period) [[unlikely]] {
            if constexpr (InlineRebuild)
                rebuild();
            else
                recentre();
        } else if (left) {
            // The step's test against the oldest pair kept (the slot after the
            // one written): the rule asks it of every pair kept.
            const int on = detail::pair_may_strand(gone, XY{x, y}, window.oldest());
            if (on != 0) [[unlikely]] {
                const bool on_x = (on & 1) != 0, on_y = (on & 2) != 0;
                if constexpr (InlineRebuild) {
                    if (const auto r = detail::pair_sums_if_stranded(gone, XY{x, y}, on_x, on_y, window.view()))
                        set_sums(*r);
                } else {
                    recentre_if_stranded(gone, on_x, on_y);
                }
            }
        }
    }

    // The out-of-line re-centring of a push whose test passed, as recentre()
    // is for the rhythm's: the sums about the window's means when the pair
    // that left strands the pivot on a coordinate that passed.
    [[gnu::noinline, gnu::cold]] void recentre_if_stranded(XY gone, bool on_x, bool on_y) {
        if (const auto r = detail::pair_sums_if_stranded(gone, window.newest(), on_x, on_y, window.view()))
            set_sums(*r);
    }

    [[gnu::noinline]] void recentre() { rebuild(); }

    // The window means (sums from 0.0, oldest first, over the count) become
    // the pivot and the five sums are summed again about it.
    [[gnu::always_inline]] void rebuild() {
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
    }

    // Empties the ring (its storage stays), clears the pivot, sums and counter.
    void clear() {
        window.clear();
        pivot_x = pivot_y = 0.0;
        sum_x = sum_y = sum_xx = sum_yy = sum_xy = 0.0;
        updates_since_recentre = 0;
        pivot_set = false;
    }

    // ---- moments of a full window (n = period)

    // max(v, 0) where a NaN difference also becomes 0.
    static double floor_zero(double v) { return v > 0.0 ? v : 0.0; }

    // Population correlation: 0.0 when either variance is 0, else clamped to
    // [-1, 1] (a NaN quotient stays NaN).
    double correlation() const {
        const double n = static_cast<double>(period);
        const double mx = sum_x / n;
        const double my = sum_y / n;
        const double vx = floor_zero(sum_xx / n - mx * mx);
        const double vy = floor_zero(sum_yy / n - my * my);
        const double p = vy * vx;
        if (p == 0.0) return 0.0;
        double r = (sum_xy / n - my * mx) / __builtin_sqrt(p);
        if (r < -1.0) r = -1.0;
        if (r > 1.0) r = 1.0;
        return r;
    }

    // Population covariance, unclamped.
    double covariance() const {
        const double n = static_cast<double>(period);
        return sum_xy / n - (sum_y / n) * (sum_x / n);
    }

    // Slope of x on y: cov / var(y), 0.0 when var(y) is 0 (or NaN).
    double slope_x_on_y() const {
        const double n = static_cast<double>(period);
        const double my = sum_y / n;
        const double vy = floor_zero(sum_yy / n - my * my);
        if (vy == 0.0) return 0.0;
        return (sum_xy / n - my * (sum_x / n)) / vy;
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

}  // namespace qx
