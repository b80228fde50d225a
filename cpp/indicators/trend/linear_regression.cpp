#include "indicators/trend/linear_regression.hpp"

#include "core/period.hpp"
#include "core/batch.hpp"
#include "core/fast_batch.hpp"

namespace qx {
namespace {

Result<LinRegState> regression_state(std::uint64_t period, const char* below_two) {
    if (period < 2) return CoreError::invalid_period(below_two);
    if (period > MAX_PERIOD) return max_period_error();
    LinRegState s;
    s.window = LinRegWindow::with_period(period);
    return s;
}

}  // namespace

Result<LinRegState> linear_regression_state_new(std::uint64_t period) {
    return regression_state(period, "linear regression needs period >= 2");
}
Result<LinRegState> tsf_state_new(std::uint64_t period) {
    return regression_state(period, "time series forecast needs period >= 2");
}
Result<LinRegState> linreg_intercept_state_new(std::uint64_t period) {
    return regression_state(period, "linear regression intercept needs period >= 2");
}
Result<LinRegState> linreg_slope_state_new(std::uint64_t period) {
    return regression_state(period, "linear regression slope needs period >= 2");
}
Result<LinRegState> linreg_angle_state_new(std::uint64_t period) {
    return regression_state(period, "linear regression slope needs period >= 2");
}

namespace {

// The batch of the window steps with the sums, the pivot and the counter held
// in locals for the length of the loop (the out-of-line rebuild of the shared
// step would keep them in memory): the same operations in the same order as
// linreg_push, then `read(slope, intercept)` once the window is full. The
// record is written back at the end.
template <class Read>
void regression_rows(LinRegState& st, std::span<const double> in, std::span<double> out, Read read) {
    require_same_length(in.size(), out.size());
    LinRegWindow& w = st.window;
    WindowRing<double>& ring = w.values;
    const std::uint64_t period = w.period;
    const double n = static_cast<double>(period);
    const double sum_x = w.sum_x, den = w.denominator;
    bool has_pivot = w.pivot.has_value();
    double pivot = has_pivot ? *w.pivot : 0.0;
    double sy = w.sum_y, sxy = w.sum_xy, syy = w.sum_yy;
    std::uint64_t since = w.since_recentre;
    const double* x = in.data();
    double* o = out.data();
    for (std::size_t k = 0; k < in.size(); ++k) {
        const double v = x[k];
        if (!is_finite(v)) {
            o[k] = NO_VALUE;
            continue;
        }
        double left;
        if (ring.push(v, left)) {
            const double d0 = left - pivot;
            sxy = (sxy - sy) + d0;
            sy = sy - d0;
            syy = syy - d0 * d0;
        }
        const double i = static_cast<double>(ring.size() - 1);
        if (!has_pivot) {
            pivot = v;
            has_pivot = true;
        }
        const double d = v - pivot;
        sy = sy + d;
        sxy = i * d + sxy;
        syy = d * d + syy;
        since += 1;
        if (since >= period) {
            double total = 0.0;
            ring.for_each([&](double y) { total = total + y; });
            const double mean = total / static_cast<double>(ring.size());
            double a = 0.0, b = 0.0, c = 0.0, j = 0.0;
            ring.for_each([&](double y) {
                const double e = y - mean;
                a = a + e;
                b = b + j * e;
                c = c + e * e;
                j = j + 1.0;
            });
            pivot = mean;
            sy = a;
            sxy = b;
            syy = c;
            since = 0;
        }
        if (ring.size() != period) {
            o[k] = NO_VALUE;
            continue;
        }
        const double slope = (sxy * n - sum_x * sy) / den;
        const double intercept = pivot + (sy - sum_x * slope) / n;
        o[k] = read(slope, intercept);
    }
    if (has_pivot) w.pivot = pivot;
    w.sum_y = sy;
    w.sum_xy = sxy;
    w.sum_yy = syy;
    w.since_recentre = since;
}

template <class Read>
void regression_batch(LinRegState& s, std::span<const double> in, std::span<double> out, Read read) {
    run_flat([&] { regression_rows(s, in, out, read); });
}

}  // namespace

void linear_regression_batch(LinRegState& s, std::span<const double> in, std::span<double> out) {
    const double m = static_cast<double>(s.window.period) + -1.0;
    regression_batch(s, in, out, [m](double b, double a) { return m * b + a; });
}
void tsf_batch(LinRegState& s, std::span<const double> in, std::span<double> out) {
    const double n = static_cast<double>(s.window.period);
    regression_batch(s, in, out, [n](double b, double a) { return n * b + a; });
}
void linreg_intercept_batch(LinRegState& s, std::span<const double> in, std::span<double> out) {
    regression_batch(s, in, out, [](double, double a) { return a; });
}
void linreg_slope_batch(LinRegState& s, std::span<const double> in, std::span<double> out) {
    regression_batch(s, in, out, [](double b, double) { return b; });
}
void linreg_angle_batch(LinRegState& s, std::span<const double> in, std::span<double> out) {
    regression_batch(s, in, out, [](double b, double) { return std::atan(b) * 57.29577951308232; });
}

}  // namespace qx
