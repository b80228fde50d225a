// The sliding least-squares window shared by the regression indicators
// (LinearRegression, TSF, LINEARREG_INTERCEPT, LinRegSlope, LinRegAngle, the
// forecast oscillators CFO and TsfOscillator, Inertia). It fits y = a + b*x to
// the last `period` finite values, x = 0 for the oldest and n - 1 for the
// newest, from running sums kept relative to a pivot; every `period` accepted
// values the pivot moves to the window mean (the value itself over a flat
// window) and the sums are rebuilt exactly.
// The rebuild schedule fixes the low-order bits of every result. A push whose
// value leaving strands the pivot (a huge value that was in the window at the
// last rebuild: strands_pivot in core/running_sum.hpp) rebuilds once more,
// the schedule's count left as it is. So does a push after which the sums owe
// the residue they carry: the window keeps the squares of the deviations
// entered and left since its last rebuild (the rebuild's own included), and a
// fit is read against the spread of the values, sum_yy - sum_y^2 / n, so a
// window that has narrowed far below the deviations carried (a flat run after
// larger moves, a level fallen by orders of magnitude) would read their
// rounding amplified (owes_residue in core/running_sum.hpp).
//
// Owners validate their own period (each with its own message) and then build
// the record with `LinRegWindow::with_period`, which does no checking.
#pragma once
#include <cstdint>
#include <optional>

#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/shifted_moment_window.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

// The pivot of a rebuild and the three sums about it.
struct LinRegSums {
    double pivot, sum_y, sum_xy, sum_yy;
};

namespace detail {
// The mean of the values of `w` (a WindowRing<double> or a view of one: its
// for_each walks them oldest first), summed from 0.0, and the sums about it.
// A flat window takes its value itself as the pivot: the mean of n equal
// values, summed and divided, need not give it back, and the sums about it
// are then exactly 0 (a slope of 0, a line through the value).
template <class Window>
[[gnu::always_inline]] inline LinRegSums linreg_sums_about_mean(const Window& w) {
    double total = 0.0;
    w.for_each([&](double v) { total = total + v; });
    const double mean = pivot_of_window(total / static_cast<double>(w.size()), w);
    double sy = 0.0;
    double sxy = 0.0;
    double syy = 0.0;
    double i = 0.0;
    w.for_each([&](double v) {
        const double d = v - mean;
        sy = sy + d;
        sxy = sxy + i * d;
        syy = syy + d * d;
        i = i + 1.0;
    });
    return {mean, sy, sxy, syy};
}

// Out of line, once the step's test has passed: the sums about the window's
// mean when the value that left strands the pivot, else nothing. Values in,
// values out.
template <class Window>
[[gnu::noinline, gnu::cold]] std::optional<LinRegSums> linreg_sums_if_stranded(double gone, double newest,
                                                                               Window w) {
    if (!strands_pivot(gone, newest, w)) return std::nullopt;
    return linreg_sums_about_mean(w);
}

// The rebuild of a push after which the sums owe their residue, out of line.
template <class Window>
[[gnu::noinline, gnu::cold]] LinRegSums linreg_sums_for_residue(Window w) {
    return linreg_sums_about_mean(w);
}
}  // namespace detail

// Whether sums about a pivot, sum_y and sum_yy over n values (`inv_n` 1 / n),
// that have carried the squares `carried` owe a rebuild (floor:
// residue_floor of the pivot). The central sum is taken with the reciprocal:
// a threshold needs no correctly rounded quotient, and the fit's read-out
// keeps the divider busy.
[[gnu::always_inline]] inline bool linreg_owes_residue(double carried, double sum_y, double sum_yy, double inv_n,
                                                       double floor) {
    return owes_residue(carried, sum_yy - sum_y * sum_y * inv_n, floor);
}

struct LinRegWindow {
    WindowRing<double> values;           // capacity `period`, oldest first
    std::optional<double> pivot;         // the first value pushed, then the mean at each rebuild
    double sum_y = 0.0;                  // sum of (y_i - pivot)
    double sum_xy = 0.0;                 // sum of i * (y_i - pivot), i from the oldest
    double sum_yy = 0.0;                 // sum of (y_i - pivot)^2
    double carried = 0.0;                // the squares entered and left since the last rebuild
    double floor = 0.0;                  // residue_floor of the pivot
    std::uint64_t since_recentre = 0;    // values accepted since the last rebuild
    std::uint64_t period = 0;            // 2 .. MAX_PERIOD
    double sum_x = 0.0;                  // sum of x over 0 .. n-1
    double denominator = 0.0;            // n * sum(x^2) - sum(x)^2 over 0 .. n-1
    double inv_n = 0.0;                  // 1 / n, for the residue test
    // Read at every push and fit instead of being formed there again.
    double n = 0.0;                      // the period as a double
    double newest_x = 0.0;               // n - 1: the position of the newest value of a full window
    double den_per_n = 0.0;              // denominator / n

