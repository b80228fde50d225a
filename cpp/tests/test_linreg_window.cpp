// Native tests of the least-squares window's intercept and slope read-outs,
// which no Python class reaches yet (the fitted value and the forecast are
// covered through CFO, TsfOscillator and Inertia): the period-2 line through
// two points, a constant series, skipped non-finite values, agreement with a
// direct least-squares fit over a long drifting series (the pivot rebuilds
// keep the running sums from drifting), and reset replaying bit for bit.
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "check.hpp"
#include "indicators/base/linreg_window.hpp"

using namespace qx;
using qx::test::same_bits;
using qx::test::walk;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Slope and intercept of the last n values by the textbook formulas, in long double.
void direct_fit(const std::vector<double>& ys, std::size_t end, std::size_t n, double& slope, double& intercept) {
    long double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const long double x = static_cast<long double>(i);
        const long double y = ys[end - n + i];
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const long double ln = static_cast<long double>(n);
    const long double b = (ln * sxy - sx * sy) / (ln * sxx - sx * sx);
    slope = static_cast<double>(b);
    intercept = static_cast<double>((sy - b * sx) / ln);
}

void period_two_and_constants() {
    LinRegWindow w = LinRegWindow::with_period(2);
    QX_CHECK(w.sum_x == 1.0 && w.denominator == 1.0);
    LinRegWindow s = LinRegWindow::with_period(2);
    LinRegWindow lr = LinRegWindow::with_period(2);
    LinRegWindow f = LinRegWindow::with_period(2);
    const double xs[] = {3.0, NaN, 7.0, INF, -2.0, 5.0};
    std::optional<double> prev;
    for (double x : xs) {
        const auto a = linreg_intercept_update(w, x);
        const auto b = linreg_slope_update(s, x);
        const auto c = linreg_update(lr, x);
        const auto d = tsf_update(f, x);
        if (!std::isfinite(x)) {
            QX_CHECK(!a && !b && !c && !d);
            continue;
        }
        if (!prev) {
            QX_CHECK(!a && !b && !c && !d);
        } else {
            QX_CHECK(a && *a == *prev);
            QX_CHECK(b && *b == x - *prev);
            QX_CHECK(c && *c == x);
            QX_CHECK(d && *d == 2 * x - *prev);
        }
        prev = x;
    }
}

void constant_series() {
    LinRegWindow w = LinRegWindow::with_period(5);
    LinRegWindow s = LinRegWindow::with_period(5);
    for (int i = 0; i < 23; ++i) {
        const auto a = linreg_intercept_update(w, 42.0);
        const auto b = linreg_slope_update(s, 42.0);
        QX_CHECK(bool(a) == (i >= 4) && bool(b) == (i >= 4));
        if (a) QX_CHECK(*a == 42.0 && same_bits(*b, 0.0));
    }
}

void drifting_series_and_reset() {
    // A walk far from zero: without the rebuilds the pivot of the first value
    // would leave the running sums ever larger against the window's spread.
    std::vector<double> ys = walk(20000, 9, 1e6, 1.0);
    for (std::size_t n : {3u, 14u, 250u}) {
        LinRegWindow w = LinRegWindow::with_period(n);
        LinRegWindow s = LinRegWindow::with_period(n);
        std::vector<double> first;
        for (std::size_t t = 0; t < ys.size(); ++t) {
            const auto a = linreg_intercept_update(w, ys[t]);
            const auto b = linreg_slope_update(s, ys[t]);
            QX_CHECK(bool(a) == (t + 1 >= n));
            if (!a) continue;
            first.push_back(*a);
            first.push_back(*b);
            double slope = 0, intercept = 0;
            direct_fit(ys, t + 1, n, slope, intercept);
            QX_CHECK_NEAR(*b, slope, 1e-6);
            QX_CHECK_NEAR(*a, intercept, 1e-6);
        }
        w.reset();
        s.reset();
        QX_CHECK(!w.pivot && w.values.size() == 0 && w.since_recentre == 0);
        std::size_t k = 0;
        for (double y : ys) {
            const auto a = linreg_intercept_update(w, y);
            const auto b = linreg_slope_update(s, y);
            if (!a) continue;
            QX_CHECK(same_bits(*a, first[k]) && same_bits(*b, first[k + 1]));
            k += 2;
        }
        QX_CHECK(k == first.size());
    }
}

}  // namespace

int main() {
    period_two_and_constants();
    constant_series();
    drifting_series_and_reset();
    QX_TEST_MAIN_END();
}