    // The record of a window of `period` values (period >= 2, checked by the
    // owner); the ring's storage is reserved here (std::bad_alloc when it
    // cannot be). The constants are formed in exactly this order.
    static LinRegWindow with_period(std::uint64_t period) {
        LinRegWindow w;
        w.values = WindowRing<double>(period);
        w.period = period;
        const double n = static_cast<double>(period);
        const double d = (n + -1.0) * n;
        w.sum_x = d * 0.5;
        w.denominator = (((n + n) + -1.0) * d / 6.0) * n - w.sum_x * w.sum_x;
        w.inv_n = 1.0 / n;
        w.n = n;
        w.newest_x = n + -1.0;
        w.den_per_n = w.denominator / n;
        return w;
    }

    bool is_full() const { return values.size() == period; }
    // Empties the ring (its storage stays), clears the pivot, the sums and the
    // counter; the period and the constants stay.
    void reset() {
        values.clear();
        pivot.reset();
        sum_y = 0.0;
        sum_xy = 0.0;
        sum_yy = 0.0;
        carried = 0.0;
        since_recentre = 0;
    }

    // The sums of a rebuild, the squares carried those of its own terms.
    void take(const LinRegSums& r) {
        pivot = r.pivot;
        sum_y = r.sum_y;
        sum_xy = r.sum_xy;
        sum_yy = r.sum_yy;
        carried = r.sum_yy;
        floor = residue_floor(r.pivot, n);
    }
};

// Moves the pivot to the mean of the values held (summed oldest first from
// 0.0) and rebuilds the three sums against it from 0.0; the counter restarts.
void linreg_recentre(LinRegWindow& w);

// The window step on a finite x: the oldest value leaves the sums when the
// ring is full (removing x = 0 shifts every other position down by one), x
// enters at the next position, and the sums are rebuilt when `period` values
// have been accepted since the last rebuild, so the first rebuild falls on
// the push that fills the window; otherwise also when the value that left
// strands the pivot, or when the sums owe their residue, the counter kept.
// A value leaves only a full window, which has its pivot: the first value
// takes it.
inline void linreg_push(LinRegWindow& w, double x) {
    double o;
    const bool evicted = w.values.push(x, o);
    double gone2 = 0.0;
    if (evicted) {
        const double d0 = o - *w.pivot;
        gone2 = d0 * d0;
        w.sum_xy = (w.sum_xy - w.sum_y) + d0;
        w.sum_y = w.sum_y - d0;
        w.sum_yy = w.sum_yy - gone2;
    } else if (!w.pivot) {
        w.pivot = x;
        w.floor = residue_floor(x, w.n);
    }
    const double i = evicted ? w.newest_x : static_cast<double>(w.values.size() - 1);
    const double d = x - *w.pivot;
    w.sum_y = w.sum_y + d;
    w.sum_xy = i * d + w.sum_xy;
    w.sum_yy = d * d + w.sum_yy;
    w.carried = w.carried + (gone2 + d * d);
    w.since_recentre += 1;
    if (w.since_recentre >= w.period) {
        linreg_recentre(w);
    } else if (evicted) {
        if (may_strand_pivot(o, x, w.values.oldest())) [[unlikely]] {
            if (const auto r = detail::linreg_sums_if_stranded(o, x, w.values.view())) w.take(*r);
        }
        if (linreg_owes_residue(w.carried, w.sum_y, w.sum_yy, w.inv_n, w.floor)) [[unlikely]]
            w.take(detail::linreg_sums_for_residue(w.values.view()));
    }
}

// Slope b and intercept a of the fitted line of a full window.
struct LinRegFit {
    double slope;
    double intercept;
};
inline LinRegFit linreg_fit(const LinRegWindow& w) {
    const double n = w.n;
    const double b = (w.sum_xy * n - w.sum_x * w.sum_y) / w.denominator;
    const double a = *w.pivot + (w.sum_y - w.sum_x * b) / n;
    return {b, a};
}

// The four steps: the same push, then one read-out of the fitted line once
// the ring holds `period` values. A non-finite x gives nothing and changes
// nothing; before the window is full there is no value.

// The fitted value at the newest point, a + b * (n - 1).
inline std::optional<double> linreg_update(LinRegWindow& w, double x) {
    if (!is_finite(x)) return std::nullopt;
    linreg_push(w, x);
    if (!w.is_full()) return std::nullopt;
    const LinRegFit f = linreg_fit(w);
    return w.newest_x * f.slope + f.intercept;
}

// The one-step forecast, a + b * n.
inline std::optional<double> tsf_update(LinRegWindow& w, double x) {
    if (!is_finite(x)) return std::nullopt;
    linreg_push(w, x);
    if (!w.is_full()) return std::nullopt;
    const LinRegFit f = linreg_fit(w);
    return w.n * f.slope + f.intercept;
}

// The intercept a, the fitted value at the oldest point.
inline std::optional<double> linreg_intercept_update(LinRegWindow& w, double x) {
    if (!is_finite(x)) return std::nullopt;
    linreg_push(w, x);
    if (!w.is_full()) return std::nullopt;
    return linreg_fit(w).intercept;
}

// The slope b.
inline std::optional<double> linreg_slope_update(LinRegWindow& w, double x) {
    if (!is_finite(x)) return std::nullopt;
    linreg_push(w, x);
    if (!w.is_full()) return std::nullopt;
    return linreg_fit(w).slope;
}

}  // namespace qx
